#pragma once
// Family B's part of the profile files: the 234-byte record (the user half of
// the profile), the macros (positions 0..15) as macro objects {"RepeatTimes",
// "Macro": [bytes of 16-bit words]} and the factory records of the family's
// models. The files themselves are JsonHandle's, which keeps the record as
// opaque bytes.
#include "platform/wintypes.h"
#include "storage/jsonhandle.h"

#include <QJsonObject>
#include <QList>
#include <QMap>

#include <array>

constexpr int kMouseDataSizeRoroz = 234;
constexpr int kMacroPositionsRoroz = 16;

using MouseDataRoroz = std::array<BYTE, kMouseDataSizeRoroz>;

// Family B macro: repeat count = repeatHigh * 256 + repeatLow, then the events.
struct MacroDataRoroz {
    BYTE repeatHigh = 0;
    BYTE repeatLow = 1;
    QList<USHORT> items;
    bool operator==(const MacroDataRoroz &o) const
    {
        return repeatHigh == o.repeatHigh && repeatLow == o.repeatLow && items == o.items;
    }
};

namespace FamilyB {

// The factory record of the model; all zeros (and a warning) for a model of
// the other family or none.
MouseDataRoroz createAOriginalMouseDataFile_Roroz(int mouseType);

// Configuration n's record; the factory record when the file holds none. A
// damaged file, kept aside by then, is replaced by one holding the factory
// record; a missing file stays missing and one that cannot be read is not touched.
MouseDataRoroz getMouseData_Roroz(const JsonHandle &json, int mouseType, int configNumber);
bool saveMouseData_Roroz(const JsonHandle &json, const MouseDataRoroz &record, int mouseType, int configNumber);
MacroDataRoroz getMacroData_Roroz(const JsonHandle &json, int mouseType, int configNumber, int position);
// Positions outside 0..15 are refused.
bool saveMacroData_Roroz(const JsonHandle &json, const MacroDataRoroz &record, int position, int mouseType,
                         int configNumber);
// Record and the given positions in one atomic write.
bool saveProfile_Roroz(const JsonHandle &json, const MouseDataRoroz &record, const QMap<int, MacroDataRoroz> &macros,
                       int mouseType, int configNumber);

QJsonObject turnMouseDataToJsonObject_Roroz(const MouseDataRoroz &record);
QJsonObject turnMacroDataToJsonObject_Roroz(const MacroDataRoroz &record);
MacroDataRoroz macroDataFromJson_Roroz(const QJsonObject &macro);

} // namespace FamilyB
