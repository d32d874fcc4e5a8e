#pragma once
// The lighting values every front end offers (the lighting page and kxctl):
// modes as the page numbers them, breathing speeds and brightness levels, and
// which of them a model takes. The managers turn these into each family's wire
// codes (family A writes the mode as it is; family B translates it with
// lightModeToDevice).
#include <QString>

namespace Lighting {

enum Mode : int {
    ModeOff = 0,
    ModeSteady = 1,
    ModeBreathing = 2,
    ModeApmBreathing = 3,
    ModeColourCycle = 4,
    ModeTogether = 5, // both zones cycle colours together
};

// What a lighting property of one zone accepts.
enum class Property { Mode, Speed, Degree };

struct Range {
    Property property;
    const char *name; // kxctl's word for it
    int min;
    int max; // for Mode: the highest mode of a model without ModeTogether
};

// Breathing speed 0 is the fastest on the wire; the page's slider runs the other way.
constexpr int kBreathSpeedMax = 4;
constexpr int kDegreeMax = 9;

// Every property's range, in kxctl's order (mode, speed, degree).
const Range *ranges(int *count);
const Range *rangeByName(const QString &name);

// The highest value any model takes for a property.
int widestValue(Property property);
// The highest value a model takes for a property.
int maxValue(int mouseType, Property property);
bool hasWheelLight(int mouseType);
bool hasModeTogether(int mouseType);

// A speed read from the mouse as the slider can show it (family B defaults hold 5).
int speedForDisplay(int speed);

// Empty when the model takes `value` for `property`; otherwise why not.
QString refusal(int mouseType, Property property, int value);

} // namespace Lighting
