/*
 * Converts family A profile data between three forms: the 128-byte record and 4096-byte macro
 * blocks the driver uses, the JSON macro objects and opaque record bytes that JsonHandle stores,
 * and the raw Config<n>.txt files of earlier releases. A record read from JSON goes through
 * repairShiftedButtonWords, and a configuration with no stored record falls back to the model's
 * factory record, built from the base rows and patches below. A block built here holds either
 * MacroSize 0 (empty) or a size isUsableMacroSizeDizov accepts, so later copies never run past the
 * 4096-byte image.
 */
#include "protocol/familya/profilefile.h"

#include "protocol/factoryrecord.h"
#include "storage/safefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The RA440 group's factory record as eight rows of sixteen hex bytes, 128 bytes in all; the
// trailing number on each row is the offset of its first byte.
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

// The KX520 group's factory record in the same eight-row form; the KX530 and RU520VO entries start
// from it and patch single ranges.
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

// Expands to the row array and its row count, so each entry below gets 8 for these tables without
// a separate constant.
#define KX_ROWS(a) a, int(sizeof(a) / sizeof(a[0]))

// Each entry names a model, its base rows and a list of {offset, hex bytes} patches laid over the
// base. The VU520Z patch covers 44 bytes from 16, all eleven button words; the RU520VO patch at 68
// covers the record's 14 cpiRaw bytes (settings at 60, cpiRaw at +8).
const std::vector<FactoryRecordRow> kFactoryRecords = {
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
};
#undef KX_ROWS

// Files written by earlier versions hold a shifted copy of the KX520 group's
// button words (bytes 32..63). Its last button word, 0x01FFFFFF, is no word a
// button can have, so it marks such a file beyond doubt; the shifted words
// still in place are put right, words the user changed since are kept.
struct ShiftedWord {
    // Byte offset in the record of one button word.
    int offset;
    // The value the word still has when the user has not changed it since the shift; only then is
    // it replaced.
    quint32 shifted;
};
constexpr ShiftedWord kShiftedWords[] = {
    {32, 0x03060008}, {36, 0x03101003}, {40, 0x03080803}, {44, 0x03101003}, {48, 0xFF080803}, {56, 0x01FFFFFF},
};
// Offset 56 is the eleventh and last button word (16 + 4 x 10), the one whose shifted value
// identifies an affected file.
constexpr int kShiftedMarkOffset = 56;

// Assembles a little-endian word from four record bytes; bytes ff ff ff 01 at the offset give
// 0x01FFFFFF. The caller keeps at + 3 inside the array.
template <std::size_t N> quint32 wordAt(const std::array<BYTE, N> &r, int at)
{
    return quint32(r[std::size_t(at)]) | quint32(r[std::size_t(at + 1)]) << 8 | quint32(r[std::size_t(at + 2)]) << 16 |
           quint32(r[std::size_t(at + 3)]) << 24;
}

// Any byte count other than 128, including the empty array a failed factory lookup gives, yields
// an all-zero record rather than a partial copy.
MouseDataDizov recordOf(const QByteArray &bytes)
{
    MouseDataDizov out{};
    if (bytes.size() == int(out.size()))
        std::memcpy(out.data(), bytes.constData(), out.size());
    return out;
}

// Copies all 128 record bytes in memory order, the form JsonHandle stores.
QByteArray bytesOf(const MouseDataDizov &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.data()), int(record.size()));
}

// Largest legacy file: record, 14 lengths and 14 full macro blocks.
constexpr qint64 kMaxLegacyFileBytes =
    kMouseDataSizeDizov + 4 * kMacroPositionsDizov + qint64(kMacroPositionsDizov) * kMacroBlockSizeDizov;

// Keeps only the low bits of a JSON number, so 300 becomes 44 and -1 becomes 0xFF; wordOf does the
// same for 16 bits.
BYTE byteOf(const QJsonValue &v) { return BYTE(v.toInt() & 0xFF); }
USHORT wordOf(const QJsonValue &v) { return USHORT(v.toInt() & 0xFFFF); }

} // namespace

// The header counts its own 4 bytes, so 4 is an empty macro, 10 holds two events and 11 is
// refused; 4096 passes because 4092 is 3 x 1364.
bool isUsableMacroSizeDizov(int macroSize)
{
    return macroSize >= 4 && macroSize <= kMacroBlockSizeDizov && (macroSize - 4) % 3 == 0;
}

