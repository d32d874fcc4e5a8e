#pragma once
// Family A's part of the profile files: the 128-byte record, the 4096-byte macro
// blocks (positions 0..13) as macro objects {"MacroSize", "RepeatTimes",
// "Macro": [bytes]}, the factory records of the family's models, and the raw
// profiles of earlier releases. The files themselves (paths, atomic writes,
// damaged files) are JsonHandle's, which keeps the record as opaque bytes.
#include "platform/wintypes.h"
#include "storage/jsonhandle.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <array>

constexpr int kMouseDataSizeDizov = 128;
constexpr int kMacroBlockSizeDizov = 4096;
constexpr int kMacroPositionsDizov = 14;
// 4-byte header (MacroSize, RepeatTimes) plus at most 1364 three-byte events.
constexpr int kMacroEventsMaxDizov = (kMacroBlockSizeDizov - 4) / 3;

using MouseDataDizov = std::array<BYTE, kMouseDataSizeDizov>;
using MacroBlockDizov = std::array<BYTE, kMacroBlockSizeDizov>;
using MacroBlocksDizov = std::array<MacroBlockDizov, kMacroPositionsDizov>;

// A family A macro block is used only when its MacroSize field counts the
// 4 header bytes plus whole 3-byte events and fits the 4096-byte block.
bool isUsableMacroSizeDizov(int macroSize);

namespace FamilyA {

// The factory record of the model; all zeros (and a warning) for a model of
// the other family or none.
MouseDataDizov createAOriginalMouseDataFile_Dizov(int mouseType);
// A record as earlier versions wrote it for the KX520 group, with its shifted
// button words put right (other records come back unchanged).
MouseDataDizov repairShiftedButtonWords(int mouseType, MouseDataDizov record);

// Configuration n's record; the factory record when the file holds none.
MouseDataDizov getMouseData_Dizov(const JsonHandle &json, int mouseType, int configNumber);
bool saveMouseData_Dizov(const JsonHandle &json, const MouseDataDizov &record, int mouseType, int configNumber);
// The macro block at a position (empty when there is none or it is unusable).
MacroBlockDizov getMacroData_Dizov(const JsonHandle &json, int mouseType, int configNumber, int position);
// Every position from one read of the file (a configuration switch needs all
// 14, and the file is large).
QVector<MacroBlockDizov> getAllMacroData_Dizov(const JsonHandle &json, int mouseType, int configNumber);
// Why a stored macro of the configuration could not be loaded as it is
// ("macro 3: MacroSize 10 is not 4 + 3 x 2 events"); empty when every macro's
// size fits its events. Such a macro would otherwise load as empty.
QString macroSizeProblem_Dizov(const JsonHandle &json, int mouseType, int configNumber);
// Positions outside 0..13 are refused.
bool saveMacroData_Dizov(const JsonHandle &json, const MacroBlockDizov &block, int position, int mouseType,
                         int configNumber);
// Record and all 14 positions in one atomic write.
bool saveProfile_Dizov(const JsonHandle &json, const MouseDataDizov &record, const MacroBlocksDizov &macros,
                       int mouseType, int configNumber);

QJsonObject turnMouseDataToJsonObject_Dizov(const MouseDataDizov &record);
// An unusable MacroSize (see isUsableMacroSizeDizov) gives an empty object.
QJsonObject turnMacroDataToJsonObject_Dizov(const MacroBlockDizov &block);
MacroBlockDizov macroBlockFromJson_Dizov(const QJsonObject &macro);

// Converts the raw profiles of earlier releases (AFile/Config<n>.txt: the
// record, 14 little-endian u32 lengths, then the non-empty macros back to back;
// OriginalFile/Config0.txt) into JSON profile files and deletes them. A file
// that cannot be opened, is damaged or cannot be converted is left in place
// and the result is false; so is one whose JSON profile exists already (a
// stray copy never overwrites it).
bool TurnOldTxtFileToNewJsonFile(const JsonHandle &json, int mouseType);

} // namespace FamilyA
