// The presence scan against the emulator's bus: its report rules as scenarios
// (one scan per step, stepped by hand), the update-mode and boot-loader model
// codes, the preference and reorder of the supported list, plug and unplug in
// the middle of a scan, and the scan on its own thread.
#include "device/checkdevice.h"
#include "emulator/descriptors.h"
#include "emulator/emulate.h"
#include "emulator/nuc123bootloader.h"
#include "emulator/scriptedbackend.h"
#include "emulator/virtualhidbus.h"
#include "model/mousetype.h"
#include "model/usbids.h"

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QtTest>

#include "logcapture.h"

#include <atomic>
#include <memory>

namespace {

// Devices by name: the emulator's names ("kx520", "kx520:receiver",
// "ra440:update", "kx510:boot"), plus "unknown" (our vendor, a product id no
// model has) and "foreign" (another vendor with the KX520's cable id).
std::shared_ptr<VirtualHidDevice> makeDevice(const QString &name)
{
    // Both made-up devices carry the same plain descriptor, so only their ids set them apart from
    // real models.
    const QVector<QByteArray> plain{VirtualDescriptors::vendorPlain64(0xFF00, 0x0001)};
    if (name == QLatin1String("unknown"))
        return std::make_shared<VirtualHidDevice>(VENDOR_ID, 0x0777, 0x0100, QStringLiteral("Other"), plain);
    if (name == QLatin1String("foreign"))
        return std::make_shared<VirtualHidDevice>(0x046D, PID_KX520_CABLE, 0x0100, QStringLiteral("Other"), plain);
    QString error;
    // Any other name must be one the emulator knows. An unknown name aborts the whole run through
    // qFatal instead of failing one test.
    auto d = emulate(name, &error);
    if (!d)
        qFatal("test device %s: %s", qPrintable(name), qPrintable(error));
    return d;
}
} // namespace

// Drives CheckDevice against a virtual bus seen through a scripted back end. Most tests call
// scanOnce by hand and compare the recorded signals. The thread tests let the scan's own timer or
// bus notices do the scanning and wait for the results with QTRY.
class TestCheckDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Installs the log capture once, for every test; init then drains it so each test sees only
    // its own lines.
    void initTestCase();
    void init();
    void cleanup();

    void reportRules_data();
    void reportRules();
    void cableBeforeReceiverForEveryModel_data();
    void cableBeforeReceiverForEveryModel();
    void supportedListCoversEveryModel();
    void reorderPutsTheLastDeviceFirst_data();
    void reorderPutsTheLastDeviceFirst();
    void updateModeMouseType_data();
    void updateModeMouseType();
    void bootLoaderMouseType_data();
    void bootLoaderMouseType();
    void noBackendFindsNothing();
    void nuc123BootLoaderIsToldNotReported();
    void chosenMouseAmongSeveral_data();
    void chosenMouseAmongSeveral();
    void firstScanComesAtStart();
    void startingTwiceMakesOneTimer();
    void logTexts();
    void scanOnItsOwnThread();
    void startedBeforeMovingToItsThread();
    void plugAndUnplugWhileScanning();
    void followsTheBusNoticesWithoutATimer();
    void pollsWhenAskedTo();

private:
    // Plugs exactly the named devices (creating them on first use).
    void setPlugged(const QStringList &names);
    // Creates a device on first use and keeps it by name, so that later steps plug and unplug that
    // same object.
    std::shared_ptr<VirtualHidDevice> device(const QString &name);
    // "+name", "-name", "bN" for every signal of the scan, in order.
    void record(CheckDevice *scan);
    // Maps a reported product id back to the scenario's device name, so that signals read as
    // "+kx520" rather than raw ids.
    QString eventName(uint pid) const;

    // Fields are rebuilt in init and torn down in cleanup, so no device, event or back end
    // outlives its test.
    std::shared_ptr<VirtualHidBus> m_bus;
    std::shared_ptr<ScriptedHidBackend> m_script;
    // While this scope lives, scans go through m_script; the braced scope in noBackendFindsNothing
    // shows a nested scope taking over and giving back on exit.
    std::unique_ptr<HidBackendScope> m_scope;
    QMap<QString, std::shared_ptr<VirtualHidDevice>> m_devices;
    QStringList m_events;
    // Receives the recorded signals; gone at the end of each test, and with it
    // any report a scan of that test had still queued, so none reaches the next.
    std::unique_ptr<QObject> m_listener;
};

void TestCheckDevice::initTestCase() { installLogCapture(); }

// A fresh bus and back end for each test, so enumeration counts and plugged devices start from
// zero.
void TestCheckDevice::init()
{
    m_bus = std::make_shared<VirtualHidBus>();
    m_script = std::make_shared<ScriptedHidBackend>(m_bus);
    m_scope = std::make_unique<HidBackendScope>(m_script);
    m_devices.clear();
    m_events.clear();
    m_listener = std::make_unique<QObject>();
    // Drops log lines left by earlier tests or setup.
    takeLog();
}

