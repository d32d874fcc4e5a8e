/*
 * Reads and writes the app's JSON files: profile files holding a byte record and macros by
 * position, standalone macro files, and arrays such as the language file. Every read goes through
 * readObject, which sorts a file into missing, unreadable, not parsed, not an object or a usable
 * object. readProfile adds type checks and moves damaged profiles aside through keepDamagedFile,
 * which queues a notice for takeDamagedFileNotices. Writers read the current file under the path's
 * lock and merge their members into it, so members they do not touch survive; writeJsonFile then
 * refuses oversized output and replaces the file atomically.
 */
#include "storage/jsonhandle.h"

#include "model/mousetype.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>

#include <utility>

namespace {

// Integer of a JSON value truncated to 8 bits; non-numbers give 0.
BYTE byteOf(const QJsonValue &v) { return BYTE(v.toInt() & 0xFF); }

// Formats the path only, under MouseFile in the folder modelFolderName gives for the model.
QString modelDirPath(int mouseType)
{
    return QStringLiteral("%1/%2/%3").arg(configDirPath(), QStringLiteral("MouseFile"), modelFolderName(mouseType));
}

// Profile file path without creating anything (reads must not leave folders behind).
QString profileFilePath(int mouseType, int configNumber)
{
    // Profile 0 lives under OriginalFile and any other number under AFile/ConfigJsonFile; profile
    // 3, for example, gives <model>/AFile/ConfigJsonFile/Config3.json.
    const QString profileDir =
        QStringLiteral("%1/%2").arg(modelDirPath(mouseType), configNumber != 0 ? QStringLiteral("AFile/ConfigJsonFile")
                                                                               : QStringLiteral("OriginalFile"));
    return QStringLiteral("%1/%2%3%4")
        .arg(profileDir, QStringLiteral("Config"), QString::number(configNumber), QStringLiteral(".json"));
}

QString legacyFilePath(int mouseType, int configNumber)
{
    // The older .txt name: profile 3 gives <model>/AFile/Config3.txt and profile 0 gives
    // <model>/OriginalFile/Config0.txt.
    return QStringLiteral("%1/%2/%3%4%5")
        .arg(modelDirPath(mouseType), configNumber != 0 ? QStringLiteral("AFile") : QStringLiteral("OriginalFile"),
             QStringLiteral("Config"), QString::number(configNumber), QStringLiteral(".txt"));
}

// A macro position of a profile file; one out of range is refused with a warning.
bool macroPositionInRange(int position, int positions)
{
    if (position >= 0 && position < positions)
        return true;
    qWarning() << "macro position out of range:" << position << "of" << positions;
    return false;
}

// Why a parsed profile cannot be used as it is: a member this class reads has
// the wrong type. Values inside are read leniently (non-numbers give 0) and
// members it does not know are kept, not judged.
QString profileDamage(const QJsonObject &o)
{
    // An absent member is fine; a present member that is not an object is damage.
    for (const char *key : {"MouseDataOfGamingMode", "MacroDataOfGamingMode"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isObject())
            return QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key));
    }
    const QJsonObject macros = o.value(QLatin1String("MacroDataOfGamingMode")).toObject();
    // Each macro under MacroDataOfGamingMode must itself be an object; the first one that is not
    // names the reason.
    for (auto it = macros.constBegin(); it != macros.constEnd(); ++it)
        if (!it.value().isObject())
            return QStringLiteral("macro \"%1\" is not an object").arg(it.key());
    return QString();
}

// One list is shared by every JsonHandle and by the static calls; the mutex guards both the
// appends and the take.
QMutex g_noticeMutex;
QList<DamagedFileNotice> g_notices;

} // namespace

JsonHandle::JsonHandle(QObject *parent)
    : QObject(parent),
      m_MacroType(QStringLiteral("MacroType")),
      m_MacroLength(QStringLiteral("MacroLength")),
      m_MouseDataOfGamingMode(QStringLiteral("MouseDataOfGamingMode")),
      m_MacroDataOfGamingMode(QStringLiteral("MacroDataOfGamingMode")),
      m_Name(QStringLiteral("Name")),
      m_Macro(QStringLiteral("Macro")),
      m_MacroSize(QStringLiteral("MacroSize")),
      m_ValueType(QStringLiteral("ValueType")),
      m_MouseValue(QStringLiteral("MouseValue")),
      m_KeyValue(QStringLiteral("KeyValue")),
      m_TimeLapse(QStringLiteral("TimeLapse")),
      m_CoordinateX(QStringLiteral("CoordinateX")),
      m_CoordinateY(QStringLiteral("CoordinateY")),
      m_State(QStringLiteral("State")),
      m_Text(QStringLiteral("Text")),
      m_RepeatTimes(QStringLiteral("RepeatTimes")),
      m_IgnoreDelayTime(QStringLiteral("IgnoreDelayTime"))
{
}

