// The account client against kxservice on a loopback port (its data in a
// temporary folder), and against a tiny fake service for the replies a real
// one should never send. Passwords are hashed cheaply here; the shipped cost
// is the service's default.
#include "cloud/archiveunpack.h"
#include "cloud/servicetext.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "service/kxservice.h"
#include "servicedatabase.h"
#include "storage/language.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

#include "loopbackhttp.h"

namespace {
// Every wait for a result signal in this file is capped at this many milliseconds.
constexpr int kWaitMs = 20000;

// The arguments of the one result signal a request brings.
template <typename Object, typename Signal> QList<QVariant> resultOf(Object *client, Signal signal)
{
    // The spy connects only now, so the result signal must come through the event loop after the
    // call that started the request has returned. If no signal arrives in kWaitMs, an empty list
    // is returned, and value(0) then gives the caller's default, such as -99 in registerAccount.
    QSignalSpy spy(client, signal);
    if (spy.isEmpty() && !spy.wait(kWaitMs))
        return {};
    return spy.takeFirst();
}

// A service that answers each path as the test says and records what it was sent.
struct FakeService : LoopbackHttpServer {
    // One recorded request: its path, its raw body and its headers.
    struct Seen {
        std::string path, body;
        httplib::Headers headers;
    };
    // Server threads append to seen under the mutex, and requests() reads a copy under the same
    // lock.
    std::vector<Seen> seen;

    // Every POST to path is recorded (body raw, multipart included) and answered by reply.
    void on(const std::string &path, std::function<void(httplib::Response &)> reply)
    {
        // The ContentReader form of the handler receives the body in chunks, so multipart uploads
        // are recorded as raw bytes instead of parsed fields.
        server.Post(path, [this, reply](const httplib::Request &req, httplib::Response &res,
                                        const httplib::ContentReader &reader) {
            std::string body;
            reader([&body](const char *data, size_t n) {
                body.append(data, n);
                return true;
            });
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back({req.path, body, req.headers});
            }
            // The request is recorded before the reply is built, so it is already in seen by the
            // time the client receives the answer.
            reply(res);
        });
    }
    std::vector<Seen> requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

// JSON written with single quotes, for legibility: j("{'code':0}").
std::string j(const char *text)
{
    // Every single quote becomes a double quote, so the text cannot hold a literal apostrophe. For
    // example, j("{'code':0}") gives {"code":0}.
    std::string out(text);
    std::replace(out.begin(), out.end(), '\'', '"');
    return out;
}

void replyJson(httplib::Response &res, const std::string &json, int status = 200)
{
    res.status = status;
    res.set_content(json, "application/json");
}
} // namespace

