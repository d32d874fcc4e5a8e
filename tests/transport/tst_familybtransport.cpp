// Family B transport through the emulator: which interfaces become channels,
// the report primitives on both channels, lengths, time-outs and unplug.
#include "emulator/minimalfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/usbids.h"
#include "transport/familybtransport.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

#include "logcapture.h"

namespace {

// Wraps n bytes at p in a QByteArray so that buffers filled by the transport can be compared with
// QCOMPARE against hex literals such as QByteArray::fromHex("0682000000000000").
QByteArray bytes(const BYTE *p, int n) { return QByteArray(reinterpret_cast<const char *>(p), n); }
} // namespace

// Each test gets a fresh virtual bus, firmware and transport from init(). All plugged mice share
// m_fw, so its lastCommand, lastData and outputs fields show what reached the firmware whichever
// mouse took the call.
class TestFamilyBTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Capture is installed once for the whole run; takeLog() drains it, so each test reads only
    // the lines it caused.
    void initTestCase() { installLogCapture(); }
    void init();
    void cleanup();

    void whichDevicesOpen_data();
    void whichDevicesOpen();
    void reportIdsComeFromEachInterface();
    void setAndGetFeature();
    void lengthsAreBoundByTheChannel();
    void nullOrClosedDoesNoIo();
    void outputAndInputReports();
    void unpluggedMouseFailsEveryPrimitive();
    void delayedPrimitivesSleep();

private:
    std::shared_ptr<VirtualFamilyBMouse> plugMouse(const VirtualFamilyBMouse::Options &o = {});
    std::shared_ptr<VirtualHidBus> m_bus;
    std::shared_ptr<EchoFamilyBFirmware> m_fw;
    std::unique_ptr<FamilyBTransport> m_t;
};

void TestFamilyBTransport::init()
{
    // The bus becomes the HID back end before any transport call, so InitDevice sees only the
    // virtual devices that the test plugs in.
    m_bus = std::make_shared<VirtualHidBus>();
    setHidBackend(m_bus);
    m_fw = std::make_shared<EchoFamilyBFirmware>();
    m_t.reset(new FamilyBTransport);
    // A first value of 0 stops the delayed primitives from sleeping; delayedPrimitivesSleep sets
    // 30 and expects DelayedSetFeature to take at least 30 ms. The time-out check in
    // outputAndInputReports measures against the 20 set here.
    m_t->setPacing(FamilyBPacing{0, 20});
    m_t->SetVidPid(VENDOR_ID, PID_KX510);
    // Drops the log lines written during setup, so later filters count only the test's own calls.
    takeLog();
}

void TestFamilyBTransport::cleanup()
{
    // The transport is destroyed while the bus is still the back end, and only then is the back
    // end cleared.
    m_t.reset();
    setHidBackend(nullptr);
}

std::shared_ptr<VirtualFamilyBMouse> TestFamilyBTransport::plugMouse(const VirtualFamilyBMouse::Options &o)
{
    auto m = std::make_shared<VirtualFamilyBMouse>(PID_KX510, m_fw, o);
    m_bus->plug(m);
    return m;
}

// A mouse opens when its usage page is 0xFF00 or its usage is 1, and only when it has both
// interfaces. A missing interface fails without any reject line in the log.
void TestFamilyBTransport::whichDevicesOpen_data()
{
    QTest::addColumn<int>("usagePage");
    QTest::addColumn<int>("usage");
    QTest::addColumn<bool>("command");
    QTest::addColumn<bool>("data");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("rejectLog");
    QTest::newRow("standard") << 0xFF00 << 1 << true << true << true << QString();
    QTest::newRow("usage 1, other page") << 0xFF01 << 1 << true << true << true << QString();
    QTest::newRow("page 0xFF00, other usage") << 0xFF00 << 2 << true << true << true << QString();
    QTest::newRow("neither matches") << 0xFF01 << 2 << true << true << false << "Usage  UsagePage  error";
    QTest::newRow("only the 6-byte interface") << 0xFF00 << 1 << true << false << false << QString();
    QTest::newRow("only the 1032-byte interface") << 0xFF00 << 1 << false << true << false << QString();
}

