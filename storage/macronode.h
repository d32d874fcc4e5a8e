#pragma once
// One event of a user macro, as the macro editor stores it in a macro file.
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

struct MacroNode {
    qint32 ValueType = -1;   // 3 = key or mouse button, 6 = move the pointer
    qint32 MouseValue = -1;  // carried through the file unchanged
    qint32 KeyValue = -1;    // Windows virtual-key code (1 left, 2 right, 4 middle button)
    qint32 TimeLapse = 1;    // delay after the event in ms, 0 = none
    qint32 CoordinateX = -1; // pointer target for ValueType 6
    qint32 CoordinateY = -1;
    qint32 State = -1; // 0 pressed, 1 released
    QString Text;      // what the editor shows for the event

    bool operator==(const MacroNode &o) const
    {
        return ValueType == o.ValueType && MouseValue == o.MouseValue && KeyValue == o.KeyValue &&
               TimeLapse == o.TimeLapse && CoordinateX == o.CoordinateX && CoordinateY == o.CoordinateY &&
               State == o.State && Text == o.Text;
    }
    bool operator!=(const MacroNode &o) const { return !(*this == o); }

    // The eight members "ValueType" … "Text".
    QJsonObject toJsonObject() const;
    // Starts from the defaults and takes every member that is present; a
    // present member of the wrong type gives 0 (or an empty text).
    static MacroNode fromJsonObject(const QJsonObject &object);
};

Q_DECLARE_METATYPE(MacroNode)

// Registers "MacroNode" and "QList<MacroNode>" for queued signals and
// signatures. Call once at start-up, before any such connection is made.
void registerMacroNodeMetaTypes();
