/*
 * Implements the virtual HID bus. enumerate lists the present interfaces of plugged devices, and
 * open hands out a VirtualHidHandle bound to a device, an interface index and the device's
 * generation at that moment. plug and unplug flip a device's plugged state. Each handle forwards
 * its HID calls to the device's transfer methods and turns the device's Result into an errno and a
 * message. Because a replug raises the generation, a handle opened before an unplug stays dead
 * even after the device returns.
 */
#include "emulator/virtualhidbus.h"

#include <QMutexLocker>

#include <cerrno>

namespace {
// An open interface of a virtual device.
class VirtualHidHandle : public HidDevice
{
public:
    VirtualHidHandle(const HidInterfaceInfo &info, std::shared_ptr<VirtualHidDevice> device, int iface,
                     quint64 generation)
        : HidDevice(info), m_device(std::move(device)), m_iface(iface), m_generation(generation)
    {
    }
    ~VirtualHidHandle() override { close(); }

protected:
    bool doSetFeature(const BYTE *data, int length) override
    {
        return check(m_device->transferSetFeature(m_iface, m_generation, bytes(data, length)));
    }
    int doGetFeature(BYTE *data, int length) override
    {
        // The buffer is as long as the caller's and carries the report id the caller put in byte
        // 0, so the device can answer for that id.
        QByteArray report(length, '\0');
        report[0] = char(data[0]);
        if (!check(m_device->transferGetFeature(m_iface, m_generation, &report)))
            return -1;
        return copyOut(report, data, length);
    }
    int doWrite(const BYTE *data, int length) override
    {
        // Success reports the whole length as written.
        return check(m_device->transferOutput(m_iface, m_generation, bytes(data, length))) ? length : -1;
    }
    int doRead(BYTE *data, int length, int timeoutMs) override
    {
        QByteArray report;
        const VirtualHidDevice::Result r = m_device->transferRead(m_iface, m_generation, &report, timeoutMs);
        // A read timeout returns 0 bytes rather than an error, so no error is set.
        if (r == VirtualHidDevice::Result::TimedOut)
            return 0;
        if (!check(r))
            return -1;
        return copyOut(report, data, length);
    }
    int doGetInputReport(BYTE *data, int length) override
    {
        QByteArray report(length, '\0');
        report[0] = char(data[0]);
        if (!check(m_device->transferGetInputReport(m_iface, m_generation, &report)))
            return -1;
        return copyOut(report, data, length);
    }
    void doClose() override {}

private:
    static QByteArray bytes(const BYTE *data, int length)
    {
        return QByteArray(reinterpret_cast<const char *>(data), length);
    }
    static int copyOut(const QByteArray &report, BYTE *data, int length)
    {
        // A report longer than the caller's buffer is cut to length; the return value is the
        // number of bytes copied.
        const int n = qMin(length, report.size());
        memcpy(data, report.constData(), size_t(n));
        return n;
    }
    bool check(VirtualHidDevice::Result r)
    {
        switch (r) {
        case VirtualHidDevice::Result::Ok:
            return true;
        case VirtualHidDevice::Result::Gone:
            setError(ENODEV, QStringLiteral("No such device"));
            return false;
        case VirtualHidDevice::Result::TimedOut:
            setError(ETIMEDOUT, QStringLiteral("Connection timed out"));
            return false;
        case VirtualHidDevice::Result::Failed:
            break;
        }
        // Failed ends here as EPIPE.
        setError(EPIPE, QStringLiteral("Broken pipe"));
        return false;
    }

    std::shared_ptr<VirtualHidDevice> m_device;
    int m_iface;
    quint64 m_generation;
};

void appendInfos(QVector<HidInterfaceInfo> *out, const VirtualHidDevice &d, int iface)
{
    const VirtualInterface vi = d.interfaceAt(iface);
    HidInterfaceInfo base;
    base.path = VirtualHidBus::pathFor(d, iface);
    base.vendorId = d.vendorId();
    base.productId = d.productId();
    base.releaseNumber = d.releaseNumber();
    base.productString = d.productString();
    base.serialNumber = d.serialNumber();
    base.interfaceNumber = vi.interfaceNumber;
    // Like hidraw: one entry per top-level collection, same path.
    *out += interfaceInfosFromDescriptor(base, vi.parsed);
}
} // namespace

