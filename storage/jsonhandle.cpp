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
#include <QtEndian>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Default mouse data records. They are what a fresh profile holds and what a
// reset restores, so they are kept byte for byte: one base image per model
// group (16 bytes per row) and, per model, the byte runs that differ from it.

const char *const kBaseRA440Group[] = {
    "01 00 00 00 cd cd cd cd d0 07 cd cd c8 02 00 00", // 0
    "03 00 10 00 08 00 06 00 08 00 05 00 00 00 1e 00", // 16
    "03 00 01 00 00 00 20 00 03 00 08 00 03 00 04 00", // 32
    "03 00 02 00 ff ff ff ff ff ff ff ff 01 00 00 00", // 48
    "ff ff ff ff 08 00 0d 00 12 00 1c 00 30 00 26 00", // 64
    "26 00 04 00 02 04 02 04 32 00 00 00 07 00 00 00", // 80
    "00 01 02 03 04 05 06 07 00 01 00 00 00 00 00 00", // 96
    "03 00 00 00 ff ff ff 00 ff ff ff 00 ff ff ff 00", // 112
};

const char *const kBaseKX520Group[] = {
    "01 00 00 00 cd cd cd cd d0 07 cd cd d7 02 00 00", // 0
    "03 00 01 00 03 00 04 00 03 00 02 00 08 00 05 00", // 16
    "08 00 06 00 03 00 10 00 03 00 08 00 03 00 10 00", // 32
    "03 00 08 00 ff ff ff ff ff ff ff ff 01 00 00 00", // 48
    "ff ff ff ff 10 00 14 00 1e 00 25 00 3c 00 82 00", // 64
    "40 01 06 00 03 03 02 04 32 00 00 00 07 00 00 00", // 80
    "00 01 02 03 04 05 06 07 00 01 00 00 00 00 00 00", // 96
    "03 00 00 00 4b 9f 60 00 00 00 ff 00 00 00 ff 00", // 112
};

const char *const kBaseKX420Group[] = {
    "03 80 80 00 00 03 05 02 00 04 00 01 5a 02 83 09", // 0
    "0a 83 09 00 00 ff 00 08 09 09 05 08 05 08 09 09", // 16
    "05 08 01 09 09 09 09 00 00 ff 00 09 02 05 08 05", // 32
    "03 01 08 09 08 01 09 1e 09 1e 12 1b 28 43 8c 00", // 48
    "00 00 00 00 00 00 00 00 00 00 12 1b 28 43 8c 00", // 64
    "00 00 00 00 00 00 00 00 00 00 01 00 f0 00 01 00", // 80
    "f1 00 01 00 f2 00 01 00 f3 00 01 00 f4 00 07 00", // 96
    "01 00 07 00 02 00 11 00 00 00 00 00 00 00 00 00", // 112
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 128
    "00 00 04 00 01 00 04 00 02 00 ff 00 00 ff 60 00", // 144
    "ff ff 00 00 ff 00 00 ff ff 00 00 ff ff 00 ff 10", // 160
    "55 aa ff 00 00 00 ff 00 00 00 ff ff ff 00 ff 00", // 176
    "ff 00 ff ff ff ff ff 10 55 aa ff 00 00 00 ff 00", // 192
    "00 00 ff ff ff 00 ff 00 ff 00 ff ff ff ff ff ff", // 208
    "ff ff 00 00 00 00 00 00 00 02",                   // 224
};

struct ByteRun {
    int offset;
    const char *hex;
};

struct DefaultRecordRow {
    DefaultRecord record;
    const char *const *base;
    int baseRows;
    std::vector<ByteRun> differences;
};

#define KX_ROWS(a) a, int(sizeof(a) / sizeof(a[0]))

