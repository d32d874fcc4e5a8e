// The udev rules come from the USB id table: every device we open is in them,
// access goes to the seat's user (uaccess), and the copy in the source tree is
// what the generator writes.
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "platform/udevrules.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

class TestUdevRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyDeviceHasARule();
    void onlySeatAccessNoOpenModes();
    void sourceCopyIsUpToDate();
};

// The rules text is built from openableDeviceIds. Each id appears as four zero-padded lowercase
// hex digits, so a pid of 0x20 is matched as "0020".
void TestUdevRules::everyDeviceHasARule()
{
    const QString text = udevRulesText(openableDeviceIds());
    auto has = [&text](USHORT vid, USHORT pid) {
        return text.contains(QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\"")
                                 .arg(vid, 4, 16, QLatin1Char('0'))
                                 .arg(pid, 4, 16, QLatin1Char('0')));
    };
    for (const ModelInfo &m : allModels()) {
        // Models with Family::None are skipped.
        if (m.family == Family::None)
            continue;
        QVERIFY2(has(VENDOR_ID, m.cablePid), m.name);
        // A receiverPid of 0 means no receiver, so no rule is looked for.
        if (m.receiverPid)
            QVERIFY2(has(VENDOR_ID, m.receiverPid), m.name);
    }
    QVERIFY(has(VENDOR_ID, PID_UPDATE_MODE));
    QVERIFY(has(BOOT_VENDOR_ID, BOOT_PRODUCT_ID));
    // One rule per id, no duplicates.
    const int rules = text.count(QStringLiteral("TAG+=\"uaccess\""));
    // Each rule line carries one uaccess tag, so the tag count must equal the id count. A
    // duplicate or extra rule changes it.
    QCOMPARE(rules, openableDeviceIds().size());
}

void TestUdevRules::onlySeatAccessNoOpenModes()
{
    // Empty lines and "#" comment lines are skipped. Every other line must match hidraw devices,
    // give access through the uaccess tag and set no MODE.
    const QStringList lines = udevRulesText(openableDeviceIds()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        QVERIFY2(l.startsWith(QLatin1String("KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\"")), qPrintable(l));
        QVERIFY2(l.endsWith(QLatin1String("TAG+=\"uaccess\"")), qPrintable(l));
        QVERIFY2(!l.contains(QLatin1String("MODE")), qPrintable(l));
    }
    // The help text for a permission problem on a device must name the rules file.
    QVERIFY(hidPermissionHelpText(QStringLiteral("/dev/hidraw4"), VENDOR_ID, PID_KX510).contains(udevRulesFileName()));
}

void TestUdevRules::sourceCopyIsUpToDate()
{
    // KX_SOURCE_DIR is a string literal pasted onto "/udev/". The checked-in file must equal the
    // generated text character for character.
    QFile f(QStringLiteral(KX_SOURCE_DIR "/udev/") + udevRulesFileName());
    QVERIFY2(f.open(QIODevice::ReadOnly), "udev/70-kxconfig.rules is missing: run kxudevrules udev/70-kxconfig.rules");
    QCOMPARE(QString::fromUtf8(f.readAll()), udevRulesText(openableDeviceIds()));
}

QTEST_GUILESS_MAIN(TestUdevRules)
#include "tst_udevrules.moc"
