#pragma once
// Bounded reads, atomic writes and per-path locks for the program's small data
// files (profile, macro and CPI page files).
//
// - Reads open the file read-only (a missing file is never created) and refuse
//   files above a size cap instead of loading them into memory.
// - Writes go to a temporary file beside the target which is renamed over it
//   only when everything was written (QSaveFile): a crash or a full disk leaves
//   the previous file intact, and the caller learns about the failure.
// - Writes never follow a symbolic link: a data file, or a folder between the
//   data root and it, that is a link is refused (the program may run as root,
//   and a planted link would have it replace any file of the system).
// - The device thread and the GUI thread can touch the same file; a recursive
//   lock per path keeps read-modify-write sequences from losing updates.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QRecursiveMutex;

namespace KxSafeFile {

// Largest profile or macro JSON file that is read. A full family A profile
// (record plus 14 macro blocks of 4096 bytes) is about 230 KB of JSON text and a
// macro file far less; anything above this is not a file this program wrote.
constexpr qint64 kMaxJsonFileBytes = 1024 * 1024;

enum class ReadStatus {
    Ok,         // data holds the whole file
    Missing,    // no such file
    TooLarge,   // larger than the cap; nothing was loaded
    Unreadable, // exists but could not be opened or read
};

struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    QByteArray data;
    bool ok() const { return status == ReadStatus::Ok; }
};

// Reads the whole file when it is at most maxBytes long. Never creates it.
ReadResult readBounded(const QString &path, qint64 maxBytes = kMaxJsonFileBytes);

// Replaces the file with data atomically, creating missing parent folders.
// Returns false (and logs why) when the new content could not be stored or the
// path is refused (see writeRefusal); the previous file is then left as it was.
bool writeAtomic(const QString &path, const QByteArray &data);

// Why path must not be written, empty when it may: the file must not be a
// symbolic link, nor may any folder between the data root and it, and an
// existing file must be a regular file. Logs nothing (the log writer asks too).
QString writeRefusal(const QString &path);

enum class Access {
    Shared,    // the usual permissions (umask)
    OwnerOnly, // readable and writable by the owner only (the account token)
};

// Gets path ready for a writer that replaces it (QSaveFile, QSettings): refuses
// what writeRefusal refuses (logged, false), creates the missing folders and,
// for OwnerOnly, creates the file with mode 0600 (or restricts an existing
// one) before any content is written, so the replacement inherits that mode.
bool prepareWrite(const QString &path, Access access = Access::Shared);

// Whether QSettings may open path as one of our INI files: a missing or a
// regular file. QSettings reads the file as soon as it is constructed, so a
// pipe would block the program and a device would be read as settings. Logs a
// refusal.
bool isSafeIniFile(const QString &path);

// Removes the temporary files that interrupted atomic writes leave beside our
// JSON, INI and text files ("Config1.json.AbCdEf", "system.ini.x2Yz9Q": QSaveFile's
// names) in the program's own folders below the data root. Links are neither
// followed nor removed. Returns how many files were removed.
int removeStaleTemporaryFiles();

// The lock shared by everyone who accesses this path (paths are compared after
// making them absolute and clean). Recursive: an operation that holds it can
// call the plain read and write functions, which take it again.
QRecursiveMutex *lockForPath(const QString &path);

class PathLocker
{
public:
    explicit PathLocker(const QString &path);
    ~PathLocker();
    PathLocker(const PathLocker &) = delete;
    PathLocker &operator=(const PathLocker &) = delete;

private:
    QRecursiveMutex *m_mutex;
};

// Test seam: called after the new content has been written to the temporary
// file (beside the target) and before it replaces the target. Returning false
// abandons the write at that point, as a crash or power loss would. Pass
// nullptr to remove.
using BeforeCommitHook = std::function<bool(const QString &targetPath)>;
void setBeforeCommitHookForTests(BeforeCommitHook hook);

} // namespace KxSafeFile
