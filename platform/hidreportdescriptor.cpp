/*
 * Walks the raw bytes of a HID report descriptor item by item. It tracks the global state (usage
 * page, report size, count and id) with its push/pop stack, and the local usages gathered for the
 * next main item. Each top-level Collection opens a HidCollectionInfo and a ReportAccumulator at
 * the same index. Input, Output and Feature items add size times count bits to the accumulator
 * entry keyed by kind and report id. Whether parsing ends normally or on a fault,
 * finishCollections turns every entry into a HidReportInfo whose length includes the id byte, and
 * the lookup helpers scan those lists linearly.
 */
#include "platform/hidreportdescriptor.h"

#include <QMap>
#include <QPair>

namespace {
// Item types and tags of short items.
enum ItemType { Main = 0, Global = 1, Local = 2 };
enum MainTag { TagInput = 0x8, TagOutput = 0x9, TagCollection = 0xA, TagFeature = 0xB, TagEndCollection = 0xC };
// Only these global tags affect report lengths; every other global tag falls into the default case
// and is ignored.
enum GlobalTag {
    TagUsagePage = 0x0,
    TagReportSize = 0x7,
    TagReportId = 0x8,
    TagReportCount = 0x9,
    TagPush = 0xA,
    TagPop = 0xB
};
// A Usage Minimum is stored like a Usage, so a collection that opens with a usage range still gets
// a usage.
enum LocalTag { TagUsage = 0x0, TagUsageMinimum = 0x1 };

// Push copies this whole struct onto the stack and Pop restores it, so values set between a push
// and its pop do not outlive the pair.
struct GlobalState {
    quint32 usagePage = 0;
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    quint32 reportId = 0;
};

// Largest report we accept; real reports are a few KiB at most, so anything
// beyond this is a corrupt descriptor and must not make callers allocate it.
constexpr qint64 kMaxReportBits = qint64(64) * 1024 * 8;
// Bounds the push stack so a descriptor made of repeated Push items cannot grow it without limit.
constexpr int kMaxPushDepth = 32;

// One per top-level collection, at the same index as out.collections. QMap alone would sort keys
// by (kind, id), so order keeps the order of first appearance that the reports lists promise.
struct ReportAccumulator {
    // (kind, id) -> bits and value items, plus the order of first appearance.
    QMap<QPair<int, int>, QPair<qint64, int>> bits;
    QVector<QPair<int, int>> order;
};
} // namespace

// Linear scan; best starts at 0, so an empty list yields 0.
int HidCollectionInfo::maxLength(HidReportKind kind) const
{
    int best = 0;
    for (const HidReportInfo &r : list(kind))
        best = qMax(best, r.length);
    return best;
}

// Returns the first match, as a pointer into this collection's vector that stays valid only while
// that vector is unchanged.
const HidReportInfo *HidCollectionInfo::find(HidReportKind kind, BYTE id) const
{
    for (const HidReportInfo &r : list(kind))
        if (r.id == id)
            return &r;
    return nullptr;
}

// The first collection with both values equal wins; a later duplicate cannot be reached this way.
const HidCollectionInfo *HidReportDescriptor::findCollection(USHORT usagePage, USHORT usage) const
{
    for (const HidCollectionInfo &c : collections)
        if (c.usagePage == usagePage && c.usage == usage)
            return &c;
    return nullptr;
}

