// The device session's rules against emulated mice, with no window: plug and
// unplug, an unplug while the open is under way, two mice and the picker's
// choice (scan polling or following device notices), a receiver paired with
// another model, failed opens and their retries, the pause and resume around a
// flash, devices waiting for firmware, and the blocking mode kxctl uses.
//
// The scan is stepped by hand (scanOnce on its thread) unless a row lets it
// run by itself; the coordinator runs on its thread without transport pauses.
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "device/devicesession.h"
#include "emulatedmouse.h"
#include "emulator/emulate.h"
#include "emulator/nuc123bootloader.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/sharedtypes.h"
#include "storage/paths.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Presence = DeviceState::Presence;
Q_DECLARE_METATYPE(DeviceState::Presence)
Q_DECLARE_METATYPE(DeviceState::Link)

class TestDeviceSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void plugOpensAndUnplugCloses_data();
    void plugOpensAndUnplugCloses();
    void unplugDuringOpenLeavesNothingOpen_data();
    void unplugDuringOpenLeavesNothingOpen();
    void pickersChoiceIsTheMouseServed_data();
    void pickersChoiceIsTheMouseServed();
    void receiverOfAnotherModelIsNotAskedAgain_data();
    void receiverOfAnotherModelIsNotAskedAgain();
    void failedOpensAreRetriedUntilTheLimit_data();
    void failedOpensAreRetriedUntilTheLimit();
    void flashPausesReactionsAndResumesFromTheSession_data();
    void flashPausesReactionsAndResumesFromTheSession();
    void devicesWaitingForFirmwareAreOfferedTheUpdate_data();
    void devicesWaitingForFirmwareAreOfferedTheUpdate();
    void nuc123BootLoaderIsAnnouncedNotOpened();
    void blockingModeSettlesBeforeItReturns_data();
    void blockingModeSettlesBeforeItReturns();

private:
    DeviceSession *makeSession(const std::function<void(DeviceSession::Options &)> &adjust = {});
    void scan();
    bool coordinatorOpen();
    QList<Presence> presences() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EmulatedHid> m_hid;
    std::unique_ptr<DeviceSession> m_session;
    QList<DeviceState> m_states; // every announcement, oldest first
    int m_openRequests = 0;
    QList<int> m_offers;
};

void TestDeviceSession::initTestCase() { registerSharedMetaTypes(); }

void TestDeviceSession::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    KxPaths::setDataRootOverride(m_dir->path());
    m_hid = std::make_unique<EmulatedHid>();
    m_states.clear();
    m_openRequests = 0;
    m_offers.clear();
}

void TestDeviceSession::cleanup()
{
    m_session.reset();
    m_hid.reset();
    KxPaths::setDataRootOverride(QString());
    m_dir.reset();
}

DeviceSession *TestDeviceSession::makeSession(const std::function<void(DeviceSession::Options &)> &adjust)
{
    DeviceSession::Options o;
    o.startScan = false;
    o.openRetryMs = 3600 * 1000; // a retry never comes by itself unless a row asks for it
    o.setupCoordinator = [](DCDataHandle *h) {
        h->setFamilyAPacing(noWaitPacing());
        h->setFamilyBPacing(noWaitPacingB());
        h->setReceiverAckDelayMs(0);
    };
    if (adjust)
        adjust(o);
    m_session = std::make_unique<DeviceSession>(o);
    connect(m_session.get(), &DeviceSession::stateChanged, this,
            [this](const DeviceState &state) { m_states << state; });
    connect(m_session.get(), &DeviceSession::openRequested, this, [this] { ++m_openRequests; });
    connect(m_session.get(), &DeviceSession::updateOffered, this, [this](int type) { m_offers << type; });
    return m_session.get();
}

void TestDeviceSession::scan()
{
    CheckDevice *s = m_session->presenceScan();
    QVERIFY(QMetaObject::invokeMethod(
        s, [s] { s->scanOnce(); }, Qt::BlockingQueuedConnection));
}

