#pragma once
// Profile files and macro files (JSON).
//
// Profile file: ConfigFiles/MouseFile/<model>/AFile/ConfigJsonFile/Config<n>.json
// (n = 1..5) or …/OriginalFile/Config0.json (factory profile). One object:
//   "MouseDataOfGamingMode": {"0": byte, … } – the mouse data record byte by byte
//   "MacroDataOfGamingMode": {"<position>": macro object, … }
// Family A operations carry the suffix _Dizov (128-byte record, 4096-byte macro
// blocks, positions 0..13), family B operations _Roroz (234-byte record, macros
// as two repeat bytes and 16-bit words, positions 0..15).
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

#include <array>

constexpr int kMouseDataSizeDizov = 128;
constexpr int kMouseDataSizeRoroz = 234;
constexpr int kMacroBlockSizeDizov = 4096;
constexpr int kMacroPositionsDizov = 14;
constexpr int kMacroPositionsRoroz = 16;
// 4-byte header (MacroSize, RepeatTimes) plus at most 1364 three-byte events.
constexpr int kMacroEventsMaxDizov = (kMacroBlockSizeDizov - 4) / 3;

using MouseDataDizov = std::array<BYTE, kMouseDataSizeDizov>;
using MacroBlockDizov = std::array<BYTE, kMacroBlockSizeDizov>;
using MacroBlocksDizov = std::array<MacroBlockDizov, kMacroPositionsDizov>;
using MouseDataRoroz = std::array<BYTE, kMouseDataSizeRoroz>;

// Family B macro: repeat count = repeatHigh * 256 + repeatLow, then the events.
struct MacroDataRoroz {
    BYTE repeatHigh = 0;
    BYTE repeatLow = 1;
    QList<USHORT> items;
    bool operator==(const MacroDataRoroz &o) const
    {
        return repeatHigh == o.repeatHigh && repeatLow == o.repeatLow && items == o.items;
    }
};

// A family A macro block is used only when its MacroSize field counts the
// 4 header bytes plus whole 3-byte events and fits the 4096-byte block.
bool isUsableMacroSizeDizov(int macroSize);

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
    // A family A record as earlier versions wrote it for the KX520 group, with
    // its shifted button words put right (other records come back unchanged).
    static MouseDataDizov repairShiftedButtonWords(int mouseType, MouseDataDizov record);

    // --- profile files
    // Path of the profile file (nothing is created).
    static QString currentConfigJsonFilePath(int mouseType, int configNumber);

    // Default mouse data record of the model. For a type of the other family
    // (or no model) the record is all zeros and must not be used.
    static MouseDataDizov createAOriginalMouseDataFile_Dizov(int mouseType);
    static MouseDataRoroz createAOriginalMouseDataFile_Roroz(int mouseType);

    MouseDataDizov getMouseData_Dizov(int mouseType, int configNumber) const;
    MouseDataRoroz getMouseData_Roroz(int mouseType, int configNumber) const;
    bool saveMouseData_Dizov(const MouseDataDizov &record, int mouseType, int configNumber) const;
    bool saveMouseData_Roroz(const MouseDataRoroz &record, int mouseType, int configNumber) const;

    MacroBlockDizov getMacroData_Dizov(int mouseType, int configNumber, int position) const;
    // Every position of a family A profile from one read of its file (a
    // configuration switch needs all 14, and the file is large).
    QVector<MacroBlockDizov> getAllMacroData_Dizov(int mouseType, int configNumber) const;
    // Why a stored macro of the configuration could not be loaded as it is
    // ("macro 3: MacroSize 10 is not 4 + 3 x 2 events"); empty when every
    // macro's size fits its events. Such a macro would otherwise load as empty.
    QString macroSizeProblem_Dizov(int mouseType, int configNumber) const;
    MacroDataRoroz getMacroData_Roroz(int mouseType, int configNumber, int position) const;
    // Positions outside 0..13 (family A) or 0..15 (family B) are refused.
    bool saveMacroData_Dizov(const MacroBlockDizov &block, int position, int mouseType, int configNumber) const;
    bool saveMacroData_Roroz(const MacroDataRoroz &record, int position, int mouseType, int configNumber) const;

    // Record and all macro positions in one atomic write (what a profile save
    // needs; a failure leaves the whole previous file in place).
    bool saveProfile_Dizov(const MouseDataDizov &record, const MacroBlocksDizov &macros, int mouseType,
                           int configNumber) const;
    bool saveProfile_Roroz(const MouseDataRoroz &record, const QMap<int, MacroDataRoroz> &macros, int mouseType,
                           int configNumber) const;

    QJsonObject turnMouseDataToJsonObject_Dizov(const MouseDataDizov &record) const;
    QJsonObject turnMouseDataToJsonObject_Roroz(const MouseDataRoroz &record) const;
    // An unusable MacroSize (see isUsableMacroSizeDizov) gives an empty object.
    QJsonObject turnMacroDataToJsonObject_Dizov(const MacroBlockDizov &block) const;
    QJsonObject turnMacroDataToJsonObject_Roroz(const MacroDataRoroz &record) const;

    // Converts the raw family A profiles of earlier releases (AFile/Config<n>.txt,
    // OriginalFile/Config0.txt) into JSON profile files and deletes them. A file
    // that cannot be opened, is damaged or cannot be converted is left in place
    // and the result is false; so is one whose JSON profile exists already (a
    // stray copy never overwrites it).
    bool TurnOldTxtFileToNewJsonFile(int mouseType) const;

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
    // The macro object at a position (0..positions - 1) of a profile file; false
    // when the position is out of range or the file holds no macros.
    bool storedMacro(int mouseType, int configNumber, int position, int positions, QJsonObject *macro) const;
    MacroBlockDizov macroBlockFromJson_Dizov(const QJsonObject &macro) const;
    MacroDataRoroz macroDataFromJson_Roroz(const QJsonObject &macro) const;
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
