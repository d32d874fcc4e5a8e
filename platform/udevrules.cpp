#include "platform/udevrules.h"

QString udevRulesText(const QVector<UdevDeviceId> &ids)
{
    QString text = QStringLiteral(
        "# udev rules for kxconfig: the user at the seat may open the HID nodes of the\n"
        "# supported mice, receivers and update-mode devices, so the program runs\n"
        "# without root. Generated from the program's USB id table; do not edit.\n"
        "# Install into /etc/udev/rules.d or /usr/lib/udev/rules.d, then run\n"
        "#   udevadm control --reload-rules && udevadm trigger\n"
        "# and replug the mouse.\n\n");
    for (const UdevDeviceId &i : ids) {
        text += QStringLiteral("# %1\n").arg(i.what);
        text += QStringLiteral(
                    "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%1\", "
                    "ATTRS{idProduct}==\"%2\", TAG+=\"uaccess\"\n")
                    .arg(i.vendorId, 4, 16, QLatin1Char('0'))
                    .arg(i.productId, 4, 16, QLatin1Char('0'));
    }
    return text;
}
