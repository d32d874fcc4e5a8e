// The power-saving adaptor with a family A driver on a device thread of its
// own, against an emulated KX520: the state read from the mouse, the exchange
// kept on the device thread and out of the way of the thread's other work, and
// a driver that is replaced or deleted never being reached afterwards.
#include "device/kpowersavingadaptor.h"
#include "emulatedmouse.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/usbdriver520.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
constexpr quint32 kBehaviourWordBlock1 = 0x400 + 0x4AC; // byte 3: 0 = power saving on
} // namespace

class TestKPowerSavingAdaptor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void withoutDriverNothingIsRead();
    void refreshFromAnotherThread_data();
    void refreshFromAnotherThread();
    void refreshOnTheDeviceThreadIsImmediate();
    void waitsForTheDeviceThreadsOwnWork();
    void failedReadKeepsTheState();
    void deletedDriverIsLetGo();
    void driverDeletedBeforeAPostedRefreshRan();
    void replacedDriver();

private:
    // Runs f on the device thread and waits for it.
    template <typename F> void onDevice(F f) { QMetaObject::invokeMethod(m_worker, f, Qt::BlockingQueuedConnection); }
    USBDriver520 *openDriver(); // created and opened on the device thread
    void setMouseFlag(bool powerSavingOn);

    std::unique_ptr<EmulatedHid> m_hid;
    std::shared_ptr<VirtualFamilyAMouse> m_mouse;
    std::shared_ptr<FamilyAMouseFirmware> m_firmware;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
    QList<USBDriver520 *> m_drivers; // deleted on the device thread at cleanup
};

void TestKPowerSavingAdaptor::init()
{
    m_hid = std::make_unique<EmulatedHid>();
    m_mouse = std::dynamic_pointer_cast<VirtualFamilyAMouse>(m_hid->plug(QStringLiteral("kx520")));
    QVERIFY(m_mouse);
    m_firmware = familyAMouseOf(m_mouse);
    QVERIFY(m_firmware);

    m_thread = new QThread;
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    m_thread->start();
    KPowerSavingAdaptor::instance()->clearDriver();
    KPowerSavingAdaptor::instance()->setState(false);
}

void TestKPowerSavingAdaptor::cleanup()
{
    KPowerSavingAdaptor::instance()->disconnect(this);
    QList<USBDriver520 *> drivers = m_drivers;
    onDevice([drivers] { qDeleteAll(drivers); });
    m_drivers.clear();
    QVERIFY(!KPowerSavingAdaptor::instance()->hasDriver());
    onDevice([this] { delete m_worker; });
    m_thread->quit();
    QVERIFY(m_thread->wait(5000));
    delete m_thread;
    m_hid.reset();
}

namespace {
// What the coordinator does on the device thread: a driver for the KX520 on
// its cable, opened and given to the adaptor.
USBDriver520 *makeDriver()
{
    auto *driver = makeFamilyADriver(PID_KX520_CABLE, PID_KX520_RECEIVER, false).release();
    if (driver->InitDevice())
        KPowerSavingAdaptor::instance()->setDriver(driver);
    return driver;
}
} // namespace

USBDriver520 *TestKPowerSavingAdaptor::openDriver()
{
    USBDriver520 *driver = nullptr;
    onDevice([&driver] { driver = makeDriver(); });
    m_drivers.append(driver);
    return KPowerSavingAdaptor::instance()->hasDriver() ? driver : nullptr;
}

void TestKPowerSavingAdaptor::setMouseFlag(bool powerSavingOn)
{
    QByteArray word = m_firmware->memory(kBehaviourWordBlock1, 4);
    word[3] = char(powerSavingOn ? 0 : 1);
    m_firmware->setMemory(kBehaviourWordBlock1, word);
}

void TestKPowerSavingAdaptor::withoutDriverNothingIsRead()
{
    auto *adaptor = KPowerSavingAdaptor::instance();
    QCOMPARE(adaptor, KPowerSavingAdaptor::instance());
    QSignalSpy refreshed(adaptor, &KPowerSavingAdaptor::sig_Refreshed);
    adaptor->setState(true);
    QVERIFY(!adaptor->hasDriver());
    QVERIFY(!adaptor->refresh());
    QVERIFY(adaptor->state());
    QCOMPARE(refreshed.count(), 0);
    QCOMPARE(m_mouse->requestCount(), 0);
}

