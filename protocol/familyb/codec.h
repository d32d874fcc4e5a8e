#pragma once
// Value codecs of the family B mice (KX420, KX510, KX410, DE420V, VO410Z, ZA430):
// the profile checksum, the profile fields the pages use, button words, CPI
// gear maps and the macro block encoding. Pure functions over bytes; the
// tables live in familyb/codec.cpp and nowhere else. The driver and manager
// that talk to the mouse stay thin on top of this.
#include "platform/wintypes.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/sharedtypes.h"
#include "storage/jsonhandle.h"
#include "storage/macronode.h"

#include <QByteArray>
#include <QList>

#include <array>

namespace FamilyB {

// ---- Blocks ----------------------------------------------------------------
constexpr int kProfileBytes = 476;                  // profile as read
constexpr int kBlockBytes = 1024;                   // profile cache, macro block, system block
constexpr int kProfileWriteData = 504;              // cache bytes a profile write carries
constexpr int kUserHalfStart = 242;                 // the user half (the stored record) starts here
constexpr int kUserHalfBytes = kMouseDataSizeRoroz; // 234
static_assert(kUserHalfStart + kUserHalfBytes == kProfileBytes, "the user half ends the profile");

using Profile = std::array<BYTE, kProfileBytes>;

// Macro block indexes: 0x8C, 0x90, … 0xE8 (24 entries). Position p of a
// configuration file is the block at 0x8C + 4p.
constexpr int kMacroIndexCount = 24;
constexpr BYTE kFirstMacroIndex = 0x8C;
constexpr BYTE macroIndexOfPosition(int position) { return BYTE(kFirstMacroIndex + 4 * position); }
// -1 for an index that is no position 0..15.
int positionOfMacroIndex(int index);
QList<int> allMacroIndexes();

// ---- Checksum ----------------------------------------------------------------
// Checks the fixed first half of a profile against the model's pair and, when
// it matches, fills the checksum area (bytes 476..480) of the 1024-byte cache.
// False (nothing changed) when the first half does not match.
bool applyProfileChecksum(int mouseType, USHORT releaseNumber, BYTE *cache1024);
// The pair the first half must produce, and what it does produce (for the log).
struct ChecksumPair {
    BYTE check = 0;
    BYTE high = 0;
};
ChecksumPair expectedChecksumPair(int mouseType);
ChecksumPair firstHalfChecksum(int mouseType, USHORT releaseNumber, const BYTE *profile);

// ---- Profile fields (offsets in the 476-byte profile) --------------------------
constexpr int kReportRate = 242;
constexpr int kSilentHeight = 243;
constexpr int kCpiLevels = 7;
constexpr int kCpiLow = 300, kCpiHigh = 308, kCpiLowCopy = 316, kCpiHighCopy = 324;

struct LightZoneFields {
    int mode, degree, red, green, blue, speed;
};
// Zone 0 is the wheel light, zone 1 the main light.
const LightZoneFields &lightZone(int zone);
constexpr int kBreathExtra = 286;  // cleared by light mode 2
constexpr int kSpectrumWord = 271; // 16-bit 0x0103 with light mode 3
// (Light modes travel through lightModeToDevice / lightModeFromDevice of sharedtypes.h.)

// ---- Buttons -----------------------------------------------------------------
// The buttons in profile order: id -> offset of its little-endian word.
struct ButtonSlot {
    int id;
    int offset;
};
const QList<ButtonSlot> &buttonSlots();
// -1 for an id the family does not have.
int buttonOffset(int id);
DWORD wordAt(const BYTE *profile, int offset);
void setWordAt(BYTE *profile, int offset, DWORD word);
// What the button does when nobody changed it: the word at its place in the
// model's default record (so a fresh or reset mouse shows nothing changed).
DWORD originalButtonWord(int mouseType, int id);
constexpr DWORD kLeftClickWord = 0x00F00001;
// Macro block a button's single macro lives in (0x8C + 4 × its position); 0 for other ids.
BYTE macroIndexOfButton(int id);
// The blocks of a macro list on the left button (positions 12..15).
constexpr int kListPositions = 4;
constexpr int kFirstListPosition = 12;

// Words of a bound macro: one macro, or a list of `count` macros starting at `index`.
constexpr BYTE kMacroWordType = 0x11;
constexpr BYTE kMacroListWordType = 0x09;
DWORD macroWord(BYTE index);
DWORD macroListWord(BYTE firstIndex, int count);
// The macro blocks a word plays (empty for words that are no macro).
QList<BYTE> macroIndexesOfWord(DWORD word);

enum class EncodeResult { Ok, Restore, Unsupported, UnknownKey };
// The word of a button change. Restore: the caller puts the original word
// back. Unsupported: the family has no word for this change type.
EncodeResult encodeButtonChange(int changeType, DWORD vkCode, int modifyKey, DWORD *word);
// A stored word as the record the pages show (button left 0).
ButtonChange decodeButtonWord(DWORD word);

// ---- CPI ----------------------------------------------------------------------
// One level as stored: two bytes (low, high).
struct CpiBytes {
    BYTE low = 0;
    BYTE high = 0;
};
// 0 stays 0 (level off); a value the model's map does not hold snaps to the
// nearest one it does.
CpiBytes encodeCpi(int mouseType, DWORD cpi);
DWORD decodeCpi(int mouseType, CpiBytes bytes);

// ---- Macros ---------------------------------------------------------------------
// Play modes of a macro file, and the header words that stand for them.
constexpr int kPlayRepeat = 0, kPlayUntilPressedAgain = 2, kPlayWhileHeld = 4;
constexpr int kIgnoreDelays = 2;
constexpr int kMaxRepeat = 65533;
// The two header bytes (big-endian repeat word) of a play mode and count.
USHORT macroRepeatWord(int playMode, int repeatTimes);

enum class MacroResult { Ok, Empty, TooLong, UnknownKey };
// The events of a macro file as block items (two bytes each, in block order:
// first byte low). Ends with the 0x0000 item. A block longer than 1024 bytes
// is refused (TooLong) before anything is written.
MacroResult encodeMacro(const QList<MacroNode> &nodes, int ignoreDelayTime, int playMode, int repeatTimes,
                        MacroDataRoroz *out, int *failedNode = nullptr);
// The 1024-byte block of a macro (zeros after the items); all zero for an
// absent macro (header 00 00).
QByteArray macroBlock(const MacroDataRoroz &macro);
// Bytes of the block these events take (header, items, end item), measured by
// encodeMacro with the delays kept; -1 when they do not fit the 1024-byte
// block. Events whose key the table lacks are refused when the macro is
// assigned and take no room here.
int macroEncodedBytes(const QList<MacroNode> &nodes);
// The key code a macro records for a key: 0 when the mouse cannot play it;
// right Ctrl and right Shift become their left keys where the key table sends
// them with the codes of the mouse buttons.
int macroRecordedKey(int vk);
// The macro in a block as read; false when the block holds none (starts 00 00).
bool parseMacroBlock(const BYTE *block1024, MacroDataRoroz *out);
bool isEmptyMacro(const MacroDataRoroz &macro);

// Events decoded back from items, for checks and the command line: key events
// with their delays and pointer moves. Not a full inverse (delays of 0 read 1).
QList<MacroNode> decodeMacroItems(const QList<USHORT> &items);

// ---- Screen picture (KX510) -------------------------------------------------------
constexpr int kPictureWidth = 128;
constexpr int kPictureHeight = 32;
constexpr int kPictureBytes = kPictureWidth * kPictureHeight / 8; // 512
// The page layout of its bytes is ScreenPicture's (protocol/screenpicture.h).

} // namespace FamilyB
