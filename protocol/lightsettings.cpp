/*
 * Holds the lighting ranges in one table and answers from it per model: the mode's top rises from
 * the table's ModeColourCycle to ModeTogether only where the model row sets lightsTogether, and
 * refusal checks a value against the table's minimum and that per-model top.
 */
#include "protocol/lightsettings.h"

#include "model/mousetype.h"

#include <QtGlobal>
#include <iterator>

namespace Lighting {
namespace {
const Range kRanges[] = {
    {Property::Mode, "mode", ModeOff, ModeColourCycle},
    {Property::Speed, "speed", 0, kBreathSpeedMax},
    {Property::Degree, "degree", 0, kDegreeMax},
};

// Every Property value has a row, so the fallback to the first (mode) row is reached only for a
// value outside the enum.
const Range &rangeOf(Property property)
{
    for (const Range &r : kRanges)
        if (r.property == property)
            return r;
    return kRanges[0];
}
} // namespace

const Range *ranges(int *count)
{
    if (count)
        *count = int(std::size(kRanges));
    return kRanges;
}

const Range *rangeByName(const QString &name)
{
    for (const Range &r : kRanges)
        if (name == QLatin1String(r.name))
            return &r;
    return nullptr;
}

bool hasWheelLight(int mouseType)
{
    const ModelInfo *m = modelByType(mouseType);
    return m && m->lightZones > 1;
}

bool hasModeTogether(int mouseType)
{
    const ModelInfo *m = modelByType(mouseType);
    return m && m->lightsTogether;
}

// Only Mode depends on the model; speed gives 4 and degree 9 on every model, and an unknown type
// gives ColourCycle as the mode top.
int maxValue(int mouseType, Property property)
{
    if (property == Property::Mode && hasModeTogether(mouseType))
        return ModeTogether;
    return rangeOf(property).max;
}

int widestValue(Property property) { return property == Property::Mode ? int(ModeTogether) : rangeOf(property).max; }

// Clamps into 0..kBreathSpeedMax, so 5 shows as 4 and a negative reading as 0.
int speedForDisplay(int speed) { return qBound(0, speed, kBreathSpeedMax); }

QString refusal(int mouseType, Property property, int value)
{
    const Range &r = rangeOf(property);
    const int max = maxValue(mouseType, property);
    if (value < r.min || value > max)
        return QStringLiteral("%1 takes %2..%3 on this model").arg(QLatin1String(r.name)).arg(r.min).arg(max);
    return QString();
}

} // namespace Lighting