bool TestDeviceSession::coordinatorOpen()
{
    DCDataHandle *h = m_session->coordinator();
    bool open = false;
    QMetaObject::invokeMethod(
        h, [h] { return h->isOpen(); }, Qt::BlockingQueuedConnection, &open);
    return open;
}

QList<Presence> TestDeviceSession::presences() const
{
    // What changed, leaving out announcements made before the first news
    // (the list of present mice comes before the report).
    QList<Presence> list;
    for (const DeviceState &s : m_states)
        if ((list.isEmpty() && s.presence != Presence::Absent) || (!list.isEmpty() && list.last() != s.presence))
            list << s.presence;
    return list;
}

// --- plug and unplug

void TestDeviceSession::plugOpensAndUnplugCloses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mouseType");
    QTest::addColumn<DeviceState::Link>("link");
    QTest::newRow("KX520 on its cable") << "kx520" << 11 << DeviceState::Link::Cable;
    QTest::newRow("KX520 through its receiver") << "kx520:receiver" << 11 << DeviceState::Link::Receiver;
    QTest::newRow("RA440 on its cable") << "ra440" << 13 << DeviceState::Link::Cable;
    QTest::newRow("KX420 on its cable") << "kx420" << 2 << DeviceState::Link::Cable;
}

void TestDeviceSession::plugOpensAndUnplugCloses()
{
    QFETCH(QString, name);
    QFETCH(int, mouseType);
    QFETCH(DeviceState::Link, link);
    DeviceSession *s = makeSession();
    QCOMPARE(s->state().presence, Presence::Absent);

    auto mouse = m_hid->plug(name);
    for (int round = 0; round < 2; ++round) {
        m_states.clear();
        scan();
        QTRY_VERIFY(s->state().isOpen());
        QCOMPARE(presences(), (QList<Presence>{Presence::Opening, Presence::Open}));
        QCOMPARE(s->state().mouseType, mouseType);
        QCOMPARE(s->state().link, link);
        QCOMPARE(s->state().productId, mouse->productId());
        QCOMPARE(s->state().openAttempts, 0);
        QVERIFY(!s->isOpenRetryPending());
        // Read after the open: the configuration the mouse holds and its firmware.
        QTRY_VERIFY(s->state().firmwareVersion > 0);
        QTRY_VERIFY(s->state().isFree());
        QVERIFY(s->state().configuration >= 1 && s->state().configuration <= 5);
        QCOMPARE(MouseType.load(), mouseType);

        m_hid->bus()->unplug(mouse);
        scan();
        QTRY_COMPARE(s->state().presence, Presence::Absent);
        QCOMPARE(s->state().mouseType, 0);
        QCOMPARE(s->state().link, DeviceState::Link::None);
        QVERIFY(!s->state().isFree());
        // The coordinator closed the mouse.
        QTRY_COMPARE(MouseType.load(), 0);
        QVERIFY(!coordinatorOpen());
        m_hid->bus()->plug(mouse);
    }
    QCOMPARE(m_openRequests, 2);
}

// The mouse goes while its open is under way: whatever the coordinator answers
// then, the session stays without a mouse, asks nothing again and the
// coordinator ends closed.
void TestDeviceSession::unplugDuringOpenLeavesNothingOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("goneFromTheBus");
    QTest::newRow("cable, answer still comes") << "kx520" << false;
    QTest::newRow("cable, gone from the bus") << "kx520" << true;
    QTest::newRow("receiver, gone from the bus") << "kx520:receiver" << true;
    QTest::newRow("family B, answer still comes") << "kx510" << false;
}

