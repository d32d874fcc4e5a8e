/*
 * One CPI level row of the page. The check box turns the level on or off, and the slider and spin
 * box mirror each other without echoing back. A user's value leaves only through commitValue,
 * which reports it as sig_CurrentCPIValue and updates the kept value first. setMouseType must run
 * before anything else, because it creates the slider and spin box that every other method uses;
 * setCPIValue shows what the mouse reports and can update the kept value, but it sends no value of
 * its own.
 */
#include "pages/cpiform.h"

#include "pages/cpislider.h"
#include "pages/uspinbox.h"
#include "protocol/cpiranges.h"
#include "storage/language.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSignalBlocker>

namespace {
const char *const kFormStyle =
    "QCheckBox { color: #d7dde5; font-size: 12px; spacing: 6px; background: transparent; }"
    "QCheckBox:disabled { color: #4f5660; }"
    "QCheckBox::indicator { width: 10px; height: 10px; border: 1px solid #6b7480; border-radius: 2px;"
    "  background: #1d2229; }"
    "QCheckBox::indicator:hover { border-color: #40C5DD; }"
    "QCheckBox::indicator:checked { background: #40C5DD; border-color: #40C5DD; }"
    "QCheckBox::indicator:disabled { background: #181c21; border-color: #343a42; }"
    "QLabel#cpiScaleLabel { color: #7d8794; font-size: 9px; background: transparent; }";

// The slider starts here and is 200 wide, so the scale labels below are placed against the span
// kSliderX..kSliderX+200.
constexpr int kSliderX = 37;
constexpr int kSliderY = 3;
constexpr int kSpinX = 252;
// Labels sit at y 15, just under the slider, which spans y 3..13.
constexpr int kLabelY = 15;
constexpr int kLabelHeight = 13;
constexpr int kLabelWidth = 70;
} // namespace

CPIForm::CPIForm(QWidget *parent, int level) : QWidget(parent), m_level(level)
{
    setFixedSize(RowWidth, RowHeight);
    setStyleSheet(QString::fromLatin1(kFormStyle));

    m_checkBox = new QCheckBox(QString::number(level + 1), this);
    m_checkBox->setObjectName(QStringLiteral("CPICheckBox"));
    // Ends four pixels short of the slider so the caption never runs into the groove.
    m_checkBox->setGeometry(0, 0, kSliderX - 4, 16);
    m_checkBox->setFocusPolicy(Qt::NoFocus);

    auto scaleLabel = [this](Qt::Alignment alignment, int x) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("cpiScaleLabel"));
        label->setAlignment(alignment | Qt::AlignVCenter);
        label->setGeometry(x, kLabelY, kLabelWidth, kLabelHeight);
        return label;
    };
    m_minLabel = scaleLabel(Qt::AlignLeft, kSliderX);
    // Centred on the slider's 100 px midpoint; the maximum label is right-aligned so that it ends
    // at the slider's right edge.
    m_midLabel = scaleLabel(Qt::AlignHCenter, kSliderX + 100 - kLabelWidth / 2);
    m_maxLabel = scaleLabel(Qt::AlignRight, kSliderX + 200 - kLabelWidth);

    connect(m_checkBox, &QCheckBox::stateChanged, this, &CPIForm::on_CPICheckBox_stateChanged);
    connect(m_checkBox, &QCheckBox::clicked, this, &CPIForm::on_CPICheckBox_clicked);

    // Runs after the labels exist, because setMouseType writes their texts.
    setMouseType(0);
}

CPIForm::~CPIForm() = default;

void CPIForm::setMouseType(int type)
{
    // Deleting the old widgets also drops their connections, so a model change never leaves two
    // sets of signals feeding the row.
    delete m_slider;
    delete m_spinBox;
    m_slider = nullptr;
    m_spinBox = nullptr;

    m_mouseType = type;
    const CpiRange r = cpiRangeForType(type);
    // Models with two step sizes get the slider and spin box that switch from the small to the
    // large step at the threshold.
    if (r.twoStep) {
        m_slider = new TwoKindStepCPISlider(this, r.minimum, r.maximum, r.smallStep, r.largeStep, r.threshold);
        m_spinBox = new TwoKindsStepUSpinBox(this, r.minimum, r.maximum, r.smallStep, r.largeStep, r.threshold);
    } else {
        m_slider = new OneKindSingleStepCPISlider(this, r.minimum, r.maximum, r.smallStep);
        m_spinBox = new OneKindStepUSpinBox(this, r.minimum, r.maximum, r.smallStep);
    }
    m_minLabel->setText(QString::number(r.minimum));
    m_midLabel->setText(QString::number(r.middle));
    m_maxLabel->setText(QString::number(r.maximum));
    m_minimum = r.minimum;
    m_maximum = r.maximum;
    // A kept value of another model means nothing here.
    m_gearValue = 0;

    // The spin box moves the slider and commits at once. The slider only mirrors into the spin box
    // while it moves, and commits through sig_SliderValueChange when it is released.
    connect(m_spinBox, &USpinBox::sig_SpinBoxValueChange, this, &CPIForm::slot_SetCPISliderValue);
    connect(m_spinBox, &USpinBox::sig_SpinBoxValueChange, this, &CPIForm::slot_ToSigCPISpinboxValue);
    connect(m_spinBox, &USpinBox::sig_CpiSliderChange, this, &CPIForm::sig_CpiSliderChange);
    connect(m_slider, &QSlider::valueChanged, this, &CPIForm::slot_SetCPISpinboxValue);
    connect(m_slider, &CPISlider::sig_SliderValueChange, this, &CPIForm::slot_ToSigCPISliderValue);
    connect(m_slider, &CPISlider::sig_CpiSliderChange, this, &CPIForm::sig_CpiSliderChange);

    m_slider->move(kSliderX, kSliderY);
    m_spinBox->move(kSpinX, 0);
    // New widgets take the row's current on or off state before they are shown.
    applyEnabledState();
    m_slider->show();
    m_spinBox->show();
}

