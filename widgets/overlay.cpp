/*
 * Building blocks for overlay pages shown inside the main window. They include a cover dialog
 * turned into a fixed 960x640 child widget, widget factories that set the object names the style
 * sheets select on, style-sheet builders for three kinds of button, and painters for a glow and a
 * drawn mouse. focusWithin keeps Tab and Backtab inside an overlay, spinnerPixmap draws one
 * spinner frame, and SpinnerLabel turns that frame in 90-degree steps on a timer.
 */
#include "widgets/overlay.h"

#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTransform>

namespace Overlay {

void setUpCover(QDialog *cover, const char *name, const QString &styleSheet)
{
    // Qt::Widget makes the dialog a child of its parent rather than a window of its own; without a
    // frame it can lie over the parent's page.
    cover->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    // The style sheet selects the cover through this object name.
    cover->setObjectName(QString::fromLatin1(name));
    cover->setStyleSheet(styleSheet);
    cover->setFixedSize(960, 640);
}

// Collects the overlay's visible, enabled, Tab-focusable descendants in focus-chain order and
// moves focus to the next or previous one, wrapping round. It returns true in every case, even
// when nothing can take focus.
bool focusWithin(QWidget *overlay, bool next)
{
    QList<QWidget *> chain;
    for (QWidget *w = overlay->nextInFocusChain(); w && w != overlay; w = w->nextInFocusChain())
        if (overlay->isAncestorOf(w) && w->isVisibleTo(overlay) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    if (chain.isEmpty())
        return true;
    const int at = chain.indexOf(overlay->focusWidget());
    const int n = chain.size();
    // With no focused member, Tab goes to the first and Backtab to the last. Otherwise Backtab
    // steps n - 1 forward modulo n: at 0 of 3 Backtab gives 2, and at 2 Tab gives 0.
    const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QPushButton *makeButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *makeLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text keeps any markup in shown strings from being rendered.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QTextEdit *makeTextBox(QWidget *parent, const char *name)
{
    auto *box = new QTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setAcceptRichText(false);
    box->setFrameShape(QFrame::NoFrame);
    // With no focus policy the box is left out of focusWithin's cycle.
    box->setFocusPolicy(Qt::NoFocus);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the viewport left unfilled, the overlay's background shows through.
    box->viewport()->setAutoFillBackground(false);
    return box;
}

QString accentButtonStyle(const char *name, int fontPx, int paddingPx)
{
    // %1 fills every selector, so the rules reach only the button with that object name.
    return QStringLiteral(
               "QPushButton#%1 {"
               " background: #40C5DD; color: #0d1116; border: none; border-radius: 4px;"
               " font-size: %2px; font-weight: 600; padding: 0 %3px; }\n"
               "QPushButton#%1:hover { background: #66d4e8; }\n"
               "QPushButton#%1:pressed { background: #2fa7bd; }\n")
        .arg(QLatin1String(name))
        .arg(fontPx)
        .arg(paddingPx);
}

QString outlineButtonStyle(const char *name, int fontPx, int paddingPx)
{
    return QStringLiteral(
               "QPushButton#%1 {"
               " background: transparent; color: #d7dde5; border: 1px solid #3d4654; border-radius: 4px;"
               " font-size: %2px; padding: 0 %3px; }\n"
               "QPushButton#%1:hover { border-color: #40C5DD; color: #ffffff; }\n"
               "QPushButton#%1:pressed { background: #232932; }\n")
        .arg(QLatin1String(name))
        .arg(fontPx)
        .arg(paddingPx);
}

// Name and colour go in through one arg call, so a % in either is not read as a placeholder.
QString glyphButtonStyle(const char *name, const char *colour, int fontPx)
{
    return QStringLiteral(
               "QPushButton#%1 { background: transparent; border: none; color: %2; font-size: %3px; }\n"
               "QPushButton#%1:hover { color: #f2f5f8; background: #2a313b; border-radius: 4px; }\n")
        .arg(QLatin1String(name), QLatin1String(colour))
        .arg(fontPx);
}

void drawGlow(QPainter &p, const QPointF &centre, qreal radius, int alpha)
{
    // The glow fades from alpha at the centre to nothing at the radius.
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0.0, QColor(64, 197, 221, alpha));
    glow.setColorAt(1.0, QColor(64, 197, 221, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius, radius);
}

// splitY and wheelY are measured from the body's top. Corner radii of half the width round both
// ends fully.
void drawMouse(QPainter &p, const QRectF &body, qreal splitY, const QSizeF &wheel, qreal wheelY)
{
    const QColor accent(64, 197, 221);
    const qreal middle = body.center().x();
    QLinearGradient shell(body.topLeft(), body.bottomLeft());
    shell.setColorAt(0.0, QColor(43, 50, 60));
    shell.setColorAt(1.0, QColor(26, 30, 37));
    p.setBrush(shell);
    p.setPen(QPen(accent, 2.5));
    p.drawRoundedRect(body, body.width() / 2, body.width() / 2);

    p.setPen(QPen(QColor(64, 197, 221, 170), 2));
    // The middle line parts the two buttons down to splitY, where the cross line, inset 3 px from
    // each side, closes them off.
    p.drawLine(QPointF(middle, body.top() + 2), QPointF(middle, body.top() + splitY));
    p.drawLine(QPointF(body.left() + 3, body.top() + splitY), QPointF(body.right() - 3, body.top() + splitY));
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // The wheel is centred on the middle line and has fully rounded ends.
    p.drawRoundedRect(QRectF(QPointF(middle - wheel.width() / 2, body.top() + wheelY), wheel), wheel.width() / 2,
                      wheel.width() / 2);
}

} // namespace Overlay

QPixmap Overlay::spinnerPixmap(int size)
{
    // Drawn at twice the size so it stays crisp on high-density screens.
    const qreal dpr = 2.0;
    // The pixmap is twice the pixel size with a device pixel ratio of 2, so it lays out at size
    // logical pixels.
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, size, size);
    // The dark disc behind the arcs keeps the spinner readable on any page.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(21, 24, 29, 200));
    p.drawEllipse(box);

    // A load.png resource, when present, is scaled onto the disc and replaces the drawn ring.
    const QPixmap resource(QStringLiteral(":/picture/picture/load.png"));
    if (!resource.isNull()) {
        p.drawPixmap(box, resource, QRectF(resource.rect()));
        return pm;
    }
    const qreal pen = size / 9.0;
    // Insetting by 1.4 pen widths keeps the stroke inside the disc: at size 36 the pen is 4 and
    // each side is inset by 5.6.
    const QRectF ring = box.adjusted(pen * 1.4, pen * 1.4, -pen * 1.4, -pen * 1.4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(64, 197, 221, 60), pen));
    p.drawEllipse(ring);
    // One bright quarter with a fading tail: a quarter step reads as motion.
    QConicalGradient tail(ring.center(), 90);
    tail.setColorAt(0.0, QColor(64, 197, 221, 255));
    tail.setColorAt(0.35, QColor(64, 197, 221, 0));
    tail.setColorAt(1.0, QColor(64, 197, 221, 0));
    p.setPen(QPen(QBrush(tail), pen, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree. The arc starts at twelve o'clock and runs 120 degrees
    // counter-clockwise, where the gradient fades from full to almost nothing by 126 degrees.
    p.drawArc(ring, 90 * 16, 120 * 16);
    return pm;
}

SpinnerLabel::SpinnerLabel(QWidget *parent, const char *name, int size) : QLabel(parent), m_size(size)
{
    setObjectName(QString::fromLatin1(name));
    setAlignment(Qt::AlignCenter);
    setPixmap(Overlay::spinnerPixmap(m_size));
    m_timer = new QTimer(this);
    m_timer->setInterval(Overlay::kSpinnerStepMs);
    // Each tick redraws the frame and turns it by 90 degrees times the step modulo
    // kSpinnerStepsPerTurn.
    connect(m_timer, &QTimer::timeout, this, [this] {
        QTransform turn;
        turn.rotate(90.0 * (++m_step % Overlay::kSpinnerStepsPerTurn));
        setPixmap(Overlay::spinnerPixmap(m_size).transformed(turn));
    });
}

// A restart shows the unturned frame at once rather than the one the last stop left.
void SpinnerLabel::start()
{
    m_step = 0;
    setPixmap(Overlay::spinnerPixmap(m_size));
    m_timer->start();
}

// Stopping keeps the last frame on show.
void SpinnerLabel::stop() { m_timer->stop(); }
