#include "platform/udevrules.h"

#include "protocol/mousetype.h"
#include "protocol/usbids.h"

#include <algorithm>

QVector<UdevDeviceId> udevDeviceIds()
{
    QVector<UdevDeviceId> ids;
    auto add = [&ids](USHORT vid, USHORT pid, const QString &what) {
        if (!pid)
            return;
        for (const UdevDeviceId &i : ids)
            if (i.vendorId == vid && i.productId == pid)
                return;
        ids.append(UdevDeviceId{vid, pid, what});
    };
    for (const ModelInfo &m : allModels()) {
        if (m.family == Family::None)
            continue;
        const QString name = QLatin1String(m.name);
        add(VENDOR_ID, m.cablePid, m.receiverPid ? name + QStringLiteral(" (cable)") : name);
        add(VENDOR_ID, m.receiverPid, name + QStringLiteral(" (receiver)"));
    }
    add(VENDOR_ID, PID_UPDATE_MODE, QStringLiteral("mouse in firmware-update mode"));
    add(BOOT_VENDOR_ID, BOOT_PRODUCT_ID, QStringLiteral("boot loader"));
    std::sort(ids.begin(), ids.end(), [](const UdevDeviceId &a, const UdevDeviceId &b) {
        return a.vendorId != b.vendorId ? a.vendorId < b.vendorId : a.productId < b.productId;
    });
    return ids;
}

QString udevRulesText()
{
    QString text = QStringLiteral(
        "# udev rules for kxconfig: the user at the seat may open the HID nodes of the\n"
        "# supported mice, receivers and update-mode devices, so the program runs\n"
        "# without root. Generated from the program's USB id table; do not edit.\n"
        "# Install into /etc/udev/rules.d or /usr/lib/udev/rules.d, then run\n"
        "#   udevadm control --reload-rules && udevadm trigger\n"
        "# and replug the mouse.\n\n");
    for (const UdevDeviceId &i : udevDeviceIds()) {
        text += QStringLiteral("# %1\n").arg(i.what);
        text += QStringLiteral("KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%1\", "
                               "ATTRS{idProduct}==\"%2\", TAG+=\"uaccess\"\n")
                    .arg(i.vendorId, 4, 16, QLatin1Char('0'))
                    .arg(i.productId, 4, 16, QLatin1Char('0'));
    }
    return text;
}
