/*
 * A fixed-size CPI spin box: a line edit on the left and two stacked tool buttons in a column on
 * the right. The buttons step the value with cpiStepUp and cpiStepDown on the grid the subclass
 * supplies. Typing sets m_editing, and the typing is committed when editing finishes or when the
 * pointer leaves the edit. A commit clamps the value to the range or snaps it to the grid, then
 * goes through setValueAndNotify, which emits both signals once. setValueSilently and showWord
 * only set the text and m_lastValue.
 */
#include "pages/uspinbox.h"

#include <QEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {
constexpr int kWidth = 64;
constexpr int kHeight = 24;
constexpr int kButtonWidth = 16;

const char *const kSpinStyle =
    "QLineEdit { background: #1d2229; color: #e6edf3; border: 1px solid #343b45;"
    "  border-top-left-radius: 3px; border-bottom-left-radius: 3px; padding: 0 3px;"
    "  font-size: 12px; selection-background-color: #40C5DD; selection-color: #10161c; }"
    "QLineEdit:focus { border-color: #40C5DD; }"
    "QLineEdit:disabled { color: #59616b; background: #181c21; border-color: #2a3038; }"
    "QToolButton { background: #262c34; color: #c9d1da; border: 1px solid #343b45; border-left: none; }"
    "QToolButton#upButton { border-top-right-radius: 3px; border-bottom: none; }"
    "QToolButton#downButton { border-bottom-right-radius: 3px; }"
    "QToolButton:hover { background: #303843; }"
    "QToolButton:pressed { background: #40C5DD; }"
    "QToolButton:disabled { background: #1b1f25; color: #454c55; border-color: #2a3038; }"
    "QToolButton::up-arrow, QToolButton::down-arrow { width: 7px; height: 7px; }";
} // namespace

USpinBox::USpinBox(QWidget *parent, int minimum, int maximum, int step)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_step(step), m_lastValue(minimum)
{
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QString::fromLatin1(kSpinStyle));

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("spinLineEdit"));
    // The edit leaves room for the button column: 64 − 16 = 48 px wide.
    m_lineEdit->setGeometry(0, 0, kWidth - kButtonWidth, kHeight);
    m_lineEdit->setAlignment(Qt::AlignCenter);
    // Digits only: the value is the text read as a decimal number, and no CPI
    // needs more than five digits.
    m_lineEdit->setMaxLength(8); // room for the word of an off level; typing stays at five digits
    // Zero digits also pass, so the box can be cleared; slot_LineEditEditFinished handles that
    // case.
    m_lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_lineEdit));
    m_lineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // Focus only when clicked: the window must not start (or come back from a
    // configuration switch) with a blinking cursor in a CPI value, which also
    // keeps the window repainting while idle.
    m_lineEdit->setFocusPolicy(Qt::ClickFocus);
    m_lineEdit->setText(QString::number(minimum));
    // The filter watches for Leave, so typing is committed when the pointer leaves the box without
    // Enter.
    m_lineEdit->installEventFilter(this);

    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("upButton"));
    m_up->setArrowType(Qt::UpArrow);
    m_up->setGeometry(kWidth - kButtonWidth, 0, kButtonWidth, kHeight / 2);
    m_up->setFocusPolicy(Qt::NoFocus);
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("downButton"));
    m_down->setArrowType(Qt::DownArrow);
    // The down button takes kHeight − kHeight/2, so an odd height still fills the column; at 24
    // both buttons are 12 px high.
    m_down->setGeometry(kWidth - kButtonWidth, kHeight / 2, kButtonWidth, kHeight - kHeight / 2);
    m_down->setFocusPolicy(Qt::NoFocus);

    connect(m_up, &QToolButton::clicked, this, &USpinBox::slot_UpButtonClicked);
    connect(m_down, &QToolButton::clicked, this, &USpinBox::slot_DownButtonClicked);
    connect(m_lineEdit, &QLineEdit::editingFinished, this, &USpinBox::slot_LineEditEditFinished);
    connect(m_lineEdit, &QLineEdit::textEdited, this, [this] { m_editing = true; });
}

USpinBox::~USpinBox() = default;

