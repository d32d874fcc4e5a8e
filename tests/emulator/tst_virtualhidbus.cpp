// The virtual HID bus as a HID back end: enumeration from real descriptors,
// the standard devices, plug/unplug from several threads, fault injection,
// permission problems and state files.
#include "emulator/emulate.h"
#include "emulator/minimalfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Returns a pointer to the first entry whose usage page and usage both match, or nullptr when none
// does; the pointer points into the caller's vector, so it is valid only while that vector lives.
const HidInterfaceInfo *findInfo(const QVector<HidInterfaceInfo> &infos, USHORT page, USHORT usage)
{
    for (const HidInterfaceInfo &i : infos)
        if (i.usagePage == page && i.usage == usage)
            return &i;
    return nullptr;
}

// A firmware whose whole state is one byte array.
class StateFirmware : public EchoFamilyAFirmware
{
public:
    // Starts without the "mem:" prefix that loadState demands, so the round-trip test can tell the
    // untouched factory state from any state that was loaded.
    QByteArray memory = QByteArray("factory");
    QByteArray saveState() const override { return memory; }
    // Refuses anything not starting with "mem:" and leaves memory as it was, so a failed load
    // never changes what saveState would return.
    bool loadState(const QByteArray &state) override
    {
        if (!state.startsWith("mem:"))
            return false;
        memory = state;
        return true;
    }
};
} // namespace

// QtTest runs each private slot as a test, runs a slot named X_data first to fill X's rows, and
// calls cleanup after every test.
class TestVirtualHidBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void standardDevices_data();
    void standardDevices();
    void unknownNamesAreRefused_data();
    void unknownNamesAreRefused();
    void familyAEnumeration();
    void familyBEnumeration();
    void unplugKillsOpenHandlesForGood();
    void missingInterface();
    void failedTransfersAndAutoUnplug();
    void readWaitsAndWakesOnUnplug();
    void plugUnplugFromManyThreads();
    void permissionDeniedIsReportedWithTheFix();
    void stateFileRoundTrip();
    void installEmulatorSetsBackend();
    void oversizeOrInflatingStateFilesAreRefused();
};

// Resets the global backend and the recorded permission problem after every test, so
// installEmulatorSetsBackend can expect no backend and permission checks start with an empty
// problem text.
void TestVirtualHidBus::cleanup()
{
    setHidBackend(nullptr);
    clearHidPermissionProblem();
}

// A release of -1 skips the release check and an empty productContains skips the product string
// check; in the boot rows the release number carries the mouse's own product id while vendor and
// product are the boot ids.
void TestVirtualHidBus::standardDevices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<int>("release");
    QTest::addColumn<QString>("productContains");
    QTest::newRow("kx520 cable") << "kx520" << int(VENDOR_ID) << int(PID_KX520_CABLE) << -1 << QString();
    QTest::newRow("kx520 receiver") << "KX520:receiver" << int(VENDOR_ID) << int(PID_KX520_RECEIVER) << -1 << QString();
    QTest::newRow("ra440 receiver") << "ra440:receiver" << int(VENDOR_ID) << int(PID_RA440_RECEIVER) << -1 << QString();
    QTest::newRow("kx510") << "kx510" << int(VENDOR_ID) << int(PID_KX510) << -1 << "KX510";
    QTest::newRow("ru520vo update") << "ru520vo:update" << int(VENDOR_ID) << int(PID_UPDATE_MODE) << -1 << "RU520VO";
    QTest::newRow("ra440 update") << "ra440:update" << int(VENDOR_ID) << int(PID_UPDATE_MODE) << -1 << "RA440";
    QTest::newRow("kx510 boot") << "kx510:boot" << int(BOOT_VENDOR_ID) << int(BOOT_PRODUCT_ID) << int(PID_KX510)
                                << QString();
    QTest::newRow("za430 boot") << "za430:boot" << int(BOOT_VENDOR_ID) << int(BOOT_PRODUCT_ID) << int(PID_ZA430)
                                << QString();
}