// ---------------------------------------------------------------------------
// File primitives

QByteArray JsonHandle::readJsonFileBytes(const QString &path) const
{
    KxSafeFile::PathLocker lock(path);
    // Only the data is returned; the read status is dropped.
    return KxSafeFile::readBounded(path).data;
}

bool JsonHandle::writeJsonFile(const QJsonObject &object, const QString &path) const
{
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (data.size() > KxSafeFile::kMaxJsonFileBytes) {
        // The next read would refuse it as damaged; the old file stays.
        qWarning() << "not written, larger than" << KxSafeFile::kMaxJsonFileBytes << "bytes:" << path;
        return false;
    }
    return KxSafeFile::writeAtomic(path, data);
}

JsonHandle::Parsed JsonHandle::readObject(const QString &path, QJsonObject *object, QString *damage)
{
    KxSafeFile::PathLocker lock(path);
    const KxSafeFile::ReadResult r = KxSafeFile::readBounded(path);
    QString why;
    Parsed parsed = Parsed::Object;
    if (r.status == KxSafeFile::ReadStatus::Missing) {
        parsed = Parsed::Missing;
    } else if (r.status == KxSafeFile::ReadStatus::Unreadable) {
        parsed = Parsed::Unreadable;
    } else if (r.status == KxSafeFile::ReadStatus::TooLarge) {
        // A file that is too large counts as damage (NotParsed with a reason) rather than as
        // unreadable, so callers may move it aside.
        parsed = Parsed::NotParsed;
        why = QStringLiteral("larger than %1 bytes").arg(KxSafeFile::kMaxJsonFileBytes);
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.data, &error);
        // The reason carries Qt's parse message and the byte offset where parsing stopped.
        if (doc.isNull() || error.error != QJsonParseError::NoError) {
            parsed = Parsed::NotParsed;
            why = QStringLiteral("not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        } else if (!doc.isObject()) {
            parsed = Parsed::NotObject;
            why = QStringLiteral("not a JSON object");
        } else {
            *object = doc.object();
        }
    }
    // The reason is always written, even when empty, so a damage string the caller reuses is
    // cleared for a missing or unreadable file.
    if (damage)
        *damage = why;
    return parsed;
}

// A missing or unreadable file comes back unchanged with no reason. Any damage, whether from
// parsing or from profileDamage, empties the object and gives KeptAside when the file was moved or
// Unreadable when it stayed in place.
JsonHandle::Parsed JsonHandle::readProfile(const QString &path, QJsonObject *object) const
{
    KxSafeFile::PathLocker lock(path);
    QString damage;
    const Parsed parsed = readObject(path, object, &damage);
    if (parsed == Parsed::Object)
        damage = profileDamage(*object);
    if (damage.isEmpty())
        return parsed;
    *object = QJsonObject();
    return keepDamagedFile(path, damage) ? Parsed::KeptAside : Parsed::Unreadable;
}

bool JsonHandle::keepDamagedFile(const QString &path, const QString &reason)
{
    KxSafeFile::PathLocker lock(path);
    // A non-empty refusal from writeRefusal leaves the file where it is, with nothing renamed.
    const QString refusal = KxSafeFile::writeRefusal(path);
    if (!refusal.isEmpty()) {
        qWarning("damaged file %s not moved: %s", qUtf8Printable(path), qUtf8Printable(refusal));
        return false;
    }
    // The kept name is the path plus a local-time stamp, as in
    // Config3.json.damaged-<yyyyMMdd-hhmmss>, then with -2, -3 and so on when that name is taken.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString keptAs = QStringLiteral("%1.damaged-%2").arg(path, stamp);
    // A second one within the same second gets a number.
    for (int n = 2; QFileInfo(keptAs).exists() || QFileInfo(keptAs).isSymLink(); ++n)
        keptAs = QStringLiteral("%1.damaged-%2-%3").arg(path, stamp).arg(n);
    if (!QFile::rename(path, keptAs)) {
        qWarning("damaged file %s (%s) could not be moved aside; left as it is", qUtf8Printable(path),
                 qUtf8Printable(reason));
        return false;
    }
    qWarning("damaged file %s (%s) kept as %s; defaults are used instead", qUtf8Printable(path), qUtf8Printable(reason),
             qUtf8Printable(keptAs));
    // A notice is queued only after a successful move.
    QMutexLocker noticeLock(&g_noticeMutex);
    g_notices.append({path, keptAs, reason});
    return true;
}

