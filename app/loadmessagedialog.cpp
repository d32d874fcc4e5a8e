/*
 * Runs the busy cover as a small state machine over two timers. slot_StartLoadingDialog records
 * when the request came and calls showIfDue, which either arms the single-shot delay timer for the
 * time still to wait or starts the step timer. Each step tick calls transform, which draws the
 * next quarter rotation. slot_StopLoadingDialog either marks the stop pending, so the current turn
 * ends first, or stops at once. Whether the cover is on screen is decided in updateShown, which
 * the event filter triggers when a sibling dialog shows or hides, or a child leaves the parent.
 */
#include "app/loadmessagedialog.h"

#include "widgets/overlay.h"

#include <QChildEvent>
#include <QElapsedTimer>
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
    m_delayTimer = new QTimer(this);
    m_delayTimer->setSingleShot(true);
    connect(m_delayTimer, &QTimer::timeout, this, &LoadMessageDialog::showIfDue);
    // Installs the default clock before any request can read m_clock.
    setClock(nullptr);
    hide();
    // Filters the parent and its present dialogs; dialogs added later are caught through
    // ChildAdded.
    watchSiblings();
}

LoadMessageDialog::~LoadMessageDialog() = default;

bool LoadMessageDialog::isTurning() const { return m_timer->isActive(); }

void LoadMessageDialog::setStepInterval(int ms) { m_timer->setInterval(ms); }

int LoadMessageDialog::stepInterval() const { return m_timer->interval(); }

void LoadMessageDialog::setShowDelay(int ms) { m_showDelayMs = qMax(0, ms); }

void LoadMessageDialog::setClock(Clock clock)
{
    if (!clock) {
        // The lambda holds the timer through a shared pointer, so the clock counts milliseconds
        // from this call.
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        clock = [since] { return since->elapsed(); };
    }
    m_clock = std::move(clock);
}

bool LoadMessageDialog::isWaitingToShow() const { return m_requested && !m_timer->isActive(); }

void LoadMessageDialog::slot_StartLoadingDialog()
{
    // A new request cancels a stop that is still waiting for its turn to end.
    m_stopPending = false;
    if (m_timer->isActive()) {
        // Already on screen: turn from the beginning for the new operation.
        m_step = 0;
        m_picture->setPixmap(m_pixmap);
        return;
    }
    // Only the first request of a run is timed, so repeated starts while waiting do not push the
    // cover further off.
    if (!m_requested)
        m_requestedAt = m_clock();
    m_requested = true;
    showIfDue();
}

void LoadMessageDialog::showIfDue()
{
    if (!m_requested || m_timer->isActive())
        return;
    // With a 300 ms delay, a request at 1000 and a check at 1120 leave 180 ms to wait. The qMin
    // keeps the wait within the delay should the clock read earlier than the request.
    const qint64 left = m_showDelayMs - (m_clock() - m_requestedAt);
    if (left > 0) {
        m_delayTimer->start(int(qMin<qint64>(left, m_showDelayMs)));
        return;
    }
    m_delayTimer->stop();
    startTurning();
}

void LoadMessageDialog::startTurning()
{
    // The timer starts before updateShown, which hides the cover unless the timer is active.
    m_timer->start();
    m_step = 0;
    m_picture->setPixmap(m_pixmap);
    updateShown();
}

void LoadMessageDialog::slot_StopLoadingDialog()
{
    // m_step below 4 means a turn is in progress. At 4 the turn is complete and the stop takes
    // effect at once, as it also does when the cover never started turning.
    if (m_timer->isActive() && m_step < kStepsPerTurn) {
        m_stopPending = true;
        return;
    }
    stopNow(); // also an operation that ended before the cover was due
}

void LoadMessageDialog::transform()
{
    // After steps at 0, 90, 180 and 270 degrees the turn is complete. For example, a stop pending
    // at m_step 2 still draws 180 and 270 and ends on the third tick.
    if (m_step >= kStepsPerTurn) {
        m_step = 0;
        if (m_stopPending) {
            stopNow();
            return;
        }
    }
    QTransform turn;
    turn.rotate(90.0 * m_step);
    // Each step rotates the source pixmap by the full angle, so smoothing never compounds from
    // step to step.
    const QPixmap rotated = m_pixmap.transformed(turn, Qt::SmoothTransformation);
    m_picture->setPixmap(rotated);
    ++m_step;
}

void LoadMessageDialog::stopNow()
{
    m_timer->stop();
    m_delayTimer->stop();
    m_stopPending = false;
    m_requested = false;
    hide();
}

void LoadMessageDialog::watchSiblings()
{
    QWidget *parent = parentWidget();
    if (!parent || isWindow())
        return;
    parent->installEventFilter(this);
    for (QDialog *d : parent->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
        if (d != this)
            d->installEventFilter(this);
}

bool LoadMessageDialog::coveredByDialog() const
{
    QWidget *parent = parentWidget();
    if (!parent || isWindow())
        return false;
    for (QDialog *d : parent->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
        if (d != this && !d->isWindow() && d->isVisibleTo(parent))
            return true;
    return false;
}

void LoadMessageDialog::updateShown()
{
    if (!m_requested || !m_timer->isActive() || coveredByDialog()) {
        hide();
        return;
    }
    show();
    if (!isWindow())
        raise();
}

bool LoadMessageDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        // Dialogs made later (every warning) are watched too.
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            // Every widget child is filtered, but only the Show and Hide events of QDialogs are
            // acted on below.
            if (child != this && child->isWidgetType())
                child->installEventFilter(this);
        }
        // A dialog removed from the parent may have been the one covering the cover.
        if (event->type() == QEvent::ChildRemoved)
            updateShown();
    } else if (qobject_cast<QDialog *>(watched) && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // After Show the dialog counts as shown, after Hide as hidden.
        QMetaObject::invokeMethod(this, &LoadMessageDialog::updateShown, Qt::QueuedConnection);
        if (event->type() == QEvent::Show && m_requested)
            hide(); // at once: never a frame on top of the dialog
    }
    return QDialog::eventFilter(watched, event);
}
