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
// target exactly as it was and no temporary folder behind; a kill during the
// swap is settled by repairInterrupted at the next start.
// (QuaZip's JlCompress::extractDir skips such entries and still reports
// success, so it is not used here.)
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ArchiveUnpack {

struct Limits {
    int maxEntries = 2000;
    qint64 maxTotalBytes = 64 * 1024 * 1024; // inflated, all entries together
};

// Replaces the folder target with the archive's contents. Returns false and
// says why in error (when given) on any refusal or failure. An archive without
// entries (the backup of an empty folder) leaves an empty folder. files, when
// given, receives the number of files restored.
bool replaceFolder(const QByteArray &zipData, const QString &target, QString *error = nullptr,
                   const Limits &limits = Limits(), int *files = nullptr);

// Settles a replacement of target that a kill cut short: puts the previous
// folder back when target is missing, removes left-over previous and staging
// folders. Returns what it did (empty: nothing to do). Run at start-up, and
// before each replacement.
QString repairInterrupted(const QString &target);
// The same for every folder a restore replaces (macros, each model's profiles).
void repairInterruptedRestores();

// Where a test stops a replacement, as a kill would.
enum class SwapPoint { None, Extracted, OldMovedAside, NewInPlace };
void setInterruptionForTest(SwapPoint point);

// The archive without entries, as an empty folder is backed up.
QByteArray emptyArchive();

// Whether an entry name may be written below a folder: relative, no "..",
// no empty or "." parts in the middle, no backslashes or drive letters.
bool isSafeEntryName(const QString &name);

} // namespace ArchiveUnpack