// Teardown runs in the reverse of init: the scope goes before the back end it installed, and the
// bus goes last, after every device handle is released.
void TestCheckDevice::cleanup()
{
    m_listener.reset();
    m_scope.reset();
    m_script.reset();
    m_devices.clear();
    m_bus.reset();
}

std::shared_ptr<VirtualHidDevice> TestCheckDevice::device(const QString &name)
{
    // operator[] inserts a null entry for a new name, and that entry is filled here on first use.
    auto &d = m_devices[name];
    if (!d)
        d = makeDevice(name);
    return d;
}

void TestCheckDevice::setPlugged(const QStringList &names)
{
    // Unplugs every known device that is not named, then plugs each named one. An empty list
    // therefore leaves the bus empty.
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it)
        if (!names.contains(it.key()))
            m_bus->unplug(it.value());
    for (const QString &n : names)
        m_bus->plug(device(n));
}

QString TestCheckDevice::eventName(uint pid) const
{
    // The name of a device the scenario made, by the id it reports as.
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it) {
        const auto &d = it.value();
        // A boot-loader device is reported under BOOT_PRODUCT_ID, not its own product id, so it is
        // matched that way. If two boot loaders exist, the first key in map order wins.
        const uint reported = d->vendorId() == BOOT_VENDOR_ID ? BOOT_PRODUCT_ID : d->productId();
        if (reported == pid)
            return it.key();
    }
    // Unmatched ids fall back to hex, so 0x777 becomes "0x0777".
    return QStringLiteral("0x%1").arg(pid, 4, 16, QLatin1Char('0'));
}

void TestCheckDevice::record(CheckDevice *scan)
{
    // Connected with m_listener as context, so the connection dies with the listener in cleanup.
    // Every report must carry VENDOR_ID, including reports for boot loaders and update-mode
    // devices.
    connect(scan, &CheckDevice::sigFound, m_listener.get(), [this](bool found, uint pid, uint vid) {
        QCOMPARE(vid, uint(VENDOR_ID));
        m_events.append((found ? QStringLiteral("+") : QStringLiteral("-")) + eventName(pid));
    });
    // A model code is recorded as "b" plus the code; type 13 gives "b13".
    connect(scan, &CheckDevice::sigBlootDescriptor, m_listener.get(),
            [this](int type) { m_events.append(QStringLiteral("b%1").arg(type)); });
}