void TestFamilyBTransport::whichDevicesOpen()
{
    QFETCH(int, usagePage);
    QFETCH(int, usage);
    QFETCH(bool, command);
    QFETCH(bool, data);
    QFETCH(bool, opens);
    QFETCH(QString, rejectLog);
    VirtualFamilyBMouse::Options o;
    o.usagePage = USHORT(usagePage);
    o.usage = USHORT(usage);
    o.withCommandInterface = command;
    o.withDataInterface = data;
    o.releaseNumber = 0x0317;
    plugMouse(o);
    // A family A mouse beside it is not taken for it.
    m_bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                      std::make_shared<EchoFamilyAFirmware>()));

    // InitDevice's result and isOpen() agree in every row.
    QCOMPARE(m_t->InitDevice(), opens);
    QCOMPARE(m_t->isOpen(), opens);
    const QStringList log = takeLog();
    // Expected in every row, including the rejected ones, so the pointer interface is examined
    // before any decision is made.
    QVERIFY(log.contains(QStringLiteral("NumberFeatureValueCaps == 0"))); // the pointer interface
    if (!rejectLog.isEmpty())
        QVERIFY(log.contains(rejectLog));
    if (!opens) {
        // Half a mouse leaves nothing open.
        QVERIFY(!m_t->channel(FamilyBTransport::CommandChannel).isOpen());
        QVERIFY(!m_t->channel(FamilyBTransport::DataChannel).isOpen());
        return;
    }
    QCOMPARE(int(m_t->releaseNumber()), 0x0317);
    // These lengths include the report id byte. A 1031-byte block plus its id fills the data
    // channel's 1032 bytes, as setAndGetFeature shows.
    QCOMPARE(int(m_t->channel(FamilyBTransport::CommandChannel).reportLength), 6);
    QCOMPARE(int(m_t->channel(FamilyBTransport::DataChannel).reportLength), 1032);
    QCOMPARE(m_t->channel(FamilyBTransport::DataChannel).name, QStringLiteral("Gaming Mouse"));
}

void TestFamilyBTransport::reportIdsComeFromEachInterface()
{
    VirtualFamilyBMouse::Options o;
    // Only usage 1 matches here, so opening rests on the usage check alone.
    o.usagePage = 0xFF01; // usage alone qualifies; the ids must still be taken
    o.commandReportId = 0x11;
    o.dataReportId = 0x22;
    plugMouse(o);
    QVERIFY(m_t->InitDevice());
    QCOMPARE(int(m_t->channel(FamilyBTransport::CommandChannel).reportId), 0x11);
    QCOMPARE(int(m_t->channel(FamilyBTransport::DataChannel).reportId), 0x22);
    // Another product id is not ours to open.
    m_t->SetVidPid(VENDOR_ID, PID_KX420);
    QVERIFY(!m_t->InitDevice());
    QCOMPARE(m_t->lastOpenError(), HidOpenError::NotFound);
}

