// Family A transport at the wire level, through the emulator: frames, link
// bytes, the transaction's retry rules, missing library, permission problems
// and a mouse that disappears in the middle of a transaction.
#include "emulator/minimalfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hidtrace.h"
#include "transport/familyatransport.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include "logcapture.h"

#include <atomic>
#include <thread>

namespace {
// Collects every message while installed, so tests can check the log texts.

constexpr FamilyAPacing kFast{0, 25, 4}; // the counts as shipped, no sleeping

// Skips the 0xBA byte and the link byte that sendFrame checks, leaving the 30 payload bytes of a
// 32-byte frame.
QByteArray payload(const QByteArray &frame) { return frame.mid(2); }
} // namespace

// Each test function gets a fresh bus with a cable and a receiver plugged in and a transport aimed
// at the cable; cleanup clears the process-wide back end, permission problem and trace file so
// none of them leak into the next test.
class TestFamilyATransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sendFrame_data();
    void sendFrame();
    void sendWithoutLinkByte();
    void opensTheVendorCollectionOfTheLink_data();
    void opensTheVendorCollectionOfTheLink();
    void transactionDone();
    void transactionRetries_data();
    void transactionRetries();
    void busyForAFewPollsNeedsNoResend();
    void replyNeverLandsInTheRequest();
    void readInputReport();
    void missingLibrary();
    void missingVendorInterface();
    void permissionProblemIsNamed();
    void unplugDuringTransaction();
    void unplugFromAnotherThread();
    void reopenClosesTheFirstHandle();
    void traceShowsTheWire();

private:
    std::shared_ptr<VirtualHidBus> m_bus;
    // Shared by the cable and the receiver, so requests from either link land in its requests and
    // links lists.
    std::shared_ptr<EchoFamilyAFirmware> m_fw;
    std::shared_ptr<VirtualFamilyAMouse> m_cable;
    std::shared_ptr<VirtualFamilyAMouse> m_receiver;
    std::unique_ptr<FamilyATransport> m_t;
};

// Installed once for the whole program; init() then drains the lines left by setup.
void TestFamilyATransport::initTestCase() { installLogCapture(); }

void TestFamilyATransport::init()
{
    m_bus = std::make_shared<VirtualHidBus>();
    // Points the HID layer at the virtual bus; cleanup() sets it back to null.
    setHidBackend(m_bus);
    m_fw = std::make_shared<EchoFamilyAFirmware>();
    m_cable = std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable, m_fw);
    // The receiver also gets a second echo firmware of its own besides the shared one.
    m_receiver = std::make_shared<VirtualFamilyAMouse>(PID_KX520_RECEIVER, VirtualFamilyAMouse::Kind::Receiver, m_fw,
                                                       std::make_shared<EchoFamilyAFirmware>());
    m_bus->plug(m_cable);
    m_bus->plug(m_receiver);
    m_t.reset(new FamilyATransport);
    // kFast keeps the shipped counts of 25 polls and 4 attempts, with no delay between polls.
    m_t->setPacing(kFast);
    m_t->setDeviceIds(deviceIdString(VENDOR_ID, PID_KX520_CABLE), deviceIdString(VENDOR_ID, PID_KX520_RECEIVER));
    m_t->setLinkMode(FamilyATransport::LinkCable);
    takeLog();
}

void TestFamilyATransport::cleanup()
{
    // The transport is closed while the virtual back end is still installed.
    m_t.reset();
    setHidBackend(nullptr);
    clearHidPermissionProblem();
    setHidTraceFile(QString());
}

void TestFamilyATransport::sendFrame_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("onWire"); // payload bytes that reach the frame
    QTest::newRow("cable 1 byte") << 0 << 1 << true << 1;
    QTest::newRow("receiver 6 bytes") << 1 << 6 << true << 6;
    QTest::newRow("30 bytes fit") << 0 << 30 << true << 30;
    // Accepted, but only the first 30 bytes fit into the frame's payload.
    QTest::newRow("31 bytes: 30 go out") << 0 << 31 << true << 30;
    QTest::newRow("32 bytes refused") << 0 << 32 << false << 0;
    QTest::newRow("40 bytes refused") << 1 << 40 << false << 0;
}

