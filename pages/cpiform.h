#pragma once
// One CPI level row: a check box (level on or off, captioned with the level
// number), a slider with its scale labels and a spin box, both following the
// ranges and steps of the current mouse type.
#include <QWidget>

class CPISlider;
class QCheckBox;
class QLabel;
class USpinBox;

class CPIForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowWidth = 316;
    static constexpr int RowHeight = 30;

    CPIForm(QWidget *parent, int level);
    ~CPIForm() override;

    // Rebuilds slider and spin box for a model's range (values start at its minimum).
    void setMouseType(int type);
    // Shows a value read from the mouse and whether the level is on; reports nothing.
    void setCPIValue(int value, bool enabled);
    // The value the level is (or would be switched on) with: the spin box
    // value put onto the grid, or the level's default when the box holds
    // less than the minimum.
    int returnValue() const;
    void setIsCheckState(bool checked);
    // A row that is not changeable ignores the user (levels the model lacks).
    void setIsChangeable(bool changeable);

    // The value this level keeps while it is off (the gear state's
    // "GearCurrentValue"); an off row shows it, switching the row on restores it.
    void setGearCurrentValue(int value);
    int gearCurrentValue() const { return m_gearValue; }
    // True while a user's commit is being reported: its kept value already
    // travels with the CPI list, so listeners need not send it again.
    bool isCommitting() const { return m_committing; }

    int level() const { return m_level; }
    int mouseType() const { return m_mouseType; }
    int minimum() const { return m_minimum; }
    bool isCheckState() const { return m_checkState; }
    bool isChangeable() const { return m_changeable; }
    QCheckBox *checkBox() const { return m_checkBox; }
    CPISlider *slider() const { return m_slider; }
    USpinBox *spinBox() const { return m_spinBox; }
    QLabel *minimumLabel() const { return m_minLabel; }
    QLabel *middleLabel() const { return m_midLabel; }
    QLabel *maximumLabel() const { return m_maxLabel; }

Q_SIGNALS:
    void sig_CurrentCPIValue(int level, int value);
    void sig_CheckIsLastOneCpi(int level, int value);
    void sig_CpiSliderChange(bool type);
    // A committed value differs from the kept one; the owner of the gear state stores it.
    void sig_GearCurrentValueChanged(int level, int value);

public Q_SLOTS:
    void on_CPICheckBox_stateChanged(int state);
    void slot_ToSigCPISliderValue(int value);
    void slot_ToSigCPISpinboxValue(int value);
    void slot_SetCPISliderValue(int value);
    void slot_SetCPISpinboxValue(int value);
    void on_CPICheckBox_clicked();

private:
    bool isActive() const { return m_checkState && m_changeable; }
    void applyEnabledState();
    void showValue(int value);
    bool isValidValue(int value) const;
    void commitValue(int value);

    int m_level;
    int m_mouseType = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_gearValue = 0;
    bool m_committing = false;
    bool m_checkState = false;
    bool m_changeable = true;
    QCheckBox *m_checkBox = nullptr;
    CPISlider *m_slider = nullptr;
    USpinBox *m_spinBox = nullptr;
    QLabel *m_minLabel = nullptr;
    QLabel *m_midLabel = nullptr;
    QLabel *m_maxLabel = nullptr;
};
