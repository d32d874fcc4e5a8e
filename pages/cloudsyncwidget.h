#pragma once
// The cloud page: back up the current model's five configurations and all
// macros to the account service, restore them, and change the password.
// The runs themselves are cloud/cloudsync.h (shared with kxctl); the page
// only asks for them, shows their progress and results, and keeps its
// buttons disabled while one is going, so no second run starts inside it.
#include <QWidget>

class CloudSync;
class QLabel;
class QLineEdit;
class QPushButton;
class UpdatePasswdAccount;

class CloudSyncWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CloudSyncWidget(QWidget *parent = nullptr);
    ~CloudSyncWidget() override;

    // The runs, so a test can shorten their limits.
    CloudSync *sync() const { return m_sync; }
    UpdatePasswdAccount *passwordClient() const { return m_updatePassword; }
    QPushButton *uploadButton() const { return m_uploadButton; }
    QPushButton *downloadButton() const { return m_downloadButton; }
    QPushButton *changePasswordButton() const { return m_changeButton; }
    QLabel *infoLabel() const { return m_infoLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QLineEdit *oldPasswordEdit() const { return m_oldPassword; }
    QLineEdit *newPasswordEdit() const { return m_newPassword; }
    QLineEdit *againPasswordEdit() const { return m_againPassword; }

    void setUserNameLineEdit(QString text);
    // The model whose folder is uploaded or replaced, as the device session
    // announced it (the window passes it in). A page made without a window
    // starts from the process-wide one.
    void setMouseType(int mouseType) { m_mouseType = mouseType; }
    int mouseType() const { return m_mouseType; }
    // Asks whether a backup exists and sets the download button and the
    // information line (after a login).
    void refreshAvailability();
    // Empties the change-password fields and their message (at log-out: the
    // next user of the window must not find them filled).
    void clearPasswordFields();

Q_SIGNALS:
    void sig_ShowWarningDialogOnCloudSyncWidget(int type);
    void sig_ShowWarningDialogWithSpecifyMessageOnCloudSyncWidget(int type, QString message);
    void sig_ShowLoadingDialog();
    void sig_EndLoadingDialog();
    void sig_LoadConfigFileAfterDownloadSucced(int i);
    void sig_LoadMacroFile();
    void setMouseSavePower();
    void sig_RemoveOldFile();
    void sig_SendUIEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);
    // The service no longer accepts the stored login; the window logs out.
    void sig_LoginEnded();

public Q_SLOTS:
    // The confirmed operations (warnings 2 and 4 accepted).
    void slot_startToUploadConfigFiles();
    void slot_startToDownLoadFiles();
    void on_UploadButton_clicked();
    void on_DownloadButton_clicked();
    void on_ChangePasswordButton_clicked();
    void checkPasswordIsDone();
    void slot_changePasswordResult(int rCode, QString rMsg);

private:
    int m_mouseType;
    void buildUi();
    void setRunning(bool running);
    void runFinished(bool ok, int warning, const QString &message);
    void setAvailable(bool available);
    void report(const QString &button);
    // An operation event: the operation with its outcome.
    void reportOutcome(const QString &operation, bool ok);

    CloudSync *m_sync = nullptr;
    UpdatePasswdAccount *m_updatePassword = nullptr;
    QLabel *m_userName = nullptr;
    QLabel *m_infoLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLineEdit *m_oldPassword = nullptr;
    QLineEdit *m_newPassword = nullptr;
    QLineEdit *m_againPassword = nullptr;
    QPushButton *m_uploadButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_changeButton = nullptr;
    bool m_available = false;
    bool m_running = false; // an upload or download run (not an availability query)
    QString m_runOperation; // what the run going now reports when it ends
    bool m_passwordPending = false;
};