// Every interface of the emulated device must carry the row's ids and known reports; enumerating
// with the row's vid and pid must return all of them, and the neighbouring pid pid+1 must return
// none.
void TestVirtualHidBus::standardDevices()
{
    QFETCH(QString, name);
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(int, release);
    QFETCH(QString, productContains);

    QString error;
    auto device = emulate(name, &error);
    QVERIFY2(device, qPrintable(error));
    auto bus = std::make_shared<VirtualHidBus>();
    QVERIFY(bus->enumerate().isEmpty()); // not plugged yet
    bus->plug(device);
    const QVector<HidInterfaceInfo> infos = bus->enumerate();
    QVERIFY(!infos.isEmpty());
    for (const HidInterfaceInfo &i : infos) {
        QCOMPARE(int(i.vendorId), vid);
        QCOMPARE(int(i.productId), pid);
        if (release >= 0)
            QCOMPARE(int(i.releaseNumber), release);
        if (!productContains.isEmpty())
            QVERIFY2(i.productString.contains(productContains), qPrintable(i.productString));
        QVERIFY(i.reportsKnown);
    }
    QVERIFY(bus->enumerate(vid, pid).size() == infos.size());
    QVERIFY(bus->enumerate(vid, USHORT(pid + 1)).isEmpty());
}

// Rows cover an unknown model, a receiver variant asked of a model that has none, an unknown
// variant and the empty name; each must fail and set an error text.
void TestVirtualHidBus::unknownNamesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown model") << "kx999";
    QTest::newRow("family B receiver") << "kx510:receiver";
    QTest::newRow("unknown variant") << "kx520:toaster";
    QTest::newRow("empty") << "";
}

void TestVirtualHidBus::unknownNamesAreRefused()
{
    QFETCH(QString, name);
    QString error;
    QVERIFY(!emulate(name, &error));
    QVERIFY(!error.isEmpty());
}

// The cable mouse exposes four collections; consumer and vendor share one path, so one node can
// carry several collections, while the pointer sits on a node of its own.
void TestVirtualHidBus::familyAEnumeration()
{
    auto bus = std::make_shared<VirtualHidBus>();
    bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                    std::make_shared<EchoFamilyAFirmware>()));
    const QVector<HidInterfaceInfo> infos = bus->enumerate();
    // pointer + consumer + system control + vendor
    QCOMPARE(infos.size(), 4);
    const HidInterfaceInfo *vendor = findInfo(infos, 0xFF00, 0x0E);
    QVERIFY(vendor);
    QCOMPARE(vendor->inputLength(), 32);
    QCOMPARE(vendor->outputLength(), 32);
    // The vendor endpoint's only output report checked here uses id 0xBA, the first byte of every
    // vendor frame in the tests below.
    QCOMPARE(int(vendor->list(HidReportKind::Output).first().id), 0xBA);
    const HidInterfaceInfo *consumer = findInfo(infos, 0x0C, 0x01);
    QVERIFY(consumer);
    QCOMPARE(consumer->path, vendor->path); // same node, several collections
    QCOMPARE(consumer->inputLength(), 3);
    const HidInterfaceInfo *pointer = findInfo(infos, 0x01, 0x02);
    QVERIFY(pointer);
    QVERIFY(pointer->path != vendor->path);
}