void TestDeviceSession::unplugDuringOpenLeavesNothingOpen()
{
    QFETCH(QString, name);
    QFETCH(bool, goneFromTheBus);
    DeviceSession *s = makeSession();
    auto mouse = m_hid->plug(name);
    QSignalSpy results(s->coordinator(), &DCDataHandle::sig_OpenDeviceResult);
    // Reported and lost in one turn of the session's thread: the open is queued
    // to the coordinator, the loss comes before its answer.
    if (goneFromTheBus)
        m_hid->bus()->unplug(mouse);
    s->presenceReport(true, mouse->productId(), VENDOR_ID);
    QCOMPARE(s->state().presence, Presence::Opening);
    s->presenceReport(false, mouse->productId(), VENDOR_ID);
    QCOMPARE(s->state().presence, Presence::Absent);

    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.first().at(0).toBool(), !goneFromTheBus);
    QCoreApplication::processEvents(); // the answer reaches the session
    QCOMPARE(s->state().presence, Presence::Absent);
    QVERIFY(!s->isOpenRetryPending());
    QCOMPARE(s->state().openAttempts, 0);
    QCOMPARE(s->state().mouseType, 0);
    // The close queued behind the open closes what it opened.
    QTRY_VERIFY(!coordinatorOpen());
    QCOMPARE(m_openRequests, 1);
}

// --- two mice

// The scan runs by itself here, as in the program: once at start, then only on
// device notices, or (polling) every hour, so any open after the pick comes
// from the pick alone.
void TestDeviceSession::pickersChoiceIsTheMouseServed_data()
{
    QTest::addColumn<bool>("polling");
    QTest::addColumn<bool>("pickTheOther");
    QTest::newRow("polling, the other mouse") << true << true;
    QTest::newRow("polling, the open mouse") << true << false;
    QTest::newRow("device notices, the other mouse") << false << true;
    QTest::newRow("device notices, the open mouse") << false << false;
}

void TestDeviceSession::pickersChoiceIsTheMouseServed()
{
    QFETCH(bool, polling);
    QFETCH(bool, pickTheOther);
    if (polling)
        qputenv("KX_PRESENCE_POLL", "1");
    const auto restore = qScopeGuard([] { qunsetenv("KX_PRESENCE_POLL"); });
    const auto kx520 = m_hid->plug(QStringLiteral("kx520"));
    const auto kx510 = m_hid->plug(QStringLiteral("kx510"));
    DeviceSession *s = makeSession([](DeviceSession::Options &o) {
        o.startScan = true;
        o.scanIntervalMs = 3600 * 1000;
    });
    QTRY_VERIFY(s->state().isOpen());
    CheckDevice *scan = s->presenceScan();
    bool watching = false;
    QVERIFY(QMetaObject::invokeMethod(
        scan, [scan] { return scan->isWatching(); }, Qt::BlockingQueuedConnection, &watching));
    QCOMPARE(watching, !polling);
    // Both are listed for the picker, in the scan's order.
    QTRY_COMPARE(s->presentDevices().size(), 2);
    QVERIFY(s->presentDevices().contains(kx520->productId()));
    QVERIFY(s->presentDevices().contains(kx510->productId()));

    const USHORT open = s->state().productId;
    const USHORT other = open == kx520->productId() ? kx510->productId() : kx520->productId();
    const USHORT wanted = pickTheOther ? other : open;
    const int requestsBefore = m_openRequests;
    s->choose(wanted);

    if (pickTheOther) {
        // The first is closed, the second opened, on the scan the pick itself runs.
        QTRY_COMPARE(s->state().productId, wanted);
        QTRY_VERIFY(s->state().isOpen());
        QCOMPARE(m_openRequests, requestsBefore + 1);
        QCOMPARE(s->state().mouseType, modelByProductId(wanted)->type);
        QTRY_COMPARE(MouseType.load(), modelByProductId(wanted)->type);
        // The picked mouse is unplugged: the other one is served again.
        m_hid->bus()->unplug(pickTheOther && wanted == kx510->productId() ? kx510 : kx520);
        QMetaObject::invokeMethod(
            scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection);
        QTRY_COMPARE(s->state().productId, open);
        QTRY_VERIFY(s->state().isOpen());
        QTRY_COMPARE(s->presentDevices().size(), 1);
    } else {
        // Whatever the scan might do, it has done once this call returns.
        QVERIFY(QMetaObject::invokeMethod(
            scan, [] {}, Qt::BlockingQueuedConnection));
        QCoreApplication::processEvents();
        QCOMPARE(m_openRequests, requestsBefore);
        QVERIFY(s->state().isOpen());
        QCOMPARE(s->state().productId, open);
    }
}

