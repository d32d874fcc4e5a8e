#include "device/devicesession.h"

#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "model/usbids.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

const char *DeviceState::presenceName(Presence p)
{
    switch (p) {
    case Presence::Absent:
        return "absent";
    case Presence::Opening:
        return "opening";
    case Presence::Open:
        return "open";
    case Presence::OpenFailed:
        return "open failed";
    case Presence::Mismatch:
        return "receiver paired with another model";
    case Presence::GaveUp:
        return "gave up";
    case Presence::UpdateMode:
        return "waiting for firmware";
    }
    return "?";
}

DeviceSession::DeviceSession(QObject *parent) : DeviceSession(Options(), parent) {}

DeviceSession::DeviceSession(const Options &options, QObject *parent) : QObject(parent), m_options(options)
{
    qRegisterMetaType<DeviceState>("DeviceState");
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &DeviceSession::onRetry);
    build();
}

DeviceSession::~DeviceSession()
{
    stopRetry();
    if (m_options.blocking) {
        // The coordinator closes the mouse on its own thread, then goes with it.
        runOnDevice([](DCDataHandle *h) { h->releaseObject(); });
        QMetaObject::invokeMethod(
            m_handle, [h = m_handle] { delete h; }, Qt::BlockingQueuedConnection);
        delete m_scan;
    }
    // Queued mode: each worker is deleted on its own thread as the thread finishes.
    for (QThread *thread : {m_scanThread, m_deviceThread}) {
        if (!thread)
            continue;
        thread->quit();
        thread->wait();
    }
}

void DeviceSession::build()
{
    m_handle = new DCDataHandle();
    if (m_options.setupCoordinator)
        m_options.setupCoordinator(m_handle);
    m_deviceThread = new QThread(this);
    m_deviceThread->setObjectName(QStringLiteral("device"));
    m_handle->moveToThread(m_deviceThread);
    if (!m_options.blocking)
        connect(m_deviceThread, &QThread::finished, m_handle, &QObject::deleteLater);
    connectCoordinator();
    m_deviceThread->start();

    m_scan = new CheckDevice(m_options.scanIntervalMs, false);
    if (!m_options.blocking) {
        m_scanThread = new QThread(this);
        m_scanThread->setObjectName(QStringLiteral("scan"));
        m_scan->moveToThread(m_scanThread);
        connect(m_scanThread, &QThread::finished, m_scan, &QObject::deleteLater);
    }
    connectScan();
    if (m_scanThread)
        m_scanThread->start();
    if (!m_options.blocking && m_options.startScan)
        QMetaObject::invokeMethod(m_scan, &CheckDevice::startTheTimer, Qt::QueuedConnection);
}

void DeviceSession::connectCoordinator()
{
    // Blocking mode: the coordinator reports while the session's thread waits
    // for it, so the session's handlers run right there, racing nothing.
    const Qt::ConnectionType type = m_options.blocking ? Qt::DirectConnection : Qt::QueuedConnection;
    DCDataHandle *h = m_handle;
    connect(h, &DCDataHandle::sig_OpenDeviceResult, this, &DeviceSession::openResult, type);
    connect(h, &DCDataHandle::sig_ShowWarningDialog, this, &DeviceSession::noteOpenWarning, type);
    // No access, or a model this build cannot configure: told once, not retried.
    connect(
        h, &DCDataHandle::sig_DevicePermissionProblem, this, [this] { noteOpenWarning(0); }, type);
    connect(
        h, &DCDataHandle::sig_ModelNotConfigurable, this, [this] { noteOpenWarning(0); }, type);
    connect(
        h, &DCDataHandle::sig_SetCurrentConfigure, this,
        [this](int number) {
            if (number < 1 || number > 5)
                return;
            DeviceState next = m_state;
            next.configuration = number;
            announce(next);
        },
        type);
    connect(
        h, &DCDataHandle::sig_VersionNumber, this,
        [this](int version) {
            DeviceState next = m_state;
            next.firmwareVersion = version;
            announce(next);
        },
        type);
    connect(
        h, &DCDataHandle::sig_ShowLoadingDialog, this, [this] { operationBusy(1); }, type);
    connect(
        h, &DCDataHandle::sig_EndLoadingDialog, this, [this] { operationBusy(-1); }, type);
    // A flash pauses the scan for its whole length; its end resumes it from here.
    connect(
        h, &DCDataHandle::sig_StopCheckDeviceTimer, this, [this] { flashStarting(); }, type);
    connect(h, &DCDataHandle::sig_StartCheckDeviceTimer, this, &DeviceSession::flashEnded, type);
}

