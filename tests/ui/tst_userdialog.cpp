// The account dialog's own checks and page flow, and the window's account area.
// The service's answers are given to the dialog's result slots directly; the
// requests themselves go to a loopback port where nothing listens.
#include "app/mainwindow.h"
#include "app/warningdialog.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "emulator/virtualhidbus.h"
#include "pages/userdialog.h"
#include "platform/hid.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"
#include "storage/macronode.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Every text n of the test table reads "T<n>", so a shown text names its number.
QString t(int n) { return QStringLiteral("T%1").arg(n); }

// Looks a line edit up by its object name; findChild gives null when no child has that name, so a
// renamed widget makes the test crash on the dereference instead of failing with a message.
QLineEdit *edit(QWidget *w, const char *name) { return w->findChild<QLineEdit *>(QLatin1String(name)); }
QPushButton *button(QWidget *w, const char *name) { return w->findChild<QPushButton *>(QLatin1String(name)); }
} // namespace

// Each test builds its own dialog or window. The fields hold only the per-test data directory and
// the unreachable service address, which is chosen once for the run.
class TestUserDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_deadUrl; // a loopback port nobody listens on

private Q_SLOTS:
    // Runs once before all tests, and again from refusalWithWordsPicture to undo its language
    // change. The table has 521 entries: index 0 is empty, 1 to 520 read "T1" to "T520", and entry
    // 503 keeps a %1, so detail lines compare as "Reason: " followed by the service's words.
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(kxpictures);
        registerSharedMetaTypes();
        registerMacroNodeMetaTypes();
        QJsonArray table;
        table.append(QString());
        for (int n = 1; n <= 520; ++n)
            table.append(n == 503 ? QStringLiteral("Reason: %1") : t(n));
        setLanguageTable(table);
        // The probe takes a free loopback port and closes it when it leaves scope at the end of
        // this function, so the address points at a port with no listener and requests fail as
        // network errors, which the tests expect as text 300.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        m_deadUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }
    // Every test gets a fresh data root, so a token, nickname or service address stored by one
    // test does not reach the next; assigning the new directory deletes the previous one.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_dir->path());
        ServiceUrl::setOverride(m_deadUrl);
    }
    // Clears both overrides, so a test that changed them leaves nothing behind for the next.
    void cleanup()
    {
        ServiceUrl::setOverride(QString());
        KxPaths::setDataRootOverride(QString());
    }

    // Each row fills the four fields and names the first message the register button shows, in
    // this order of checks: an empty field, differing passwords, password length (five characters
    // too short, seventeen too long, seven accepted), then a nickname of eight characters. Only
    // when every check passes is the request sent and text 471 shown.
    void registrationChecksComeInOrder_data()
    {
        QTest::addColumn<QStringList>("fields"); // nickname, e-mail, password, again
        QTest::addColumn<QString>("message");
        QTest::newRow("a field empty") << QStringList{"kim", "", "secret1", "secret1"} << t(262);
        QTest::newRow("passwords differ") << QStringList{"kim", "k@x.y", "secret1", "secret2"} << t(229);
        QTest::newRow("too short") << QStringList{"kim", "k@x.y", "12345", "12345"} << t(285);
        QTest::newRow("too long") << QStringList{"kim", "k@x.y", "12345678901234567", "12345678901234567"} << t(286);
        // The nickname is judged only once the passwords pass.
        QTest::newRow("8-character nickname, short password")
            << QStringList{"eight888", "k@x.y", "12345", "12345"} << t(285);
        QTest::newRow("8-character nickname") << QStringList{"eight888", "k@x.y", "secret1", "secret1"} << t(287);
        QTest::newRow("7-character nickname is sent")
            << QStringList{"seven77", "k@x.y", "secret1", "secret1"} << t(471);
    }
    // The fields are filled in the order of the names array, which must follow the column order
    // nickname, e-mail, password, again.
    void registrationChecksComeInOrder()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        UserDialog d;
        d.showPage(UserDialog::RegisterPage);
        const char *names[] = {"RegisterNickEdit", "RegisterEmailEdit", "RegisterPasswordEdit", "RegisterAgainEdit"};
        for (int i = 0; i < 4; ++i)
            edit(&d, names[i])->setText(fields.at(i));
        QSignalSpy sent(d.registerClient(), &RegisterAccount::sigRegisterRet);
        button(&d, "UserRegisterButton")->click();
        QCOMPARE(d.registerMessage()->text(), message);
        // Only the accepted row reaches the network; after a wait of at most 10 s, the same label
        // shows the network failure text 300.
        if (message == t(471)) {
            // Sent: the dead port answers as a network failure.
            QVERIFY(sent.wait(10000));
            QCOMPARE(d.registerMessage()->text(), t(300));
        }
    }

    // Empty fields do not stop a login: the request still goes out, the button stays disabled
    // while it is pending, and it is enabled again once the failure comes back.
    void loginIsSentEvenWithEmptyFields()
    {
        UserDialog d;
        QSignalSpy sent(d.loginClient(), &LoginAccount::sigLoginRet);
        button(&d, "UserLoginButton")->click();
        QVERIFY(!button(&d, "UserLoginButton")->isEnabled()); // under way
        QVERIFY(sent.wait(10000));
        QCOMPARE(d.loginMessage()->text(), t(300));
        QVERIFY(button(&d, "UserLoginButton")->isEnabled());
    }

    // An empty form first gives text 262; typing a single character into the nickname is enough to
    // clear the register message.
    void editingAFieldClearsItsMessage()
    {
        UserDialog d;
        d.showPage(UserDialog::RegisterPage);
        button(&d, "UserRegisterButton")->click();
        QCOMPARE(d.registerMessage()->text(), t(262));
        edit(&d, "RegisterNickEdit")->setText(QStringLiteral("k"));
        QCOMPARE(d.registerMessage()->text(), QString());
    }

    // Walks recovery from the forgotten-password button to a new password: e-mail missing (259),
    // e-mail sent (260), code missing (261), a refused code (10007, text 315) that keeps the code
    // page, an accepted code that moves on with an empty message, differing new passwords (229,
    // the same text as in registration), and a success that closes the dialog.
    void recoveryWalksThroughItsPages()
    {
        UserDialog d;
        button(&d, "ForgetPasswordButton")->click();
        QCOMPARE(d.currentPage(), int(UserDialog::IdentifyPage));
        button(&d, "UserIdentifyEmailButton")->click();
        QCOMPARE(d.recoveryMessage()->text(), t(259));
        edit(&d, "IdentifyEmailEdit")->setText(QStringLiteral("k@x.y"));
        button(&d, "UserIdentifyEmailButton")->click();
        QCOMPARE(d.recoveryMessage()->text(), t(260));
        // Code 0 here means the code was sent, which opens the code page.
        d.slot_FindPasswordMessage(0, QString());
        QCOMPARE(d.currentPage(), int(UserDialog::CodePage));
        button(&d, "UserSendIdetifyCodeButton")->click();
        QCOMPARE(d.recoveryMessage()->text(), t(261));
        // The notice page is a side trip: its back button returns to the code page it was opened
        // from.
        button(&d, "SeeNoticeDetialButton")->click();
        QCOMPARE(d.currentPage(), int(UserDialog::NoticePage));
        button(&d, "UserBackToIdentifyButton")->click();
        QCOMPARE(d.currentPage(), int(UserDialog::CodePage));
        d.slot_ValidatePasswordMessage(10007, QString());
        QCOMPARE(d.currentPage(), int(UserDialog::CodePage));
        QCOMPARE(d.recoveryMessage()->text(), t(315)); // 10007
        d.slot_ValidatePasswordMessage(0, QString());
        QCOMPARE(d.currentPage(), int(UserDialog::NewPasswordPage));
        QCOMPARE(d.recoveryMessage()->text(), QString());
        edit(&d, "NewPasswordEdit")->setText(QStringLiteral("secret1"));
        edit(&d, "NewPasswordAgainEdit")->setText(QStringLiteral("secret9"));
        button(&d, "UserResetPasswordOkButton")->click();
        QCOMPARE(d.recoveryMessage()->text(), t(229));

        // The dialog is opened first, so the hidden state afterwards shows that the success closed
        // it; warning 46 is what the window is asked to show after a new password is set.
        QSignalSpy warnings(&d, &UserDialog::sig_ShowWarningDialog);
        d.open();
        d.slot_ResetPasswordMessage(0, QString());
        QVERIFY(!d.isVisible());
        QCOMPARE(warnings.takeFirst().value(0).toInt(), 46);
    }

    // 20004 (a code confirmed earlier) skips the code page only when the code is
    // at hand: the new password is sent with it, and an empty one would be refused.
    void aConfirmedCodeSkipsTheCodePageWhenTheCodeIsKnown_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("page");
        QTest::newRow("code typed in this dialog") << "123456" << int(UserDialog::NewPasswordPage);
        QTest::newRow("dialog opened anew") << "" << int(UserDialog::CodePage);
    }
    // The code field is filled before the identify page is shown, standing for a code already
    // typed in this dialog; an empty field stands for a dialog opened anew.
    void aConfirmedCodeSkipsTheCodePageWhenTheCodeIsKnown()
    {
        QFETCH(QString, code);
        QFETCH(int, page);
        UserDialog d;
        d.findChild<QLineEdit *>(QStringLiteral("IdentifyCodeEdit"))->setText(code);
        d.showPage(UserDialog::IdentifyPage);
        d.slot_FindPasswordMessage(20004, QString());
        QCOMPARE(d.currentPage(), page);
    }

    // A refusal keeps the dialog open with text 309 and the service's words. A login success
    // closes it and emits loginSucced exactly once; a register success also closes the reopened
    // dialog and asks the window for warning 45.
    void successClosesTheDialogAndTellsTheWindow()
    {
        UserDialog d;
        d.open();
        QSignalSpy loggedIn(&d, &UserDialog::loginSucced);
        QSignalSpy warnings(&d, &UserDialog::sig_ShowWarningDialog);
        d.slot_LoginMessage(10001, QStringLiteral("no"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.loginMessage()->text(), t(309) + QStringLiteral("\nReason: no"));
        QCOMPARE(loggedIn.size(), 0);
        d.slot_LoginMessage(0, QStringLiteral("kim"));
        QVERIFY(!d.isVisible());
        QCOMPARE(loggedIn.size(), 1);
        d.open();
        d.slot_RegisterMessage(0, QString());
        QVERIFY(!d.isVisible());
        QCOMPARE(warnings.takeFirst().value(0).toInt(), 45);
    }

    // A refusal shows its result code's text, then the service's own words as
    // a detail line; a success, a refusal without words and a failure found on
    // this side (the program's own words) show the text only.
    void theServiceWordsAreADetailLine_data()
    {
        // The operation column picks the slot: 0 login, 1 register, 2 send code, 3 verify code,
        // and any other value the new password. resultCodeText maps a result code to its table
        // index, so t(resultCodeText(n)) is the text expected for code n.
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString words = QStringLiteral("account locked for 10 minutes");
        const QString detail = QStringLiteral("\nReason: ") + words;
        QTest::newRow("login refused") << 0 << 10001 << words << t(309) + detail;
        QTest::newRow("login refused, no words") << 0 << 10001 << QString() << t(309);
        // Codes -1 and -2 are failures found on this side; the words passed with them must not
        // appear in the label.
        QTest::newRow("login unreachable") << 0 << -1 << QStringLiteral("Network Error") << t(resultCodeText(-1));
        QTest::newRow("login unreadable") << 0 << -2 << QStringLiteral("Server error") << t(resultCodeText(-2));
        QTest::newRow("register refused") << 1 << 10002 << words << t(resultCodeText(10002)) + detail;
        QTest::newRow("send code refused") << 2 << 10013 << words << t(resultCodeText(10013)) + detail;
        QTest::newRow("verify code refused") << 3 << 10007 << words << t(resultCodeText(10007)) + detail;
        QTest::newRow("verify code ok") << 3 << 0 << words << QString(); // the next page starts clean
        QTest::newRow("new password refused") << 4 << 10008 << words << t(resultCodeText(10008)) + detail;
    }
    // The three recovery operations all write to recoveryMessage, so their rows compare the same
    // widget.
    void theServiceWordsAreADetailLine()
    {
        QFETCH(int, operation);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        UserDialog d;
        d.open();
        QLabel *label = nullptr;
        switch (operation) {
        case 0:
            d.slot_LoginMessage(code, message);
            label = d.loginMessage();
            break;
        case 1:
            d.slot_RegisterMessage(code, message);
            label = d.registerMessage();
            break;
        case 2:
            d.slot_FindPasswordMessage(code, message);
            label = d.recoveryMessage();
            break;
        case 3:
            d.slot_ValidatePasswordMessage(code, message);
            label = d.recoveryMessage();
            break;
        default:
            d.slot_ResetPasswordMessage(code, message);
            label = d.recoveryMessage();
            break;
        }
        QCOMPARE(label->text(), shown);
    }

    // With KX_SCREENSHOT_DIR set, the login page after a refusal with the
    // service's words, in the first language, for a person to look at.
    void refusalWithWordsPicture()
    {
        // Without the variable the test is skipped before the language is changed, so the test
        // table stays in place.
        const QString dir = qEnvironmentVariable("KX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KX_SCREENSHOT_DIR not set");
        // Language 1 replaces the T<n> texts; later checks in this run would fail until the table
        // is set again below.
        QVERIFY(loadLanguage(1));
        UserDialog d;
        d.open();
        d.slot_LoginMessage(10001, QStringLiteral("too many failed logins: wait 2 minutes"));
        // The pending layout work is run first, so the grab shows the label at its new size.
        QCoreApplication::processEvents(); // the layout takes the longer message
        QVERIFY(d.grab().save(QDir(dir).filePath(QStringLiteral("userdialog-refusal.png"))));
        d.showPage(UserDialog::RegisterPage);
        d.slot_RegisterMessage(10002, QStringLiteral("the nickname holds a character the service does not take"));
        QCoreApplication::processEvents();
        QVERIFY(d.grab().save(QDir(dir).filePath(QStringLiteral("userdialog-register-refusal.png"))));
        // Calling initTestCase again restores the table; it also picks a fresh dead port, which
        // the next init passes on as the service address.
        initTestCase(); // the test table again
    }

    // Results are reported with the operation's fixed word, whatever the language.
    void resultsReportFixedOperationWords_data()
    {
        // Each row gives an operation, a result code and the expected action word: the operation's
        // fixed name, an underscore, then the same success or failure word that the third argument
        // carries. The language table holds only T<n> texts, so none of these words can come from
        // it.
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("action");
        QTest::newRow("login ok") << 0 << 0 << QStringLiteral("登录_成功");
        QTest::newRow("login refused") << 0 << 10001 << QStringLiteral("登录_失败");
        QTest::newRow("register") << 1 << 0 << QStringLiteral("注册_成功");
        QTest::newRow("send code") << 2 << 10013 << QStringLiteral("发送验证码至邮箱_失败");
        QTest::newRow("verify code") << 3 << 10007 << QStringLiteral("验证找回密码_失败");
        QTest::newRow("new password") << 4 << 0 << QStringLiteral("修改密码_成功");
    }
    void resultsReportFixedOperationWords()
    {
        QFETCH(int, operation);
        QFETCH(int, code);
        QFETCH(QString, action);
        UserDialog d;
        d.open();
        // The last report emitted is the one compared; argument 0 is a fixed event kind, and
        // argument 3 names the page as "User".
        QSignalSpy report(&d, &UserDialog::sig_SendUIEventMessageToGA);
        switch (operation) {
        case 0:
            d.slot_LoginMessage(code, QString());
            break;
        case 1:
            d.slot_RegisterMessage(code, QString());
            break;
        case 2:
            d.slot_FindPasswordMessage(code, QString());
            break;
        case 3:
            d.slot_ValidatePasswordMessage(code, QString());
            break;
        default:
            d.slot_ResetPasswordMessage(code, QString());
            break;
        }
        QVERIFY(!report.isEmpty());
        const QList<QVariant> last = report.last();
        QCOMPARE(last.value(0).toString(), QStringLiteral("操作事件"));
        QCOMPARE(last.value(1).toString(), action);
        QCOMPARE(last.value(2).toString(), code == 0 ? QStringLiteral("成功") : QStringLiteral("失败"));
        QCOMPARE(last.value(3).toString(), QStringLiteral("User"));
    }

    // Clears both the override and the environment variable so no address is known; the variable
    // stays unset for the rest of the run.
    void withoutAnAddressTheDialogAsksForOne()
    {
        ServiceUrl::setOverride(QString());
        qunsetenv("KX_SERVICE_URL");
        UserDialog d;
        d.show();
        QVERIFY(d.serviceNotice()->isVisible());
        edit(&d, "ServiceUrlEdit")->setText(QStringLiteral("http://kx.example.com"));
        button(&d, "UseServiceButton")->click();
        QVERIFY(d.serviceNotice()->isVisible()); // refused: plain http elsewhere
        edit(&d, "ServiceUrlEdit")->setText(QStringLiteral("https://kx.example.com"));
        button(&d, "UseServiceButton")->click();
        QVERIFY(!d.serviceNotice()->isVisible());
        // The accepted address takes effect on the dialog's login client at once and is stored, so
        // ServiceUrl::configured returns it from the test's data root.
        QCOMPARE(d.loginClient()->baseUrl(), QStringLiteral("https://kx.example.com"));
        QCOMPARE(ServiceUrl::configured(), QStringLiteral("https://kx.example.com"));
    }

    // Token and nickname are stored before the window is built, so it starts logged in; the stored
    // service address lets the test show that logging out keeps it.
    void theWindowShowsWhoIsLoggedInAndLogsOut()
    {
        auto bus = std::make_shared<VirtualHidBus>();
        HidBackendScope backend(bus);
        QVERIFY(OperateToken().SetToken(QStringLiteral("tok")));
        QVERIFY(OperateToken().SetNickName(QStringLiteral("kim")));
        QVERIFY(ServiceUrl::store(QStringLiteral("https://kept.example.com")));
        MainWindow::Options o;
        o.startScan = false;
        MainWindow w(o);
        w.show();
        QVERIFY(w.isLoggedIn());
        QCOMPARE(w.nicknameLabel()->text(), QStringLiteral("kim"));
        QVERIFY(w.logoutButton()->isVisible());
        QVERIFY(!w.accountButton()->isVisible());

        QSignalSpy changed(&w, &MainWindow::sig_AccountChanged);
        // Log out asks first (warning 3); its OK logs out.
        w.logoutButton()->click();
        // QTRY_VERIFY polls for up to five seconds instead of expecting the warning at once.
        QTRY_VERIFY(!w.openWarnings().isEmpty());
        WarningDialog *ask = w.openWarnings().first();
        QCOMPARE(ask->warningType(), 3);
        // Emitting the question's quit signal stands for the user pressing OK.
        Q_EMIT ask->sig_QuitUser();
        // Logged out here at once; the service's answer (none: nobody listens
        // on the test's port) is awaited in the background.
        QVERIFY(!w.isLoggedIn());
        // One LogoutAccount child carries the request, and the wait ends once the list is empty
        // again after the failure reply.
        QCOMPARE(w.findChildren<LogoutAccount *>().size(), 1);
        QTRY_VERIFY(w.findChildren<LogoutAccount *>().isEmpty());
        QCOMPARE(changed.takeLast().value(0).toBool(), false);
        QVERIFY(w.accountButton()->isVisible());
        QVERIFY(!w.logoutButton()->isVisible());
        // The token is gone from the store, while the service address in the system ini survives
        // the logout.
        QCOMPARE(ZTAccountManage::storedToken(), QString());
        OperateIni ini;
        ini.open(systemIniPath());
        QCOMPARE(ini.value(QStringLiteral("/SERVICE/url")), QStringLiteral("https://kept.example.com"));

        // Logged out, the cloud page is not offered: warning 10 says why.
        ask->close();
        w.on_CloudSyncButton_clicked();
        QTRY_VERIFY(!w.openWarnings().isEmpty());
        QCOMPARE(w.openWarnings().last()->warningType(), 10);

        w.accountButton()->click();
        QVERIFY(w.userDialog());
        QVERIFY(w.userDialog()->isVisible());
        w.userDialog()->slot_LoginMessage(0, QStringLiteral("kim")); // as if the service said yes
        // The login success slot alone does not log the window in: with no token stored,
        // isLoggedIn stays false.
        QVERIFY(!w.isLoggedIn()); // nothing was stored: the window believes the store, not the dialog
    }
};

QTEST_MAIN(TestUserDialog)
#include "tst_userdialog.moc"
