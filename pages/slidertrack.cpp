/*
 * Two helpers for the page's sliders: a style sheet for the thin horizontal track, and a mapping
 * from a pixel position across the slider's width to a value in its range.
 */
#include "pages/slidertrack.h"

#include <algorithm>
#include <cmath>

namespace SliderTrack {
QString styleSheet()
{
    return QStringLiteral(
        "QSlider { background: transparent; }"
        "QSlider::groove:horizontal { height: 2px; background: #616161; border: none; }"
        "QSlider::add-page:horizontal { height: 2px; background: #616161; }"
        "QSlider::sub-page:horizontal { height: 2px; background: #40C5DD; }"
        "QSlider::handle:horizontal { width: 6px; margin: -4px 0; border-radius: 5px;"
        "  background: #e9fbff; border: 2px solid #40C5DD; }"
        "QSlider::sub-page:horizontal:disabled { background: #4d545d; }"
        "QSlider::handle:horizontal:disabled { background: #2a2f36; border: 2px solid #4d545d; }");
}

int valueAt(const QSlider &slider, double x)
{
    const int span = slider.maximum() - slider.minimum();
    // With no width yet, or a span of zero or less, there is nothing to map onto, so the minimum
    // is returned instead of dividing by zero.
    if (slider.width() <= 0 || span <= 0)
        return slider.minimum();
    // Outside the groove while dragging: the nearer end.
    const double fraction = std::clamp(x / slider.width(), 0.0, 1.0);
    // Truncation gives the step the point lies in. For example, a range of 0–100 over 200 px with
    // x = 151 gives 0.755, then 75.5, then 75; only x at the full width reaches the maximum.
    return std::clamp(slider.minimum() + int(std::trunc(fraction * span)), slider.minimum(), slider.maximum());
}
} // namespace SliderTrack
