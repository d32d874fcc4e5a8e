#pragma once
// The CPI level slider: a click or drag positions it, the release snaps the
// value onto the model's grid and commits it. Nothing else changes it: it takes
// no focus and ignores the wheel, so the mouse never sees a value the user did
// not release on.
#include "protocol/cpiranges.h"

#include <QSlider>

class CPISlider : public QSlider
{
    Q_OBJECT
public:
    ~CPISlider() override;

    // The unsnapped value under a position along the groove, clamped to the range.
    int valueAtPosition(double x) const;
    // The value a release would commit for a raw value.
    virtual int snapped(int value) const = 0;
    const CpiRange &cpiRange() const { return m_range; }

Q_SIGNALS:
    void sig_SliderValueChange(int value);
    void sig_IsMovingSlider(bool state);
    void sig_CpiSliderChange(bool state);

protected:
    CPISlider(QWidget *parent, const CpiRange &range);

    // Snaps the current value, sets it and tells the row.
    void commit();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    CpiRange m_range;
    bool m_pressed = false;
};

class OneKindSingleStepCPISlider : public CPISlider
{
    Q_OBJECT
public:
    OneKindSingleStepCPISlider(QWidget *parent, int minimum, int maximum, int step);
    int snapped(int value) const override;

public Q_SLOTS:
    void slot_CPISliderValueChange();
};

class TwoKindStepCPISlider : public CPISlider
{
    Q_OBJECT
public:
    TwoKindStepCPISlider(QWidget *parent, int minimum, int maximum, int smallStep = 200, int largeStep = 200,
                         int threshold = 2000);
    int snapped(int value) const override;

public Q_SLOTS:
    void sliderValueChange();
};
