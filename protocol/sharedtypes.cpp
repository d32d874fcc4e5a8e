/*
 * Translates between page values and wire values through small tables: the report-rate page index
 * and polling interval, raw battery readings and percent, and UI light modes and device codes.
 * Also registers the shared types with Qt's meta-type system under the names given.
 */
#include "protocol/sharedtypes.h"

#include <array>
#include <utility>

namespace {
// Page index -> polling interval in milliseconds.
constexpr std::array<int, 4> kReportRateCodes = {8, 4, 2, 1};

// Raw battery reading thresholds (strictly greater than) -> percent, descending.
constexpr std::pair<DWORD, DWORD> kBatteryTable[] = {
    {725, 100}, {671, 99}, {669, 98}, {667, 97}, {665, 96}, {664, 95}, {662, 94}, {661, 93}, {659, 91},
    {657, 90},  {655, 89}, {653, 88}, {652, 87}, {650, 86}, {648, 84}, {647, 81}, {646, 78}, {643, 76},
    {641, 74},  {640, 71}, {638, 67}, {637, 51}, {635, 45}, {634, 41}, {632, 37}, {630, 35}, {628, 33},
    {626, 30},  {625, 28}, {623, 25}, {615, 23}, {613, 21}, {610, 19}, {607, 16}, {599, 14}, {595, 12},
    {591, 10},  {582, 8},  {574, 7},  {565, 6},  {557, 4},  {549, 3},  {540, 2},
};

// UI light mode 0..5 -> device code.
constexpr std::array<int, 6> kLightModeCodes = {0x80, 0x81, 0x82, 0x84, 0x83, 0x85};
} // namespace

int reportRateIndexToCode(int index)
{
    if (index >= 0 && index < int(kReportRateCodes.size()))
        return kReportRateCodes[size_t(index)];
    // An index outside 0..3 comes back unchanged.
    return index;
}

int reportRateCodeToIndex(int code)
{
    // Code 8 gives index 0; a code not in the table gives -1.
    for (size_t i = 0; i < kReportRateCodes.size(); ++i)
        if (kReportRateCodes[i] == code)
            return int(i);
    return -1;
}

DWORD batteryRawToLevel(DWORD raw)
{
    // Checked from the highest status band down, so a reading of 0x03000000 or more is never taken
    // as charged or charging.
    if (raw >= 0x03000000)
        return BatteryNoReading;
    if (raw >= 0x02000000)
        return BatteryCharged;
    if (raw >= 0x01000000)
        return BatteryCharging;
    // The first row whose threshold the reading exceeds wins: 700 is not above 725 but is above
    // 671, giving 99.
    for (const auto &row : kBatteryTable)
        if (raw > row.first)
            return row.second;
    // Readings of 540 or less give 1, except exactly 0, which gives 0.
    return raw == 0 ? 0 : 1;
}

int lightModeToDevice(int uiMode)
{
    if (uiMode >= 0 && uiMode < int(kLightModeCodes.size()))
        return kLightModeCodes[size_t(uiMode)];
    // A UI mode outside 0..5 gives 0.
    return 0;
}

int lightModeFromDevice(int deviceCode)
{
    for (size_t i = 0; i < kLightModeCodes.size(); ++i)
        if (kLightModeCodes[i] == deviceCode)
            return int(i);
    // A device code not in the table comes back unchanged.
    return deviceCode;
}

void registerSharedMetaTypes()
{
    qRegisterMetaType<QMap<int, QList<int>>>("QMap<int,QList<int> >");
    qRegisterMetaType<QList<COLORREF>>("QList<COLORREF>");
    qRegisterMetaType<LightColorParam>("LightColorParam");
    qRegisterMetaType<USHORT>("USHORT");
    qRegisterMetaType<DWORD>("DWORD");
    qRegisterMetaType<QList<DWORD>>("QList<DWORD>");
}
