#include "pages/moveslider.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
const char *const kMoveSliderStyle =
    "QSlider { background: transparent; }"
    "QSlider::groove:horizontal { height: 2px; background: #616161; border: none; }"
    "QSlider::add-page:horizontal { height: 2px; background: #616161; }"
    "QSlider::sub-page:horizontal { height: 2px; background: #40C5DD; }"
    "QSlider::handle:horizontal { width: 6px; margin: -4px 0; border-radius: 5px;"
    "  background: #e9fbff; border: 2px solid #40C5DD; }"
    "QSlider::sub-page:horizontal:disabled { background: #4d545d; }"
    "QSlider::handle:horizontal:disabled { background: #2a2f36; border: 2px solid #4d545d; }";
} // namespace

MoveSlider::MoveSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // Every change goes through a release, which reports it: no keyboard
    // focus and no wheel, which would change the value silently.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QString::fromLatin1(kMoveSliderStyle));
}

MoveSlider::~MoveSlider() = default;

void MoveSlider::setRange(int minimum, int maximum, int width, int height)
{
    resize(width, height);
    QSlider::setRange(minimum, maximum);
    setSingleStep(1);
    setPageStep(1);
}

int MoveSlider::valueAtPosition(double x) const
{
    const int span = maximum() - minimum();
    if (width() <= 0 || span <= 0)
        return minimum();
    const double fraction = std::clamp(x / width(), 0.0, 1.0);
    return std::clamp(minimum() + int(std::trunc(fraction * span)), minimum(), maximum());
}

void MoveSlider::slot_MoveSliderValueChange()
{
    const int v = value();
    if (v >= minimum() && v <= maximum()) {
        setValue(v);
        Q_EMIT sig_ValueChange(v);
    }
}

void MoveSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        setValue(valueAtPosition(event->localPos().x()));
    }
    event->accept();
}

void MoveSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        setValue(valueAtPosition(event->localPos().x()));
    event->accept();
}

void MoveSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        m_dragging = false;
        slot_MoveSliderValueChange();
    }
    event->accept();
}

void MoveSlider::wheelEvent(QWheelEvent *event) { event->ignore(); }

void MoveSlider::keyPressEvent(QKeyEvent *event) { event->ignore(); }
