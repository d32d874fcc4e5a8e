/*
 * Looks up a model's CPI range and per-level defaults in the model table, and applies grid rules
 * to values. A value is clamped into the range, snapped down to the step in force at that value,
 * and moved one grid position up or down.
 */
#include "protocol/cpiranges.h"

#include <algorithm>
#include <iterator>

namespace {
constexpr int kFallbackDefaultCpi = 200;

int stepAt(const CpiRange &r, int value) { return value < r.threshold ? r.smallStep : r.largeStep; }
} // namespace

CpiRange cpiRangeForType(int type)
{
    const ModelInfo *m = modelByType(type);
    return m ? m->cpi : CpiRange{};
}

int defaultCpiForLevel(int type, int level)
{
    const ModelInfo *m = modelByType(type);
    // A missing model, a level outside the table, or a zero entry all get the fallback of 200.
    if (!m || level < 0 || level >= int(std::size(m->defaultCpi)) || m->defaultCpi[level] == 0)
        return kFallbackDefaultCpi;
    return m->defaultCpi[level];
}

int clampCpi(const CpiRange &range, int value) { return std::clamp(value, range.minimum, range.maximum); }

int snapCpi(const CpiRange &range, int value)
{
    int v = clampCpi(range, value);
    const int step = stepAt(range, v);
    if (step > 0)
        v -= v % step;
    // Snapping down can fall below the minimum, so the result is raised back to it. For example,
    // with minimum 50 and step 100, snapping gives 50 - 50 = 0, which becomes 50.
    return std::max(v, range.minimum);
}

int cpiStepUp(const CpiRange &range, int value)
{
    const int v = snapCpi(range, value);
    if (value >= range.maximum)
        return range.maximum;
    return clampCpi(range, v + (v >= range.threshold ? range.largeStep : range.smallStep));
}

int cpiStepDown(const CpiRange &range, int value)
{
    const int v = snapCpi(range, value);
    if (value <= range.minimum)
        return range.minimum;
    return clampCpi(range, v - (v > range.threshold ? range.largeStep : range.smallStep));
}