void DeviceSession::connectScan()
{
    CheckDevice *s = m_scan;
    connect(s, &CheckDevice::sigFound, this, &DeviceSession::presenceReport);
    connect(s, &CheckDevice::sigBlootDescriptor, this, &DeviceSession::setUpdateMouseType);
    connect(s, &CheckDevice::sigNuc123BootLoader, this, [this](bool present) {
        DeviceState next = m_state;
        next.bootLoaderWaiting = present;
        announce(next);
    });
    connect(s, &CheckDevice::sigPresentDevices, this, [this](const QList<uint> &pids) {
        DeviceState next = m_state;
        next.presentDevices = pids;
        announce(next);
    });
    // The scan stops for a flash when the coordinator says so (blocking mode
    // scans only when asked).
    if (!m_options.blocking)
        connect(m_handle, &DCDataHandle::sig_StopCheckDeviceTimer, s, &CheckDevice::stopTheTimer);
}

bool DeviceSession::isUpdating() const { return m_handle->isUpdating(); }

bool DeviceSession::isOpenRetryPending() const { return m_retryTimer->isActive(); }

void DeviceSession::announce(const DeviceState &next)
{
    const DeviceState before = m_state;
    m_state = next;
    m_state.openRetryPending = m_retryTimer->isActive();
    Q_EMIT stateChanged(m_state, before);
}

void DeviceSession::stopRetry()
{
    // Blocking mode never retries (and reaches here on the device thread).
    if (!m_options.blocking)
        m_retryTimer->stop();
}

// --- presence

void DeviceSession::choose(uint productId)
{
    // Any thread may name it; the scan applies it on its next scan.
    m_scan->setPreferredProductId(productId);
}

void DeviceSession::scanNow()
{
    CheckDevice *s = m_scan;
    if (m_options.blocking) {
        s->scanOnce();
        return;
    }
    QMetaObject::invokeMethod(
        s, [s] { s->scanOnce(); }, Qt::QueuedConnection);
}

void DeviceSession::setUpdateMouseType(int mouseType)
{
    DeviceState next = m_state;
    next.updateMouseType = mouseType;
    announce(next);
}

void DeviceSession::setCurrentProductId(USHORT productId)
{
    DeviceState next = m_state;
    next.productId = productId;
    announce(next);
}

void DeviceSession::presenceReport(bool found, uint productId, uint vendorId)
{
    qDebug() << "slot_WarningDeviceNotInsert";
    qDebug().noquote() << QStringLiteral("vid %1, pid %2 ").arg(vendorId, 0, 16).arg(productId, 0, 16);
    qDebug() << "----------------------------------------";
    if (m_state.flash == DeviceState::Flash::Running) {
        // The mouse leaves for its boot loader and comes back: not an unplug or
        // a plug-in. The scan is told what the session holds when the flash ends.
        qDebug() << "presence report held: a firmware update runs";
        return;
    }
    DeviceState next = m_state;
    next.productId = USHORT(productId);
    next.vendorId = USHORT(vendorId);
    if (!found) {
        m_state.productId = next.productId;
        m_state.vendorId = next.vendorId;
        lost();
        return;
    }
    const bool bootDevice = productId == BOOT_PRODUCT_ID;
    if (productId == PID_UPDATE_MODE || bootDevice) {
        if (bootDevice)
            qDebug() << "checkIsRorozMouseEnter";
        const bool updaterRuns = bootDevice && m_options.isUpdaterRunning && m_options.isUpdaterRunning();
        if (!updaterRuns) {
            next.presence = DeviceState::Presence::UpdateMode;
            announce(next);
            if (!isUpdating())
                Q_EMIT updateOffered(m_state.updateMouseType);
            return;
        }
        // The maker's updater has it: asked for as any other device.
    }
    m_state.productId = next.productId;
    m_state.vendorId = next.vendorId;
    requestOpen();
}

void DeviceSession::lost()
{
    m_openPending = false;
    m_openWarned = false;
    m_reopenForPairing = false;
    stopRetry();
    DeviceState next = m_state;
    next.presence = DeviceState::Presence::Absent;
    next.mouseType = 0;
    next.link = DeviceState::Link::None;
    next.firmwareVersion = 0;
    next.openAttempts = 0;
    next.busyOperations = 0;
    // The coordinator closes the mouse (and keeps it open during a flash).
    if (m_options.blocking)
        runOnDevice([](DCDataHandle *h) { h->destroyUselessThings(); });
    else
        QMetaObject::invokeMethod(m_handle, &DCDataHandle::destroyUselessThings, Qt::QueuedConnection);
    announce(next);
}

// --- opening

bool DeviceSession::countOpenAttempt()
{
    DeviceState next = m_state;
    ++next.openAttempts;
    if (next.openAttempts < kMaxOpenAttempts) {
        m_state.openAttempts = next.openAttempts;
        return false;
    }
    stopRetry();
    m_openPending = false;
    next.presence = DeviceState::Presence::GaveUp;
    announce(next);
    return true;
}

