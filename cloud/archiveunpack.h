#pragma once
// Unpacks an archive the web service sent into one of the program's folders,
// replacing that folder only when the whole archive was checked and extracted.
//
// The archive is outside input: before anything is written, every entry is
// listed and the whole archive is refused when one is absolute, climbs out with
// "..", is a symbolic link, or the entries are too many or too large (by their
// declared sizes, and again by the bytes actually inflated, so a bomb that lies
// about its size stops at the cap). The entries go into a temporary folder
// beside the target; the target is then swapped in by renames, the previous
// folder removed only once the new one is in place. Any failure leaves the
// target exactly as it was and no temporary folder behind.
// (QuaZip's JlCompress::extractDir skips such entries and still reports
// success, so it is not used here.)
#include <QByteArray>
#include <QString>

namespace ArchiveUnpack {

struct Limits {
    int maxEntries = 2000;
    qint64 maxTotalBytes = 64 * 1024 * 1024; // inflated, all entries together
};

// Replaces the folder target with the archive's contents. Returns false and
// says why in error (when given) on any refusal or failure.
bool replaceFolder(const QByteArray &zipData, const QString &target, QString *error = nullptr,
                   const Limits &limits = Limits());

// Whether an entry name may be written below a folder: relative, no "..",
// no empty or "." parts in the middle, no backslashes or drive letters.
bool isSafeEntryName(const QString &name);

} // namespace ArchiveUnpack
