#pragma once
// Report descriptors of the emulated devices, as raw bytes the way a real
// device sends them. Enumeration parses them like any other descriptor.
#include "platform/wintypes.h"

#include <QByteArray>

namespace VirtualDescriptors {
// Boot-protocol style mouse: 5 buttons, 16-bit X/Y, wheel; no report ids.
QByteArray bootMouse();
// Family A vendor interface: consumer control (id 2), system control (id 3)
// and the vendor collection 0xFF00/0x0E with report 0xBA, 31 data bytes in
// both directions (32 with the id).
QByteArray familyAVendor();
// One vendor collection with a single feature report of dataBytes bytes after
// the report id (family B: 5 for the command channel, 1031 for the data channel).
QByteArray vendorFeature(USHORT usagePage, USHORT usage, BYTE reportId, int dataBytes);
// A vendor collection without report ids: 64-byte input and output reports
// (update-mode and boot-loader devices).
QByteArray vendorPlain64(USHORT usagePage, USHORT usage);
} // namespace VirtualDescriptors