namespace FamilyA {

// For a type without a factory entry the bytes come back empty, and recordOf turns them into a
// zero record after the warning.
MouseDataDizov createAOriginalMouseDataFile_Dizov(int mouseType)
{
    const QByteArray bytes = factoryRecordBytes(kFactoryRecords, mouseType, kMouseDataSizeDizov);
    if (bytes.isEmpty())
        qWarning() << "no family A default record for mouse type" << mouseType;
    return recordOf(bytes);
}

// Only a record whose word at 56 equals the mark is touched. Each listed word is copied from the
// model's factory record only while it still holds its shifted value, so a user-changed word
// survives; the entry for 56 always matches the mark and is always restored.
MouseDataDizov repairShiftedButtonWords(int mouseType, MouseDataDizov record)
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

// A read that fails, a file that is not an object and an empty stored record all give the factory
// record; a stored record is repaired before return.
MouseDataDizov getMouseData_Dizov(const JsonHandle &json, int mouseType, int configNumber)
{
    QByteArray stored;
    if (json.readStoredRecord(mouseType, configNumber, kMouseDataSizeDizov, &stored) != JsonHandle::Parsed::Object ||
        stored.isEmpty())
        return createAOriginalMouseDataFile_Dizov(mouseType);
    return repairShiftedButtonWords(mouseType, recordOf(stored));
}

bool saveMouseData_Dizov(const JsonHandle &json, const MouseDataDizov &record, int mouseType, int configNumber)
{
    return json.saveStoredRecord(bytesOf(record), mouseType, configNumber);
}

// Size comes first and decides the rest: an unusable size returns the zero block, whose MacroSize
// 0 means empty. Bytes are taken from the Macro array three at a time, at most 1364 triples, and
// one or two trailing entries are ignored. A shorter array leaves the remaining bytes zero, and a
// longer one fills bytes past MacroSize, which turnMacroDataToJsonObject_Dizov does not read back.
MacroBlockDizov macroBlockFromJson_Dizov(const QJsonObject &macro)
{
    MacroBlockDizov block{};
    const int size = macro.value(QLatin1String("MacroSize")).toInt();
    // A size the block cannot hold would make the manager copy past its
    // 4096-byte image; such a position is treated as empty.
    if (!isUsableMacroSizeDizov(size)) {
        if (size != 0)
            qWarning() << "macro with unusable MacroSize ignored:" << size;
        return block;
    }
    qToLittleEndian<quint16>(quint16(size), block.data());
    qToLittleEndian<quint16>(wordOf(macro.value(QLatin1String("RepeatTimes"))), block.data() + 2);
    const QJsonArray events = macro.value(QLatin1String("Macro")).toArray();
    const int triples = qMin(events.size() / 3, kMacroEventsMaxDizov);
    for (int k = 0; k < triples; ++k) {
        block[std::size_t(4 + 3 * k)] = byteOf(events.at(3 * k));
        block[std::size_t(5 + 3 * k)] = byteOf(events.at(3 * k + 1));
        block[std::size_t(6 + 3 * k)] = byteOf(events.at(3 * k + 2));
    }
    return block;
}

MacroBlockDizov getMacroData_Dizov(const JsonHandle &json, int mouseType, int configNumber, int position)
{
    QJsonObject macro;
    // No stored macro at the position reads as an all-zero block, the same as an empty one.
    if (!json.storedMacro(mouseType, configNumber, position, kMacroPositionsDizov, &macro))
        return MacroBlockDizov{};
    return macroBlockFromJson_Dizov(macro);
}

// Checks positions 0..13 in order and reports only the first mismatch. A missing position reads as
// size 0 with no events and is skipped; MacroSize 10 with 2 events passes, MacroSize 10 with 3
// events gives the message.
QString macroSizeProblem_Dizov(const JsonHandle &json, int mouseType, int configNumber)
{
    QJsonObject macros;
    if (!json.storedMacros(mouseType, configNumber, &macros))
        return QString();
    for (int position = 0; position < kMacroPositionsDizov; ++position) {
        const QJsonObject macro = macros.value(QString::number(position)).toObject();
        const int size = macro.value(QLatin1String("MacroSize")).toInt();
        const int events = int(macro.value(QLatin1String("Macro")).toArray().size() / 3);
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

// The vector starts as 14 zero blocks, so when the file holds no macros every position comes back
// empty.
QVector<MacroBlockDizov> getAllMacroData_Dizov(const JsonHandle &json, int mouseType, int configNumber)
{
    QVector<MacroBlockDizov> blocks(kMacroPositionsDizov);
    QJsonObject macros;
    if (!json.storedMacros(mouseType, configNumber, &macros))
        return blocks;
    for (int position = 0; position < kMacroPositionsDizov; ++position)
        blocks[position] = macroBlockFromJson_Dizov(macros.value(QString::number(position)).toObject());
    return blocks;
}

bool saveMacroData_Dizov(const JsonHandle &json, const MacroBlockDizov &block, int position, int mouseType,
                         int configNumber)
{
    // Hands one position with an empty record byte array to saveStoredProfile, passing 14 as the
    // position count for its range check.
    return json.saveStoredProfile(QByteArray(), {{position, turnMacroDataToJsonObject_Dizov(block)}},
                                  kMacroPositionsDizov, mouseType, configNumber);
}

bool saveProfile_Dizov(const JsonHandle &json, const MouseDataDizov &record, const MacroBlocksDizov &macros,
                       int mouseType, int configNumber)
{
    // Every position is encoded, so an empty block is stored as an empty object and the saved file
    // holds all 14 positions.
    QMap<int, QJsonObject> encoded;
    for (int i = 0; i < kMacroPositionsDizov; ++i)
        encoded.insert(i, turnMacroDataToJsonObject_Dizov(macros[std::size_t(i)]));
    return json.saveStoredProfile(bytesOf(record), encoded, kMacroPositionsDizov, mouseType, configNumber);
}

QJsonObject turnMouseDataToJsonObject_Dizov(const MouseDataDizov &record)
{
    return JsonHandle::recordToJsonObject(bytesOf(record));
}

QJsonObject turnMacroDataToJsonObject_Dizov(const MacroBlockDizov &block)
{
    // Both header fields are read little-endian. A size of 10 gives a Macro array of the 6 bytes
    // at 4..9; the repeat count is stored as read.
    const int size = qFromLittleEndian<quint16>(block.data());
    const int repeat = qFromLittleEndian<quint16>(block.data() + 2);
    if (!isUsableMacroSizeDizov(size))
        return QJsonObject();
    QJsonArray events;
    for (int i = 4; i < size; ++i)
        events.append(int(block[std::size_t(i)]));
    QJsonObject o;
    o.insert(QLatin1String("MacroSize"), size);
    o.insert(QLatin1String("RepeatTimes"), repeat);
    o.insert(QLatin1String("Macro"), events);
    return o;
}

// Conversion runs only when Config1 exists; then the Config0 copy is deleted and configurations
// 1..5 are handled one by one, so a failure of one leaves the others to convert.
bool TurnOldTxtFileToNewJsonFile(const JsonHandle &json, int mouseType)
{
    qDebug() << "TurnOldTxtFileToNewJsonFile";
    if (!QFileInfo::exists(JsonHandle::legacyProfilePath(mouseType, 1)))
        return true;
    // The factory profile is read from the mouse again; its legacy copy is obsolete.
    QFile::remove(JsonHandle::legacyProfilePath(mouseType, 0));

    bool allConverted = true;
    for (int n = 1; n <= 5; ++n) {
        const QString path = JsonHandle::legacyProfilePath(mouseType, n);
        if (!QFileInfo::exists(path))
            continue;
        if (QFileInfo::exists(JsonHandle::currentConfigJsonFilePath(mouseType, n))) {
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

        // 128 record bytes plus fourteen 4-byte lengths, 184 bytes; a file shorter than that is
        // damaged.
        constexpr int kHeaderBytes = kMouseDataSizeDizov + 4 * kMacroPositionsDizov;
        bool damaged = data.size() < kHeaderBytes;
        MouseDataDizov record{};
        MacroBlocksDizov macros{};
        if (!damaged) {
            std::memcpy(record.data(), data.constData(), record.size());
            const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
            // Macro bytes start right after the lengths and follow each other in position order,
            // with nothing stored for a zero length.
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
                // The block's own MacroSize is its first two bytes. Only that many bytes are
                // copied, and only when the size is usable and within the stored length; pos still
                // moves by the full length so the next macro is found.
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
        // Saving record and macros in one call writes nothing partial; the legacy file is deleted
        // only after that save succeeds.
        if (!saveProfile_Dizov(json, record, macros, mouseType, n)) {
            qWarning() << "legacy profile not converted, left in place:" << path;
            allConverted = false;
            continue;
        }
        // A file that cannot be deleted still counts as converted, since its JSON profile now
        // exists and will stop the next run from converting it again.
        if (!QFile::remove(path))
            qWarning() << "cannot delete converted legacy profile:" << path;
        qDebug() << "end getLocalGunShootProfileByConfigureNumber";
    }
    return allConverted;
}

} // namespace FamilyA
