#pragma once
// The small CPI spin box: a digits-only line edit with up and down buttons.
// The value is always the text read as a decimal number; a commit (button,
// Enter, leaving the box after typing) puts it onto the model's grid and
// reports it once.
#include "protocol/cpiranges.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

class USpinBox : public QWidget
{
    Q_OBJECT
public:
    ~USpinBox() override;

    int value() const;
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int step() const { return m_step; }
    int lastValue() const { return m_lastValue; }
    // True while the text holds typing that was not committed yet.
    bool isEditing() const { return m_editing; }

    // Text and remembered value only; nothing is reported.
    void setValueSilently(int value);
    // A word instead of a number (a level that is off); value() reads it as 0.
    void showWord(const QString &word);
    // Clamps to the minimum, shows, remembers and reports the value.
    void setValueAndNotify(int value);

    QLineEdit *lineEdit() const { return m_lineEdit; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

Q_SIGNALS:
    void sig_SpinBoxValueChange(int value);
    void sig_CpiSliderChange(bool type);

public Q_SLOTS:
    virtual void slot_UpButtonClicked();
    virtual void slot_DownButtonClicked();
    virtual void slot_LineEditEditFinished();

protected:
    USpinBox(QWidget *parent, int minimum, int maximum, int step);
    // The grid the box steps and snaps on.
    virtual CpiRange grid() const = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void leaveWhileEditing();

    int m_minimum;
    int m_maximum;
    int m_step;
    int m_lastValue;
    bool m_editing = false;
    QLineEdit *m_lineEdit = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};

class OneKindStepUSpinBox : public USpinBox
{
    Q_OBJECT
public:
    OneKindStepUSpinBox(QWidget *parent, int minimum, int maximum, int step);

protected:
    CpiRange grid() const override;
};

class TwoKindsStepUSpinBox : public USpinBox
{
    Q_OBJECT
public:
    TwoKindsStepUSpinBox(QWidget *parent, int minimum, int maximum, int smallStep, int largeStep, int threshold);
    int largeStep() const { return m_largeStep; }
    int threshold() const { return m_threshold; }

protected:
    CpiRange grid() const override;

private:
    int m_largeStep;
    int m_threshold;
};
