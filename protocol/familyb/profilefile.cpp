/*
 * Reads, builds and stores the family B profile records and macro blocks as JSON. Default records
 * come from a base byte table shared by the KX420 group plus rows for each model, turned into
 * bytes by factoryRecordBytes. Stored records move between MouseDataRoroz arrays and QByteArrays
 * through recordOf and bytesOf. Macros go to and from JSON as a repeat number and a flat array of
 * bytes, low byte first. Reading a profile falls back to the model's default record when the
 * stored one is missing or cannot be read.
 */
#include "protocol/familyb/profilefile.h"

#include "protocol/factoryrecord.h"
#include "storage/safefile.h"

#include <QDebug>
#include <QJsonArray>

#include <cstring>

namespace {

// Hex rows of 16 bytes, each trailing comment giving the row's starting byte; the last row holds
// 10, so the table spans 14 × 16 + 10 = 234 bytes, the record size.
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

// Expands to the row array and its row count (15 for the base table), the two arguments each
// FactoryRecordRow takes after its record id; it is undefined right after the table so the name
// stays local.
#define KX_ROWS(a) a, int(sizeof(a) / sizeof(a[0]))

// Every model starts from the same base rows; the third field lists number and hex-string pairs
// for that model, and is empty for KX420Group.
const std::vector<FactoryRecordRow> kFactoryRecords = {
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

MouseDataRoroz recordOf(const QByteArray &bytes)
{
    // Value-initialised, so bytes of any other size, including the empty result of a missing
    // default, give an all-zero record rather than a partial copy.
    MouseDataRoroz out{};
    if (bytes.size() == int(out.size()))
        std::memcpy(out.data(), bytes.constData(), out.size());
    return out;
}

QByteArray bytesOf(const MouseDataRoroz &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.data()), int(record.size()));
}

// toInt gives 0 for a non-numeric value, and the mask keeps only the low bits: 0x1FF and -1 both
// become 0xFF here, and -1 becomes 0xFFFF in wordOf.
BYTE byteOf(const QJsonValue &v) { return BYTE(v.toInt() & 0xFF); }
USHORT wordOf(const QJsonValue &v) { return USHORT(v.toInt() & 0xFFFF); }

} // namespace

namespace FamilyB {

MouseDataRoroz createAOriginalMouseDataFile_Roroz(int mouseType)
{
    const QByteArray bytes = factoryRecordBytes(kFactoryRecords, mouseType, kMouseDataSizeRoroz);
    // The warning is the only trace; the caller still gets the all-zero record that recordOf makes
    // from the empty bytes.
    if (bytes.isEmpty())
        qWarning() << "no family B default record for mouse type" << mouseType;
    return recordOf(bytes);
}

MouseDataRoroz getMouseData_Roroz(const JsonHandle &json, int mouseType, int configNumber)
{
    // Read and replacement as one step for other threads.
    KxSafeFile::PathLocker lock(JsonHandle::currentConfigJsonFilePath(mouseType, configNumber));
    QByteArray stored;
    const JsonHandle::Parsed parsed = json.readStoredRecord(mouseType, configNumber, kMouseDataSizeRoroz, &stored);
    // A readable object without a stored record yields the model's default; a stored record that
    // is not 234 bytes comes back all zero through recordOf.
    if (parsed == JsonHandle::Parsed::Object)
        return stored.isEmpty() ? createAOriginalMouseDataFile_Roroz(mouseType) : recordOf(stored);
    // Any other parse result also gets the default, but only KeptAside writes it back, still under
    // the lock.
    const MouseDataRoroz record = createAOriginalMouseDataFile_Roroz(mouseType);
    if (parsed == JsonHandle::Parsed::KeptAside)
        saveMouseData_Roroz(json, record, mouseType, configNumber);
    return record;
}

bool saveMouseData_Roroz(const JsonHandle &json, const MouseDataRoroz &record, int mouseType, int configNumber)
{
    return json.saveStoredRecord(bytesOf(record), mouseType, configNumber);
}

MacroDataRoroz macroDataFromJson_Roroz(const QJsonObject &macro)
{
    // A family B macro block is 1024 bytes: two repeat bytes and at most 511
    // words (the last one being the 0x0000 terminator).
    constexpr int kMaxItems = (1024 - 2) / 2;
    MacroDataRoroz data;
    // For example, RepeatTimes 300 (0x012C) gives repeatHigh 0x01 and repeatLow 0x2C;
    // turnMacroDataToJsonObject rebuilds 1 × 256 + 44 = 300.
    const USHORT repeat = wordOf(macro.value(QLatin1String("RepeatTimes")));
    data.repeatHigh = BYTE(repeat >> 8);
    data.repeatLow = BYTE(repeat & 0xFF);
    const QJsonArray events = macro.value(QLatin1String("Macro")).toArray();
    // Events pair into words, so an odd count, like an over-long list, keeps the repeat bytes but
    // leaves items empty.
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

MacroDataRoroz getMacroData_Roroz(const JsonHandle &json, int mouseType, int configNumber, int position)
{
    QJsonObject macro;
    // A position with no stored macro gives a default-constructed MacroDataRoroz.
    if (!json.storedMacro(mouseType, configNumber, position, kMacroPositionsRoroz, &macro))
        return MacroDataRoroz{};
    return macroDataFromJson_Roroz(macro);
}

bool saveMacroData_Roroz(const JsonHandle &json, const MacroDataRoroz &record, int position, int mouseType,
                         int configNumber)
{
    // Only this position's macro is passed, with an empty QByteArray in the record argument.
    return json.saveStoredProfile(QByteArray(), {{position, turnMacroDataToJsonObject_Roroz(record)}},
                                  kMacroPositionsRoroz, mouseType, configNumber);
}

bool saveProfile_Roroz(const JsonHandle &json, const MouseDataRoroz &record, const QMap<int, MacroDataRoroz> &macros,
                       int mouseType, int configNumber)
{
    QMap<int, QJsonObject> encoded;
    // Each macro in the map is converted under its own position; positions absent from the map are
    // not passed.
    for (auto it = macros.constBegin(); it != macros.constEnd(); ++it)
        encoded.insert(it.key(), turnMacroDataToJsonObject_Roroz(it.value()));
    return json.saveStoredProfile(bytesOf(record), encoded, kMacroPositionsRoroz, mouseType, configNumber);
}

QJsonObject turnMouseDataToJsonObject_Roroz(const MouseDataRoroz &record)
{
    return JsonHandle::recordToJsonObject(bytesOf(record));
}

QJsonObject turnMacroDataToJsonObject_Roroz(const MacroDataRoroz &record)
{
    QJsonArray events;
    // Inverse of macroDataFromJson_Roroz: each word splits into its low byte, then its high byte,
    // so 0x1234 gives 0x34, 0x12.
    for (USHORT word : record.items) {
        events.append(int(word & 0xFF));
        events.append(int(word >> 8));
    }
    QJsonObject o;
    o.insert(QLatin1String("RepeatTimes"), int(record.repeatHigh) * 256 + int(record.repeatLow));
    o.insert(QLatin1String("Macro"), events);
    return o;
}

} // namespace FamilyB
