#include "storage/safefile.h"

#include "storage/paths.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QSaveFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace KxSafeFile {

namespace {
QMutex g_registryMutex;
// One lock per path for the life of the process; the program touches a few
// hundred files at most, so entries are never removed (and pointers stay valid).
QHash<QString, std::shared_ptr<QRecursiveMutex>> g_locks;

QMutex g_hookMutex;
BeforeCommitHook g_beforeCommit;

QString lockKey(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Folders, pipes and devices are not data files (a pipe could block forever).
bool isNonRegular(const QFileInfo &info) { return info.exists() && !info.isFile(); }

// Why a folder (absolute, clean) must not be written into: it, or a folder
// between the data root and it, is a link or no folder. The root itself and
// what lies above it are the user's choice; folders outside the root are not
// judged.
QString folderRefusal(const QString &dir)
{
    QString root = QDir::cleanPath(KxPaths::dataRoot());
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    if (!(dir + QLatin1Char('/')).startsWith(root) || dir.size() < root.size())
        return QString();
    QString folder = root.left(root.size() - 1);
    for (const QString &part : dir.mid(root.size()).split(QLatin1Char('/'))) {
        folder += QLatin1Char('/') + part;
        const QFileInfo info(folder);
        if (info.isSymLink())
            return QStringLiteral("%1 is a symbolic link").arg(folder);
        if (!info.exists())
            break; // created by the write
        if (!info.isDir())
            return QStringLiteral("%1 is not a folder").arg(folder);
    }
    return QString();
}

// Creates the file with mode 0600, or restricts the existing one, without
// following a link planted since the checks.
bool makeOwnerOnly(const QString &path)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        qWarning("cannot create %s: %s", qUtf8Printable(path), std::strerror(errno));
        return false;
    }
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    if (!ok)
        qWarning("cannot make %s readable by its owner only", qUtf8Printable(path));
    return ok;
#else
    // Files below the user's profile are private already.
    Q_UNUSED(path)
    return true;
#endif
}
} // namespace

ReadResult readBounded(const QString &path, qint64 maxBytes)
{
    ReadResult r;
    const QFileInfo info(path);
    if (!info.exists()) {
        r.status = ReadStatus::Missing;
        return r;
    }
    if (isNonRegular(info)) {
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
    if (!prepareWrite(path))
        return false;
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

QString writeRefusal(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // QSaveFile would write where the link points, even for a dangling one.
    if (info.isSymLink())
        return QStringLiteral("%1 is a symbolic link").arg(info.filePath());
    if (isNonRegular(info))
        return QStringLiteral("%1 is not a regular file").arg(info.filePath());
    return folderRefusal(info.path());
}

bool prepareWrite(const QString &path, Access access)
{
    const QString refusal = writeRefusal(path);
    if (!refusal.isEmpty()) {
        qWarning("not written: %s", qUtf8Printable(refusal));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qWarning() << "cannot create folder for" << path;
        return false;
    }
    return access == Access::Shared || makeOwnerOnly(path);
}

bool isSafeIniFile(const QString &path)
{
    if (!isNonRegular(QFileInfo(path)))
        return true;
    qWarning() << "not a regular file, settings ignored:" << path;
    return false;
}

int removeStaleTemporaryFiles()
{
    // QSaveFile (and QSettings through it) writes "<target>.XXXXXX" beside the
    // target, XXXXXX being six letters or digits.
    static const QString kSuffix = QStringLiteral("\\.[A-Za-z0-9]{6}$");
    static const QRegularExpression ourFiles(QStringLiteral("^.+\\.(json|ini|txt)") + kSuffix);
    // The root may be the program's folder: there only the one file of ours.
    static const QRegularExpression rootFiles(
        QLatin1Char('^') + QRegularExpression::escape(QFileInfo(noLongerRemindIniPath()).fileName()) + kSuffix);

    int removed = 0;
    const auto sweep = [&removed](const QString &dir, const QRegularExpression &names,
                                  QDirIterator::IteratorFlags flags) {
        const QString clean = QDir::cleanPath(dir);
        if (!folderRefusal(clean).isEmpty() || !QFileInfo(clean).isDir())
            return;
        // Without FollowSymlinks linked folders are not entered.
        QDirIterator it(clean, QDir::Files | QDir::Hidden | QDir::NoSymLinks, flags);
        while (it.hasNext()) {
            const QString file = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isSymLink() || !info.isFile() || !names.match(info.fileName()).hasMatch())
                continue;
            if (QFile::remove(file)) {
                ++removed;
                qInfo("removed %s, left by an interrupted write", qUtf8Printable(file));
            } else {
                qWarning("cannot remove %s", qUtf8Printable(file));
            }
        }
    };
    sweep(KxPaths::dataRoot(), rootFiles, QDirIterator::NoIteratorFlags);
    for (const QString &dir : {configDirPath(), macroDirPath(), QFileInfo(systemIniPath()).path(),
                               QFileInfo(highestFunctionIniPath()).path()})
        sweep(dir, ourFiles, QDirIterator::Subdirectories);
    return removed;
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
