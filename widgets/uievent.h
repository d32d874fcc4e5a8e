#pragma once
// The analytics wording of a click on a button, the same in the window, its
// pages and its overlays: category "UI事件", action the button's caption
// followed by "按钮".
#include <QString>

namespace UiEvent {
inline QString category() { return QStringLiteral("UI事件"); }
inline QString buttonAction(const QString &caption) { return caption + QStringLiteral("按钮"); }
} // namespace UiEvent
