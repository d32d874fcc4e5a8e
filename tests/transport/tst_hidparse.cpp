// The HID access class: device-id texts, choosing the interface, input
// reports handed back without their id, loading without a back end.
#include "emulator/minimalfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "transport/hidparse.h"

#include <QtTest>

// Tests that install a bus rely on cleanup() to clear the back end, so the next test starts
// without one.
class TestHidParse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { setHidBackend(nullptr); }
    void parseDeviceId_data();
    void parseDeviceId();
    void openAndFind();
    void getInputReportDropsTheId();
    void loadWithoutBackend();
};

// Rows expect VID_ and PID_ each followed by exactly four hex digits, in any letter case and
// anywhere in the text. Three digits, a missing PID part, a hidraw path or empty text fail.
void TestHidParse::parseDeviceId_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::newRow("as built") << deviceIdString(VENDOR_ID, PID_KX520_RECEIVER) << true << 0x1209 << 0x0003;
    QTest::newRow("lower case") << "vid_16c0&pid_27db" << true << 0x16C0 << 0x27DB;
    QTest::newRow("mixed, hex letters") << "VID_ABcd&PID_eF01" << true << 0xABCD << 0xEF01;
    QTest::newRow("inside a path") << "\\\\?\\hid#vid_1209&pid_0002&mi_01#7&2a" << true << 0x1209 << 0x0002;
    QTest::newRow("too short") << "VID_129&PID_0002" << false << 0 << 0;
    QTest::newRow("no product") << "VID_1209" << false << 0 << 0;
    QTest::newRow("hidraw path") << "/dev/hidraw3" << false << 0 << 0;
    QTest::newRow("empty") << "" << false << 0 << 0;
}

void TestHidParse::parseDeviceId()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, vid);
    QFETCH(int, pid);
    // v and p are compared only when parsing succeeds; on failure their contents are not checked.
    USHORT v = 0, p = 0;
    QCOMPARE(HidParse::parseDeviceId(text, &v, &p), ok);
    if (ok) {
        QCOMPARE(int(v), vid);
        QCOMPARE(int(p), pid);
    }
}

// FindHidDevice matches the id text in any case. OpenHidDevice picks the interface by usage page
// and usage, and 0/0 accepts any interface.
void TestHidParse::openAndFind()
{
    auto bus = std::make_shared<VirtualHidBus>();
    setHidBackend(bus);
    auto mouse = bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX530_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                                 std::make_shared<EchoFamilyAFirmware>()));
    HidParse lib;
    QVERIFY(lib.load());
    const QString id = deviceIdString(VENDOR_ID, PID_KX530_CABLE);
    QVERIFY(lib.FindHidDevice(id));
    QVERIFY(lib.FindHidDevice(id.toLower()));
    QVERIFY(!lib.FindHidDevice(deviceIdString(VENDOR_ID, PID_KX530_RECEIVER)));

    auto vendor = lib.OpenHidDevice(0xFF00, 0x0E, id, 0, 0);
    QVERIFY(vendor);
    // The vendor interface is 0xFF00/0x0E; the opened handle's path names that interface of the
    // plugged mouse.
    QCOMPARE(vendor->info().path, VirtualHidBus::pathFor(*mouse, VirtualFamilyAMouse::kVendorInterface));
    auto any = lib.OpenHidDevice(0, 0, id, 0, 0);
    QVERIFY(any);
    auto pointer = lib.OpenHidDevice(0x01, 0x02, id, 0, 0);
    QVERIFY(pointer);
    QCOMPARE(pointer->info().path, VirtualHidBus::pathFor(*mouse, VirtualFamilyAMouse::kMouseInterface));
    // No interface carries usage 0x0F, so the open fails even though the device id matches.
    QVERIFY(!lib.OpenHidDevice(0xFF00, 0x0F, id, 0, 0));
    QVERIFY(!lib.OpenHidDevice(0xFF00, 0x0E, QStringLiteral("garbage"), 0, 0));

    // Once the mouse is unplugged, both finding and opening fail for the same id.
    bus->unplug(mouse);
    QVERIFY(!lib.FindHidDevice(id));
    QVERIFY(!lib.OpenHidDevice(0xFF00, 0x0E, id, 0, 0));
}

void TestHidParse::getInputReportDropsTheId()
{
    auto bus = std::make_shared<VirtualHidBus>();
    setHidBackend(bus);
    auto mouse = bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                                 std::make_shared<EchoFamilyAFirmware>()));
    HidParse lib;
    QVERIFY(lib.load());
    auto h = lib.OpenHidDevice(0xFF00, 0x0E, deviceIdString(VENDOR_ID, PID_KX520_CABLE));
    QVERIFY(h);
    BYTE frame[32] = {0xBA, 0xFF, 0xA9, 0x55};
    QCOMPARE(h->write(frame, 32), 32);
    BYTE buffer[32];
    memset(buffer, 0xEE, sizeof buffer);
    // buffer[0] is set to the first byte of the written frame, 0xBA, before each call.
    buffer[0] = 0xBA;
    QVERIFY(lib.GetInputReport(h.get(), buffer, 32));
    // The returned bytes start at buffer[0], with no report id in front.
    QCOMPARE(int(buffer[0]), 1); // status first
    QCOMPARE(int(buffer[1]), 0xA9);
    QCOMPARE(int(buffer[2]), 0x55);
    QCOMPARE(int(buffer[31]), 0); // 31 bytes after the id, the last byte zero-filled
    mouse->failNextReads(1);
    buffer[0] = 0xBA;
    // A failed read returns false and leaves a non-zero error code on the handle.
    QVERIFY(!lib.GetInputReport(h.get(), buffer, 32));
    QVERIFY(h->lastErrorCode() != 0);
    // A null handle or a null buffer also makes GetInputReport return false.
    QVERIFY(!lib.GetInputReport(nullptr, buffer, 32));
    QVERIFY(!lib.GetInputReport(h.get(), nullptr, 32));
}

void TestHidParse::loadWithoutBackend()
{
    setHidBackend(nullptr);
    HidParse lib;
    // With no back end, load fails and leaves the library unloaded. Find and Open then fail with
    // NoBackend, while unload() still returns true.
    QVERIFY(!lib.load());
    QVERIFY(!lib.isLoaded());
    QVERIFY(!lib.FindHidDevice(deviceIdString(VENDOR_ID, PID_KX520_CABLE)));
    QVERIFY(!lib.OpenHidDevice(0xFF00, 0x0E, deviceIdString(VENDOR_ID, PID_KX520_CABLE)));
    QCOMPARE(lib.lastOpenError(), HidOpenError::NoBackend);
    QVERIFY(lib.unload());
}

QTEST_GUILESS_MAIN(TestHidParse)
#include "tst_hidparse.moc"
