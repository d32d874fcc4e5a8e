#include "protocol/cpiranges.h"

#include <algorithm>
#include <vector>

namespace {
struct RangeRow {
    std::vector<int> types; // empty: every type not matched before
    CpiRange range;
};

// Tried in order; the last row of each table catches every other type.
const std::vector<RangeRow> kOneStepRanges = {
    {{3, 5, 6, 11, 12}, {50, 8000, 16000, 50, 50, 16000, false}},
    {{2, 4, 14}, {200, 3000, 6200, 100, 100, 6200, false}},
    {{}, {200, 2500, 5000, 100, 100, 5000, false}}, // 13 and the rest
};

const std::vector<RangeRow> kTwoStepRanges = {
    {{15, 17}, {200, 5000, 10000, 100, 200, 5000, true}},
    {{16}, {200, 6200, 12400, 100, 200, 6200, true}},
    {{}, {250, 2000, 4000, 250, 2000, 2000, true}},
};

struct DefaultRow {
    std::vector<int> types;
    std::vector<int> levels; // index 0..; levels past the end keep the fall-back
};

// Tried in order; a later match replaces an earlier one.
const std::vector<DefaultRow> kDefaultCpi = {
    {{3, 6, 11, 12}, {800, 1000, 1500, 2000, 3000, 8000, 16000}},
    {{4}, {400, 800, 1200, 1600, 2000, 2400, 3000}},
    {{2}, {800, 1200, 1800, 3000, 6200}},
    {{5}, {500, 800, 1600, 2000, 2500}},
    {{13}, {1000, 1500, 2000, 3000, 5000}},
    {{14}, {400, 800, 1200, 2000, 2500}},
    {{15, 16}, {800, 1000, 1500, 2000, 3000, 4000, 5000}},
    {{17}, {1000, 1500, 2000, 3000, 5000}},
};
constexpr int kFallbackDefaultCpi = 200;

bool contains(const std::vector<int> &types, int type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

CpiRange lookup(const std::vector<RangeRow> &table, int type)
{
    for (const RangeRow &row : table)
        if (row.types.empty() || contains(row.types, type))
            return row.range;
    return CpiRange{};
}

int stepAt(const CpiRange &r, int value) { return value < r.threshold ? r.smallStep : r.largeStep; }
} // namespace

bool usesTwoStepCpi(int type) { return type == 15; }

CpiRange oneStepCpiRange(int type) { return lookup(kOneStepRanges, type); }
CpiRange twoStepCpiRange(int type) { return lookup(kTwoStepRanges, type); }

CpiRange cpiRangeForType(int type)
{
    return usesTwoStepCpi(type) ? twoStepCpiRange(type) : oneStepCpiRange(type);
}

int defaultCpiForLevel(int type, int level)
{
    int value = kFallbackDefaultCpi;
    if (level < 0)
        return value;
    for (const DefaultRow &row : kDefaultCpi)
        if (contains(row.types, type) && level < int(row.levels.size()))
            value = row.levels[size_t(level)];
    return value;
}

int clampCpi(const CpiRange &range, int value)
{
    return std::clamp(value, range.minimum, range.maximum);
}

int snapCpi(const CpiRange &range, int value)
{
    int v = clampCpi(range, value);
    const int step = stepAt(range, v);
    if (step > 0)
        v -= v % step;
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
