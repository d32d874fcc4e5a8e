#include "device/checkdevice.h"

#include "platform/hid.h"
#include "model/usbids.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimerEvent>

namespace {
// Product string of a mouse in update mode -> model code. Searched in this
// order, case-sensitively: "RU520VO" must win over anything it might contain.
struct UpdateModeName {
    const char *text;
    int mouseType;
};
constexpr UpdateModeName kUpdateModeNames[] = {
    {"RU520VO", 15},
    {"RA440", 13},
};

// Release number of a boot-loader device (= the product id of its mouse) -> model code.
struct BootLoaderId {
    USHORT mousePid;
    int mouseType;
};
constexpr BootLoaderId kBootLoaderIds[] = {
    {PID_VO410Z, 6},  {PID_KX510, 3}, {PID_KX420, 2},       {PID_DE420V, 5},
    {PID_KX410, 4},   {PID_ZA430, 14}, {PID_KX530_CABLE, 12},
};

// Receiver id -> the same model's cable id.
struct CablePartner {
    USHORT receiverPid;
    USHORT cablePid;
};
constexpr CablePartner kCablePartners[] = {
    {PID_KX520_RECEIVER, PID_KX520_CABLE},   {PID_VU520Z_RECEIVER, PID_VU520Z_CABLE},
    {PID_DU520V_RECEIVER, PID_DU520V_CABLE}, {PID_RU520VO_RECEIVER, PID_RU520VO_CABLE},
    {PID_KX530_RECEIVER, PID_KX530_CABLE},   {PID_VA440R_RECEIVER, PID_VA440R_CABLE},
    {PID_VO440R_RECEIVER, PID_VO440R_CABLE}, {PID_RA440_RECEIVER, PID_RA440_CABLE},
};

// Preference order at start. Every model's cable id comes before its receiver
// id, so a mouse present on both links is opened once, on its cable.
constexpr USHORT kInitialSupported[] = {
    PID_UPDATE_MODE,     BOOT_PRODUCT_ID,      PID_KX510,           PID_KX420,
    PID_KX530_CABLE,     PID_KX530_RECEIVER,   PID_KX520_CABLE,     PID_KX520_RECEIVER,
    PID_RA440_CABLE,     PID_RA440_RECEIVER,   PID_KX410,           PID_DE420V,
    PID_VO410Z,          PID_ZA430,            PID_VU520Z_CABLE,    PID_VU520Z_RECEIVER,
    PID_DU520V_CABLE,    PID_DU520V_RECEIVER,  PID_RU520VO_CABLE,   PID_RU520VO_RECEIVER,
    PID_VA440R_CABLE,    PID_VA440R_RECEIVER,  PID_VO440R_CABLE,    PID_VO440R_RECEIVER,
};
} // namespace

CheckDevice::CheckDevice(QObject *parent) : CheckDevice(kDefaultIntervalMs, true, parent) {}

CheckDevice::CheckDevice(int intervalMs, bool startNow, QObject *parent)
    : QObject(parent), m_vendorId(VENDOR_ID), m_supportedList(initialSupportedList()),
      m_intervalMs(qMax(0, intervalMs))
{
    if (startNow)
        startTheTimer();
}

CheckDevice::~CheckDevice() = default;

QList<DWORD> CheckDevice::initialSupportedList()
{
    QList<DWORD> list;
    for (USHORT pid : kInitialSupported)
        list.append(pid);
    return list;
}

int CheckDevice::updateModeMouseType(const QString &productString)
{
    for (const UpdateModeName &n : kUpdateModeNames)
        if (productString.contains(QLatin1String(n.text), Qt::CaseSensitive))
            return n.mouseType;
    return 0;
}

int CheckDevice::bootLoaderMouseType(USHORT releaseNumber)
{
    for (const BootLoaderId &b : kBootLoaderIds)
        if (b.mousePid == releaseNumber)
            return b.mouseType;
    return 0;
}

DWORD CheckDevice::cablePartner(DWORD receiverPid)
{
    for (const CablePartner &p : kCablePartners)
        if (p.receiverPid == receiverPid)
            return p.cablePid;
    return 0;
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
        QMetaObject::invokeMethod(this, [this, ms] { setInterval(ms); }, Qt::QueuedConnection);
        return;
    }
    m_intervalMs = qMax(0, ms);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
    }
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
    if (m_timerId) // already scanning: a second timer would scan twice as often
        return;
    m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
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
    const QVector<HidInterfaceInfo> interfaces = backend->enumerate();
    for (const HidInterfaceInfo &info : interfaces) {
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
    } else {
        for (DWORD pid : qAsConst(m_supportedList)) {
            if (m_foundList.contains(pid)) {
                m_currentPid = pid;
                break;
            }
        }
    }
    m_found = m_currentPid != 0;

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
        // Another device took the place of the reported one: report the loss
        // now and the new device on the next scan, so the window closes first.
        const DWORD lost = m_lastPid;
        m_lastFound = false;
        m_lastPid = 0;
        Q_EMIT sigFound(false, uint(lost), uint(m_vendorId));
    }
}
