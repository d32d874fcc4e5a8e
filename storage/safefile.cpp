#include "storage/safefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSaveFile>

namespace KxSafeFile {

namespace {
QMutex g_registryMutex;
// One lock per path for the life of the process; the program touches a few
// hundred files at most, so entries are never removed (and pointers stay valid).
QHash<QString, std::shared_ptr<QRecursiveMutex>> g_locks;

QMutex g_hookMutex;
BeforeCommitHook g_beforeCommit;

QString lockKey(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
} // namespace

ReadResult readBounded(const QString &path, qint64 maxBytes)
{
    ReadResult r;
    const QFileInfo info(path);
    if (!info.exists()) {
        r.status = ReadStatus::Missing;
        return r;
    }
    // Folders, pipes and devices are not data files (a pipe could block forever).
    if (!info.isFile()) {
        qWarning() << "not a regular file:" << path;
        r.status = ReadStatus::Unreadable;
        return r;
    }
    if (info.size() > maxBytes) {
        qWarning() << "file too large, ignored:" << path << info.size() << "bytes, limit" << maxBytes;
        r.status = ReadStatus::TooLarge;
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "cannot open for reading:" << path << file.errorString();
        r.status = ReadStatus::Unreadable;
        return r;
    }
    // The file may have grown since the size check: read one byte more than allowed.
    QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        qWarning() << "cannot read:" << path << file.errorString();
        r.status = ReadStatus::Unreadable;
        return r;
    }
    if (data.size() > maxBytes) {
        qWarning() << "file too large, ignored:" << path;
        r.status = ReadStatus::TooLarge;
        return r;
    }
    r.status = ReadStatus::Ok;
    r.data = std::move(data);
    return r;
}

bool writeAtomic(const QString &path, const QByteArray &data)
{
    PathLocker lock(path);
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        qWarning() << "cannot create folder for" << path;
        return false;
    }
    QSaveFile file(path);
    // Never fall back to writing the target in place: that is exactly the
    // half-written file this class exists to avoid.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "cannot write" << path << file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        qWarning() << "cannot write" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.flush()) {
        qWarning() << "cannot write" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    BeforeCommitHook hook;
    {
        QMutexLocker hookLock(&g_hookMutex);
        hook = g_beforeCommit;
    }
    if (hook && !hook(path)) {
        file.cancelWriting();
        qWarning() << "write abandoned before commit:" << path;
        return false;
    }
    if (!file.commit()) {
        qWarning() << "cannot replace" << path << file.errorString();
        return false;
    }
    return true;
}

QRecursiveMutex *lockForPath(const QString &path)
{
    const QString key = lockKey(path);
    QMutexLocker lock(&g_registryMutex);
    auto it = g_locks.find(key);
    if (it == g_locks.end())
        it = g_locks.insert(key, std::make_shared<QRecursiveMutex>());
    return it.value().get();
}

PathLocker::PathLocker(const QString &path) : m_mutex(lockForPath(path)) { m_mutex->lock(); }
PathLocker::~PathLocker() { m_mutex->unlock(); }

void setBeforeCommitHookForTests(BeforeCommitHook hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_beforeCommit = std::move(hook);
}

} // namespace KxSafeFile
