/*
 * Implements the base emulated HID device: its identity, its interfaces with parsed report
 * descriptors, one input queue per interface, a log of transfers and faults that can be injected.
 * Every transfer entry point takes the device mutex and checks plugged state, generation and
 * interface through beginTransfer. It then runs the subclass hook or the queue read and records
 * the outcome through endTransfer. Plug and interface presence changes wake blocked readers and
 * call the presence observer with the mutex held. Subclasses answer transfers by overriding the
 * on… hooks, which run under that same mutex.
 */
#include "emulator/virtualhiddevice.h"

#include "emulator/locked.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <atomic>

namespace {
// Shared by every device in the process; counter value 12 gives the serial EMU0012.
std::atomic_int g_nextSerial{1};
constexpr int kMaxTransferLog = 4096; // keeps a long-running emulated session from growing without bound
} // namespace

VirtualHidDevice::VirtualHidDevice(USHORT vendorId, USHORT productId, USHORT releaseNumber,
                                   const QString &productString, const QVector<QByteArray> &interfaceDescriptors)
    : m_vendorId(vendorId),
      m_productId(productId),
      m_releaseNumber(releaseNumber),
      m_productString(productString),
      m_serial(QStringLiteral("EMU%1").arg(g_nextSerial++, 4, 10, QLatin1Char('0')))
{
    for (int i = 0; i < interfaceDescriptors.size(); ++i) {
        VirtualInterface vi;
        // Interface numbers equal the descriptor's position in the list.
        vi.interfaceNumber = i;
        vi.reportDescriptor = interfaceDescriptors.at(i);
        vi.parsed = HidReportDescriptor::parse(vi.reportDescriptor);
        m_interfaces.append(vi);
    }
    // One queue per interface, indexed like m_interfaces.
    m_inputQueues.resize(m_interfaces.size());
}

VirtualHidDevice::~VirtualHidDevice() = default;

VirtualInterface VirtualHidDevice::interfaceAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    // value() gives a default VirtualInterface for an out-of-range index.
    return m_interfaces.value(index);
}

int VirtualHidDevice::findInterface(USHORT usagePage, USHORT usage) const
{
    QMutexLocker lock(&m_mutex);
    // Returns the first interface that has a matching collection, or -1.
    for (int i = 0; i < m_interfaces.size(); ++i)
        if (m_interfaces.at(i).parsed.findCollection(usagePage, usage))
            return i;
    return -1;
}

bool VirtualHidDevice::isPlugged() const { return lockedRead(m_mutex, m_plugged); }

void VirtualHidDevice::setInterfaceMissing(int index, bool missing)
{
    QMutexLocker lock(&m_mutex);
    if (index >= 0 && index < m_interfaces.size())
        m_interfaces[index].missing = missing;
    // Wakes blocked reads so they re-check and return Gone for a now missing interface; the
    // observer lets hotplug monitors see the change.
    m_inputArrived.wakeAll();
    if (m_presenceObserver)
        m_presenceObserver();
}

// Negative counts are clamped to 0, which turns the fault off.
void VirtualHidDevice::failNextWrites(int n) { lockedWrite(m_mutex, m_failWrites, qMax(0, n)); }
void VirtualHidDevice::failNextReads(int n) { lockedWrite(m_mutex, m_failReads, qMax(0, n)); }
void VirtualHidDevice::unplugAfterTransfers(int n) { lockedWrite(m_mutex, m_unplugAfter, qMax(0, n)); }
void VirtualHidDevice::setOpenDenied(bool denied) { lockedWrite(m_mutex, m_openDenied, denied); }
bool VirtualHidDevice::openDenied() const { return lockedRead(m_mutex, m_openDenied); }

void VirtualHidDevice::queueInputReport(int interfaceIndex, const QByteArray &report)
{
    QMutexLocker lock(&m_mutex);
    queueInputReportLocked(interfaceIndex, report);
}

// The caller holds m_mutex; an out-of-range interface drops the report without notice.
void VirtualHidDevice::queueInputReportLocked(int iface, const QByteArray &report)
{
    if (iface < 0 || iface >= m_inputQueues.size())
        return;
    m_inputQueues[iface].append(report);
    m_inputArrived.wakeAll();
}

QList<VirtualTransfer> VirtualHidDevice::transfers() const { return lockedRead(m_mutex, m_transfers); }

void VirtualHidDevice::clearTransfers()
{
    QMutexLocker lock(&m_mutex);
    m_transfers.clear();
}

QList<QByteArray> VirtualHidDevice::outputReports(int interfaceIndex) const
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> out;
    for (const VirtualTransfer &t : m_transfers)
        if (t.kind == VirtualTransfer::Output && t.interfaceIndex == interfaceIndex && t.ok)
            out.append(t.bytes);
    return out;
}

quint64 VirtualHidDevice::generation() const { return lockedRead(m_mutex, m_generation); }

void VirtualHidDevice::setPlugged(bool plugged)
{
    QMutexLocker lock(&m_mutex);
    // A repeated call changes nothing and notifies no one.
    if (plugged == m_plugged)
        return;
    m_plugged = plugged;
    if (plugged) {
        // A new generation keeps handles opened before the unplug dead even though the device is
        // back.
        ++m_generation;
    } else {
        // Unplugging discards unread input and cancels a pending unplugAfterTransfers countdown.
        for (auto &q : m_inputQueues)
            q.clear();
        m_unplugAfter = 0;
    }
    m_inputArrived.wakeAll();
    if (m_presenceObserver)
        m_presenceObserver();
}

