#pragma once
// CPI ranges, steps and default levels per mouse type, and the step rules
// every CPI editor (sliders, spin boxes, scripts) applies to a value. The
// per-model numbers are data in cpiranges.cpp; nothing here knows widgets.

struct CpiRange {
    int minimum = 200;
    int middle = 2500;  // the middle scale label
    int maximum = 5000;
    int smallStep = 100;
    int largeStep = 100; // the same as smallStep on one-step models
    int threshold = 5000; // from here up the large step applies
    bool twoStep = false;
};

// Type 15 is the one model whose CPI grid has two step sizes.
bool usesTwoStepCpi(int type);
// The range of the class pair the CPI controls use for a type.
CpiRange cpiRangeForType(int type);
// The two tables behind it, each with its own fall-back row.
CpiRange oneStepCpiRange(int type);
CpiRange twoStepCpiRange(int type);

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
