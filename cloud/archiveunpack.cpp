#include "cloud/archiveunpack.h"

#include "storage/paths.h"
#include "storage/safefile.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace ArchiveUnpack {

namespace {

bool fail(QString *error, const QString &why)
{
    qWarning() << "unpack refused:" << why;
    if (error)
        *error = why;
    return false;
}

SwapPoint g_stopAt = SwapPoint::None;

// A test's simulated kill: the swap stops here and leaves everything as a
// killed process would (the staging folder included).
bool stopsAt(SwapPoint point, QTemporaryDir *staging)
{
    if (g_stopAt != point)
        return false;
    staging->setAutoRemove(false);
    return true;
}

struct Entry {
    QString name;
    bool isDir = false;
};

// Lists and checks every entry; nothing is written.
bool listEntries(QuaZip &zip, const Limits &limits, QList<Entry> *entries, QString *error)
{
    qint64 declared = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return fail(error, QStringLiteral("unreadable entry"));
        if (entries->size() >= limits.maxEntries)
            return fail(error, QStringLiteral("too many entries"));
        if (!isSafeEntryName(info.name))
            return fail(error, QStringLiteral("unsafe entry name \"%1\"").arg(info.name));
        // The file type sits in the upper half of the external attributes
        // (Unix hosts); a link is refused whatever host made the archive.
        const quint32 type = (info.externalAttr >> 16) & 0170000;
        if (info.isSymbolicLink() || type == 0120000)
            return fail(error, QStringLiteral("symbolic link entry \"%1\"").arg(info.name));
        if (type != 0 && type != 0100000 && type != 0040000)
            return fail(error, QStringLiteral("special file entry \"%1\"").arg(info.name));
        if (info.uncompressedSize > quint64(limits.maxTotalBytes - declared))
            return fail(error, QStringLiteral("archive too large"));
        declared += qint64(info.uncompressedSize);
        entries->append({info.name, info.name.endsWith(QLatin1Char('/'))});
    }
    if (zip.getZipError() != UNZ_OK)
        return fail(error, QStringLiteral("damaged archive"));
    return true;
}

// Extracts the checked entries below dir, counting the bytes actually inflated.
bool extractAll(QuaZip &zip, const QList<Entry> &entries, const QString &dir, const Limits &limits, QString *error)
{
    const QDir root(dir);
    qint64 total = 0;
    int index = 0;
    char buffer[64 * 1024];
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (index >= entries.size())
            return fail(error, QStringLiteral("archive changed while read"));
        const Entry &e = entries.at(index);
        const QString path = root.filePath(e.name);
        if (e.isDir) {
            if (!root.mkpath(e.name))
                return fail(error, QStringLiteral("cannot create folder \"%1\"").arg(e.name));
            continue;
        }
        if (!QFileInfo(path).dir().exists() && !root.mkpath(QFileInfo(e.name).path()))
            return fail(error, QStringLiteral("cannot create folder for \"%1\"").arg(e.name));
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("cannot read entry \"%1\"").arg(e.name));
        QFile out(path);
        // NewOnly: a name given twice, or a path that is already something, is refused.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(error, QStringLiteral("cannot write entry \"%1\"").arg(e.name));
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0)
                return fail(error, QStringLiteral("damaged entry \"%1\"").arg(e.name));
            if (n == 0)
                break;
            total += n;
            if (total > limits.maxTotalBytes)
                return fail(error, QStringLiteral("archive too large"));
            if (out.write(buffer, n) != n)
                return fail(error, QStringLiteral("cannot write entry \"%1\"").arg(e.name));
        }
        in.close();
        if (in.getZipError() != UNZ_OK) // a bad checksum shows here
            return fail(error, QStringLiteral("damaged entry \"%1\"").arg(e.name));
        if (!out.flush() || (out.close(), out.error() != QFileDevice::NoError))
            return fail(error, QStringLiteral("cannot write entry \"%1\"").arg(e.name));
    }
    if (index != entries.size())
        return fail(error, QStringLiteral("archive changed while read"));
    return true;
}

} // namespace

QByteArray emptyArchive()
{
    // End of central directory: signature, then 18 zero bytes (no disk numbers,
    // no entries, no sizes or offsets, no comment).
    QByteArray bytes("PK\x05\x06", 4);
    bytes.append(18, '\0');
    return bytes;
}

bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return false;
    QStringList parts = name.split(QLatin1Char('/'));
    if (parts.last().isEmpty()) // a folder entry ends with "/"
        parts.removeLast();
    if (parts.isEmpty())
        return false;
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    return true;
}

