#pragma once
// The one dialog through which every notice, question and error is shown. It
// is driven by a warning type: the catalogue (storage/warningcatalogue) gives each
// type its title, message, captions and layout, and the type also decides what
// OK and Cancel do (the dialog only emits signals; the owner acts on them).
//
// The dialog is an overlay inside the main window (a child widget that covers
// it and dims it), not a window of its own.
//
// Owner (main window), for each warning:
//   auto *d = new WarningDialog(this);      // covers the window at (0, 0)
//   d->setAttribute(Qt::WA_DeleteOnClose);
//   d->SetPid(currentPid); d->setLink(downloadLink);
//   connect: sig_QuitUser -> log-out; sig_ResetMouseToOriginal -> factory reset;
//     SupportWidget::sig_closeUpdateWidget and the window's sig_RemoveWarningWidget
//     -> &WarningDialog::closeWarning (every type; on device loss too);
//     for types 12/13: DCDataHandle::sig_closeUpdatingWidget -> closeWarning;
//     for type 32: the window's sig_RemoveReloadWidget -> closeWarning;
//     sig_ChangeConfiFileBeforeStartToUploadFile, sig_GetMouseProfileAgain,
//     sig_SaveCurrentProfileFileToConfig1, sig_OpenMouseAgain -> coordinator (queued);
//     sig_StarToDownloadFile -> CloudSyncWidget::slot_startToDownLoadFiles;
//     sig_DownloadAndUpdateFirmwareNow -> SupportWidget::slot_StartUpdateFirmWare;
//     sig_UpdateFirmwareNow, sig_UpdateFirmwareNow_Roroz, sig_UpdateButtonEnable
//     -> re-emitted as the window's signals of the same names;
//     sig_ConfigRevcover(int) -> select configuration n; sig_GoToMatchCodePage,
//     sig_GoToSupportWidget, sig_ShowUpdateWidget, sig_RestartSoftware,
//     sig_SendUIEventMessageToGA -> the window's handlers;
//     sig_exitSoftware -> end the process with 0.
//   d->applyType(type);   // progress variant for 12, 13, 42, else setWarningType
//   d->open();            // or exec(); the window keeps processing queued signals
// A warning with a ready text: setWarningMessage(text, type) instead of applyType.
#include "platform/wintypes.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;
class SpinnerLabel;

class WarningDialog : public QDialog
{
    Q_OBJECT
public:
    // Geometry of the card inside the 960 x 640 overlay.
    static constexpr int kContainerX = 314;
    static constexpr int kContainerY = 229;
    static constexpr int kContainerWidth = 332;
    static constexpr int kContainerHeight = 182;

    explicit WarningDialog(QWidget *parent = nullptr);
    ~WarningDialog() override;

    // Configures the dialog for a catalogue type, starting from the default layout.
    void setWarningType(int type);
    // The variant without buttons for long operations (types 12, 13, 42).
    void setProgressType(int type);
    // Progress variant for 12, 13 and 42, setWarningType for every other type.
    void applyType(int type);
    static bool isProgressType(int type);
    // Whether the dialog has anything to show for `type` (a catalogue or a
    // progress type); the owner shows nothing for other types.
    static bool isKnownType(int type);
    // A ready text (usually from the web service): the title comes from the
    // catalogue for `type`, the message area shows the text.
    void setWarningMessage(QString message, int type);
    // After applyType: the row's own message replaced by a more precise one
    // (an offer naming its version), the row's buttons and extras kept.
    void replaceMessage(const QString &message);
    void SetPid(USHORT pid);
    // Download address of a newer software version (types 1 and 52); empty
    // means the default download page.
    void setLink(const QString &link);
    QString link() const { return m_link; }

    int warningType() const { return m_type; }
    USHORT pid() const { return m_pid; }
    // The full texts shown (widgets may hold an elided form).
    QString titleText() const { return m_title; }
    QString messageText() const { return m_message; }
    // The text as shown: command-line options kept on one line.
    static QString unbrokenOptions(const QString &text);
    QString okCaption() const { return m_okCaption; }
    QString cancelCaption() const { return m_cancelCaption; }

    // Addresses opened by types 1/52 without a usable link, and by the website button.
    static QString defaultDownloadPage();
    static QString homePage();

Q_SIGNALS:
    void sig_QuitUser();
    void sig_ResetMouseToOriginal();
    void sig_ChangeConfiFileBeforeStartToUploadFile();
    void sig_StarToDownloadFile();
    void sig_GetMouseProfileAgain();
    void sig_GoToMatchCodePage();
    void sig_DownloadAndUpdateFirmwareNow();
    void sig_UpdateFirmwareNow();
    void sig_UpdateFirmwareNow_Roroz();
    void sig_SaveCurrentProfileFileToConfig1();
    void sig_ConfigRevcover(int i);
    void sig_GoToSupportWidget();
    void sig_ShowUpdateWidget(bool isChangeable, bool isLocalUpdateState, int mouseType, bool isUpdateNow);
    void sig_UpdateButtonEnable();
    void sig_OpenMouseAgain();
    void sig_exitSoftware();
    void sig_RestartSoftware();
    void sig_setSavePower();
    void sig_SendUIEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);

public Q_SLOTS:
    void on_Cancle_Button_clicked();
    void on_OkButton_clicked();
    void on_WakeUpMouseFailePushButton_clicked();
    void on_SupportButton_clicked();
    // Closes the dialog without any action (operation ended, device lost).
    void closeWarning();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void resetLayout();
    void setTitle(const QString &title);
    void setMessage(const QString &message);
    void layoutContainer();
    void reportClick(const QString &caption);
    void saveNoLongerRemind();
    void openDownloadLink();

    int m_type = 0;
    USHORT m_pid = 0;
    QString m_link;
    QString m_title;
    QString m_message;
    QString m_okCaption;
    QString m_cancelCaption;
    bool m_escapeAnswers = false; // Escape presses OK (a notice)
    bool m_progress = false;

    QWidget *m_container = nullptr;
    QLabel *m_titleLabel = nullptr;
    QTextEdit *m_messageEdit = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_wakeUpButton = nullptr;
    QPushButton *m_supportButton = nullptr;
    QCheckBox *m_remindBox = nullptr;
    SpinnerLabel *m_spinner = nullptr;
};
