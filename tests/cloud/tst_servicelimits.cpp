// kxservice as an attacker and an unlucky operator meet it: each test runs a
// service of its own on a loopback port (its data in a temporary folder, its
// clock in the test's hand) and checks that requests stay bounded in memory,
// time and disk, that abuse limits hold per e-mail and per client address,
// and that what it writes cannot be forged or read by others.
#include "service/kxservice.h"
#include "servicedatabase.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Default content of every upload below. The quota test appends zero bytes to it so that an
// archive grows past this 22-byte one.
const std::string kZip = "PK\x05\x06" + std::string(18, '\0'); // an empty archive

// Each test runs one KxService from this holder. Its data folder lies inside a temporary directory
// that is removed with the object. Its clock is the atomic `now` the store reads, so a test moves
// time by adding seconds. The helpers build a fresh httplib client per call, so each request gets
// its own connection unless a test keeps a client for itself.
struct Service {
    QTemporaryDir dir;
    // Seconds the store takes as the current time. The store reads it through the lambda below
    // while the test adds to it, hence atomic. Tests only ever add offsets, so they depend on
    // differences and not on this starting value.
    std::atomic<qint64> now{1'800'000'000};
    // Declared after `dir` and `now`, so it is destroyed first: the service stops before its clock
    // and folder go away. Null when start() failed; ok() tests exactly that, and `error` then
    // holds the reason.
    std::unique_ptr<KxService> service;
    QString error;

    // `tune` runs after the defaults are set, so it can override any of them, dataDir and database
    // included. Ten hash iterations keep registration and login fast.
    explicit Service(const std::function<void(KxService::Options &)> &tune = {})
    {
        KxService::Options o;
        o.dataDir = dir.filePath(QStringLiteral("data"));
        o.database = testServiceDatabase();
        o.store.hashIterations = 10;
        // The lambda keeps `this`, so a Service must stay where it was built for as long as its
        // KxService runs.
        o.store.now = [this] { return now.load(); };
        if (tune)
            tune(o);
        service = std::make_unique<KxService>(o);
        if (!service->start(&error))
            service.reset();
    }
    bool ok() const { return service != nullptr; }
    // Joins "data/" with the name. data(QString()) yields the data folder itself, which the mode
    // checks use.
    QString data(const QString &name) const { return dir.filePath(QStringLiteral("data/") + name); }
    std::unique_ptr<httplib::Client> client() const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", service->port());
        c->set_read_timeout(10, 0);
        c->set_tcp_nodelay(true); // headers and body in one go on a kept-alive connection
        return c;
    }
    // The reply object of a JSON POST ("code" -1 without an answer).
    QJsonObject post(const char *path, const QJsonObject &body, const std::string &token = {}) const
    {
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", token);
        const auto r = client()->Post(path, headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                      "application/json");
        if (!r)
            return {{QStringLiteral("code"), -1}};
        return QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    }
    int code(const char *path, const QJsonObject &body, const std::string &token = {}) const
    {
        // -99 when the reply has no numeric "code", -1 when no reply arrived at all.
        return post(path, body, token).value(QLatin1String("code")).toInt(-99);
    }
    int registerAccount(const QString &email, const QString &password = QStringLiteral("secret1")) const
    {
        return code("/v1/user/register",
                    {{"nickname", "n"}, {"email", email}, {"password", password}, {"rePassword", password}});
    }
    int login(const QString &email, const QString &password) const
    {
        return code("/v1/user/login", {{"email", email}, {"password", password}});
    }
    // The token is the Authorization header of the login reply, passed back verbatim by later
    // calls. Empty when there was no reply or no such header.
    std::string token(const QString &email, const QString &password = QStringLiteral("secret1")) const
    {
        const auto r = client()->Post("/v1/user/login",
                                      QJsonDocument(QJsonObject{{"email", email}, {"password", password}})
                                          .toJson(QJsonDocument::Compact)
                                          .toStdString(),
                                      "application/json");
        return r ? r->get_header_value("Authorization") : std::string();
    }
    // The archive's address, empty when refused.
    QString upload(const std::string &token, const std::string &content = kZip,
                   const char *name = "LocalFile.zip") const
    {
        // Multipart form with a single field "file", the given file name and no content type.
        const auto r = client()->Post("/v1/file/upload", httplib::Headers{{"Authorization", token}},
                                      httplib::MultipartFormDataItems{{"file", content, name, ""}});
        if (!r)
            return {};
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
        // Empty whenever "data" or "filePath" is missing, e.g. when a refusal answers with only a
        // code.
        return o.value(QLatin1String("data")).toObject().value(QLatin1String("filePath")).toString();
    }
    QByteArray log() const
    {
        QFile f(service->logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Scans the whole log and keeps the last match, so after several requests it returns the
    // newest code for that address. The address is escaped so its dots match literally. Empty when
    // the log has no such line.
    QString lastCode(const QString &email) const
    {
        const QRegularExpression re(
            QStringLiteral("verification code for %1: (\\d{6})").arg(QRegularExpression::escape(email)));
        QString code;
        auto it = re.globalMatch(QString::fromUtf8(log()));
        while (it.hasNext())
            code = it.next().captured(1);
        return code;
    }
};

// A raw connection, for what a well-behaved client library never sends.
struct RawConnection {
    // -1 when the socket or the connect failed; send() then returns false and the destructor
    // closes nothing.
    int fd = -1;
    explicit RawConnection(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawConnection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const std::string &text) const
    {
        // MSG_NOSIGNAL turns a write to a connection the service already closed into an error
        // instead of a SIGPIPE that would end the test process. A partial send counts as failure.
        return fd >= 0 && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // What arrives within ms (empty: nothing, or the connection closed).
    std::string receive(int ms, bool *closed = nullptr) const
    {
        std::string out;
        QElapsedTimer t;
        t.start();
        bool ended = false;
        while (!ended && t.elapsed() < ms) {
            pollfd p{fd, POLLIN, 0};
            // The wait is at least 1 ms, so a deadline reached between the loop test and this call
            // never hands poll zero or a negative timeout.
            if (::poll(&p, 1, int(qMax<qint64>(1, ms - t.elapsed()))) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                ended = true;
            else
                out.append(buf, size_t(n));
        }
        if (closed)
            *closed = ended;
        return out;
    }
};

// Permission bits including setuid, setgid and sticky, or 0 when lstat fails. No expected mode
// below is 0, so a missing path always fails the comparison. lstat reports a symlink's own mode
// rather than its target's.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

// Every slot builds its own Service (or KxService), so limits, accounts and files never carry from
// one test to another.
class TestServiceLimits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each range would be built in memory: more than one is refused, one is served.
    void aReplyCarriesAtMostOneRange_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("bytes");
        // 200 copies of "0-," plus a final "0-" make 201 ranges, each covering the whole 1 MiB
        // image. Served, that would be about 201 MiB; instead 416 with an empty body is expected.
        QTest::newRow("image, many ranges")
            << "image" << QString(QStringLiteral("0-,").repeated(200) + "0-") << 416 << 0;
        QTest::newRow("image, one range") << "image"
                                          << "0-99" << 206 << 100;
        QTest::newRow("archive, many ranges") << "archive"
                                              << "0-,0-,0-,0-" << 416 << 0;
        // A single range of the 22-byte archive is served: bytes 0 to 3 give 206 and four bytes.
        QTest::newRow("archive, one range") << "archive"
                                            << "0-3" << 206 << 4;
    }
    void aReplyCarriesAtMostOneRange()
    {
        QFETCH(QString, what);
        QFETCH(QString, range);
        QFETCH(int, status);
        QFETCH(int, bytes);
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        std::string path;
        // A 1 MiB file written under data/images is reachable at /images/fw.bin. The archive case
        // serves a file first uploaded by an account.
        if (what == QLatin1String("image")) {
            QVERIFY(QDir().mkpath(s.data(QStringLiteral("images"))));
            QFile image(s.data(QStringLiteral("images/fw.bin")));
            QVERIFY(image.open(QIODevice::WriteOnly));
            image.write(QByteArray(1024 * 1024, 'x'));
            image.close();
            path = "/images/fw.bin";
        } else {
            QCOMPARE(s.registerAccount(QStringLiteral("r@example.com")), 0);
            const QString url = s.upload(s.token(QStringLiteral("r@example.com")));
            QVERIFY(!url.isEmpty());
            // Only the path of the returned address is used, since the client already points at
            // the service's host and port.
            path = QUrl(url).path().toStdString();
        }
        const auto r = s.client()->Get(path.c_str(), {{"Range", "bytes=" + range.toStdString()}});
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(int(r->body.size()), bytes);
    }

    // More slow clients than workers of the old server: the rest still gets through.
    void slowClientsLeaveRoomForOthers()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        std::vector<std::unique_ptr<RawConnection>> slow;
        // Each of the nine connections sends a request line and one header but never the empty
        // line that ends the headers. All nine stay mid-request while the client below asks for a
        // version.
        for (int i = 0; i < 9; ++i) {
            slow.push_back(std::make_unique<RawConnection>(s.service->port()));
            QVERIFY(slow.back()->send("POST /v1/user/login HTTP/1.1\r\nHost: x\r\n"));
        }
        auto c = s.client();
        // One-second timeouts: a reply queued behind the nine stalled connections would make Post
        // return nothing and fail the QVERIFY.
        c->set_connection_timeout(1, 0);
        c->set_read_timeout(1, 0);
        const auto r = c->Post("/v1/driver/version", R"({"versionType":"none"})", "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
    }

    // The headers have a deadline as a whole: one line at a time does not keep a
    // request alive; over HTTPS, neither does a handshake that never ends.
    void aRequestDripFedHeaderByHeaderIsCutOff_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https, stalled handshake") << true;
    }
    void aRequestDripFedHeaderByHeaderIsCutOff()
    {
        QFETCH(bool, tls);
        Service s([tls](KxService::Options &o) {
            // The whole header block must arrive within one second.
            o.server.headerSecs = 1;
            if (tls) {
                o.certificate = QStringLiteral(KX_SOURCE_DIR "/tests/cloud/data/service.pem");
                o.privateKey = QStringLiteral(KX_SOURCE_DIR "/tests/cloud/data/service.key");
            }
        });
        QVERIFY2(s.ok(), qPrintable(s.error));
        RawConnection slow(s.service->port());
        // Over TLS this is no handshake the service can finish: it waits for more.
        QVERIFY(slow.send(tls ? std::string("\x16\x03\x01", 3) : "POST /v1/user/login HTTP/1.1\r\n"));
        bool closed = false;
        // Up to 50 rounds of 200 ms, about 10 s. Over HTTP each round adds one more header line,
        // so the connection is never idle, yet it must still be closed once the header deadline
        // passes.
        for (int i = 0; i < 50 && !closed; ++i) {
            if (!tls)
                slow.send("X-Slow: 1\r\n");
            slow.receive(200, &closed);
        }
        QVERIFY(closed); // within 10 s, at 5 reads a second each in time
    }

    void connectionsPerClientAddressAreCapped()
    {
        Service s([](KxService::Options &o) { o.server.perAddress = 2; });
        QVERIFY2(s.ok(), qPrintable(s.error));
        std::vector<std::unique_ptr<RawConnection>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(std::make_unique<RawConnection>(s.service->port()));
            QVERIFY(open.back()->send("POST /x HTTP/1.1\r\n"));
        }
        // The one over the cap is closed before anything is read; the others wait for more.
        int closed = 0;
        // Each connection is polled for 10 ms per round, for at most 100 rounds. The loop ends
        // after the first round in which anything closed, so exactly one close in that round is
        // required; two would also fail the check.
        for (int round = 0; round < 100 && !closed; ++round) {
            for (auto &c : open) {
                bool ended = false;
                c->receive(10, &ended);
                closed += ended;
            }
        }
        QCOMPARE(closed, 1);
    }

