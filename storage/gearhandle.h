#pragma once
// CPI page state per model and profile: ConfigFiles/MouseFile/<model>/AFile/
// CPIUIInterfaceFile/<n>/CpiSetting.json, one object:
//   "GearVariable": true on family A models,
//   "GearData": [ {"GearPosition": 1..7, "GearCurrentValue": n, "GearEnable": 1|true|false} x 7 ]
// Written atomically like the profile files; reads never create the file.
#include "platform/wintypes.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

class GearHandle : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLevelCount = 7;

    explicit GearHandle(QObject *parent = nullptr);

    QJsonObject createDefault(int mouseType) const;
    // Writes the defaults; *ok (when given) tells whether the file was stored.
    QJsonObject writeDefault(int mouseType, int number, bool *ok = nullptr) const;
    // The file's object; a missing, unreadable or damaged file gives an empty object.
    QJsonObject read(int mouseType, int number) const;
    // What a profile that becomes current should use: the file when it holds a
    // usable state, else the defaults, written to the file first. A damaged file
    // is kept aside first (JsonHandle::keepDamagedFile); one that cannot be read,
    // or not be moved, is left alone and the defaults are not written (*ok false).
    QJsonObject load(int mouseType, int number, bool *ok = nullptr) const;

    // "GearCurrentValue" of level 0..6, 0 when absent.
    static int getGearCurrentValue(const QJsonObject &object, int level);
    // Set the level's value in object and write object to the file. An object
    // without a usable "GearData" (a damaged file) is replaced by the defaults
    // first. False for a level outside 0..6 (nothing changes) or a failed write.
    bool setGearCurrentValue(int mouseType, int number, QJsonObject &object, int level, int value) const;
    // Set the level's enabled state (a JSON boolean) and write the file. An
    // object without "GearData" is left alone (false); one whose "GearData" is
    // damaged is replaced by the defaults first.
    bool setGearEnable(int mouseType, int number, QJsonObject &object, int level, bool enabled) const;
    bool write(int mouseType, int number, const QJsonObject &object) const;

    // Whether the level is on ("GearEnable" 1 or true; a missing state counts as on).
    static bool isGearEnabled(const QJsonObject &object, int level);
    // A CPI list as read, with its levels put where the gear state has them on.
    // Family A mice keep only the levels that are on, packed at the front, so a
    // level switched off in the middle would otherwise move to the end; family
    // B lists already hold 0 in place and come back unchanged. A list whose
    // count of levels on differs from the state's (changed elsewhere) is
    // returned as read.
    static QList<DWORD> placeLevels(const QList<DWORD> &read, const QJsonObject &gear);
    // True when object has a "GearData" array with an object for every level.
    static bool isUsable(const QJsonObject &object);

private:
    static void setLevelMember(QJsonObject &object, int level, const QString &key, const QJsonValue &value);
};
