#pragma once
// Profile files and macro files (JSON).
//
// Profile file: ConfigFiles/MouseFile/<model>/AFile/ConfigJsonFile/Config<n>.json
// (n = 1..5) or …/OriginalFile/Config0.json (factory profile). One object:
//   "MouseDataOfGamingMode": {"0": byte, … } – the mouse data record byte by byte
//   "MacroDataOfGamingMode": {"<position>": macro object, … }
// This class keeps the record as opaque bytes and the macros as objects; what
// they mean (record layouts, macro objects, factory records, the legacy text
// files) is the family's (protocol/familya/profilefile.h, protocol/familyb/profilefile.h).
//
// Macro file: {"Name", "MacroType", "RepeatTimes", "MacroLength",
// "IgnoreDelayTime", "Macro": [MacroNode objects]}.
//
// Every write is a read-modify-write of the whole object (members this class
// does not know are kept) and replaces the file atomically; writes return false
// when the file could not be stored. Reads never create files, ignore files
// larger than KxSafeFile::kMaxJsonFileBytes and fall back to the documented
// defaults. A damaged profile file (not JSON, not an object, a known member of
// the wrong type, or over the size limit) is first moved aside as
// "<file>.damaged-<yyyyMMdd-hhmmss>" and a notice is kept for the user (see
// takeDamagedFileNotices). Operations on one path are serialised across threads.
#include "platform/wintypes.h"
#include "storage/macronode.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// Everything a macro file holds, read in one go (one consistent snapshot).
struct MacroFileData {
    bool valid = false; // the file parsed as an object
    QString name = QStringLiteral("ErrorName");
    int macroType = 0;
    int repeatTimes = 1;
    int macroLength = 0;
    int ignoreDelayTime = 0;
    QList<MacroNode> nodes;
};

// Why a macro file cannot be written into a mouse as it is: a play mode other
// than 0 (repeat), 2 (until pressed again) or 4 (while held), a repeat count
// outside 1..65533, or a key pressed and never released. Empty when it can.
QString macroFileProblem(const MacroFileData &file);
// A configuration file that was damaged and moved aside before defaults were used.
struct DamagedFileNotice {
    QString path;   // where it was
    QString keptAs; // where it is now
    QString reason; // what is wrong with it
};

class JsonHandle : public QObject
{
    Q_OBJECT
public:
    explicit JsonHandle(QObject *parent = nullptr);

    // How a JSON object file was read.
    enum class Parsed {
        Object,     // the file holds an object
        Missing,    // no file
        NotParsed,  // not JSON, empty or over the size limit
        NotObject,  // JSON, but another document
        Unreadable, // there, but could not be read (or a damaged one could not be moved aside)
        KeptAside,  // damaged, moved aside: the file is gone now
    };
    // Reads a JSON object file. *damage (when given) says why a file that is
    // there is not usable JSON (NotParsed, NotObject); nothing is moved.
    static Parsed readObject(const QString &path, QJsonObject *object, QString *damage = nullptr);

    // Moves a damaged configuration file aside as "<path>.damaged-<yyyyMMdd-hhmmss>",
    // logs a warning and keeps a notice. False (the file stays) when it could
    // not be moved; the caller must then not replace it.
    static bool keepDamagedFile(const QString &path, const QString &reason);
    // The notices since the last call, from every thread; the list is emptied.
    static QList<DamagedFileNotice> takeDamagedFileNotices();
    // --- profile files
    // Path of the profile file (nothing is created).
    static QString currentConfigJsonFilePath(int mouseType, int configNumber);

    // Path of a raw family A profile of earlier releases (AFile/Config<n>.txt,
    // OriginalFile/Config0.txt; nothing is created).
    static QString legacyProfilePath(int mouseType, int configNumber);

