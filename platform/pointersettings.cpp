/*
 * Reads and writes the desktop's pointer speed and wheel lines through one back end per platform,
 * built once and kept in a mutex-guarded slot. On Windows a single back end calls
 * SystemParametersInfoW. Elsewhere backendFor picks a KDE, GNOME or do-nothing back end from the
 * XDG_CURRENT_DESKTOP list, and the KDE and GNOME ones have a DesktopSettingsStore run the
 * desktop's command-line tools. The public static calls take one copy of the current back end and
 * check its limit (and the value's range) before reading or writing. Speeds cross between the
 * desktops' -1..1 scale and our 1..20 through speedFromDesktop and speedToDesktop.
 */
#include "platform/pointersettings.h"

#include <QDebug>

#ifdef Q_OS_WIN
#include <windows.h>
#ifdef _MSC_VER
#pragma comment(lib, "user32.lib")
#endif
#else
#include <QProcess>
#include <QStandardPaths>
#endif

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <limits>

// Turns the system's raw lines per notch into ours. The page-scroll value becomes kScreenPerNotch
// (-1), anything too big for an int becomes kMaxWheelLines, and the rest pass through without an
// upper bound, so a raw 500 comes back as 500.
int PointerSettings::wheelLinesFromSystem(quint32 raw)
{
    if (raw == kSystemPageScroll)
        return kScreenPerNotch;
    // Casting a value above INT_MAX straight to int would make it negative, and it could then be
    // taken for kScreenPerNotch or an invalid count.
    if (raw > quint32(std::numeric_limits<int>::max()))
        return kMaxWheelLines;
    return int(raw);
}

// The inverse mapping: kScreenPerNotch becomes kSystemPageScroll, and any other negative becomes 0
// instead of wrapping to a huge unsigned value. For example, -1 gives 0xFFFFFFFF, -5 gives 0 and 3
// gives 3.
quint32 PointerSettings::wheelLinesToSystem(int lines)
{
    return lines == kScreenPerNotch ? kSystemPageScroll : quint32(qMax(lines, 0));
}

#ifdef Q_OS_WIN

// SystemParametersInfoW actions and flags, as documented for user32.
namespace {
constexpr UINT kGetMouseSpeed = 112;       // SPI_GETMOUSESPEED
constexpr UINT kSetMouseSpeed = 113;       // SPI_SETMOUSESPEED
constexpr UINT kGetWheelScrollLines = 104; // SPI_GETWHEELSCROLLLINES
constexpr UINT kSetWheelScrollLines = 105; // SPI_SETWHEELSCROLLLINES
constexpr UINT kUpdateAndBroadcast = 3;    // SPIF_UPDATEINIFILE | SPIF_SENDCHANGE

class WindowsBackend : public PointerSettingsBackend
{
public:
    QString name() const override { return QStringLiteral("Windows"); }
    PointerLimit speedLimit() const override { return PointerLimit::None; }
    PointerLimit wheelLimit() const override { return PointerLimit::None; }
    bool offersScreenPerNotch() const override { return true; }

    int speed() override
    {
        int speed = 0;
        // The current speed is written into the int through the pointer argument.
        if (!SystemParametersInfoW(kGetMouseSpeed, 0, &speed, 0)) {
            qDebug() << "PointerSettings get mouse speed failed" << GetLastError();
            return -1;
        }
        // The result is bounded to kMinSpeed..kMaxSpeed, so callers never see a speed outside our
        // range.
        return qBound(PointerSettings::kMinSpeed, speed, PointerSettings::kMaxSpeed);
    }
    bool setSpeed(int speed) override
    {
        // The speed travels in the pointer argument itself.
        if (!SystemParametersInfoW(kSetMouseSpeed, 0, reinterpret_cast<PVOID>(static_cast<INT_PTR>(speed)),
                                   kUpdateAndBroadcast)) {
            qDebug() << "PointerSettings set mouse speed failed" << speed << GetLastError();
            return false;
        }
        return true;
    }
    int wheelLines() override
    {
        UINT lines = 0;
        if (!SystemParametersInfoW(kGetWheelScrollLines, 0, &lines, 0)) {
            qDebug() << "PointerSettings get wheel scroll lines failed" << GetLastError();
            // 0 is the interface's value for a wheel setting that cannot be read, so a failed read
            // can never pass for a line count.
            return 0;
        }
        return PointerSettings::wheelLinesFromSystem(lines);
    }
    bool setWheelLines(int lines) override
    {
        // The new count travels in the uiParam argument with no buffer, so kScreenPerNotch must
        // first become the system's page-scroll value.
        if (!SystemParametersInfoW(kSetWheelScrollLines, PointerSettings::wheelLinesToSystem(lines), nullptr,
                                   kUpdateAndBroadcast)) {
            qDebug() << "PointerSettings set wheel scroll lines failed" << lines << GetLastError();
            return false;
        }
        return true;
    }
};
} // namespace