// --- opens that fail

void TestDeviceSession::receiverOfAnotherModelIsNotAskedAgain_data()
{
    QTest::addColumn<uint>("receiverPid");
    QTest::addColumn<int>("receiverType");
    QTest::addColumn<int>("mouseType");
    QTest::newRow("KX520 receiver, RA440 behind it") << uint(PID_KX520_RECEIVER) << 11 << 13;
    QTest::newRow("RA440 receiver, KX520 behind it") << uint(PID_RA440_RECEIVER) << 13 << 11;
}

void TestDeviceSession::receiverOfAnotherModelIsNotAskedAgain()
{
    QFETCH(uint, receiverPid);
    QFETCH(int, receiverType);
    QFETCH(int, mouseType);
    DeviceSession *s = makeSession([](DeviceSession::Options &o) { o.openRetryMs = 1; });
    QSignalSpy warnings(s->coordinator(), &DCDataHandle::sig_ShowWarningDialog);
    auto mouseFw = makeFamilyAMouseFirmware(mouseType);
    m_hid->bus()->plug(std::make_shared<VirtualFamilyAMouse>(USHORT(receiverPid), VirtualFamilyAMouse::Kind::Receiver,
                                                             mouseFw,
                                                             makeFamilyAReceiverFirmware(receiverType, mouseFw)));
    scan();
    QTRY_COMPARE(s->state().presence, Presence::Mismatch);
    QTRY_COMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().at(0).toInt(), DeviceSession::kMismatchWarning);
    // Told once: even with a retry due at once, nothing is asked again.
    QTest::qWait(50);
    QCOMPARE(s->state().presence, Presence::Mismatch);
    QVERIFY(!s->isOpenRetryPending());
    QCOMPARE(s->state().openAttempts, 1);
    QCOMPARE(m_openRequests, 1);
    QCOMPARE(s->state().mouseType, 0);
}

void TestDeviceSession::failedOpensAreRetriedUntilTheLimit_data()
{
    QTest::addColumn<bool>("denied");
    QTest::addColumn<Presence>("ends");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("attempts");
    // Present, but its vendor interface never answers: asked again after every
    // failure, on the retry timer alone, until the 100th request gives up.
    QTest::newRow("never answers") << false << Presence::GaveUp << DeviceSession::kMaxOpenAttempts - 1
                                   << DeviceSession::kMaxOpenAttempts;
    // No access: the coordinator says why, and nothing is retried behind the user's back.
    QTest::newRow("access denied") << true << Presence::OpenFailed << 1 << 1;
}

void TestDeviceSession::failedOpensAreRetriedUntilTheLimit()
{
    QFETCH(bool, denied);
    QFETCH(Presence, ends);
    QFETCH(int, requests);
    QFETCH(int, attempts);
    DeviceSession *s = makeSession([](DeviceSession::Options &o) { o.openRetryMs = 1; });
    QSignalSpy results(s->coordinator(), &DCDataHandle::sig_OpenDeviceResult);
    auto dev = emulate(QStringLiteral("kx520"));
    if (denied)
        dev->setOpenDenied(true);
    else
        dev->setInterfaceMissing(dev->findInterface(0xFF00, 0x0E), true);
    m_hid->bus()->plug(dev);
    scan();
    QTRY_COMPARE(s->state().presence, ends);
    QTRY_COMPARE(results.size(), requests);
    QTest::qWait(20); // nothing more follows
    QCOMPARE(m_openRequests, requests);
    QCOMPARE(s->state().openAttempts, attempts);
    QVERIFY(!s->isOpenRetryPending());
    QCOMPARE(s->state().presence, ends);

    // The mouse goes: the count starts again.
    m_hid->bus()->unplug(dev);
    scan();
    QTRY_COMPARE(s->state().presence, Presence::Absent);
    QCOMPARE(s->state().openAttempts, 0);
}

