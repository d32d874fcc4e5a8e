/*
 * Implements the shared half of the HID layer: report lengths and counts taken from a parsed
 * descriptor, the checking and tracing wrappers around a back end's do* calls, and the
 * process-wide back end slot. Each public HidDevice call first checks that the handle is open and
 * the buffer non-empty, then calls the back end, then traces what moved, with null data on
 * failure. One mutex-guarded static state holds the current back end, the permission filter and
 * the last permission problem text. openHidPath takes the back end under the lock, opens without
 * it, and touches the rest only on PermissionDenied.
 */
#include "platform/hid.h"

#include "platform/hidtrace.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

int HidInterfaceInfo::maxLength(HidReportKind kind) const
{
    int best = 0;
    // Takes the maximum over every report of the kind, so feature lengths 8 and 65 give 65; an
    // empty list leaves 0.
    for (const HidReportInfo &r : list(kind))
        best = qMax(best, r.length);
    return best;
}

int HidInterfaceInfo::featureValueReportCount() const
{
    int count = 0;
    for (const HidReportInfo &r : list(HidReportKind::Feature))
        if (r.valueItems > 0)
            ++count;
    return count;
}

BYTE HidInterfaceInfo::lastFeatureValueReportId() const
{
    BYTE id = 0;
    // Later value-carrying reports overwrite earlier ones, so the result is the last in descriptor
    // order; 0 when no feature report carries values.
    for (const HidReportInfo &r : list(HidReportKind::Feature))
        if (r.valueItems > 0)
            id = r.id;
    return id;
}

QString HidInterfaceInfo::idText() const
{
    // Each id becomes four zero-padded lowercase hex digits: vendor 0x1209 and product 2 give
    // "1209:0002".
    return QStringLiteral("%1:%2").arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'));
}

void applyReportDescriptor(HidInterfaceInfo *info, const HidReportDescriptor &descriptor)
{
    if (!info)
        return;
    const HidCollectionInfo *c = descriptor.findCollection(info->usagePage, info->usage);
    // An interface whose usage page and usage match no collection still gets the first
    // collection's reports.
    if (!c && !descriptor.collections.isEmpty())
        c = &descriptor.collections.first();
    // Only a descriptor with no collections gets here; the old report lists stay untouched and
    // only reportsKnown is cleared.
    if (!c) {
        info->reportsKnown = false;
        return;
    }
    // Copies all three lists; the indices match HidReportKind.
    for (int k = 0; k < 3; ++k)
        info->reports[k] = c->reports[k];
    // A descriptor that broke off after this collection still gives usable lengths.
    info->reportsKnown = descriptor.ok || !c->reports[0].isEmpty() || !c->reports[1].isEmpty() ||
                         !c->reports[2].isEmpty();
}

QVector<HidInterfaceInfo> interfaceInfosFromDescriptor(const HidInterfaceInfo &base,
                                                       const HidReportDescriptor &descriptor)
{
    QVector<HidInterfaceInfo> out;
    if (descriptor.collections.isEmpty()) {
        HidInterfaceInfo info = base;
        info.reportsKnown = false;
        out.append(info);
        return out;
    }
    for (const HidCollectionInfo &c : descriptor.collections) {
        HidInterfaceInfo info = base;
        // Giving the copy this collection's usage page and usage makes applyReportDescriptor look
        // up this collection for it.
        info.usagePage = c.usagePage;
        info.usage = c.usage;
        applyReportDescriptor(&info, descriptor);
        out.append(info);
    }
    return out;
}

// ---------------------------------------------------------------------------

HidDevice::HidDevice(const HidInterfaceInfo &info) : m_info(info) {}

HidDevice::~HidDevice() = default;

void HidDevice::setError(int code, const QString &text)
{
    m_lastErrorCode = code;
    m_lastErrorText = text;
}

bool HidDevice::checkArgs(const BYTE *data, int length)
{
    // The closed check comes first, so a closed handle with a null buffer reports EBADF, not
    // EINVAL; codes are errno values written as literals.
    if (!m_open) {
        setError(9 /* EBADF */, QStringLiteral("device is closed"));
        return false;
    }
    if (!data || length <= 0) {
        setError(22 /* EINVAL */, QStringLiteral("invalid buffer"));
        return false;
    }
    return true;
}

bool HidDevice::setFeature(const BYTE *data, int length)
{
    if (!checkArgs(data, length))
        return false;
    const bool ok = doSetFeature(data, length);
    // On failure the trace still gets the length but no data.
    hidTrace(HidTraceKind::SetFeature, m_info.vendorId, m_info.productId, ok ? data : nullptr, length);
    return ok;
}

int HidDevice::getFeature(BYTE *data, int length)
{
    if (!checkArgs(data, length))
        return -1;
    const int n = doGetFeature(data, length);
    // qMax keeps a failed read (-1) from passing a negative length to the trace.
    hidTrace(HidTraceKind::GetFeature, m_info.vendorId, m_info.productId, n >= 0 ? data : nullptr, qMax(n, 0));
    return n;
}