void TestKPowerSavingAdaptor::refreshFromAnotherThread_data()
{
    QTest::addColumn<bool>("powerSavingOn");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestKPowerSavingAdaptor::refreshFromAnotherThread()
{
    QFETCH(bool, powerSavingOn);
    QVERIFY(openDriver());
    auto *adaptor = KPowerSavingAdaptor::instance();
    adaptor->setState(!powerSavingOn);
    setMouseFlag(powerSavingOn);

    std::atomic<QThread *> exchangeThread{nullptr};
    connect(
        adaptor, &KPowerSavingAdaptor::sig_Refreshed, this,
        [&exchangeThread] { exchangeThread = QThread::currentThread(); }, Qt::DirectConnection);
    QList<QPair<bool, bool>> refreshed; // queued to this thread, as a window would get it
    connect(adaptor, &KPowerSavingAdaptor::sig_Refreshed, this, [&refreshed](bool ok, bool on) {
        refreshed.append({ok, on});
    });

    QVERIFY(adaptor->refresh()); // handed over, not done here
    QTRY_COMPARE(refreshed.size(), 1);
    QCOMPARE(refreshed.at(0), qMakePair(true, powerSavingOn));
    QCOMPARE(adaptor->state(), powerSavingOn);
    QCOMPARE(exchangeThread.load(), m_thread);
}

void TestKPowerSavingAdaptor::refreshOnTheDeviceThreadIsImmediate()
{
    QVERIFY(openDriver());
    setMouseFlag(true);
    bool ok = false;
    bool state = false;
    onDevice([&] {
        ok = KPowerSavingAdaptor::instance()->refresh();
        state = KPowerSavingAdaptor::instance()->state();
    });
    QVERIFY(ok);
    QVERIFY(state);
}

void TestKPowerSavingAdaptor::waitsForTheDeviceThreadsOwnWork()
{
    // The device thread is busy (a coordinator exchange, say): the refresh
    // asked meanwhile must not touch the mouse until that work is done.
    QVERIFY(openDriver());
    setMouseFlag(true);
    auto *adaptor = KPowerSavingAdaptor::instance();
    int refreshed = 0;
    connect(adaptor, &KPowerSavingAdaptor::sig_Refreshed, this, [&refreshed] { ++refreshed; });

    QSemaphore started, release;
    QMetaObject::invokeMethod(m_worker, [&] {
        started.release();
        release.acquire();
    });
    started.acquire();
    const int before = m_mouse->requestCount();
    QVERIFY(adaptor->refresh());
    QVERIFY(adaptor->refresh()); // a second request while one is pending adds nothing
    QCOMPARE(m_mouse->requestCount(), before);
    release.release();

    QTRY_COMPARE(refreshed, 1);
    QVERIFY(m_mouse->requestCount() > before);
    onDevice([] {}); // everything queued has run
    QCoreApplication::processEvents();
    QCOMPARE(refreshed, 1);
    QVERIFY(adaptor->state());
}

void TestKPowerSavingAdaptor::failedReadKeepsTheState()
{
    QVERIFY(openDriver());
    auto *adaptor = KPowerSavingAdaptor::instance();
    adaptor->setState(true);
    m_hid->bus()->unplug(m_mouse);
    QSignalSpy refreshed(adaptor, &KPowerSavingAdaptor::sig_Refreshed);
    bool ok = true;
    onDevice([&] { ok = adaptor->refresh(); });
    QVERIFY(!ok);
    QVERIFY(adaptor->state());
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(refreshed.at(0).at(0).toBool(), false);
    QCOMPARE(refreshed.at(0).at(1).toBool(), true);
}

void TestKPowerSavingAdaptor::deletedDriverIsLetGo()
{
    USBDriver520 *driver = openDriver();
    QVERIFY(driver);
    auto *adaptor = KPowerSavingAdaptor::instance();
    QVERIFY(adaptor->hasDriver());
    // Deleted by its owner without telling the adaptor.
    m_drivers.removeAll(driver);
    onDevice([driver] { delete driver; });
    QVERIFY(!adaptor->hasDriver());
    adaptor->setState(true);
    QVERIFY(!adaptor->refresh());
    QVERIFY(adaptor->state());
}

void TestKPowerSavingAdaptor::driverDeletedBeforeAPostedRefreshRan()
{
    USBDriver520 *driver = openDriver();
    QVERIFY(driver);
    m_drivers.removeAll(driver);
    auto *adaptor = KPowerSavingAdaptor::instance();
    std::atomic_int refreshes{0};
    connect(
        adaptor, &KPowerSavingAdaptor::sig_Refreshed, this, [&refreshes] { ++refreshes; }, Qt::DirectConnection);

    QSemaphore started, release;
    QMetaObject::invokeMethod(m_worker, [&, driver] {
        started.release();
        release.acquire();
        KPowerSavingAdaptor::instance()->clearDriver(driver); // the coordinator's close routine
        delete driver;
    });
    started.acquire();
    QVERIFY(adaptor->refresh()); // posted while the driver still existed
    const int before = m_mouse->requestCount();
    release.release();
    onDevice([] {});
    QCOMPARE(refreshes.load(), 0);
    QCOMPARE(m_mouse->requestCount(), before);
    QVERIFY(!adaptor->refresh());

    // The lost refresh does not hold up the next driver's.
    QVERIFY(openDriver());
    QVERIFY(adaptor->refresh());
    QTRY_COMPARE(refreshes.load(), 1);
}

void TestKPowerSavingAdaptor::replacedDriver()
{
    USBDriver520 *first = openDriver();
    QVERIFY(first);
    auto *adaptor = KPowerSavingAdaptor::instance();

    // A refresh posted for the first driver does nothing once another replaced it.
    std::atomic_int refreshes{0};
    connect(
        adaptor, &KPowerSavingAdaptor::sig_Refreshed, this, [&refreshes] { ++refreshes; }, Qt::DirectConnection);
    QSemaphore started, release;
    USBDriver520 *second = nullptr;
    QMetaObject::invokeMethod(m_worker, [&] {
        started.release();
        release.acquire();
        second = makeDriver(); // before the posted refresh gets its turn
    });
    started.acquire();
    QVERIFY(adaptor->refresh());
    release.release();
    onDevice([] {});
    QVERIFY(second);
    m_drivers.append(second);
    QVERIFY(adaptor->hasDriver());
    QCOMPARE(refreshes.load(), 0);

    // A late clear for the old driver leaves the new one alone; deleting the
    // old one does too.
    adaptor->clearDriver(first);
    m_drivers.removeAll(first);
    onDevice([first] { delete first; });
    QVERIFY(adaptor->hasDriver());
    setMouseFlag(true);
    bool ok = false;
    onDevice([&] { ok = adaptor->refresh(); });
    QVERIFY(ok);
    QVERIFY(adaptor->state());
    QCOMPARE(refreshes.load(), 1);
}

QTEST_GUILESS_MAIN(TestKPowerSavingAdaptor)
#include "tst_kpowersavingadaptor.moc"