void TestFamilyATransport::sendFrame()
{
    QFETCH(int, link);
    QFETCH(int, length);
    QFETCH(bool, accepted);
    QFETCH(int, onWire);
    m_t->setLinkMode(link);
    QVERIFY(m_t->InitDevice());
    auto device = link == 0 ? m_cable : m_receiver;
    // Distinct bytes from 0x40 upward make any truncation or shift in the frame visible.
    QByteArray data(64, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(0x40 + i);
    QCOMPARE(m_t->SendCommand(reinterpret_cast<const BYTE *>(data.constData()), DWORD(length)), accepted);
    const QList<QByteArray> frames = device->outputReports(VirtualFamilyAMouse::kVendorInterface);
    QCOMPARE(frames.size(), accepted ? 1 : 0);
    if (!accepted)
        return;
    const QByteArray frame = frames.first();
    QCOMPARE(frame.size(), 32);
    QCOMPARE(BYTE(frame[0]), BYTE(0xBA));
    // 0xFF marks the cable and 0xA5 the receiver.
    QCOMPARE(BYTE(frame[1]), BYTE(link == 0 ? 0xFF : 0xA5));
    QCOMPARE(payload(frame).left(onWire), data.left(onWire));
    // The rest of the payload is zero, e.g. 24 bytes for a 6-byte command.
    QCOMPARE(payload(frame).mid(onWire), QByteArray(30 - onWire, '\0'));
}

void TestFamilyATransport::sendWithoutLinkByte()
{
    m_t->setLinkMode(FamilyATransport::LinkReceiver);
    QVERIFY(m_t->InitDevice());
    const BYTE cmd[] = {0xA1, 0x8F, 0x34, 0x12, 0x00, 0x00};
    QVERIFY(m_t->SendCommandWithoutLink(cmd, sizeof cmd));
    const QByteArray frame = m_receiver->outputReports(VirtualFamilyAMouse::kVendorInterface).value(0);
    // Without a link byte the command follows 0xBA directly: 1 + 6 + 25 = 32 bytes.
    QCOMPARE(frame, QByteArray::fromHex("baa18f34120000") + QByteArray(25, '\0'));
    BYTE big[32] = {};
    // With no link byte the limit is 31 bytes, so 32 is refused and 31 accepted.
    QVERIFY(!m_t->SendCommandWithoutLink(big, 32));
    QVERIFY(m_t->SendCommandWithoutLink(big, 31));
    QVERIFY(!m_t->SendCommandWithoutLink(nullptr, 1));
}

void TestFamilyATransport::opensTheVendorCollectionOfTheLink_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("cable") << 0 << "DeviceWiredDefault";
    QTest::newRow("receiver") << 1 << "DeviceWireless24G";
}

void TestFamilyATransport::opensTheVendorCollectionOfTheLink()
{
    QFETCH(int, link);
    QFETCH(QString, logLine);
    m_t->setLinkMode(link);
    QVERIFY(m_t->InitDevice());
    QVERIFY(m_t->isOpen());
    QCOMPARE(int(m_t->handle()->info().productId), int(link == 0 ? PID_KX520_CABLE : PID_KX520_RECEIVER));
    QCOMPARE(m_t->handle()->info().path,
             VirtualHidBus::pathFor(link == 0 ? *m_cable : *m_receiver, VirtualFamilyAMouse::kVendorInterface));
    const QStringList log = takeLog();
    QCOMPARE(log.value(0), QStringLiteral("FindHIDDevice"));
    QVERIFY(log.contains(logLine));
}

void TestFamilyATransport::transactionDone()
{
    QVERIFY(m_t->InitDevice());
    const BYTE request[] = {0xA4, 0x04, 0x80, 0x04, 0x00, 0x00};
    BYTE reply[8] = {};
    QVERIFY(m_t->Transaction(request, sizeof request, reply, sizeof reply));
    // The echo firmware answers status 1 followed by the request, and status 1 is what marks
    // success (see transactionRetries).
    QCOMPARE(int(reply[0]), 1);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(reply + 1), 6), QByteArray::fromHex("a40480040000"));
    QCOMPARE(m_fw->requests.value(0).left(6), QByteArray::fromHex("a40480040000"));
    QCOMPARE(m_fw->links.value(0), FamilyALink::Cable);
    const QStringList log = takeLog();
    // The log text must match exactly, spelling included.
    QVERIFY(log.contains(QStringLiteral("ReapeatCount: 0 0 4")));
    // 164 is 0xA4, the request's first byte, logged in decimal.
    QVERIFY(log.contains(QStringLiteral("write func: 164")));
}

