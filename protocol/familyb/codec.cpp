/*
 * Converts between family B's raw profile bytes and the program's values, and holds no state apart
 * from the button-slot list that buttonSlots builds once. Constant tables drive each conversion:
 * checksum pairs per mouse type, light-zone byte offsets, button ids with their word offsets and
 * macro positions, fixed function words, consumer usages and the CPI gear map. A profile cache
 * must pass the first-half checksum against its type's expected pair before the second-half
 * checksum is written into it. Macros travel as a big-endian repeat word followed by 16-bit items;
 * encodeMacro and decodeMacroItems are inverse layouts, with the control items 0x01, 0x02 and 0x03
 * marked by a zero first byte.
 */
#include "protocol/familyb/codec.h"

#include "model/mousetype.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/managerdata.h"
#include "protocol/familyb/profilefile.h"

#include <QDebug>
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace FamilyB {
namespace {

// ---- checksum pairs ----
struct PairRow {
    int mouseType;
    ChecksumPair pair;
};
// clang-format off
const PairRow kPairs[] = {
    {2, {0xE7, 0x7A}}, {3, {0x02, 0x7C}}, {4, {0xD6, 0x79}}, {5, {0xB7, 0x77}},
    {16, {0x26, 0x79}}, {17, {0xAB, 0x77}},
};
// clang-format on
const ChecksumPair kOtherPair = {0x4A, 0x79};

// ---- lighting ----
// Zone 0 (wheel), zone 1 (main): mode, degree, red, green, blue, breath speed.
const LightZoneFields kZones[2] = {{259, 260, 281, 282, 283, 287}, {256, 257, 262, 263, 264, 268}};

// ---- buttons ----
struct ButtonRow {
    int id;
    // Offset of the button's 32-bit word in the whole profile; originalButtonWord subtracts
    // kUserHalfStart to index the user-half record.
    int offset;
    int position; // macro position of the button's own macro
};
// clang-format off
const ButtonRow kButtons[] = {
    {4, 332, 0},  {6, 336, 1},  {5, 340, 2},  {8, 344, 3},  {7, 348, 4},  {13, 352, 7},
    {14, 356, 8}, {15, 360, 9}, {16, 364, 10}, {17, 368, 11}, {11, 388, 6}, {12, 392, 5},
};
// clang-format on

const ButtonRow *buttonRow(int id)
{
    // Linear search that returns the first row with this id, or nullptr for an id not in kButtons.
    for (const ButtonRow &row : kButtons)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Change types with one fixed word, and how such a word reads back.
struct FunctionWord {
    int changeType;
    DWORD word;
};
// clang-format off
const FunctionWord kFunctionWords[] = {
    {CT_LeftClickVariant, 0x0210F00A}, {CT_CpiUp, 0x00010007},     {CT_CpiDown, 0x00020007},
    {CT_CpiInstant, 0x0A040007},       {CT_LeftClick, 0x00F00001}, {CT_RightClick, 0x00F10001},
    {CT_MiddleClick, 0x00F20001},      {CT_ForwardClick, 0x00F40001}, {CT_BackClick, 0x00F30001},
    {CT_SwitchMacro, 0x00030010},      {CT_ProfileLoop, 0x00030008},
};
// clang-format on

// Mouse-button words (type 1): byte 2 -> function shown.
struct MouseButtonCode {
    BYTE code;
    int function;
};
// decodeButtonWord looks here only for type-1 words that match no entry of kFunctionWords.
const MouseButtonCode kMouseButtons[] = {
    {0xF0, CT_LeftClick}, {0xF1, CT_RightClick}, {0xF2, CT_MiddleClick}, {0xF3, CT_BackClick}, {0xF4, CT_ForwardClick},
};

// Fixed multimedia keys: change type <-> consumer usage.
struct ConsumerRow {
    int changeType;
    USHORT usage;
};
const ConsumerRow kConsumer[] = {
    {CT_Mute, 0x00E2}, {CT_PlayPause, 0x00CD}, {CT_VolumeUp, 0x00E9}, {CT_VolumeDown, 0x00EA}, {CT_MediaPlayer, 0x0183},
};

// Key combinations the pages show as named functions (modifier mask, key).
struct SpecialCombination {
    int modifier;
    int vk;
    int function;
};
const SpecialCombination kSpecial[] = {
    {1, 0x57, 0}, {1, 0xBB, 4}, {1, 0xBD, 5}, {1, 0x46, 6}, {8, 0x4C, 1}, {8, 0x44, 3}, {8, 0x52, 2},
};

// The low byte of a button word gives its type; the meaning of bytes 1 and 2 depends on it.
constexpr BYTE kWordKeyboard = 0x00;
constexpr BYTE kWordMouseButton = 0x01;
constexpr BYTE kWordMultimedia = 0x03;

// ---- CPI ----
// CPI 200..6200 in steps of 100 -> gear code, about 2.266 codes per 100 CPI.
// 4200 is 95 (between 4100's 92 and 4300's 97): the older table gave it 111,
// which is 4900's code, so a mouse set to 4200 ran at 4900.
// clang-format off
const BYTE kGearMap[61] = {
    4,   6,   9,   11,  13,  15,  18,  20,  22,  24,  27,  29,  31,  33,  36,  38,  40,  43,  45,  47,
    49,  52,  54,  56,  58,  61,  63,  65,  67,  70,  72,  74,  77,  79,  81,  83,  86,  88,  90,  92,
    95,  97,  99,  102, 104, 106, 108, 111, 113, 115, 117, 120, 122, 124, 127, 129, 131, 133, 135, 138,
    140,
};
// clang-format on
constexpr int kGearMinCpi = 200;
constexpr int kGearStep = 100;
// 61 entries, so the last step is gearCpi(60) = 200 + 6000 = 6200.
constexpr int kGearEntries = int(sizeof kGearMap);

int gearCpi(int i) { return kGearMinCpi + kGearStep * i; }
// The KX410's map: 23 codes per 1000 CPI, over the same CPI steps.
BYTE gear23(int cpi) { return BYTE(cpi * 23 / 1000); }

// For Gear23 the code is computed from the step's CPI, e.g. i = 40 gives 4200 * 23 / 1000 = 96;
// any other encoding reads kGearMap, e.g. 95 for the same step.
BYTE gearCode(CpiEncoding encoding, int i)
{
    return encoding == CpiEncoding::Gear23 ? gear23(gearCpi(i)) : kGearMap[i];
}

CpiEncoding encodingOf(int mouseType)
{
    // An unknown type yields None, which encodeCpi and decodeCpi treat like the table map because
    // it is neither Fifty nor Gear23.
    const ModelInfo *m = modelByType(mouseType);
    return m ? m->cpiEncoding : CpiEncoding::None;
}

int clampDelay(int ms) { return std::clamp(ms, 0, 0xFFFF); }

// Packs first into the low byte and second into the high byte, e.g. item(0x00, 0x02) is 0x0200.
USHORT item(int first, int second) { return USHORT((first & 0xFF) | ((second & 0xFF) << 8)); }

} // namespace

// ---- blocks ----

int positionOfMacroIndex(int index)
{
    // Macro indexes lie 4 apart from kFirstMacroIndex: kFirstMacroIndex + 8 gives position 2,
    // while + 6 or anything below the first index gives -1.
    const int offset = index - kFirstMacroIndex;
    if (offset < 0 || offset % 4 != 0 || offset / 4 >= kMacroPositionsRoroz)
        return -1;
    return offset / 4;
}

QList<int> allMacroIndexes()
{
    QList<int> indexes;
    for (int i = 0; i < kMacroIndexCount; ++i)
        indexes << kFirstMacroIndex + 4 * i;
    return indexes;
}

// ---- checksum ----

ChecksumPair expectedChecksumPair(int mouseType)
{
    for (const PairRow &row : kPairs)
        if (row.mouseType == mouseType)
            return row.pair;
    return kOtherPair;
}

ChecksumPair firstHalfChecksum(int mouseType, USHORT releaseNumber, const BYTE *d)
{
    // The release number's high byte only chooses the sign below; its low byte is added to the sum
    // when the high byte is 0 and subtracted otherwise.
    const int r1 = releaseNumber >> 8;
    const int r2 = releaseNumber & 0xFF;
    long a = 0, b = 0;
    // a sums the odd bytes 1..241 and b the even bytes 2..240; the sum is a + 3 * b.
    for (int i = 1; i <= 241; i += 2)
        a += d[i];
    for (int i = 2; i <= 240; i += 2)
        b += d[i];
    long s = a + 3 * b;
    s = r1 != 0 ? s - r2 : s + r2;
    // The check excludes byte 13, and for type 3 byte 19 as well, so these bytes do not affect the
    // result.
    long check = s - d[13];
    if (mouseType == 3)
        check -= d[19];
    // Modulo 256 of a value that may be negative.
    return {BYTE(((check % 256) + 256) % 256), BYTE(((s >> 8) % 256 + 256) % 256)};
}

bool applyProfileChecksum(int mouseType, USHORT releaseNumber, BYTE *cache)
{
    const ChecksumPair got = firstHalfChecksum(mouseType, releaseNumber, cache);
    const ChecksumPair want = expectedChecksumPair(mouseType);
    // On a mismatch the cache is left unchanged and nothing of the second half is written.
    if (got.check != want.check || got.high != want.high) {
        qDebug("crcNumber VALUE %x %x %x", unsigned(got.check), unsigned(got.high), unsigned(mouseType));
        return false;
    }
    // The release number is stored big-endian at 476..477; these bytes lie outside the 242..475
    // range summed below.
    cache[476] = BYTE(releaseNumber >> 8);
    cache[477] = BYTE(releaseNumber & 0xFF);
    cache[478] = 0;
    long odd = 0, even = 0;
    for (int i = 243; i <= 475; i += 2)
        odd += cache[i];
    for (int i = 242; i <= 474; i += 2)
        even += cache[i];
    // Bytes 243..475 (odd) and 242..474 (even) are weighted as in the first half, and the low 16
    // bits are stored little-endian at 479..480.
    const long s2 = odd + 3 * even;
    cache[479] = BYTE(s2 & 0xFF);
    cache[480] = BYTE((s2 >> 8) & 0xFF);
    qDebug("ccrNumber %x %x", unsigned(cache[479]), unsigned(cache[480]));
    return true;
}

// ---- lighting ----

const LightZoneFields &lightZone(int zone) { return kZones[zone == 0 ? 0 : 1]; }

// ---- buttons ----

const QList<ButtonSlot> &buttonSlots()
{
    // A function-local static is built once on first use, and C++ makes that initialisation
    // thread-safe; its order follows kButtons.
    static const QList<ButtonSlot> table = [] {
        QList<ButtonSlot> s;
        for (const ButtonRow &row : kButtons)
            s.append({row.id, row.offset});
        return s;
    }();
    return table;
}

int buttonOffset(int id)
{
    const ButtonRow *row = buttonRow(id);
    return row ? row->offset : -1;
}

DWORD wordAt(const BYTE *p, int offset)
{
    // Little-endian: byte offset is the lowest byte of the word.
    return DWORD(p[offset]) | DWORD(p[offset + 1]) << 8 | DWORD(p[offset + 2]) << 16 | DWORD(p[offset + 3]) << 24;
}

void setWordAt(BYTE *p, int offset, DWORD word)
{
    for (int i = 0; i < 4; ++i)
        p[offset + i] = BYTE(word >> (8 * i));
}

DWORD originalButtonWord(int mouseType, int id)
{
    // An id not in kButtons gives 0 before any factory record is built.
    const int offset = buttonOffset(id);
    if (offset < 0)
        return 0;
    // The factory record for this mouse type supplies the button's default word.
    const MouseDataRoroz record = FamilyB::createAOriginalMouseDataFile_Roroz(mouseType);
    return wordAt(record.data(), offset - kUserHalfStart);
}

BYTE macroIndexOfButton(int id)
{
    // Maps the button's own macro position to its macro index; an unknown id gives 0.
    const ButtonRow *row = buttonRow(id);
    return row ? macroIndexOfPosition(row->position) : 0;
}

// The type goes in the low byte and the macro index in byte 2.
DWORD macroWord(BYTE index) { return DWORD(kMacroWordType) | DWORD(index) << 16; }

DWORD macroListWord(BYTE firstIndex, int count)
{
    // Byte 1 holds how many macros the list plays and byte 2 its first index; the count is cut to
    // 8 bits.
    return DWORD(kMacroListWordType) | DWORD(count & 0xFF) << 8 | DWORD(firstIndex) << 16;
}

QList<BYTE> macroIndexesOfWord(DWORD word)
{
    const BYTE type = BYTE(word & 0xFF);
    const BYTE index = BYTE((word >> 16) & 0xFF);
    // The index is checked before the type, so any word whose byte 2 is not a macro index yields
    // an empty list.
    if (positionOfMacroIndex(index) < 0)
        return {}; // 0x00000011 is the factory word of button 15, not a macro
    if (type == kMacroWordType)
        return {index};
    if (type != kMacroListWordType)
        return {};
    const int count = int((word >> 8) & 0xFF);
    QList<BYTE> indexes;
    // List members follow at steps of 4 from the first index, capped by the count and
    // kListPositions, and stop at the first index past the macro area.
    for (int i = 0; i < count && i < kListPositions; ++i) {
        const int idx = index + 4 * i;
        if (positionOfMacroIndex(idx) < 0)
            break;
        indexes << BYTE(idx);
    }
    return indexes;
}

EncodeResult encodeButtonChange(int changeType, DWORD vk, int modifyKey, DWORD *word)
{
    // Restore writes no word here; the caller supplies the original word.
    if (changeType == CT_Restore)
        return EncodeResult::Restore;
    if (changeType == CT_Key || changeType == CT_KeyCombination) {
        // The modifier mask occupies one byte of the word, but only 0..15 are accepted.
        if (modifyKey < 0 || modifyKey > 15)
            return EncodeResult::UnknownKey;
        // Modifiers alone (no key) are a combination of their own: (00, mask, 00, 00).
        const BYTE hid = vk == 0 && modifyKey != 0 ? BYTE(0) : FamilyA::vkToHid(vk);
        if (hid == 0 && !(vk == 0 && modifyKey != 0))
            return EncodeResult::UnknownKey;
        *word = DWORD(kWordKeyboard) | DWORD(modifyKey) << 8 | DWORD(hid) << 16;
        return EncodeResult::Ok;
    }
    if (changeType == CT_MediaUsage) {
        // The usage fills the upper 16 bits, so it must be 1..0xFFFF.
        if (vk == 0 || vk > 0xFFFF)
            return EncodeResult::UnknownKey;
        *word = DWORD(kWordMultimedia) | vk << 16;
        return EncodeResult::Ok;
    }
    for (const ConsumerRow &c : kConsumer) {
        if (c.changeType == changeType) {
            *word = DWORD(kWordMultimedia) | DWORD(c.usage) << 16;
            return EncodeResult::Ok;
        }
    }
    if (changeType == CT_Disabled) {
        *word = 0;
        return EncodeResult::Ok;
    }
    for (const FunctionWord &f : kFunctionWords) {
        if (f.changeType == changeType) {
            *word = f.word;
            return EncodeResult::Ok;
        }
    }
    return EncodeResult::Unsupported;
}

ButtonChange decodeButtonWord(DWORD word)
{
    // The fixed function words are matched first, so e.g. 0x00F00001 decodes through
    // kFunctionWords, and 0x0210F00A, whose type byte 0x0A has no case below, still decodes.
    for (const FunctionWord &f : kFunctionWords)
        if (f.word == word)
            return {0, CT_Function, f.changeType, 0};
    const BYTE type = BYTE(word & 0xFF);
    const BYTE b1 = BYTE((word >> 8) & 0xFF);
    const BYTE b2 = BYTE((word >> 16) & 0xFF);
    switch (type) {
    case kWordMouseButton:
        for (const MouseButtonCode &m : kMouseButtons)
            if (m.code == b2)
                return {0, CT_Function, m.function, 0};
        // An unknown mouse-button code gives function -1.
        return {0, CT_Function, -1, 0};
    case kWordKeyboard: {
        if (b1 == 0 && b2 == 0)
            return {0, CT_Disabled, -1, 0};
        // A zero key byte is returned as vk 0, the modifiers-alone combination that
        // encodeButtonChange accepts.
        const int vk = b2 == 0 ? 0 : FamilyA::hidToVk(b2); // 0: modifiers alone
        qDebug() << "findTheMultiMediaTYPE_Kyeboard modifyKey hidCode " << b1 << b2;
        for (const SpecialCombination &s : kSpecial)
            if (s.modifier == b1 && s.vk == vk)
                return {0, CT_Function, s.function, 0};
        return {0, CT_Key, vk, b1};
    }
    case kMacroWordType:
    case kMacroListWordType:
        // No index is returned here; macroIndexesOfWord gives the slots of such a word.
        return {0, CT_Macro, -1, 0};
    case kWordMultimedia: {
        // Known usages map back to their change types; any other usage is returned raw as
        // CT_MediaUsage.
        const USHORT usage = USHORT(word >> 16);
        for (const ConsumerRow &c : kConsumer)
            if (c.usage == usage)
                return {0, CT_Function, c.changeType, 0};
        return {0, CT_MediaUsage, usage, 0};
    }
    default:
        return {0, CT_Function, -1, 0};
    }
}

// ---- CPI ----

CpiBytes encodeCpi(int mouseType, DWORD cpi)
{
    // CPI 0 means the level is off and returns CpiBytes{}.
    if (cpi == 0)
        return {};
    const CpiEncoding encoding = encodingOf(mouseType);
    if (encoding == CpiEncoding::Fifty) {
        // Units of 50 CPI, stored little-endian and capped at 0xFFFF, e.g. 1600 gives 32 as {0x20,
        // 0x00}.
        const DWORD v = std::min<DWORD>(cpi / 50, 0xFFFF);
        return {BYTE(v & 0xFF), BYTE(v >> 8)};
    }
    // Gear codes: the nearest CPI step of the map (never code 0, which would
    // switch the level off).
    const int i =
        std::clamp((int(std::min<DWORD>(cpi, 100000)) - kGearMinCpi + kGearStep / 2) / kGearStep, 0, kGearEntries - 1);
    return {gearCode(encoding, i), 0};
}

DWORD decodeCpi(int mouseType, CpiBytes bytes)
{
    const CpiEncoding encoding = encodingOf(mouseType);
    if (encoding == CpiEncoding::Fifty)
        return DWORD(bytes.low | bytes.high << 8) * 50;
    // A low byte of 0 is the off level.
    if (bytes.low == 0)
        return 0;
    // An exact code returns its step; otherwise the closest code wins, and a tie keeps the lower
    // CPI, e.g. a table code of 96 lies 1 away from both 95 and 97 and gives 4200.
    int best = 0;
    for (int i = 0; i < kGearEntries; ++i) {
        if (gearCode(encoding, i) == bytes.low)
            return DWORD(gearCpi(i));
        if (std::abs(gearCode(encoding, i) - bytes.low) < std::abs(gearCode(encoding, best) - bytes.low))
            best = i;
    }
    return DWORD(gearCpi(best));
}

// ---- macros ----

USHORT macroRepeatWord(int playMode, int repeatTimes)
{
    // The two play modes take the top two repeat values; any other mode plays repeatTimes times,
    // clamped to 1..kMaxRepeat.
    if (playMode == kPlayUntilPressedAgain)
        return 0xFFFE;
    if (playMode == kPlayWhileHeld)
        return 0xFFFF;
    // 0 would read back as "no macro"; 65534 and 65535 are the two play modes.
    return USHORT(std::clamp(repeatTimes, 1, kMaxRepeat));
}

namespace {
// The encoding; `log` says whether it reports split delays and moves (a measure does not).
MacroResult encode(const QList<MacroNode> &nodes, int ignoreDelayTime, int playMode, int repeatTimes,
                   MacroDataRoroz *out, int *failedNode, bool log)
{
    // With ignoreDelays every key delay becomes 1 and move delays are not written.
    const bool ignoreDelays = ignoreDelayTime == kIgnoreDelays;
    MacroDataRoroz macro;
    const USHORT repeat = macroRepeatWord(playMode, repeatTimes);
    macro.repeatHigh = BYTE(repeat >> 8);
    macro.repeatLow = BYTE(repeat & 0xFF);
    bool anyEvent = false;
    for (int n = 0; n < nodes.size(); ++n) {
        const MacroNode &node = nodes.at(n);
        if (node.ValueType == 3) {
            const BYTE hid = FamilyA::vkToHid(DWORD(node.KeyValue));
            if (hid == 0 || node.KeyValue <= 0) {
                if (failedNode)
                    *failedNode = n;
                return MacroResult::UnknownKey;
            }
            // A key delay is never 0, so a key item's first byte is never 0x00, which
            // decodeMacroItems reserves for control items.
            int d = clampDelay(node.TimeLapse);
            if (d == 0 || ignoreDelays)
                d = 1;
            const int released = node.State == 1 ? 128 : 0;
            // Delays up to 127 fit in the 7 bits below the release flag (0x80).
            if (d <= 127) {
                macro.items << item(d + released, hid);
            } else {
                // Longer delays are split into a remainder item and a hundreds count, e.g. 250
                // becomes a key item with 50, then (0x00, 0x01) and (0x00, 0x02). An exact
                // multiple of 100 uses remainder 1, so 300 reads back as 301.
                const int rest = d % 100 == 0 ? 1 : d % 100;
                const int hundreds = d / 100;
                macro.items << item(rest + released, hid) << item(0x00, 0x01) << item(hundreds >> 8, hundreds & 0xFF);
                if (log)
                    qDebug("valueSplit2BYTE:value %x low %x high%x", unsigned(d), unsigned(hundreds & 0xFF),
                           unsigned(hundreds >> 8));
            }
            anyEvent = true;
        } else if (node.ValueType == 6) {
            int x = node.CoordinateX, y = node.CoordinateY;
            // Relative moves of at most one signed byte each way; larger ones
            // become several moves.
            if (log && (x != 0 || y != 0))
                qDebug() << "SpecialCoordinate" << x << y;
            // A move of 300 along x becomes three moves of 127, 127 and 46. y is negated on the
            // way in and negated again by decodeMacroItems.
            while (x != 0 || y != 0) {
                const int dx = std::clamp(x, -127, 127), dy = std::clamp(y, -127, 127);
                macro.items << item(0x00, 0x02) << item(BYTE(qint8(dx)), BYTE(qint8(-dy)));
                x -= dx;
                y -= dy;
                anyEvent = true;
            }
            const int d = clampDelay(node.TimeLapse);
            if (!ignoreDelays && d > 0) {
                if (log)
                    qDebug() << "SpecialCoordinate time" << d;
                // The delay follows the move as (0x00, 0x03) and then the high byte and low byte;
                // the decoder attaches it to that move node.
                macro.items << item(0x00, 0x03) << item(d >> 8, d & 0xFF);
                anyEvent = true;
            }
        }
        // Other node types play nothing.
        if (2 + 2 * (macro.items.size() + 1) > kBlockBytes) {
            if (failedNode)
                *failedNode = n;
            return MacroResult::TooLong;
        }
    }
    // A list with no playable event leaves out unchanged.
    if (!anyEvent)
        return MacroResult::Empty;
    *out = macro;
    return MacroResult::Ok;
}
} // namespace

MacroResult encodeMacro(const QList<MacroNode> &nodes, int ignoreDelayTime, int playMode, int repeatTimes,
                        MacroDataRoroz *out, int *failedNode)
{
    return encode(nodes, ignoreDelayTime, playMode, repeatTimes, out, failedNode, true);
}

int macroEncodedBytes(const QList<MacroNode> &nodes)
{
    QList<MacroNode> playable = nodes; // shared; copied only when a node must go
    // Walks backwards so that removeAt keeps the remaining indexes valid; keys without a HID code
    // are dropped rather than failing the measure.
    for (int i = playable.size() - 1; i >= 0; --i) {
        const MacroNode &node = playable.at(i);
        if (node.ValueType == 3 && (node.KeyValue <= 0 || FamilyA::vkToHid(DWORD(node.KeyValue)) == 0))
            playable.removeAt(i);
    }
    MacroDataRoroz macro;
    switch (encode(playable, 0, kPlayRepeat, 1, &macro, nullptr, false)) {
    case MacroResult::Ok:
        // Matches the size check in encode: repeat bytes, items and the zero terminator.
        return 2 + 2 * (int(macro.items.size()) + 1);
    case MacroResult::Empty:
        return 0;
    default:
        return -1;
    }
}

int macroRecordedKey(int vk)
{
    // Block items carry the same key codes as family A's table.
    return FamilyAManager::macroRecordedKey(vk);
}

// A repeat word of 0 marks an empty slot, which is why macroRepeatWord never returns 0.
bool isEmptyMacro(const MacroDataRoroz &macro) { return macro.repeatHigh == 0 && macro.repeatLow == 0; }

QByteArray macroBlock(const MacroDataRoroz &macro)
{
    // The block is zero-filled, so anything after the last item reads as the terminating zero
    // word.
    QByteArray block(kBlockBytes, '\0');
    if (isEmptyMacro(macro))
        return block;
    // The repeat word is stored high byte first, while items are stored little-endian.
    block[0] = char(macro.repeatHigh);
    block[1] = char(macro.repeatLow);
    // Items that would not fit are cut; encodeMacro never makes such a list.
    const int count = std::min<int>(macro.items.size(), (kBlockBytes - 4) / 2);
    for (int i = 0; i < count; ++i) {
        block[2 + 2 * i] = char(macro.items.at(i) & 0xFF);
        block[3 + 2 * i] = char(macro.items.at(i) >> 8);
    }
    return block;
}

bool parseMacroBlock(const BYTE *block, MacroDataRoroz *out)
{
    MacroDataRoroz macro;
    macro.repeatHigh = block[0];
    macro.repeatLow = block[1];
    // An empty slot returns false with no items read.
    if (isEmptyMacro(macro)) {
        *out = macro;
        return false;
    }
    for (int at = 2; at + 1 < kBlockBytes; at += 2) {
        const USHORT word = USHORT(block[at] | block[at + 1] << 8);
        // Items end at the first zero word or at the end of the block.
        if (word == 0)
            break;
        macro.items << word;
    }
    *out = macro;
    return true;
}

QList<MacroNode> decodeMacroItems(const QList<USHORT> &items)
{
    QList<MacroNode> nodes;
    for (int i = 0; i < items.size(); ++i) {
        const int first = items.at(i) & 0xFF, second = items.at(i) >> 8;
        const bool more = i + 1 < items.size();
        // A control item needs a following word; without one it falls through to the key branch
        // below.
        if (first == 0x00 && second == 0x02 && more) {
            MacroNode n;
            n.ValueType = 6;
            n.CoordinateX = qint8(items.at(i + 1) & 0xFF);
            n.CoordinateY = -qint8(items.at(i + 1) >> 8);
            n.TimeLapse = 0;
            nodes << n;
            ++i;
        } else if (first == 0x00 && second == 0x03 && more && !nodes.isEmpty()) {
            const USHORT w = items.at(i + 1);
            nodes.last().TimeLapse = (w & 0xFF) << 8 | w >> 8;
            ++i;
        } else if (first == 0x00 && second == 0x01 && more && !nodes.isEmpty()) {
            const USHORT w = items.at(i + 1);
            // Reverses the (hundreds >> 8, hundreds & 0xFF) packing and adds the hundreds to the
            // remainder already on the last key node, e.g. 50 plus 2 * 100 gives 250.
            const int hundreds = (w & 0xFF) << 8 | w >> 8;
            nodes.last().TimeLapse = hundreds * 100 + nodes.last().TimeLapse;
            ++i;
        } else {
            MacroNode n;
            n.ValueType = 3;
            // Bit 7 is the release flag and the low 7 bits are the delay.
            n.State = first & 0x80 ? 1 : 0;
            n.TimeLapse = first & 0x7F;
            n.KeyValue = FamilyA::macroKeyToVk(BYTE(second));
            nodes << n;
        }
    }
    return nodes;
}

} // namespace FamilyB
