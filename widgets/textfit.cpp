/*
 * Each setter puts the full text into the widget's tool tip. A wrapping widget then shows the text
 * whole; any other widget gets it through fitted(), which elides at the right once the text would
 * reach kWidthShare of the width. widthFor inverts that rule and gives the width at which a text
 * is shown whole.
 */
#include "widgets/textfit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <cmath>

namespace TextFit {

QString fitted(const QFontMetrics &metrics, const QString &text, int width)
{
    // With width 200 the limit is 160: a text 150 px wide is shown whole, while one of 170 px is
    // cut with an ellipsis to fit 160. Because the comparison is strict, a text of exactly 160 px
    // is cut as well.
    const int limit = int(kWidthShare * width);
    if (metrics.horizontalAdvance(text) < limit)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, limit);
}

namespace {
// Style sheets set the font at polish time: measure with the font that is drawn.
QFontMetrics polishedMetrics(QWidget *w)
{
    w->ensurePolished();
    return w->fontMetrics();
}
} // namespace

void setLabelText(QLabel *label, const QString &text)
{
    // A null widget is ignored, and no tool tip is set.
    if (!label)
        return;
    label->setToolTip(text);
    if (label->wordWrap()) {
        label->setText(text);
        return;
    }
    label->setText(fitted(polishedMetrics(label), text, label->width()));
}

void setButtonText(QAbstractButton *button, const QString &text, double widthFactor)
{
    if (!button)
        return;
    button->setToolTip(text);
    // The factor shrinks the measuring width: a 200 px button with factor 0.5 gives W = 100, so
    // the limit is 80 px.
    button->setText(fitted(polishedMetrics(button), text, int(button->width() * widthFactor)));
}

void setPlaceholderText(QLineEdit *edit, const QString &text)
{
    if (!edit)
        return;
    edit->setToolTip(text);
    edit->setPlaceholderText(fitted(polishedMetrics(edit), text, edit->width()));
}

void setTextEditText(QTextEdit *edit, const QString &text)
{
    if (!edit)
        return;
    edit->setToolTip(text);
    if (edit->lineWrapMode() != QTextEdit::NoWrap) {
        edit->setPlainText(text);
        return;
    }
    edit->setPlainText(fitted(polishedMetrics(edit), text, edit->width()));
}

namespace {
int widthFor(QWidget *w, const QString &text)
{
    // Example: an advance of 100 gives floor(125) + 2 = 127, and 100 < 0.8 × 127 = 101.6, so the
    // text stays whole.
    const int advance = polishedMetrics(w).horizontalAdvance(text);
    // Smallest W with advance < 0.8 * W, plus one pixel of slack for rounding.
    return int(std::floor(advance / kWidthShare)) + 2;
}
} // namespace

int buttonWidthFor(QAbstractButton *button, const QString &text) { return widthFor(button, text); }

int labelWidthFor(QLabel *label, const QString &text) { return widthFor(label, text); }

} // namespace TextFit