const std::vector<DefaultRecordRow> kDefaultRecords = {
    // Family A, 128 bytes.
    // The VU520Z shares the RA440 group's record but lays its buttons out like
    // the KX520 (left button at the first word): the group's first word would
    // turn its left button into "forward", so it gets its own original words.
    {DefaultRecord::VU520Z,
     KX_ROWS(kBaseRA440Group),
     {{16,
       "03 00 01 00 03 00 04 00 03 00 02 00 08 00 05 00 08 00 06 00 03 00 10 00 "
       "03 00 08 00 03 00 10 00 03 00 08 00 ff ff ff ff ff ff ff ff"}}},
    {DefaultRecord::RA440Group, KX_ROWS(kBaseRA440Group), {}},
    {DefaultRecord::KX520Group, KX_ROWS(kBaseKX520Group), {}},
    // The KX530 has original words of its own on its fourth and fifth buttons.
    {DefaultRecord::KX530, KX_ROWS(kBaseKX520Group), {{28, "08 00 03 00 03 00 01 01"}}},
    // The RU520VO decodes raw CPI values as (r + 2) x 100 up to 5000, not r x 50:
    // the group's values would read as up to 59,400 CPI. Its own default levels
    // 800, 1000, 1500, 2000, 3000, 4000, 5000 in its own encoding.
    {DefaultRecord::RU520VO, KX_ROWS(kBaseKX520Group), {{68, "06 00 08 00 0d 00 12 00 1c 00 26 00 30 00"}}},
    // Family B, 234 bytes.
    {DefaultRecord::KX420Group, KX_ROWS(kBaseKX420Group), {}},
    {DefaultRecord::KX510,
     KX_ROWS(kBaseKX420Group),
     {{6, "07 03"},
      {58, "10 14 1e 28 3c a0 40"},
      {72, "01 00 10 14 1e 28 3c a0 40"},
      {88, "01"},
      {124, "21 00 08 00 03"}}},
    {DefaultRecord::KX410,
     KX_ROWS(kBaseKX420Group),
     {{6, "07"},
      {14, "85 05"},
      {18, "04"},
      {23, "00 09 00"},
      {29, "03 01 08 03"},
      {44, "00"},
      {51, "03"},
      {58, "09 12 1b 24 2e 37 45"},
      {74, "09 12 1b 24 2e 37 45"},
      {112, "03"}}},
    {DefaultRecord::DE420V,
     KX_ROWS(kBaseKX420Group),
     {{16, "00"},
      {23, "00 09 00"},
      {29, "03 01 08 03"},
      {44, "00"},
      {51, "01"},
      {58, "0c 14 18 20 28"},
      {74, "0c 14 18 20 28"}}},
    {DefaultRecord::VO410Z,
     KX_ROWS(kBaseKX420Group),
     {{6, "07"},
      {14, "85 05"},
      {18, "04"},
      {23, "00 09 00"},
      {29, "03 01 08 03"},
      {44, "00"},
      {51, "03"},
      {58, "08 10 18 20 28 30 3c"},
      {74, "08 10 18 20 28 30 3c"},
      {112, "03"}}},
};
#undef KX_ROWS

// Files written by earlier versions hold a shifted copy of the KX520 group's
// button words (bytes 32..63). Its last button word, 0x01FFFFFF, is no word a
// button can have, so it marks such a file beyond doubt; the shifted words
// still in place are put right, words the user changed since are kept.
struct ShiftedWord {
    int offset;
    quint32 shifted;
};
constexpr ShiftedWord kShiftedWords[] = {
    {32, 0x03060008}, {36, 0x03101003}, {40, 0x03080803}, {44, 0x03101003}, {48, 0xFF080803}, {56, 0x01FFFFFF},
};
constexpr int kShiftedMarkOffset = 56;

template <std::size_t N> quint32 wordAt(const std::array<BYTE, N> &r, int at)
{
    return quint32(r[std::size_t(at)]) | quint32(r[std::size_t(at + 1)]) << 8 | quint32(r[std::size_t(at + 2)]) << 16 |
           quint32(r[std::size_t(at + 3)]) << 24;
}