void TestFamilyATransport::transactionRetries_data()
{
    QTest::addColumn<int>("busyPolls");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("oddStatus"); // requests answered with status 7
    QTest::addColumn<int>("failedWrites");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("writes"); // output reports that reached the mouse
    QTest::addColumn<int>("polls");  // input reports read

    // Busy on every read of every attempt: one write, 4 x 25 polls, failure.
    QTest::newRow("busy forever") << INT_MAX << 0 << 0 << 0 << false << 1 << 100;
    // A failure status ends the attempt after one poll; the resend is answered as done, giving 2
    // writes and 2 polls.
    QTest::newRow("one failure status, then done") << 0 << 1 << 0 << 0 << true << 2 << 2;
    // Four attempts of one write and one poll each, all answered with failure.
    QTest::newRow("failure status every time") << 0 << 10 << 0 << 0 << false << 4 << 4;
    // Status 7 is polled all 25 times without a resend, then resent and done on the first poll: 25
    // + 1 = 26 polls.
    QTest::newRow("unknown status is resent") << 0 << 0 << 1 << 0 << true << 2 << 26;
    // The failed write is not counted, since only successful outputs are, which leaves the retry's
    // write and its single poll.
    QTest::newRow("failed write is resent") << 0 << 0 << 0 << 1 << true << 1 << 1;
    // One failed write per attempt across all four, and no poll after any of them.
    QTest::newRow("every write fails") << 0 << 0 << 0 << 10 << false << 0 << 0;
}

void TestFamilyATransport::transactionRetries()
{
    QFETCH(int, busyPolls);
    QFETCH(int, failures);
    QFETCH(int, oddStatus);
    QFETCH(int, failedWrites);
    QFETCH(bool, ok);
    QFETCH(int, writes);
    QFETCH(int, polls);
    QVERIFY(m_t->InitDevice());
    m_cable->setBusyPolls(busyPolls);
    m_cable->failNextRequests(failures);
    if (oddStatus)
        m_cable->answerNextRequestsWithStatus(oddStatus, 7);
    m_cable->failNextWrites(failedWrites);
    // Dropped after InitDevice so the counts below cover this transaction alone.
    m_cable->clearTransfers();
    takeLog();

    const BYTE request[] = {0xA2, 0x00};
    BYTE reply[2] = {};
    QCOMPARE(m_t->Transaction(request, sizeof request, reply, sizeof reply), ok);
    // reply[0] is 1 exactly when the transaction succeeds.
    QCOMPARE(int(reply[0]) == 1, ok);

    int w = 0, p = 0;
    for (const VirtualTransfer &t : m_cable->transfers()) {
        if (t.kind == VirtualTransfer::Output && t.ok)
            ++w;
        if (t.kind == VirtualTransfer::GetInputReport)
            ++p;
    }
    QCOMPARE(w, writes);
    QCOMPARE(p, polls);
    const QStringList log = takeLog();
    // One "wFunc error" per failed write, capped at 4 because there are only four attempts.
    QCOMPARE(log.filter(QStringLiteral("wFunc error")).size(), qMin(failedWrites, 4));
    if (failedWrites)
        QVERIFY(log.filter(QStringLiteral("WriteFile Failed, Error Code")).size() > 0);
}

void TestFamilyATransport::busyForAFewPollsNeedsNoResend()
{
    QVERIFY(m_t->InitDevice());
    m_cable->setBusyPolls(30); // more than one poll's 25 reads
    const BYTE request[] = {0xA3, 0x00};
    BYTE reply[5] = {};
    QVERIFY(m_t->Transaction(request, sizeof request, reply, sizeof reply));
    // A busy status keeps the transport polling into the next attempt without writing the request
    // again.
    QCOMPARE(m_cable->outputReports(VirtualFamilyAMouse::kVendorInterface).size(), 1);
    QVERIFY(takeLog().contains(QStringLiteral("ReapeatCount: 1 2 4")));
}

