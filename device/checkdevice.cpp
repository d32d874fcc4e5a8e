#include "device/checkdevice.h"

#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "platform/hidhotplug.h"

#include <QDebug>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

CheckDevice::CheckDevice(QObject *parent) : CheckDevice(kDefaultIntervalMs, true, parent) {}

CheckDevice::CheckDevice(int intervalMs, bool startNow, QObject *parent)
    : QObject(parent), m_vendorId(VENDOR_ID), m_supportedList(initialSupportedList()), m_intervalMs(qMax(0, intervalMs))
{
    if (startNow)
        startTheTimer();
}

CheckDevice::~CheckDevice() { stopWatching(); }

QList<DWORD> CheckDevice::initialSupportedList()
{
    QList<DWORD> list;
    for (USHORT pid : scanPreferenceOrder())
        list.append(pid);
    return list;
}

int CheckDevice::updateModeMouseType(const QString &productString) { return ::updateModeMouseType(productString); }

int CheckDevice::bootLoaderMouseType(USHORT releaseNumber) { return ::bootLoaderMouseType(releaseNumber); }

DWORD CheckDevice::cablePartner(DWORD receiverPid)
{
    return receiverPid <= 0xFFFF ? cablePartnerOf(USHORT(receiverPid)) : 0;
}

void CheckDevice::moveToFront(QList<DWORD> *list, DWORD foundPid)
{
    // Swaps rather than moves: the device that was preferred before takes the
    // found one's old place. Positions are looked up afresh after each swap,
    // so a receiver that sat at position 1 cannot be swapped away by its own
    // cable partner.
    if (!list || list->size() < 2 || !list->contains(foundPid))
        return;
    int position = 1;
    const DWORD partner = cablePartner(foundPid);
    if (partner && list->contains(partner)) {
        list->swapItemsAt(list->indexOf(partner), position);
        ++position;
    }
    if (position < list->size())
        list->swapItemsAt(list->indexOf(foundPid), position);
}

void CheckDevice::setInterval(int ms)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, ms] { setInterval(ms); }, Qt::QueuedConnection);
        return;
    }
    m_intervalMs = qMax(0, ms);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
    }
}

bool CheckDevice::startWatching()
{
    if (qEnvironmentVariableIntValue("KX_PRESENCE_POLL") == 1)
        return false;
    const std::shared_ptr<HidBackend> backend = hidBackend();
    if (!backend)
        return false;
    m_monitor = backend->createHotplugMonitor();
    if (!m_monitor)
        return false;
    m_notifier = new QSocketNotifier(m_monitor->fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CheckDevice::onHotplugNotice);
    qDebug() << "CheckDevice watching" << backend->name() << "for devices";
    return true;
}

void CheckDevice::stopWatching()
{
    delete m_notifier; // before the monitor, whose descriptor it watches
    m_notifier = nullptr;
    m_monitor.reset();
}

void CheckDevice::onHotplugNotice()
{
    if (m_monitor && m_monitor->takeChanges())
        scanOnce();
}

void CheckDevice::setPreferredProductId(uint pid)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, pid] { setPreferredProductId(pid); }, Qt::QueuedConnection);
        return;
    }
    m_preferredPid = pid;
    // Answer the choice now rather than at the next tick.
    if (isScanning())
        scanOnce();
}

void CheckDevice::setReportedState(bool found, uint pid)
{
    m_lastFound = found && pid;
    m_lastPid = m_lastFound ? pid : 0;
}

void CheckDevice::startTheTimer()
{
    // Timers belong to the object's thread; a direct call from elsewhere is
    // carried over instead of failing.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &CheckDevice::startTheTimer, Qt::QueuedConnection);
        return;
    }
    qDebug() << "startTheTimer";
    if (isScanning()) // already scanning: a second timer would scan twice as often
        return;
    if (!startWatching())
        m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
    // The first scan right away: waiting a whole interval would show "no mouse"
    // for that long at start and after a firmware update. Queued, so whoever
    // started the scan has connected to its signals first, and a stop before
    // then cancels it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isScanning())
                scanOnce();
        },
        Qt::QueuedConnection);
}

void CheckDevice::stopTheTimer()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &CheckDevice::stopTheTimer, Qt::QueuedConnection);
        return;
    }
    qDebug() << "stopTheTimer";
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    stopWatching();
}

void CheckDevice::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId && m_timerId)
        scanOnce();
    else
        QObject::timerEvent(event);
}

