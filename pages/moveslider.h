#pragma once
// A plain click-to-position slider for speeds and brightness: a press jumps to
// the pointer, a drag follows it, the release reports the value once.
#include <QSlider>

class MoveSlider : public QSlider
{
    Q_OBJECT
public:
    explicit MoveSlider(QWidget *parent = nullptr);
    ~MoveSlider() override;

    using QSlider::setRange;
    // Resizes the slider and sets its range with single and page steps of 1.
    void setRange(int minimum, int maximum, int width, int height);
    // The value under a position along the groove, clamped to the range.
    int valueAtPosition(double x) const;
    // Takes keyboard focus; arrows, Page Up/Down, Home and End then move the
    // value and report it at once, as a release does.
    void setKeyboardCommits(bool on);

Q_SIGNALS:
    void sig_ValueChange(int value);

public Q_SLOTS:
    void slot_MoveSliderValueChange();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_dragging = false;
    bool m_keyboardCommits = false;
};
