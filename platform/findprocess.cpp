#include "platform/findprocess.h"

#include <QDebug>

#ifdef Q_OS_WIN
#include <psapi.h>
#include <windows.h>

#include <vector>
#else
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <climits>
#endif

FindProcess::FindProcess(QObject *parent) : FindProcess(QStringLiteral("/proc"), parent) {}

FindProcess::FindProcess(const QString &procRoot, QObject *parent) : QObject(parent), m_procRoot(procRoot) {}

namespace {
// The file name of a path: Windows paths may use either separator, on Linux a
// backslash is an ordinary character of a name.
QString lastPathPart(const QString &path)
{
#ifdef Q_OS_WIN
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const int cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    return cut >= 0 ? path.mid(cut + 1) : path;
}
} // namespace

#ifdef Q_OS_WIN

QStringList FindProcess::processNames() const
{
    // Grow the id buffer until the list fits (the call does not say how many
    // processes there are, only how much it filled).
    std::vector<DWORD> ids(1024);
    DWORD bytes = 0;
    for (;;) {
        const DWORD size = DWORD(ids.size() * sizeof(DWORD));
        if (!K32EnumProcesses(ids.data(), size, &bytes))
            return {};
        if (bytes < size || ids.size() >= (1u << 20))
            break;
        ids.resize(ids.size() * 2);
    }
    const size_t count = bytes / sizeof(DWORD);

    QStringList names;
    for (size_t i = 0; i < count; ++i) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (!process)
            continue; // no rights: no name
        wchar_t path[MAX_PATH + 1] = {};
        const DWORD length = K32GetModuleFileNameExW(process, nullptr, path, MAX_PATH);
        CloseHandle(process);
        if (length == 0)
            continue;
        const QString name = lastPathPart(QString::fromWCharArray(path, int(length)));
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

#else

QStringList FindProcess::processNames() const
{
    QStringList names;
    const QDir root(m_procRoot);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toUInt(&isPid);
        if (!isPid) // "self", "sys", ...: not processes
            continue;
        const QByteArray link = QFile::encodeName(root.filePath(entry) + QStringLiteral("/exe"));
        char target[PATH_MAX];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target)
            continue; // kernel thread, another user's process, or gone by now
        QString path = QFile::decodeName(QByteArray(target, int(n)));
        // A program replaced on disk while it runs still runs under its name.
        static const QString deleted = QStringLiteral(" (deleted)");
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        const QString name = lastPathPart(path);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

#endif

bool FindProcess::isRunning(const QString &name) const
{
    if (name.isEmpty())
        return false;
    const QStringList names = processNames();
    for (const QString &processName : names) {
        qDebug() << "processName" << processName;
        if (processName == name)
            return true;
    }
    return false;
}
