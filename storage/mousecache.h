#pragma once
// What this program last left in a mouse's memory, kept between runs so that a
// configuration switch can skip the bytes the mouse already holds. The cache
// only ever saves work: the manager trusts an entry only after checking it
// against bytes it reads from the mouse (identity), and treats anything it
// cannot vouch for as unknown, which costs a full write, never a wrong one.
//
// File: <root>/system/mousecache-<model key>.bin, written atomically:
//   "KXMC", u16 version 1, u32 identity length, identity bytes,
//   u32 entry count, then per entry u32 slot, u32 length, bytes.
// Anything else (wrong magic, version, lengths past the caps, trailing bytes)
// reads as no cache at all.
#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

struct MouseMemoryCache {
    QByteArray identity;           // bytes read from the mouse that must match first
    QMap<int, QByteArray> entries; // slot number -> bytes the mouse holds there
};

namespace MouseCache {
constexpr int kMaxEntries = 64;
constexpr int kMaxEntryBytes = 64 * 1024;
constexpr int kMaxIdentityBytes = 4096;

QString filePath(const QString &modelKey);
std::optional<MouseMemoryCache> load(const QString &modelKey);
bool save(const QString &modelKey, const MouseMemoryCache &cache);
// Forgets the mouse's memory (before a write whose outcome is unknown).
void remove(const QString &modelKey);

QByteArray encode(const MouseMemoryCache &cache);
std::optional<MouseMemoryCache> decode(const QByteArray &data);
} // namespace MouseCache
