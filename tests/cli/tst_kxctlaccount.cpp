// kxctl's account commands as a user runs them, against kxservice started as
// a child process on a free loopback port with its data in a temporary folder.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Runs the kxctl account and cloud commands as separate processes against one kxservice child, and
// checks their exit codes, output and files on disk. initTestCase starts the service on a port
// chosen by the system and reads its address from the service's output. Every kxctl run then
// shares one client data folder inside the temporary directory, so logins, stored tokens and files
// carry over between tests. QtTest runs the slots in the order they are declared, and later tests
// rely on that: the logout-without-service test logs in as kim, who was registered in the first
// test. serviceCode and storedToken let tests look past kxctl at the service's answers and at the
// saved token.
class TestKxctlAccount : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Stays running for every test and is stopped in cleanupTestCase.
    QProcess m_service;
    // Empty until initTestCase copies the address the service printed.
    QString m_url;

    // Result of one kxctl run, where code -99 marks a run that did not finish within the time
    // limit.
    struct Run {
        int code;
        QByteArray out, err;
    };
    Run kxctl(const QStringList &args, const QByteArray &input = {}, bool withUrl = true)
    {
        QProcess p;
        // The C locale fixes the language of messages that tests compare byte for byte, and
        // dropping KX_SERVICE_URL leaves --service-url as the only source of an address, which
        // withoutAnAddressNothingIsSent depends on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        env.insert("LANG", "C");
        env.remove("KX_SERVICE_URL");
        p.setProcessEnvironment(env);
        QStringList all{"--data-dir", m_dir.filePath("client")};
        if (withUrl)
            all << "--service-url" << m_url;
        p.start(QStringLiteral(KX_BIN_DIR "/kxctl"), all + args);
        // Passwords are fed on standard input, and closing the channel gives kxctl end of input
        // when nothing more is sent.
        p.write(input);
        p.closeWriteChannel();
        // A hung kxctl is killed and reaped, so no process outlives the test.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-99, {}, "timed out"};
        }
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // The service's result code for a POST of an empty JSON object with a token.
    int serviceCode(const QString &path, const QString &token)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(m_url + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", token.toUtf8());
        request.setTransferTimeout(30000);
        // The body is not empty: it carries configType kx520.
        QNetworkReply *reply = manager.post(request, QByteArray("{\"configType\":\"kx520\"}"));
        // The spy is attached before any waiting, because finished is delivered only once the
        // event loop runs.
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!done.wait(40000))
            return -99;
        const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        // -98 means the reply held no numeric code, and -99 above means no reply within the wait.
        return o.value(QStringLiteral("code")).toInt(-98);
    }
    QString storedToken()
    {
        // Reads the token kxctl saved; an absent key gives an empty string, which tests take to
        // mean logged out.
        return QSettings(m_dir.filePath("client/system/system.ini"), QSettings::IniFormat)
            .value(QStringLiteral("INFO/token"))
            .toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_service.start(QStringLiteral(KX_BIN_DIR "/kxservice"),
                        {"--data", m_dir.filePath("service"), "--port", "0", "--hash-iterations", "10"});
        QVERIFY(m_service.waitForStarted());
        // It says where it listens once it accepts requests.
        static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
        QByteArray out;
        // The line may arrive in several pieces, so output is gathered until the whole pattern
        // matches.
        while (!listening.match(QString::fromUtf8(out)).hasMatch()) {
            QVERIFY2(m_service.waitForReadyRead(30000), "kxservice did not start");
            out += m_service.readAllStandardOutput();
        }
        m_url = listening.match(QString::fromUtf8(out)).captured(1);
    }
    void cleanupTestCase()
    {
        m_service.terminate();
        // The service must exit with code 0 after terminate, not only stop.
        QVERIFY(m_service.waitForFinished(30000));
        QCOMPARE(m_service.exitCode(), 0);
    }

    void registerLogInAndOut()
    {
        QCOMPARE(kxctl({"register", "kim", "kim@example.com"}, "secret1\n").code, 0);
        // A known address registers like a new one (the service tells no one who
        // has an account); the account keeps its password.
        auto r = kxctl({"register", "kim", "kim@example.com"}, "other-pw1\n");
        QCOMPARE(r.code, 0);

        r = kxctl({"login", "kim@example.com"}, "wrong-pw\n");
        // A wrong password gives exit code 1 and the service's code in the error text, and whoami
        // then fails, so nothing was stored.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("code 10001"), r.err.constData());
        QCOMPARE(kxctl({"whoami"}).code, 1);

        r = kxctl({"--json", "login", "kim@example.com"}, "secret1\n");
        QCOMPARE(r.code, 0);
        // The comparison is exact, so key order and spacing of the JSON output are fixed.
        QCOMPARE(r.out.trimmed(), QByteArray(R"({"email":"kim@example.com","nickname":"kim","ok":true})"));
        r = kxctl({"whoami"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("kim (kim@example.com)\n"));
        struct stat st {
        };
        QCOMPARE(::stat(QFile::encodeName(m_dir.filePath("client/system/system.ini")).constData(), &st), 0);
        // The file holding the token may be read and written only by its owner.
        QCOMPARE(int(st.st_mode & 0777), 0600);

        QCOMPARE(kxctl({"logout"}).code, 0);
        QCOMPARE(kxctl({"whoami"}).code, 1);
    }

    // kxctl logout ends the token on the service, not only on this computer.
    void logoutEndsTheTokenOnTheService()
    {
        QCOMPARE(kxctl({"register", "ann", "ann@example.com"}, "secret1\n").code, 0);
        QCOMPARE(kxctl({"login", "ann@example.com"}, "secret1\n").code, 0);
        const QString token = storedToken();
        QVERIFY(!token.isEmpty());
        // Before logout the service accepts this token for a request and answers code 0.
        QCOMPARE(serviceCode(QStringLiteral("/v1/driver/config2/get"), token), 0);

        const auto r = kxctl({"--json", "logout"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.trimmed(), QByteArray(R"({"ok":true,"serviceEnded":true})"));
        QVERIFY(storedToken().isEmpty());
        // The same token, no longer stored locally, now gets code 10011 instead of 0.
        QCOMPARE(serviceCode(QStringLiteral("/v1/driver/config2/get"), token), 10011);
    }

    // A service out of reach never keeps the user logged in here.
    void logoutWithoutTheServiceStillForgetsTheLogin()
    {
        // Works only because the first test registered kim with secret1, and the second register
        // left that password unchanged.
        QCOMPARE(kxctl({"login", "kim@example.com"}, "secret1\n").code, 0);
        QVERIFY(!storedToken().isEmpty());
        QTcpServer probe;
        // Opening and then closing a listener gives a local port that no one listens on.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close(); // nobody listens there now
        // withUrl false keeps m_url out of the arguments, so only the unreachable address is used.
        const auto r = kxctl({"--service-url", dead, "logout"}, {}, false);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("logged out\n"));
        // The exit code stays 0, and the missed service call shows only on standard error.
        QVERIFY2(r.err.contains("the service was not told"), r.err.constData());
        QVERIFY(storedToken().isEmpty());
        QCOMPARE(kxctl({"whoami"}).code, 1);
    }

    void localChecksComeFirst()
    {
        const auto r = kxctl({"register", "toolongnick", "x@example.com"}, "secret1\n");
        QCOMPARE(r.code, 1);
        // The test expects the rejection to name the nickname.
        QVERIFY2(r.err.contains("nickname"), r.err.constData());
    }

    void aPasswordIsNeverAnArgument()
    {
        // A password given as an argument is a usage error, exit code 2, the same code given later
        // for an unknown model or an extra argument.
        QCOMPARE(kxctl({"login", "kim@example.com", "secret1"}).code, 2);
        QCOMPARE(kxctl({"register", "kim", "kim@example.com", "secret1"}).code, 2);
    }

    void withoutAnAddressNothingIsSent()
    {
        const auto r = kxctl({"login", "kim@example.com"}, "secret1\n", false);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("--service-url"), r.err.constData());
        // An address other than the test service also ends in exit code 1.
        QCOMPARE(kxctl({"--service-url", "http://kx.example.com", "login", "a@b.c"}, "x\n", false).code, 1);
    }

    void aRestoreCutShortIsSettledWhenKxctlStarts()
    {
        // A kill between the two renames of a restore: the macro folder is gone,
        // the previous one waits aside, a staging folder is left.
        const QString root = m_dir.filePath("client");
        const QString old = root + "/.MacroFiles.old-1700000000000";
        QVERIFY(QDir().mkpath(old + "/PlayerCustom"));
        QFile f(old + "/mine.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
        f.close();
        QVERIFY(QDir().mkpath(root + "/.MacroFiles.new-abc123"));
        QVERIFY(QDir(root + "/MacroFiles").removeRecursively());
        // The exit code of whoami does not matter, only that kxctl ran to its end.
        QVERIFY(kxctl({"whoami"}).code != -99); // any start settles it
        QFile back(root + "/MacroFiles/mine.json");
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("mine"));
        // Hidden is needed because the names start with a dot, and the empty list shows that both
        // the aside folder and the staging folder are gone.
        QCOMPARE(QDir(root).entryList({".MacroFiles.*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    void cloudUploadAndDownloadRestoreTheFiles()
    {
        QCOMPARE(kxctl({"register", "lou", "lou@example.com"}, "secret1\n").code, 0);
        // Before login, upload fails with exit code 1.
        QCOMPARE(kxctl({"cloud-upload", "--model", "kx520"}).code, 1); // not logged in
        QCOMPARE(kxctl({"login", "lou@example.com"}, "secret1\n").code, 0);
        const QString profile = m_dir.filePath("client/ConfigFiles/MouseFile/kx520/AFile/Config1.json");
        const QString macro = m_dir.filePath("client/MacroFiles/fire.json");
        for (const QString &path : {profile, macro}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each file holds its own path, so a later read shows which file's contents came back.
            f.write(path.toUtf8());
        }
        auto r = kxctl({"--json", "cloud-upload", "--model", "kx520"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(R"("warning":17)"), r.out.constData());

        QVERIFY(QFile::remove(macro));
        // After the macro is deleted and the profile is changed, download must bring back the
        // uploaded contents of both.
        QFile changed(profile);
        QVERIFY(changed.open(QIODevice::WriteOnly));
        changed.write("changed");
        changed.close();
        r = kxctl({"cloud-download", "--model", "kx520"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith("kx520: warning 22"), r.out.constData());
        for (const QString &path : {profile, macro}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), path.toUtf8());
        }
        // The connected mouse names the model, and gets the restored configuration, as in the window.
        r = kxctl({"--emulate", "kx520", "cloud-download"});
        QCOMPARE(r.code, 0);
        // The macro count is left open and only one profile file must be reported.
        QVERIFY2(QString::fromUtf8(r.out).contains(QRegularExpression("restored [0-9]+ macro files, 1 profile files")),
                 r.out.constData());
        QVERIFY2(r.out.contains("configuration 1 written into the mouse"), r.out.constData());
        QCOMPARE(kxctl({"cloud-download", "--model", "zz9"}).code, 2);
        QCOMPARE(kxctl({"cloud-upload", "extra"}).code, 2);
        // Logs out so no login stays in the shared client folder.
        QCOMPARE(kxctl({"logout"}).code, 0);
    }
};

// Runs the tests inside a QCoreApplication, whose event loop the network requests and QSignalSpy
// waits need.
QTEST_GUILESS_MAIN(TestKxctlAccount)
#include "tst_kxctlaccount.moc"
