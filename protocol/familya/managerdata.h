#pragma once
// Data and pure rules of the family A profile manager (UsbDriverManger520):
// the per-model button layouts, the button -> macro slot table, the CPI
// encodings of the model groups and the macro file -> source macro step.
// Everything here is table driven and free of I/O so it can be checked alone.
#include "model/mousetype.h"
#include "platform/wintypes.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/profilerecord.h"
#include "storage/jsonhandle.h"

#include <QList>
#include <QVector>

namespace FamilyAManager {

constexpr int kButtonCount = 11;
constexpr int kFirstButtonId = 4;
constexpr int kLastButtonId = 14;
constexpr int kLeftButtonId = 4;
constexpr DWORD kFirstButtonOffset = 0x200;

// ---- Buttons ---------------------------------------------------------------
// Page button ids in the order the manager walks them (and reports them).
const QVector<int> &buttonIdOrder();

// What a model group starts from: the original word at each button offset
// (mouse order 0x200 .. 0x228) and, per page button id, the offset of its word.
struct ButtonLayout {
    DWORD originalWords[kButtonCount];
    DWORD idOffset[kLastButtonId + 1]; // indexed by id 4..14; 0 elsewhere
};
// The layout of a family A mouse type, chosen by its button group; null for a
// type that has none (such a mouse is not opened).
const ButtonLayout *buttonLayoutForType(int mouseType);
// Button id -> macro slot (0..10): id 4 -> 10, 5 -> 0, ..., 14 -> 9; other ids -> 0.
int macroSlotForButton(int buttonId);

// ---- CPI ---------------------------------------------------------------------
// Seven levels fit the mouse's CPI table (and the page's seven rows).
constexpr int kCpiLevels = 7;

struct CpiWrite {
    USHORT raw[kCpiLevels] = {}; // levels not used stay 0
    BYTE highest = 0;            // index of the last enabled level
    BYTE current = 0;            // level the mouse starts on
};
// The CPI list of the page -> raw values, highest and current level for a
// model. False (nothing produced) for a list without an enabled level and for
// a type outside family A.
bool encodeCpiList(int mouseType, const QList<DWORD> &cpi, CpiWrite *out);
// Raw values and the highest level read from the mouse -> CPI per level (0 =
// level off), always kCpiLevels entries.
QList<DWORD> decodeCpiRaw(int mouseType, const USHORT raw[kCpiLevels], BYTE highest);
// How many levels the model has (6 for the RA440 group and the VU520Z, else 7).
int cpiLevelCount(int mouseType);

// ---- Validation -------------------------------------------------------------
// Why a configuration's record must not go into a mouse of this type: the part
// of the record and the reason (report-rate code unknown, CPI levels beyond the
// model or outside its range, no button left with a left click). Empty when it may.
// (Macro images are checked where they are read: a broken one never leaves its file.)
QString recordProblem(int mouseType, const ProfileRecord &record);

// ---- Macros ------------------------------------------------------------------
// Mode word of a macro slot: the repeat count for play type 0, 0xFFFE for
// play type 2 (until pressed again), 0xFFFF for play type 4 (while held).
USHORT macroModeWord(int macroType, int repeatTimes);
// A macro file as the source macro the driver converts. Key events need
// ValueType 3 with State 0 or 1, pointer moves ValueType 6; the delay after
// each event follows it unless the file asks to ignore delays.
FamilyA::MacroSource macroSourceFromFile(const MacroFileData &file);
// Bytes the slot of these events takes (4-byte header, 3 bytes per key event
// whatever its delay, 6 per pointer move), measured by the converter that
// writes the mouse; -1 when they do not fit the slot. Events whose key the
// table lacks are refused when the macro is assigned and take no room here.
int macroEncodedBytes(const QList<MacroNode> &nodes);
// The key code a macro records for a key: 0 when the mouse cannot play it;
// right Ctrl and right Shift become their left keys, because the firmware's
// table sends them with the codes of the left and right mouse buttons.
int macroRecordedKey(int vk);

} // namespace FamilyAManager