QList<DamagedFileNotice> JsonHandle::takeDamagedFileNotices()
{
    QMutexLocker lock(&g_noticeMutex);
    // The list is swapped out under the lock, so each notice is taken exactly once.
    return std::exchange(g_notices, {});
}

// ---------------------------------------------------------------------------
// Profile files

QString JsonHandle::currentConfigJsonFilePath(int mouseType, int configNumber)
{
    return profileFilePath(mouseType, configNumber);
}

QString JsonHandle::legacyProfilePath(int mouseType, int configNumber)
{
    return legacyFilePath(mouseType, configNumber);
}

QJsonObject JsonHandle::recordToJsonObject(const QByteArray &record)
{
    QJsonObject o;
    // Each byte becomes a member named by its index, with a value of 0..255: the record 05 FF
    // gives {"0":5,"1":255}.
    for (int i = 0; i < record.size(); ++i)
        o.insert(QString::number(i), int(uchar(record.at(i))));
    return o;
}

QByteArray JsonHandle::recordFromJsonObject(const QJsonObject &o, int size)
{
    // A missing member gives 0, not the default byte: the stored record is
    // taken as a whole.
    QByteArray out(size, '\0');
    // Exactly size members are read and extra ones are ignored; byteOf keeps the low 8 bits, so
    // 300 becomes 44 and a non-number becomes 0.
    for (int i = 0; i < size; ++i)
        out[i] = char(byteOf(o.value(QString::number(i))));
    return out;
}

JsonHandle::Parsed JsonHandle::readStoredRecord(int mouseType, int configNumber, int size, QByteArray *record) const
{
    const QString path = profileFilePath(mouseType, configNumber);
    KxSafeFile::PathLocker lock(path);
    QJsonObject o;
    const Parsed parsed = readProfile(path, &o);
    // Cleared first, so an empty record means a profile that is not usable or has no mouse data.
    record->clear();
    // A usable profile without mouse data gives an empty record rather than size zero bytes.
    if (parsed == Parsed::Object && o.contains(m_MouseDataOfGamingMode))
        *record = recordFromJsonObject(o.value(m_MouseDataOfGamingMode).toObject(), size);
    return parsed;
}

bool JsonHandle::saveStoredRecord(const QByteArray &record, int mouseType, int configNumber) const
{
    // An empty record gives an empty object, which saveMembers leaves out, so the file is
    // rewritten with its members unchanged.
    return saveMembers(profileFilePath(mouseType, configNumber), recordToJsonObject(record), {});
}

bool JsonHandle::storedMacros(int mouseType, int configNumber, QJsonObject *macros) const
{
    QJsonObject o;
    // False for a missing, unreadable or damaged profile, and for one with no macro member.
    if (readProfile(profileFilePath(mouseType, configNumber), &o) != Parsed::Object ||
        !o.contains(m_MacroDataOfGamingMode))
        return false;
    *macros = o.value(m_MacroDataOfGamingMode).toObject();
    return true;
}

bool JsonHandle::storedMacro(int mouseType, int configNumber, int position, int positions, QJsonObject *macro) const
{
    QJsonObject macros;
    if (position < 0 || position >= positions || !storedMacros(mouseType, configNumber, &macros))
        return false;
    *macro = macros.value(QString::number(position)).toObject();
    return true;
}

bool JsonHandle::saveStoredProfile(const QByteArray &record, const QMap<int, QJsonObject> &macros, int positions,
                                   int mouseType, int configNumber) const
{
    QMap<QString, QJsonObject> encoded;
    for (auto it = macros.constBegin(); it != macros.constEnd(); ++it) {
        // Every position is checked before anything is written, so one bad key saves nothing.
        if (!macroPositionInRange(it.key(), positions))
            return false;
        encoded.insert(QString::number(it.key()), it.value());
    }
    // An empty record leaves the file's stored mouse data as it is.
    return saveMembers(profileFilePath(mouseType, configNumber),
                       record.isEmpty() ? QJsonObject() : recordToJsonObject(record), encoded);
}