void DeviceSession::requestOpen()
{
    if (countOpenAttempt())
        return;
    m_openPending = true;
    m_openWarned = false;
    DeviceState next = m_state;
    next.presence = DeviceState::Presence::Opening;
    announce(next);
    const USHORT pid = m_state.productId;
    const USHORT vid = m_state.vendorId ? m_state.vendorId : USHORT(VENDOR_ID);
    Q_EMIT openRequested(pid, vid);
    if (m_options.blocking)
        runOnDevice([pid, vid](DCDataHandle *h) { h->slot_OpenDevice(pid, vid); });
    else
        QMetaObject::invokeMethod(
            m_handle, [h = m_handle, pid, vid] { h->slot_OpenDevice(pid, vid); }, Qt::QueuedConnection);
}

void DeviceSession::onRetry()
{
    if (m_state.presence == DeviceState::Presence::OpenFailed && !m_openPending)
        requestOpen();
}

void DeviceSession::noteOpenWarning(int warningType)
{
    // A warning during an open already told the user why it failed: it is not asked again.
    if (!m_openPending)
        return;
    m_openWarned = true;
    if (warningType == kMismatchWarning) {
        DeviceState next = m_state;
        next.presence = DeviceState::Presence::Mismatch;
        announce(next);
    }
}

void DeviceSession::openResult(bool ok, int mouseType, bool throughReceiver)
{
    qDebug() << "slot_OpenDeviceResult" << ok << mouseType << throughReceiver;
    const bool pending = std::exchange(m_openPending, false);
    if (!m_state.isPresent() || m_state.presence == DeviceState::Presence::UpdateMode) {
        // The answer to a request for a device that has gone since: the
        // coordinator closes it on the loss report that followed.
        return;
    }
    DeviceState next = m_state;
    if (!ok) {
        next.mouseType = 0;
        next.link = DeviceState::Link::None;
        if (next.presence != DeviceState::Presence::Mismatch && next.presence != DeviceState::Presence::GaveUp)
            next.presence = DeviceState::Presence::OpenFailed;
        // Ask again while the device stays, unless the attempt already told the
        // user why it failed.
        if (pending && !m_openWarned && next.openAttempts < kMaxOpenAttempts && m_options.openRetryMs >= 0 &&
            !m_options.blocking)
            m_retryTimer->start(m_options.openRetryMs);
        m_reopenForPairing = false;
        announce(next);
        return;
    }
    stopRetry();
    next.presence = DeviceState::Presence::Open;
    next.openAttempts = 0;
    next.mouseType = mouseType;
    next.link = throughReceiver ? DeviceState::Link::Receiver : DeviceState::Link::Cable;
    announce(next);
    if (std::exchange(m_reopenForPairing, false))
        Q_EMIT reopenedForPairing();
}

void DeviceSession::reopenAfterPairing()
{
    // Configuration 1 goes into it only once it is open: another model may
    // answer behind the receiver now.
    m_reopenForPairing = true;
    presenceReport(true, m_state.productId, VENDOR_ID);
}

void DeviceSession::openAgain()
{
    QMetaObject::invokeMethod(m_handle, &DCDataHandle::slot_OpenDeviceAgain,
                              m_options.blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void DeviceSession::operationBusy(int delta)
{
    DeviceState next = m_state;
    next.busyOperations = qMax(0, next.busyOperations + delta);
    announce(next);
}

// --- flashing

void DeviceSession::flashStarting()
{
    if (m_state.flash == DeviceState::Flash::Running)
        return;
    DeviceState next = m_state;
    next.flash = DeviceState::Flash::Running;
    announce(next);
}

void DeviceSession::flashEnded()
{
    DeviceState next = m_state;
    next.flash = DeviceState::Flash::None;
    announce(next);
    // The scan goes on from what the session holds, so that it reports what
    // differs now (the mouse left in its boot loader, back after the repair);
    // the mouse that came back and was opened again is no news.
    CheckDevice *scan = m_scan;
    const bool present = m_state.isPresent();
    const uint pid = m_state.productId;
    if (m_options.blocking) {
        // Here on the device thread while the session's thread waits; the scan
        // runs only when asked.
        scan->setReportedState(present, pid);
        return;
    }
    QMetaObject::invokeMethod(
        scan,
        [scan, present, pid] {
            scan->setReportedState(present, pid);
            scan->startTheTimer();
        },
        Qt::QueuedConnection);
}

// --- blocking mode

const DeviceState &DeviceSession::openChosen()
{
    scanNow();
    return m_state;
}

void DeviceSession::runOnDevice(const std::function<void(DCDataHandle *)> &fn)
{
    if (QThread::currentThread() == m_handle->thread()) {
        fn(m_handle);
        return;
    }
    QMetaObject::invokeMethod(
        m_handle, [this, &fn] { fn(m_handle); }, Qt::BlockingQueuedConnection);
}
