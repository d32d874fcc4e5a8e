// Two kxservice processes on one PostgreSQL database and one shared folder,
// behind nginx on loopback: what a site with many users runs. State written
// through one instance is seen by the other; a killed instance loses nothing
// it acknowledged. Runs where KX_TEST_POSTGRES names a cluster (ctest starts one).
#include "servicedatabase.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {
const std::string kZip = "PK\x05\x06" + std::string(18, '\0'); // an empty archive
// nginx connects to the instances from this address, the only one they trust.
const char *const kProxyAddress = "127.0.0.2";
// Statistics hits per client address and minute: the per-address limit the tests watch.
constexpr int kHitsPerMinute = 3;

// Listening on port 0 lets the system choose a free port. The port is read, then released when s
// goes out of scope. Returns 0 if listening fails.
int freePort()
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}
} // namespace

class ServiceInstances : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The database both instances connect to, so accounts, logins and bindings are shared between
    // them.
    QString m_database;
    // A null pointer means not running. stopProcess skips nulls, so cleanup works even after a
    // failed start.
    std::unique_ptr<QProcess> m_a, m_b, m_nginx;
    int m_portA = 0, m_portB = 0, m_portProxy = 0;

    // Starts kxservice on a system-chosen port and reads the real port from its standard output.
    // It returns null, after logging standard error, if the process exits or goes silent for 30 s
    // before printing the port.
    std::unique_ptr<QProcess> startInstance(const QString &name, int *port)
    {
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(KX_BIN_DIR "/kxservice"));
        // Each instance has its own data folder but shares the "shared" folder and the database.
        // The limit of kHitsPerMinute lets the address test reach 429 quickly.
        p->setArguments({QStringLiteral("--data"), m_dir.filePath(name), QStringLiteral("--shared"),
                         m_dir.filePath(QStringLiteral("shared")), QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--database"), m_database, QStringLiteral("--trusted-proxy"),
                         QLatin1String(kProxyAddress), QStringLiteral("--hash-iterations"), QStringLiteral("10"),
                         QStringLiteral("--hits-per-minute"), QString::number(kHitsPerMinute)});
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start();
        QByteArray out;
        const QRegularExpression re(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"),
                                    QRegularExpression::MultilineOption);
        while (p->waitForReadyRead(30000)) {
            // Output accumulates across reads, so a line that arrives in pieces still matches once
            // it is complete.
            out += p->readAllStandardOutput();
            const auto m = re.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                *port = m.captured(1).toInt();
                return p;
            }
        }
        qWarning("%s", p->readAllStandardError().constData());
        return nullptr;
    }

    static void stopProcess(std::unique_ptr<QProcess> &p)
    {
        if (!p)
            return;
        // Asked first: nginx's master stops its workers only when it is asked,
        // a killed master leaves them serving its port.
        p->terminate();
        // If the process has not stopped within 10 s of being asked, it is killed.
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(10000);
        }
        p.reset();
    }

    // Writes a minimal nginx config that balances over both instances, starts nginx in the
    // foreground, and returns true once its port accepts a connection.
    bool startProxy()
    {
        // The proxy's port is chosen before the config is written, because the config's listen
        // line needs it.
        m_portProxy = freePort();
        const QString dir = m_dir.filePath(QStringLiteral("nginx"));
        QDir().mkpath(dir);
        QFile conf(dir + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // The parts of dist/nginx/kxservice.conf that matter here, on loopback without TLS.
        const QString text = QStringLiteral(
                                 "%1worker_processes 1;\npid %2/nginx.pid;\nerror_log %2/error.log warn;\n"
                                 "events { worker_connections 64; }\n"
                                 "http {\n access_log off;\n client_body_temp_path %2/body;\n"
                                 " proxy_temp_path %2/proxy;\n fastcgi_temp_path %2/fastcgi;\n"
                                 " uwsgi_temp_path %2/uwsgi;\n scgi_temp_path %2/scgi;\n"
                                 " upstream kxservice { server 127.0.0.1:%3; server 127.0.0.1:%4; }\n"
                                 " server {\n  listen 127.0.0.1:%5;\n  client_max_body_size 32m;\n"
                                 "  location / {\n   proxy_pass http://kxservice;\n   proxy_bind %6;\n"
                                 "   proxy_http_version 1.1;\n   proxy_set_header Connection \"\";\n"
                                 "   proxy_set_header X-Forwarded-For $remote_addr;\n"
                                 "   proxy_request_buffering off;\n  }\n }\n}\n")
                                 .arg(::geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), dir)
                                 .arg(m_portA)
                                 .arg(m_portB)
                                 .arg(m_portProxy)
                                 .arg(QLatin1String(kProxyAddress));
        conf.write(text.toUtf8());
        conf.close();
        const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                             {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (nginx.isEmpty()) {
            qWarning("nginx is missing (./kx.sh test installs it)");
            return false;
        }
        m_nginx = std::make_unique<QProcess>();
        // -p and -e keep every nginx file in the temporary folder. "daemon off" keeps nginx as the
        // child process that QProcess can stop.
        m_nginx->start(nginx,
                       {QStringLiteral("-e"), dir + QStringLiteral("/error.log"), QStringLiteral("-p"), dir,
                        QStringLiteral("-c"), conf.fileName(), QStringLiteral("-g"), QStringLiteral("daemon off;")});
        if (!m_nginx->waitForStarted())
            return false;
        // Up when it accepts; it is given as long as a slow machine may need.
        for (int i = 0; i < 300; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_portProxy));
            if (s.waitForConnected(100))
                return true;
            // Gives up at once if nginx has exited, and reports its error log below.
            if (m_nginx->state() != QProcess::Running)
                break;
            QTest::qWait(100);
        }
        QFile log(dir + QStringLiteral("/error.log"));
        log.open(QIODevice::ReadOnly);
        qWarning("nginx did not start: %s", log.readAll().constData());
        return false;
    }

    // Posts JSON to an instance or the proxy, with an optional token. A request that gets no
    // answer becomes code -1.
    static QJsonObject post(int port, const char *path, const QJsonObject &body, const std::string &token = {})
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", token);
        const auto r =
            c.Post(path, headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        if (!r)
            return {{QStringLiteral("code"), -1}};
        return QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    }
    // -99 stands for a reply that has no code, for example a body that is not JSON.
    static int code(const QJsonObject &reply) { return reply.value(QLatin1String("code")).toInt(-99); }
    static QString dataOf(const QJsonObject &reply, const char *key)
    {
        return reply.value(QLatin1String("data")).toObject().value(QLatin1String(key)).toString();
    }
    static QJsonObject account(const QString &email, const QString &password = QStringLiteral("secret1"))
    {
        // The password is sent twice because register takes it together with its repetition.
        return {{"nickname", "n"}, {"email", email}, {"password", password}, {"rePassword", password}};
    }
    // The token a login answers with, in its Authorization header.
    static std::string loginOn(int port, const QString &email)
    {
        httplib::Client c("127.0.0.1", port);
        const QJsonObject body{{"email", email}, {"password", "secret1"}};
        const auto r = c.Post("/v1/user/login", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                              "application/json");
        // Returns an empty string when there is no reply. Callers check for that before using the
        // token.
        return r ? r->get_header_value("Authorization") : std::string();
    }
    // Four fixed leading bytes followed by random bytes up to the given length. For example,
    // archive(64 * 1024) is 65536 bytes, different on every call.
    static std::string archive(int bytes)
    {
        std::string out = "PK\x03\x04";
        while (int(out.size()) < bytes)
            out.push_back(char(QRandomGenerator::global()->bounded(256)));
        return out;
    }
    // Uploads and binds a backup; its download path (empty on failure).
    static QString backUp(int port, const std::string &token, const std::string &bytes)
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        const auto r = c.Post("/v1/file/upload", {{"Authorization", token}},
                              httplib::MultipartFormDataItems{{"file", bytes, "MacroFiles.zip", ""}});
        if (!r)
            return {};
        const QString path = dataOf(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object(), "filePath");
        const QJsonObject saved = post(port, "/v1/driver/macro/config/save",
                                       {{"filePath", path}, {"configContent", "{}"}, {"configType", "macro"}}, token);
        // The path is returned only if the save succeeded. A failed bind gives an empty path, just
        // like a failed upload.
        return code(saved) == 0 ? QUrl(path).path() : QString();
    }
    static std::string download(int port, const QString &path)
    {
        httplib::Client c("127.0.0.1", port);
        const auto r = c.Get(path.toStdString());
        // "(none)" can never equal an archive, whose first bytes are fixed, so a failed download
        // fails the comparison.
        return r && r->status == 200 ? r->body : std::string("(none)");
    }
    static QString boundPath(int port, const std::string &token)
    {
        // The path of the macro archive currently bound to the account, as one instance reports
        // it.
        return QUrl(dataOf(post(port, "/v1/driver/macro/config/get", {}, token), "filePath")).path();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a cluster, every test in the case is skipped instead of failing.
        if (qEnvironmentVariableIsEmpty("KX_TEST_POSTGRES"))
            QSKIP("needs KX_TEST_POSTGRES, the PostgreSQL cluster ctest starts");
        QVERIFY(m_dir.isValid());
        m_database = testServiceDatabase();
        m_a = startInstance(QStringLiteral("a"), &m_portA);
        m_b = startInstance(QStringLiteral("b"), &m_portB);
        QVERIFY(m_a && m_b);
        // The proxy needs both instance ports, so it starts last.
        QVERIFY(startProxy());
    }

    void cleanupTestCase()
    {
        // nginx stops first, so it is no longer forwarding to instances that are about to stop.
        stopProcess(m_nginx);
        stopProcess(m_a);
        stopProcess(m_b);
    }

    void aLoginOnOneInstanceHoldsOnTheOther()
    {
        QCOMPARE(code(post(m_portA, "/v1/user/register", account(QStringLiteral("one@example.com")))), 0);
        const std::string token = loginOn(m_portA, QStringLiteral("one@example.com"));
        QVERIFY(!token.empty());
        // A token issued by A is accepted by B.
        QCOMPARE(code(post(m_portB, "/v1/driver/macro/config/get", {}, token)), 0);
        // Logged out on B: ended on A too.
        post(m_portB, "/v1/user/logout", {}, token);
        // A logout through B ends the token on A too: 10011 is the code an ended login gets.
        QCOMPARE(code(post(m_portA, "/v1/driver/macro/config/get", {}, token)), 10011);
    }

    void anArchiveUploadedThroughOneIsDownloadedThroughTheOther()
    {
        QCOMPARE(code(post(m_portA, "/v1/user/register", account(QStringLiteral("two@example.com")))), 0);
        const std::string token = loginOn(m_portA, QStringLiteral("two@example.com"));
        // 300 KiB is uploaded through A. B then reports the same bound path and returns identical
        // bytes.
        const std::string bytes = archive(300 * 1024);
        const QString path = backUp(m_portA, token, bytes);
        QVERIFY(!path.isEmpty());
        QCOMPARE(boundPath(m_portB, token), path);
        QVERIFY(download(m_portB, path) == bytes);
    }

    void theProxyServesEveryStepAndNamesTheClient()
    {
        QCOMPARE(code(post(m_portProxy, "/v1/user/register", account(QStringLiteral("three@example.com")))), 0);
        const std::string token = loginOn(m_portProxy, QStringLiteral("three@example.com"));
        QVERIFY(!token.empty());
        const std::string bytes = archive(64 * 1024);
        // Round robin: these land on both instances.
        for (int i = 0; i < 2; ++i) {
            const QString path = backUp(m_portProxy, token, bytes);
            QVERIFY(!path.isEmpty());
            QVERIFY(download(m_portProxy, path) == bytes);
        }
    }

    // Per-address limits see the client: X-Forwarded-For is believed from the
    // proxy only, and the count is one over both instances.
    void theClientAddressComesFromTheProxyAlone()
    {
        // Posts one statistics hit with a chosen X-Forwarded-For header. Returns the status, or -1
        // when there is no reply.
        const auto hit = [](int port, const char *forwardedFor) {
            httplib::Client c("127.0.0.1", port);
            const auto r = c.Post("/collect", {{"X-Forwarded-For", forwardedFor}},
                                  "v=1&tid=UA-1-1&cid=abc&t=event&ec=UI&ea=press", "application/x-www-form-urlencoded");
            return r ? r->status : -1;
        };
        // Straight from 127.0.0.1, each claiming another address: all one client.
        const char *const claims[] = {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"};
        // Hits alternate A, B, A and all get 200. The fourth, on B, gets 429, which shows the
        // count is shared and the claimed addresses were ignored.
        for (int i = 0; i < kHitsPerMinute; ++i)
            QCOMPARE(hit(i % 2 ? m_portB : m_portA, claims[i]), 200);
        QCOMPARE(hit(m_portB, claims[3]), 429);
        // Through the proxy the instances see 127.0.0.1 again (not the proxy's
        // 127.0.0.2, which would start a count of its own), whatever the client claims.
        QCOMPARE(hit(m_portProxy, "192.0.2.9"), 429);
    }

    void failedLoginsAndWrongCodesCountAcrossInstances()
    {
        const QString email = QStringLiteral("four@example.com");
        QCOMPARE(code(post(m_portA, "/v1/user/register", account(email))), 0);
        // Three free failures, then a wait: spread over both, they still add up.
        const QJsonObject wrong{{"email", email}, {"password", "wrong12"}};
        // Four wrong passwords, alternating A, B, A, B, each return 10001.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(code(post(i % 2 ? m_portB : m_portA, "/v1/user/login", wrong)), 10001);
        // Even the right password then gets 10015, because the failures added up across both
        // instances.
        QCOMPARE(code(post(m_portA, "/v1/user/login", {{"email", email}, {"password", "secret1"}})), 10015);

        // A code takes five tries in all, wherever they land.
        QCOMPARE(code(post(m_portB, "/v1/user/findPassword", {{"email", email}})), 0);
        const QJsonObject bad{{"email", email}, {"captcha", "not-it"}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(code(post(i % 2 ? m_portB : m_portA, "/v1/user/validatePassword", bad)), 10007);
        QCOMPARE(code(post(m_portA, "/v1/user/validatePassword", bad)), 10008);
    }

    // Killed while a large upload is on its way in: what was acknowledged
    // before stays, on the other instance, and nothing half-written shows.
    void anInstanceKilledMidUploadLosesNothingAcknowledged()
    {
        const QString email = QStringLiteral("five@example.com");
        QCOMPARE(code(post(m_portA, "/v1/user/register", account(email))), 0);
        // Registered on A, logged in and backed up through B, so B is the instance holding the
        // upload.
        const std::string token = loginOn(m_portB, email);
        const std::string kept = archive(128 * 1024);
        const QString path = backUp(m_portB, token, kept);
        QVERIFY(!path.isEmpty());
        const QDir files(m_dir.filePath(QStringLiteral("shared/files")));
        // The files present before the interrupted upload. No new file may appear afterwards.
        const QStringList before = files.entryList(QDir::Files);

        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(m_portB));
        QVERIFY(s.waitForConnected(10000));
        const QByteArray boundary = "kxboundary";
        // The header promises 8,000,000 bytes, but only about 512 KiB of body follows, so B is
        // stopped partway through reading the body.
        QByteArray head =
            "POST /v1/file/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + QByteArray::fromStdString(token) +
            "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: 8000000\r\n\r\n--" +
            boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"MacroFiles.zip\"\r\n\r\nPK\x03\x04";
        s.write(head + QByteArray(512 * 1024, 'x'));
        QVERIFY(s.waitForBytesWritten(10000));
        QVERIFY(m_b->state() == QProcess::Running);
        // B is stopped while its read of the upload body is still open.
        stopProcess(m_b);

        // A still reports the earlier backup and serves its exact bytes.
        QCOMPARE(boundPath(m_portA, token), path);
        QVERIFY(download(m_portA, path) == kept);
        QCOMPARE(files.entryList(QDir::Files), before);
        // B is restarted on a new port, and the existing token still works there.
        m_b = startInstance(QStringLiteral("b"), &m_portB);
        QVERIFY(m_b);
        QCOMPARE(code(post(m_portB, "/v1/driver/macro/config/get", {}, token)), 0);
    }
};

QTEST_GUILESS_MAIN(ServiceInstances)
#include "tst_serviceinstances.moc"