QByteArray hexBytes(const char *hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

// The record of a model, or an empty array when the model has no record of that size.
QByteArray defaultRecordBytes(int mouseType, int size)
{
    const ModelInfo *model = modelByType(mouseType);
    for (const DefaultRecordRow &r : kDefaultRecords) {
        if (!model || r.record != model->defaultRecord)
            continue;
        QByteArray bytes;
        for (int i = 0; i < r.baseRows; ++i)
            bytes += hexBytes(r.base[i]);
        for (const ByteRun &run : r.differences) {
            const QByteArray patch = hexBytes(run.hex);
            Q_ASSERT(run.offset + patch.size() <= bytes.size());
            bytes.replace(run.offset, patch.size(), patch);
        }
        return bytes.size() == size ? bytes : QByteArray();
    }
    return QByteArray();
}

// The default record of a model; all zeros (and a warning) for a model without
// a record of that size.
template <std::size_t N> std::array<BYTE, N> defaultRecord(int mouseType, const char *family)
{
    const QByteArray bytes = defaultRecordBytes(mouseType, int(N));
    std::array<BYTE, N> out{};
    if (bytes.size() == int(N))
        std::memcpy(out.data(), bytes.constData(), N);
    else
        qWarning() << "no" << family << "default record for mouse type" << mouseType;
    return out;
}

// Integer of a JSON value truncated to 8 bits; non-numbers give 0.
BYTE byteOf(const QJsonValue &v) { return BYTE(v.toInt() & 0xFF); }
USHORT wordOf(const QJsonValue &v) { return USHORT(v.toInt() & 0xFFFF); }

template <std::size_t N> QJsonObject recordToJson(const std::array<BYTE, N> &record)
{
    QJsonObject o;
    for (std::size_t i = 0; i < N; ++i)
        o.insert(QString::number(i), int(record[i]));
    return o;
}

template <std::size_t N> std::array<BYTE, N> recordFromJson(const QJsonObject &o)
{
    // A missing member gives 0, not the default byte: the stored record is
    // taken as a whole.
    std::array<BYTE, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = byteOf(o.value(QString::number(i)));
    return out;
}

QString modelDirPath(int mouseType)
{
    return QStringLiteral("%1/%2/%3").arg(configDirPath(), QStringLiteral("MouseFile"), modelFolderName(mouseType));
}

// Profile file path without creating anything (reads must not leave folders behind).
QString profileFilePath(int mouseType, int configNumber)
{
    const QString profileDir =
        QStringLiteral("%1/%2").arg(modelDirPath(mouseType), configNumber != 0 ? QStringLiteral("AFile/ConfigJsonFile")
                                                                               : QStringLiteral("OriginalFile"));
    return QStringLiteral("%1/%2%3%4")
        .arg(profileDir, QStringLiteral("Config"), QString::number(configNumber), QStringLiteral(".json"));
}

QString legacyFilePath(int mouseType, int configNumber)
{
    return QStringLiteral("%1/%2/%3%4%5")
        .arg(modelDirPath(mouseType), configNumber != 0 ? QStringLiteral("AFile") : QStringLiteral("OriginalFile"),
             QStringLiteral("Config"), QString::number(configNumber), QStringLiteral(".txt"));
}

// A macro position of a profile file; one out of range is refused with a warning.
bool macroPositionInRange(int position, int positions, const char *family)
{
    if (position >= 0 && position < positions)
        return true;
    qWarning() << family << "macro position out of range:" << position;
    return false;
}

// Largest legacy file: record, 14 lengths and 14 full macro blocks.
constexpr qint64 kMaxLegacyFileBytes =
    kMouseDataSizeDizov + 4 * kMacroPositionsDizov + qint64(kMacroPositionsDizov) * kMacroBlockSizeDizov;

// Why a parsed profile cannot be used as it is: a member this class reads has
// the wrong type. Values inside are read leniently (non-numbers give 0) and
// members it does not know are kept, not judged.
QString profileDamage(const QJsonObject &o)
{
    for (const char *key : {"MouseDataOfGamingMode", "MacroDataOfGamingMode"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isObject())
            return QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key));
    }
    const QJsonObject macros = o.value(QLatin1String("MacroDataOfGamingMode")).toObject();
    for (auto it = macros.constBegin(); it != macros.constEnd(); ++it)
        if (!it.value().isObject())
            return QStringLiteral("macro \"%1\" is not an object").arg(it.key());
    return QString();
}

QMutex g_noticeMutex;
QList<DamagedFileNotice> g_notices;

} // namespace

bool isUsableMacroSizeDizov(int macroSize)
{
    return macroSize >= 4 && macroSize <= kMacroBlockSizeDizov && (macroSize - 4) % 3 == 0;
}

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
        parsed = Parsed::NotParsed;
        why = QStringLiteral("larger than %1 bytes").arg(KxSafeFile::kMaxJsonFileBytes);
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.data, &error);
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
    if (damage)
        *damage = why;
    return parsed;
}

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
    const QString refusal = KxSafeFile::writeRefusal(path);
    if (!refusal.isEmpty()) {
        qWarning("damaged file %s not moved: %s", qUtf8Printable(path), qUtf8Printable(refusal));
        return false;
    }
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
    QMutexLocker noticeLock(&g_noticeMutex);
    g_notices.append({path, keptAs, reason});
    return true;
}

