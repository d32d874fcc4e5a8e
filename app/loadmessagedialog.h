#pragma once
// The busy overlay shown during long operations: a transparent cover over the
// main window (it is a child of it) with a spinner that turns in quarter steps.
// It appears only once an operation has run for kShowDelayMs: most writes take
// a few tens of milliseconds, and a cover over every one of them swallowed the
// user's next clicks. Once shown, a stop request lets the spinner finish the
// turn it is in, so a long operation never just flickers. It never draws over another dialog of the
// window (a warning, a progress warning with its own spinner, the need-device
// cover): while one is shown it keeps out of sight and comes back when it goes.
//
// Owner (main window): create it with the main window as parent at (0, 0), hidden;
// connect the coordinator's and the cloud page's sig_ShowLoadingDialog /
// sig_EndLoadingDialog to slot_StartLoadingDialog / slot_StopLoadingDialog.
#include "widgets/overlay.h"

#include <QDialog>
#include <QPixmap>

#include <functional>

class QLabel;
class QTimer;

class LoadMessageDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kStepIntervalMs = Overlay::kSpinnerStepMs;
    static constexpr int kStepsPerTurn = Overlay::kSpinnerStepsPerTurn;
    static constexpr int kShowDelayMs = 300;
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit LoadMessageDialog(QWidget *parent = nullptr);
    ~LoadMessageDialog() override;

    // Steps drawn in the current turn (0..4).
    int stepCount() const { return m_step; }
    bool isStopPending() const { return m_stopPending; }
    bool isTurning() const;
    // Whether an operation is running (the spinner shows unless a dialog covers it).
    bool isRequested() const { return m_requested; }
    // Tests drive the turns themselves; the program keeps the default.
    void setStepInterval(int ms);
    int stepInterval() const;
    // How long an operation runs before the cover shows (0: at once), and the
    // clock that measures it; tests set their own.
    void setShowDelay(int ms);
    int showDelay() const { return m_showDelayMs; }
    void setClock(Clock clock);
    // Requested, but not on screen yet because the operation is still young.
    bool isWaitingToShow() const;

public Q_SLOTS:
    void slot_StartLoadingDialog();
    void slot_StopLoadingDialog();
    // One quarter step (timer tick).
    void transform();
    // Shows the cover when the running operation has become old enough (delay tick).
    void showIfDue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stopNow();
    void startTurning();
    void watchSiblings();
    bool coveredByDialog() const;
    void updateShown();

    QLabel *m_picture = nullptr;
    QTimer *m_timer = nullptr;
    QTimer *m_delayTimer = nullptr;
    Clock m_clock;
    qint64 m_requestedAt = 0;
    int m_showDelayMs = kShowDelayMs;
    QPixmap m_pixmap;
    int m_step = 0;
    bool m_stopPending = false;
    bool m_requested = false;
};