std::shared_ptr<PointerSettingsBackend> PointerSettings::backendFor(const QString &currentDesktop,
                                                                    std::shared_ptr<DesktopSettingsStore> store)
{
    Q_UNUSED(currentDesktop)
    Q_UNUSED(store)
    return std::make_shared<WindowsBackend>();
}

#else

namespace {
// GNOME: GSettings through its command-line tool (no new library for one key).
class GnomeBackend : public PointerSettingsBackend
{
public:
    explicit GnomeBackend(std::shared_ptr<DesktopSettingsStore> store) : m_store(std::move(store)) {}
    QString name() const override { return QStringLiteral("GNOME"); }
    PointerLimit speedLimit() const override
    {
        // This only checks that gsettings is installed. A get that fails later still comes back as
        // -1 from speed().
        return m_store->has(kTool) ? PointerLimit::None : PointerLimit::Unreadable;
    }
    // GNOME scrolls a fixed distance per notch; there is nothing to set.
    PointerLimit wheelLimit() const override { return PointerLimit::NotOnThisDesktop; }
    bool offersScreenPerNotch() const override { return false; }

    int speed() override
    {
        QString out;
        // The output of the get is a printed double. For example, "0.25" is trimmed and parsed,
        // and speedFromDesktop turns it into 1 + qRound(1.25 / 2 * 19) = 13.
        if (!m_store->run(kTool, {QStringLiteral("get"), kSchema, kSpeedKey}, &out))
            return -1;
        bool ok = false;
        const double value = out.trimmed().toDouble(&ok);
        return ok ? PointerSettings::speedFromDesktop(value) : -1;
    }
    bool setSpeed(int speed) override
    {
        // The value is written with four decimals, so speed 20 becomes "1.0000" and speed 1
        // becomes "-1.0000".
        const QString value = QString::number(PointerSettings::speedToDesktop(speed), 'f', 4);
        QString out;
        return m_store->run(kTool, {QStringLiteral("set"), kSchema, kSpeedKey, value}, &out);
    }
    int wheelLines() override { return 0; }
    bool setWheelLines(int) override { return false; }

private:
    const QString kTool = QStringLiteral("gsettings");
    const QString kSchema = QStringLiteral("org.gnome.desktop.peripherals.mouse");
    const QString kSpeedKey = QStringLiteral("speed");
    std::shared_ptr<DesktopSettingsStore> m_store;
};

// KDE Plasma: its configuration files through its own tools (Plasma 5 or 6),
// which also know where the files are. The pointer speed is the libinput
// acceleration the mouse settings module writes; Qt programs on Plasma read the
// wheel lines from kdeglobals.
class KdeBackend : public PointerSettingsBackend
{
public:
    // Prefers the version 6 tools and falls back to version 5, but takes a version only when both
    // its read and write tools exist. As a result, m_read and m_write are either both set or both
    // empty.
    explicit KdeBackend(std::shared_ptr<DesktopSettingsStore> store) : m_store(std::move(store))
    {
        for (const char *version : {"6", "5"}) {
            const QString read = QStringLiteral("kreadconfig") + QLatin1String(version);
            const QString write = QStringLiteral("kwriteconfig") + QLatin1String(version);
            if (m_store->has(read) && m_store->has(write)) {
                m_read = read;
                m_write = write;
                break;
            }
        }
    }
    QString name() const override { return QStringLiteral("KDE"); }
    PointerLimit speedLimit() const override
    {
        // An empty m_read means neither tool pair was found, so the tools cannot be asked.
        return m_read.isEmpty() ? PointerLimit::Unreadable : PointerLimit::None;
    }
    // Both settings go through the same tool pair, so they share one limit.
    PointerLimit wheelLimit() const override { return speedLimit(); }
    bool offersScreenPerNotch() const override { return false; }

