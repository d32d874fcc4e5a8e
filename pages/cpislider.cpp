#include "pages/cpislider.h"

#include "pages/slidertrack.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace {
// Switched off, the track after the handle darkens too.
const char *const kDisabledAddPageStyle = "QSlider::add-page:horizontal:disabled { background: #33383f; }";
} // namespace

CPISlider::CPISlider(QWidget *parent, const CpiRange &range) : QSlider(Qt::Horizontal, parent), m_range(range)
{
    setFixedSize(200, 10);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(SliderTrack::styleSheet() + QLatin1String(kDisabledAddPageStyle));
    setRange(range.minimum, range.maximum);
    setSingleStep(range.smallStep);
    setPageStep(range.smallStep);
}

CPISlider::~CPISlider() = default;

int CPISlider::valueAtPosition(double x) const { return SliderTrack::valueAt(*this, x); }

void CPISlider::commit()
{
    const int v = snapped(value());
    setValue(v);
    Q_EMIT sig_SliderValueChange(v);
    Q_EMIT sig_CpiSliderChange(true);
}

void CPISlider::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled())
        return;
    m_pressed = true;
    Q_EMIT sig_IsMovingSlider(true);
    if (event->button() == Qt::LeftButton)
        setValue(valueAtPosition(event->localPos().x()));
    event->accept();
}

void CPISlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!isEnabled())
        return;
    if (m_pressed && (event->buttons() & Qt::LeftButton))
        setValue(valueAtPosition(event->localPos().x()));
    event->accept();
}

void CPISlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isEnabled()) {
        m_pressed = false;
        return;
    }
    const bool pressed = m_pressed;
    m_pressed = false;
    Q_EMIT sig_IsMovingSlider(false);
    // Only a drag that started here commits; a release arriving from a press
    // elsewhere carries no position the user chose on this slider.
    if (pressed && event->button() == Qt::LeftButton) {
        setValue(valueAtPosition(event->localPos().x()));
        commit();
    }
    event->accept();
}

void CPISlider::changeEvent(QEvent *event)
{
    // A drag cut short by the row being switched off must not commit later.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_pressed = false;
    QSlider::changeEvent(event);
}

void CPISlider::wheelEvent(QWheelEvent *event)
{
    // A wheel notch would move the handle without committing: the page would
    // show a value the mouse does not have. Let the page have the event.
    event->ignore();
}

void CPISlider::keyPressEvent(QKeyEvent *event)
{
    // Same reason as the wheel; the slider takes no focus, this covers forced focus.
    event->ignore();
}

OneKindSingleStepCPISlider::OneKindSingleStepCPISlider(QWidget *parent, int minimum, int maximum, int step)
    : CPISlider(parent, CpiRange{minimum, (minimum + maximum) / 2, maximum, step, step, maximum, false})
{
}

int OneKindSingleStepCPISlider::snapped(int value) const { return snapCpi(cpiRange(), value); }

void OneKindSingleStepCPISlider::slot_CPISliderValueChange() { commit(); }

TwoKindStepCPISlider::TwoKindStepCPISlider(QWidget *parent, int minimum, int maximum, int smallStep, int largeStep,
                                           int threshold)
    : CPISlider(parent, CpiRange{minimum, threshold, maximum, smallStep, largeStep, threshold, true})
{
}

int TwoKindStepCPISlider::snapped(int value) const { return snapCpi(cpiRange(), value); }

void TwoKindStepCPISlider::sliderValueChange() { commit(); }