HidReportDescriptor HidReportDescriptor::parse(const QByteArray &bytes)
{
    HidReportDescriptor out;
    GlobalState global;
    QVector<GlobalState> stack;
    // usages and usageExtended are parallel lists; a 4-byte usage carries its own usage page in
    // the upper 16 bits.
    QVector<quint32> usages; // local usages of the next main item (extended form when 4 bytes)
    QVector<bool> usageExtended;
    // Counts open collections; only a Collection at depth 0 starts a new top-level entry.
    int depth = 0;
    QVector<ReportAccumulator> acc;

    // Runs on success and on every failure, so reports seen before a fault are kept. Length is
    // whole bytes plus the id byte, e.g. report size 8 times count 3 = 24 bits, giving 3 + 1 = 4.
    // The loop checks both sizes, although they grow together.
    auto finishCollections = [&]() {
        for (int i = 0; i < out.collections.size() && i < acc.size(); ++i) {
            for (const auto &key : acc[i].order) {
                const auto value = acc[i].bits.value(key);
                HidReportInfo info;
                info.id = BYTE(key.second);
                info.length = int((value.first + 7) / 8) + 1;
                info.valueItems = value.second;
                out.collections[i].reports[key.first].append(info);
            }
        }
    };
    // Returns the partly filled descriptor, so each error path can simply return fail(...).
    auto fail = [&](const QString &why) {
        out.ok = false;
        out.error = why;
        finishCollections();
        return out;
    };

    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    int pos = 0;
    while (pos < n) {
        const unsigned char prefix = p[pos];
        // The byte after the long-item prefix gives the data size and the next one the tag, so the
        // item spans 3 + size bytes, e.g. size 5 at offset 10 moves pos to 18.
        if (prefix == 0xFE) { // long item: size, tag, data; carries nothing we need
            if (pos + 2 >= n)
                return fail(QStringLiteral("truncated long item at offset %1").arg(pos));
            const int size = p[pos + 1];
            if (pos + 3 + size > n)
                return fail(QStringLiteral("truncated long item at offset %1").arg(pos));
            pos += 3 + size;
            continue;
        }
        // Short item prefix: bits 0-1 size code (3 means 4 bytes), bits 2-3 type, bits 4-7 tag.
        // E.g. 0x75 gives size 1, type 1 (Global) and tag 7 (Report Size).
        const int sizeCode = prefix & 0x3;
        const int size = sizeCode == 3 ? 4 : sizeCode;
        const int type = (prefix >> 2) & 0x3;
        const int tag = (prefix >> 4) & 0xF;
        if (pos + 1 + size > n)
            return fail(QStringLiteral("truncated item at offset %1").arg(pos));
        // Little-endian, zero-extended: data bytes 0x10 0x02 give 0x0210.
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value |= quint32(p[pos + 1 + i]) << (8 * i);
        // Kept for error messages, because pos moves past the item on the next line.
        const int itemOffset = pos;
        pos += 1 + size;

        if (type == Global) {
            switch (tag) {
            case TagUsagePage:
                global.usagePage = value;
                break;
            case TagReportSize:
                global.reportSize = value;
                break;
            case TagReportCount:
                global.reportCount = value;
                break;
            case TagReportId:
                // The id must fit the byte that prefixes each report, and 0 means unnumbered; one
                // valid id marks the whole descriptor as numbered.
                if (value == 0 || value > 0xFF)
                    return fail(QStringLiteral("invalid report id %1 at offset %2").arg(value).arg(itemOffset));
                global.reportId = value;
                out.numbered = true;
                break;
            case TagPush:
                if (stack.size() >= kMaxPushDepth)
                    return fail(QStringLiteral("push nested too deep at offset %1").arg(itemOffset));
                stack.append(global);
                break;
            case TagPop:
                if (stack.isEmpty())
                    return fail(QStringLiteral("pop without push at offset %1").arg(itemOffset));
                global = stack.takeLast();
                break;
            default:
                break; // logical/physical ranges, units: not needed for lengths
            }
            continue;
        }
        // Other local items, such as Usage Maximum, are dropped. Usages collect until the next
        // main item clears them.
        if (type == Local) {
            if (tag == TagUsage || tag == TagUsageMinimum) {
                usages.append(value);
                usageExtended.append(size == 4);
            }
            continue;
        }
        if (type != Main)
            continue; // reserved item type: skip its data

        switch (tag) {
        case TagCollection:
            // Nested collections create no entry; their data items count toward the enclosing
            // top-level collection through acc.last().
            if (depth == 0) {
                HidCollectionInfo c;
                // Only the first usage names the collection. An extended usage 0x00010002 gives
                // page 1, usage 2; a shorter one takes the current Usage Page.
                if (!usages.isEmpty() && usageExtended.first()) {
                    c.usagePage = USHORT(usages.first() >> 16);
                    c.usage = USHORT(usages.first() & 0xFFFF);
                } else {
                    c.usagePage = USHORT(global.usagePage);
                    c.usage = usages.isEmpty() ? 0 : USHORT(usages.first());
                }
                out.collections.append(c);
                acc.append(ReportAccumulator());
            }
            ++depth;
            break;
        // A stray End Collection fails at once; a collection left open is caught after the loop.
        case TagEndCollection:
            if (depth == 0)
                return fail(QStringLiteral("end of collection without collection at offset %1").arg(itemOffset));
            --depth;
            break;
        case TagInput:
        case TagOutput:
        case TagFeature: {
            if (out.collections.isEmpty()) { // data item outside any collection: keep it in an anonymous one
                out.collections.append(HidCollectionInfo());
                acc.append(ReportAccumulator());
            }
            const int kind = tag == TagInput    ? int(HidReportKind::Input)
                             : tag == TagOutput ? int(HidReportKind::Output)
                                                : int(HidReportKind::Feature);
            // Checking each factor first keeps the product within 2^38, well inside qint64, before
            // the per-report total is checked below.
            if (global.reportSize > kMaxReportBits || global.reportCount > kMaxReportBits)
                return fail(QStringLiteral("report %1 too long at offset %2").arg(global.reportId).arg(itemOffset));
            const qint64 itemBits = qint64(global.reportSize) * qint64(global.reportCount);
            ReportAccumulator &a = acc.last();
            const QPair<int, int> key(kind, int(global.reportId));
            // The first sighting of (kind, id) fixes its place in order.
            if (!a.bits.contains(key)) {
                a.bits.insert(key, qMakePair(qint64(0), 0));
                a.order.append(key);
            }
            auto &entry = a.bits[key];
            if (entry.first + itemBits > kMaxReportBits)
                return fail(QStringLiteral("report %1 too long at offset %2").arg(global.reportId).arg(itemOffset));
            entry.first += itemBits;
            // Main item data bit 0 is Constant and bit 1 is Variable. Only variable data items
            // wider than one bit are counted, so padding and button bitfields are excluded; an
            // item counts once whatever its report count.
            const bool constant = value & 0x1;
            const bool variable = value & 0x2;
            if (!constant && variable && global.reportSize > 1 && global.reportCount > 0)
                entry.second += 1;
            break;
        }
        default:
            break;
        }
        // Local usages belong to the main item that follows them, so they are cleared after every
        // main item, including collections and unknown main tags.
        usages.clear();
        usageExtended.clear();
    }
    if (depth != 0)
        return fail(QStringLiteral("%1 collection(s) not closed").arg(depth));
    out.ok = true;
    finishCollections();
    return out;
}
