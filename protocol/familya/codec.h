#pragma once
// Value codecs of the family A mice: key codes, button words, macro slots and
// screen pictures. Every translation is table driven; the tables live in
// familya/codec.cpp and nowhere else.
#include "platform/wintypes.h"
#include "protocol/sharedtypes.h"
#include "storage/macronode.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

namespace FamilyA {

// ---- Key table ---------------------------------------------------------------
// One row of the HID usage <-> Windows virtual-key table.
struct KeyRow {
    BYTE hid;
    BYTE vk;
};
// The whole table in wire order (107 rows). Both directions take the first row
// that matches, so the order matters.
const QVector<KeyRow> &keyTable();
// 0 when the code is not in the table.
BYTE vkToHid(DWORD vk);
BYTE hidToVk(DWORD hid);

// ---- Modifiers ---------------------------------------------------------------
// The page's modifier mask (1 Ctrl, 2 Shift, 4 Alt, 8 Win) becomes the byte the
// mouse firmware expects by exchanging bits 0 and 1. The firmware relies on this
// exact exchange. A mask outside 1..15 gives 0xFF.
BYTE modifierMaskToWire(int mask);
// The same exchange back; 0 stays 0 (no modifier), other bytes outside 1..15
// give 0xFF.
int modifierWireToMask(BYTE wire);

// ---- Button words ------------------------------------------------------------
// A button word: byte 0 type, byte 1 macro slot (type 5), byte 2 code, byte 3 parameter.
enum ButtonType : BYTE {
    BT_Key = 0,
    BT_KeyWithModifiers = 2,
    BT_MouseButton = 3,
    BT_Consumer = 4,
    BT_Macro = 5,
    BT_Disabled = 7,
    BT_Cpi = 8,
    BT_Special = 9,
};

constexpr DWORD makeButtonWord(BYTE type, BYTE slot, BYTE code, BYTE param)
{
    return DWORD(type) | (DWORD(slot) << 8) | (DWORD(code) << 16) | (DWORD(param) << 24);
}
constexpr BYTE buttonType(DWORD w) { return BYTE(w & 0xFF); }
constexpr BYTE buttonSlot(DWORD w) { return BYTE((w >> 8) & 0xFF); }
constexpr BYTE buttonCode(DWORD w) { return BYTE((w >> 16) & 0xFF); }
constexpr BYTE buttonParam(DWORD w) { return BYTE((w >> 24) & 0xFF); }

// The word of a macro bound to a button (type 5, slot in byte 1).
constexpr DWORD macroButtonWord(BYTE slot) { return makeButtonWord(BT_Macro, slot, 0, 0); }
// Left click, the word the only-left-button rule looks for.
constexpr DWORD kLeftClickWord = 0x00010003;
// An unused button position.
constexpr DWORD kNoButtonWord = 0xFFFFFFFF;

enum class EncodeResult {
    Ok,
    UnknownChangeType, // no word exists for this change type
    UnknownKey,        // a key code that the key table does not hold
};

// Encodes one button change into the word stored in the mouse. Change type 32
// (restore) yields `originalWord`, the model's default for that button; the
// side effects of restoring (rapid fire, macro) and the refusal of CPI instant
// on button 13 belong to the profile manager. Nothing is written on failure.
EncodeResult encodeButtonChange(int changeType, DWORD trueValue, int modifyKey, DWORD originalWord, DWORD *word);

// A stored word as the button-change record the pages show (button left 0).
// Returns false for words that are not reported (types 1, 6 and above 9).
bool decodeButtonWord(DWORD word, ButtonChange *change);

// ---- Macros ------------------------------------------------------------------
// Source macro events: top byte = event type, low 24 bits = value.
enum MacroEventType : BYTE {
    ME_PointerMove = 0x40,
    ME_Delay = 0xA0,
    ME_KeyDown = 0xC0,
    ME_KeyUp = 0xE0,
};

constexpr int kMacroSlotSize = 4096;
constexpr int kMacroHeaderSize = 4;
constexpr int kMacroRecordSize = 3;
constexpr int kMaxMacroRecords = (kMacroSlotSize - kMacroHeaderSize) / kMacroRecordSize; // 1364
constexpr BYTE kMoveMarkerCode = 0xF7;
// Largest delay a record's 15-bit delay field holds, in milliseconds.
constexpr DWORD kMaxRecordDelay = 0x7FFF;
// Range of one coordinate of a pointer move (12-bit two's complement).
constexpr int kMoveMin = -2048;
constexpr int kMoveMax = 2047;

struct MacroSource {
    USHORT modeWord = 0;   // copied unchanged into the slot header
    QVector<DWORD> events; // see the builders below

    static DWORD keyDown(DWORD vk) { return (DWORD(ME_KeyDown) << 24) | (vk & 0xFFFFFF); }
    static DWORD keyUp(DWORD vk) { return (DWORD(ME_KeyUp) << 24) | (vk & 0xFFFFFF); }
    static DWORD delay(DWORD ms) { return (DWORD(ME_Delay) << 24) | qMin<DWORD>(ms, 0xFFFFFF); }
    // x and y are clamped to the 12-bit range and stored as two's complement,
    // x in bits 0..11, y in bits 12..23.
    static DWORD pointerMove(int x, int y);
};

enum class MacroResult {
    Ok,
    Empty,          // no events
    UnknownKey,     // a key event whose key the table does not hold
    UnknownEvent,   // an event type that is none of the four
    TooManyRecords, // more than 1364 records
};

// Converts a source macro into the slot image (`slot` receives exactly 4096
// bytes, zero after the records). Delays attach to the record of the event
// before them; a delay before any event has nothing to attach to and is
// dropped; consecutive delays add up, clamped to 0x7FFF ms. `failedEvent`
// receives the index of the event that failed.
MacroResult convertMacro(const MacroSource &source, QByteArray *slot, int *failedEvent = nullptr);

// The same conversion without its log line, for measuring: *bytes receives
// the slot's total length (0 unless the result is Ok).
MacroResult measureMacro(const MacroSource &source, int *bytes);

// The events of a slot image as read back (key events with the delay after
// them, pointer moves); empty when its length field is unusable. In a macro
// the codes 0xF0..0xF2 are the mouse buttons (macroKeyToVk).
QList<MacroNode> decodeMacroSlot(const QByteArray &slot);
// A key code of a macro event back to its virtual key. Right Ctrl and right
// Shift share 0xF0 and 0xF1 with the left and right mouse buttons; macros are
// recorded with the left Ctrl and Shift, so there they are the buttons.
BYTE macroKeyToVk(BYTE hid);

// Total length field of a slot image (bytes 0..1), 0 when shorter than 2 bytes.
int macroSlotLength(const QByteArray &slot);

// ---- Screen pictures ---------------------------------------------------------
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;
constexpr int kPictureBytes = kPictureWidth * kPictureHeight / 8; // 384

// 64 x 48 one-bit image -> 6 pages of 64 columns; bit r of byte (page p,
// column x) is set when pixel (x, 8p + r) has colour index 0 (a lit dot).
// Fails (and logs) for another size or depth, or when outLen is not 384.
bool ImageToByteArr(const QImage &image, BYTE *out, int outLen);
// The exact inverse: a one-bit 64 x 48 image (index 0 white, 1 black, as Qt's
// own one-bit conversion produces) whose pixel index is 0 where the bit is set.
// A null image when len is not 384.
QImage ByteArrToMonoImage(const BYTE *bytes, int len);
// The same as a 32-bit image, for display.
QImage ByteArrToImage(const BYTE *bytes, int len);

} // namespace FamilyA