int CheckDevice::findHidDevice()
{
    m_foundList.clear();
    const std::shared_ptr<HidBackend> backend = hidBackend();
    if (!backend) {
        // No HID access at all: nothing can be queried, so nothing is present.
        if (!m_backendMissingLogged)
            qDebug() << "CheckDevice FindHIDDevice INVALID_HANDLE_VALUE";
        m_backendMissingLogged = true;
        return -1;
    }
    m_backendMissingLogged = false;

    int updateType = -1;
    int bootType = -1;
    QString updateName;
    bool nuc123 = false;
    const QVector<HidInterfaceInfo> interfaces = backend->enumerate();
    for (const HidInterfaceInfo &info : interfaces) {
        nuc123 = nuc123 || isNuc123BootLoader(info.vendorId, info.productId);
        if (info.vendorId == m_vendorId) {
            m_foundList.append(info.productId);
            if (info.productId == PID_UPDATE_MODE && updateType < 0) {
                updateName = info.productString;
                updateType = updateModeMouseType(updateName);
            }
        }
        if (info.vendorId == BOOT_VENDOR_ID && info.productId == BOOT_PRODUCT_ID) {
            if (info.vendorId != m_vendorId) // else appended above
                m_foundList.append(info.productId);
            if (bootType < 0)
                bootType = bootLoaderMouseType(info.releaseNumber);
        }
    }

    if (nuc123 != m_nuc123Present) {
        m_nuc123Present = nuc123;
        Q_EMIT sigNuc123BootLoader(nuc123);
    }

    // The window needs the model before it hears of the device; tell it once
    // per model, not every second.
    const int type = updateType >= 0 ? updateType : bootType;
    if (type >= 0 && type != m_lastDescriptorType) {
        if (updateType >= 0)
            qDebug() << "turnDescriptorToMouseType" << updateName;
        m_lastDescriptorType = type;
        Q_EMIT sigBlootDescriptor(type);
    }
    return type;
}

void CheckDevice::scanOnce()
{
    findHidDevice();
    m_found = false;
    m_currentPid = 0;

    if (m_foundList.contains(PID_UPDATE_MODE)) {
        m_currentPid = PID_UPDATE_MODE;
    } else if (m_foundList.contains(BOOT_PRODUCT_ID)) {
        m_currentPid = BOOT_PRODUCT_ID;
    } else if (m_preferredPid && m_foundList.contains(m_preferredPid)) {
        m_currentPid = m_preferredPid;
    } else {
        // The chosen mouse is gone (or none was chosen): fall back to the
        // preference order, and do not jump back when it returns.
        m_preferredPid = 0;
        for (DWORD pid : qAsConst(m_supportedList)) {
            if (m_foundList.contains(pid)) {
                m_currentPid = pid;
                break;
            }
        }
    }
    m_found = m_currentPid != 0;

    QList<uint> present;
    for (USHORT pid : scanPreferenceOrder()) {
        if (pid != PID_UPDATE_MODE && pid != BOOT_PRODUCT_ID && m_foundList.contains(pid))
            present.append(pid);
    }
    if (present != m_present) {
        m_present = present;
        Q_EMIT sigPresentDevices(present);
    }

    if (m_found != m_lastFound) {
        if (m_found) {
            m_lastFound = true;
            m_lastPid = m_currentPid;
            Q_EMIT sigFound(true, uint(m_currentPid), uint(m_vendorId));
            if (m_currentPid != PID_UPDATE_MODE && m_currentPid != BOOT_PRODUCT_ID)
                moveToFront(&m_supportedList, m_currentPid);
        } else {
            const DWORD lost = m_lastPid;
            m_lastFound = false;
            m_lastPid = 0;
            Q_EMIT sigFound(false, uint(lost), uint(m_vendorId));
        }
    } else if (m_found && m_currentPid != m_lastPid) {
        // Another device took the place of the reported one (a pick, or a
        // swap between two looks): the loss first, so the window closes the old
        // mouse, then the new one in the same scan. Waiting for another scan
        // would wait forever where scans follow device notices, since nothing
        // on the bus changes after a pick.
        const DWORD lost = m_lastPid;
        m_lastPid = m_currentPid;
        Q_EMIT sigFound(false, uint(lost), uint(m_vendorId));
        Q_EMIT sigFound(true, uint(m_currentPid), uint(m_vendorId));
        if (m_currentPid != PID_UPDATE_MODE && m_currentPid != BOOT_PRODUCT_ID)
            moveToFront(&m_supportedList, m_currentPid);
    }
}