QList<DamagedFileNotice> JsonHandle::takeDamagedFileNotices()
{
    QMutexLocker lock(&g_noticeMutex);
    return std::exchange(g_notices, {});
}

// ---------------------------------------------------------------------------
// Profile files

QString JsonHandle::currentConfigJsonFilePath(int mouseType, int configNumber)
{
    return profileFilePath(mouseType, configNumber);
}

MouseDataDizov JsonHandle::createAOriginalMouseDataFile_Dizov(int mouseType)
{
    return defaultRecord<kMouseDataSizeDizov>(mouseType, "family A");
}

MouseDataRoroz JsonHandle::createAOriginalMouseDataFile_Roroz(int mouseType)
{
    return defaultRecord<kMouseDataSizeRoroz>(mouseType, "family B");
}

MouseDataDizov JsonHandle::getMouseData_Dizov(int mouseType, int configNumber) const
{
    QJsonObject o;
    if (readProfile(profileFilePath(mouseType, configNumber), &o) != Parsed::Object ||
        !o.contains(m_MouseDataOfGamingMode))
        return createAOriginalMouseDataFile_Dizov(mouseType);
    return repairShiftedButtonWords(mouseType,
                                    recordFromJson<kMouseDataSizeDizov>(o.value(m_MouseDataOfGamingMode).toObject()));
}

MouseDataDizov JsonHandle::repairShiftedButtonWords(int mouseType, MouseDataDizov record)
{
    if (wordAt(record, kShiftedMarkOffset) != 0x01FFFFFF)
        return record;
    const MouseDataDizov original = createAOriginalMouseDataFile_Dizov(mouseType);
    for (const ShiftedWord &w : kShiftedWords)
        if (wordAt(record, w.offset) == w.shifted)
            std::copy_n(original.begin() + w.offset, 4, record.begin() + w.offset);
    // The shift also put 0xFF into the top byte of the report-rate word.
    if (record[63] == 0xFF)
        record[63] = original[63];
    qDebug() << "profile of mouse type" << mouseType << "had shifted button words; put right";
    return record;
}

MouseDataRoroz JsonHandle::getMouseData_Roroz(int mouseType, int configNumber) const
{
    const QString path = profileFilePath(mouseType, configNumber);
    KxSafeFile::PathLocker lock(path);
    QJsonObject o;
    const Parsed parsed = readProfile(path, &o);
    if (parsed == Parsed::Object) {
        if (!o.contains(m_MouseDataOfGamingMode))
            return createAOriginalMouseDataFile_Roroz(mouseType);
        return recordFromJson<kMouseDataSizeRoroz>(o.value(m_MouseDataOfGamingMode).toObject());
    }
    const MouseDataRoroz record = createAOriginalMouseDataFile_Roroz(mouseType);
    // A damaged profile file, kept aside by now, is replaced by one holding the
    // default record. A missing file stays missing (reads create nothing) and a
    // file that cannot be read at all is not touched.
    if (parsed == Parsed::KeptAside)
        saveMouseData_Roroz(record, mouseType, configNumber);
    return record;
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
    if (parsed != Parsed::Object)
        o = QJsonObject();
    if (!mouseData.isEmpty())
        o.insert(m_MouseDataOfGamingMode, mouseData);
    if (!macros.isEmpty()) {
        QJsonObject macroData = o.value(m_MacroDataOfGamingMode).toObject();
        for (auto it = macros.constBegin(); it != macros.constEnd(); ++it)
            macroData.insert(it.key(), it.value());
        o.insert(m_MacroDataOfGamingMode, macroData);
    }
    return writeJsonFile(o, path);
}

bool JsonHandle::saveMouseData_Dizov(const MouseDataDizov &record, int mouseType, int configNumber) const
{
    return saveMembers(profileFilePath(mouseType, configNumber), turnMouseDataToJsonObject_Dizov(record), {});
}

bool JsonHandle::saveMouseData_Roroz(const MouseDataRoroz &record, int mouseType, int configNumber) const
{
    return saveMembers(profileFilePath(mouseType, configNumber), turnMouseDataToJsonObject_Roroz(record), {});
}

