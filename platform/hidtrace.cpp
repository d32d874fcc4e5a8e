/*
 * Writes HID trace lines to one file shared by all threads. A mutex guards the file and the
 * environment flag. g_enabled and g_envChecked are atomics, so when tracing is off the check in
 * hidTrace takes no lock. KX_HID_TRACE is read lazily on the first query, unless setHidTraceFile
 * was called before; a call to setHidTraceFile wins. Timestamps are milliseconds from a clock
 * started during static initialisation.
 */
#include "platform/hidtrace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {
// Started when the program starts (static initialisation of the core library).
struct TraceClock {
    QElapsedTimer timer;
    TraceClock() { timer.start(); }
};
TraceClock g_clock;

struct TraceState {
    QMutex mutex;
    QFile file;
    bool envChecked = false;
};
// A function-local static, so the mutex and file exist on first use whatever the order of static
// initialisation.
TraceState &state()
{
    static TraceState s;
    return s;
}
// Read without the mutex: openLocked clears it before touching the file and sets it only after a
// successful open.
std::atomic_bool g_enabled{false};
std::atomic_bool g_envChecked{false};

// Caller holds the mutex.
bool openLocked(TraceState &s, const QString &path)
{
    // Any previous file is closed first. An empty path counts as success, with tracing off.
    if (s.file.isOpen())
        s.file.close();
    g_enabled = false;
    if (path.isEmpty())
        return true;
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qWarning("HID trace: cannot open %s: %s", qPrintable(path), qPrintable(s.file.errorString()));
        return false;
    }
    g_enabled = true;
    return true;
}

// Double-checked: the atomic keeps later calls lock-free, and the flag under the mutex stops two
// threads from both opening the file. g_envChecked is set last, so a thread that sees it true also
// sees the finished open.
void checkEnvironmentOnce()
{
    if (g_envChecked.load())
        return;
    TraceState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.envChecked)
        return;
    s.envChecked = true;
    const QString path = qEnvironmentVariable("KX_HID_TRACE");
    if (!path.isEmpty())
        openLocked(s, path);
    g_envChecked = true;
}

const char *kindText(HidTraceKind kind)
{
    switch (kind) {
    case HidTraceKind::Output:
        return "tx out";
    case HidTraceKind::SetFeature:
        return "tx setf";
    case HidTraceKind::Input:
        return "rx in";
    case HidTraceKind::GetFeature:
        return "rx getf";
    }
    return "?";
}
} // namespace

bool setHidTraceFile(const QString &path)
{
    TraceState &s = state();
    QMutexLocker lock(&s.mutex);
    s.envChecked = true; // an explicit choice wins over the environment
    g_envChecked = true;
    return openLocked(s, path);
}

QString hidTraceFile()
{
    checkEnvironmentOnce();
    TraceState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.file.isOpen() ? s.file.fileName() : QString();
}

bool hidTraceEnabled()
{
    checkEnvironmentOnce();
    return g_enabled.load();
}

QString hidTraceLine(qint64 ms, HidTraceKind kind, USHORT vendorId, USHORT productId, const BYTE *bytes, int length)
{
    // Each byte becomes a space and two digits, e.g. 0xBA gives " ba".
    static const char hex[] = "0123456789abcdef";
    QString line = QString::number(ms) + QLatin1Char(' ') + QLatin1String(kindText(kind)) + QLatin1Char(' ');
    line += QStringLiteral("%1:%2").arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'));
    if (!bytes) {
        line += QLatin1String(" !");
        return line;
    }
    line.reserve(line.size() + 3 * qMax(0, length));
    for (int i = 0; i < length; ++i) {
        line += QLatin1Char(' ');
        line += QLatin1Char(hex[bytes[i] >> 4]);
        line += QLatin1Char(hex[bytes[i] & 0xF]);
    }
    return line;
}

void hidTrace(HidTraceKind kind, USHORT vendorId, USHORT productId, const BYTE *bytes, int length)
{
    if (!hidTraceEnabled())
        return;
    const qint64 ms = g_clock.timer.elapsed();
    const QByteArray line = hidTraceLine(ms, kind, vendorId, productId, bytes, length).toLatin1() + '\n';
    TraceState &s = state();
    QMutexLocker lock(&s.mutex);
    // Checked again under the lock, because another thread may have stopped tracing after
    // hidTraceEnabled returned true.
    if (!s.file.isOpen())
        return;
    s.file.write(line);
    s.file.flush(); // a crash or unplug must not lose the last lines
}
