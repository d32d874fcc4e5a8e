#pragma once
// Packs one of the program's folders into the ZIP archive a backup uploads.
//
// Every regular file goes in, dot-files too, with its path relative to the
// folder; empty sub-folders go in as folder entries. Names carry the ZIP UTF-8
// flag, so a macro called "Übung" comes back as it left. Symbolic links and
// other special files are left out (the restore refuses them anyway). A folder
// that does not exist yet, or is empty, packs as an archive without entries:
// a fresh user's backup is valid and restores an empty folder.
#include <QString>

namespace ArchivePack {

struct Result {
    bool ok = false;
    int files = 0; // regular files packed
    QString error; // why not, when !ok
};

// Writes the archive to zipPath (a file the caller owns, replaced).
Result packFolder(const QString &folder, const QString &zipPath);

} // namespace ArchivePack
