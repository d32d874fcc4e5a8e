#pragma once
// Value types that cross the driver/manager interfaces and the thread boundary.
#include "platform/wintypes.h"

#include <QList>
#include <QMap>
#include <QMetaType>

#pragma pack(push, 1)
struct LightZone {
    BYTE lightMode;
    BYTE breathSpeed;
    BYTE lightDegree;
    COLORREF colors[3];
};
// Zone 0 is the wheel light, zone 1 the main light.
struct LightColorParam {
    LightZone zone[2];
};
#pragma pack(pop)
static_assert(sizeof(LightColorParam) == 30, "LightColorParam is a packed 30-byte record");

using CpiList = QList<DWORD>;

// Button-change codes (what a button is set to).
enum ChangeType : int {
    CT_Key = 29,
    CT_KeyCombination = 30,
    CT_Function = 31,
    CT_Restore = 32,
    CT_Macro = 33,
    CT_MediaUsage = 34,
    CT_Mute = 35,
    CT_PlayPause = 36,
    CT_VolumeUp = 37,
    CT_VolumeDown = 38,
    CT_MediaPlayer = 39,
    CT_RapidFire = 40,
    CT_Disabled = 41,
    CT_CpiCode = 42,
    CT_Special = 43,
    CT_LeftClickVariant = 44,
    CT_CpiUp = 45,
    CT_CpiDown = 46,
    CT_CpiInstant = 47,
    CT_LeftClick = 48,
    CT_RightClick = 49,
    CT_MiddleClick = 50,
    CT_ForwardClick = 51,
    CT_BackClick = 52,
    CT_SwitchMacro = 55,
    CT_ProfileLoop = 56,
};

struct ButtonChange {
    int button = 0;
    int changeType = 0;
    int trueValue = 0;
    int modifyKey = 0;
    bool operator==(const ButtonChange &o) const
    {
        return button == o.button && changeType == o.changeType && trueValue == o.trueValue && modifyKey == o.modifyKey;
    }
};

// Battery levels above 100 are states, not percentages.
enum BatteryState : DWORD { BatteryCharging = 101, BatteryCharged = 102, BatteryNoReading = 103 };

// Report-rate page index (0..3 = 125/250/500/1000 Hz) to the family A polling
// interval code; other values pass through unchanged.
int reportRateIndexToCode(int index);
// Inverse of the above; -1 for a code that no index produces.
int reportRateCodeToIndex(int code);

// Family A raw 0xAA reply to a battery value (0..100 %, 101..103 states).
DWORD batteryRawToLevel(DWORD raw);

// Family B light-mode translation (UI mode 3 and 4 are swapped on the device).
int lightModeToDevice(int uiMode);
int lightModeFromDevice(int deviceCode);

// Registers the queued-signal types, in their fixed order.
void registerSharedMetaTypes();

Q_DECLARE_METATYPE(LightColorParam)
