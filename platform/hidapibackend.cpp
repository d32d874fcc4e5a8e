#include "platform/hidapibackend.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString fromWide(const wchar_t *s) { return s ? QString::fromWCharArray(s) : QString(); }

QString hidapiErrorText(hid_device *dev)
{
    const QString text = fromWide(hid_error(dev));
    return text.isEmpty() ? QStringLiteral("unknown hidapi error") : text;
}

// hidapi keeps its "last error" of calls without a device in one global string
// that hid_init, hid_enumerate and hid_open_path free and replace without a
// lock: two threads in those calls at once (the presence scan listing while the
// coordinator opens the mouse) free it twice and the process aborts. Every such
// call holds this mutex; calls on an open device keep their error with the
// device and need none.
QMutex &hidapiGlobalMutex()
{
    static QMutex mutex;
    return mutex;
}

// hidapi 0.13 crashes when asked to open a character device that is no hidraw
// node (seen with /dev/null); such a path is refused before it gets there.
bool isForeignCharacterDevice(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const QString sys = HidapiBackend::reportDescriptorPath(QFileInfo(path).canonicalFilePath());
    return sys.isEmpty() || !QFileInfo::exists(QFileInfo(sys).path());
}

QByteArray readDescriptor(const QString &devicePath)
{
    const QString sysPath = HidapiBackend::reportDescriptorPath(devicePath);
    if (sysPath.isEmpty())
        return QByteArray();
    QFile f(sysPath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(4096); // HID descriptors are at most 4096 bytes
}

class HidapiDevice : public HidDevice
{
public:
    HidapiDevice(const HidInterfaceInfo &info, hid_device *dev) : HidDevice(info), m_dev(dev)
    {
        // hidraw hands out input reports without the id byte when the device does
        // not number its reports; we always put the id first.
        m_unnumbered = true;
        for (int k = 0; k < 3; ++k)
            for (const HidReportInfo &r : info.reports[k])
                if (r.id != 0)
                    m_unnumbered = false;
        if (!info.reportsKnown)
            m_unnumbered = false;
    }
    ~HidapiDevice() override { close(); }

protected:
    bool doSetFeature(const BYTE *data, int length) override
    {
        const int n = hid_send_feature_report(m_dev, data, size_t(length));
        if (n < 0)
            fail();
        return n >= 0;
    }
    int doGetFeature(BYTE *data, int length) override
    {
        const int n = hid_get_feature_report(m_dev, data, size_t(length));
        if (n < 0)
            fail();
        return n;
    }
    int doWrite(const BYTE *data, int length) override
    {
        const int n = hid_write(m_dev, data, size_t(length));
        if (n < 0)
            fail();
        return n;
    }
    int doRead(BYTE *data, int length, int timeoutMs) override
    {
        int n;
        if (m_unnumbered) {
            data[0] = 0;
            if (length < 2)
                return 0;
            n = hid_read_timeout(m_dev, data + 1, size_t(length - 1), timeoutMs);
            if (n > 0)
                ++n;
        } else {
            n = hid_read_timeout(m_dev, data, size_t(length), timeoutMs);
        }
        if (n < 0)
            fail();
        return n;
    }
    int doGetInputReport(BYTE *data, int length) override
    {
        const int n = hid_get_input_report(m_dev, data, size_t(length));
        if (n < 0)
            fail();
        return n;
    }
    void doClose() override
    {
        if (m_dev)
            hid_close(m_dev);
        m_dev = nullptr;
    }

private:
    void fail()
    {
        const int code = errno;
        setError(code ? code : EIO, hidapiErrorText(m_dev));
    }

    hid_device *m_dev;
    bool m_unnumbered = false;
};
} // namespace

QString HidDescriptorCache::identityOf(const HidInterfaceInfo &info)
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(info.vendorId)
        .arg(info.productId)
        .arg(info.releaseNumber)
        .arg(info.interfaceNumber)
        .arg(info.serialNumber);
}

QByteArray HidDescriptorCache::descriptor(const HidInterfaceInfo &info, const std::function<QByteArray()> &read)
{
    const QString identity = identityOf(info);
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.constFind(info.path);
        if (it != m_entries.constEnd() && it->identity == identity)
            return it->bytes;
    }
    // Read outside the lock: another thread's listing need not wait for sysfs.
    const QByteArray bytes = read();
    if (!bytes.isEmpty()) {
        QMutexLocker lock(&m_mutex);
        m_entries.insert(info.path, Entry{identity, bytes});
    }
    return bytes;
}