    void aBadContentLengthIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("headers");
        // Each set leaves the body length ambiguous or invalid: repeated, negative, non-numeric,
        // or combined with chunked encoding.
        QTest::newRow("two lengths") << "Content-Length: 2\r\nContent-Length: 2\r\n";
        QTest::newRow("negative") << "Content-Length: -1\r\n";
        QTest::newRow("not a number") << "Content-Length: 2x\r\n";
        QTest::newRow("with chunks") << "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n";
    }
    void aBadContentLengthIsRefusedAtOnce()
    {
        QFETCH(QString, headers);
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        RawConnection c(s.service->port());
        // The headers end with the empty line but no body follows. The 400 must come without the
        // service waiting for body bytes it might expect.
        QVERIFY(c.send("POST /v1/user/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                       headers.toStdString() + "\r\n"));
        // At once, and the connection ends (what follows is no request of its own).
        bool closed = false;
        const std::string reply = c.receive(5000, &closed);
        // rfind with position 0 is a starts-with check on the status line.
        QVERIFY2(reply.rfind("HTTP/1.1 400", 0) == 0, reply.c_str());
        QVERIFY(closed);
    }

    // From the fourth failure on, each makes the next try wait twice as long; the
    // right password does not pass while the wait lasts.
    void failedLoginsAreDelayed()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        const QString e = QStringLiteral("slow@example.com");
        QCOMPARE(s.registerAccount(e), 0);
        // Four failures at the same clock second. Each answers 10001, the plain wrong-password
        // reply.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(s.login(e, QStringLiteral("wrong-pw")), 10001);
        // The fourth failure imposes a wait, so even the right password gets 10015.
        QCOMPARE(s.login(e, QStringLiteral("secret1")), 10015);
        s.now += 2;
        // Two seconds later the wait has passed: the attempt is checked again (10001). It is the
        // fifth failure, and it starts a 4 s wait.
        QCOMPARE(s.login(e, QStringLiteral("wrong-pw")), 10001);
        QCOMPARE(s.login(e, QStringLiteral("secret1")), 10015);
        s.now += 3;
        QCOMPARE(s.login(e, QStringLiteral("secret1")), 10015); // 4 s this time
        // 3 s plus 1 s reaches the 4 s wait, so the right password now passes.
        s.now += 1;
        QCOMPARE(s.login(e, QStringLiteral("secret1")), 0);
        // A success starts the count again.
        QCOMPARE(s.login(e, QStringLiteral("wrong-pw")), 10001);
        QCOMPARE(s.login(e, QStringLiteral("secret1")), 0);
    }

    // A new code brings no fresh tries: wrong codes count per e-mail across codes.
    void wrongCodesAreCountedPerAccountAcrossNewCodes()
    {
        // Six wrong codes per address in all. Two rounds of three below use them up exactly.
        Service s([](KxService::Options &o) { o.store.limits.wrongCodesPerEmail = 6; });
        QVERIFY2(s.ok(), qPrintable(s.error));
        const QString e = QStringLiteral("code@example.com");
        QCOMPARE(s.registerAccount(e), 0);
        // Returns a six-digit string that is never the real code: "111111" if the code happens to
        // be "000000", else "000000".
        auto wrongFor = [](const QString &code) {
            return code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        };
        for (int round = 0; round < 2; ++round) {
            // Each round asks for a new code and reads it from the log, then spends three wrong
            // guesses on it (10007 each).
            QCOMPARE(s.code("/v1/user/findPassword", {{"email", e}}), 0);
            const QString code = s.lastCode(e);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(s.code("/v1/user/validatePassword", {{"email", e}, {"captcha", wrongFor(code)}}), 10007);
        }
        // The third code request, the last the hourly request limit allows (see
        // codeRequestsAreLimited). Requesting still works, but checking the right code is refused.
        QCOMPARE(s.code("/v1/user/findPassword", {{"email", e}}), 0);
        const QString code = s.lastCode(e);
        QCOMPARE(s.code("/v1/user/validatePassword", {{"email", e}, {"captcha", code}}), 10015);
        // Setting a new password with the right code is refused too, so the exhausted count also
        // protects the password change itself.
        QCOMPARE(s.code("/v1/user/newPassword", {{"email", e}, {"captcha", code}, {"password", "hacked1"}}), 10015);
        // A day later the address may try again.
        s.now += 24 * 3600 + 1;
        QCOMPARE(s.code("/v1/user/findPassword", {{"email", e}}), 0);
        QCOMPARE(s.code("/v1/user/validatePassword", {{"email", e}, {"captcha", s.lastCode(e)}}), 0);
    }

    void codeRequestsAreLimited()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        const QString e = QStringLiteral("ask@example.com");
        QCOMPARE(s.registerAccount(e), 0);
        // Three requests per address are allowed. The fourth within the hour gets 10015, and 3601
        // s later another passes.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(s.code("/v1/user/findPassword", {{"email", e}}), 0);
        QCOMPARE(s.code("/v1/user/findPassword", {{"email", e}}), 10015);
        s.now += 3601;
        QCOMPARE(s.code("/v1/user/findPassword", {{"email", e}}), 0);
    }

    // Whether an address has an account is not told by any answer.
    void knownAndUnknownAddressesAnswerAlike_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("known");
        QTest::addColumn<QJsonObject>("unknown");
        QTest::newRow("login") << "/v1/user/login" << QJsonObject{{"email", "me@example.com"}, {"password", "nope123"}}
                               << QJsonObject{{"email", "ghost@example.com"}, {"password", "nope123"}};
        QTest::newRow("find password") << "/v1/user/findPassword" << QJsonObject{{"email", "me@example.com"}}
                                       << QJsonObject{{"email", "ghost@example.com"}};
        QTest::newRow("register") << "/v1/user/register"
                                  << QJsonObject{{"nickname", "x"},
                                                 {"email", "me@example.com"},
                                                 {"password", "secret9"},
                                                 {"rePassword", "secret9"}}
                                  << QJsonObject{{"nickname", "x"},
                                                 {"email", "ghost@example.com"},
                                                 {"password", "secret9"},
                                                 {"rePassword", "secret9"}};
        QTest::newRow("check a code") << "/v1/user/validatePassword"
                                      << QJsonObject{{"email", "me@example.com"}, {"captcha", "123456"}}
                                      << QJsonObject{{"email", "ghost@example.com"}, {"captcha", "123456"}};
    }
    void knownAndUnknownAddressesAnswerAlike()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, known);
        QFETCH(QJsonObject, unknown);
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("me@example.com")), 0);
        const QByteArray p = path.toLatin1();
        // The whole reply objects are compared, so code, message and any data must match for the
        // registered and the unknown address.
        QCOMPARE(s.post(p.constData(), known), s.post(p.constData(), unknown));
        // The wrong-password login, the registration attempt with a new password and the wrong
        // code left the account's original password working.
        QCOMPARE(s.login(QStringLiteral("me@example.com"), QStringLiteral("secret1")), 0); // unchanged
    }

    // Anyone may ask for codes: the log (and the database's journal) stay small.
    void manyRecoveryRequestsLeaveTheLogSmall()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("flood@example.com")), 0);
        auto c = s.client();
        // All 3000 requests go over one kept-alive connection, so connection handling does not
        // dominate the run.
        c->set_keep_alive(true);
        const std::string body = R"({"email":"flood@example.com"})";
        int refused = 0;
        for (int i = 0; i < 3000; ++i) {
            const auto r = c->Post("/v1/user/findPassword", body, "application/json");
            QVERIFY(r);
            // Counts replies whose body contains "10015" anywhere. Only the first three requests
            // may pass the hourly limit.
            refused += r->body.find("10015") != std::string::npos;
        }
        QCOMPARE(refused, 3000 - 3);
        // Under 4 KiB after 2997 refusals means a refused request does not add a log line each
        // time.
        QVERIFY2(s.log().size() < 4096, s.log().constData());
        // The SQLite write-ahead log stays at most 2 MiB. A missing file reports size 0 and passes
        // too.
        QVERIFY(QFileInfo(s.data(QStringLiteral("accounts.sqlite-wal"))).size() <= 2 * 1024 * 1024);
    }

    void theLogIsRotatedAtItsSize()
    {
        Service s([](KxService::Options &o) {
            o.maxLogBytes = 2000;
            o.store.limits.registrationsPerAddressHour = 100;
        });
        QVERIFY2(s.ok(), qPrintable(s.error));
        for (int i = 0; i < 80; ++i)
            QCOMPARE(s.registerAccount(QStringLiteral("r%1@example.com").arg(i)), 0);
        QVERIFY(QFileInfo(s.service->logPath()).size() <= 2000);
        // A missing file reports size 0 and would pass this check alone. The next line requires
        // that at least one rotation happened.
        QVERIFY(QFileInfo(s.service->logPath() + QStringLiteral(".1")).size() <= 2000);
        QVERIFY(QFileInfo::exists(s.service->logPath() + QStringLiteral(".1")));
    }

    void aSecondBackupReplacesTheFirstOnDisk()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("b@example.com")), 0);
        const std::string token = s.token(QStringLiteral("b@example.com"));
        const QDir files(s.data(QStringLiteral("files")));
        // Each round uploads and then binds the archive to a saved profile. One file after the
        // second round means the new binding replaced the first archive on disk.
        for (int i = 0; i < 2; ++i) {
            const QString url = s.upload(token);
            QVERIFY(!url.isEmpty());
            QCOMPARE(s.code("/v1/driver/config2/save",
                            {{"filePath", url}, {"configContent", ""}, {"configType", "kx520"}}, token),
                     0);
            QCOMPARE(files.entryList(QDir::Files).size(), 1);
        }
        // An upload never bound is replaced by the next one of its name.
        s.upload(token);
        s.upload(token);
        QCOMPARE(files.entryList(QDir::Files).size(), 2);
    }

    void anAccountsBackupsHaveAQuota()
    {
        // The quota is 100 bytes per account. The first archive is 82 bytes (22 + 60), and a
        // second of the same size would make 164.
        Service s([](KxService::Options &o) { o.store.quotaBytes = 100; });
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("q@example.com")), 0);
        const std::string token = s.token(QStringLiteral("q@example.com"));
        QVERIFY(!s.upload(token, kZip + std::string(60, '\0')).isEmpty());
        // Uploaded under another name so that it cannot replace the first archive; it must be
        // refused with 10017, and no second file is written.
        const auto r = s.client()->Post(
            "/v1/file/upload", httplib::Headers{{"Authorization", token}},
            httplib::MultipartFormDataItems{{"file", kZip + std::string(60, '\0'), "MacroFiles.zip", ""}});
        QVERIFY(r);
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("code").toInt(), 10017);
        QCOMPARE(QDir(s.data(QStringLiteral("files"))).entryList(QDir::Files).size(), 1);
    }

    // 10011 is how the programs learn that a login has ended, on every path that takes one.
    void anEndedLoginIs10011Everywhere_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("save profile") << "/v1/driver/config2/save"
                                      << QJsonObject{{"filePath", "x"}, {"configContent", ""}, {"configType", "kx520"}};
        QTest::newRow("save macros") << "/v1/driver/macro/config/save"
                                     << QJsonObject{{"filePath", "x"}, {"configContent", ""}, {"configType", ""}};
        QTest::newRow("query profile") << "/v1/driver/config2/get" << QJsonObject{{"configType", "kx520"}};
        QTest::newRow("query macros") << "/v1/driver/macro/config/get" << QJsonObject{};
        QTest::newRow("change password") << "/v1/user/updatePassword"
                                         << QJsonObject{{"email", "t@example.com"},
                                                        {"password", "secret1"},
                                                        {"rePassword", "secret2"}};
        QTest::newRow("upload") << "/v1/file/upload" << QJsonObject{};
    }
    void anEndedLoginIs10011Everywhere()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("t@example.com")), 0);
        const std::string token = s.token(QStringLiteral("t@example.com"));
        // Two days without use. The renewal test shows that uses 20 h apart keep a token alive,
        // but this gap ends it.
        s.now += 2 * 24 * 3600; // unused for longer than a token lives
        if (path.endsWith(QLatin1String("upload"))) {
            // upload() returns an empty address on any refusal, so the raw request below reads the
            // actual code.
            QCOMPARE(s.upload(token), QString());
            const auto r = s.client()->Post("/v1/file/upload", httplib::Headers{{"Authorization", token}},
                                            httplib::MultipartFormDataItems{{"file", kZip, "LocalFile.zip", ""}});
            QVERIFY(r);
            QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("code").toInt(), 10011);
            return;
        }
        const QByteArray p = path.toLatin1();
        QCOMPARE(s.code(p.constData(), body, token), 10011);
        // A token that was never issued gets the same answer as an expired one.
        QCOMPARE(s.code(p.constData(), body, "made-up"), 10011);
    }

    void aTokenInUseIsRenewedAndLoggingOutEndsIt()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("u@example.com")), 0);
        const std::string token = s.token(QStringLiteral("u@example.com"));
        const QJsonObject query{{"configType", "kx520"}};
        for (int day = 0; day < 3; ++day) {
            // Three uses 20 h apart, 60 h in all, longer than the gap that ended the token above.
            // Each use therefore pushes its end further out.
            s.now += 20 * 3600;
            QCOMPARE(s.code("/v1/driver/config2/get", query, token), 0);
        }
        // Logging out ends the token at once, without any clock change.
        QCOMPARE(s.code("/v1/user/logout", {}, token), 0);
        QCOMPARE(s.code("/v1/driver/config2/get", query, token), 10011);
    }

    // A line break in what a client sends cannot start a line of the log.
    void aForgedLogLineIsEscaped()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("victim@example.com")), 0);
        // The address carries a line break followed by text shaped like a log line that discloses
        // a code. Both calls' answers are ignored; only what reaches the log matters.
        const QString forged =
            QStringLiteral("x@example.com\n2026-01-01T00:00:00 verification code for victim@example.com: 123456");
        s.code("/v1/user/findPassword", {{"email", forged}});
        s.code("/v1/user/login", {{"email", forged}, {"password", "x"}});
        // No line of the log may start with the forged prefix. The next check shows the line break
        // written as the four characters \x0a instead.
        for (const QByteArray &line : s.log().split('\n'))
            QVERIFY2(!line.startsWith("2026-01-01T00:00:00"), line.constData());
        QVERIFY(s.log().contains("x@example.com\\x0a2026"));
    }

    void itsFilesAreItsOwnersOnly()
    {
        Service s;
        QVERIFY2(s.ok(), qPrintable(s.error));
        QCOMPARE(s.registerAccount(QStringLiteral("o@example.com")), 0);
        QVERIFY(!s.upload(s.token(QStringLiteral("o@example.com"))).isEmpty());
        // data(QString()) ends in "data/", and lstat on that path reports the folder itself.
        QCOMPARE(modeOf(s.data(QString())), mode_t(0700));
        QCOMPARE(modeOf(s.data(QStringLiteral("files"))), mode_t(0700));
        if (qEnvironmentVariableIsEmpty("KX_TEST_POSTGRES")) // else the accounts are on the database server
            QCOMPARE(modeOf(s.data(QStringLiteral("accounts.sqlite"))), mode_t(0600));
        QCOMPARE(modeOf(s.service->logPath()), mode_t(0600));
        const QStringList archives = QDir(s.data(QStringLiteral("files"))).entryList(QDir::Files);
        QCOMPARE(archives.size(), 1);
        // The only stored archive is readable and writable by its owner alone.
        QCOMPARE(modeOf(s.data(QStringLiteral("files/")) + archives.first()), mode_t(0600));
        // The log names no archive address.
        QVERIFY(!s.log().contains(QFileInfo(archives.first()).baseName().toLatin1()));
    }

    // A folder others can write to is refused, and its mode left alone.
    void aSharedFolderIsRefusedAndLeftAsItIs()
    {
        // A bare KxService instead of Service, because this start is meant to fail and the
        // folder's mode must be set before it.
        QTemporaryDir dir;
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        // World-writable with the sticky bit set. The start must be refused with "others can
        // write" and leave these bits untouched.
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        KxService::Options o;
        o.dataDir = shared;
        o.database = testServiceDatabase();
        KxService service(o);
        QString error;
        QVERIFY(!service.start(&error));
        QVERIFY2(error.contains(QLatin1String("others can write")), qPrintable(error));
        QCOMPARE(modeOf(shared), mode_t(01777));
        // An existing private folder keeps its mode too.
        const QString own = dir.filePath(QStringLiteral("own"));
        QVERIFY(QDir().mkpath(own));
        // 0750 lets the group read, but no one but the owner writes. It is accepted, and the start
        // does not tighten it to 0700.
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0750), 0);
        o.dataDir = own;
        KxService ok(o);
        QVERIFY2(ok.start(&error), qPrintable(error));
        QCOMPARE(modeOf(own), mode_t(0750));
    }

    void anIPv6AddressIsWrittenInBrackets()
    {
        KxService::Options o;
        o.host = QStringLiteral("::1");
        // The service is never started here, so the port in the address is 0. Brackets keep the
        // IPv6 address's colons apart from the port's.
        QCOMPARE(KxService(o).rootUrl(), QStringLiteral("http://[::1]:0"));
        o.host = QStringLiteral("127.0.0.1");
        QCOMPARE(KxService(o).rootUrl(), QStringLiteral("http://127.0.0.1:0"));
    }

    void statisticsAreBoundedInBytesAndPerAddress()
    {
        Service s([](KxService::Options &o) {
            // The stored bodies and user agents may total at most 1000 bytes, and an address may
            // send at most 20 hits a minute.
            o.maxStoredHitBytes = 1000;
            o.store.limits.hitsPerAddressMinute = 20;
        });
        QVERIFY2(s.ok(), qPrintable(s.error));
        auto c = s.client();
        // The body is 92 bytes (32 of fields plus 60), so the 20 accepted hits cannot all be
        // stored within 1000 bytes. The oldest give way.
        const std::string hit = "v=1&tid=UA-1-1&cid=c&t=event&ea=" + std::string(60, 'a');
        QList<int> statuses;
        for (int i = 0; i < 21; ++i) {
            const auto r = c->Post("/collect", hit, "application/x-www-form-urlencoded");
            QVERIFY(r);
            statuses << r->status;
        }
        // Exactly the first 20 of 21 pass; the 21st in the same minute gets 429.
        QCOMPARE(statuses.count(200), 20);
        QCOMPARE(statuses.last(), 429);
        qint64 bytes = 0;
        for (const auto &h : s.service->collectedHits())
            bytes += h.body.toUtf8().size() + h.userAgent.toUtf8().size();
        QVERIFY(bytes <= 1000);
        QVERIFY(s.service->collectedHits().size() >= 5); // the newest that fit
        // 61 s later a new minute has begun, and the same address is accepted again.
        s.now += 61;
        QCOMPARE(c->Post("/collect", hit, "application/x-www-form-urlencoded")->status, 200);
    }

    // Only the named proxy's X-Forwarded-For names the client; from anyone
    // else it is the client's own claim and changes nothing.
    void forwardedAddressesAreBelievedFromTheTrustedProxyOnly_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("believed");
        QTest::newRow("no proxy") << QString() << false;
        QTest::newRow("another proxy") << QStringLiteral("127.0.0.9") << false;
        QTest::newRow("this client is the proxy") << QStringLiteral("127.0.0.1") << true;
    }
    void forwardedAddressesAreBelievedFromTheTrustedProxyOnly()
    {
        QFETCH(QString, proxy);
        QFETCH(bool, believed);
        Service s([&](KxService::Options &o) {
            o.trustedProxy = proxy;
            // Two hits per address and minute, so the third from one address is refused.
            o.store.limits.hitsPerAddressMinute = 2;
        });
        QVERIFY2(s.ok(), qPrintable(s.error));
        const auto hit = [&](const char *from) {
            const auto r = s.client()->Post("/collect", {{"X-Forwarded-For", from}},
                                            "v=1&tid=UA-1-1&cid=c&t=event&ea=x", "application/x-www-form-urlencoded");
            return r ? r->status : -1;
        };
        // The last entry is the one the proxy wrote; one a client sent before it is not.
        QCOMPARE(hit("198.51.100.1, 192.0.2.1"), 200);
        QCOMPARE(hit("198.51.100.1, 192.0.2.1"), 200);
        QCOMPARE(hit("198.51.100.1, 192.0.2.1"), 429);
        QCOMPARE(hit("198.51.100.1, 192.0.2.2"), believed ? 200 : 429);
        // Garbage is not an address: the connection's address counts (fresh
        // when the proxy's other hits counted for the addresses it named).
        QCOMPARE(hit("not-an-address"), believed ? 200 : 429);
        QCOMPARE(hit("not-an-address"), believed ? 200 : 429);
        QCOMPARE(hit("not-an-address"), 429);
        // The proxy carries every client: its connections are not capped per address.
        Service capped([&](KxService::Options &o) {
            o.trustedProxy = proxy;
            o.server.perAddress = 2;
        });
        QVERIFY2(capped.ok(), qPrintable(capped.error));
        std::vector<std::unique_ptr<RawConnection>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(std::make_unique<RawConnection>(capped.service->port()));
            QVERIFY(open.back()->send("POST /x HTTP/1.1\r\n"));
        }
        int closed = 0;
        for (int round = 0; round < 100 && !closed; ++round) {
            for (auto &c : open) {
                bool ended = false;
                c->receive(10, &ended);
                closed += ended;
            }
        }
        QCOMPARE(closed, believed ? 0 : 1);
    }

    // A database it cannot use stops the start with a reason, and the reason
    // never repeats a password given in the address.
    void aDatabaseItCannotReachIsReportedWithoutItsPassword_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("reason");
        // The address carries the password "sekret", which must not appear in the error.
        QTest::newRow("no server there") << QStringLiteral("postgresql://kx:sekret@/kx?host=/nonexistent/kxtest")
                                         << QStringLiteral("cannot connect to the database");
        QTest::newRow("not an address") << QStringLiteral("/var/lib/kx.db") << QStringLiteral("postgresql:// address");
    }
    void aDatabaseItCannotReachIsReportedWithoutItsPassword()
    {
        QFETCH(QString, database);
        QFETCH(QString, reason);
        Service s([&](KxService::Options &o) { o.database = database; });
        QVERIFY(!s.ok());
        QVERIFY2(s.error.contains(reason), qPrintable(s.error));
        QVERIFY2(!s.error.contains(QLatin1String("sekret")), qPrintable(s.error));
    }

    // A database from before the schema had versions is upgraded in place:
    // its accounts log in, and its statistics count in the byte bound.
    void anUnversionedDatabaseIsUpgraded()
    {
        if (!qEnvironmentVariableIsEmpty("KX_TEST_POSTGRES"))
            QSKIP("an SQLite file's history; the PostgreSQL schema started with versions");
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        // The folder created by mkpath gets its mode from the umask, and a folder others can write
        // to could be refused. 0700 keeps the start from failing for that reason.
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0700) == 0);
        {
            Service first([&](KxService::Options &o) { o.dataDir = data; });
            QVERIFY2(first.ok(), qPrintable(first.error));
            QCOMPARE(first.registerAccount(QStringLiteral("old@example.com")), 0);
        }
        // Back to how that file looked: no version table, no hit sizes, no totals.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(data + QStringLiteral("/accounts.sqlite")).constData(), &db),
                 SQLITE_OK);
        // Removes the version and totals tables and the hits' byte column. Then it inserts one hit
        // whose body and user agent total 6 bytes.
        for (const char *sql : {"DROP TABLE schema_version", "DROP TABLE totals", "ALTER TABLE hits DROP COLUMN bytes",
                                "INSERT INTO hits(received, type, body, user_agent) VALUES(1, 'event', 'abcd', 'ua')"})
            QVERIFY2(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
        sqlite3_close(db);

        Service again([&](KxService::Options &o) {
            o.dataDir = data;
            o.maxStoredHitBytes = 30; // the old hit (6 bytes) or the new one (29), not both
        });
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(again.login(QStringLiteral("old@example.com"), QStringLiteral("secret1")), 0);
        // The old hit survives the upgrade and is still listed.
        QCOMPARE(again.service->collectedHits().size(), 1);
        const auto r = again.client()->Post("/collect", {{"User-Agent", "t"}}, "v=1&tid=UA-1-1&cid=c&t=event",
                                            "application/x-www-form-urlencoded");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // The new hit pushed the old one out: its bytes were counted.
        const auto hits = again.service->collectedHits();
        // Only the new hit remains, so the old one's 6 bytes were counted against the 30-byte
        // bound after the upgrade.
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().body, QStringLiteral("v=1&tid=UA-1-1&cid=c&t=event"));
    }
};

// Creates the application object and runs every private slot. A slot with a _data companion runs
// once per row.
QTEST_MAIN(TestServiceLimits)
#include "tst_servicelimits.moc"
