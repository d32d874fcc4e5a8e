#include "emulator/descriptors.h"

namespace {
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    out.reserve(int(list.size()));
    for (int b : list)
        out.append(char(b));
    return out;
}

// Opens a vendor collection (16-bit usage page and usage), with a report id
// when reportId >= 0, and starts its byte-wide data: usage 1, 0..255, 8 bits.
// The report count and the main items follow.
QByteArray vendorCollectionHead(USHORT usagePage, USHORT usage, int reportId)
{
    QByteArray d = bytes({0x06, usagePage & 0xFF, usagePage >> 8, // Usage Page (16 bit)
                          0x0A, usage & 0xFF, usage >> 8,         // Usage (16 bit)
                          0xA1, 0x01});                           // Collection (Application)
    if (reportId >= 0)
        d += bytes({0x85, reportId}); //   Report ID
    d += bytes({0x09, 0x01,           //   Usage (1)
                0x15, 0x00,           //   Logical Minimum (0)
                0x26, 0xFF, 0x00,     //   Logical Maximum (255)
                0x75, 0x08});         //   Report Size (8)
    return d;
}
} // namespace

namespace VirtualDescriptors {
QByteArray bootMouse()
{
    return bytes({
        0x05, 0x01,       // Usage Page (Generic Desktop)
        0x09, 0x02,       // Usage (Mouse)
        0xA1, 0x01,       // Collection (Application)
        0x09, 0x01,       //   Usage (Pointer)
        0xA1, 0x00,       //   Collection (Physical)
        0x05, 0x09,       //     Usage Page (Button)
        0x19, 0x01,       //     Usage Minimum (1)
        0x29, 0x05,       //     Usage Maximum (5)
        0x15, 0x00,       //     Logical Minimum (0)
        0x25, 0x01,       //     Logical Maximum (1)
        0x95, 0x05,       //     Report Count (5)
        0x75, 0x01,       //     Report Size (1)
        0x81, 0x02,       //     Input (Data,Var,Abs)
        0x95, 0x01,       //     Report Count (1)
        0x75, 0x03,       //     Report Size (3)
        0x81, 0x01,       //     Input (Const)
        0x05, 0x01,       //     Usage Page (Generic Desktop)
        0x09, 0x30,       //     Usage (X)
        0x09, 0x31,       //     Usage (Y)
        0x16, 0x01, 0x80, //     Logical Minimum (-32767)
        0x26, 0xFF, 0x7F, //     Logical Maximum (32767)
        0x75, 0x10,       //     Report Size (16)
        0x95, 0x02,       //     Report Count (2)
        0x81, 0x06,       //     Input (Data,Var,Rel)
        0x09, 0x38,       //     Usage (Wheel)
        0x15, 0x81,       //     Logical Minimum (-127)
        0x25, 0x7F,       //     Logical Maximum (127)
        0x75, 0x08,       //     Report Size (8)
        0x95, 0x01,       //     Report Count (1)
        0x81, 0x06,       //     Input (Data,Var,Rel)
        0xC0,             //   End Collection
        0xC0,             // End Collection
    });
}

// clang-format off
QByteArray familyAVendor()
{
    return bytes({
        0x05, 0x0C,             // Usage Page (Consumer)
        0x09, 0x01,             // Usage (Consumer Control)
        0xA1, 0x01,             // Collection (Application)
        0x85, 0x02,             //   Report ID (2)
        0x19, 0x00,             //   Usage Minimum (0)
        0x2A, 0x3C, 0x02,       //   Usage Maximum (0x23C)
        0x15, 0x00,             //   Logical Minimum (0)
        0x26, 0x3C, 0x02,       //   Logical Maximum (0x23C)
        0x75, 0x10,             //   Report Size (16)
        0x95, 0x01,             //   Report Count (1)
        0x81, 0x00,             //   Input (Data,Array,Abs)
        0xC0,                   // End Collection
        0x05, 0x01,             // Usage Page (Generic Desktop)
        0x09, 0x80,             // Usage (System Control)
        0xA1, 0x01,             // Collection (Application)
        0x85, 0x03,             //   Report ID (3)
        0x19, 0x81,             //   Usage Minimum (System Power Down)
        0x29, 0x83,             //   Usage Maximum (System Wake Up)
        0x15, 0x00,             //   Logical Minimum (0)
        0x25, 0x01,             //   Logical Maximum (1)
        0x75, 0x01,             //   Report Size (1)
        0x95, 0x03,             //   Report Count (3)
        0x81, 0x02,             //   Input (Data,Var,Abs)
        0x95, 0x05,             //   Report Count (5)
        0x81, 0x01,             //   Input (Const)
        0xC0,                   // End Collection
        0x06, 0x00, 0xFF,       // Usage Page (Vendor 0xFF00)
        0x09, 0x0E,             // Usage (0x0E)
        0xA1, 0x01,             // Collection (Application)
        0x85, 0xBA,             //   Report ID (0xBA)
        0x09, 0x01,             //   Usage (1)
        0x15, 0x00,             //   Logical Minimum (0)
        0x26, 0xFF, 0x00,       //   Logical Maximum (255)
        0x75, 0x08,             //   Report Size (8)
        0x95, 0x1F,             //   Report Count (31)
        0x81, 0x02,             //   Input (Data,Var,Abs)
        0x09, 0x02,             //   Usage (2)
        0x95, 0x1F,             //   Report Count (31)
        0x91, 0x02,             //   Output (Data,Var,Abs)
        0xC0,                   // End Collection
    });
}

QByteArray vendorFeature(USHORT usagePage, USHORT usage, BYTE reportId, int dataBytes)
{
    return vendorCollectionHead(usagePage, usage, reportId) +
           bytes({0x96, dataBytes & 0xFF, (dataBytes >> 8) & 0xFF, //   Report Count (16 bit)
                  0xB1, 0x02,                                     //   Feature (Data,Var,Abs)
                  0xC0});                                         // End Collection
}

QByteArray vendorPlain64(USHORT usagePage, USHORT usage)
{
    return vendorCollectionHead(usagePage, usage, -1) +
           bytes({0x95, 0x40, //   Report Count (64)
                  0x81, 0x02, //   Input (Data,Var,Abs)
                  0x09, 0x02, //   Usage (2)
                  0x95, 0x40, //   Report Count (64)
                  0x91, 0x02, //   Output (Data,Var,Abs)
                  0xC0});     // End Collection
}
// clang-format on
} // namespace VirtualDescriptors