bool JsonHandle::saveMembers(const QString &path, const QJsonObject &mouseData,
                             const QMap<QString, QJsonObject> &macros) const
{
    KxSafeFile::PathLocker lock(path);
    QJsonObject o;
    const Parsed parsed = readProfile(path, &o);
    if (parsed == Parsed::Unreadable) {
        // Rewriting a file we cannot read would throw away its other members.
        qWarning() << "profile file not saved, cannot read it:" << path;
        return false;
    }
    // A missing file, or a damaged one already moved aside, starts again from an empty object.
    if (parsed != Parsed::Object)
        o = QJsonObject();
    if (!mouseData.isEmpty())
        o.insert(m_MouseDataOfGamingMode, mouseData);
    if (!macros.isEmpty()) {
        // The macros given are merged into the stored ones by position key; positions not given
        // keep their stored macro.
        QJsonObject macroData = o.value(m_MacroDataOfGamingMode).toObject();
        for (auto it = macros.constBegin(); it != macros.constEnd(); ++it)
            macroData.insert(it.key(), it.value());
        o.insert(m_MacroDataOfGamingMode, macroData);
    }
    return writeJsonFile(o, path);
}

// ---------------------------------------------------------------------------
// Macro files

MacroFileData JsonHandle::getMacroFile(const QString &path) const
{
    MacroFileData d;
    QJsonObject o;
    // Only a file that parses to an object is valid; any other returns d as it was constructed,
    // with valid left as it was.
    if (readObject(path, &o) != Parsed::Object)
        return d;
    d.valid = true;
    // Absent members keep MacroFileData's own values; present ones are read leniently through
    // toString and toInt.
    if (o.contains(m_Name))
        d.name = o.value(m_Name).toString();
    if (o.contains(m_MacroType))
        d.macroType = o.value(m_MacroType).toInt();
    if (o.contains(m_RepeatTimes))
        d.repeatTimes = o.value(m_RepeatTimes).toInt();
    if (o.contains(m_MacroLength))
        d.macroLength = o.value(m_MacroLength).toInt();
    if (o.contains(m_IgnoreDelayTime))
        d.ignoreDelayTime = o.value(m_IgnoreDelayTime).toInt();
    const QJsonValue macro = o.value(m_Macro);
    if (macro.isArray()) {
        const QJsonArray events = macro.toArray();
        // Entries that are not objects are skipped, so nodes may hold fewer than the array, which
        // getMacroNodeCount counts in full.
        for (const QJsonValue &v : events)
            if (v.isObject())
                d.nodes.append(MacroNode::fromJsonObject(v.toObject()));
    } else if (!macro.isUndefined()) {
        qDebug() << "isn't array";
    }
    return d;
}

// Each getter parses the whole file again.
QString JsonHandle::getMacroName(const QString &path) const { return getMacroFile(path).name; }
int JsonHandle::getMacroType(const QString &path) const { return getMacroFile(path).macroType; }
int JsonHandle::getRepeatTimes(const QString &path) const { return getMacroFile(path).repeatTimes; }
int JsonHandle::getMacroLength(const QString &path) const { return getMacroFile(path).macroLength; }
int JsonHandle::getIgnoreDelayTime(const QString &path) const { return getMacroFile(path).ignoreDelayTime; }
QList<MacroNode> JsonHandle::getMacroNodeList(const QString &path) const { return getMacroFile(path).nodes; }

int JsonHandle::getMacroNodeCount(const QString &path) const
{
    QJsonObject o;
    if (readObject(path, &o) != Parsed::Object)
        return 0;
    // Every entry of Macro is counted, objects or not; a missing or non-array Macro gives 0.
    return o.value(m_Macro).toArray().size();
}

bool JsonHandle::setMember(const QString &path, const QString &key, const QJsonValue &value) const
{
    KxSafeFile::PathLocker lock(path);
    QJsonObject o;
    switch (readObject(path, &o)) {
    case Parsed::Object:
        o.remove(key);
        o.insert(key, value);
        return writeJsonFile(o, path);
    case Parsed::Missing:
    // A file that is too large or not valid JSON is replaced by a new file holding only this
    // member, without being kept aside.
    case Parsed::NotParsed:
        // Missing, empty or damaged: start a new file with this member.
        return writeJsonFile(QJsonObject{{key, value}}, path);
    case Parsed::NotObject:
        qWarning() << "macro file is not an object, not changed:" << path;
        return false;
    case Parsed::Unreadable:
    case Parsed::KeptAside:
        qWarning() << "macro file cannot be read, not changed:" << path;
        return false;
    }
    return false;
}

