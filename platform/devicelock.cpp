#include "platform/devicelock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
struct Held {
    int fd = -1;
    int count = 0;
};

QMutex g_mutex;
QHash<QString, Held> g_held; // key -> open lock file and how often this process holds it

bool writableFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}
} // namespace

namespace DeviceLock {

QString keyForProduct(USHORT vendorId, USHORT productId)
{
    return QStringLiteral("usb-%1-%2").arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'));
}

QString keyForStateFile(const QString &path)
{
    // The same file however it was named (relative, through a link to its folder).
    const QFileInfo info(path);
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString full = (dir.isEmpty() ? info.absolutePath() : dir) + QLatin1Char('/') + info.fileName();
    return QStringLiteral("emu-") +
           QString::fromLatin1(QCryptographicHash::hash(full.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString directory()
{
    const QString own = qEnvironmentVariable("KX_LOCK_DIR");
    if (!own.isEmpty())
        return own;
    // Shared by every user and the system service alike.
    if (writableFolder(QStringLiteral("/run/lock")))
        return QStringLiteral("/run/lock");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && writableFolder(runtime))
        return runtime;
    return QDir::tempPath();
}

} // namespace DeviceLock

DeviceLockHold::DeviceLockHold(const QString &key, int waitMs) : m_key(key)
{
    if (key.isEmpty()) {
        m_held = true;
        return;
    }
#ifdef Q_OS_WIN
    // The lock files are the Linux way (/run/lock); on Windows nothing is held yet.
    m_key.clear();
    m_held = true;
#else
    QMutexLocker locker(&g_mutex);
    auto it = g_held.find(key);
    if (it != g_held.end()) {
        ++it->count;
        m_held = true;
        return;
    }
    const QString path = DeviceLock::directory() + QStringLiteral("/kxconfig-") + key + QStringLiteral(".lock");
    // Never through a link someone else planted; readable and lockable by every user.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        m_error =
            QStringLiteral("cannot open the lock file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
        ::fchmod(fd, 0666);
    // The wait runs on the caller's thread (a device thread or a command-line
    // run), never on a window's; other keys stay free meanwhile.
    locker.unlock();
    QDeadlineTimer deadline(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("the mouse is busy with another program (kxconfig, kxctl or kxratbagd)");
            ::close(fd);
            return;
        }
        QThread::msleep(20);
    }
    locker.relock();
    Held &held = g_held[key];
    if (held.count > 0) {
        // Another thread of this process took it meanwhile: share that one.
        ::close(fd);
    } else {
        held.fd = fd;
    }
    ++held.count;
    m_held = true;
#endif
}

DeviceLockHold::~DeviceLockHold()
{
    if (!m_held || m_key.isEmpty())
        return;
#ifndef Q_OS_WIN
    QMutexLocker locker(&g_mutex);
    auto it = g_held.find(m_key);
    if (it == g_held.end())
        return;
    if (--it->count == 0) {
        ::flock(it->fd, LOCK_UN);
        ::close(it->fd);
        g_held.erase(it);
    }
#endif
}