int HidDevice::write(const BYTE *data, int length)
{
    if (!checkArgs(data, length))
        return -1;
    const int n = doWrite(data, length);
    // The trace takes the requested length, not the count the back end returned.
    hidTrace(HidTraceKind::Output, m_info.vendorId, m_info.productId, n >= 0 ? data : nullptr, length);
    return n;
}

int HidDevice::read(BYTE *data, int length, int timeoutMs)
{
    if (!checkArgs(data, length))
        return -1;
    const int n = doRead(data, length, timeoutMs);
    if (n != 0) // a time-out moved nothing across the wire
        hidTrace(HidTraceKind::Input, m_info.vendorId, m_info.productId, n > 0 ? data : nullptr, qMax(n, 0));
    return n;
}

int HidDevice::getInputReport(BYTE *data, int length)
{
    if (!checkArgs(data, length))
        return -1;
    const int n = doGetInputReport(data, length);
    hidTrace(HidTraceKind::Input, m_info.vendorId, m_info.productId, n >= 0 ? data : nullptr, qMax(n, 0));
    return n;
}

void HidDevice::close()
{
    if (!m_open)
        return;
    // The flag is cleared before doClose, so every later call fails in checkArgs and a second
    // close does nothing.
    m_open = false;
    doClose();
}

// ---------------------------------------------------------------------------

namespace {
// One mutex guards all three fields; every accessor below locks it.
struct BackendState {
    QMutex mutex;
    std::shared_ptr<HidBackend> current;
    QString permissionProblem;
    std::function<bool(USHORT, USHORT)> ours;
};
BackendState &backendState()
{
    // A function-local static is constructed on first use, and that construction is thread-safe in
    // C++11.
    static BackendState s;
    return s;
}
} // namespace

std::shared_ptr<HidBackend> hidBackend()
{
    BackendState &s = backendState();
    QMutexLocker lock(&s.mutex);
    // Returns a copy of the shared pointer, so the caller keeps the back end alive even if it is
    // swapped out meanwhile.
    return s.current;
}

std::shared_ptr<HidBackend> setHidBackend(std::shared_ptr<HidBackend> backend)
{
    BackendState &s = backendState();
    QMutexLocker lock(&s.mutex);
    // The old back end goes back to the caller, so if this was its last reference it is destroyed
    // there, after the lock is released.
    std::shared_ptr<HidBackend> previous = std::move(s.current);
    s.current = std::move(backend);
    return previous;
}

// The constructor swaps the new back end in and the destructor puts the saved one back; nested
// scopes must end in reverse order.
HidBackendScope::HidBackendScope(std::shared_ptr<HidBackend> backend) : m_previous(setHidBackend(std::move(backend))) {}

HidBackendScope::~HidBackendScope() { setHidBackend(m_previous); }

QString udevRulesFileName() { return QStringLiteral("70-kxconfig.rules"); }

QString hidPermissionHelpText(const QString &path, USHORT vendorId, USHORT productId)
{
    return QStringLiteral(
               "No permission to open the mouse at %1 (%2:%3). Install the udev rules file "
               "\"%4\" (it lets the logged-in user use the mouse): as root (su -, or sudo where it "
               "is set up), copy it to /etc/udev/rules.d/ and run \"udevadm control --reload-rules && "
               "udevadm trigger\"; then unplug and replug the mouse.")
        .arg(path)
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .arg(udevRulesFileName());
}

HidOpenResult openHidPath(const QString &path)
{
    // Holding this copy for the whole call keeps the back end alive through open and enumerate
    // even if another thread installs a different one.
    std::shared_ptr<HidBackend> backend = hidBackend();
    if (!backend) {
        HidOpenResult r;
        r.error = HidOpenError::NoBackend;
        r.errorText = QStringLiteral("no HID back end");
        return r;
    }
    HidOpenResult r = backend->open(path);
    if (r.error == HidOpenError::PermissionDenied) {
        // A failed open yields no device info, so the ids come from a fresh listing; a path not
        // listed leaves both ids 0 and the text shows 0000:0000.
        USHORT vid = 0, pid = 0;
        for (const HidInterfaceInfo &i : backend->enumerate()) {
            if (i.path == path) {
                vid = i.vendorId;
                pid = i.productId;
                break;
            }
        }
        BackendState &s = backendState();
        QMutexLocker lock(&s.mutex);
        // With no filter set, every device is reported; a filter that rejects the ids leaves any
        // earlier text in place.
        if (!s.ours || s.ours(vid, pid)) {
            const QString text = hidPermissionHelpText(path, vid, pid);
            qWarning().noquote() << text;
            // Overwrites earlier text, so only the latest problem is kept.
            s.permissionProblem = text;
        }
    }
    return r;
}

void setHidPermissionScope(std::function<bool(USHORT vendorId, USHORT productId)> ours)
{
    BackendState &s = backendState();
    QMutexLocker lock(&s.mutex);
    s.ours = std::move(ours);
}

QString hidPermissionProblem()
{
    BackendState &s = backendState();
    QMutexLocker lock(&s.mutex);
    return s.permissionProblem;
}

void clearHidPermissionProblem()
{
    BackendState &s = backendState();
    QMutexLocker lock(&s.mutex);
    s.permissionProblem.clear();
}
