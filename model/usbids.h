#pragma once
// USB identifiers of the supported mice, receivers and update-mode devices.
// This header is the only place that holds their values; the model table,
// the presence scan, the emulator and the generated udev rules all read them
// from here.
#include "platform/wintypes.h"

constexpr USHORT VENDOR_ID = 0x1209;

constexpr USHORT PID_KX520_CABLE = 0x0002;
constexpr USHORT PID_KX520_RECEIVER = 0x0003;
constexpr USHORT PID_KX530_CABLE = 0x0004;
constexpr USHORT PID_KX530_RECEIVER = 0x0005;
constexpr USHORT PID_RA440_CABLE = 0x0006;
constexpr USHORT PID_RA440_RECEIVER = 0x0007;
constexpr USHORT PID_VU520Z_CABLE = 0x0008;
constexpr USHORT PID_VU520Z_RECEIVER = 0x0009;
constexpr USHORT PID_DU520V_CABLE = 0x000A;
constexpr USHORT PID_DU520V_RECEIVER = 0x000B;
constexpr USHORT PID_VA440R_CABLE = 0x000C;
constexpr USHORT PID_VA440R_RECEIVER = 0x000D;
constexpr USHORT PID_VO440R_CABLE = 0x000E;
constexpr USHORT PID_VO440R_RECEIVER = 0x000F;
constexpr USHORT PID_RU520VO_CABLE = 0x0010;
constexpr USHORT PID_RU520VO_RECEIVER = 0x0011;

constexpr USHORT PID_KX510 = 0x0020;
constexpr USHORT PID_KX420 = 0x0021;
constexpr USHORT PID_KX410 = 0x0022;
constexpr USHORT PID_DE420V = 0x0023;
constexpr USHORT PID_VO410Z = 0x0024;
constexpr USHORT PID_ZA430 = 0x0025;

// A mouse of ours while its firmware is being replaced.
constexpr USHORT PID_UPDATE_MODE = 0x0030;

// The boot loader of the family B chip (a different vendor id).
constexpr USHORT BOOT_VENDOR_ID = 0x16C0;
constexpr USHORT BOOT_PRODUCT_ID = 0x27DB;

// The NUC123 boot loader that the program flashes the family A models through;
// one id for every model.
constexpr USHORT NUC123_BOOT_VENDOR_ID = 0x0416;
constexpr USHORT NUC123_BOOT_PRODUCT_ID = 0x3F00;
