/*
 * Slider that commits a value only on a left or middle button release, or on a key press when
 * keyboard commits are on. Both paths go through slot_MoveSliderValueChange, which emits
 * sig_ValueChange once. Press and drag only move the handle through setValue. The wheel is
 * ignored, and keys are ignored unless setKeyboardCommits has turned them on.
 */
#include "pages/moveslider.h"

#include "pages/slidertrack.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

MoveSlider::MoveSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // Every change goes through a release, which reports it: no keyboard
    // focus and no wheel, which would change the value silently.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(SliderTrack::styleSheet());
}

MoveSlider::~MoveSlider() = default;

void MoveSlider::setRange(int minimum, int maximum, int width, int height)
{
    resize(width, height);
    QSlider::setRange(minimum, maximum);
    // Steps of 1 make each arrow or Page key move the value by exactly one.
    setSingleStep(1);
    setPageStep(1);
}

int MoveSlider::valueAtPosition(double x) const { return SliderTrack::valueAt(*this, x); }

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
        // setValue only moves the handle; listeners to sig_ValueChange hear nothing until the
        // release.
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
    // A middle release also commits, although only a left press starts a drag.
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        m_dragging = false;
        slot_MoveSliderValueChange();
    }
    event->accept();
}

// Ignoring the event passes it to the parent, so the page scrolls instead of the value changing.
void MoveSlider::wheelEvent(QWheelEvent *event) { event->ignore(); }

void MoveSlider::setKeyboardCommits(bool on)
{
    m_keyboardCommits = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void MoveSlider::keyPressEvent(QKeyEvent *event)
{
    if (!m_keyboardCommits) {
        event->ignore();
        return;
    }
    const int before = value();
    QSlider::keyPressEvent(event);
    // Reports only when the key moved the value: Home while already at the minimum emits nothing.
    if (value() != before)
        slot_MoveSliderValueChange();
}
