#pragma once
// The emulator's test and demo controls may be called from any thread: most of
// them read or set one member under the object's lock.
#include <QMutex>
#include <QMutexLocker>

#include <utility>

template <typename T> T lockedRead(QMutex &mutex, const T &member)
{
    QMutexLocker lock(&mutex);
    return member;
}

template <typename T, typename V> void lockedWrite(QMutex &mutex, T &member, V &&value)
{
    QMutexLocker lock(&mutex);
    member = std::forward<V>(value);
}
