#pragma once
// HID trace: one line per report that crosses the HID layer, for problem
// reports and for our own tests. Turned on by the environment variable
// KX_HID_TRACE (a file name) or by setHidTraceFile() ("--hid-trace FILE").
//
// Line format: milliseconds since start, "tx" or "rx", the kind ("out",
// "setf", "in", "getf"), "vvvv:pppp", then the report's bytes as lower-case
// hex pairs, report id first; a failed transfer shows "!" instead of bytes:
//   15 tx out 1209:0002 ba ff a4 04 80 04 00 00 ...
#include "platform/wintypes.h"

#include <QString>

enum class HidTraceKind { Output, SetFeature, Input, GetFeature };

// Starts tracing into path (appended; empty: stop). Overrides KX_HID_TRACE.
// Returns false when the file cannot be opened (tracing is then off).
bool setHidTraceFile(const QString &path);
// The file being traced into, empty when tracing is off.
QString hidTraceFile();
bool hidTraceEnabled();
// Appends one line; bytes == nullptr marks a failed transfer. Thread-safe.
void hidTrace(HidTraceKind kind, USHORT vendorId, USHORT productId, const BYTE *bytes, int length);
// The line hidTrace() writes for given milliseconds (exposed for tests).
QString hidTraceLine(qint64 ms, HidTraceKind kind, USHORT vendorId, USHORT productId, const BYTE *bytes, int length);
