/*
 * Rebuilds a model's factory record from a family table. It finds the row for the model's default
 * record, joins its hex base rows, and overwrites each listed byte run. It returns the bytes only
 * when their length is exactly `size`.
 */
#include "protocol/factoryrecord.h"

namespace {
QByteArray hexBytes(const char *hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }
} // namespace

QByteArray factoryRecordBytes(const std::vector<FactoryRecordRow> &table, int mouseType, int size)
{
    const ModelInfo *model = modelByType(mouseType);
    for (const FactoryRecordRow &r : table) {
        // An unknown mouse type leaves `model` null, so every row is skipped and the result is
        // empty.
        if (!model || r.record != model->defaultRecord)
            continue;
        QByteArray bytes;
        for (int i = 0; i < r.baseRows; ++i)
            bytes += hexBytes(r.base[i]);
        for (const ByteRun &run : r.differences) {
            const QByteArray patch = hexBytes(run.hex);
            Q_ASSERT(run.offset + patch.size() <= bytes.size());
            bytes.replace(run.offset, patch.size(), patch);
        }
        return bytes.size() == size ? bytes : QByteArray();
    }
    return QByteArray();
}