// --- flashing

void TestDeviceSession::flashPausesReactionsAndResumesFromTheSession_data()
{
    QTest::addColumn<bool>("backAfterTheFlash");
    QTest::newRow("mouse back after the flash") << true;
    QTest::newRow("mouse left in its boot loader") << false;
}

void TestDeviceSession::flashPausesReactionsAndResumesFromTheSession()
{
    QFETCH(bool, backAfterTheFlash);
    DeviceSession *s = makeSession();
    auto mouse = m_hid->plug(QStringLiteral("kx520"));
    CheckDevice *scan = s->presenceScan();
    QMetaObject::invokeMethod(scan, &CheckDevice::startTheTimer, Qt::BlockingQueuedConnection);
    QTRY_VERIFY(s->state().isOpen());
    const int requestsBefore = m_openRequests;

    // The user asks for the flash; the coordinator pauses the scan for it.
    s->flashStarting();
    QCOMPARE(s->state().flash, DeviceState::Flash::Running);
    QVERIFY(!s->state().isFree());
    DCDataHandle *h = s->coordinator();
    QMetaObject::invokeMethod(
        h, [h] { Q_EMIT h->sig_StopCheckDeviceTimer(); }, Qt::BlockingQueuedConnection);
    QTRY_VERIFY(!scan->isScanning());

    // The mouse leaves for its boot loader: the report is held, nothing changes.
    m_hid->bus()->unplug(mouse);
    QMetaObject::invokeMethod(
        scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    QVERIFY(s->state().isOpen());
    QCOMPARE(s->state().productId, mouse->productId());
    if (backAfterTheFlash)
        m_hid->bus()->plug(mouse);

    // The flash ends: the scan resumes from what the session holds.
    QMetaObject::invokeMethod(
        h, [h] { Q_EMIT h->sig_StartCheckDeviceTimer(); }, Qt::BlockingQueuedConnection);
    QTRY_COMPARE(s->state().flash, DeviceState::Flash::None);
    QTRY_VERIFY(scan->isScanning());
    if (backAfterTheFlash) {
        // No news: the mouse is where the session left it, nothing reopened by the scan.
        QVERIFY(QMetaObject::invokeMethod(
            scan, [] {}, Qt::BlockingQueuedConnection));
        QCoreApplication::processEvents();
        QVERIFY(s->state().isOpen());
        QCOMPARE(m_openRequests, requestsBefore);
    } else {
        // What differs now is reported: the mouse is gone.
        QTRY_COMPARE(s->state().presence, Presence::Absent);
        QCOMPARE(m_openRequests, requestsBefore);
    }
}

// --- devices that wait for firmware

void TestDeviceSession::devicesWaitingForFirmwareAreOfferedTheUpdate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("updaterRuns");
    QTest::addColumn<int>("offered"); // model offered the update, -1: none
    QTest::newRow("RA440 in update mode") << "ra440:update" << false << 13;
    QTest::newRow("KX510 boot loader") << "kx510:boot" << false << 3;
    QTest::newRow("update mode while the maker's updater runs") << "ra440:update" << true << 13;
    // The maker's updater has the boot-loader device: it is asked for as any device.
    QTest::newRow("KX510 boot loader while the maker's updater runs") << "kx510:boot" << true << -1;
}

