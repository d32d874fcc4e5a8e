#include "pages/colorwheel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

ColorWheel::ColorWheel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ColorWheel"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::CrossCursor);
    // Drawn once with the same rule a click is read with, so what is seen is what is sent.
    m_image = QImage(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const QColor c = colorAt(QPoint(x, y));
            if (c.isValid())
                m_image.setPixelColor(x, y, c);
        }
}

ColorWheel::~ColorWheel() = default;

QColor ColorWheel::colorAt(const QPoint &point)
{
    const int dx = point.x() - kRadius;
    const int dy = point.y() - kRadius;
    if (dx * dx + dy * dy > kRadius * kRadius)
        return QColor();
    // Screen y grows downwards; the angle counts counter-clockwise from three o'clock.
    qreal degrees = qRadiansToDegrees(qAtan2(qreal(-dy), qreal(dx)));
    if (degrees < 0)
        degrees += 360;
    const int hue = qRound(degrees) % 360;
    const int saturation = qMin(255, qRound(qSqrt(qreal(dx * dx + dy * dy)) * 255 / kRadius));
    return QColor::fromHsv(hue, saturation, 255);
}

void ColorWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_image);
    // A soft rim hides the stair steps of the pixel circle.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x15, 0x18, 0x1d), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0, 0, kSize, kSize).adjusted(0.5, 0.5, -0.5, -0.5));
}

void ColorWheel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QColor c = colorAt(event->pos());
    if (!c.isValid())
        return;
    Q_EMIT redValue(c.red());
    Q_EMIT greenValue(c.green());
    Q_EMIT blueValue(c.blue());
    Q_EMIT sigColor(c.red(), c.green(), c.blue());
}
