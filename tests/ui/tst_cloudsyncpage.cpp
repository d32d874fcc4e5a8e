// The cloud page: its password form's checks, and the upload and download runs
// as the user sees them (buttons, busy dialog, warnings), against kxservice on
// a loopback port and against a port where nothing listens. With
// KX_SCREENSHOT_DIR set, the page is also saved as pictures (logged in, during
// a run, after success, after a failure) for a person to look at.
#include "cloud/cloudsync.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "model/mousetype.h"
#include "pages/cloudsyncwidget.h"
#include "service/kxservice.h"
#include "storage/language.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Upper bound for every signal wait, both for the loopback service and for network failures
// against the dead port.
constexpr int kWaitMs = 20000;
// Returns the placeholder "T<n>" that initTestCase puts at index n of the language table, so a
// label's text names its text number.
QString t(int n) { return QStringLiteral("T%1").arg(n); }

void shoot(QWidget *w, const char *name)
{
    // Pictures are saved only when KX_SCREENSHOT_DIR is set; each is written there as <name>.png.
    const QString dir = qEnvironmentVariable("KX_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(QLatin1String(name) + QStringLiteral(".png")));
}
} // namespace

class TestCloudSyncPage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // m_root holds the data root override for profiles and macros; m_serviceDir holds the
    // service's own data.
    QTemporaryDir m_serviceDir;
    std::unique_ptr<KxService> m_service;
    // URL of a local port with nothing listening, built in initTestCase.
    QString m_deadUrl;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("KX_SCREENSHOT_DIR")) {
            // Text numbers stand in for the texts, so a shown text names its number.
            QJsonArray table;
            // Index 0 is empty and indexes 1 to 529 hold T1 to T529. Empty entries pad the table
            // up to 680, and 680 to 682 are templates whose %1 and %2 take counts.
            table.append(QString());
            for (int n = 1; n <= 529; ++n)
                table.append(t(n));
            // The restore outcomes, with their counts.
            while (table.size() < 680)
                table.append(QString());
            table.append(QStringLiteral("680 %1 %2"));
            table.append(QStringLiteral("681 %1"));
            table.append(QStringLiteral("682 %1"));
            setLanguageTable(table);
        } else {
            // With the real language loaded, texts no longer name their numbers, so the
            // text-number tests skip themselves.
            loadSysLanguage();
        }
        KxPaths::setDataRootOverride(m_root.path());
        // The probe listens on a local port picked by the system, its port is recorded, and it
        // closes at scope end. This leaves a port where nothing listens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        m_deadUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        KxService::Options o;
        o.dataDir = m_serviceDir.path();
        o.store.hashIterations = 10;
        m_service = std::make_unique<KxService>(o);
        QString error;
        // On failure, the service's error text becomes the test message.
        QVERIFY2(m_service->start(&error), qPrintable(error));
        // The service URL override points the page's clients at the loopback service until
        // cleanupTestCase clears it.
        ServiceUrl::setOverride(m_service->rootUrl());
        // runsAsTheUserSeesThem finds its profile directory through this mouse type.
        MouseType.store(mouseTypeForKey(QStringLiteral("kx520")));
    }
    void cleanupTestCase()
    {
        ServiceUrl::setOverride(QString());
        m_service.reset();
    }

    // Lengths 6 and 16 are sent, showing 230. 5 shows 285 and 17 shows 286. A mismatch shows 229
    // even when the password is also too short.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("again");
        QTest::addColumn<int>("label"); // the UI text shown; 230 when sent
        QTest::newRow("6 characters") << "abcdef"
                                      << "abcdef" << 230;
        QTest::newRow("16 characters") << QString(16, 'a') << QString(16, 'a') << 230;
        QTest::newRow("5 characters") << "abcde"
                                      << "abcde" << 285;
        QTest::newRow("17 characters") << QString(17, 'a') << QString(17, 'a') << 286;
        QTest::newRow("mismatch before length") << "abc"
                                                << "abd" << 229;
    }
    void passwordChecks()
    {
        QFETCH(QString, fresh);
        QFETCH(QString, again);
        QFETCH(int, label);
        if (!qEnvironmentVariableIsEmpty("KX_SCREENSHOT_DIR"))
            QSKIP("text numbers are not loaded");
        CloudSyncWidget page;
        // Sent requests go to the dead port, so an accepted password ends in a network failure
        // instead of a real change.
        page.passwordClient()->setBaseUrl(m_deadUrl);
        QSignalSpy sent(page.passwordClient(), &UpdatePasswdAccount::sigUpdatePwdRet);
        // The change button stays hidden until old, new and repeated passwords are all filled.
        QVERIFY(page.changePasswordButton()->isHidden());
        page.oldPasswordEdit()->setText(QStringLiteral("oldpass"));
        page.newPasswordEdit()->setText(fresh);
        QVERIFY(page.changePasswordButton()->isHidden()); // only with all three filled
        page.againPasswordEdit()->setText(again);
        QVERIFY(!page.changePasswordButton()->isHidden());
        page.changePasswordButton()->click();
        QCOMPARE(page.messageLabel()->text(), t(label));
        if (label == 230) {
            // The button stays disabled from sending until the answer arrives. The answer's text
            // is the one resultCodeText gives for -1.
            QVERIFY(!page.changePasswordButton()->isEnabled());
            QVERIFY(sent.wait(kWaitMs)); // the dead port answers with a network failure
            QCOMPARE(page.messageLabel()->text(), t(resultCodeText(-1)));
            QVERIFY(page.changePasswordButton()->isEnabled());
        } else {
            // A zero wait lets queued events run, so a request sent after a rejected check would
            // show up in the spy.
            QTest::qWait(0);
            QCOMPARE(sent.size(), 0);
        }
        page.newPasswordEdit()->setText(fresh + QLatin1Char('x')); // editing clears the message
        QCOMPARE(page.messageLabel()->text(), QString());
    }

    // The form against the real service: the current password decides.
    void changingThePasswordNeedsTheCurrentOne_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("label"); // UI text shown after the answer; 0: cleared (success)
        QTest::addColumn<int>("warning");
        QTest::newRow("right current password") << "secret1" << 0 << 28;
        QTest::newRow("wrong current password") << "wrong-pw" << 231 << -1;
    }
    void changingThePasswordNeedsTheCurrentOne()
    {
        QFETCH(QString, current);
        QFETCH(int, label);
        QFETCH(int, warning);
        if (!qEnvironmentVariableIsEmpty("KX_SCREENSHOT_DIR"))
            QSKIP("text numbers are not loaded");
        const QString email =
            QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' ')) + QStringLiteral("@example.com");
        {
            RegisterAccount r;
            QSignalSpy spy(&r, &RegisterAccount::sigRegisterRet);
            r.ZtPostRegisiterJson(QStringLiteral("pw"), email, QStringLiteral("secret1"), QStringLiteral("secret1"));
            QVERIFY(spy.wait(kWaitMs));
            LoginAccount l;
            QSignalSpy in(&l, &LoginAccount::sigLoginRet);
            l.ZtPostLoginJson(email, QStringLiteral("secret1"));
            QVERIFY(in.wait(kWaitMs));
            QCOMPARE(in.first().value(0).toInt(), 0);
        }
        CloudSyncWidget page;
        QSignalSpy answered(page.passwordClient(), &UpdatePasswdAccount::sigUpdatePwdRet);
        QSignalSpy warnings(&page, &CloudSyncWidget::sig_ShowWarningDialogOnCloudSyncWidget);
        page.oldPasswordEdit()->setText(current);
        page.newPasswordEdit()->setText(QStringLiteral("secret2"));
        page.againPasswordEdit()->setText(QStringLiteral("secret2"));
        page.changePasswordButton()->click();
        QVERIFY(answered.wait(kWaitMs));
        QCOMPARE(page.messageLabel()->text(), label ? t(label) : QString());
        // -1 stands for no warning signal at all.
        QCOMPARE(warnings.isEmpty() ? -1 : warnings.first().value(0).toInt(), warning);
        // The password the service now takes.
        LoginAccount l;
        QSignalSpy in(&l, &LoginAccount::sigLoginRet);
        // After a success only secret2 logs in; after a failure secret1 must still work.
        l.ZtPostLoginJson(email, warning == 28 ? QStringLiteral("secret2") : QStringLiteral("secret1"));
        QVERIFY(in.wait(kWaitMs));
        QCOMPARE(in.first().value(0).toInt(), 0);
    }

    void runsAsTheUserSeesThem()
    {
        {
            RegisterAccount r;
            QSignalSpy spy(&r, &RegisterAccount::sigRegisterRet);
            r.ZtPostRegisiterJson(QStringLiteral("pia"), QStringLiteral("pia@example.com"), QStringLiteral("secret1"),
                                  QStringLiteral("secret1"));
            QVERIFY(spy.wait(kWaitMs));
            LoginAccount l;
            QSignalSpy in(&l, &LoginAccount::sigLoginRet);
            l.ZtPostLoginJson(QStringLiteral("pia@example.com"), QStringLiteral("secret1"));
            QVERIFY(in.wait(kWaitMs));
            QCOMPARE(in.first().value(0).toInt(), 0);
        }
        // A profile with an empty Config1.json and an empty PlayerCustom macro directory are
        // created under the data root, giving the upload something to send.
        const QString profile = currentConfigMouseLocalFilePath(MouseType.load());
        QVERIFY(QDir().mkpath(profile));
        QFile f(profile + QStringLiteral("/Config1.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{}");
        f.close();
        QVERIFY(QDir().mkpath(macroDirPath() + QStringLiteral("/PlayerCustom")));

        CloudSyncWidget page;
        page.resize(960, 515);
        page.show();
        QSignalSpy warnings(&page, &CloudSyncWidget::sig_ShowWarningDialogOnCloudSyncWidget);
        QSignalSpy withMessage(&page, &CloudSyncWidget::sig_ShowWarningDialogWithSpecifyMessageOnCloudSyncWidget);
        QSignalSpy busy(&page, &CloudSyncWidget::sig_ShowLoadingDialog);
        QSignalSpy idle(&page, &CloudSyncWidget::sig_EndLoadingDialog);
        QSignalSpy removeOld(&page, &CloudSyncWidget::sig_RemoveOldFile);
        QSignalSpy reports(&page, &CloudSyncWidget::sig_SendUIEventMessageToGA);
        // The outcome of a run as the statistics see it.
        const auto outcome = [](const QString &action, const QString &result) {
            return QList<QVariant>{QStringLiteral("操作事件"), action, result, uiText(97)};
        };
        page.setUserNameLineEdit(QStringLiteral("pia"));
        // runFinished ends every CloudSync run, including the availability check started by
        // refreshAvailability.
        QSignalSpy answered(page.sync(), &CloudSync::runFinished);
        page.refreshAvailability();
        QVERIFY(answered.wait(kWaitMs));
        QVERIFY(!page.downloadButton()->isEnabled()); // nothing stored yet
        shoot(&page, "cloud-logged-in");

        // Clicking only asks for confirmation (warning 2); the test then calls the slot directly,
        // as if the user had confirmed.
        page.uploadButton()->click();
        QCOMPARE(warnings.takeLast().value(0).toInt(), 2); // the confirmation first
        page.slot_startToUploadConfigFiles();
        QCOMPARE(busy.size(), 1);
        QVERIFY(!page.uploadButton()->isEnabled());
        QVERIFY(!page.downloadButton()->isEnabled());
        shoot(&page, "cloud-during-run");
        // A second start while the first run is busy opens no second busy dialog.
        page.slot_startToUploadConfigFiles(); // no second run inside the first
        QCOMPARE(busy.size(), 1);
        QVERIFY(answered.wait(kWaitMs));
        // Warning 17 follows the upload. One request to remove old files is emitted, both buttons
        // come back, and the info label shows uiText(103).
        QCOMPARE(warnings.takeLast().value(0).toInt(), 17);
        QCOMPARE(reports.last(), outcome(QStringLiteral("上传配置_成功"), QStringLiteral("成功")));
        QCOMPARE(removeOld.size(), 1);
        QVERIFY(page.uploadButton()->isEnabled());
        QVERIFY(page.downloadButton()->isEnabled());
        QCOMPARE(page.infoLabel()->text(), uiText(103));

        QSignalSpy reload(&page, &CloudSyncWidget::sig_LoadConfigFileAfterDownloadSucced);
        QSignalSpy macros(&page, &CloudSyncWidget::sig_LoadMacroFile);
        QSignalSpy savePower(&page, &CloudSyncWidget::setMouseSavePower);
        page.downloadButton()->click();
        // Download is confirmed the same way, with warning 4.
        QCOMPARE(warnings.takeLast().value(0).toInt(), 4);
        page.slot_startToDownLoadFiles();
        QVERIFY(answered.wait(kWaitMs));
        // Warning 22, saying what was restored: one macro file, one profile file.
        QCOMPARE(withMessage.size(), 1);
        QCOMPARE(withMessage.first().value(0).toInt(), 22);
        // Template 680, "680 %1 %2", filled with the two restore counts.
        QCOMPARE(withMessage.first().value(1).toString(), QStringLiteral("680 0 1"));
        QCOMPARE(reports.last(), outcome(QStringLiteral("下载配置_成功"), QStringLiteral("成功")));
        QCOMPARE(reload.size(), 1);
        // One reload request is emitted, carrying 1.
        QCOMPARE(reload.first().value(0).toInt(), 1);
        QCOMPARE(macros.size(), 1);
        QCOMPARE(savePower.size(), 1);
        shoot(&page, "cloud-after-success");

        // The service gone: the failure names its reason under the warning's own text.
        ServiceUrl::setOverride(m_deadUrl);
        // A fresh page is run while the override points at the dead port.
        CloudSyncWidget offline;
        offline.resize(960, 515);
        offline.show();
        QSignalSpy offlineMessage(&offline, &CloudSyncWidget::sig_ShowWarningDialogWithSpecifyMessageOnCloudSyncWidget);
        QSignalSpy offlineAnswered(offline.sync(), &CloudSync::runFinished);
        QSignalSpy offlineReports(&offline, &CloudSyncWidget::sig_SendUIEventMessageToGA);
        offline.slot_startToDownLoadFiles();
        QVERIFY(offlineAnswered.wait(kWaitMs));
        QCOMPARE(offlineReports.last(), outcome(QStringLiteral("下载配置_失败"), QStringLiteral("失败")));
        QCOMPARE(offlineMessage.size(), 1);
        QCOMPARE(offlineMessage.first().value(0).toInt(), 19);
        // The message starts with uiText(24) and a newline, followed by the reason.
        QVERIFY(offlineMessage.first().value(1).toString().startsWith(uiText(24) + QLatin1Char('\n')));
        QVERIFY(offline.uploadButton()->isEnabled());
        shoot(&offline, "cloud-after-failure");
        // The override goes back to the live service once the failure has been checked.
        ServiceUrl::setOverride(m_service->rootUrl());
        // busy and idle watch only the first page, so the offline page's dialogs are not counted
        // here.
        QCOMPARE(busy.size(), idle.size() - 2); // every run's busy dialog came down (and the two confirmations)
    }
};

// QTEST_MAIN is needed here because the page is a widget that is shown and grabbed.
QTEST_MAIN(TestCloudSyncPage)
#include "tst_cloudsyncpage.moc"
