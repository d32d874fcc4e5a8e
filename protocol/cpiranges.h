#pragma once
// CPI ranges, steps and default levels per mouse type, and the step rules
// every CPI editor (sliders, spin boxes, scripts) applies to a value. The
// per-model numbers are columns of the model table; nothing here knows widgets.
#include "model/mousetype.h"

// The range the CPI controls use for a type (the model's row; the 200..5000
// row when there is no mouse).
CpiRange cpiRangeForType(int type);

// The value a level (0..6) is switched on with when it holds no valid value.
int defaultCpiForLevel(int type, int level);

// Into [minimum, maximum].
int clampCpi(const CpiRange &range, int value);
// Onto the grid: clamp, then drop the remainder of the step that applies at
// that value (small below the threshold, large from it up).
int snapCpi(const CpiRange &range, int value);
// One step up / down from a value, which is first put onto the grid; the
// result stays in the range. At the threshold Up takes the large step and
// Down the small one, so the two are inverse around it.
int cpiStepUp(const CpiRange &range, int value);
int cpiStepDown(const CpiRange &range, int value);