void TestFamilyATransport::replyNeverLandsInTheRequest()
{
    QVERIFY(m_t->InitDevice());
    // A 6-byte request with a 28-byte reply: the reply goes to the transport's buffer.
    const BYTE request[6] = {0xA4, 24, 0x00, 0x10, 0x00, 0x00};
    const QByteArray before(reinterpret_cast<const char *>(request), 6);
    // This overload puts the reply into the transport's own buffer, read back through reply().
    QVERIFY(m_t->Transaction(request, sizeof request, 28));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(request), 6), before);
    QCOMPARE(int(m_t->reply()[0]), 1);
    // The echoed reply starts with status 1 and then the request's first byte.
    QCOMPARE(int(m_t->reply()[1]), 0xA4);
    BYTE reply[33];
    // 33 bytes is larger than a 32-byte report and is refused, as are an empty and a null request
    // below.
    QVERIFY(!m_t->Transaction(request, sizeof request, reply, 33)); // larger than a report
    QVERIFY(!m_t->Transaction(request, 0, reply, 8));
    QVERIFY(!m_t->Transaction(nullptr, 6, reply, 8));
}

void TestFamilyATransport::readInputReport()
{
    BYTE reply[4] = {};
    QVERIFY(!m_t->ReadInputReport(reply, 4)); // not open
    QVERIFY(m_t->InitDevice());
    const BYTE cmd[] = {0xAA, 0x00, 0x00, 0x00};
    QVERIFY(m_t->SendCommandWithoutLink(cmd, 4));
    QVERIFY(m_t->ReadInputReport(reply, 4));
    // Status 1, then the echoed command bytes.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(reply), 4), QByteArray::fromHex("01aa0000"));
    QVERIFY(!m_t->ReadInputReport(reply, 33));
    QVERIFY(!m_t->ReadInputReport(nullptr, 4));
    // Only the next read fails, which logs exactly one "GetInputReport Failed" line.
    m_cable->failNextReads(1);
    QVERIFY(!m_t->ReadInputReport(reply, 4));
    QVERIFY(takeLog().filter(QRegularExpression("^GetInputReport Failed, Error Code \\d+")).size() == 1);
}

void TestFamilyATransport::missingLibrary()
{
    // With no back end, InitDevice behaves as if the HID library could not be loaded.
    setHidBackend(nullptr);
    takeLog();
    QVERIFY(!m_t->InitDevice());
    QVERIFY(!m_t->isOpen());
    QCOMPARE(m_t->lastOpenError(), HidOpenError::NoBackend);
    // "FindHIDDevice", the close of nothing, "load dll failed." and nothing else.
    QCOMPARE(takeLog(), (QStringList{QStringLiteral("FindHIDDevice"), QStringLiteral("USBDriver520::UnInitDevice()"),
                                     QStringLiteral("load dll failed.")}));
    const BYTE request[] = {0xA2, 0x00};
    // Without an open device a transaction fails at once.
    QVERIFY(!m_t->Transaction(request, 2, 2));
}

void TestFamilyATransport::missingVendorInterface()
{
    m_cable->setInterfaceMissing(VirtualFamilyAMouse::kVendorInterface, true);
    QVERIFY(!m_t->InitDevice());
    QCOMPARE(m_t->lastOpenError(), HidOpenError::NotFound);
    // Once the mouse is unplugged, restoring its interface does not make it findable again.
    m_bus->unplug(m_cable);
    m_cable->setInterfaceMissing(VirtualFamilyAMouse::kVendorInterface, false);
    QVERIFY(!m_t->InitDevice()); // unplugged
}

