#pragma once
// The account dialog: log in, register, or recover a forgotten password through
// a verification code sent by e-mail. It checks the input (cloud/accountchecks),
// sends the requests through the account client classes and shows each outcome
// in the message label of its area as the UI text of the result code. It never
// waits: the requests answer by signal, and a button stays disabled while its
// request is under way.
//
// A successful login closes the dialog and emits loginSucced(); a registration
// or a new password closes it and asks for warning 45 or 46. With no usable
// service address it says so above the forms and offers a field to enter one.
#include <QDialog>

class FindPasswd;
class LoginAccount;
class NewPassword;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class RegisterAccount;
class ValidatePassword;

class UserDialog : public QDialog
{
    Q_OBJECT
public:
    enum Page { LoginPage = 0, RegisterPage, IdentifyPage, CodePage, NoticePage, NewPasswordPage };

    explicit UserDialog(QWidget *parent = nullptr);
    ~UserDialog() override;

    int currentPage() const;
    void showPage(int page);
    // The message label of an area: login, register, or the recovery pages.
    QLabel *loginMessage() const { return m_loginMessage; }
    QLabel *registerMessage() const { return m_registerMessage; }
    QLabel *recoveryMessage() const { return m_recoveryMessage; }
    QWidget *serviceNotice() const { return m_serviceBox; }
    // The clients, so a test can point them at a service of its own.
    LoginAccount *loginClient() const { return m_login; }
    RegisterAccount *registerClient() const { return m_register; }
    FindPasswd *findClient() const { return m_find; }
    ValidatePassword *validateClient() const { return m_validate; }
    NewPassword *newPasswordClient() const { return m_newPassword; }

Q_SIGNALS:
    void loginSucced();
    void sig_ShowWarningDialog(int warningType);
    void sig_SendUIEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);
    // The address the user entered is stored and in use.
    void serviceAddressChanged();

public Q_SLOTS:
    void on_ChooseLoginButton_clicked();
    void on_ChooseRegisterButton_clicked();
    void on_ForgetPasswordButton_clicked();
    void on_pushButton_clicked();
    void on_UserIdentifyEmailButton_clicked();
    void on_SeeNoticeDetialButton_clicked();
    void on_UserBackToIdentifyButton_clicked();
    void on_UserResetPasswordOkButton_clicked();
    void on_UserSendIdetifyCodeButton_clicked();
    void on_UserLoginButton_clicked();
    void on_UserRegisterButton_clicked();
    void on_CloseUserDialogButton_clicked();

    void slot_LoginMessage(int rCode, QString rMsg);
    void slot_RegisterMessage(int rCode, QString rMsg);
    void slot_FindPasswordMessage(int rCode, QString rMsg);
    void slot_ValidatePasswordMessage(int rCode, QString rMsg);
    void slot_ResetPasswordMessage(int rCode, QString rMsg);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    QWidget *buildLoginPage();
    QWidget *buildRegisterPage();
    QWidget *buildIdentifyPage();
    QWidget *buildCodePage();
    QWidget *buildNoticePage();
    QWidget *buildNewPasswordPage();
    QWidget *buildServiceBox();
    void refreshService();
    void useServiceAddress();
    void reportButton(const QString &caption);
    void reportResult(const QString &what, int code);
    void say(QLabel *label, int uiNumber);
    // A result code's text, with the service's words as a detail line when it refused.
    void sayResult(QLabel *label, int code, const QString &message);
    void busy(QPushButton *button, bool running);

    QStackedWidget *m_stack = nullptr;
    QPushButton *m_loginTab = nullptr;
    QPushButton *m_registerTab = nullptr;
    QWidget *m_serviceBox = nullptr;
    QLineEdit *m_serviceEdit = nullptr;
    QLabel *m_serviceMessage = nullptr;

    QLineEdit *m_loginEmail = nullptr;
    QLineEdit *m_loginPassword = nullptr;
    QLineEdit *m_registerNick = nullptr;
    QLineEdit *m_registerEmail = nullptr;
    QLineEdit *m_registerPassword = nullptr;
    QLineEdit *m_registerAgain = nullptr;
    QLineEdit *m_identifyEmail = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_newPasswordEdit = nullptr;
    QLineEdit *m_newAgain = nullptr;
    QLabel *m_loginMessage = nullptr;
    QLabel *m_registerMessage = nullptr;
    QLabel *m_recoveryMessage = nullptr;
    QLabel *m_codeHint = nullptr;
    QPushButton *m_loginButton = nullptr;
    QPushButton *m_registerButton = nullptr;
    QPushButton *m_identifyButton = nullptr;
    QPushButton *m_codeButton = nullptr;
    QPushButton *m_resetButton = nullptr;

    LoginAccount *m_login = nullptr;
    RegisterAccount *m_register = nullptr;
    FindPasswd *m_find = nullptr;
    ValidatePassword *m_validate = nullptr;
    NewPassword *m_newPassword = nullptr;
};