// toInt returns 0 for empty text or a word, which showWord relies on.
int USpinBox::value() const { return m_lineEdit->text().toInt(nullptr, 10); }

void USpinBox::setValueSilently(int value)
{
    m_lineEdit->setText(QString::number(value));
    m_lastValue = value;
    m_editing = false;
}

void USpinBox::showWord(const QString &word)
{
    m_lineEdit->setText(word);
    m_lastValue = 0;
    m_editing = false;
}

void USpinBox::setValueAndNotify(int value)
{
    // Only the lower bound is enforced here.
    const int v = std::max(value, m_minimum);
    m_lineEdit->setText(QString::number(v));
    m_lastValue = v;
    m_editing = false;
    Q_EMIT sig_SpinBoxValueChange(v);
    Q_EMIT sig_CpiSliderChange(false);
}

void USpinBox::slot_UpButtonClicked()
{
    if (!isEnabled())
        return;
    const int v = value();
    // At the maximum nothing is stepped, so a click there emits no repeated signal.
    if (v < m_maximum)
        setValueAndNotify(cpiStepUp(grid(), v));
}

void USpinBox::slot_DownButtonClicked()
{
    if (!isEnabled())
        return;
    const int v = value();
    if (v > m_minimum)
        setValueAndNotify(cpiStepDown(grid(), v));
}

void USpinBox::slot_LineEditEditFinished()
{
    if (!isEnabled())
        return;
    // Focus changes end an edit too; without typing there is nothing to commit
    // and the mouse need not hear the same value again.
    if (!m_editing)
        return;
    if (m_lineEdit->text().isEmpty()) {
        // A cleared box means "never mind": show the value the mouse has.
        const bool inRange = m_lastValue >= m_minimum && m_lastValue <= m_maximum;
        // For example, after showWord m_lastValue is 0; with a minimum of 100 the cleared box
        // silently shows 100.
        setValueSilently(inRange ? m_lastValue : m_minimum);
        return;
    }
    // For example, with the range 100..16000, typing 50 commits 100, typing 20000 commits 16000,
    // and anything in between is snapped to the grid.
    const int v = value();
    if (v < m_minimum)
        setValueAndNotify(m_minimum);
    else if (v > m_maximum)
        setValueAndNotify(m_maximum);
    else
        setValueAndNotify(snapCpi(grid(), v));
}

void USpinBox::leaveWhileEditing()
{
    // The committed value is m_lastValue; focus is cleared in every case so no cursor is left in
    // the box.
    if (m_editing && m_lineEdit->text() != QString::number(m_lastValue))
        slot_LineEditEditFinished();
    else if (m_editing)
        setValueSilently(m_lastValue); // typed back to what it was
    m_lineEdit->clearFocus();
}

bool USpinBox::eventFilter(QObject *watched, QEvent *event)
{
    // Leave is handled only while typing is pending or the edit has focus.
    if (watched == m_lineEdit && event->type() == QEvent::Leave && (m_editing || m_lineEdit->hasFocus()))
        leaveWhileEditing();
    return QWidget::eventFilter(watched, event);
}

OneKindStepUSpinBox::OneKindStepUSpinBox(QWidget *parent, int minimum, int maximum, int step)
    : USpinBox(parent, minimum, maximum, step)
{
}

CpiRange OneKindStepUSpinBox::grid() const
{
    // The middle is integer division, for example (100 + 16000) / 2 = 8050; the single step fills
    // both step fields.
    return CpiRange{minimum(), (minimum() + maximum()) / 2, maximum(), step(), step(), maximum(), false};
}

TwoKindsStepUSpinBox::TwoKindsStepUSpinBox(QWidget *parent, int minimum, int maximum, int smallStep, int largeStep,
                                           int threshold)
    : USpinBox(parent, minimum, maximum, smallStep), m_largeStep(largeStep), m_threshold(threshold)
{
}

CpiRange TwoKindsStepUSpinBox::grid() const
{
    // The small step is taken from step(); the threshold fills the middle and one more field.
    return CpiRange{minimum(), m_threshold, maximum(), step(), m_largeStep, m_threshold, true};
}
