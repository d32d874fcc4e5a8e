/*
 * Translates page values to and from the family A wire formats. Key codes go through one
 * HID/virtual-key table. Button changes become 32-bit button words and back. Macro event lists
 * become a 4096-byte slot image and back. 64 x 48 one-bit pictures become 384 page-ordered bytes
 * and back. Encode and decode share the small lookup tables in the anonymous namespace. Writing
 * (convertMacro) and sizing (measureMacro) both run the same convert routine. It writes 3-byte
 * records in place and folds each later delay into the last key or move record written.
 */
#include "protocol/familya/codec.h"

#include <QDebug>

#include <algorithm>

namespace FamilyA {
namespace {

// HID usage / Windows virtual key, in the order the mouse software has always
// used. Right Ctrl and right Shift go out as 0xF0 / 0xF1 (not the keyboard
// page's 0xE4 / 0xE5) because the firmware expects them there; the last three
// rows are the mouse buttons.
const QVector<KeyRow> kKeyTable = {
    {0x29, 0x1B}, {0x3A, 0x70}, {0x3B, 0x71}, {0x3C, 0x72}, {0x3D, 0x73}, {0x3E, 0x74}, {0x3F, 0x75}, {0x40, 0x76},
    {0x41, 0x77}, {0x42, 0x78}, {0x43, 0x79}, {0x44, 0x7A}, {0x45, 0x7B}, {0x04, 0x41}, {0x05, 0x42}, {0x06, 0x43},
    {0x07, 0x44}, {0x08, 0x45}, {0x09, 0x46}, {0x0A, 0x47}, {0x0B, 0x48}, {0x0C, 0x49}, {0x0D, 0x4A}, {0x0E, 0x4B},
    {0x0F, 0x4C}, {0x10, 0x4D}, {0x11, 0x4E}, {0x12, 0x4F}, {0x13, 0x50}, {0x14, 0x51}, {0x15, 0x52}, {0x16, 0x53},
    {0x17, 0x54}, {0x18, 0x55}, {0x19, 0x56}, {0x1A, 0x57}, {0x1B, 0x58}, {0x1C, 0x59}, {0x1D, 0x5A}, {0x1E, 0x31},
    {0x1F, 0x32}, {0x20, 0x33}, {0x21, 0x34}, {0x22, 0x35}, {0x23, 0x36}, {0x24, 0x37}, {0x25, 0x38}, {0x26, 0x39},
    {0x27, 0x30}, {0x2B, 0x09}, {0x39, 0x14}, {0x28, 0x0D}, {0x2A, 0x08}, {0x2C, 0x20}, {0x2F, 0xDB}, {0x30, 0xDD},
    {0x31, 0xDC}, {0x33, 0xBA}, {0x34, 0xDE}, {0x36, 0xBC}, {0x37, 0xBE}, {0x38, 0xBF}, {0x35, 0xC0}, {0x2E, 0xBB},
    {0x2D, 0xBD}, {0x46, 0x2C}, {0x47, 0x91}, {0x48, 0x13}, {0x49, 0x2D}, {0x4A, 0x24}, {0x4B, 0x21}, {0x4C, 0x2E},
    {0x4D, 0x23}, {0x4E, 0x22}, {0x52, 0x26}, {0x51, 0x28}, {0x50, 0x25}, {0x4F, 0x27}, {0x59, 0x61}, {0x5A, 0x62},
    {0x5B, 0x63}, {0x5C, 0x64}, {0x5D, 0x65}, {0x5E, 0x66}, {0x5F, 0x67}, {0x60, 0x68}, {0x61, 0x69}, {0x62, 0x60},
    {0x57, 0x6B}, {0x56, 0x6D}, {0x55, 0x6A}, {0x54, 0x6F}, {0x53, 0x90}, {0x58, 0x0D}, {0x63, 0x6E}, {0xE0, 0xA2},
    {0xE1, 0xA0}, {0xE2, 0xA4}, {0xE3, 0x5B}, {0xF0, 0xA3}, {0xF1, 0xA1}, {0xE6, 0xA5}, {0xE7, 0x5C}, {0x65, 0x5D},
    {0xF0, 0x01}, {0xF1, 0x02}, {0xF2, 0x04},
};

// Page modifier mask 0..15 -> firmware byte (bits 0 and 1 exchanged).
constexpr BYTE kModifierExchange[16] = {0xFF, 0x02, 0x01, 0x03, 0x04, 0x06, 0x05, 0x07,
                                        0x08, 0x0A, 0x09, 0x0B, 0x0C, 0x0E, 0x0D, 0x0F};

// Change types whose word does not depend on the values that come with them.
struct FixedWord {
    int changeType;
    DWORD word;
};
// Searched before the switch in encodeButtonChange, so a change type listed here never reaches it.
// CT_PlayPause gives 0xCD000004, the same word CT_MediaUsage builds for usage 0x00CD.
const FixedWord kFixedWords[] = {
    {CT_Mute, 0xE2000004},
    {CT_PlayPause, 0xCD000004},
    {CT_VolumeUp, 0xE9000004},
    {CT_VolumeDown, 0xEA000004},
    {CT_MediaPlayer, 0x83010004},
    {CT_Disabled, 0x00000007},
    {CT_LeftClickVariant, 0x01010003},
    {CT_CpiUp, 0x00050008},
    {CT_CpiDown, 0x00060008},
    {CT_CpiInstant, 0x00010009},
    {CT_LeftClick, 0x00010003},
    {CT_RightClick, 0x00020003},
    {CT_MiddleClick, 0x00040003},
    {CT_ForwardClick, 0x00100003},
    {CT_BackClick, 0x00080003},
    {CT_SwitchMacro, 0x00030009},
};

// Mouse-button words (type 3): code and parameter -> function code shown.
struct MouseFunction {
    BYTE code;
    BYTE param;
    int function;
};
// Matched on both code and parameter, so code 0x01 with parameter 0x01 decodes as the left-click
// variant rather than a left click.
const MouseFunction kMouseFunctions[] = {
    {0x01, 0x00, CT_LeftClick},    {0x02, 0x00, CT_RightClick}, {0x04, 0x00, CT_MiddleClick},
    {0x10, 0x00, CT_ForwardClick}, {0x08, 0x00, CT_BackClick},  {0x01, 0x01, CT_LeftClickVariant},
};

// Consumer usages (type 4) -> function code shown.
struct ConsumerFunction {
    USHORT usage;
    int function;
};
// The usage is rebuilt as code byte high, parameter byte low, the order CT_MediaUsage writes them.
const ConsumerFunction kConsumerFunctions[] = {
    {0x0183, CT_MediaPlayer}, {0x00CD, CT_PlayPause}, {0x00E2, CT_Mute}, {0x00E9, CT_VolumeUp}, {0x00EA, CT_VolumeDown},
};

// Code byte of CPI (type 8) and special (type 9) words -> function code shown;
// `fallback` for any other code.
struct CodeFunction {
    BYTE type;
    BYTE code;
    int function;
};
const CodeFunction kCodeFunctions[] = {
    {BT_Cpi, 5, CT_CpiUp},
    {BT_Cpi, 6, CT_CpiDown},
    {BT_Special, 1, CT_CpiInstant},
    {BT_Special, 3, CT_SwitchMacro},
};
struct CodeFallback {
    BYTE type;
    int function;
};
// Applied before kCodeFunctions, so these only stand when no exact code matches: BT_Cpi code 9
// reads as CT_CpiCode, and BT_Special code 2 reads as -1.
const CodeFallback kCodeFallbacks[] = {{BT_Cpi, CT_CpiCode}, {BT_Special, -1}};

// The keyboard shortcuts of the basic function list (function codes 0..6):
// a stored key combination equal to one of them is shown as that function.
struct ShortcutFunction {
    int function;
    BYTE vk;
    int mask;
};
// Compared in wire form (modifierMaskToWire, vkToHid) against the stored code and parameter bytes.
// For example, Ctrl + W is mask 1 → wire 0x02 and VK 0x57 → HID 0x1A.
const ShortcutFunction kShortcutFunctions[] = {
    {0, 0x57, 1}, // Ctrl + W
    {1, 0x4C, 8}, // Win + L
    {2, 0x52, 8}, // Win + R
    {3, 0x44, 8}, // Win + D
    {4, 0xBB, 1}, // Ctrl + "="
    {5, 0xBD, 1}, // Ctrl + "-"
    {6, 0x46, 1}, // Ctrl + F
};

// Record r starts at byte 4 + 3r: flags low byte, flags high byte, then the code. Record 2, for
// example, starts at byte 10. No bounds check: callers keep r below kMaxMacroRecords.
void putRecord(QByteArray *slot, int record, USHORT flags, BYTE code)
{
    const int at = kMacroHeaderSize + record * kMacroRecordSize;
    (*slot)[at] = char(flags & 0xFF);
    (*slot)[at + 1] = char(flags >> 8);
    (*slot)[at + 2] = char(code);
}

USHORT recordFlags(const QByteArray &slot, int record)
{
    const int at = kMacroHeaderSize + record * kMacroRecordSize;
    return USHORT(BYTE(slot[at]) | (BYTE(slot[at + 1]) << 8));
}

// Keeps 12 bits and reads bit 11 as the sign: 0xFFF gives -1, 0x800 gives -2048, 0x7FF gives 2047.
int signExtend12(DWORD v)
{
    v &= 0xFFF;
    return (v & 0x800) ? int(v) - 0x1000 : int(v);
}

} // namespace

const QVector<KeyRow> &keyTable() { return kKeyTable; }

// The first matching row wins. VK 0x0D appears twice and yields HID 0x28. VK 0x01 yields 0xF0, the
// mouse-button row, because no earlier row has that VK.
BYTE vkToHid(DWORD vk)
{
    for (const KeyRow &row : kKeyTable)
        if (row.vk == vk)
            return row.hid;
    return 0;
}

// Also first match. HID 0xF0 appears twice and yields 0xA3 (right Ctrl), never 0x01; macroKeyToVk
// handles the macro case separately.
BYTE hidToVk(DWORD hid)
{
    for (const KeyRow &row : kKeyTable)
        if (row.hid == hid)
            return row.vk;
    return 0;
}

// Mask 1 (Ctrl) gives 0x02, mask 2 (Shift) gives 0x01, mask 3 stays 0x03, and mask 9 (Ctrl + Win)
// gives 0x0A.
BYTE modifierMaskToWire(int mask)
{
    if (mask < 1 || mask > 15)
        return 0xFF;
    return kModifierExchange[mask];
}

// The exchange is its own inverse, so the same table serves. Wire 0 is caught first because the
// table's entry 0 is 0xFF.
int modifierWireToMask(BYTE wire)
{
    if (wire == 0)
        return 0;
    if (wire > 15)
        return 0xFF;
    return kModifierExchange[wire];
}

// `*word` is assigned only on the Ok paths, so a failure leaves the caller's word as it was.
EncodeResult encodeButtonChange(int changeType, DWORD trueValue, int modifyKey, DWORD originalWord, DWORD *word)
{
    for (const FixedWord &f : kFixedWords) {
        if (f.changeType == changeType) {
            *word = f.word;
            return EncodeResult::Ok;
        }
    }
    // trueValue's low and high bytes feed the media, rapid fire, CPI and special words below.
    const BYTE low = BYTE(trueValue & 0xFF);
    const BYTE high = BYTE((trueValue >> 8) & 0xFF);
    switch (changeType) {
    case CT_Key:
    case CT_KeyCombination: {
        const BYTE hid = vkToHid(trueValue);
        // A key the table lacks would be stored as "no key" and the button
        // would silently do nothing; refuse it. A combination of modifiers
        // alone (key 0) is fine.
        if (hid == 0 && (trueValue != 0 || modifyKey == 0))
            return EncodeResult::UnknownKey;
        // A plain key is type 0 with the HID in the code byte. Otherwise it is type 2 with the
        // modifier wire byte as code and the HID as parameter: Ctrl + W becomes 0x1A020002. A
        // CT_KeyCombination with mask 0 still takes type 2, and modifierMaskToWire(0) puts 0xFF in
        // the code byte.
        if (changeType == CT_Key && modifyKey == 0)
            *word = makeButtonWord(BT_Key, 0, hid, 0);
        else
            *word = makeButtonWord(BT_KeyWithModifiers, 0, modifierMaskToWire(modifyKey), hid);
        return EncodeResult::Ok;
    }
    case CT_Restore:
        *word = originalWord;
        return EncodeResult::Ok;
    // High byte to code, low byte to parameter. Usage 0x00CD gives makeButtonWord(4, 0, 0x00,
    // 0xCD) = 0xCD000004.
    case CT_MediaUsage:
        *word = makeButtonWord(BT_Consumer, 0, high, low);
        return EncodeResult::Ok;
    // The button code comes from trueValue's low byte and the parameter from modifyKey's low byte.
    case CT_RapidFire:
        *word = makeButtonWord(BT_MouseButton, 0, low, BYTE(modifyKey));
        return EncodeResult::Ok;
    case CT_CpiCode:
        *word = makeButtonWord(BT_Cpi, 0, low, 0);
        return EncodeResult::Ok;
    // Same byte order as the consumer case: trueValue's high byte becomes the code, its low byte
    // the parameter.
    case CT_Special:
        *word = makeButtonWord(BT_Special, 0, high, low);
        return EncodeResult::Ok;
    default:
        return EncodeResult::UnknownChangeType;
    }
}

// A null `change` makes this a pure test of whether the word is reported; the record is written
// only on true.
bool decodeButtonWord(DWORD word, ButtonChange *change)
{
    const BYTE code = buttonCode(word);
    const BYTE param = buttonParam(word);
    ButtonChange c;
    switch (buttonType(word)) {
    case BT_Key:
        // A HID missing from the table decodes to VK 0.
        c = {0, CT_Key, hidToVk(code), 0};
        break;
    case BT_KeyWithModifiers: {
        c = {0, CT_Key, hidToVk(param), modifierWireToMask(code)};
        // A combination equal to one of the basic shortcuts replaces the key record with that
        // function.
        for (const ShortcutFunction &s : kShortcutFunctions) {
            if (modifierMaskToWire(s.mask) == code && vkToHid(s.vk) == param) {
                c = {0, CT_Function, s.function, 0};
                break;
            }
        }
        break;
    }
    case BT_MouseButton:
        // A type-3 word that matches no kMouseFunctions row (such as a rapid-fire word) is
        // reported as a macro with value -1.
        c = {0, CT_Macro, -1, 0};
        for (const MouseFunction &m : kMouseFunctions) {
            if (m.code == code && m.param == param) {
                c = {0, CT_Function, m.function, 0};
                break;
            }
        }
        break;
    case BT_Consumer: {
        const USHORT usage = USHORT((code << 8) | param);
        // An unlisted usage stays CT_Function with value -1.
        c = {0, CT_Function, -1, 0};
        for (const ConsumerFunction &f : kConsumerFunctions) {
            if (f.usage == usage) {
                c.trueValue = f.function;
                break;
            }
        }
        break;
    }
    case BT_Macro:
        c = {0, CT_Macro, -1, 0};
        break;
    case BT_Disabled:
        c = {0, CT_Disabled, 0, 0};
        break;
    case BT_Cpi:
    case BT_Special: {
        const BYTE type = buttonType(word);
        c = {0, CT_Function, -1, 0};
        // The fallback loop sets the default for the word's type, and the next loop overrides it
        // on an exact code match: BT_Cpi code 5 becomes CT_CpiUp.
        for (const CodeFallback &f : kCodeFallbacks)
            if (f.type == type)
                c.trueValue = f.function;
        for (const CodeFunction &f : kCodeFunctions) {
            if (f.type == type && f.code == code) {
                c.trueValue = f.function;
                break;
            }
        }
        break;
    }
    default:
        return false;
    }
    if (change)
        *change = c;
    return true;
}

// x = -1, y = 3000 clamps y to 2047 and gives 0x40 << 24 | 0x7FF << 12 | 0xFFF = 0x407FFFFF.
DWORD MacroSource::pointerMove(int x, int y)
{
    const DWORD xs = DWORD(qBound(kMoveMin, x, kMoveMax)) & 0xFFF;
    const DWORD ys = DWORD(qBound(kMoveMin, y, kMoveMax)) & 0xFFF;
    return (DWORD(ME_PointerMove) << 24) | (ys << 12) | xs;
}

namespace {
// The conversion; `log` says whether it reports the event types (a measure does not).
MacroResult convert(const MacroSource &source, QByteArray *slot, int *failedEvent, bool log)
{
    // Cleared before the empty check, so every result, Empty included, leaves exactly 4096 bytes,
    // zero where nothing was written.
    slot->fill('\0', kMacroSlotSize);
    if (source.events.isEmpty())
        return MacroResult::Empty;
    (*slot)[2] = char(source.modeWord & 0xFF);
    (*slot)[3] = char(source.modeWord >> 8);

    QByteArray types; // logged as one line, not one line per event
    int records = 0;
    // The record that a following delay belongs to: the key record itself, or
    // the marker of a pointer move (never guessed from stored code bytes: the
    // data record of a move can hold 0xF7 too).
    int delayRecord = -1;
    DWORD pendingDelay = 0;

    // Every failure reports the event index and clears the slot again, so a partly written image
    // never survives a failed conversion.
    auto fail = [&](int index, MacroResult r) {
        if (log)
            qDebug().noquote() << "macro event types:" << types;
        if (failedEvent)
            *failedEvent = index;
        slot->fill('\0', kMacroSlotSize);
        return r;
    };

    for (int i = 0; i < source.events.size(); ++i) {
        const DWORD ev = source.events.at(i);
        // The type is the top byte; the low 24 bits carry the VK, the delay in milliseconds, or
        // the packed move.
        const BYTE type = BYTE(ev >> 24);
        const DWORD value = ev & 0xFFFFFF;
        if (log)
            types += QByteArray::number(type, 16) + ' ';
        switch (type) {
        case ME_KeyDown:
        case ME_KeyUp: {
            const BYTE hid = vkToHid(value);
            if (hid == 0)
                return fail(i, MacroResult::UnknownKey);
            // Checked before writing, so the record count never exceeds 1364 and putRecord stays
            // inside the 4096 bytes.
            if (records + 1 > kMaxMacroRecords)
                return fail(i, MacroResult::TooManyRecords);
            // Flag bit 0 is 1 for a press and 0 for a release; the delay bits start at 0.
            putRecord(slot, records, type == ME_KeyDown ? 1 : 0, hid);
            delayRecord = records;
            // A new record starts with no delay, so delays before it never carry over.
            pendingDelay = 0;
            ++records;
            break;
        }
        case ME_Delay: {
            if (delayRecord < 0)
                break; // nothing to attach it to
            // Delays of 100 and 50 after a key press give pendingDelay 150 and flags 1 | 150 << 1
            // = 301. Capping at 0x7FFF keeps the shifted value within 16 bits.
            pendingDelay = qMin<DWORD>(pendingDelay + value, kMaxRecordDelay);
            const USHORT keep = recordFlags(*slot, delayRecord) & 1;
            putRecord(slot, delayRecord, USHORT(keep | (pendingDelay << 1)),
                      BYTE((*slot)[kMacroHeaderSize + delayRecord * kMacroRecordSize + 2]));
            break;
        }
        case ME_PointerMove: {
            // A move takes two records, a marker and a data record, so it needs room for both.
            if (records + 2 > kMaxMacroRecords)
                return fail(i, MacroResult::TooManyRecords);
            const int x = signExtend12(value);
            const int y = signExtend12(value >> 12);
            // The firmware wants the y axis upside down; -(-2048) does not fit
            // 12 bits and saturates.
            const int ny = qBound(kMoveMin, -y, kMoveMax);
            const DWORD xs = DWORD(x) & 0xFFF;
            const DWORD ns = DWORD(ny) & 0xFFF;
            // Data-record layout: byte 0 = x bits 8..11 in the high nibble and y bits 8..11 in the
            // low nibble, then x low byte, then y low byte. Move (5, -3) gives 0x00, 0x05, 0x03.
            putRecord(slot, records, 0, kMoveMarkerCode);
            const int at = kMacroHeaderSize + (records + 1) * kMacroRecordSize;
            (*slot)[at] = char(((xs >> 8) << 4) | (ns >> 8));
            (*slot)[at + 1] = char(xs & 0xFF);
            (*slot)[at + 2] = char(ns & 0xFF);
            // A delay after a move lands in the marker record's flags, which is where
            // decodeMacroSlot reads TimeLapse for the move.
            delayRecord = records;
            pendingDelay = 0;
            records += 2;
            break;
        }
        default:
            return fail(i, MacroResult::UnknownEvent);
        }
    }
    // Non-empty events that wrote no record were all delays with nothing to attach to.
    if (records == 0)
        return fail(source.events.size() - 1, MacroResult::Empty);
    if (log)
        qDebug().noquote() << "macro event types:" << types;
    // The header's first two bytes hold the used length, little-endian: two records give 4 + 2 × 3
    // = 10, stored as 0x0A 0x00.
    const int total = kMacroHeaderSize + records * kMacroRecordSize;
    (*slot)[0] = char(total & 0xFF);
    (*slot)[1] = char(total >> 8);
    return MacroResult::Ok;
}
} // namespace

MacroResult convertMacro(const MacroSource &source, QByteArray *slot, int *failedEvent)
{
    return convert(source, slot, failedEvent, true);
}

MacroResult measureMacro(const MacroSource &source, int *bytes)
{
    QByteArray slot;
    const MacroResult r = convert(source, &slot, nullptr, false);
    *bytes = r == MacroResult::Ok ? macroSlotLength(slot) : 0;
    return r;
}

// In a macro slot, codes 0xF0..0xF2 are the left, right and middle buttons. hidToVk would turn
// 0xF0 and 0xF1 into right Ctrl and right Shift, the first rows that hold them.
BYTE macroKeyToVk(BYTE hid)
{
    switch (hid) {
    case 0xF0:
        return 0x01;
    case 0xF1:
        return 0x02;
    case 0xF2:
        return 0x04;
    default:
        return hidToVk(hid);
    }
}

QList<MacroNode> decodeMacroSlot(const QByteArray &slot)
{
    QList<MacroNode> nodes;
    const int total = macroSlotLength(slot);
    // Rejects a length field below the header, beyond the data or the slot size, or one that
    // leaves a partial record; any of these gives an empty list.
    if (total < kMacroHeaderSize || total > slot.size() || total > kMacroSlotSize ||
        (total - kMacroHeaderSize) % kMacroRecordSize != 0)
        return nodes;
    const int records = (total - kMacroHeaderSize) / kMacroRecordSize;
    for (int r = 0; r < records; ++r) {
        const USHORT flags = recordFlags(slot, r);
        const BYTE code = BYTE(slot[kMacroHeaderSize + r * kMacroRecordSize + 2]);
        MacroNode node;
        node.TimeLapse = flags >> 1;
        // A move is a released 0xF7 record with a record after it; a pressed 0xF7 or a trailing
        // one decodes as a key.
        if (code == kMoveMarkerCode && (flags & 1) == 0 && r + 1 < records) {
            const int at = kMacroHeaderSize + (r + 1) * kMacroRecordSize;
            const BYTE high = BYTE(slot[at]);
            node.ValueType = 6;
            node.CoordinateX = signExtend12(DWORD(high >> 4) << 8 | BYTE(slot[at + 1]));
            // The y axis is negated back, undoing the flip made when encoding, so move (5, -3)
            // reads back as (5, -3).
            node.CoordinateY = -signExtend12(DWORD(high & 0x0F) << 8 | BYTE(slot[at + 2]));
            ++r;
        } else {
            node.ValueType = 3;
            node.KeyValue = macroKeyToVk(code);
            // Press flag 1 maps to State 0, the value sourceFromFile turns into a key-down event.
            node.State = (flags & 1) ? 0 : 1;
        }
        nodes << node;
    }
    return nodes;
}

// Little-endian bytes 0 and 1: 0x0A 0x00 gives 10.
int macroSlotLength(const QByteArray &slot)
{
    if (slot.size() < 2)
        return 0;
    return BYTE(slot[0]) | (BYTE(slot[1]) << 8);
}

// Pixel (3, 10) lies in page 1, bit 2 of byte 1 × 64 + 3 = 67. Each 8-row band becomes 64 bytes,
// one per column, top row in bit 0.
bool ImageToByteArr(const QImage &image, BYTE *out, int outLen)
{
    if (!out || outLen != kPictureBytes) {
        qDebug() << "ImageToByteArr: output must be" << kPictureBytes << "bytes, got" << outLen;
        return false;
    }
    if (image.width() != kPictureWidth || image.height() != kPictureHeight || image.depth() != 1) {
        qDebug() << "ImageToByteArr: need a 64 x 48 one-bit image, got" << image.size() << "depth" << image.depth();
        return false;
    }
    std::fill(out, out + outLen, BYTE(0));
    for (int page = 0; page < kPictureHeight / 8; ++page)
        for (int x = 0; x < kPictureWidth; ++x) {
            BYTE b = 0;
            for (int r = 0; r < 8; ++r)
                if (image.pixelIndex(x, page * 8 + r) == 0)
                    b |= BYTE(1u << r);
            out[page * kPictureWidth + x] = b;
        }
    return true;
}

QImage ByteArrToMonoImage(const BYTE *bytes, int len)
{
    if (!bytes || len != kPictureBytes)
        return QImage();
    // Format_MonoLSB matches the one-bit depth that ImageToByteArr requires, so the result can be
    // fed straight back.
    QImage img(kPictureWidth, kPictureHeight, QImage::Format_MonoLSB);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int page = 0; page < kPictureHeight / 8; ++page)
        for (int x = 0; x < kPictureWidth; ++x) {
            const BYTE b = bytes[page * kPictureWidth + x];
            for (int r = 0; r < 8; ++r)
                img.setPixel(x, page * 8 + r, (b >> r) & 1 ? 0 : 1);
        }
    return img;
}

QImage ByteArrToImage(const BYTE *bytes, int len)
{
    const QImage mono = ByteArrToMonoImage(bytes, len);
    // A rejected buffer comes back as the null image rather than being converted.
    if (mono.isNull())
        return mono;
    return mono.convertToFormat(QImage::Format_RGB32);
}

} // namespace FamilyA