MacroBlockDizov JsonHandle::macroBlockFromJson_Dizov(const QJsonObject &macro) const
{
    MacroBlockDizov block{};
    const int size = macro.value(m_MacroSize).toInt();
    // A size the block cannot hold would make the manager copy past its
    // 4096-byte image; such a position is treated as empty.
    if (!isUsableMacroSizeDizov(size)) {
        if (size != 0)
            qWarning() << "macro with unusable MacroSize ignored:" << size;
        return block;
    }
    qToLittleEndian<quint16>(quint16(size), block.data());
    qToLittleEndian<quint16>(wordOf(macro.value(m_RepeatTimes)), block.data() + 2);
    const QJsonArray events = macro.value(m_Macro).toArray();
    const int triples = qMin(events.size() / 3, kMacroEventsMaxDizov);
    for (int k = 0; k < triples; ++k) {
        block[std::size_t(4 + 3 * k)] = byteOf(events.at(3 * k));
        block[std::size_t(5 + 3 * k)] = byteOf(events.at(3 * k + 1));
        block[std::size_t(6 + 3 * k)] = byteOf(events.at(3 * k + 2));
    }
    return block;
}

bool JsonHandle::storedMacro(int mouseType, int configNumber, int position, int positions, QJsonObject *macro) const
{
    QJsonObject o;
    if (position < 0 || position >= positions ||
        readProfile(profileFilePath(mouseType, configNumber), &o) != Parsed::Object ||
        !o.contains(m_MacroDataOfGamingMode))
        return false;
    *macro = o.value(m_MacroDataOfGamingMode).toObject().value(QString::number(position)).toObject();
    return true;
}

MacroBlockDizov JsonHandle::getMacroData_Dizov(int mouseType, int configNumber, int position) const
{
    QJsonObject macro;
    if (!storedMacro(mouseType, configNumber, position, kMacroPositionsDizov, &macro))
        return MacroBlockDizov{};
    return macroBlockFromJson_Dizov(macro);
}

QString JsonHandle::macroSizeProblem_Dizov(int mouseType, int configNumber) const
{
    for (int position = 0; position < kMacroPositionsDizov; ++position) {
        QJsonObject macro;
        if (!storedMacro(mouseType, configNumber, position, kMacroPositionsDizov, &macro))
            return QString();
        const int size = macro.value(m_MacroSize).toInt();
        const int events = int(macro.value(m_Macro).toArray().size() / 3);
        if (size == 0 && events == 0)
            continue;
        if (!isUsableMacroSizeDizov(size) || size != 4 + 3 * events)
            return QStringLiteral("macro %1: MacroSize %2 is not 4 + 3 x %3 events")
                .arg(position)
                .arg(size)
                .arg(events);
    }
    return QString();
}

QVector<MacroBlockDizov> JsonHandle::getAllMacroData_Dizov(int mouseType, int configNumber) const
{
    QVector<MacroBlockDizov> blocks(kMacroPositionsDizov);
    QJsonObject o;
    if (readProfile(profileFilePath(mouseType, configNumber), &o) != Parsed::Object ||
        !o.contains(m_MacroDataOfGamingMode))
        return blocks;
    const QJsonObject macros = o.value(m_MacroDataOfGamingMode).toObject();
    for (int position = 0; position < kMacroPositionsDizov; ++position)
        blocks[position] = macroBlockFromJson_Dizov(macros.value(QString::number(position)).toObject());
    return blocks;
}

MacroDataRoroz JsonHandle::macroDataFromJson_Roroz(const QJsonObject &macro) const
{
    // A family B macro block is 1024 bytes: two repeat bytes and at most 511
    // words (the last one being the 0x0000 terminator).
    constexpr int kMaxItems = (1024 - 2) / 2;
    MacroDataRoroz data;
    const USHORT repeat = wordOf(macro.value(m_RepeatTimes));
    data.repeatHigh = BYTE(repeat >> 8);
    data.repeatLow = BYTE(repeat & 0xFF);
    const QJsonArray events = macro.value(m_Macro).toArray();
    if (events.size() % 2 != 0)
        return data;
    if (events.size() / 2 > kMaxItems) {
        qWarning() << "macro longer than a macro block ignored:" << events.size() / 2 << "words";
        return data;
    }
    for (int k = 0; k < events.size() / 2; ++k)
        data.items.append(USHORT(byteOf(events.at(2 * k)) | (byteOf(events.at(2 * k + 1)) << 8)));
    return data;
}