void TestDeviceSession::devicesWaitingForFirmwareAreOfferedTheUpdate()
{
    QFETCH(QString, name);
    QFETCH(bool, updaterRuns);
    QFETCH(int, offered);
    DeviceSession *s = makeSession(
        [updaterRuns](DeviceSession::Options &o) { o.isUpdaterRunning = [updaterRuns] { return updaterRuns; }; });
    m_hid->plug(name);
    scan();
    if (offered >= 0) {
        QTRY_COMPARE(m_offers, QList<int>{offered});
        QCOMPARE(s->state().presence, Presence::UpdateMode);
        QCOMPARE(s->state().updateMouseType, offered);
        QCOMPARE(m_openRequests, 0);
    } else {
        QTRY_COMPARE(m_openRequests, 1);
        QVERIFY(m_offers.isEmpty());
    }
    QVERIFY(!s->state().isOpen());

    // It goes: back to no mouse.
    m_hid->bus()->unplugAll();
    scan();
    QTRY_COMPARE(s->state().presence, Presence::Absent);
    QCOMPARE(m_offers.size(), offered >= 0 ? 1 : 0);
}

void TestDeviceSession::nuc123BootLoaderIsAnnouncedNotOpened()
{
    DeviceSession *s = makeSession();
    auto app = std::dynamic_pointer_cast<VirtualFamilyAMouse>(emulate(QStringLiteral("kx520")));
    QVERIFY(app);
    auto flasher = VirtualNuc123Flasher::attach(m_hid->sharedBus(), app, 0);
    flasher->startInBootLoader();
    scan();
    QTRY_VERIFY(s->state().bootLoaderWaiting);
    QCOMPARE(s->state().presence, Presence::Absent);
    QCOMPARE(m_openRequests, 0);
    QVERIFY(m_offers.isEmpty());
    m_hid->bus()->unplug(flasher->bootLoader());
    scan();
    QTRY_VERIFY(!s->state().bootLoaderWaiting);
}

// --- kxctl's mode

void TestDeviceSession::blockingModeSettlesBeforeItReturns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Presence>("presence");
    QTest::addColumn<int>("mouseType");
    QTest::addColumn<bool>("bootLoaderWaiting");
    QTest::newRow("nothing") << "" << Presence::Absent << 0 << false;
    QTest::newRow("KX520 on its cable") << "kx520" << Presence::Open << 11 << false;
    QTest::newRow("KX520 through its receiver") << "kx520:receiver" << Presence::Open << 11 << false;
    QTest::newRow("KX510") << "kx510" << Presence::Open << 3 << false;
    QTest::newRow("RA440 in update mode") << "ra440:update" << Presence::UpdateMode << 0 << false;
    QTest::newRow("KX510 boot loader") << "kx510:boot" << Presence::UpdateMode << 0 << false;
    QTest::newRow("KX520 waiting in its boot loader") << "kx520:bootloader" << Presence::Absent << 0 << true;
}

void TestDeviceSession::blockingModeSettlesBeforeItReturns()
{
    QFETCH(QString, name);
    QFETCH(Presence, presence);
    QFETCH(int, mouseType);
    QFETCH(bool, bootLoaderWaiting);
    // "bootloader" builds its device on the process-wide emulator bus.
    const bool onEmulatorBus = name.endsWith(QLatin1String(":bootloader"));
    std::unique_ptr<HidBackendScope> scope;
    if (onEmulatorBus) {
        scope = std::make_unique<HidBackendScope>(emulatorBus());
        emulatorBus()->plug(emulate(name));
    } else if (!name.isEmpty()) {
        m_hid->plug(name);
    }
    DeviceSession *s = makeSession([](DeviceSession::Options &o) {
        o.blocking = true;
        o.openRetryMs = -1;
    });
    const DeviceState &state = s->openChosen();
    QCOMPARE(state.presence, presence);
    QCOMPARE(state.mouseType, mouseType);
    QCOMPARE(state.bootLoaderWaiting, bootLoaderWaiting);
    QVERIFY(!s->isOpenRetryPending());
    if (presence == Presence::Open) {
        QVERIFY(state.firmwareVersion > 0);
        int pid = 0;
        s->runOnDevice([&pid](DCDataHandle *h) { pid = h->currentProductId(); });
        QCOMPARE(pid, int(state.productId));
    }
    m_session.reset();
    if (onEmulatorBus)
        emulatorBus()->unplugAll();
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_devicesession.moc"
