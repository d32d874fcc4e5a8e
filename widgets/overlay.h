#pragma once
// What the overlays inside the main window share (need-device cover, warning
// dialog, busy spinner, pairing page): setting a cover up over the whole
// window, keeping Tab among its own buttons, building its widgets, the style
// rules of its buttons, and the spinner that turns while something runs.
#include <QLabel>
#include <QString>

class QDialog;
class QPainter;
class QPointF;
class QPushButton;
class QRectF;
class QSizeF;
class QTextEdit;
class QTimer;

namespace Overlay {
// Makes `cover` a frameless child widget (not a window of its own) over the
// whole 960 x 640 window, named and styled.
void setUpCover(QDialog *cover, const char *name, const QString &styleSheet);

// Tab moves among the overlay's own buttons only: the window's widgets
// underneath are covered and must not be reached from the keyboard. For
// focusNextPrevChild(); always true.
bool focusWithin(QWidget *overlay, bool next);

// A push button with the pointing-hand cursor.
QPushButton *makeButton(QWidget *parent, const char *name);
// A label that shows its text as plain text.
QLabel *makeLabel(QWidget *parent, const char *name);
// A read-only plain-text box without frame or focus that wraps its text and
// scrolls vertically when needed, on a transparent background.
QTextEdit *makeTextBox(QWidget *parent, const char *name);

// Style sheet rules for the push button named `name`, the text in `fontPx`
// pixels with `paddingPx` pixels on either side:
// the filled accent button of the main answer,
QString accentButtonStyle(const char *name, int fontPx, int paddingPx);
// the outlined button of the other answers,
QString outlineButtonStyle(const char *name, int fontPx, int paddingPx);
// and the borderless glyph button (minimise, close) in `colour`.
QString glyphButtonStyle(const char *name, const char *colour, int fontPx);

// Pictures: a soft accent glow of `radius` around `centre`, `alpha` at its middle,
void drawGlow(QPainter &p, const QPointF &centre, qreal radius, int alpha);
// and a mouse seen from above filling `body`: the split between its two buttons
// `splitY` below its top, its wheel of size `wheel` `wheelY` below its top.
void drawMouse(QPainter &p, const QRectF &body, qreal splitY, const QSizeF &wheel, qreal wheelY);

// The busy spinner: ":/picture/picture/load.png", or a drawn one of the same size
// when the resource is missing. It turns a quarter per step.
QPixmap spinnerPixmap(int size = 26);
constexpr int kSpinnerStepMs = 180;
constexpr int kSpinnerStepsPerTurn = 4;
} // namespace Overlay

// The busy picture of the pairing page and the progress warnings: it turns a
// quarter at every step while running. (The busy overlay has its own, which
// always finishes a turn.)
class SpinnerLabel : public QLabel
{
    Q_OBJECT
public:
    SpinnerLabel(QWidget *parent, const char *name, int size);

    // Starts turning from the upright picture.
    void start();
    void stop();

private:
    QTimer *m_timer = nullptr;
    int m_size;
    int m_step = 0;
};