class TestAccountClient : public QObject
{
    Q_OBJECT
    QTemporaryDir m_clientDir;
    QTemporaryDir m_serviceDir;
    // When this is empty, the service keeps its data in files in m_serviceDir, and
    // theServiceKeepsNoSecretInTheClear reads those files directly.
    QString m_database; // empty: the service keeps SQLite
    // The service reads its clock through store.now from its own threads, while tests shift the
    // clock from the test thread, so the value is atomic.
    std::atomic<qint64> m_now{1'800'000'000};
    std::unique_ptr<KxService> m_service;

    QString serviceLog()
    {
        QFile f(m_service->logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The last verification code the service wrote to its log for email.
    QString codeFor(const QString &email)
    {
        // The address is escaped so that its dots match only dots. The last match wins because
        // each new request writes a new code. The result is empty when no code was logged.
        const QRegularExpression re(
            QStringLiteral("verification code for %1: (\\d{6})").arg(QRegularExpression::escape(email)));
        QString code;
        auto it = re.globalMatch(serviceLog());
        while (it.hasNext())
            code = it.next().captured(1);
        return code;
    }
    int registerAccount(const QString &nick, const QString &email, const QString &password)
    {
        // The same password is given as both password and confirmation. The result is -99 when no
        // signal arrives.
        RegisterAccount c;
        c.ZtPostRegisiterJson(nick, email, password, password);
        return resultOf(&c, &RegisterAccount::sigRegisterRet).value(0, -99).toInt();
    }
    QList<QVariant> login(const QString &email, const QString &password)
    {
        LoginAccount c;
        c.ZtPostLoginJson(email, password);
        return resultOf(&c, &LoginAccount::sigLoginRet);
    }
    static QString stored(const char *key)
    {
        OperateIni ini;
        ini.open(systemIniPath());
        return ini.value(QString::fromLatin1(key));
    }
    // The token is written to the client's store directly, standing in for a login or an outdated
    // token.
    static void setToken(const QString &token) { QVERIFY(OperateToken().SetToken(token)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_clientDir.isValid() && m_serviceDir.isValid());
        // Client paths must be redirected before any client object is created.
        KxPaths::setDataRootOverride(m_clientDir.path());
        KxService::Options o;
        o.dataDir = m_serviceDir.path();
        m_database = testServiceDatabase();
        o.database = m_database;
        o.store.hashIterations = 10;
        // The lambda captures this, and the service that calls it is destroyed in cleanupTestCase,
        // before the test object.
        o.store.now = [this] { return m_now.load(); };
        m_service = std::make_unique<KxService>(o);
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
        // Clients without their own setBaseUrl reach this service. Tests that switch to a fake
        // service set this override back afterwards.
        ServiceUrl::setOverride(m_service->rootUrl());
    }
    void cleanupTestCase() { m_service.reset(); }
    // A logout before every test means no token carries over between tests.
    void init() { ZTAccountManage::logOut(); }

    void resultCodesMapToTheirTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("text");
        // Each pair holds a result code and the text id resultCodeText must give for it. Several
        // codes share 299, for example -2, 8, 10032 and 20004.
        const QList<QPair<int, int>> rows = {{-2, 299},    {-1, 300},    {0, 301},     {1, 302},     {7, 308},
                                             {8, 299},     {10001, 309}, {10002, 310}, {10031, 339}, {10032, 299},
                                             {10040, 299}, {10050, 340}, {-3, 299},    {20004, 299}};
        for (const auto &r : rows)
            QTest::newRow(qPrintable(QString::number(r.first))) << r.first << r.second;
    }
    void resultCodesMapToTheirTexts()
    {
        QFETCH(int, code);
        QFETCH(int, text);
        QCOMPARE(resultCodeText(code), text);
    }

    void eachResultCodeSaysWhatHappened()
    {
        // What the user must do differs by code: each known one has its own
        // text (a login that expired reads the same under both of its codes).
        loadLanguage(1);
        const QList<int> codes = {-1,    1,     2,     3,     4,     10001, 10002, 10003, 10004, 10005, 10006,
                                  10007, 10008, 10009, 10011, 10012, 10013, 10014, 10015, 10016, 10017};
        QMap<QString, int> seen;
        for (int code : codes) {
            const QString text = uiText(resultCodeText(code));
            QVERIFY2(!text.isEmpty() && !text.contains(QLatin1String("(error")), qPrintable(QString::number(code)));
            // 10011 must read like 3. Every other code must have a text no earlier code had, and
            // seen maps each text to its code for the failure message.
            if (code == 10011)
                QCOMPARE(text, uiText(resultCodeText(3)));
            else
                QVERIFY2(!seen.contains(text),
                         qPrintable(QStringLiteral("%1 reads as %2").arg(code).arg(seen.value(text))));
            seen.insert(text, code);
        }
        QVERIFY(uiText(resultCodeText(10001)).contains(QLatin1String("password")));
        QVERIFY(uiText(resultCodeText(10013)).contains(QLatin1String("No account")));
        QVERIFY(uiText(resultCodeText(10007)).contains(QLatin1String("expired")));
        // A code with no text of its own is shown with its number.
        QVERIFY(uiText(resultCodeText(10020)).contains(QLatin1String("10020"))); // unknown: its number
    }

    void onlyHttpsLeavesThisMachine_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://kx.example.com" << true;
        QTest::newRow("https with port and slash") << "https://kx.example.com:8443/" << true;
        QTest::newRow("http to loopback") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http to localhost") << "http://localhost:8080" << true;
        QTest::newRow("http to ::1") << "http://[::1]:8080" << true;
        QTest::newRow("http elsewhere") << "http://kx.example.com" << false;
        QTest::newRow("http to a LAN address") << "http://192.168.1.5" << false;
        QTest::newRow("other scheme") << "ftp://kx.example.com" << false;
        QTest::newRow("user info") << "https://me:pw@kx.example.com" << false;
        QTest::newRow("query") << "https://kx.example.com/?a=1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no host") << "https://" << false;
    }
    void onlyHttpsLeavesThisMachine()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        // problem() returns an empty string exactly when the address is accepted.
        QCOMPARE(ServiceUrl::problem(url).isEmpty(), accepted);
    }

    void aRefusedAddressSendsNothingAndSaysWhy()
    {
        FindPasswd c;
        // An http address that is not on loopback is refused. The result is -1 with a message that
        // names https, and no QNetworkAccessManager child is ever created.
        c.setBaseUrl(QStringLiteral("http://kx.example.com"));
        c.ZtFindPasswdJson(QStringLiteral("a@b.c"));
        const auto r = resultOf(&c, &FindPasswd::sigFindPwdRet);
        QCOMPARE(r.value(0).toInt(), -1);
        QVERIFY(r.value(1).toString().contains(QLatin1String("https")));
        QVERIFY(!c.findChild<QNetworkAccessManager *>());
    }

    void theAddressComesFromTheOverrideTheEnvironmentOrSystemIni()
    {
        // The override is cleared so that the environment is consulted. The trailing slash of the
        // environment value is dropped.
        ServiceUrl::setOverride(QString());
        qputenv("KX_SERVICE_URL", "https://env.example.com/");
        QCOMPARE(ServiceUrl::configured(), QStringLiteral("https://env.example.com"));
        qunsetenv("KX_SERVICE_URL");
        QVERIFY(ServiceUrl::store(QStringLiteral("https://ini.example.com")));
        QCOMPARE(ServiceUrl::configured(), QStringLiteral("https://ini.example.com"));
        // store() refuses plain http to a non-loopback host and returns false.
        QVERIFY(!ServiceUrl::store(QStringLiteral("http://ini.example.com")));
        ServiceUrl::setOverride(m_service->rootUrl());
        QCOMPARE(ServiceUrl::configured(), m_service->rootUrl());
    }

    void registerLoginAndLogOut()
    {
        QCOMPARE(registerAccount("bob", "bob@example.com", "secret1"), 0);
        // A known address registers like a new one (the answer tells no one who
        // has an account), and nothing of the account changes.
        QCOMPARE(registerAccount("bob2", "BOB@example.com", "other-pw1"), 0);
        QCOMPARE(login("bob@example.com", "other-pw1").value(0).toInt(), 10001);

        auto r = login("bob@example.com", "wrong-pw");
        QCOMPARE(r.value(0).toInt(), 10001);
        // A failed login stores no token.
        QCOMPARE(ZTAccountManage::storedToken(), QString());

        r = login("bob@example.com", "secret1");
        QCOMPARE(r.value(0).toInt(), 0);
        QCOMPARE(r.value(1).toString(), QStringLiteral("bob")); // the nickname
        QVERIFY(!ZTAccountManage::storedToken().isEmpty());
        QCOMPARE(stored("/INFO/email"), QStringLiteral("bob@example.com"));
        QCOMPARE(stored("/INFO/nickName"), QStringLiteral("bob"));
        // The token is a password-equivalent: the file is its owner's only.
        struct stat st {
        };
        // The ini holding the token must have mode 0600.
        QCOMPARE(::stat(QFile::encodeName(systemIniPath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // Logging out forgets the account and what was stored with it, not where the service is.
        QVERIFY(ServiceUrl::store(QStringLiteral("https://kept.example.com")));
        OperateIni settings;
        settings.open(systemIniPath());
        QVERIFY(settings.setValue(QStringLiteral("PATH/mid_web_url"), QStringLiteral("https://example.org")));
        QVERIFY(ZTAccountManage::logOut());
        // After logout, cleared keys read back as "NULL", while /SERVICE/url keeps its value.
        QCOMPARE(OperateToken().GetToken(), QStringLiteral("NULL"));
        QCOMPARE(stored("/INFO/email"), QStringLiteral("NULL"));
        QCOMPARE(stored("/PATH/mid_web_url"), QStringLiteral("NULL"));
        QCOMPARE(stored("/SERVICE/url"), QStringLiteral("https://kept.example.com"));
    }

    // Logging out ends the token on the service too; the login is forgotten
    // here as the request leaves, before any answer.
    void logOutEndsTheTokenOnTheService()
    {
        QCOMPARE(registerAccount("liz", "liz@example.com", "secret1"), 0);
        QCOMPARE(login("liz@example.com", "secret1").value(0).toInt(), 0);
        const QString token = ZTAccountManage::storedToken();
        QVERIFY(!token.isEmpty());

        LogoutAccount out;
        QSignalSpy answered(&out, &LogoutAccount::sigLogoutRet);
        // The token is cleared during the call itself, which is why storedToken is checked before
        // waiting for the answer.
        QVERIFY(out.ZtLogoutJson());
        QCOMPARE(ZTAccountManage::storedToken(), QString());
        QVERIFY(answered.wait(kWaitMs));
        QCOMPARE(answered.first().value(0).toInt(), 0);

        // The old token is put back only to show that the service now rejects it with 10011.
        setToken(token);
        GetDownLoadFilePath get;
        get.ZtDownLoadFilePathJson(QString());
        QCOMPARE(resultOf(&get, &GetDownLoadFilePath::sig_DownLoadFilePathRet).value(0).toInt(), 10011);
        ZTAccountManage::logOut();

        // Not logged in: nothing to end and nothing is sent (to a port where
        // nobody listens it would fail), and the answer is still given.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        LogoutAccount idle;
        idle.setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
        probe.close();
        QSignalSpy idleAnswer(&idle, &LogoutAccount::sigLogoutRet);
        QVERIFY(idle.ZtLogoutJson());
        QVERIFY(idleAnswer.wait(kWaitMs));
        QCOMPARE(idleAnswer.first().value(0).toInt(), 0);
    }

    void theServiceChecksRegistrationsToo_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("again");
        QTest::addColumn<int>("code");
        // The nickname limit falls between 7 characters, which pass, and 8, which give 10006.
        // Passwords of 5 and 17 characters both give 10005, while 7 characters pass.
        QTest::newRow("7-character nickname") << "seven77"
                                              << "n7@example.com"
                                              << "secret1"
                                              << "secret1" << 0;
        QTest::newRow("8-character nickname") << "eight888"
                                              << "n8@example.com"
                                              << "secret1"
                                              << "secret1" << 10006;
        QTest::newRow("passwords differ") << "pd"
                                          << "pd@example.com"
                                          << "secret1"
                                          << "secret2" << 10004;
        QTest::newRow("password too short") << "ps"
                                            << "ps@example.com"
                                            << "12345"
                                            << "12345" << 10005;
        QTest::newRow("password too long") << "pl"
                                           << "pl@example.com"
                                           << "12345678901234567"
                                           << "12345678901234567" << 10005;
        QTest::newRow("not an e-mail") << "ne"
                                       << "nobody"
                                       << "secret1"
                                       << "secret1" << 10003;
    }
    void theServiceChecksRegistrationsToo()
    {
        QFETCH(QString, nick);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, again);
        QFETCH(int, code);
        RegisterAccount c;
        c.ZtPostRegisiterJson(nick, email, password, again);
        QCOMPARE(resultOf(&c, &RegisterAccount::sigRegisterRet).value(0).toInt(), code);
    }

    void aForgottenPasswordIsReplacedThroughTheCode()
    {
        QCOMPARE(registerAccount("ann", "ann@example.com", "oldpass1"), 0);
        QCOMPARE(login("ann@example.com", "oldpass1").value(0).toInt(), 0);
        const QString oldToken = ZTAccountManage::storedToken();

        FindPasswd find;
        ValidatePassword validate;
        NewPassword change;
        // An address without an account answers alike, and no code goes out for it.
        find.ZtFindPasswdJson(QStringLiteral("nobody@example.com"));
        QCOMPARE(resultOf(&find, &FindPasswd::sigFindPwdRet).value(0).toInt(), 0);
        QCOMPARE(codeFor(QStringLiteral("nobody@example.com")), QString());
        find.ZtFindPasswdJson(QStringLiteral("ann@example.com"));
        QCOMPARE(resultOf(&find, &FindPasswd::sigFindPwdRet).value(0).toInt(), 0);
        QString code = codeFor(QStringLiteral("ann@example.com"));
        QCOMPARE(code.size(), 6);
        // This is any six-digit code other than the real one.
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");

        validate.ZtValidatePasswordJson(QStringLiteral("ann@example.com"), wrong);
        QCOMPARE(resultOf(&validate, &ValidatePassword::sigValidateCodeRet).value(0).toInt(), 10007);
        validate.ZtValidatePasswordJson(QStringLiteral("ann@example.com"), code);
        QCOMPARE(resultOf(&validate, &ValidatePassword::sigValidateCodeRet).value(0).toInt(), 0);
        // Asked again once the code is confirmed: a new code, which the new
        // password needs (never 20004, whose page would go on without a code).
        find.ZtFindPasswdJson(QStringLiteral("ann@example.com"));
        QCOMPARE(resultOf(&find, &FindPasswd::sigFindPwdRet).value(0).toInt(), 0);
        const QString first = code;
        code = codeFor(QStringLiteral("ann@example.com"));
        // If asking again issued a new code, the first code must now be rejected with 10007, and a
        // further request fetches the code used below.
        if (code != first) {
            change.ZtNewPasswordJson(QStringLiteral("ann@example.com"), first, QStringLiteral("newpass1"));
            QCOMPARE(resultOf(&change, &NewPassword::sigAlterPwdRet).value(0).toInt(), 10007);
            find.ZtFindPasswdJson(QStringLiteral("ann@example.com"));
            QCOMPARE(resultOf(&find, &FindPasswd::sigFindPwdRet).value(0).toInt(), 0);
            code = codeFor(QStringLiteral("ann@example.com"));
        }

        change.ZtNewPasswordJson(QStringLiteral("ann@example.com"), code, QStringLiteral("newpass1"));
        QCOMPARE(resultOf(&change, &NewPassword::sigAlterPwdRet).value(0).toInt(), 0);
        // The code is used up, the old password and the old session are gone.
        change.ZtNewPasswordJson(QStringLiteral("ann@example.com"), code, QStringLiteral("newpass2"));
        QCOMPARE(resultOf(&change, &NewPassword::sigAlterPwdRet).value(0).toInt(), 10007);
        QCOMPARE(login("ann@example.com", "oldpass1").value(0).toInt(), 10001);
        // The old token is rejected after the reset, so the password change ended that session.
        setToken(oldToken);
        GetDownLoadFilePath get;
        get.ZtDownLoadFilePathJson(QString());
        QCOMPARE(resultOf(&get, &GetDownLoadFilePath::sig_DownLoadFilePathRet).value(0).toInt(), 10011);
        QCOMPARE(login("ann@example.com", "newpass1").value(0).toInt(), 0);
    }

    void tooManyWrongCodesEndTheCode()
    {
        QCOMPARE(registerAccount("guess", "guess@example.com", "secret1"), 0);
        FindPasswd find;
        find.ZtFindPasswdJson(QStringLiteral("guess@example.com"));
        QCOMPARE(resultOf(&find, &FindPasswd::sigFindPwdRet).value(0).toInt(), 0);
        const QString code = codeFor(QStringLiteral("guess@example.com"));
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        ValidatePassword validate;
        QList<int> codes;
        for (int i = 0; i < 5; ++i) {
            validate.ZtValidatePasswordJson(QStringLiteral("guess@example.com"), wrong);
            codes << resultOf(&validate, &ValidatePassword::sigValidateCodeRet).value(0).toInt();
        }
        // The first four wrong codes give 10007 and the fifth gives 10008. After that even the
        // right code is rejected with 10007.
        QCOMPARE(codes, (QList<int>{10007, 10007, 10007, 10007, 10008}));
        validate.ZtValidatePasswordJson(QStringLiteral("guess@example.com"), code);
        QCOMPARE(resultOf(&validate, &ValidatePassword::sigValidateCodeRet).value(0).toInt(), 10007);
    }

    // "password" is the current password and "rePassword" the new one, as the
    // cloud page sends them; the token alone changes nothing.
    void passwordChangeNeedsTheTokenAndTheCurrentPassword()
    {
        QCOMPARE(registerAccount("cid", "cid@example.com", "secret1"), 0);
        UpdatePasswdAccount update;
        // The helper returns only the result code of one change request.
        auto change = [&](const QString &email, const QString &current, const QString &next) {
            update.ZtUpdatePasswdJson(email, current, next);
            return resultOf(&update, &UpdatePasswdAccount::sigUpdatePwdRet).value(0).toInt();
        };
        const QString cid = QStringLiteral("cid@example.com");
        QCOMPARE(change(cid, "secret1", "secret2"), 10011); // logged out: no token sent
        setToken(QStringLiteral("garbled\x01token"));
        QCOMPARE(change(cid, "secret1", "secret2"), 10011);
        QCOMPARE(login("cid@example.com", "secret1").value(0).toInt(), 0);
        QCOMPARE(change(QStringLiteral("bob@example.com"), "secret1", "secret2"), 10011); // another account's
        QCOMPARE(change(cid, "not-the-pw", "secret2"), 10003);
        QCOMPARE(change(cid, "secret1", "12345"), 10005);
        QCOMPARE(change(cid, "secret1", "secret2"), 0);
        QCOMPARE(login("cid@example.com", "secret1").value(0).toInt(), 10001);
        QCOMPARE(login("cid@example.com", "secret2").value(0).toInt(), 0);
        // A token past its lifetime counts as none.
        m_now += 31LL * 24 * 3600;
        QCOMPARE(change(cid, "secret2", "secret3"), 10011);
        m_now -= 31LL * 24 * 3600;
    }

    void archivesAreUploadedBoundAndFoundAgain()
    {
        QCOMPARE(registerAccount("dan", "dan@example.com", "secret1"), 0);
        QCOMPARE(login("dan@example.com", "secret1").value(0).toInt(), 0);
        // The folder sits at the client's data layout for kx520 configuration files, under
        // m_clientDir.
        const QString folder = m_clientDir.filePath(QStringLiteral("ConfigFiles/MouseFile/kx520/AFile"));
        QVERIFY(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/Config1.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"a\":1}");
        f.close();

        GetDownLoadFilePath get;
        get.ZtDownLoadFilePathJson(QStringLiteral("kx520"));
        auto found = resultOf(&get, &GetDownLoadFilePath::sig_DownLoadFilePathRet);
        QCOMPARE(found.value(0).toInt(), 0);
        QCOMPARE(found.value(3).toString(), QString()); // nothing stored yet

        UploadFile upload;
        // false produces the configuration archive, LocalFile.zip. The macro upload below passes
        // true and gets MacroFiles.zip.
        upload.uploadFolder(folder, false);
        auto up = resultOf(&upload, &UploadFile::sigUploadFileRet);
        QCOMPARE(up.value(0).toInt(), 0);
        const QString path = up.value(2).toString();
        QVERIFY2(path.endsWith(QLatin1String("/LocalFile.zip")), qPrintable(path));
        // The archive goes with its request (deleted once the result is out):
        // nothing stays beside the folder.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(folder + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("AFile")}, kWaitMs);

        SaveConfigInfo save;
        // The uploaded path is bound to kx520 as LocalConfig. The get that follows returns the
        // model at index 1 and the path at index 3.
        save.ZtSaveConfigInfoJson(path, QStringLiteral("kx520"), QStringLiteral("LocalConfig"));
        QCOMPARE(resultOf(&save, &SaveConfigInfo::sigSaveConfRet).value(0).toInt(), 0);
        get.ZtDownLoadFilePathJson(QStringLiteral("kx520"));
        found = resultOf(&get, &GetDownLoadFilePath::sig_DownLoadFilePathRet);
        QCOMPARE(found.value(0).toInt(), 0);
        QCOMPARE(found.value(1).toString(), QStringLiteral("kx520"));
        QCOMPARE(found.value(3).toString(), path);

        // The download is a plain GET of that address, and gives the archive back.
        QNetworkAccessManager nam;
        // A plain GET with no Authorization header must return the archive bytes.
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(path)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(kWaitMs));
        QTemporaryDir unpacked;
        QString error;
        QVERIFY2(ArchiveUnpack::replaceFolder(reply->readAll(), unpacked.filePath(QStringLiteral("AFile")), &error),
                 qPrintable(error));
        QFile back(unpacked.filePath(QStringLiteral("AFile/Config1.json")));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("{\"a\":1}"));
        // The reply is deleted before nam goes out of scope.
        delete reply;

        // The macro archive: its own name and record.
        const QString macros = m_clientDir.filePath(QStringLiteral("MacroFiles"));
        QVERIFY(QDir().mkpath(macros + QStringLiteral("/PlayerCustom")));
        upload.uploadFolder(macros, true);
        up = resultOf(&upload, &UploadFile::sigUploadFileRet);
        QCOMPARE(up.value(0).toInt(), 0);
        QVERIFY(up.value(2).toString().endsWith(QLatin1String("/MacroFiles.zip")));
        // The macro record is saved with an empty model, and a get with an empty model reports
        // "macro" at index 1.
        save.ZtSaveConfigInfoJson(up.value(2).toString(), QString(), QStringLiteral("MacroConfig"));
        QCOMPARE(resultOf(&save, &SaveConfigInfo::sigSaveConfRet).value(0).toInt(), 0);
        get.ZtDownLoadFilePathJson(QString());
        found = resultOf(&get, &GetDownLoadFilePath::sig_DownLoadFilePathRet);
        QCOMPARE(found.value(1).toString(), QStringLiteral("macro"));
        QCOMPARE(found.value(3).toString(), up.value(2).toString());

        // Another account cannot bind this account's archive.
        QCOMPARE(registerAccount("eve", "eve@example.com", "secret1"), 0);
        QCOMPARE(login("eve@example.com", "secret1").value(0).toInt(), 0);
        save.ZtSaveConfigInfoJson(path, QStringLiteral("kx520"), QStringLiteral("LocalConfig"));
        // eve is logged in now, and binding dan's path gives 10009.
        QCOMPARE(resultOf(&save, &SaveConfigInfo::sigSaveConfRet).value(0).toInt(), 10009);
    }

    void theServiceKeepsNoSecretInTheClear()
    {
        QCOMPARE(registerAccount("sam", "sam@example.com", "plain-pw1"), 0);
        QCOMPARE(login("sam@example.com", "plain-pw1").value(0).toInt(), 0);
        const QByteArray token = ZTAccountManage::storedToken().toUtf8();
        // The bytes collected are the rows of an external database, if one is configured, plus
        // every accounts.sqlite* file, which includes its side files.
        QByteArray stored = m_database.isEmpty() ? QByteArray() : testDatabaseRows(m_database);
        for (const QString &name : QDir(m_serviceDir.path()).entryList({QStringLiteral("accounts.sqlite*")})) {
            QFile f(QDir(m_serviceDir.path()).filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            stored += f.readAll();
        }
        // Finding the address shows the scan reached the account data. The password, the token and
        // the token's hex-decoded bytes must all be absent.
        QVERIFY(stored.contains("sam@example.com"));
        QVERIFY(!stored.contains("plain-pw1"));
        QVERIFY(!stored.contains(token));
        QVERIFY(!stored.contains(QByteArray::fromHex(token)));
    }

    void theServiceChecksWhatItIsSent()
    {
        QCOMPARE(registerAccount("up", "up@example.com", "secret1"), 0);
        QCOMPARE(login("up@example.com", "secret1").value(0).toInt(), 0);
        const std::string token = ZTAccountManage::storedToken().toStdString();
        // A raw httplib client sends requests the account classes would never build.
        httplib::Client http("127.0.0.1", m_service->port());
        // The helper gives the JSON "code" of a 200 reply, or -99 when that is missing. Otherwise
        // it gives the negated HTTP status, or -1 when there was no response at all.
        auto code = [](const httplib::Result &r) {
            return r && r->status == 200 ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body))
                                               .object()
                                               .value(QLatin1String("code"))
                                               .toInt(-99)
                                         : -(r ? r->status : 1);
        };
        // This is an empty ZIP archive: only the end-of-central-directory record, with no entries.
        const std::string zip("PK\x05\x06" + std::string(18, '\0'));
        const httplib::Headers auth{{"Authorization", token}};
        // Without a token the upload gives 10011. Content that is not a ZIP, or a file name other
        // than the two archive names, gives 10016. MacroFiles.zip is accepted.
        QCOMPARE(
            code(http.Post("/v1/file/upload", httplib::MultipartFormDataItems{{"file", zip, "LocalFile.zip", ""}})),
            10011);
        QCOMPARE(
            code(http.Post("/v1/file/upload", auth,
                           httplib::MultipartFormDataItems{{"file", "not a zip at all, no", "LocalFile.zip", ""}})),
            10016);
        QCOMPARE(code(http.Post("/v1/file/upload", auth, httplib::MultipartFormDataItems{{"file", zip, "x.zip", ""}})),
                 10016);
        QCOMPARE(code(http.Post("/v1/file/upload", auth,
                                httplib::MultipartFormDataItems{{"file", zip, "MacroFiles.zip", ""}})),
                 0);
        // An email given as a number and JSON that does not parse both give 1.
        QCOMPARE(code(http.Post("/v1/user/login", j("{'email':1,'password':'x'}"), "application/json")), 1);
        QCOMPARE(code(http.Post("/v1/user/login", "{", "application/json")), 1);
        // A configType holding "../" gives 10014.
        QCOMPARE(code(http.Post("/v1/driver/config2/get", auth, j("{'configType':'../x'}"), "application/json")),
                 10014);
        // A file path that was never stored, and a "../" path, both give HTTP 404, which the
        // helper returns as -404.
        QCOMPARE(code(http.Get("/files/0123456789abcdef0123456789abcdef/LocalFile.zip")), -404);
        QCOMPARE(code(http.Get("/files/../accounts.sqlite")), -404);
    }

    void aFolderThatCannotBePackedIsReported()
    {
        // A missing folder is a valid (empty) backup; a file where the folder should be is not.
        const QString notAFolder = m_clientDir.filePath(QStringLiteral("not-a-folder"));
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        UploadFile upload;
        upload.uploadFolder(notAFolder, false);
        const auto r = resultOf(&upload, &UploadFile::sigUploadFileRet);
        // A regular file where the folder should be gives -1.
        QCOMPARE(r.value(0).toInt(), -1);
    }

    void versionsComeFromTheServiceAlsoOnAWorkerThread()
    {
        // The service reads versions.json from its data folder. The answer below carries this
        // file's values.
        QFile f(QDir(m_serviceDir.path()).filePath(QStringLiteral("versions.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "{\"kx520-software\":{\"version\":\"1.3.0\",\"downloadUrl\":\"https://dl.example.com/kx.zip\","
            "\"versionDate\":\"2026-12-01\"}}");
        f.close();
        QThread worker;
        auto *version = new LastVersion;
        version->moveToThread(&worker);
        // deleteLater runs once the worker's event loop finishes, on the worker thread that owns
        // the object.
        connect(&worker, &QThread::finished, version, &QObject::deleteLater);
        worker.start();
        QSignalSpy spy(version, &LastVersion::sigLastVersionRet);
        // A queued call makes the slot run in the worker thread. The spy, living in the main
        // thread, receives the signal across threads.
        QMetaObject::invokeMethod(version, "ZtLastSoftwareVersionJson", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("kx520")));
        QVERIFY(spy.wait(kWaitMs));
        QCOMPARE(spy.first(),
                 (QList<QVariant>{0, QStringLiteral("ok"), QStringLiteral("1.3.0"),
                                  QStringLiteral("https://dl.example.com/kx.zip"), QStringLiteral("2026-12-01")}));
        // Its network manager was made where it works.
        QNetworkAccessManager *nam = version->findChild<QNetworkAccessManager *>();
        QVERIFY(nam);
        QCOMPARE(nam->thread(), &worker);
        QMetaObject::invokeMethod(version, "ZtLastFirmVersionJson", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("kx520")));
        QVERIFY(spy.wait(kWaitMs));
        // versions.json has no firmware entry for kx520, and that request gives 10012.
        QCOMPARE(spy.at(1).value(0).toInt(), 10012);
        worker.quit();
        worker.wait();
    }

    void anOversizeRequestIsRefused()
    {
        LoginAccount c;
        // An email of 70 KiB is too large, and the request ends with -1.
        c.ZtPostLoginJson(QString(70 * 1024, QLatin1Char('a')), QStringLiteral("x"));
        QCOMPARE(resultOf(&c, &LoginAccount::sigLoginRet).value(0).toInt(), -1);
    }

    // --- the wire, as a fake service sees it

    void requestsCarryTheTokenOnlyWhereItBelongs()
    {
        FakeService fake;
        fake.on("/v1/user/login", [](httplib::Response &r) { replyJson(r, j("{'code':1,'msg':'no'}")); });
        fake.on("/v1/user/findPassword", [](httplib::Response &r) { replyJson(r, j("{'code':0,'msg':'ok'}")); });
        fake.on("/v1/driver/macro/config/get", [](httplib::Response &r) { replyJson(r, j("{'code':0}")); });
        ServiceUrl::setOverride(fake.root());
        // A token containing a space is sent exactly as stored.
        setToken(QStringLiteral("tok en"));
        LoginAccount login;
        FindPasswd find;
        GetDownLoadFilePath get;
        // The spaces around the password survive unchanged in the body that was sent.
        login.ZtPostLoginJson(QStringLiteral("a@b.c"), QStringLiteral(" pass word "));
        QCOMPARE(resultOf(&login, &LoginAccount::sigLoginRet).value(0).toInt(), 1);
        find.ZtFindPasswdJson(QStringLiteral("a@b.c"));
        resultOf(&find, &FindPasswd::sigFindPwdRet);
        get.ZtDownLoadFilePathJson(QString());
        resultOf(&get, &GetDownLoadFilePath::sig_DownLoadFilePathRet);
        setToken(QStringLiteral("NULL"));
        find.ZtFindPasswdJson(QStringLiteral("a@b.c"));
        resultOf(&find, &FindPasswd::sigFindPwdRet);
        ServiceUrl::setOverride(m_service->rootUrl());

        const auto seen = fake.requests();
        // Four requests are expected, in order: login, findPassword with the token, the get, and
        // findPassword with "NULL".
        QCOMPARE(int(seen.size()), 4);
        QCOMPARE(seen[0].path, std::string("/v1/user/login"));
        QCOMPARE(seen[0].body, (j("{'email':'a@b.c','password':' pass word '}")));
        // The login request carries no Authorization header, even though a token is stored.
        QCOMPARE(seen[0].headers.count("Authorization"), size_t(0));
        QCOMPARE(seen[0].headers.find("Content-Type")->second, std::string("application/json"));
        QCOMPARE(seen[1].headers.find("Authorization")->second, std::string("tok en"));
        QCOMPARE(seen[2].path, std::string("/v1/driver/macro/config/get"));
        // A get with an empty model posts {} to the macro endpoint.
        QCOMPARE(seen[2].body, std::string("{}"));
        QCOMPARE(seen[3].headers.count("Authorization"), size_t(0)); // "NULL" is no token
    }

    void anUnknownSaveTypeSendsNothing()
    {
        FakeService fake;
        fake.on("/v1/driver/config2/save", [](httplib::Response &r) { replyJson(r, j("{'code':0}")); });
        fake.on("/v1/driver/macro/config/save", [](httplib::Response &r) { replyJson(r, j("{'code':0}")); });
        ServiceUrl::setOverride(fake.root());
        SaveConfigInfo save;
        QSignalSpy spy(&save, &SaveConfigInfo::sigSaveConfRet);
        // The "Other" type sends no request and emits no signal, so exactly one signal and one
        // request, both for LocalConfig, are expected.
        save.ZtSaveConfigInfoJson(QStringLiteral("p"), QStringLiteral("kx520"), QStringLiteral("Other"));
        save.ZtSaveConfigInfoJson(QStringLiteral("p"), QStringLiteral("kx520"), QStringLiteral("LocalConfig"));
        QVERIFY(spy.wait(kWaitMs));
        ServiceUrl::setOverride(m_service->rootUrl());
        QCOMPARE(spy.size(), 1);
        const auto seen = fake.requests();
        QCOMPARE(int(seen.size()), 1);
        QCOMPARE(seen[0].path, std::string("/v1/driver/config2/save"));
        // configContent is sent empty, and the keys appear in sorted order, as QJsonDocument
        // writes them.
        QCOMPARE(seen[0].body, (j("{'configContent':'','configType':'kx520','filePath':'p'}")));
    }

    void theUploadNamesTheArchiveAndCarriesTheTokenInItsPart()
    {
        // The part's own headers are seen only in the raw bytes: a listener that
        // keeps them, and answers once the form's closing boundary has come.
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        QByteArray received;
        // Bytes are collected until they end with "--\r\n", the closing boundary of the form. Then
        // a minimal HTTP reply with Content-Length is written and the connection is closed.
        connect(&raw, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = raw.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [&received, s] {
                received += s->readAll();
                if (!received.endsWith("--\r\n"))
                    return;
                const QByteArray body = j("{'code':0,'data':{'filePath':'https://x/f.zip'}}").c_str();
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        });
        setToken(QStringLiteral("t0k"));
        // The folder's name contains a space and the folder holds a subfolder, yet the archive is
        // still named LocalFile.zip.
        const QString folder = m_clientDir.filePath(QStringLiteral("odd name"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        UploadFile upload;
        upload.setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort()));
        upload.uploadFolder(folder, false);
        const auto r = resultOf(&upload, &UploadFile::sigUploadFileRet);
        // The result is 0, an empty message, and the file path taken from the reply.
        QCOMPARE(r, (QList<QVariant>{0, QString(), QStringLiteral("https://x/f.zip")}));
        QVERIFY(received.startsWith("POST /v1/file/upload HTTP/1.1\r\n"));
        const int bodyAt = received.indexOf("\r\n\r\n");
        // Both the Content-Disposition and the Authorization line are searched for after the end
        // of the request headers, so the token must travel inside the part's own headers.
        QVERIFY(received.indexOf("Content-Disposition: form-data; name=\"file\"; filename=\"LocalFile.zip\"") > bodyAt);
        QVERIFY(received.indexOf("Authorization: t0k\r\n", bodyAt) > bodyAt);
    }

    void loginRepliesAreCheckedBeforeAnythingIsStored_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("token");
        // Each row holds the reply body, the header name that carries "tk1", the expected code and
        // message, and the token stored afterwards. With the header name in lower case, the client
        // reports -2 and stores nothing.
        QTest::newRow("success without data") << QByteArray::fromStdString(j("{'code':0,'msg':'ok'}"))
                                              << QByteArray("Authorization") << 0 << QString() << "tk1";
        QTest::newRow("success") << QByteArray::fromStdString(j("{'code':0,'msg':'ok','data':{'nickname':'Zoe'}}"))
                                 << QByteArray("Authorization") << 0 << "Zoe"
                                 << "tk1";
        QTest::newRow("lower-case header: no token")
            << QByteArray::fromStdString(j("{'code':0,'data':{'nickname':'Zoe'}}")) << QByteArray("authorization") << -2
            << "Server error, please try again later"
            << "NULL";
        QTest::newRow("failure stores nothing") << QByteArray::fromStdString(j("{'code':10001,'msg':'wrong'}"))
                                                << QByteArray("Authorization") << 10001 << "wrong"
                                                << "NULL";
        QTest::newRow("no code") << QByteArray::fromStdString(j("{'msg':'?'}")) << QByteArray("Authorization") << -2
                                 << "Server error, please try again later"
                                 << "NULL";
    }
    void loginRepliesAreCheckedBeforeAnythingIsStored()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, header);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, token);
        FakeService fake;
        fake.on("/v1/user/login", [body, header](httplib::Response &r) {
            r.set_header(header.toStdString(), "tk1");
            replyJson(r, body.toStdString());
        });
        ServiceUrl::setOverride(fake.root());
        const auto r = login("zoe@example.com", "pw");
        ServiceUrl::setOverride(m_service->rootUrl());
        QCOMPARE(r.value(0).toInt(), code);
        QCOMPARE(r.value(1).toString(), message);
        // "NULL" is what GetToken returns when nothing was stored.
        QCOMPARE(OperateToken().GetToken(), token);
    }

    void hostileLoginTextsAreCappedAndCleaned_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("storedNickname");
        // A 60 KB token or a token with a space gives -2 and stores nothing. A 900 KB nickname is
        // stored cut to kMaxName characters, the last being an ellipsis. An escape in the nickname
        // is stored as visible \x1B text.
        QTest::newRow("60 KB token") << QByteArray(60 * 1024, 't') << "Zoe" << -2 << QString();
        QTest::newRow("token with a space") << QByteArray("tk 1") << "Zoe" << -2 << QString();
        QTest::newRow("900 KB nickname") << QByteArray("tk1") << QString(900 * 1024, QLatin1Char('n')) << 0
                                         << QString(ServiceText::kMaxName - 1, QLatin1Char('n')) + QChar(0x2026);
        QTest::newRow("escape sequence in the nickname")
            << QByteArray("tk1") << QStringLiteral("Zoe\\u001b[2J") << 0 << QStringLiteral("Zoe\\x1B[2J");
    }
    void hostileLoginTextsAreCappedAndCleaned()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, nickname);
        QFETCH(int, code);
        QFETCH(QString, storedNickname);
        FakeService fake;
        const std::string body =
            "{\"code\":0,\"msg\":\"ok\",\"data\":{\"nickname\":\"" + nickname.toStdString() + "\"}}";
        fake.on("/v1/user/login", [token, body](httplib::Response &r) {
            r.set_header("Authorization", token.toStdString());
            replyJson(r, body);
        });
        ServiceUrl::setOverride(fake.root());
        const auto r = login("zoe@example.com", "pw");
        ServiceUrl::setOverride(m_service->rootUrl());
        QCOMPARE(r.value(0).toInt(), code);
        if (code != 0) {
            QCOMPARE(OperateToken().GetToken(), QStringLiteral("NULL"));
            return;
        }
        QCOMPARE(OperateToken().GetNickName(), storedNickname);
        // The ini stays under 4096 bytes even after the 900 KB nickname.
        QVERIFY(QFileInfo(systemIniPath()).size() < 4096);
    }

    void serviceTextIsPrintable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "https://example.com/kx.zip" << 100 << "https://example.com/kx.zip";
        QTest::newRow("clear-screen escape")
            << QStringLiteral("https://x/\x1b[2J\x1b[H") << 100 << QStringLiteral("https://x/\\x1B[2J\\x1B[H");
        QTest::newRow("line break and bell") << QStringLiteral("a\nb\a") << 100 << QStringLiteral("a\\x0Ab\\x07");
        QTest::newRow("right-to-left override")
            << QStringLiteral("exe.\u202Etxt") << 100 << QStringLiteral("exe.\\u202Etxt");
        QTest::newRow("cut") << "abcdef" << 4 << QStringLiteral("abc\u2026");
        QTest::newRow("exactly the cap") << "abcd" << 4 << "abcd";
        QTest::newRow("Unicode stays") << QStringLiteral("Grüße 你好") << 100 << QStringLiteral("Grüße 你好");
    }
    void serviceTextIsPrintable()
    {
        QFETCH(QString, text);
        QFETCH(int, cap);
        QFETCH(QString, shown);
        QCOMPARE(ServiceText::printable(text, cap), shown);
    }

    void faultyRepliesAreFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString server = QStringLiteral("Server error, please try again later");
        const QString network = QStringLiteral("Network Error, please try again later");
        // The fault number selects the fake service's behaviour in the switch below. Output that
        // is not JSON, or is a JSON array, gives -1. JSON without a whole-number code gives -2.
        // HTTP 500, a stall and a refused connection give the network message.
        QTest::newRow("not JSON") << 0 << -1 << server;
        QTest::newRow("a JSON array") << 1 << -1 << server;
        QTest::newRow("no code") << 2 << -2 << server;
        QTest::newRow("code as text") << 3 << -2 << server;
        QTest::newRow("code not whole") << 4 << -2 << server;
        QTest::newRow("HTTP 500 with JSON") << 5 << -1 << network;
        QTest::newRow("oversize, announced") << 6 << -1 << server;
        QTest::newRow("oversize, chunked") << 7 << -1 << server;
        QTest::newRow("stalls past the timeout") << 8 << -1 << network;
        QTest::newRow("refused connection") << 9 << -1 << network;
    }
    void faultyRepliesAreFailures()
    {
        QFETCH(int, fault);
        QFETCH(int, code);
        QFETCH(QString, message);
        auto fake = std::make_unique<FakeService>();
        const std::string path = "/v1/user/findPassword";
        // 2 MiB of spaces are appended after the JSON to make the reply oversize.
        const std::string big(2 * 1024 * 1024, ' ');
        switch (fault) {
        case 0:
            fake->on(path, [](httplib::Response &r) { r.set_content("<html>oops</html>", "text/html"); });
            break;
        case 1:
            fake->on(path, [](httplib::Response &r) { replyJson(r, "[0]"); });
            break;
        case 2:
            fake->on(path, [](httplib::Response &r) { replyJson(r, j("{'msg':'fine'}")); });
            break;
        case 3:
            fake->on(path, [](httplib::Response &r) { replyJson(r, j("{'code':'0'}")); });
            break;
        case 4:
            fake->on(path, [](httplib::Response &r) { replyJson(r, j("{'code':0.5}")); });
            break;
        case 5:
            fake->on(path, [](httplib::Response &r) { replyJson(r, j("{'code':0}"), 500); });
            break;
        case 6:
            fake->on(path, [big](httplib::Response &r) { r.set_content(j("{'code':0}") + big, "application/json"); });
            break;
        case 7:
            fake->on(path, [big](httplib::Response &r) {
                // A chunked reply has no Content-Length, so the size limit has to apply to the
                // bytes as they are read.
                r.set_chunked_content_provider("application/json", [big](size_t, httplib::DataSink &sink) {
                    sink.write("{\"code\":0}", 10);
                    sink.write(big.data(), big.size());
                    sink.done();
                    return true;
                });
            });
            break;
        case 8:
            fake->stall(path);
            break;
        case 9:
            break;
        }
        const QString root = fake->root();
        // The root is taken before the fake is destroyed, so the client aims at a port where
        // nobody listens.
        if (fault == 9)
            fake.reset(); // nothing listens there any more
        FindPasswd c;
        c.setBaseUrl(root);
        // Only the stalling row uses a 300 ms timeout. The others keep the client's usual timeout.
        c.setTimeoutMs(fault == 8 ? 300 : ZTAccountManage::kJsonTimeoutMs);
        c.ZtFindPasswdJson(QStringLiteral("a@b.c"));
        const auto r = resultOf(&c, &FindPasswd::sigFindPwdRet);
        QCOMPARE(r.value(0).toInt(), code);
        QCOMPARE(r.value(1).toString(), message);
    }

    void registrationSaysNetworkErrorItsOwnWay()
    {
        FakeService fake; // outlives the client, which closes its connection first
        RegisterAccount c;
        fake.on("/v1/user/register", [](httplib::Response &r) { replyJson(r, j("{'code':0}"), 503); });
        c.setBaseUrl(fake.root());
        c.ZtPostRegisiterJson(QStringLiteral("n"), QStringLiteral("e@x.y"), QStringLiteral("p"), QStringLiteral("p"));
        const auto r = resultOf(&c, &RegisterAccount::sigRegisterRet);
        // Registration reports an HTTP 503 as "Network Error", without the "please try again
        // later" that FindPasswd adds.
        QCOMPARE(r, (QList<QVariant>{-1, QStringLiteral("Network Error")}));
        // Registration carries no Authorization header.
        QCOMPARE(int(fake.requests().front().headers.count("Authorization")), 0);
    }

    // --- HTTPS

    // A certificate or key the service cannot read is named, with what to do about it.
    void unreadableTlsFileIsNamed_data()
    {
        QTest::addColumn<bool>("keyMissing");
        QTest::newRow("key") << true;
        QTest::newRow("certificate") << false;
    }
    void unreadableTlsFileIsNamed()
    {
        QFETCH(bool, keyMissing);
        QTemporaryDir dir;
        KxService::Options o;
        o.dataDir = dir.path();
        const QString missing = dir.filePath("absent.pem");
        // Exactly one of the two paths points at a file that does not exist. The error must name
        // that path and mention systemd's LoadCredential= setting.
        o.certificate = keyMissing ? QStringLiteral(KX_SOURCE_DIR "/tests/cloud/data/service.pem") : missing;
        o.privateKey = keyMissing ? missing : QStringLiteral(KX_SOURCE_DIR "/tests/cloud/data/service.key");
        KxService tls(o);
        QString error;
        QVERIFY(!tls.start(&error));
        QVERIFY2(error.startsWith("cannot read " + missing + ": "), qPrintable(error));
        QVERIFY2(error.contains("LoadCredential="), qPrintable(error));
    }

    void httpsWorksWithATrustedCertificateOnly()
    {
        QTemporaryDir dir;
        KxService::Options o;
        o.dataDir = dir.path();
        o.database = testServiceDatabase();
        o.store.hashIterations = 10;
        o.certificate = QStringLiteral(KX_SOURCE_DIR "/tests/cloud/data/service.pem");
        o.privateKey = QStringLiteral(KX_SOURCE_DIR "/tests/cloud/data/service.key");
        KxService tls(o);
        QString error;
        QVERIFY2(tls.start(&error), qPrintable(error));
        QVERIFY(tls.rootUrl().startsWith(QLatin1String("https://127.0.0.1:")));

        RegisterAccount c;
        c.setBaseUrl(tls.rootUrl());
        c.ZtPostRegisiterJson(QStringLiteral("tia"), QStringLiteral("tia@example.com"), QStringLiteral("secret1"),
                              QStringLiteral("secret1"));
        // The certificate's CA is not yet trusted, so the connection is refused and the result is
        // -1.
        QCOMPARE(resultOf(&c, &RegisterAccount::sigRegisterRet).value(0).toInt(), -1); // unknown CA: refused

        QFile ca(QStringLiteral(KX_SOURCE_DIR "/tests/cloud/data/ca.pem"));
        QVERIFY(ca.open(QIODevice::ReadOnly));
        // The extra CA applies to clients created from here on. It is cleared at the end so that
        // later tests trust only the defaults.
        ZTAccountManage::setExtraCaCertificates(QSslCertificate::fromDevice(&ca));
        // A new client: a manager keeps its connections, with the trust they were made with.
        RegisterAccount trusting;
        trusting.setBaseUrl(tls.rootUrl());
        trusting.ZtPostRegisiterJson(QStringLiteral("tia"), QStringLiteral("tia@example.com"),
                                     QStringLiteral("secret1"), QStringLiteral("secret1"));
        QCOMPARE(resultOf(&trusting, &RegisterAccount::sigRegisterRet).value(0).toInt(), 0);
        LoginAccount l;
        l.setBaseUrl(tls.rootUrl());
        l.ZtPostLoginJson(QStringLiteral("tia@example.com"), QStringLiteral("secret1"));
        QCOMPARE(resultOf(&l, &LoginAccount::sigLoginRet).value(0).toInt(), 0);
        ZTAccountManage::setExtraCaCertificates({});
    }
};

QTEST_GUILESS_MAIN(TestAccountClient)
#include "tst_accountclient.moc"