// Each step: "<devices plugged for this scan> [! <changes right after the
// scan's enumeration: +name plugs, -name unplugs>] > <signals of the scan>".
void TestCheckDevice::reportRules_data()
{
    QTest::addColumn<QStringList>("steps");
    // Each row checks the signals of each scan in turn. The empty steps check that repeated scans
    // with the same bus stay silent.
    QTest::newRow("no mouse: nothing, ever") << QStringList{" > ", " > ", " > "};
    QTest::newRow("one mouse: found once") << QStringList{"kx520 > +kx520", "kx520 > ", "kx520 > "};
    QTest::newRow("unplugged: lost once") << QStringList{"kx520 > +kx520", " > -kx520", " > ", " > "};
    QTest::newRow("plugged back: found again")
        << QStringList{"kx510 > +kx510", " > -kx510", "kx510 > +kx510", "kx510 > "};
    QTest::newRow("replaced: lost, then found in the same scan")
        << QStringList{"kx520 > +kx520", "kx530 > -kx520 +kx530", "kx530 > "};
    QTest::newRow("replaced, then the new one unplugged")
        << QStringList{"kx520 > +kx520", "kx530 > -kx520 +kx530", " > -kx530", " > ", "kx530 > +kx530"};
    QTest::newRow("family B replaced by family A")
        << QStringList{"za430 > +za430", "ru520vo:receiver > -za430 +ru520vo:receiver", "ru520vo:receiver > "};
    // The update-mode device wins over kx520, although kx520 is plugged first. Its model code is
    // signalled before it is found.
    QTest::newRow("update mode chosen before a mouse")
        << QStringList{"kx520 ra440:update > b13 +ra440:update", "kx520 ra440:update > "};
    QTest::newRow("update mode appears beside an open mouse") << QStringList{
        "kx520 > +kx520", "kx520 ru520vo:update > b15 -kx520 +ru520vo:update", "kx520 ru520vo:update > "};
    // With the update device gone, the boot loader is next: its code 3 comes first, then the
    // switch.
    QTest::newRow("update mode chosen before a boot loader") << QStringList{
        "kx510:boot ra440:update > b13 +ra440:update", "kx510:boot > b3 -ra440:update +kx510:boot", "kx510:boot > "};
    QTest::newRow("boot loader reported with its model code")
        << QStringList{"kx420:boot > b2 +kx420:boot", "kx420:boot > ", " > -kx420:boot"};
    // Re-finding the same update device repeats no code. Swapping to another update-mode model
    // gives only the new code, with no lost or found.
    QTest::newRow("model code told only when it changes")
        << QStringList{"ra440:update > b13 +ra440:update", "ra440:update > ",      " > -ra440:update",
                       "ra440:update > +ra440:update",     "ru520vo:update > b15", "ru520vo:update > "};
    QTest::newRow("update mode of an unknown model: code 0, still reported")
        << QStringList{"kx520:update > b0 +kx520:update"};
    QTest::newRow("cable preferred over the receiver of the same mouse")
        << QStringList{"kx520:receiver kx520 > +kx520", "kx520:receiver kx520 > "};
    QTest::newRow("RA440 cable preferred over its receiver")
        << QStringList{"ra440:receiver ra440 > +ra440", "ra440 ra440:receiver > "};
    // A cable appearing beside an already reported receiver replaces it within one scan.
    QTest::newRow("cable plugged beside the reported receiver takes over") << QStringList{
        "kx520:receiver > +kx520:receiver", "kx520:receiver kx520 > -kx520:receiver +kx520", "kx520:receiver kx520 > "};
    QTest::newRow("cable unplugged: the receiver is opened")
        << QStringList{"kx520:receiver kx520 > +kx520", "kx520:receiver > -kx520 +kx520:receiver", "kx520:receiver > "};
    // Once kx520 is reported, adding kx530 changes nothing, in either plug order.
    QTest::newRow("the last reported mouse stays preferred")
        << QStringList{"kx520 > +kx520", "kx520 kx530 > ", "kx530 kx520 > "};
    // With no earlier report, the order of the supported list decides, and kx530 wins over kx520.
    QTest::newRow("first choice follows the list when two mice arrive together") << QStringList{"kx520 kx530 > +kx530"};
    QTest::newRow("ids of no model are never reported")
        << QStringList{"unknown > ", "foreign > ", "unknown foreign > "};
    // The scan saw kx520 in its enumeration, so it reports it even though it has just gone. The
    // loss comes on the next scan.
    QTest::newRow("unplugged right after the enumeration: found, lost next scan")
        << QStringList{"kx520 ! -kx520 > +kx520", " > -kx520", " > "};
    QTest::newRow("plugged right after the enumeration: found next scan")
        << QStringList{" ! +kx520 > ", "kx520 > +kx520"};
    // The middle scan enumerates kx520 and is silent. Only the following scan sees the swap.
    QTest::newRow("replaced in the middle of a scan")
        << QStringList{"kx520 > +kx520", "kx520 ! -kx520 +kx530 > ", "kx530 > -kx520 +kx530", "kx530 > "};
}

