/*
 * Serializes a MouseMemoryCache to a little-endian binary form and back. load reads at most
 * kMaxFileBytes and hands the bytes to decode, which rejects any malformed input as a whole. save
 * writes encode's output atomically, and remove deletes the file only when writeRefusal gives no
 * reason to refuse.
 */
#include "storage/mousecache.h"

#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>

namespace {
constexpr char kMagic[4] = {'K', 'X', 'M', 'C'};
constexpr quint16 kVersion = 1;
// Upper bound for readBounded: 16 header bytes (4 magic, 2 version, 4 identity length, 4 count,
// rounded up), the largest identity, and 64 entries of 8 header bytes plus 64 KiB each.
constexpr qint64 kMaxFileBytes =
    16 + MouseCache::kMaxIdentityBytes + qint64(MouseCache::kMaxEntries) * (8 + MouseCache::kMaxEntryBytes);
} // namespace

namespace MouseCache {

QString filePath(const QString &modelKey)
{
    return KxPaths::dataRoot() + QStringLiteral("/system/mousecache-%1.bin").arg(modelKey);
}

QByteArray encode(const MouseMemoryCache &cache)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData(kMagic, sizeof kMagic);
    out << kVersion << quint32(cache.identity.size());
    out.writeRawData(cache.identity.constData(), cache.identity.size());
    out << quint32(cache.entries.size());
    // QMap iterates in ascending slot order, so equal caches encode to equal bytes.
    for (auto it = cache.entries.cbegin(); it != cache.entries.cend(); ++it) {
        out << quint32(it.key()) << quint32(it.value().size());
        out.writeRawData(it.value().constData(), it.value().size());
    }
    return data;
}

std::optional<MouseMemoryCache> decode(const QByteArray &data)
{
    QDataStream in(data);
    in.setByteOrder(QDataStream::LittleEndian);
    char magic[4] = {};
    quint16 version = 0;
    quint32 identityLength = 0;
    if (in.readRawData(magic, sizeof magic) != sizeof magic || memcmp(magic, kMagic, sizeof magic) != 0)
        return std::nullopt;
    in >> version >> identityLength;
    // The stream status catches input too short for the version or length fields; the cap is
    // checked before resizing so the length cannot force a large allocation.
    if (in.status() != QDataStream::Ok || version != kVersion || identityLength > quint32(kMaxIdentityBytes))
        return std::nullopt;
    MouseMemoryCache cache;
    cache.identity.resize(int(identityLength));
    if (in.readRawData(cache.identity.data(), int(identityLength)) != int(identityLength))
        return std::nullopt;
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > quint32(kMaxEntries))
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        quint32 slot = 0, length = 0;
        in >> slot >> length;
        // A repeated slot is rejected rather than overwritten, and slots above 0xFFFF are refused.
        if (in.status() != QDataStream::Ok || slot > 0xFFFF || length > quint32(kMaxEntryBytes) ||
            cache.entries.contains(int(slot)))
            return std::nullopt;
        QByteArray bytes(int(length), '\0');
        if (in.readRawData(bytes.data(), int(length)) != int(length))
            return std::nullopt;
        cache.entries.insert(int(slot), bytes);
    }
    // Trailing bytes after the last entry make the whole file unusable.
    if (!in.atEnd())
        return std::nullopt;
    return cache;
}

std::optional<MouseMemoryCache> load(const QString &modelKey)
{
    const KxSafeFile::ReadResult r = KxSafeFile::readBounded(filePath(modelKey), kMaxFileBytes);
    // A missing, oversized or unreadable file gives no cache without a log line; only a decode
    // failure is logged.
    if (!r.ok())
        return std::nullopt;
    auto cache = decode(r.data);
    if (!cache)
        qDebug() << "mouse cache" << filePath(modelKey) << "is not usable; ignored";
    return cache;
}

bool save(const QString &modelKey, const MouseMemoryCache &cache)
{
    return KxSafeFile::writeAtomic(filePath(modelKey), encode(cache));
}

void remove(const QString &modelKey)
{
    const QString path = filePath(modelKey);
    // Deletes only an existing file that writeRefusal raises no objection to.
    if (QFile::exists(path) && KxSafeFile::writeRefusal(path).isEmpty())
        QFile::remove(path);
}

} // namespace MouseCache