    int speed() override
    {
        bool ok = false;
        const double value =
            readKey(kInputFile, QStringLiteral("Mouse"), kSpeedKey, QStringLiteral("0"), &ok).toDouble(&ok);
        return ok ? PointerSettings::speedFromDesktop(value) : -1;
    }
    bool setSpeed(int speed) override
    {
        return writeKey(kInputFile, QStringLiteral("Mouse"), kSpeedKey,
                        QString::number(PointerSettings::speedToDesktop(speed), 'f', 4));
    }
    int wheelLines() override
    {
        bool ok = false;
        const int lines = readKey(kGlobalsFile, QStringLiteral("KDE"), kWheelKey, QStringLiteral("3"), &ok).toInt(&ok);
        // A count below kMinWheelLines counts as unreadable (0). A count above kMaxWheelLines is
        // capped, so 250 reads as 100.
        return ok && lines >= PointerSettings::kMinWheelLines ? qMin(lines, PointerSettings::kMaxWheelLines) : 0;
    }
    bool setWheelLines(int lines) override
    {
        if (lines == PointerSettings::kScreenPerNotch)
            return false; // Plasma scrolls by lines only
        return writeKey(kGlobalsFile, QStringLiteral("KDE"), kWheelKey, QString::number(lines));
    }

private:
    // Returns the trimmed output and sets *ok to true only when a read tool was found and its run
    // succeeded. Otherwise it returns an empty string with *ok false.
    QString readKey(const QString &file, const QString &group, const QString &key, const QString &fallback, bool *ok)
    {
        QString out;
        *ok = !m_read.isEmpty() && m_store->run(m_read,
                                                {QStringLiteral("--file"), file, QStringLiteral("--group"), group,
                                                 QStringLiteral("--key"), key, QStringLiteral("--default"), fallback},
                                                &out);
        return *ok ? out.trimmed() : QString();
    }
    // Fails without running anything when no write tool was found.
    bool writeKey(const QString &file, const QString &group, const QString &key, const QString &value)
    {
        QString out;
        // "--": a negative value is no option.
        return !m_write.isEmpty() && m_store->run(m_write,
                                                  {QStringLiteral("--file"), file, QStringLiteral("--group"), group,
                                                   QStringLiteral("--key"), key, QStringLiteral("--"), value},
                                                  &out);
    }

    const QString kInputFile = QStringLiteral("kcminputrc");
    const QString kGlobalsFile = QStringLiteral("kdeglobals");
    const QString kSpeedKey = QStringLiteral("XLbInptPointerAcceleration");
    const QString kWheelKey = QStringLiteral("WheelScrollLines");
    std::shared_ptr<DesktopSettingsStore> m_store;
    QString m_read;
    QString m_write;
};

// No desktop we know: nothing to read, nothing to change.
class NoDesktopBackend : public PointerSettingsBackend
{
public:
    QString name() const override { return QString(); }
    PointerLimit speedLimit() const override { return PointerLimit::NoDesktop; }
    PointerLimit wheelLimit() const override { return PointerLimit::NoDesktop; }
    bool offersScreenPerNotch() const override { return false; }
    int speed() override { return -1; }
    bool setSpeed(int) override { return false; }
    int wheelLines() override { return 0; }
    bool setWheelLines(int) override { return false; }
};

// Both has and run find the program with QStandardPaths::findExecutable, so a tool counts as
// present only when it is on the search path.
class ProcessSettingsStore : public DesktopSettingsStore
{
public:
    bool has(const QString &program) const override { return !QStandardPaths::findExecutable(program).isEmpty(); }
    bool run(const QString &program, const QStringList &arguments, QString *output) override
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return false;
        QProcess p;
        // Separate channels keep standard output limited to the printed value, while standard
        // error is kept for the failure log.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(path, arguments, QIODevice::ReadOnly);
        // A blocking wait, not an event loop: these tools answer in milliseconds.
        if (!p.waitForFinished(kTimeoutMs)) {
            // After a timeout the tool is killed and given one more bounded wait to end, and the
            // call counts as failed.
            p.kill();
            p.waitForFinished(kTimeoutMs);
            qWarning("%s did not answer", qPrintable(program));
            return false;
        }
        // Output is taken before the exit status is checked, so the caller gets whatever was
        // printed even when the call returns false.
        if (output)
            *output = QString::fromUtf8(p.readAllStandardOutput());
        // A crash or a nonzero exit code both count as failure.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qDebug() << program << arguments << "failed:" << p.readAllStandardError().trimmed();
            return false;
        }
        return true;
    }

private:
    static constexpr int kTimeoutMs = 3000;
};
} // namespace

std::shared_ptr<DesktopSettingsStore> processSettingsStore() { return std::make_shared<ProcessSettingsStore>(); }

