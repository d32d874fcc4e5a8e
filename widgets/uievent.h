#pragma once
// The analytics wording of a click on a button, the same in the window, its
// pages and its overlays: category "UI事件", action the button's caption
// followed by "按钮" (words of the one table in analytics/gaevents.h).
#include "analytics/gaevents.h"

#include <QString>

namespace UiEvent {
inline QString category() { return Ga::text(Ga::UiCategory); }
inline QString buttonAction(const QString &caption) { return Ga::buttonAction(caption); }
} // namespace UiEvent