void TestFamilyBTransport::setAndGetFeature()
{
    auto mouse = plugMouse();
    QVERIFY(m_t->InitDevice());
    const BYTE status[] = {0x82};
    QVERIFY(m_t->DelayedSetFeature(FamilyBTransport::CommandChannel, status, sizeof status));
    // Trace: the one data byte 0x82 goes after the command channel's report id 0x05 and is
    // zero-padded to the channel's 6 bytes.
    QCOMPARE(m_fw->lastCommand, QByteArray::fromHex("058200000000")); // id, data, zeros: exactly 6 bytes
    BYTE answer[8];
    memset(answer, 0xEE, sizeof answer);
    // The answer on the data channel starts with its id 0x06 and carries the 0x82 from the
    // command. Bytes 2 to 7 come back as zero, not as the 0xEE fill, so all 8 bytes are written.
    QVERIFY(m_t->DelayedGetFeature(FamilyBTransport::DataChannel, answer, sizeof answer));
    QCOMPARE(bytes(answer, 8), QByteArray::fromHex("0682000000000000"));

    // A whole block on the data channel: 7 header bytes and 1024 data bytes.
    QByteArray block(1031, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    QVERIFY(m_t->SetFeature(FamilyBTransport::DataChannel, reinterpret_cast<const BYTE *>(block.constData()),
                            DWORD(block.size())));
    // The firmware receives 1032 bytes: the data channel's id at byte 0 and the 1031 payload bytes
    // after it.
    QCOMPARE(m_fw->lastData.size(), 1032);
    QCOMPARE(m_fw->lastData.mid(1), block);
    QByteArray back(1032, '\0');
    QVERIFY(m_t->GetFeature(FamilyBTransport::DataChannel, reinterpret_cast<BYTE *>(back.data()), 1032));
    QCOMPARE(BYTE(back[0]), BYTE(6));
    QCOMPARE(back.mid(1), block);

    // Only the next read fails. The log must then hold exactly one error line with a numeric code.
    mouse->failNextReads(1);
    QVERIFY(!m_t->GetFeature(FamilyBTransport::DataChannel, answer, 8));
    QVERIFY(takeLog().filter(QRegularExpression("^HidD_GetFeature Failed, Error Code \\d+")).size() == 1);
    mouse->failNextWrites(1);
    QVERIFY(!m_t->SetFeature(FamilyBTransport::CommandChannel, status, 1));
    QVERIFY(takeLog().filter(QStringLiteral("HidD_SetFeature fail: ")).size() == 1);
}

// SetFeature and WriteOutputReport add the id byte, so they accept at most length minus 1 bytes: 5
// on the command channel and 1031 on the data channel. GetFeature and ReadInputReport accept
// buffers up to the full length: 6 and 1032.
void TestFamilyBTransport::lengthsAreBoundByTheChannel()
{
    auto mouse = plugMouse();
    QVERIFY(m_t->InitDevice());
    mouse->clearTransfers();
    QByteArray big(2048, '\x55');
    BYTE *p = reinterpret_cast<BYTE *>(big.data());
    QVERIFY(m_t->SetFeature(FamilyBTransport::CommandChannel, p, 5));
    QVERIFY(!m_t->SetFeature(FamilyBTransport::CommandChannel, p, 6)); // 6 + the id do not fit
    QVERIFY(m_t->SetFeature(FamilyBTransport::DataChannel, p, 1031));
    QVERIFY(!m_t->SetFeature(FamilyBTransport::DataChannel, p, 1032));
    QVERIFY(m_t->GetFeature(FamilyBTransport::CommandChannel, p, 6));
    QVERIFY(!m_t->GetFeature(FamilyBTransport::CommandChannel, p, 7));
    QVERIFY(!m_t->GetFeature(FamilyBTransport::DataChannel, p, 1033));
    QVERIFY(!m_t->WriteOutputReport(FamilyBTransport::CommandChannel, p, 6));
    QVERIFY(!m_t->ReadInputReport(FamilyBTransport::CommandChannel, p, 7));
    // Of the calls that ran, only the 6-byte GetFeature wrote into p, so every byte from index 6
    // on still holds the 0x55 fill.
    QCOMPARE(big.mid(6), QByteArray(2048 - 6, '\x55')); // nothing written past what was asked
    // Only the accepted calls reached the mouse.
    QCOMPARE(mouse->transfers().size(), 3);
}

void TestFamilyBTransport::nullOrClosedDoesNoIo()
{
    auto mouse = plugMouse();
    BYTE buf[8] = {};
    // This call comes before clearTransfers, so only its false result is checked here.
    QVERIFY(!m_t->SetFeature(FamilyBTransport::CommandChannel, buf, 1)); // not open yet
    QVERIFY(m_t->InitDevice());
    mouse->clearTransfers();
    // Each primitive refuses a null buffer. The transfer count checked at the end proves that none
    // of these reached the mouse.
    QVERIFY(!m_t->SetFeature(FamilyBTransport::CommandChannel, nullptr, 1));
    QVERIFY(!m_t->GetFeature(FamilyBTransport::DataChannel, nullptr, 8));
    QVERIFY(!m_t->WriteOutputReport(FamilyBTransport::DataChannel, nullptr, 8));
    QVERIFY(!m_t->ReadInputReport(FamilyBTransport::DataChannel, nullptr, 8));
    // After CloseAllHandles returns true, GetFeature fails the same way as before InitDevice.
    QVERIFY(m_t->CloseAllHandles());
    QVERIFY(!m_t->GetFeature(FamilyBTransport::DataChannel, buf, 8));
    QVERIFY(mouse->transfers().isEmpty());
}

void TestFamilyBTransport::outputAndInputReports()
{
    auto mouse = plugMouse();
    QVERIFY(m_t->InitDevice());
    const BYTE out[] = {0x01, 0x02};
    QVERIFY(m_t->WriteOutputReport(FamilyBTransport::CommandChannel, out, 2));
    // An output report is framed like a feature write: id 0x05, the two bytes, then zero padding
    // to 6 bytes. outputs.value(0) is the first output the firmware saw.
    QCOMPARE(m_fw->outputs.value(0), QByteArray::fromHex("050102000000"));

    BYTE in[6] = {};
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_t->ReadInputReport(FamilyBTransport::CommandChannel, in, 6)); // nothing comes: time-out
    // The bound sits below the 20 ms set in init(); the failure must also leave exactly one error
    // line in the log.
    QVERIFY(timer.elapsed() >= 15);
    QVERIFY(takeLog().filter(QRegularExpression("^HidD_GetInputReport Failed, Error Code \\d+")).size() == 1);

    mouse->queueInputReport(mouse->interfaceOf(FamilyBChannel::Command), QByteArray::fromHex("05a1a2a3a4a5"));
    // A 3-byte read of the queued 6-byte report copies only the id and two data bytes. in[3..5]
    // keep the zeros they started with.
    QVERIFY(m_t->ReadInputReport(FamilyBTransport::CommandChannel, in, 3));
    QCOMPARE(bytes(in, 6), QByteArray::fromHex("05a1a2000000"));
}