// The family B mouse has three interfaces whose feature lengths are compared after sorting, so the
// test does not depend on enumeration order.
void TestVirtualHidBus::familyBEnumeration()
{
    auto bus = std::make_shared<VirtualHidBus>();
    auto mouse = std::make_shared<VirtualFamilyBMouse>(PID_KX510, std::make_shared<EchoFamilyBFirmware>());
    bus->plug(mouse);
    const QVector<HidInterfaceInfo> infos = bus->enumerate();
    QCOMPARE(infos.size(), 3);
    QVector<int> features;
    for (const HidInterfaceInfo &i : infos)
        features.append(i.featureLength());
    std::sort(features.begin(), features.end());
    QCOMPARE(features, (QVector<int>{0, 6, 1032}));
    // The 6-byte feature interface ends its feature reports with id 5 and the 1032-byte one with
    // id 6.
    for (const HidInterfaceInfo &i : infos) {
        if (i.featureLength() == 6)
            QCOMPARE(int(i.lastFeatureValueReportId()), 5);
        if (i.featureLength() == 1032)
            QCOMPARE(int(i.lastFeatureValueReportId()), 6);
    }
}

// A handle opened before an unplug must stay dead even after the same device is plugged in again;
// only a fresh open reaches the device.
void TestVirtualHidBus::unplugKillsOpenHandlesForGood()
{
    auto bus = std::make_shared<VirtualHidBus>();
    auto fw = std::make_shared<EchoFamilyAFirmware>();
    auto mouse =
        bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable, fw));
    const QString path = VirtualHidBus::pathFor(*mouse, VirtualFamilyAMouse::kVendorInterface);
    HidOpenResult r = bus->open(path);
    QVERIFY(r.device);
    // Frame layout used with the echo firmware: report id 0xBA, then 0xFF, then the command byte
    // 0xA3 that the answer echoes back.
    BYTE frame[32] = {0xBA, 0xFF, 0xA3};
    QCOMPARE(r.device->write(frame, 32), 32);

    bus->unplug(mouse);
    QVERIFY(bus->enumerate().isEmpty());
    QCOMPARE(r.device->write(frame, 32), -1);
    QVERIFY(r.device->lastErrorCode() != 0);
    BYTE in[32] = {0xBA};
    QCOMPARE(r.device->getInputReport(in, 32), -1);
    // An unplugged device's path is gone from the bus, so open reports NotFound rather than a
    // permission or I/O error.
    QCOMPARE(bus->open(path).error, HidOpenError::NotFound);

    // Plugged back in: the old handle stays dead, a new one works.
    bus->plug(mouse);
    QCOMPARE(r.device->write(frame, 32), -1);
    HidOpenResult again = bus->open(path);
    QVERIFY(again.device);
    QCOMPARE(again.device->write(frame, 32), 32);
    QCOMPARE(again.device->getInputReport(in, 32), 32);
    QCOMPARE(int(in[1]), 1); // echo firmware: done
    // Byte 2 of the answer repeats the command byte 0xA3 from the frame written above.
    QCOMPARE(int(in[2]), 0xA3);
}

// Marking the vendor interface missing hides it from enumeration and from new opens while the
// pointer interface stays visible; a handle already open on it fails its writes.
void TestVirtualHidBus::missingInterface()
{
    auto bus = std::make_shared<VirtualHidBus>();
    auto mouse = bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                                 std::make_shared<EchoFamilyAFirmware>()));
    const QString path = VirtualHidBus::pathFor(*mouse, VirtualFamilyAMouse::kVendorInterface);
    HidOpenResult open = bus->open(path);
    QVERIFY(open.device);
    mouse->setInterfaceMissing(VirtualFamilyAMouse::kVendorInterface, true);
    QVERIFY(!findInfo(bus->enumerate(), 0xFF00, 0x0E));
    QVERIFY(findInfo(bus->enumerate(), 0x01, 0x02));
    QVERIFY(!bus->open(path).device);
    BYTE frame[32] = {0xBA, 0xFF};
    QCOMPARE(open.device->write(frame, 32), -1);
}