MacroDataRoroz JsonHandle::getMacroData_Roroz(int mouseType, int configNumber, int position) const
{
    QJsonObject macro;
    if (!storedMacro(mouseType, configNumber, position, kMacroPositionsRoroz, &macro))
        return MacroDataRoroz{};
    return macroDataFromJson_Roroz(macro);
}

bool JsonHandle::saveMacroData_Dizov(const MacroBlockDizov &block, int position, int mouseType, int configNumber) const
{
    if (!macroPositionInRange(position, kMacroPositionsDizov, "family A"))
        return false;
    return saveMembers(profileFilePath(mouseType, configNumber), QJsonObject(),
                       {{QString::number(position), turnMacroDataToJsonObject_Dizov(block)}});
}

bool JsonHandle::saveMacroData_Roroz(const MacroDataRoroz &record, int position, int mouseType, int configNumber) const
{
    if (!macroPositionInRange(position, kMacroPositionsRoroz, "family B"))
        return false;
    return saveMembers(profileFilePath(mouseType, configNumber), QJsonObject(),
                       {{QString::number(position), turnMacroDataToJsonObject_Roroz(record)}});
}

bool JsonHandle::saveProfile_Dizov(const MouseDataDizov &record, const MacroBlocksDizov &macros, int mouseType,
                                   int configNumber) const
{
    QMap<QString, QJsonObject> encoded;
    for (int i = 0; i < kMacroPositionsDizov; ++i)
        encoded.insert(QString::number(i), turnMacroDataToJsonObject_Dizov(macros[std::size_t(i)]));
    return saveMembers(profileFilePath(mouseType, configNumber), turnMouseDataToJsonObject_Dizov(record), encoded);
}

bool JsonHandle::saveProfile_Roroz(const MouseDataRoroz &record, const QMap<int, MacroDataRoroz> &macros, int mouseType,
                                   int configNumber) const
{
    QMap<QString, QJsonObject> encoded;
    for (auto it = macros.constBegin(); it != macros.constEnd(); ++it) {
        if (!macroPositionInRange(it.key(), kMacroPositionsRoroz, "family B"))
            return false;
        encoded.insert(QString::number(it.key()), turnMacroDataToJsonObject_Roroz(it.value()));
    }
    return saveMembers(profileFilePath(mouseType, configNumber), turnMouseDataToJsonObject_Roroz(record), encoded);
}

QJsonObject JsonHandle::turnMouseDataToJsonObject_Dizov(const MouseDataDizov &record) const
{
    return recordToJson(record);
}

QJsonObject JsonHandle::turnMouseDataToJsonObject_Roroz(const MouseDataRoroz &record) const
{
    return recordToJson(record);
}

QJsonObject JsonHandle::turnMacroDataToJsonObject_Dizov(const MacroBlockDizov &block) const
{
    const int size = qFromLittleEndian<quint16>(block.data());
    const int repeat = qFromLittleEndian<quint16>(block.data() + 2);
    if (!isUsableMacroSizeDizov(size))
        return QJsonObject();
    QJsonArray events;
    for (int i = 4; i < size; ++i)
        events.append(int(block[std::size_t(i)]));
    QJsonObject o;
    o.insert(m_MacroSize, size);
    o.insert(m_RepeatTimes, repeat);
    o.insert(m_Macro, events);
    return o;
}

QJsonObject JsonHandle::turnMacroDataToJsonObject_Roroz(const MacroDataRoroz &record) const
{
    QJsonArray events;
    for (USHORT word : record.items) {
        events.append(int(word & 0xFF));
        events.append(int(word >> 8));
    }
    QJsonObject o;
    o.insert(m_RepeatTimes, int(record.repeatHigh) * 256 + int(record.repeatLow));
    o.insert(m_Macro, events);
    return o;
}

// ---------------------------------------------------------------------------
// Legacy family A profiles: 128-byte record, 14 little-endian u32 lengths (one
// per macro position), then the non-empty macros back to back.

