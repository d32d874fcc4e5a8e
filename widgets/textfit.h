#pragma once
// Putting language-table texts into fixed-size widgets. A text that needs at
// least 80 % of the widget's width is cut at its right end to that width; the
// widget's tool tip always holds the full text, so nothing is lost.
#include <QString>

class QAbstractButton;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace TextFit {
// Share of the widget width a text may take before it is elided.
constexpr double kWidthShare = 0.8;

// The text as it is shown in a widget `width` pixels wide.
QString fitted(const QFontMetrics &metrics, const QString &text, int width);

// Labels: W = label width. A word-wrapping label keeps the whole text (it has
// more lines to offer than one).
void setLabelText(QLabel *label, const QString &text);
// Push buttons: W = button width times `widthFactor`.
void setButtonText(QAbstractButton *button, const QString &text, double widthFactor = 1.0);
// Line-edit placeholders: W = line-edit width.
void setPlaceholderText(QLineEdit *edit, const QString &text);
// Text edits: a wrapping text edit shows the whole text (wrapped, scrolling
// when longer than its area); a non-wrapping one is elided like a label.
void setTextEditText(QTextEdit *edit, const QString &text);

// Width a button needs so that `text` is shown whole with the rule above.
int buttonWidthFor(QAbstractButton *button, const QString &text);
// The same for a label (its margins not counted).
int labelWidthFor(QLabel *label, const QString &text);
} // namespace TextFit