bool replaceFolder(const QByteArray &zipData, const QString &target, QString *error, const Limits &limits, int *files)
{
    const QString clean = QDir::cleanPath(target);
    const QFileInfo targetInfo(clean);
    const QString refusal = KxSafeFile::writeRefusal(clean + QStringLiteral("/.probe"));
    if (!refusal.isEmpty() || targetInfo.isSymLink())
        return fail(error, QStringLiteral("target refused: %1").arg(refusal.isEmpty() ? clean : refusal));
    if (targetInfo.exists() && !targetInfo.isDir())
        return fail(error, QStringLiteral("target is not a folder"));

    QByteArray data = zipData;
    QBuffer buffer(&data);
    QuaZip zip(&buffer);
    QList<Entry> entries;
    // The backup of an empty folder is the bare end record, which QuaZip will
    // not open: that one fixed form is a valid archive without entries.
    const bool noEntries = zipData == emptyArchive();
    if (!noEntries && !zip.open(QuaZip::mdUnzip))
        return fail(error, QStringLiteral("not a zip archive"));
    if (!noEntries && !listEntries(zip, limits, &entries, error))
        return false;

    const QString parent = targetInfo.absolutePath();
    if (!QDir().mkpath(parent))
        return fail(error, QStringLiteral("cannot create %1").arg(parent));
    // An earlier swap cut short is settled before this one begins.
    repairInterrupted(clean);
    // Beside the target, so the swap is a rename within one file system.
    QTemporaryDir staging(QStringLiteral("%1/.%2.new-XXXXXX").arg(parent, targetInfo.fileName()));
    if (!staging.isValid())
        return fail(error, QStringLiteral("cannot create a temporary folder beside %1").arg(clean));
    if (!noEntries && !extractAll(zip, entries, staging.path(), limits, error))
        return false; // staging removes itself

    // QTemporaryDir makes its folder owner-only; the new folder keeps the old one's access.
    const QFileDevice::Permissions access = targetInfo.exists() ? targetInfo.permissions()
                                                                : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                                      QFileDevice::ExeOther;
    QFile::setPermissions(staging.path(), access);
    if (stopsAt(SwapPoint::Extracted, &staging))
        return fail(error, QStringLiteral("interrupted"));

    QString old;
    if (targetInfo.exists()) {
        old = QStringLiteral("%1/.%2.old-%3")
                  .arg(parent, targetInfo.fileName(), QString::number(QDateTime::currentMSecsSinceEpoch()));
        if (!QDir().rename(clean, old))
            return fail(error, QStringLiteral("cannot move the old folder aside"));
    }
    if (stopsAt(SwapPoint::OldMovedAside, &staging))
        return fail(error, QStringLiteral("interrupted"));
    if (!QDir().rename(staging.path(), clean)) {
        if (!old.isEmpty() && !QDir().rename(old, clean))
            qWarning() << "unpack: the old folder stays at" << old;
        return fail(error, QStringLiteral("cannot put the new folder in place"));
    }
    staging.setAutoRemove(false);
    if (stopsAt(SwapPoint::NewInPlace, &staging))
        return fail(error, QStringLiteral("interrupted"));
    if (!old.isEmpty() && !QDir(old).removeRecursively())
        qWarning() << "unpack: could not remove the previous folder" << old;
    if (files)
        *files = int(std::count_if(entries.cbegin(), entries.cend(), [](const Entry &e) { return !e.isDir; }));
    return true;
}

QString repairInterrupted(const QString &target)
{
    // A swap is: extract into ".NAME.new-*", rename NAME to ".NAME.old-*",
    // rename the new folder to NAME, remove the old one. Cut anywhere, one rule
    // settles it: NAME missing means the old folder goes back (roll back);
    // NAME present means it is complete, whichever it is. Staging folders are
    // never complete enough to trust, so they go.
    const QString clean = QDir::cleanPath(target);
    const QFileInfo info(clean);
    const QDir parent(info.absolutePath());
    if (!parent.exists())
        return {};
    const QString name = info.fileName();
    QStringList olds = parent.entryList({QStringLiteral(".%1.old-*").arg(name)},
                                        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    const QStringList news =
        parent.entryList({QStringLiteral(".%1.new-*").arg(name)}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList done;
    if (!info.exists() && !info.isSymLink() && !olds.isEmpty()) {
        // The newest one is the folder that was in place last.
        const QString back = olds.takeLast();
        if (QDir().rename(parent.filePath(back), clean))
            done << QStringLiteral("%1 restored from %2").arg(clean, back);
        else
            qWarning() << "unpack: cannot put back" << parent.filePath(back);
    }
    if (QFileInfo(clean).isDir()) {
        for (const QString &o : olds) {
            if (QFileInfo(parent.filePath(o)).isSymLink() || !QDir(parent.filePath(o)).removeRecursively())
                continue;
            done << QStringLiteral("%1 removed").arg(o);
        }
    }
    for (const QString &n : news) {
        if (QFileInfo(parent.filePath(n)).isSymLink() || !QDir(parent.filePath(n)).removeRecursively())
            continue;
        done << QStringLiteral("%1 removed").arg(n);
    }
    const QString report = done.join(QStringLiteral("; "));
    if (!report.isEmpty())
        qInfo().noquote() << "interrupted restore repaired:" << report;
    return report;
}

void repairInterruptedRestores()
{
    // The folders a restore replaces: the macro folder and each model's profile folder.
    QStringList targets{macroDirPath()};
    const QDir models(configDirPath() + QStringLiteral("/MouseFile"));
    for (const QString &m : models.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        targets << models.filePath(m) + QStringLiteral("/AFile");
    for (const QString &t : targets)
        repairInterrupted(t);
}

void setInterruptionForTest(SwapPoint point) { g_stopAt = point; }

} // namespace ArchiveUnpack