void CPIForm::setCPIValue(int value, bool enabled)
{
    m_checkState = enabled;
    {
        // Blocked, so the stateChanged and clicked handlers never mistake a value read from the
        // mouse for a user's click.
        const QSignalBlocker blocker(m_checkBox);
        m_checkBox->setChecked(enabled);
    }
    applyEnabledState();
    if (enabled && isValidValue(value) && value != m_gearValue) {
        m_gearValue = value;
        Q_EMIT sig_GearCurrentValueChanged(m_level, value);
    }
    // An off level reads as 0 from the mouse; show what it comes back with.
    const bool showKept = !enabled && value < m_minimum && isValidValue(m_gearValue);
    showValue(showKept ? m_gearValue : value);
}

int CPIForm::returnValue() const
{
    const int v = m_spinBox->value();
    // Below the minimum means the spin box shows the word, not a value, so the level's default is
    // used and then snapped.
    if (v >= m_minimum)
        return snapCpi(cpiRangeForType(m_mouseType), v);
    return snapCpi(cpiRangeForType(m_mouseType), defaultCpiForLevel(m_mouseType, m_level));
}

void CPIForm::setIsCheckState(bool checked)
{
    m_checkState = checked;
    {
        const QSignalBlocker blocker(m_checkBox);
        m_checkBox->setChecked(checked);
    }
    applyEnabledState();
}

void CPIForm::setIsChangeable(bool changeable)
{
    m_changeable = changeable;
    applyEnabledState();
}

void CPIForm::setGearCurrentValue(int value)
{
    m_gearValue = value;
    // Replaces the word only: a row that is off and shows a real value keeps it.
    if (!m_checkState && m_spinBox->value() < m_minimum && isValidValue(value))
        showValue(value);
}

void CPIForm::on_CPICheckBox_stateChanged(int state)
{
    // A partial state leaves the row as it is.
    if (state == Qt::Checked || state == Qt::Unchecked) {
        m_checkState = (state == Qt::Checked);
        applyEnabledState();
    }
}

void CPIForm::slot_ToSigCPISliderValue(int value)
{
    if (m_level >= 0 && m_level <= 6 && isActive())
        commitValue(value);
}

void CPIForm::slot_ToSigCPISpinboxValue(int value)
{
    if (isActive())
        commitValue(value);
}

// Blocked so the slider's valueChanged does not write back into the spin box that just changed.
void CPIForm::slot_SetCPISliderValue(int value)
{
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(value);
}

void CPIForm::slot_SetCPISpinboxValue(int value) { m_spinBox->setValueSilently(value); }

void CPIForm::on_CPICheckBox_clicked()
{
    if (!m_changeable)
        return;
    // The row counts as off before the page checks, so CPIArea's count of levels that are on
    // already leaves it out. If it was the last one, CPIArea switches it back on through
    // setCPIValue.
    if (!m_checkBox->isChecked()) {
        m_checkState = false;
        applyEnabledState();
        // The page decides whether this may be the last level to go off.
        Q_EMIT sig_CheckIsLastOneCpi(m_level, returnValue());
        return;
    }
    // Switching on restores what the spin box holds (the kept value an off row shows) or, failing
    // that, the level's default.
    const int v = returnValue();
    showValue(v);
    m_checkState = true;
    applyEnabledState();
    commitValue(v);
}

void CPIForm::applyEnabledState()
{
    // The check box depends only on whether the level exists; the value widgets also need the
    // level to be on.
    m_checkBox->setEnabled(m_changeable);
    const bool on = m_changeable && m_checkState;
    if (m_slider)
        m_slider->setEnabled(on);
    if (m_spinBox)
        m_spinBox->setEnabled(on);
}

void CPIForm::showValue(int value)
{
    {
        // Blocked so the slider does not mirror into the spin box, which is set below.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(value);
    }
    // An off level with no value of its own says so, rather than a 0 that
    // lies below every model's range.
    if (!m_checkState && value < m_minimum)
        m_spinBox->showWord(uiText(740));
    else
        m_spinBox->setValueSilently(value);
}

bool CPIForm::isValidValue(int value) const { return value >= m_minimum && value <= m_maximum; }

void CPIForm::commitValue(int value)
{
    // The kept value is updated first: the value's message to the mouse
    // carries it, so the whole action travels as one message.
    const bool keptChanged = value != m_gearValue && isValidValue(value);
    if (keptChanged)
        m_gearValue = value;
    // Restored to its previous value when the function returns, so listeners only see true during
    // the two emits.
    const QScopedValueRollback<bool> committing(m_committing, true);
    Q_EMIT sig_CurrentCPIValue(m_level, value);
    if (keptChanged)
        Q_EMIT sig_GearCurrentValueChanged(m_level, value);
}