void TestCheckDevice::reportRules()
{
    QFETCH(QStringList, steps);
    // false leaves the timer off, so scans run only through the scanOnce calls below.
    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    record(&scan);

    for (int i = 0; i < steps.size(); ++i) {
        // For "kx520 ! -kx520 > +kx520": before is "kx520 ! -kx520 ", expected is "+kx520",
        // plugged is ["kx520"] and changes is ["-kx520"]. A step with no "!" gives empty changes.
        const QString before = steps[i].section(QLatin1Char('>'), 0, 0);
        const QString expected = steps[i].section(QLatin1Char('>'), 1).simplified();
        const QStringList plugged = before.section(QLatin1Char('!'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList changes = before.section(QLatin1Char('!'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        setPlugged(plugged);
        for (const QString &c : changes) {
            const auto d = device(c.mid(1));
            if (c.startsWith(QLatin1Char('+')))
                m_script->plugAt(m_script->enumerationCount() + 1, ScriptedHidBackend::When::AfterEnumerate, m_bus, d);
            else
                m_script->unplugAt(m_script->enumerationCount() + 1, ScriptedHidBackend::When::AfterEnumerate, m_bus,
                                   d);
        }
        // Cleared just before the scan, so setup or earlier scans cannot leak signals into this
        // comparison.
        m_events.clear();
        scan.scanOnce();
        QVERIFY2(m_events.join(QLatin1Char(' ')) == expected,
                 qPrintable(QStringLiteral("scan %1 (\"%2\"): got \"%3\", expected \"%4\"")
                                .arg(i + 1)
                                .arg(steps[i], m_events.join(QLatin1Char(' ')), expected)));
        // The state behind the rules stays consistent with what was said.
        QCOMPARE(scan.lastReportedFound(), scan.lastReportedProductId() != 0);
        // No current device implies that nothing is reported as found.
        if (!scan.currentProductId())
            QVERIFY(!scan.lastReportedFound());
    }
}

void TestCheckDevice::cableBeforeReceiverForEveryModel_data()
{
    QTest::addColumn<QString>("key");
    // One row per family-A model with both a receiver and a cable id.
    for (const ModelInfo &m : allModels())
        if (m.family == Family::A && m.receiverPid && m.cablePid)
            QTest::newRow(m.key) << QString::fromLatin1(m.key);
}

void TestCheckDevice::cableBeforeReceiverForEveryModel()
{
    // Whichever link the scan met first, the cable wins when both are present.
    QFETCH(QString, key);
    const QString receiver = key + QStringLiteral(":receiver");
    const ModelInfo *m = modelByType(mouseTypeForKey(key));
    QVERIFY(m);

    // A new scan shows the initial list order, before any reorder.
    CheckDevice fresh(CheckDevice::kDefaultIntervalMs, false);
    const QList<DWORD> list = fresh.supportedList();
    QVERIFY(list.indexOf(m->cablePid) >= 0);
    QVERIFY(list.indexOf(m->cablePid) < list.indexOf(m->receiverPid));

    // The receiver is plugged first, yet the one report names the cable.
    setPlugged({receiver, key});
    QSignalSpy both(&fresh, &CheckDevice::sigFound);
    fresh.scanOnce();
    QCOMPARE(both.count(), 1);
    QCOMPARE(both.at(0).at(1).toUInt(), uint(m->cablePid));

    // After a receiver-only session, the cable is still preferred.
    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    setPlugged({receiver});
    scan.scanOnce();
    QCOMPARE(scan.lastReportedProductId(), DWORD(m->receiverPid));
    setPlugged({receiver, key});
    scan.scanOnce();
    scan.scanOnce();
    QCOMPARE(scan.lastReportedProductId(), DWORD(m->cablePid));
    const QList<DWORD> reordered = scan.supportedList();
    // Index 1, because moveToFront keeps position 0 (update mode) in place.
    QCOMPARE(reordered.indexOf(m->cablePid), 1);
}

void TestCheckDevice::supportedListCoversEveryModel()
{
    // Update mode and the boot-loader id head the list ahead of every model id.
    const QList<DWORD> list = CheckDevice::initialSupportedList();
    QCOMPARE(list.value(0), DWORD(PID_UPDATE_MODE));
    QCOMPARE(list.value(1), DWORD(BOOT_PRODUCT_ID));
    QCOMPARE(QSet<DWORD>(list.begin(), list.end()).size(), list.size()); // each id once
    // Models of Family::None have no entry to look for.
    for (const ModelInfo &m : allModels()) {
        if (m.family == Family::None)
            continue;
        if (m.cablePid)
            QVERIFY2(list.contains(m.cablePid), m.key); // RU520VO and ZA430 included
        if (m.receiverPid)
            QVERIFY2(list.contains(m.receiverPid), m.key);
    }
}

// Checks where moveToFront puts a found id: position 0 stays, and expectedHead is what follows it.
void TestCheckDevice::reorderPutsTheLastDeviceFirst_data()
{
    QTest::addColumn<QList<DWORD>>("list");
    QTest::addColumn<DWORD>("found");
    QTest::addColumn<QList<DWORD>>("expectedHead"); // positions 1.. after the reorder

    const QList<DWORD> initial = CheckDevice::initialSupportedList();
    // A receiver also brings its cable forward, with the cable placed just ahead of it.
    QTest::newRow("receiver: cable, then receiver")
        << initial << DWORD(PID_VO440R_RECEIVER) << QList<DWORD>{PID_VO440R_CABLE, PID_VO440R_RECEIVER};
    QTest::newRow("cable") << initial << DWORD(PID_DU520V_CABLE) << QList<DWORD>{PID_DU520V_CABLE};
    QTest::newRow("family B") << initial << DWORD(PID_ZA430) << QList<DWORD>{PID_ZA430};
    // The receiver already sits at position 1, but its cable, further back, still moves in front
    // of it.
    QTest::newRow("receiver already at position 1")
        << QList<DWORD>{PID_UPDATE_MODE, PID_RA440_RECEIVER, PID_KX510, PID_RA440_CABLE} << DWORD(PID_RA440_RECEIVER)
        << QList<DWORD>{PID_RA440_CABLE, PID_RA440_RECEIVER};
    // A list already in that order is left unchanged.
    QTest::newRow("already in front") << QList<DWORD>{PID_UPDATE_MODE, PID_KX520_CABLE, PID_KX520_RECEIVER}
                                      << DWORD(PID_KX520_RECEIVER) << QList<DWORD>{PID_KX520_CABLE, PID_KX520_RECEIVER};
}

void TestCheckDevice::reorderPutsTheLastDeviceFirst()
{
    QFETCH(QList<DWORD>, list);
    QFETCH(DWORD, found);
    QFETCH(QList<DWORD>, expectedHead);
    QList<DWORD> reordered = list;
    CheckDevice::moveToFront(&reordered, found);
    // Position 0 never moves.
    QCOMPARE(reordered.value(0), list.value(0));
    QCOMPARE(reordered.mid(1, expectedHead.size()), expectedHead);
    // Nothing lost or doubled.
    QList<DWORD> a = list, b = reordered;
    // Equal sorted copies prove the reorder is only a permutation.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    QCOMPARE(b, a);
}

void TestCheckDevice::updateModeMouseType_data()
{
    QTest::addColumn<QString>("productString");
    QTest::addColumn<int>("mouseType");
    // A product string containing "RU520VO" gives 15 and one containing "RA440" gives 13. RU520VO
    // is tested first, and the match is case-sensitive, so anything else gives 0.
    QTest::newRow("RU520VO") << "RU520VO Firmware Update" << 15;
    QTest::newRow("RA440") << "RA440 Firmware Update" << 13;
    QTest::newRow("RU520VO wins over RA440") << "RA440 RU520VO" << 15;
    QTest::newRow("case-sensitive") << "ra440 firmware update" << 0;
    QTest::newRow("other model") << "KX520 Firmware Update" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestCheckDevice::updateModeMouseType()
{
    QFETCH(QString, productString);
    QFETCH(int, mouseType);
    QCOMPARE(CheckDevice::updateModeMouseType(productString), mouseType);
}

void TestCheckDevice::bootLoaderMouseType_data()
{
    QTest::addColumn<QString>("model"); // the emulator's boot loader of this model
    QTest::addColumn<int>("mouseType");
    QTest::newRow("VO410Z") << "vo410z" << 6;
    QTest::newRow("KX510") << "kx510" << 3;
    QTest::newRow("KX420") << "kx420" << 2;
    QTest::newRow("DE420V") << "de420v" << 5;
    QTest::newRow("KX410") << "kx410" << 4;
    QTest::newRow("ZA430") << "za430" << 14;
    QTest::newRow("KX530") << "kx530" << 12;
    QTest::newRow("KX520: none") << "kx520" << 0;
    QTest::newRow("RA440: none") << "ra440" << 0;
}

void TestCheckDevice::bootLoaderMouseType()
{
    QFETCH(QString, model);
    QFETCH(int, mouseType);
    const QString name = model + QStringLiteral(":boot");
    // The model code comes from the boot device's release number alone.
    QCOMPARE(CheckDevice::bootLoaderMouseType(device(name)->releaseNumber()), mouseType);

    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    record(&scan);
    setPlugged({name});
    scan.scanOnce();
    // The code is signalled before the found report, and for models without a code it is still
    // sent as "b0".
    QCOMPARE(m_events, (QStringList{QStringLiteral("b%1").arg(mouseType), QStringLiteral("+") + name}));
    QCOMPARE(scan.currentProductId(), DWORD(BOOT_PRODUCT_ID));
}

// A mouse left in its NUC123 boot loader is no mouse to open; the window hears
// of it once (for the repair) and once more when it has gone.
void TestCheckDevice::nuc123BootLoaderIsToldNotReported()
{
    // Two scans with the boot loader present give one true notice, because the notice is sent only
    // on change. The unplug then gives one false notice, and sigFound stays silent throughout.
    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    QSignalSpy found(&scan, &CheckDevice::sigFound);
    QSignalSpy boot(&scan, &CheckDevice::sigNuc123BootLoader);
    QString error;
    auto app = std::dynamic_pointer_cast<VirtualFamilyAMouse>(emulate(QStringLiteral("kx520"), &error));
    QVERIFY2(app, qPrintable(error));
    // Puts the flasher for this emulated mouse on the test bus. startInBootLoader makes the bus
    // show the boot loader in place of the mouse.
    auto flasher = VirtualNuc123Flasher::attach(m_bus, app, 0);
    flasher->startInBootLoader();
    scan.scanOnce();
    scan.scanOnce();
    QCOMPARE(boot.size(), 1);
    QCOMPARE(boot.at(0).at(0).toBool(), true);
    QVERIFY(found.isEmpty());
    m_bus->unplug(flasher->bootLoader());
    scan.scanOnce();
    QCOMPARE(boot.size(), 2);
    QCOMPARE(boot.at(1).at(0).toBool(), false);
    QVERIFY(found.isEmpty());
}

// With no back end, two scans give one loss and one log line, not one per scan. When the braced
// scope ends, the scripted back end is back and kx520 is found again.
void TestCheckDevice::noBackendFindsNothing()
{
    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    record(&scan);
    setPlugged({QStringLiteral("kx520")});
    scan.scanOnce();
    QCOMPARE(m_events, QStringList{"+kx520"});
    {
        HidBackendScope none(nullptr);
        scan.scanOnce();
        scan.scanOnce();
    }
    QCOMPARE(m_events, (QStringList{"+kx520", "-kx520"}));
    QCOMPARE(takeLog().count(QStringLiteral("CheckDevice FindHIDDevice INVALID_HANDLE_VALUE")), 1);
    scan.scanOnce();
    QCOMPARE(m_events, (QStringList{"+kx520", "-kx520", "+kx520"}));
}

// Each step: "<devices plugged> [@<chosen>] > <signals> | <present list reported, if one was>".
void TestCheckDevice::chosenMouseAmongSeveral_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("both listed, the preferred one opened")
        << QStringList{"kx520 kx510 > +kx510 | kx510 kx520", "kx520 kx510 > | "};
    QTest::newRow("the other chosen: switched to it") << QStringList{
        "kx520 kx510 > +kx510 | kx510 kx520", "kx520 kx510 @kx520 > -kx510 +kx520 | ", "kx520 kx510 > | "};
    QTest::newRow("the chosen one unplugged: the other opened")
        << QStringList{"kx520 kx510 @kx520 > +kx520 | kx510 kx520", "kx510 > -kx520 +kx510 | kx510", "kx510 > | "};
    // After the chosen kx520 returns, the open kx510 is kept, so a choice does not outlive the
    // chosen mouse's absence.
    QTest::newRow("the chosen one back: the open mouse stays")
        << QStringList{"kx520 kx510 @kx520 > +kx520 | kx510 kx520", "kx510 > -kx520 +kx510 | kx510",
                       "kx520 kx510 > | kx510 kx520", "kx520 kx510 > | "};
    QTest::newRow("choosing the open mouse changes nothing")
        << QStringList{"kx520 kx510 > +kx510 | kx510 kx520", "kx520 kx510 @kx510 > | "};
    QTest::newRow("one mouse: listed alone") << QStringList{"kx530 > +kx530 | kx530", " > -kx530 | none"};
    // The update-mode device is opened, yet the present list offers only kx520.
    QTest::newRow("update mode and boot loader are not offered")
        << QStringList{"kx520 ra440:update > b13 +ra440:update | kx520"};
}

void TestCheckDevice::chosenMouseAmongSeveral()
{
    QFETCH(QStringList, steps);
    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    record(&scan);
    QStringList present;
    bool presentReported = false;
    connect(&scan, &CheckDevice::sigPresentDevices, this, [&](const QList<uint> &pids) {
        presentReported = true;
        present.clear();
        for (uint pid : pids)
            present << eventName(pid);
    });
    for (int i = 0; i < steps.size(); ++i) {
        const QString before = steps[i].section(QLatin1Char('>'), 0, 0);
        const QString after = steps[i].section(QLatin1Char('>'), 1);
        const QString expected = after.section(QLatin1Char('|'), 0, 0).simplified();
        const QString expectedPresent = after.section(QLatin1Char('|'), 1).simplified();
        QStringList plugged = before.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // "@name" entries are taken out of the plugged list and set as the preferred product id
        // before the bus changes and the scan runs.
        for (const QString &name : plugged.filter(QRegularExpression(QStringLiteral("^@")))) {
            plugged.removeOne(name);
            scan.setPreferredProductId(device(name.mid(1))->productId());
        }
        setPlugged(plugged);
        m_events.clear();
        presentReported = false;
        scan.scanOnce();
        QVERIFY2(m_events.join(QLatin1Char(' ')) == expected,
                 qPrintable(QStringLiteral("scan %1: got \"%2\"").arg(i + 1).arg(m_events.join(QLatin1Char(' ')))));
        // A list is reported only when it changed ("none": an empty one).
        QCOMPARE(presentReported, !expectedPresent.isEmpty());
        if (presentReported)
            QCOMPARE(present.isEmpty() ? QStringLiteral("none") : present.join(QLatin1Char(' ')), expectedPresent);
    }
}

void TestCheckDevice::firstScanComesAtStart()
{
    // At the program's pace (an interval of a second or more), the mouse is
    // found well before the first interval is over.
    setPlugged({QStringLiteral("kx520")});
    // The interval is 60 s, but the wait is at most 30 s, so the first scan must come without
    // waiting an interval.
    CheckDevice scan(60000, false);
    record(&scan);
    scan.startTheTimer();
    QTRY_COMPARE_WITH_TIMEOUT(m_events, QStringList{"+kx520"}, 30000);
    scan.stopTheTimer();
}

void TestCheckDevice::startingTwiceMakesOneTimer()
{
    setPlugged({QStringLiteral("kx520")});
    // A 1 ms interval makes a stray second timer easy to see in the enumeration count.
    CheckDevice scan(1, false);
    QVERIFY(!scan.isScanning());
    scan.startTheTimer();
    scan.startTheTimer();
    QVERIFY(scan.isScanning());
    QTRY_VERIFY(m_script->enumerationCount() >= 3);
    scan.stopTheTimer();
    QVERIFY(!scan.isScanning());
    // A second timer left running would go on scanning every millisecond.
    const int enumerations = m_script->enumerationCount();
    QTest::qWait(50);
    QCOMPARE(m_script->enumerationCount(), enumerations);

    // And it starts again after a stop, as after a firmware update.
    scan.startTheTimer();
    QTRY_VERIFY(m_script->enumerationCount() > enumerations);
    scan.stopTheTimer();
}

void TestCheckDevice::logTexts()
{
    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    takeLog();
    scan.startTheTimer();
    scan.stopTheTimer();
    // Starting and stopping each log exactly one line.
    QCOMPARE(takeLog(), (QStringList{"startTheTimer", "stopTheTimer"}));

    setPlugged({QStringLiteral("ru520vo:update")});
    scan.scanOnce();
    // Two scans of the same update device log the descriptor decoding once, naming RU520VO.
    scan.scanOnce();
    const QStringList log = takeLog();
    QCOMPARE(log.filter(QStringLiteral("turnDescriptorToMouseType")).size(), 1);
    QVERIFY(log.filter(QStringLiteral("turnDescriptorToMouseType")).first().contains(QLatin1String("RU520VO")));
}

void TestCheckDevice::scanOnItsOwnThread()
{
    // As the window runs it: its own thread, signals queued to this one, the
    // timer stopped and started again through queued signals.
    QThread thread;
    // Allocated with new because deleteLater on the thread's finish deletes it in its own thread.
    auto *scan = new CheckDevice(1, false);
    scan->moveToThread(&thread);
    connect(&thread, &QThread::finished, scan, &QObject::deleteLater);
    record(scan);
    QObject control;
    // objectNameChanged serves only as a signal to connect, so startTheTimer is queued into the
    // scan's thread.
    connect(&control, &QObject::objectNameChanged, scan, &CheckDevice::startTheTimer);
    thread.start();

    control.setObjectName(QStringLiteral("start"));
    // Scans are running, but nothing is plugged yet, so no event comes.
    QTRY_VERIFY(m_script->enumerationCount() >= 2);
    QCOMPARE(m_events, QStringList());

    setPlugged({QStringLiteral("kx520")});
    QTRY_COMPARE(m_events, QStringList{"+kx520"});
    setPlugged({});
    QTRY_COMPARE(m_events, (QStringList{"+kx520", "-kx520"}));

    // Stopped from this thread by a direct call: carried over to the scan's thread.
    scan->stopTheTimer();
    bool scanning = true;
    // The comma expression first reads isScanning inside the scan's thread, blocking until it
    // answers, then tests the result. QTRY repeats until the queued stop has taken effect.
    QTRY_VERIFY((QMetaObject::invokeMethod(
                     scan, [scan] { return scan->isScanning(); }, Qt::BlockingQueuedConnection, &scanning),
                 !scanning));
    setPlugged({QStringLiteral("kx530")});
    const int enumerations = m_script->enumerationCount();
    // No enumeration and no new event during 30 ms show the stop held.
    QTest::qWait(30);
    QCOMPARE(m_script->enumerationCount(), enumerations);
    QCOMPARE(m_events.size(), 2);

    scan->startTheTimer();
    QTRY_COMPARE(m_events, (QStringList{"+kx520", "-kx520", "+kx530"}));

    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestCheckDevice::startedBeforeMovingToItsThread()
{
    // The window builds the scan (which starts scanning at once) and then
    // moves it: the scanning goes with it.
    QThread thread;
    // true starts scanning in the constructor, before the move.
    auto *scan = new CheckDevice(1, true);
    QVERIFY(scan->isScanning());
    scan->moveToThread(&thread);
    connect(&thread, &QThread::finished, scan, &QObject::deleteLater);
    record(scan);
    std::atomic<QThread *> scanThread{nullptr};
    // The hook runs just before the next enumeration and records the thread doing it. The check
    // below requires that thread to be the scan's.
    m_script->at(m_script->enumerationCount() + 1, ScriptedHidBackend::When::BeforeEnumerate,
                 [&scanThread] { scanThread = QThread::currentThread(); });
    thread.start();
    setPlugged({QStringLiteral("kx410")});
    QTRY_COMPARE(m_events, QStringList{"+kx410"});
    QCOMPARE(scanThread.load(), &thread);
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestCheckDevice::plugAndUnplugWhileScanning()
{
    // The mouse comes and goes while the scan runs flat out on its thread:
    // whatever the interleaving, reports alternate found/lost, each found
    // names the mouse, and the last report matches the final state.
    QThread thread;
    // Interval 0: scans run back to back, so plugs and unplugs land at any point inside one.
    auto *scan = new CheckDevice(0, false);
    scan->moveToThread(&thread);
    connect(&thread, &QThread::finished, scan, &QObject::deleteLater);
    record(scan);
    thread.start();
    scan->startTheTimer();

    const auto mouse = device(QStringLiteral("kx520:receiver"));
    const auto cable = device(QStringLiteral("kx520"));
    // The cable joins on every third round. The receiver is plugged and unplugged in every round.
    for (int i = 0; i < 300; ++i) {
        m_bus->plug(mouse);
        if (i % 3 == 0)
            m_bus->plug(cable);
        QThread::yieldCurrentThread();
        m_bus->unplug(cable);
        m_bus->unplug(mouse);
        // The reports come through queued connections to m_listener in this thread, so events are
        // let through now and then during the loop.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    m_bus->plug(mouse);
    QTRY_VERIFY(!m_events.isEmpty() && m_events.last() == QLatin1String("+kx520:receiver"));
    m_bus->unplug(mouse);
    QTRY_VERIFY(m_events.last().startsWith(QLatin1Char('-')));

    // Starting from "-" makes the first report have to be a found. Each later one must differ from
    // the one before it.
    QString previous = QStringLiteral("-");
    QString open;
    for (const QString &e : qAsConst(m_events)) {
        QVERIFY2(e[0] != previous[0], qPrintable(m_events.join(QLatin1Char(' '))));
        if (e.startsWith(QLatin1Char('+')))
            open = e.mid(1);
        else
            QCOMPARE(e.mid(1), open); // the loss names what was found
        previous = e;
    }

    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestCheckDevice::followsTheBusNoticesWithoutATimer()
{
    // The bus itself as the back end: it tells of every plug and unplug, so the
    // scan needs no timer (an hour between timed scans here would fail the test).
    HidBackendScope direct(m_bus);
    QThread thread;
    // One hour between timed scans, so only the bus notices can produce the reports awaited below.
    auto *scan = new CheckDevice(3600 * 1000, false);
    scan->moveToThread(&thread);
    connect(&thread, &QThread::finished, scan, &QObject::deleteLater);
    record(scan);
    thread.start();
    scan->startTheTimer();
    bool watching = false;
    QTRY_VERIFY((QMetaObject::invokeMethod(
                     scan, [scan] { return scan->isWatching(); }, Qt::BlockingQueuedConnection, &watching),
                 watching));

    setPlugged({QStringLiteral("kx520")});
    QTRY_COMPARE(m_events, QStringList{"+kx520"});
    setPlugged({});
    QTRY_COMPARE(m_events, (QStringList{"+kx520", "-kx520"}));
    // A device that goes by itself, not through the bus (as one that unplugs
    // itself mid-transfer), is a notice too.
    const auto receiver = device(QStringLiteral("kx520:receiver"));
    m_bus->plug(receiver);
    QTRY_COMPARE(m_events.size(), 3);
    // The device unplugs itself without going through the bus.
    receiver->setPlugged(false);
    QTRY_COMPARE(m_events, (QStringList{"+kx520", "-kx520", "+kx520:receiver", "-kx520:receiver"}));

    // Stopped, it hears nothing; started again, it scans at once.
    scan->stopTheTimer();
    // Reuses watching to hold isScanning; after the stop, no scanning of any kind remains.
    QTRY_VERIFY((QMetaObject::invokeMethod(
                     scan, [scan] { return scan->isScanning(); }, Qt::BlockingQueuedConnection, &watching),
                 !watching));
    setPlugged({QStringLiteral("kx530")});
    scan->startTheTimer();
    QTRY_COMPARE(m_events.size(), 5);
    QCOMPARE(m_events.last(), QStringLiteral("+kx530"));

    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestCheckDevice::pollsWhenAskedTo()
{
    HidBackendScope direct(m_bus);
    // With KX_PRESENCE_POLL set, a start polls even though this back end can notify. It is read at
    // each start, since the same object switches to watching once the variable is unset.
    qputenv("KX_PRESENCE_POLL", "1");
    CheckDevice scan(3600 * 1000, false);
    scan.startTheTimer();
    QVERIFY(scan.isScanning());
    QVERIFY(!scan.isWatching());
    scan.stopTheTimer();
    qunsetenv("KX_PRESENCE_POLL");
    scan.startTheTimer();
    QVERIFY(scan.isWatching());
    scan.stopTheTimer();
}

QTEST_GUILESS_MAIN(TestCheckDevice)
#include "tst_checkdevice.moc"
