#include "pages/cpislider.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

namespace {
const char *const kSliderStyle =
    "QSlider { background: transparent; }"
    "QSlider::groove:horizontal { height: 2px; background: #616161; border: none; }"
    "QSlider::add-page:horizontal { height: 2px; background: #616161; }"
    "QSlider::sub-page:horizontal { height: 2px; background: #40C5DD; }"
    "QSlider::handle:horizontal { width: 6px; margin: -4px 0; border-radius: 5px;"
    "  background: #e9fbff; border: 2px solid #40C5DD; }"
    "QSlider::add-page:horizontal:disabled { background: #33383f; }"
    "QSlider::sub-page:horizontal:disabled { background: #4d545d; }"
    "QSlider::handle:horizontal:disabled { background: #2a2f36; border: 2px solid #4d545d; }";
} // namespace

CPISlider::CPISlider(QWidget *parent, const CpiRange &range) : QSlider(Qt::Horizontal, parent), m_range(range)
{
    setFixedSize(200, 10);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QString::fromLatin1(kSliderStyle));
    setRange(range.minimum, range.maximum);
    setSingleStep(range.smallStep);
    setPageStep(range.smallStep);
}

CPISlider::~CPISlider() = default;

int CPISlider::valueAtPosition(double x) const
{
    const int span = maximum() - minimum();
    if (width() <= 0 || span <= 0)
        return minimum();
    // Outside the groove while dragging: the nearer end.
    const double fraction = std::clamp(x / width(), 0.0, 1.0);
    return std::clamp(minimum() + int(std::trunc(fraction * span)), minimum(), maximum());
}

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

TwoKindStepCPISlider::TwoKindStepCPISlider(QWidget *parent, int minimum, int maximum, int smallStep,
                                           int largeStep, int threshold)
    : CPISlider(parent, CpiRange{minimum, threshold, maximum, smallStep, largeStep, threshold, true})
{
}

int TwoKindStepCPISlider::snapped(int value) const { return snapCpi(cpiRange(), value); }

void TwoKindStepCPISlider::sliderValueChange() { commit(); }