// Each failure counter covers exactly that many transfers: one failed write, then a good one; two
// failed reads, then a good one.
void TestVirtualHidBus::failedTransfersAndAutoUnplug()
{
    auto bus = std::make_shared<VirtualHidBus>();
    auto mouse = bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                                 std::make_shared<EchoFamilyAFirmware>()));
    HidOpenResult r = bus->open(VirtualHidBus::pathFor(*mouse, VirtualFamilyAMouse::kVendorInterface));
    QVERIFY(r.device);
    BYTE frame[32] = {0xBA, 0xFF, 0xA2};
    BYTE in[32] = {0xBA};

    mouse->failNextWrites(1);
    QCOMPARE(r.device->write(frame, 32), -1);
    QCOMPARE(r.device->write(frame, 32), 32);
    mouse->failNextReads(2);
    QCOMPARE(r.device->getInputReport(in, 32), -1);
    QCOMPARE(r.device->getInputReport(in, 32), -1);
    QCOMPARE(r.device->getInputReport(in, 32), 32);

    // Two transfers remain before the automatic unplug; the write and the read both complete, and
    // the unplug takes effect after the second.
    mouse->unplugAfterTransfers(2);
    QCOMPARE(r.device->write(frame, 32), 32);
    QCOMPARE(r.device->getInputReport(in, 32), 32); // the second transfer still completes
    QVERIFY(!mouse->isPlugged());
    QCOMPARE(r.device->getInputReport(in, 32), -1);
    // Two writes reached the vendor interface: the ones returning 32 after the failure counter ran
    // out and after unplugAfterTransfers; the write that returned -1 is not recorded.
    QCOMPARE(mouse->outputReports(VirtualFamilyAMouse::kVendorInterface).size(), 2);

    // A report the vendor endpoint does not know fails like a stalled transfer.
    bus->plug(mouse);
    HidOpenResult again = bus->open(VirtualHidBus::pathFor(*mouse, VirtualFamilyAMouse::kVendorInterface));
    // Report id 0x07 is not the vendor endpoint's 0xBA, so the write returns -1.
    BYTE wrongId[32] = {0x07};
    QCOMPARE(again.device->write(wrongId, 32), -1);
}

// read takes a time-out in milliseconds; with nothing queued it returns 0 after the time-out, and
// with -1 it waits until data arrives or the device goes away.
void TestVirtualHidBus::readWaitsAndWakesOnUnplug()
{
    auto bus = std::make_shared<VirtualHidBus>();
    auto mouse = bus->plug(std::make_shared<VirtualFamilyBMouse>(PID_KX510, std::make_shared<EchoFamilyBFirmware>()));
    HidOpenResult r = bus->open(VirtualHidBus::pathFor(*mouse, 1));
    QVERIFY(r.device);
    BYTE buf[8] = {};
    QCOMPARE(r.device->read(buf, 8, 5), 0); // time-out, nothing queued

    // The queued report is five bytes starting with 0x05, so read returns 5 with buf[0] = 5 and
    // buf[4] = 4.
    mouse->queueInputReport(1, QByteArray::fromHex("0501020304"));
    QCOMPARE(r.device->read(buf, 8, 5), 5);
    QCOMPARE(int(buf[0]), 5);
    QCOMPARE(int(buf[4]), 4);

    // A reader blocked without time-out is released by the unplug.
    std::atomic_int result{1};
    std::thread reader([&] {
        BYTE b[8];
        result = r.device->read(b, 8, -1);
    });
    // Gives the reader time to block before the unplug; the unplug must then wake it with -1.
    QThread::msleep(20);
    bus->unplug(mouse);
    reader.join();
    QCOMPARE(result.load(), -1);
}

