#pragma once
// The cover shown while no supported mouse is present. It lives for the whole
// program inside the main window (a child widget over all of it) and is shown
// and hidden by the window. After a while without a mouse it also offers the
// firmware repair, for mice left in their boot loader by a broken update.
//
// Owner (main window): create it with the window as parent at (0, 0);
//   connect sig_closeWindow -> slot_needDeviceDialogClienk (end the process with 0),
//   sig_ShowUpdateWidget -> slot_ShowUpdateFirmwareWidget;
//   needDeviceDialogShow() calls showDialog(), needDeviceDialogHide() hideDialog().
#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

class NeedDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kRepairDelayMs = 3800;

    explicit NeedDeviceDialog(QWidget *parent = nullptr);
    ~NeedDeviceDialog() override;

    // Whether the repair is offered at all (on unless a caller turns it off).
    // The explanation names the button only when it can appear.
    void setRepairAvailable(bool available);
    bool isRepairAvailable() const { return m_repairAvailable; }
    // A text in place of the usual explanation (a mouse is there but cannot be
    // configured); empty puts the usual one back.
    void setNotice(const QString &text);
    QString notice() const;
    // Tests shorten the wait; the program keeps the default.
    void setRepairDelay(int ms);
    int repairDelay() const;
    bool isRepairButtonShown() const;

Q_SIGNALS:
    void sig_closeWindow();
    void sig_ShowUpdateWidget(bool isChangeable, bool isLocalUpdateState, int mouseType, bool isUpdateNow);

public Q_SLOTS:
    // Shows the cover and restarts the wait for the repair button.
    void showDialog();
    // Hides the cover, stops the wait and hides the repair button.
    void hideDialog();
    void on_OkButton_clicked();
    void on_FirmwareRepairPushButton_clicked();
    void slot_TimeOut();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void layoutTexts();

    QLabel *m_titleLabel = nullptr;
    QTextEdit *m_textBox = nullptr;
    QPushButton *m_exitButton = nullptr;
    QPushButton *m_repairButton = nullptr;
    QPushButton *m_minimumButton = nullptr;
    QTimer *m_timer = nullptr;
    bool m_repairAvailable;
    QString m_notice;
};