    // The record bytes as a profile file stores them, and back (size bytes; a
    // missing member gives 0: the stored record is taken as a whole).
    static QJsonObject recordToJsonObject(const QByteArray &record);
    static QByteArray recordFromJsonObject(const QJsonObject &o, int size);
    // The stored record of a profile file (size bytes), left empty when the file
    // holds none; how the file was read (a damaged one is kept aside first).
    Parsed readStoredRecord(int mouseType, int configNumber, int size, QByteArray *record) const;
    bool saveStoredRecord(const QByteArray &record, int mouseType, int configNumber) const;
    // The stored macro objects by position ("0", "1", …); false when the file
    // holds none or could not be read.
    bool storedMacros(int mouseType, int configNumber, QJsonObject *macros) const;
    // The macro object at a position (0..positions - 1); false when the position
    // is out of range or the file holds no macros.
    bool storedMacro(int mouseType, int configNumber, int position, int positions, QJsonObject *macro) const;
    // The record (unless empty) and the given macro positions (0..positions - 1;
    // one outside refuses the whole save) in one atomic write; the file's other
    // members are kept, a failure leaves the whole previous file in place.
    bool saveStoredProfile(const QByteArray &record, const QMap<int, QJsonObject> &macros, int positions, int mouseType,
                           int configNumber) const;

    // --- macro files
    MacroFileData getMacroFile(const QString &path) const;
    QString getMacroName(const QString &path) const;
    int getMacroType(const QString &path) const;
    int getRepeatTimes(const QString &path) const;
    int getMacroLength(const QString &path) const;
    int getIgnoreDelayTime(const QString &path) const;
    QList<MacroNode> getMacroNodeList(const QString &path) const;
    int getMacroNodeCount(const QString &path) const;

    // Set one member, keeping the others. A missing, empty or unparsable file
    // becomes a file holding only this member; a file that parses but is not an
    // object (or cannot be read at all) is left alone and the result is false.
    bool setMacroName(const QString &path, const QString &name) const;
    bool setMacroType(const QString &path, int type) const;
    bool setRepeatTimes(const QString &path, int times) const;
    bool setMacroLength(const QString &path, int length) const;
    bool setIgnoreDelayTime(const QString &path, int value) const;
    // Replaces "Macro" only in a file that already holds an object.
    bool setMacroNodeList(const QString &path, const QList<MacroNode> &nodes) const;

    // Sets several members in one checked read-modify-write. A missing file is
    // created with them; a file that is there but is no readable JSON object
    // is never written (it may still hold a user's macro). The members known
    // to the macro file (see MacroFileData) are given as a snapshot.
    bool updateMacroMembers(const QString &path, const QJsonObject &members) const;
    // The members of a whole macro file, for updateMacroMembers.
    QJsonObject macroFileMembers(const MacroFileData &file) const;

    static QJsonArray TurnMacroNodeListToJsonArray(const QList<MacroNode> &nodes);

    // --- other
    // Element index, as an array, of a file whose document is an array.
    QJsonArray getJsonArrayAt(const QString &path, int index) const;

    // Bounded read (empty when missing, unreadable or too large) and atomic write
    // (refused above the size limit: the file could not be read back).
    QByteArray readJsonFileBytes(const QString &path) const;
    bool writeJsonFile(const QJsonObject &object, const QString &path) const;

private:
    // readObject for a profile file: a damaged one is kept aside (KeptAside),
    // or reported Unreadable when that failed, so nothing replaces it.
    Parsed readProfile(const QString &path, QJsonObject *object) const;
    bool setMember(const QString &path, const QString &key, const QJsonValue &value) const;
    // Read-modify-write of a profile file: sets "MouseDataOfGamingMode" (when
    // mouseData is not empty) and the given macro positions, keeps the rest.
    bool saveMembers(const QString &path, const QJsonObject &mouseData, const QMap<QString, QJsonObject> &macros) const;

    // Key strings, built once in this order.
    const QString m_MacroType;
    const QString m_MacroLength;
    const QString m_MouseDataOfGamingMode;
    const QString m_MacroDataOfGamingMode;
    const QString m_Name;
    const QString m_Macro;
    const QString m_MacroSize;
    const QString m_ValueType;
    const QString m_MouseValue;
    const QString m_KeyValue;
    const QString m_TimeLapse;
    const QString m_CoordinateX;
    const QString m_CoordinateY;
    const QString m_State;
    const QString m_Text;
    const QString m_RepeatTimes;
    const QString m_IgnoreDelayTime;
};