void VirtualHidDevice::setPresenceObserver(std::function<void()> observer)
{
    QMutexLocker lock(&m_mutex);
    m_presenceObserver = std::move(observer);
}

VirtualHidDevice::Result VirtualHidDevice::beginTransfer(int iface, quint64 generation, bool write)
{
    // The caller holds m_mutex. Gone is checked before the fault counters, so an unplugged device
    // does not use up injected failures.
    if (!m_plugged || generation != m_generation || iface < 0 || iface >= m_interfaces.size() ||
        m_interfaces.at(iface).missing)
        return Result::Gone;
    // Output and SetFeature draw on the write counter; reads, GetFeature and GetInputReport draw
    // on the read counter.
    int &failCount = write ? m_failWrites : m_failReads;
    if (failCount > 0) {
        --failCount;
        return Result::Failed;
    }
    return Result::Ok;
}

void VirtualHidDevice::endTransfer(VirtualTransfer::Kind kind, int iface, const QByteArray &bytes, bool ok)
{
    // The log keeps the newest 4096 transfers, dropping the oldest.
    if (m_transfers.size() >= kMaxTransferLog)
        m_transfers.removeFirst();
    m_transfers.append(VirtualTransfer{kind, iface, bytes, ok});
    // Every logged transfer counts, failed ones included: with n = 2 the device leaves after its
    // second logged transfer. State is changed directly because setPlugged would lock m_mutex
    // again, and the generation only rises at the next plug.
    if (m_unplugAfter > 0 && --m_unplugAfter == 0) {
        m_plugged = false;
        for (auto &q : m_inputQueues)
            q.clear();
        m_inputArrived.wakeAll();
        if (m_presenceObserver)
            m_presenceObserver();
    }
}

template <typename Hook>
VirtualHidDevice::Result VirtualHidDevice::transfer(VirtualTransfer::Kind kind, int iface, quint64 generation,
                                                    const QByteArray *bytes, Hook hook)
{
    const bool write = kind == VirtualTransfer::Output || kind == VirtualTransfer::SetFeature;
    QMutexLocker lock(&m_mutex);
    Result r = beginTransfer(iface, generation, write);
    // The hook runs only after beginTransfer succeeds and still under the lock; a false return
    // becomes Failed.
    if (r == Result::Ok && !hook())
        r = Result::Failed;
    // Gone transfers are not logged. Writes log the bytes sent even when they fail, and reads log
    // their bytes only on success.
    if (r != Result::Gone)
        endTransfer(kind, iface, write || r == Result::Ok ? *bytes : QByteArray(), r == Result::Ok);
    return r;
}

VirtualHidDevice::Result VirtualHidDevice::transferOutput(int iface, quint64 generation, const QByteArray &report)
{
    return transfer(VirtualTransfer::Output, iface, generation, &report, [&] { return onOutputReport(iface, report); });
}

VirtualHidDevice::Result VirtualHidDevice::transferSetFeature(int iface, quint64 generation, const QByteArray &report)
{
    return transfer(VirtualTransfer::SetFeature, iface, generation, &report,
                    [&] { return onSetFeature(iface, report); });
}

VirtualHidDevice::Result VirtualHidDevice::transferGetFeature(int iface, quint64 generation, QByteArray *report)
{
    return transfer(VirtualTransfer::GetFeature, iface, generation, report,
                    [&] { return onGetFeature(iface, report); });
}

VirtualHidDevice::Result VirtualHidDevice::transferGetInputReport(int iface, quint64 generation, QByteArray *report)
{
    return transfer(VirtualTransfer::GetInputReport, iface, generation, report,
                    [&] { return onGetInputReport(iface, report); });
}

VirtualHidDevice::Result VirtualHidDevice::transferRead(int iface, quint64 generation, QByteArray *report,
                                                        int timeoutMs)
{
    QMutexLocker lock(&m_mutex);
    // A negative timeout waits forever; 0 checks once and times out if nothing is queued.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    for (;;) {
        // beginTransfer runs again after each wake, so an unplug or replug during the wait ends
        // the read with Gone.
        Result r = beginTransfer(iface, generation, false);
        if (r == Result::Gone)
            return r;
        if (r == Result::Failed) {
            endTransfer(VirtualTransfer::Read, iface, QByteArray(), false);
            return r;
        }
        if (!m_inputQueues[iface].isEmpty()) {
            *report = m_inputQueues[iface].takeFirst();
            endTransfer(VirtualTransfer::Read, iface, *report, true);
            return Result::Ok;
        }
        if (deadline.hasExpired())
            return Result::TimedOut;
        // wait releases m_mutex while blocked and relocks it before the loop checks again; queued
        // reports, plug changes and missing interfaces wake it.
        m_inputArrived.wait(&m_mutex, deadline);
    }
}

bool VirtualHidDevice::onOutputReport(int iface, const QByteArray &report)
{
    Q_UNUSED(iface) Q_UNUSED(report) return true; // a plain device swallows output reports
}

// Unhandled feature and input report requests fail, which a handle reports as EPIPE.
bool VirtualHidDevice::onSetFeature(int iface, const QByteArray &report)
{
    Q_UNUSED(iface) Q_UNUSED(report) return false;
}

bool VirtualHidDevice::onGetFeature(int iface, QByteArray *report) { Q_UNUSED(iface) Q_UNUSED(report) return false; }

bool VirtualHidDevice::onGetInputReport(int iface, QByteArray *report)
{
    Q_UNUSED(iface) Q_UNUSED(report) return false;
}
