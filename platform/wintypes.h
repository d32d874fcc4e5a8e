#pragma once
// Fixed-width stand-ins for the Windows integer types used by the wire records.
// They must keep their Windows widths: `unsigned long` is 64 bits on Linux and
// would break every packed record.
#include <cstdint>

using BYTE = std::uint8_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using COLORREF = std::uint32_t; // 0x00BBGGRR
using BOOL = int;

static_assert(sizeof(DWORD) == 4 && sizeof(COLORREF) == 4 && sizeof(USHORT) == 2, "wire widths");

constexpr COLORREF RGBColor(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE RedOf(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GreenOf(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE BlueOf(COLORREF c) { return BYTE((c >> 16) & 0xFF); }
