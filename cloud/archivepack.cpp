/*
 * Writes a folder tree into a new ZIP file at zipPath with QuaZip. packFolder walks the folder,
 * calling addFile for each regular file and addFolderEntry for each empty sub-folder, and stops at
 * the first error; when nothing was added it overwrites the file with ArchiveUnpack's empty
 * archive, and any failure removes the partial file.
 */
#include "cloud/archivepack.h"

#include "cloud/archiveunpack.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ArchivePack {

namespace {

Result failed(const QString &why)
{
    Result r;
    r.error = why;
    return r;
}

bool addFile(QuaZip &zip, const QString &name, const QFileInfo &info, QString *error)
{
    QFile in(info.filePath());
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(info.filePath());
        return false;
    }
    QuaZipNewInfo entry(name, info.filePath());
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, entry)) {
        *error = QStringLiteral("cannot add %1").arg(name);
        return false;
    }
    // Copies in 64 KiB chunks: a read of 0 ends the file, a negative read or a short write fails
    // it.
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0 || (n > 0 && out.write(buffer, n) != n)) {
            *error = QStringLiteral("cannot pack %1").arg(name);
            return false;
        }
        if (n == 0)
            break;
    }
    out.close();
    // The entry is finished by close, so its ZIP error is checked after it.
    if (out.getZipError() != ZIP_OK) {
        *error = QStringLiteral("cannot pack %1").arg(name);
        return false;
    }
    return true;
}

bool addFolderEntry(QuaZip &zip, const QString &name, const QFileInfo &info, QString *error)
{
    // The trailing slash marks the entry as a folder.
    QuaZipNewInfo entry(name + QLatin1Char('/'), info.filePath());
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, entry)) {
        *error = QStringLiteral("cannot add %1").arg(name);
        return false;
    }
    out.close();
    return true;
}

} // namespace

Result packFolder(const QString &folder, const QString &zipPath)
{
    const QString root = QDir::cleanPath(folder);
    const QFileInfo rootInfo(root);
    // A link is refused even when it points at a folder; a missing folder passes and packs as an
    // empty archive.
    if (rootInfo.isSymLink() || (rootInfo.exists() && !rootInfo.isDir()))
        return failed(QStringLiteral("%1 is not a folder").arg(root));

    QuaZip zip(zipPath);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return failed(QStringLiteral("cannot create %1").arg(zipPath));

    Result result;
    int entries = 0;
    QString error;
    if (rootInfo.exists()) {
        const QDir base(root);
        // Without QDir::System: pipes, sockets and dangling links are not listed.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext() && error.isEmpty()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // Names are relative to the cleaned root, e.g. root/a/b.txt becomes a/b.txt.
            const QString name = base.relativeFilePath(info.filePath());
            if (info.isSymLink()) {
                continue; // never followed, never stored
            } else if (info.isDir()) {
                // Only empty folders get an entry of their own; a non-empty one comes back from
                // its files' relative paths.
                if (QDir(info.filePath())
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                    entries += addFolderEntry(zip, name, info, &error) ? 1 : 0;
            } else if (info.isFile()) {
                if (addFile(zip, name, info, &error)) {
                    ++result.files;
                    ++entries;
                }
            }
        }
    }
    zip.close();
    // The archive's own error is checked only after close, and an earlier entry's error takes
    // precedence.
    if (error.isEmpty() && zip.getZipError() != ZIP_OK)
        error = QStringLiteral("cannot write %1").arg(zipPath);
    if (error.isEmpty() && entries == 0) {
        // Exactly the form the restore takes for an empty folder.
        QFile empty(zipPath);
        const QByteArray bytes = ArchiveUnpack::emptyArchive();
        if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate) || empty.write(bytes) != bytes.size())
            error = QStringLiteral("cannot write %1").arg(zipPath);
    }
    if (!error.isEmpty()) {
        // A failed pack leaves no file at zipPath.
        QFile::remove(zipPath);
        return failed(error);
    }
    result.ok = true;
    return result;
}

} // namespace ArchivePack
