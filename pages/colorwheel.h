#pragma once
// A round colour chooser: the hue runs round the circle (red at three o'clock,
// counter-clockwise), the saturation from white at the centre to full colour at
// the rim. The colour of a click is worked out from where it lands, so it is
// the same whatever else the screen shows.
#include <QColor>
#include <QImage>
#include <QWidget>

class ColorWheel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSize = 138;
    static constexpr int kRadius = kSize / 2;

    explicit ColorWheel(QWidget *parent = nullptr);
    ~ColorWheel() override;

    // The colour at a point of the widget; invalid outside the circle.
    static QColor colorAt(const QPoint &point);

Q_SIGNALS:
    void redValue(int red);
    void greenValue(int green);
    void blueValue(int blue);
    void sigColor(int red, int green, int blue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_image;
};