std::shared_ptr<PointerSettingsBackend> PointerSettings::backendFor(const QString &currentDesktop,
                                                                    std::shared_ptr<DesktopSettingsStore> store)
{
    // The list is matched case-insensitively by uppercasing it, and empty parts are dropped. For
    // example, "ubuntu:GNOME" becomes ["UBUNTU", "GNOME"].
    const QStringList names = currentDesktop.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // KDE is tested first, so a list naming both desktops gets the KDE back end. Without a store,
    // neither desktop back end can run its tools, so the do-nothing back end is returned.
    if (store && names.contains(QLatin1String("KDE")))
        return std::make_shared<KdeBackend>(store);
    if (store && names.contains(QLatin1String("GNOME")))
        return std::make_shared<GnomeBackend>(store);
    return std::make_shared<NoDesktopBackend>();
}

#endif

namespace {
// Keeps the back end together with the mutex that guards creating and replacing it. The
// function-local static is built on its first use.
struct Installed {
    QMutex mutex;
    std::shared_ptr<PointerSettingsBackend> backend;
};
Installed &installed()
{
    static Installed s;
    return s;
}
} // namespace

// The back end is created under the lock on the first call, or on the first call after
// setBackend(nullptr), so concurrent first calls build only one. A shared copy is returned, so the
// caller keeps a working back end even if another thread installs a new one meanwhile.
std::shared_ptr<PointerSettingsBackend> PointerSettings::backend()
{
    Installed &s = installed();
    QMutexLocker lock(&s.mutex);
    if (!s.backend) {
#ifdef Q_OS_WIN
        s.backend = backendFor(QString(), nullptr);
#else
        s.backend = backendFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), processSettingsStore());
#endif
        qDebug() << "PointerSettings: desktop" << s.backend->name();
    }
    return s.backend;
}

// Installing nullptr empties the slot, so the next backend() call builds the session's back end
// again.
void PointerSettings::setBackend(std::shared_ptr<PointerSettingsBackend> backend)
{
    Installed &s = installed();
    QMutexLocker lock(&s.mutex);
    s.backend = std::move(backend);
}

PointerLimit PointerSettings::speedLimit() { return backend()->speedLimit(); }
PointerLimit PointerSettings::wheelLimit() { return backend()->wheelLimit(); }
bool PointerSettings::offersScreenPerNotch() { return backend()->offersScreenPerNotch(); }

int PointerSettings::mouseSpeed()
{
    // One copy is taken so that the limit check and the read go to the same back end, even if
    // setBackend runs in between.
    const auto b = backend();
    return b->speedLimit() == PointerLimit::None ? b->speed() : -1;
}

bool PointerSettings::setMouseSpeed(int speed)
{
    const auto b = backend();
    // The range check comes first, so an out-of-range speed never reaches the desktop.
    return isValidSpeed(speed) && b->speedLimit() == PointerLimit::None && b->setSpeed(speed);
}

int PointerSettings::wheelScrollLines()
{
    const auto b = backend();
    return b->wheelLimit() == PointerLimit::None ? b->wheelLines() : 0;
}

bool PointerSettings::setWheelScrollLines(int lines)
{
    const auto b = backend();
    // Values such as 0 or 101 are refused here, before any back end is asked.
    if (!isValidWheelLines(lines) || b->wheelLimit() != PointerLimit::None)
        return false;
    // On a back end without this option, such as KDE, one screen per notch is refused even though
    // its wheel limit is None.
    if (lines == kScreenPerNotch && !b->offersScreenPerNotch())
        return false;
    return b->setWheelLines(lines);
}

// Clamps the value to -1..1 and maps it linearly onto 1..20, rounding to the nearest step. For
// example, -1 gives 1, 0 gives 1 + qRound(9.5) = 11, and 1 gives 20.
int PointerSettings::speedFromDesktop(double value)
{
    const double bounded = qBound(-1.0, value, 1.0);
    return kMinSpeed + qRound((bounded + 1.0) / 2.0 * (kMaxSpeed - kMinSpeed));
}

// Clamps the speed to 1..20 and maps it linearly back to -1..1. For example, 10 gives 9 / 19 * 2 -
// 1 ≈ -0.0526, which speedFromDesktop rounds back to 10.
double PointerSettings::speedToDesktop(int speed)
{
    return double(qBound(kMinSpeed, speed, kMaxSpeed) - kMinSpeed) / (kMaxSpeed - kMinSpeed) * 2.0 - 1.0;
}
