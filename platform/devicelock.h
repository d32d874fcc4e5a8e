#pragma once
// One writer per mouse across programs: kxconfig, kxctl and kxratbagd take the
// mouse's lock around each of their transactions, so a mouse never receives
// the interleaved writes of two programs. The lock is an flock on a file per
// device in a folder every user can write (/run/lock), so it ends with the
// process that held it, however that ended.
//
// Within one process the lock counts: a transaction inside a transaction of
// the same program (kxctl holding the mouse for its whole run, the coordinator
// taking it again for each write) goes straight through.
#include "platform/wintypes.h"

#include <QString>

namespace DeviceLock {

// The lock of a real mouse, by its ids (two mice of one model share it: they
// wait for each other, which costs nothing worse than a short pause).
QString keyForProduct(USHORT vendorId, USHORT productId);
// The lock of a virtual mouse whose memory programs share through a state file.
QString keyForStateFile(const QString &path);
// The folder of the lock files: KX_LOCK_DIR when set, else /run/lock, else
// the user's runtime folder, else the temporary folder.
QString directory();

// Default patience of a transaction with a mouse another program is using.
constexpr int kDefaultWaitMs = 30000;

} // namespace DeviceLock

// Holds a device's lock for its lifetime. An empty key holds nothing (a
// virtual mouse no other process can see).
class DeviceLockHold
{
public:
    // Waits up to waitMs for the lock; held() tells whether it came.
    explicit DeviceLockHold(const QString &key, int waitMs = DeviceLock::kDefaultWaitMs);
    ~DeviceLockHold();
    DeviceLockHold(const DeviceLockHold &) = delete;
    DeviceLockHold &operator=(const DeviceLockHold &) = delete;

    bool held() const { return m_held; }
    // Why the lock did not come (busy, or the lock file could not be made).
    QString error() const { return m_error; }

private:
    QString m_key;
    bool m_held = false;
    QString m_error;
};