// Two threads toggle the devices while two others enumerate, open and talk to vendor interfaces;
// the talkers ignore failed opens and transfers because a device may vanish between enumeration
// and use.
void TestVirtualHidBus::plugUnplugFromManyThreads()
{
    auto bus = std::make_shared<VirtualHidBus>();
    std::vector<std::shared_ptr<VirtualHidDevice>> devices;
    for (int i = 0; i < 4; ++i)
        devices.push_back(bus->plug(std::make_shared<VirtualFamilyAMouse>(
            PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable, std::make_shared<EchoFamilyAFirmware>())));
    std::atomic_bool stop{false};
    std::vector<std::thread> threads;
    // Two threads plug and unplug, two enumerate and talk to whatever they find.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 300; ++n) {
                // Thread t toggles device (n + t) % 4: even n plugs, odd n unplugs, 300 steps
                // each.
                auto &d = devices[size_t((n + t) % devices.size())];
                if (n % 2)
                    bus->unplug(d);
                else
                    bus->plug(d);
            }
        });
    std::atomic_int transfers{0};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                for (const HidInterfaceInfo &i : bus->enumerate()) {
                    if (i.usagePage != 0xFF00)
                        continue;
                    HidOpenResult r = bus->open(i.path);
                    if (!r.device)
                        continue;
                    BYTE frame[32] = {0xBA, 0xFF, 0xA3};
                    if (r.device->write(frame, 32) == 32)
                        ++transfers;
                    BYTE in[32] = {0xBA};
                    r.device->getInputReport(in, 32);
                }
            }
        });
    // The talkers stop only after both togglers have finished, so they run during the whole
    // plug/unplug phase.
    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();
    // Thread 0 ends by unplugging device 3 (299 % 4) and thread 1 device 0 (300 % 4), while others
    // may still be plugged; plugging all four again must not duplicate them, giving 4 devices
    // times 4 interfaces = 16 entries.
    for (auto &d : devices)
        bus->plug(d);
    QCOMPARE(bus->enumerate().size(), 4 * 4);
}

// The scope makes openHidPath use this bus; setHidPermissionScope(isOpenableDevice) limits which
// denied devices get a permission problem recorded.
void TestVirtualHidBus::permissionDeniedIsReportedWithTheFix()
{
    auto bus = std::make_shared<VirtualHidBus>();
    HidBackendScope scope(bus);
    setHidPermissionScope(isOpenableDevice);
    auto mouse = bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                                 std::make_shared<EchoFamilyAFirmware>()));
    mouse->setOpenDenied(true);
    const QString path = VirtualHidBus::pathFor(*mouse, 1);
    // The denied open logs this warning; ignoreMessage makes it expected instead of failing the
    // test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No permission to open the mouse"));
    HidOpenResult r = openHidPath(path);
    QVERIFY(!r.device);
    QCOMPARE(r.error, HidOpenError::PermissionDenied);
    // The recorded problem names the denied path, the udev rules file and the device's vid:pid
    // pair.
    const QString problem = hidPermissionProblem();
    QVERIFY(problem.contains(path));
    QVERIFY(problem.contains(udevRulesFileName()));
    QVERIFY(problem.contains(QLatin1String("1209:0002")));

    // A foreign device without access is none of our business.
    clearHidPermissionProblem();
    // A device with ids of its own and a one-collection descriptor: the open is still denied, but
    // no problem text is recorded for it.
    auto foreign = std::make_shared<VirtualHidDevice>(0x046D, 0xC077, 0x0100, QStringLiteral("Other Mouse"),
                                                      QVector<QByteArray>{QByteArray::fromHex("05010902a101c0")});
    bus->plug(foreign);
    foreign->setOpenDenied(true);
    QCOMPARE(openHidPath(VirtualHidBus::pathFor(*foreign, 0)).error, HidOpenError::PermissionDenied);
    QVERIFY(hidPermissionProblem().isEmpty());
}

