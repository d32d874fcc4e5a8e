#pragma once
// The Linux udev rules that let the logged-in user open our mice's hidraw
// nodes without root. Generated from the USB id table (protocol/usbids.h and
// the model table), so a new product id reaches the rules by itself.
#include "platform/wintypes.h"

#include <QString>
#include <QVector>

struct UdevDeviceId {
    USHORT vendorId;
    USHORT productId;
    QString what; // comment text: model and link
};

// Every device the program may open: each model's cable and receiver, the
// update mode and the boot loader. Sorted, without duplicates.
QVector<UdevDeviceId> udevDeviceIds();
// The rules file text (see udevRulesFileName() in hid.h for its name).
QString udevRulesText();
