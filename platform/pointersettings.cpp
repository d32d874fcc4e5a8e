#include "platform/pointersettings.h"

#include <QDebug>

#ifdef Q_OS_WIN
#include <windows.h>
#ifdef _MSC_VER
#pragma comment(lib, "user32.lib")
#endif
#else
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#endif

#include <functional>
#include <limits>

bool PointerSettings::isSystemSetting()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

int PointerSettings::wheelLinesFromSystem(quint32 raw)
{
    if (raw == kSystemPageScroll)
        return kScreenPerNotch;
    if (raw > quint32(std::numeric_limits<int>::max()))
        return kMaxWheelLines;
    return int(raw);
}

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
} // namespace

void PointerSettings::setStoreFile(std::function<QString()> locate, std::function<bool(const QString &)> prepareWrite)
{
    Q_UNUSED(locate)
    Q_UNUSED(prepareWrite)
}

int PointerSettings::mouseSpeed()
{
    int speed = 0;
    if (!SystemParametersInfoW(kGetMouseSpeed, 0, &speed, 0)) {
        qDebug() << "PointerSettings get mouse speed failed" << GetLastError();
        return kDefaultSpeed;
    }
    return qBound(kMinSpeed, speed, kMaxSpeed);
}

bool PointerSettings::setMouseSpeed(int speed)
{
    if (!isValidSpeed(speed))
        return false;
    // The speed travels in the pointer argument itself.
    if (!SystemParametersInfoW(kSetMouseSpeed, 0, reinterpret_cast<PVOID>(static_cast<INT_PTR>(speed)),
                               kUpdateAndBroadcast)) {
        qDebug() << "PointerSettings set mouse speed failed" << speed << GetLastError();
        return false;
    }
    return true;
}

int PointerSettings::wheelScrollLines()
{
    UINT lines = 0;
    if (!SystemParametersInfoW(kGetWheelScrollLines, 0, &lines, 0)) {
        qDebug() << "PointerSettings get wheel scroll lines failed" << GetLastError();
        return kDefaultWheelLines;
    }
    return wheelLinesFromSystem(lines);
}

bool PointerSettings::setWheelScrollLines(int lines)
{
    if (!isValidWheelLines(lines))
        return false;
    if (!SystemParametersInfoW(kSetWheelScrollLines, wheelLinesToSystem(lines), nullptr, kUpdateAndBroadcast)) {
        qDebug() << "PointerSettings set wheel scroll lines failed" << lines << GetLastError();
        return false;
    }
    return true;
}

#else

namespace {
const char kSpeedKey[] = "POINTER/mouseSpeed";
const char kWheelKey[] = "POINTER/wheelScrollLines";

// The values of this run, loaded once per settings file (the data root may
// change, in tests).
struct Store {
    QMutex mutex;
    std::function<QString()> locate; // the caller's settings file; none: this run only
    std::function<bool(const QString &)> prepareWrite;
    QString path;
    bool loaded = false;
    int speed = PointerSettings::kDefaultSpeed;
    int lines = PointerSettings::kDefaultWheelLines;
};

Store &store()
{
    static Store s;
    return s;
}

int storedInt(const QSettings &ini, const char *key, bool (*valid)(int), int fallback)
{
    bool ok = false;
    const int v = ini.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok && valid(v) ? v : fallback;
}

// QSettings reads the file as soon as it is constructed: a pipe would block
// here, and a folder or device is no settings file.
bool isRegularOrMissing(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return true;
    qWarning() << "PointerSettings: not a regular file, not used:" << path;
    return false;
}

// Caller holds the mutex.
void ensureLoaded(Store &s)
{
    const QString path = s.locate ? s.locate() : QString();
    if (s.loaded && s.path == path)
        return;
    s.path = path;
    s.loaded = true;
    s.speed = PointerSettings::kDefaultSpeed;
    s.lines = PointerSettings::kDefaultWheelLines;
    if (path.isEmpty() || !isRegularOrMissing(path))
        return;
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    s.speed = storedInt(ini, kSpeedKey, &PointerSettings::isValidSpeed, PointerSettings::kDefaultSpeed);
    s.lines = storedInt(ini, kWheelKey, &PointerSettings::isValidWheelLines, PointerSettings::kDefaultWheelLines);
}

bool persist(const Store &s, const char *key, int value)
{
    const QString &path = s.path;
    if (path.isEmpty())
        return true; // kept for this run only, as asked
    if (!isRegularOrMissing(path) || (s.prepareWrite && !s.prepareWrite(path)))
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    bool ok = false;
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(QLatin1String(key), value);
        ini.sync();
        ok = ini.status() == QSettings::NoError;
    }
    // The file also holds the account token: owner only.
    if (QFile::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ok)
        qDebug() << "PointerSettings could not store" << key << value << "in" << path;
    return ok;
}
} // namespace

void PointerSettings::setStoreFile(std::function<QString()> locate, std::function<bool(const QString &)> prepareWrite)
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.locate = std::move(locate);
    s.prepareWrite = std::move(prepareWrite);
    s.loaded = false;
}

int PointerSettings::mouseSpeed()
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    return s.speed;
}

bool PointerSettings::setMouseSpeed(int speed)
{
    if (!isValidSpeed(speed))
        return false;
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    s.speed = speed;
    return persist(s, kSpeedKey, speed);
}

int PointerSettings::wheelScrollLines()
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    return s.lines;
}

bool PointerSettings::setWheelScrollLines(int lines)
{
    if (!isValidWheelLines(lines))
        return false;
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    s.lines = lines;
    return persist(s, kWheelKey, lines);
}

#endif