// Loading from a missing file succeeds and keeps the factory state; a save then load restores the
// saved memory over a later change.
void TestVirtualHidBus::stateFileRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mouse.state"));
    auto fw = std::make_shared<StateFirmware>();
    VirtualFamilyAMouse mouse(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable, fw);

    QVERIFY(loadEmulatorState(mouse, file)); // no file yet: factory state stays
    QCOMPARE(fw->memory, QByteArray("factory"));
    fw->memory = "mem:changed";
    QVERIFY(saveEmulatorState(mouse, file));
    fw->memory = "mem:other";
    QVERIFY(loadEmulatorState(mouse, file));
    QCOMPARE(fw->memory, QByteArray("mem:changed"));

    // Overwrites the state file with bytes that are not a valid state; the load must fail with an
    // error text and leave memory at its last good value.
    QFile junk(file);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("garbage");
    junk.close();
    QString error;
    QVERIFY(!loadEmulatorState(mouse, file, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(fw->memory, QByteArray("mem:changed")); // nothing half-loaded
}

// One unknown name makes installEmulator install nothing, which the null check can see because
// cleanup left no backend; with valid names the installed backend is the bus that emulatorBus()
// returns.
void TestVirtualHidBus::installEmulatorSetsBackend()
{
    QString error;
    QVERIFY(!installEmulator({QStringLiteral("kx520"), QStringLiteral("nonsense")}, &error));
    QVERIFY(hidBackend() == nullptr); // nothing installed on error (cleanup() left none)
    QVERIFY2(installEmulator({QStringLiteral("kx520"), QStringLiteral("kx510")}, &error), qPrintable(error));
    QCOMPARE(hidBackend(), std::static_pointer_cast<HidBackend>(emulatorBus()));
    QVERIFY(!hidBackend()->enumerate(VENDOR_ID, PID_KX520_CABLE).isEmpty());
    QVERIFY(!hidBackend()->enumerate(VENDOR_ID, PID_KX510).isEmpty());
    // Empties the bus that emulatorBus() returns, so the mice plugged here do not stay on it after
    // this test.
    emulatorBus()->unplugAll();
}

// Two oversized inputs are refused: a file above kMaxEmulatorStateBytes by its size, and a small
// state whose compressed last field would inflate to 64 MiB.
void TestVirtualHidBus::oversizeOrInflatingStateFilesAreRefused()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("state"));
    auto mouse = emulate(QStringLiteral("kx520"));
    QVERIFY(mouse);
    const QByteArray good = mouse->saveState();
    QVERIFY(!good.isEmpty() && good.size() < kMaxEmulatorStateBytes);
    QString error;

    // Larger than any state: refused before it is read.
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(kMaxEmulatorStateBytes + 1));
    }
    QVERIFY(!loadEmulatorState(*mouse, file, &error));
    QVERIFY2(error.contains(QLatin1String("larger than")), qPrintable(error));

    // A small file whose packed memory claims 64 MiB: refused without inflating it.
    // The packed memory is the state's last field (a length, then the bytes).
    int at = -1;
    // Keeps the last offset whose 4-byte big-endian value equals the bytes after it, which is the
    // length prefix of the last field; for a 100-byte state whose last field holds 20 bytes,
    // offset 76 matches since 100 - 76 - 4 = 20.
    for (int i = 0; i + 4 <= good.size(); ++i)
        if (qFromBigEndian<quint32>(good.constData() + i) == quint32(good.size() - i - 4))
            at = i;
    QVERIFY(at > 0);
    QByteArray bomb = good.left(at);
    // Zeros compress to far less than the size limit, so the crafted state passes the size check
    // and only the inflated size can refuse it.
    const QByteArray packed = qCompress(QByteArray(64 * 1024 * 1024, '\0'), 9);
    QVERIFY(packed.size() < kMaxEmulatorStateBytes);
    // Writes the new length prefix big-endian by hand, highest byte first, matching the layout the
    // search above relied on.
    bomb.append(char(packed.size() >> 24)).append(char(packed.size() >> 16)).append(char(packed.size() >> 8));
    bomb.append(char(packed.size())).append(packed);
    QVERIFY(!mouse->loadState(bomb));
    // The unchanged saved state must still load after the crafted one was refused.
    QVERIFY(mouse->loadState(good)); // the untouched state still loads
}

QTEST_GUILESS_MAIN(TestVirtualHidBus)
#include "tst_virtualhidbus.moc"
