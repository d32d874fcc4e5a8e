#include "app/loadmessagedialog.h"

#include "widgets/overlay.h"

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

    m_pixmap = Overlay::spinnerPixmap(26);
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
