#include "app/loadmessagedialog.h"

#include "app/overlay.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QTransform>

LoadMessageDialog::LoadMessageDialog(QWidget *parent) : QDialog(parent)
{
    // A child of the main window, not a window of its own.
    Overlay::setUpCover(this, "LoadMessageDialog",
                        QStringLiteral("QDialog#LoadMessageDialog { background: transparent; }"
                                       "QLabel#loadLabel { background: transparent; }"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_pixmap = spinnerPixmap(26);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("loadLabel"));
    m_picture->setGeometry(480, 320, 26, 26);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setPixmap(m_pixmap);

    m_timer = new QTimer(this);
    m_timer->setInterval(kStepIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &LoadMessageDialog::transform);
    hide();
}

LoadMessageDialog::~LoadMessageDialog() = default;

bool LoadMessageDialog::isTurning() const { return m_timer->isActive(); }

void LoadMessageDialog::setStepInterval(int ms) { m_timer->setInterval(ms); }

int LoadMessageDialog::stepInterval() const { return m_timer->interval(); }

QPixmap LoadMessageDialog::spinnerPixmap(int size)
{
    QPixmap resource(QStringLiteral(":/picture/picture/load.png"));
    if (!resource.isNull())
        return resource.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    // Drawn at twice the size so it stays crisp on high-density screens.
    const qreal dpr = 2.0;
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(21, 24, 29, 200));
    p.drawEllipse(box);
    const qreal pen = size / 9.0;
    const QRectF ring = box.adjusted(pen * 1.4, pen * 1.4, -pen * 1.4, -pen * 1.4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(64, 197, 221, 60), pen));
    p.drawEllipse(ring);
    // One bright quarter with a fading tail: a quarter step reads as motion.
    QConicalGradient tail(ring.center(), 90);
    tail.setColorAt(0.0, QColor(64, 197, 221, 255));
    tail.setColorAt(0.35, QColor(64, 197, 221, 0));
    tail.setColorAt(1.0, QColor(64, 197, 221, 0));
    p.setPen(QPen(QBrush(tail), pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 90 * 16, 120 * 16);
    return pm;
}

void LoadMessageDialog::slot_StartLoadingDialog()
{
    m_timer->start();
    m_step = 0;
    m_picture->setPixmap(m_pixmap);
    show();
    if (!isWindow())
        raise();
    m_stopPending = false;
}

void LoadMessageDialog::slot_StopLoadingDialog()
{
    if (m_timer->isActive() && m_step < kStepsPerTurn) {
        m_stopPending = true;
        return;
    }
    stopNow();
}

void LoadMessageDialog::transform()
{
    if (m_step >= kStepsPerTurn) {
        m_step = 0;
        if (m_stopPending) {
            stopNow();
            return;
        }
    }
    QTransform turn;
    turn.rotate(90.0 * m_step);
    const QPixmap rotated = m_pixmap.transformed(turn, Qt::SmoothTransformation);
    m_picture->setPixmap(rotated);
    ++m_step;
}

void LoadMessageDialog::stopNow()
{
    m_timer->stop();
    m_stopPending = false;
    hide();
}
