// CPI page files (CPIUIInterfaceFile/<n>/CpiSetting.json): read, load (which
// repairs a damaged file) and the per-level setters.
#include "storage/gearhandle.h"
#include "storage/paths.h"

#include "fuzzsupport.h"

namespace {
constexpr int kType = 11; // KX520
constexpr int kNumber = 1;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Both are built once per process and reused by every run.
    static const GearHandle gear;
    static const QString path = currentCpiSettingFilePath(kType, kNumber);
    KxFuzz::writeFile(path, KxFuzz::bytesOf(data, size));

    QJsonObject object = gear.read(kType, kNumber);
    GearHandle::isUsable(object);
    // Runs from one below the first level to one past the last, probing both out-of-range sides.
    for (int level = -1; level <= GearHandle::kLevelCount; ++level)
        GearHandle::getGearCurrentValue(object, level);
    QJsonObject changed = object;
    gear.setGearEnable(kType, kNumber, changed, 3, false);
    // Each setter starts from a fresh copy of what was read, not from the previous setter's
    // result.
    changed = object;
    gear.setGearCurrentValue(kType, kNumber, changed, 6, 1600);
    KxFuzz::check(GearHandle::isUsable(changed));

    // The fuzzed bytes are written again, so load starts from them.
    KxFuzz::writeFile(path, KxFuzz::bytesOf(data, size));
    bool ok = false;
    // Load repairs damage, so whatever the input was, its result must be usable.
    KxFuzz::check(GearHandle::isUsable(gear.load(kType, kNumber, &ok)));
    return 0;
}