void TestFamilyATransport::permissionProblemIsNamed()
{
    // A denied open is reported as PermissionDenied, and the process-wide problem text names the
    // udev rules file.
    m_cable->setOpenDenied(true);
    QVERIFY(!m_t->InitDevice());
    QCOMPARE(m_t->lastOpenError(), HidOpenError::PermissionDenied);
    QVERIFY(hidPermissionProblem().contains(udevRulesFileName()));
    QVERIFY(takeLog().filter(QStringLiteral("No permission to open the mouse")).size() == 1);
}

void TestFamilyATransport::unplugDuringTransaction()
{
    QVERIFY(m_t->InitDevice());
    m_cable->setBusyPolls(INT_MAX);
    m_cable->unplugAfterTransfers(3); // the write and two polls, then gone
    const BYTE request[] = {0xA5, 0x04, 0x80, 0x04, 0x00, 0x00, 1, 2, 3, 4};
    // The mouse disappears after the write and two polls, so the transaction fails and the mouse
    // is no longer plugged.
    QVERIFY(!m_t->Transaction(request, sizeof request, 1));
    QVERIFY(!m_cable->isPlugged());
    const QStringList log = takeLog();
    QVERIFY(log.filter(QStringLiteral("GetInputReport Failed")).size() > 0);
    // Busy was the last status seen, so the remaining attempts poll without a resend.
    QCOMPARE(log.filter(QStringLiteral("wFunc error")).size(), 0);
    // After the unplug even a plain send fails.
    QVERIFY(!m_t->SendCommand(request, 2));
}

void TestFamilyATransport::unplugFromAnotherThread()
{
    // Real pacing, so the transaction is still running when the mouse goes.
    m_t->setPacing(FamilyAPacing());
    QVERIFY(m_t->InitDevice());
    m_cable->setBusyPolls(INT_MAX);
    std::atomic_bool done{false};
    bool result = true;
    QElapsedTimer timer;
    timer.start();
    std::thread worker([&] {
        const BYTE request[] = {0xA3, 0x00};
        result = m_t->Transaction(request, 2, 5);
        done = true;
    });
    // Gives the worker time to start polling before the mouse goes.
    QThread::msleep(50);
    m_bus->unplug(m_cable);
    // result is read only after join, so the two threads never touch it at the same time.
    worker.join();
    QVERIFY(done);
    QVERIFY(!result);
    // Bounded by the pacing: 4 x 25 polls of 10 ms, plus slack for a loaded machine.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestFamilyATransport::reopenClosesTheFirstHandle()
{
    QVERIFY(m_t->InitDevice());
    // The second open first closes the handle of the first, which the two log lines below show.
    QVERIFY(m_t->InitDevice());
    const QStringList log = takeLog();
    QVERIFY(log.contains(QStringLiteral("UnInitDevice CloseHandle")));
    QVERIFY(log.contains(QStringLiteral("UnInitDevice FreeLibrary Result true")));
    m_t->UnInitDevice();
    QVERIFY(!m_t->isOpen());
    const BYTE cmd[] = {0xA7};
    // Once UnInitDevice has run, sends fail.
    QVERIFY(!m_t->SendCommand(cmd, 1));
}

void TestFamilyATransport::traceShowsTheWire()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.txt"));
    // Returns false when the trace file cannot be set up.
    QVERIFY(setHidTraceFile(file));
    QVERIFY(m_t->InitDevice());
    const BYTE request[] = {0xA4, 0x04, 0x80, 0x04, 0x00, 0x00};
    QVERIFY(m_t->Transaction(request, sizeof request, 8));
    // Tracing is switched off before the file is read.
    setHidTraceFile(QString());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for the request sent and one for the reply.
    QCOMPARE(lines.size(), 2);
    // section(' ', 1) drops the first space-separated field; the frame begins with 0xBA and the
    // cable's 0xFF link byte.
    QVERIFY(lines[0].section(' ', 1).startsWith(QLatin1String("tx out 1209:0002 ba ff a4 04 80 04 00 00 00")));
    // The reply carries 0xBA, status 1, then the echoed request.
    QVERIFY(lines[1].section(' ', 1).startsWith(QLatin1String("rx in 1209:0002 ba 01 a4 04 80 04")));
}

// Runs the tests without a GUI, under a QCoreApplication.
QTEST_GUILESS_MAIN(TestFamilyATransport)
#include "tst_familyatransport.moc"
