#pragma once
// The Linux udev rules that let the logged-in user open our mice's hidraw
// nodes without root. Generated from the USB id table (model/usbids.h and
// the model table), so a new product id reaches the rules by itself.
#include "platform/wintypes.h"

#include <QString>
#include <QVector>

struct UdevDeviceId {
    USHORT vendorId;
    USHORT productId;
    QString what; // comment text: model and link
};

// The rules file text for these devices, one rule each (see udevRulesFileName()
// in hid.h for its name).
QString udevRulesText(const QVector<UdevDeviceId> &ids);
