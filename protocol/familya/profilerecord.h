#pragma once
// The 128-byte family A profile record: what the driver reads from and writes
// into the mouse as a whole, and byte for byte what a configuration file keeps.
#include "platform/wintypes.h"

#include <QtGlobal>

#include <cstddef>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the record is the mouse's little-endian image");

#pragma pack(push, 1)
// The 68 settings bytes at block + 0x480 .. + 0x4C3.
struct ProfileSettings {
    DWORD reportRate;      // + 0x480: byte 0 = polling interval in ms (8, 4, 2, 1)
    DWORD silentHeight;    // + 0x484: lift-off distance
    BYTE cpiRaw[14];       // + 0x488: u16 LE per level, 7 levels
    BYTE cpiCount;         // + 0x496: highest enabled CPI level
    BYTE reserved497;      // + 0x497
    BYTE lightWord[4];     // + 0x498: current CPI level, light mode, breath speed, light degree
    BYTE screenWord[4];    // + 0x49C: screen light intensity, screen setting, rapid-fire count, -
    DWORD pictureNumber;   // + 0x4A0
    BYTE screenTable[8];   // + 0x4A4
    BYTE behaviourWord[4]; // + 0x4AC: -, screen behaviour, behaviour == 3, power saving (0 = on)
    DWORD word4B0;         // + 0x4B0
    DWORD word4B4;         // + 0x4B4
    COLORREF colours[3];   // + 0x4B8
};

struct ProfileRecord {
    DWORD currentBlock;       // 0: profile block the mouse is using
    DWORD reserved;           // 4
    USHORT valueA9;           // 8: reply of command 0xA9
    USHORT reserved10;        // 10
    DWORD batteryRaw;         // 12: reply of command 0xAA
    DWORD buttons[11];        // 16: button words at block + 0x200 .. + 0x228
    ProfileSettings settings; // 60
};
#pragma pack(pop)

constexpr int kProfileButtonCount = 11;
constexpr int kProfileButtonBytes = 44;
constexpr int kProfileSettingsBytes = 68;
constexpr int kProfileRecordBytes = 128;

static_assert(sizeof(ProfileSettings) == kProfileSettingsBytes, "68 settings bytes");
static_assert(sizeof(ProfileRecord) == kProfileRecordBytes, "128-byte record");
static_assert(offsetof(ProfileRecord, valueA9) == 8, "layout");
static_assert(offsetof(ProfileRecord, batteryRaw) == 12, "layout");
static_assert(offsetof(ProfileRecord, buttons) == 16, "layout");
static_assert(offsetof(ProfileRecord, settings) == 60, "layout");
static_assert(offsetof(ProfileSettings, cpiCount) == 0x16, "layout");
static_assert(offsetof(ProfileSettings, lightWord) == 0x18, "layout");
static_assert(offsetof(ProfileSettings, pictureNumber) == 0x20, "layout");
static_assert(offsetof(ProfileSettings, behaviourWord) == 0x2C, "layout");
static_assert(offsetof(ProfileSettings, colours) == 0x38, "layout");