QString VirtualHidBus::pathFor(const VirtualHidDevice &device, int interfaceIndex)
{
    // Serial numbers come from a process-wide counter, so paths of different devices differ.
    return QStringLiteral("emu:%1:%2").arg(device.serialNumber()).arg(interfaceIndex);
}

QVector<HidInterfaceInfo> VirtualHidBus::enumerate(USHORT vendorId, USHORT productId)
{
    QVector<HidInterfaceInfo> out;
    const auto list = devices();
    for (const auto &d : list) {
        if (!d->isPlugged())
            continue;
        // A zero vendor or product id matches any device.
        if ((vendorId && d->vendorId() != vendorId) || (productId && d->productId() != productId))
            continue;
        // Missing interfaces are skipped but keep their index, so the paths of the others do not
        // shift.
        for (int i = 0; i < d->interfaceCount(); ++i)
            if (!d->interfaceAt(i).missing)
                appendInfos(&out, *d, i);
    }
    return out;
}

HidOpenResult VirtualHidBus::open(const QString &path)
{
    HidOpenResult r;
    const auto list = devices();
    for (const auto &d : list) {
        for (int i = 0; i < d->interfaceCount(); ++i) {
            if (pathFor(*d, i) != path)
                continue;
            // A known path whose device is unplugged or whose interface is missing ends as
            // NotFound, the same as an unknown path.
            if (!d->isPlugged() || d->interfaceAt(i).missing)
                break;
            // Denial is checked only for a present interface, so an absent one reports NotFound
            // rather than PermissionDenied.
            if (d->openDenied()) {
                r.error = HidOpenError::PermissionDenied;
                r.errorCode = EACCES;
                r.errorText = QStringLiteral("%1: Permission denied").arg(path);
                return r;
            }
            QVector<HidInterfaceInfo> infos;
            appendInfos(&infos, *d, i);
            // The handle records the current generation, so its transfers return Gone once the
            // device is replugged; infos.value(0) gives a default info if the descriptor yields no
            // collection.
            r.device.reset(new VirtualHidHandle(infos.value(0), d, i, d->generation()));
            return r;
        }
    }
    r.error = HidOpenError::NotFound;
    r.errorCode = ENOENT;
    r.errorText = QStringLiteral("%1: No such device").arg(path);
    return r;
}

std::shared_ptr<VirtualHidDevice> VirtualHidBus::plug(const std::shared_ptr<VirtualHidDevice> &device)
{
    if (!device)
        return device;
    {
        QMutexLocker lock(&m_mutex);
        // Plugging a known device again does not duplicate it in the list.
        if (!m_devices.contains(device))
            m_devices.append(device);
    }
    // Weak: a device may outlive the bus it was plugged into.
    std::weak_ptr<HidChangeBroadcast> changes = m_changes;
    // The observer is replaced on each plug, so the device notifies the bus it was last plugged
    // into.
    device->setPresenceObserver([changes] {
        if (auto c = changes.lock())
            c->notify();
    });
    device->setPlugged(true);
    return device;
}

void VirtualHidBus::unplug(const std::shared_ptr<VirtualHidDevice> &device)
{
    // The device stays listed and can be plugged back in later.
    if (device)
        device->setPlugged(false);
}

void VirtualHidBus::unplugAll()
{
    for (const auto &d : devices())
        d->setPlugged(false);
}

QVector<std::shared_ptr<VirtualHidDevice>> VirtualHidBus::devices() const
{
    // Returns a copy, so callers iterate without holding the bus lock while devices lock
    // themselves.
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

void VirtualHidBus::remove(const std::shared_ptr<VirtualHidDevice> &device)
{
    if (!device)
        return;
    // Unplugging first fails open handles and notifies monitors before the device leaves the list.
    device->setPlugged(false);
    QMutexLocker lock(&m_mutex);
    m_devices.removeAll(device);
}