bool JsonHandle::TurnOldTxtFileToNewJsonFile(int mouseType) const
{
    qDebug() << "TurnOldTxtFileToNewJsonFile";
    if (!QFileInfo::exists(legacyFilePath(mouseType, 1)))
        return true;
    // The factory profile is read from the mouse again; its legacy copy is obsolete.
    QFile::remove(legacyFilePath(mouseType, 0));

    bool allConverted = true;
    for (int n = 1; n <= 5; ++n) {
        const QString path = legacyFilePath(mouseType, n);
        if (!QFileInfo::exists(path))
            continue;
        if (QFileInfo::exists(profileFilePath(mouseType, n))) {
            // A stray copy of an older release must not replace the profile in use.
            qWarning() << "legacy profile left alone, its JSON profile exists:" << path;
            allConverted = false;
            continue;
        }
        const KxSafeFile::ReadResult r = KxSafeFile::readBounded(path, kMaxLegacyFileBytes);
        if (!r.ok()) {
            qDebug() << "open failed" << path;
            allConverted = false;
            continue;
        }
        const QByteArray &data = r.data;
        qDebug() << "file get:" << data.size();

        constexpr int kHeaderBytes = kMouseDataSizeDizov + 4 * kMacroPositionsDizov;
        bool damaged = data.size() < kHeaderBytes;
        MouseDataDizov record{};
        MacroBlocksDizov macros{};
        if (!damaged) {
            std::memcpy(record.data(), data.constData(), record.size());
            const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
            qint64 pos = kHeaderBytes;
            for (int i = 0; i < kMacroPositionsDizov && !damaged; ++i) {
                const quint32 length = qFromLittleEndian<quint32>(bytes + kMouseDataSizeDizov + 4 * i);
                if (length == 0)
                    continue;
                qDebug() << "len macro:" << length;
                // Lengths are checked against the block and the file before use.
                if (length > quint32(kMacroBlockSizeDizov) || qint64(length) > data.size() - pos) {
                    damaged = true;
                    break;
                }
                const int size = length >= 4 ? qFromLittleEndian<quint16>(bytes + pos) : 0;
                if (isUsableMacroSizeDizov(size) && quint32(size) <= length)
                    std::memcpy(macros[std::size_t(i)].data(), bytes + pos, std::size_t(size));
                else
                    qWarning() << "legacy macro" << i << "unusable, position left empty";
                pos += length;
            }
        }
        if (damaged) {
            qWarning() << "legacy profile damaged, left in place:" << path;
            allConverted = false;
            continue;
        }
        if (!saveProfile_Dizov(record, macros, mouseType, n)) {
            qWarning() << "legacy profile not converted, left in place:" << path;
            allConverted = false;
            continue;
        }
        if (!QFile::remove(path))
            qWarning() << "cannot delete converted legacy profile:" << path;
        qDebug() << "end getLocalGunShootProfileByConfigureNumber";
    }
    return allConverted;
}

// ---------------------------------------------------------------------------
// Macro files

MacroFileData JsonHandle::getMacroFile(const QString &path) const
{
    MacroFileData d;
    QJsonObject o;
    if (readObject(path, &o) != Parsed::Object)
        return d;
    d.valid = true;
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
        for (const QJsonValue &v : events)
            if (v.isObject())
                d.nodes.append(MacroNode::fromJsonObject(v.toObject()));
    } else if (!macro.isUndefined()) {
        qDebug() << "isn't array";
    }
    return d;
}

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
    const QJsonDocument doc = QJsonDocument::fromJson(r.data, &error);
    if (doc.isNull() || error.error != QJsonParseError::NoError) {
        qDebug() << "NoArray";
        return QJsonArray();
    }
    if (!doc.isArray())
        return QJsonArray();
    return doc.array().at(index).toArray();
}

QString macroFileProblem(const MacroFileData &file)
{
    if (!file.valid)
        return QStringLiteral("the file is not a macro file");
    if (file.macroType != 0 && file.macroType != 2 && file.macroType != 4)
        return QStringLiteral("MacroType %1 is not a play mode (0, 2 or 4)").arg(file.macroType);
    if (file.macroType == 0 && (file.repeatTimes < 1 || file.repeatTimes > 65533))
        return QStringLiteral("RepeatTimes %1 is outside 1..65533").arg(file.repeatTimes);
    // Every key goes up again: a mouse playing the macro would otherwise leave it held down.
    QList<qint32> held;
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
