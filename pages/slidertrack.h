#pragma once
// What the page's click-to-position sliders (CPI levels, speeds, brightness)
// share: the thin track they are drawn with and the value under a point of it.
#include <QSlider>
#include <QString>

namespace SliderTrack {
// Style sheet of the thin horizontal track with its round handle.
QString styleSheet();
// The value under a position along the groove, clamped to the range.
int valueAt(const QSlider &slider, double x);
} // namespace SliderTrack