void TestFamilyBTransport::unpluggedMouseFailsEveryPrimitive()
{
    auto mouse = plugMouse();
    QVERIFY(m_t->InitDevice());
    // After unplug, each primitive and a second InitDevice fail.
    m_bus->unplug(mouse);
    BYTE buf[8] = {0x82};
    QVERIFY(!m_t->SetFeature(FamilyBTransport::CommandChannel, buf, 1));
    QVERIFY(!m_t->GetFeature(FamilyBTransport::DataChannel, buf, 8));
    QVERIFY(!m_t->WriteOutputReport(FamilyBTransport::DataChannel, buf, 8));
    QVERIFY(!m_t->ReadInputReport(FamilyBTransport::DataChannel, buf, 8));
    QVERIFY(!m_t->InitDevice());
    // Plugging the same mouse object back in lets InitDevice open it again, and writes work once
    // more.
    m_bus->plug(mouse);
    QVERIFY(m_t->InitDevice());
    QVERIFY(m_t->SetFeature(FamilyBTransport::CommandChannel, buf, 1));
}

void TestFamilyBTransport::delayedPrimitivesSleep()
{
    plugMouse();
    // The pacing is set before InitDevice, and the 30 ms delay applies to the DelayedSetFeature
    // call below.
    m_t->setPacing(FamilyBPacing{30, 20});
    QVERIFY(m_t->InitDevice());
    const BYTE cmd[] = {0x83, 0x00};
    QElapsedTimer timer;
    timer.start();
    QVERIFY(m_t->DelayedSetFeature(FamilyBTransport::CommandChannel, cmd, 2));
    QVERIFY(timer.elapsed() >= 30);
    // The default pacing waits 100 ms per delayed feature call; the tests use shorter values.
    QCOMPARE(FamilyBPacing().featureDelayMs, DWORD(100)); // the shipped pacing
}

// A guiless main is enough, because only the emulator and the transport run here, with no widgets.
QTEST_GUILESS_MAIN(TestFamilyBTransport)
#include "tst_familybtransport.moc"