bool JsonHandle::updateMacroMembers(const QString &path, const QJsonObject &members) const
{
    KxSafeFile::PathLocker lock(path);
    QJsonObject o;
    // Unlike setMember, a file that does not parse is refused rather than replaced; a missing file
    // is created holding just these members.
    switch (readObject(path, &o)) {
    case Parsed::Object:
    case Parsed::Missing:
        for (auto it = members.begin(); it != members.end(); ++it)
            o.insert(it.key(), it.value());
        return writeJsonFile(o, path);
    case Parsed::NotParsed:
    case Parsed::NotObject:
    case Parsed::Unreadable:
    case Parsed::KeptAside:
        qWarning() << "macro file cannot be read, not changed:" << path;
        return false;
    }
    return false;
}

QJsonObject JsonHandle::macroFileMembers(const MacroFileData &file) const
{
    // All six members of a macro file, Macro encoded by TurnMacroNodeListToJsonArray.
    return {{m_Name, file.name},
            {m_MacroType, file.macroType},
            {m_RepeatTimes, file.repeatTimes},
            {m_MacroLength, file.macroLength},
            {m_IgnoreDelayTime, file.ignoreDelayTime},
            {m_Macro, TurnMacroNodeListToJsonArray(file.nodes)}};
}

bool JsonHandle::setMacroName(const QString &path, const QString &name) const { return setMember(path, m_Name, name); }
bool JsonHandle::setMacroType(const QString &path, int type) const { return setMember(path, m_MacroType, type); }
bool JsonHandle::setRepeatTimes(const QString &path, int times) const { return setMember(path, m_RepeatTimes, times); }
bool JsonHandle::setMacroLength(const QString &path, int length) const
{
    return setMember(path, m_MacroLength, length);
}
bool JsonHandle::setIgnoreDelayTime(const QString &path, int value) const
{
    return setMember(path, m_IgnoreDelayTime, value);
}

bool JsonHandle::setMacroNodeList(const QString &path, const QList<MacroNode> &nodes) const
{
    KxSafeFile::PathLocker lock(path);
    QJsonObject o;
    // The list is written only into an existing object file; a missing file is not created.
    if (readObject(path, &o) != Parsed::Object)
        return false;
    o.insert(m_Macro, TurnMacroNodeListToJsonArray(nodes));
    return writeJsonFile(o, path);
}

QJsonArray JsonHandle::TurnMacroNodeListToJsonArray(const QList<MacroNode> &nodes)
{
    QJsonArray array;
    for (const MacroNode &node : nodes)
        array.append(node.toJsonObject());
    return array;
}

// ---------------------------------------------------------------------------

QJsonArray JsonHandle::getJsonArrayAt(const QString &path, int index) const
{
    // The language file holds every language's column: allow more than a profile.
    constexpr qint64 kMaxArrayFileBytes = 16 * 1024 * 1024;
    KxSafeFile::PathLocker lock(path);
    const KxSafeFile::ReadResult r = KxSafeFile::readBounded(path, kMaxArrayFileBytes);
    QJsonParseError error;
    // The read is bounded by the larger limit above; data that does not parse gives an empty
    // array.
    const QJsonDocument doc = QJsonDocument::fromJson(r.data, &error);
    if (doc.isNull() || error.error != QJsonParseError::NoError) {
        qDebug() << "NoArray";
        return QJsonArray();
    }
    if (!doc.isArray())
        return QJsonArray();
    // An index out of range, or an element that is not an array, gives an empty array.
    return doc.array().at(index).toArray();
}

QString macroFileProblem(const MacroFileData &file)
{
    if (!file.valid)
        return QStringLiteral("the file is not a macro file");
    // Only play modes 0, 2 and 4 pass; RepeatTimes is bounded only in mode 0.
    if (file.macroType != 0 && file.macroType != 2 && file.macroType != 4)
        return QStringLiteral("MacroType %1 is not a play mode (0, 2 or 4)").arg(file.macroType);
    if (file.macroType == 0 && (file.repeatTimes < 1 || file.repeatTimes > 65533))
        return QStringLiteral("RepeatTimes %1 is outside 1..65533").arg(file.repeatTimes);
    // Every key goes up again: a mouse playing the macro would otherwise leave it held down.
    QList<qint32> held;
    // Key events are nodes with ValueType 3, where State 0 presses and State 1 releases; a key
    // pressed twice needs two releases. Example: press 30, press 31, release 30 leaves 31 held,
    // which is reported.
    for (const MacroNode &node : file.nodes) {
        if (node.ValueType != 3)
            continue;
        if (node.State == 0)
            held.append(node.KeyValue);
        else if (node.State == 1)
            held.removeOne(node.KeyValue);
    }
    if (!held.isEmpty())
        return QStringLiteral("key %1 is pressed and never released").arg(held.first());
    return QString();
}