void HidDescriptorCache::retainOnly(const QSet<QString> &paths)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (paths.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

int HidDescriptorCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

HidapiBackend::HidapiBackend() = default;
HidapiBackend::~HidapiBackend() = default;

bool HidapiBackend::ensureInit()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        QMutexLocker lock(&hidapiGlobalMutex());
        ok = hid_init() == 0;
        if (!ok)
            qWarning() << "hid_init failed:" << fromWide(hid_error(nullptr));
    });
    return ok;
}

QString HidapiBackend::reportDescriptorPath(const QString &devicePath)
{
    const QString prefix = QStringLiteral("/dev/");
    if (!devicePath.startsWith(prefix))
        return QString();
    const QString node = devicePath.mid(prefix.size());
    if (!node.startsWith(QLatin1String("hidraw")) || node.contains(QLatin1Char('/')))
        return QString();
    return QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node);
}

QVector<HidInterfaceInfo> HidapiBackend::enumerate(USHORT vendorId, USHORT productId)
{
    QVector<HidInterfaceInfo> out;
    if (!ensureInit())
        return out;
    // Copied out under the lock; the descriptors are read after it.
    QVector<HidInterfaceInfo> listed;
    {
        QMutexLocker lock(&hidapiGlobalMutex());
        hid_device_info *list = hid_enumerate(vendorId, productId);
        for (hid_device_info *d = list; d; d = d->next) {
            HidInterfaceInfo info;
            info.path = QString::fromLocal8Bit(d->path);
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.releaseNumber = d->release_number;
            info.productString = fromWide(d->product_string);
            info.serialNumber = fromWide(d->serial_number);
            info.interfaceNumber = d->interface_number;
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            listed.append(info);
        }
        hid_free_enumeration(list);
    }
    // Versions of hidapi differ in whether a node with several top-level
    // collections is listed once or once per collection. Our own parse of the
    // descriptor decides instead, so the vendor collection is found either way.
    QStringList pathsDone;
    QSet<QString> present;
    for (const HidInterfaceInfo &info : qAsConst(listed)) {
        present.insert(info.path);
        if (pathsDone.contains(info.path))
            continue;
        const QString path = info.path;
        const HidReportDescriptor descriptor =
            HidReportDescriptor::parse(m_descriptors.descriptor(info, [&path] { return readDescriptor(path); }));
        if (descriptor.collections.isEmpty()) {
            // Unreadable descriptor: keep hidapi's entries as they come, lengths unknown.
            out += interfaceInfosFromDescriptor(info, descriptor);
            continue;
        }
        pathsDone.append(info.path);
        out += interfaceInfosFromDescriptor(info, descriptor);
    }
    // A filtered listing says nothing about the other nodes.
    if (vendorId == 0 && productId == 0)
        m_descriptors.retainOnly(present);
    return out;
}

HidOpenResult HidapiBackend::open(const QString &path)
{
    HidOpenResult r;
    if (!ensureInit()) {
        r.error = HidOpenError::NoBackend;
        r.errorText = QStringLiteral("hid_init failed");
        return r;
    }
    const QByteArray native = QFile::encodeName(path);
    if (!QFileInfo::exists(path)) {
        r.error = HidOpenError::NotFound;
        r.errorCode = ENOENT;
        r.errorText = QStringLiteral("%1: no such device").arg(path);
        return r;
    }
    if (isForeignCharacterDevice(path)) {
        r.error = HidOpenError::Other;
        r.errorCode = ENODEV;
        r.errorText = QStringLiteral("%1: not a HID device").arg(path);
        return r;
    }
    hid_device *dev = nullptr;
    int code = 0;
    {
        QMutexLocker lock(&hidapiGlobalMutex());
        errno = 0;
        dev = hid_open_path(native.constData());
        code = errno;
    }
    if (!dev) {
        // hidapi may have touched errno after the failing open(); ask the node itself.
        if (::access(native.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
            code = errno;
        r.errorCode = code;
        r.errorText = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code ? code : EIO)));
        r.error = (code == EACCES || code == EPERM)  ? HidOpenError::PermissionDenied
                  : code == ENOENT || code == ENODEV ? HidOpenError::NotFound
                  : code == EBUSY                    ? HidOpenError::Busy
                                                     : HidOpenError::Other;
        return r;
    }
    HidInterfaceInfo info;
    info.path = path;
    for (const HidInterfaceInfo &i : enumerate()) {
        if (i.path == path) {
            info = i;
            break;
        }
    }
    r.device.reset(new HidapiDevice(info, dev));
    return r;
}

std::shared_ptr<HidBackend> hidapiBackend()
{
    static std::shared_ptr<HidBackend> backend = std::make_shared<HidapiBackend>();
    return backend;
}
