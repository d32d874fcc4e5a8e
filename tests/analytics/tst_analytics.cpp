// The usage statistics client against kxservice's /collect and against
// loopback services that answer as a case needs. Every client here is one of
// its own with a send interval of an hour: the cases start each round
// themselves (postMessage), so nothing depends on a timer firing in time.
#include "analytics/analyticsconfig.h"
#include "analytics/gaevents.h"
#include "analytics/ganalytics.h"
#include "analytics/googleanalyticsadaptor.h"
#include "service/kxservice.h"
#include "servicedatabase.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include "loopbackhttp.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <memory>
#include <mutex>
#include <vector>

namespace {
// Upper bound for every wait on a request or signal in these cases, in milliseconds (ten seconds),
// so a slow machine delays a case rather than failing it.
constexpr int kWaitMs = 10000;
// 3 600 000 ms: long enough that the client's own timer never fires during a case, except where a
// case shortens the interval on purpose.
constexpr int kHour = 3600 * 1000;
// Default tracking id of client(); cases compare it with the "tid" field of what arrives.
const QString kTrackingId = QStringLiteral("UA-1234-5");

// A form body as a map ("+" is a space).
QMap<QString, QString> fields(const QString &body)
{
    // Later pairs with the same name overwrite earlier ones, so a duplicate name keeps its last
    // value.
    QMap<QString, QString> out;
    for (const QString &pair : body.split(QLatin1Char('&'))) {
        // A pair without '=' gives eq == -1; left(-1) and mid(0) then both return the whole pair,
        // so "abc" maps to "abc".
        const int eq = pair.indexOf(QLatin1Char('='));
        QByteArray name = pair.left(eq).toUtf8(), value = pair.mid(eq + 1).toUtf8();
        // '+' becomes a space before percent decoding, so an encoded "%2B" still decodes to a
        // literal plus: "ec=a+b&ea=c" gives {ec: "a b", ea: "c"}.
        out.insert(QUrl::fromPercentEncoding(name.replace('+', ' ')),
                   QUrl::fromPercentEncoding(value.replace('+', ' ')));
    }
    return out;
}

// A collector that records what it got and answers with the status it is told.
struct Collector : LoopbackHttpServer {
    // Guards both vectors: the handler runs on the server's thread while the test reads them on
    // its own.
    std::mutex lock;
    std::vector<std::string> bodies;
    std::vector<std::string> connectionHeaders;
    // Read by the handler on each request, so a case can switch the answer between rounds (500,
    // then 200).
    std::atomic<int> status{200};
    Collector()
    {
        server.Post("/collect", [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> g(lock);
                bodies.push_back(req.body);
                // Kept per request so a case can check that a round keeps the connection open only
                // while more hits are queued.
                connectionHeaders.push_back(req.get_header_value("Connection"));
            }
            res.status = status;
        });
    }
    QString endpoint() const { return root() + QStringLiteral("/collect"); }
    // Parses the i-th body received; bodies.at throws if fewer than i + 1 requests have arrived.
    QMap<QString, QString> hit(size_t i)
    {
        std::lock_guard<std::mutex> g(lock);
        return fields(QString::fromStdString(bodies.at(i)));
    }
};

// A loopback address where nothing listens.
QString refusingEndpoint()
{
    // Binds an ephemeral port only to learn a free number, then closes it so a connection there is
    // refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/collect").arg(port);
}
} // namespace

class TestAnalytics : public QObject
{
    Q_OBJECT
    QTemporaryDir m_serviceDir;
    // One service for the whole run, started once in initTestCase; cases that count its hits first
    // take the size they start from.
    std::unique_ptr<KxService> m_service;
    // Recreated for every case in init, so system.ini and the identity file start absent each
    // time.
    std::unique_ptr<QTemporaryDir> m_root;
    // Fake clock shared by all clients; advancing it between queueing and sending makes the "qt"
    // field an exact, checkable number.
    qint64 m_now = 1000000;

    std::unique_ptr<GAnalytics> client(const QString &endpoint, bool consent = true,
                                       const QString &trackingId = kTrackingId)
    {
        auto c = std::make_unique<GAnalytics>();
        c->setSendInterval(kHour);
        // The lambda captures this, not the value, so a later change to m_now is seen by a client
        // that already exists.
        c->setClock([this] { return m_now; });
        // The client's identity is kept in this file; two clients on the same file report the same
        // client id.
        c->setIdentityFile(m_root->filePath(QStringLiteral("system/mouse.ini")));
        c->setTrackingID(trackingId);
        c->setEndpoint(endpoint);
        c->setConsent(consent);
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_serviceDir.isValid());
        KxService::Options o;
        o.dataDir = m_serviceDir.path();
        o.database = testServiceDatabase();
        o.store.hashIterations = 10;
        m_service = std::make_unique<KxService>(o);
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
    }
    // Clearing KX_ANALYTICS_URL keeps a case that set it from changing the endpoint seen by the
    // next case.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        KxPaths::setDataRootOverride(m_root->path());
        qunsetenv("KX_ANALYTICS_URL");
    }
    // Drops the override so nothing after the run resolves paths into a removed temporary folder.
    void cleanupTestCase() { KxPaths::setDataRootOverride(QString()); }

    // Each row takes away one requirement, or gives an address the rules refuse, and nothing may
    // be sent.
    void nothingIsSentWithoutConsentAddressAndTrackingId_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("endpoint"); // "loopback": the counting service
        QTest::addColumn<QString>("trackingId");
        QTest::newRow("no consent") << false << "loopback" << kTrackingId;
        QTest::newRow("no address") << true << "" << kTrackingId;
        QTest::newRow("no tracking id") << true << "loopback"
                                        << "";
        QTest::newRow("plain http beyond this machine") << true << "http://192.0.2.1/collect" << kTrackingId;
        QTest::newRow("not a web address") << true << "ftp://127.0.0.1/collect" << kTrackingId;
    }
    void nothingIsSentWithoutConsentAddressAndTrackingId()
    {
        QFETCH(bool, consent);
        QFETCH(QString, endpoint);
        QFETCH(QString, trackingId);
        Collector collector;
        // The "loopback" marker becomes the collector's real address; other rows use their address
        // as written.
        auto c = client(endpoint == QLatin1String("loopback") ? collector.endpoint() : endpoint, consent, trackingId);
        QVERIFY(!c->isActive());
        c->sendEvent(Ga::text(Ga::UiCategory), Ga::buttonAction(QStringLiteral("OK")), Ga::text(Ga::ScreenNormal));
        c->sendPageView(QStringLiteral("Lighting"));
        // An inactive client does not even queue, so a later consent cannot send old hits.
        QCOMPARE(c->queueSize(), 0);
        c->postMessage();
        QVERIFY(!c->isSending()); // no request was started
        QTest::qWait(200);        // and none arrives late
        QCOMPARE(collector.requests.load(), 0);
        // Not even an identity is made for statistics that are never sent.
        QVERIFY(!QFile::exists(m_root->filePath(QStringLiteral("system/mouse.ini"))));
    }

    // AnalyticsConfig reads system.ini below the fresh data root, so consent starts off.
    void consentIsOffByDefaultAndStoredInSystemIni()
    {
        QVERIFY(!AnalyticsConfig::consent());
        GAnalytics own;
        {
            // The adaptor with a null parent drives the given client; its consent setter writes
            // through to both the client and system.ini.
            GoogleAnalyticsAdaptor adaptor(kTrackingId, nullptr, &own);
            QVERIFY(!adaptor.consent());
            QVERIFY(adaptor.setConsent(true));
            QVERIFY(own.consent());
        }
        // Checked after the adaptor is gone: the choice outlives it because it is stored.
        QVERIFY(AnalyticsConfig::consent());
        OperateIni ini;
        ini.open(systemIniPath());
        QCOMPARE(ini.value(QStringLiteral("ANALYTICS/consent")), QStringLiteral("true"));
        // Anything but the exact word is no consent.
        QVERIFY(ini.setValue(QStringLiteral("ANALYTICS/consent"), QStringLiteral("yes")));
        QVERIFY(!AnalyticsConfig::consent());
        // A new adaptor applies the stored value to the client it is given, here switching the
        // client's consent off.
        GoogleAnalyticsAdaptor again(kTrackingId, nullptr, &own);
        QVERIFY(!own.consent());
    }

    // The environment variable wins over system.ini while it is set; unsetting it brings back the
    // stored address.
    void theAddressComesFromSystemIniOrTheEnvironment()
    {
        QVERIFY(AnalyticsConfig::endpoint().isEmpty());
        QVERIFY(AnalyticsIni::setEndpoint(QStringLiteral("https://stats.example.org/collect")));
        QVERIFY(AnalyticsIni::setTrackingId(kTrackingId));
        QCOMPARE(AnalyticsConfig::endpoint(), QStringLiteral("https://stats.example.org/collect"));
        QCOMPARE(AnalyticsConfig::trackingId(), kTrackingId);
        qputenv("KX_ANALYTICS_URL", "http://127.0.0.1:9/collect");
        QCOMPARE(AnalyticsConfig::endpoint(), QStringLiteral("http://127.0.0.1:9/collect"));
        qunsetenv("KX_ANALYTICS_URL");

        GAnalytics own;
        QVERIFY(AnalyticsConfig::setConsent(true));
        // The adaptor takes the endpoint from AnalyticsConfig, and with consent, address and
        // tracking id set, the client becomes active.
        GoogleAnalyticsAdaptor adaptor(AnalyticsConfig::trackingId(), nullptr, &own);
        QCOMPARE(own.endpoint(), QUrl(QStringLiteral("https://stats.example.org/collect")));
        QVERIFY(own.isActive());
    }

    void addressRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://stats.example.org/collect" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/collect" << true;
        QTest::newRow("http localhost") << "http://localhost/collect" << true;
        QTest::newRow("http elsewhere") << "http://stats.example.org/collect" << false;
        QTest::newRow("user info") << "https://a:b@stats.example.org/collect" << false;
        QTest::newRow("other scheme") << "file:///tmp/collect" << false;
        QTest::newRow("empty") << "" << false;
    }
    // problem() returns an empty text for an accepted address and a reason otherwise; only https,
    // or plain http to the local machine, without user info, passes.
    void addressRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(AnalyticsConfig::problem(url).isEmpty(), accepted);
    }

    // Goes through the shared kxservice, so hits are read back from the service rather than from a
    // test collector.
    void eventsAndScreenViewsReachTheCollector()
    {
        auto c = client(m_service->rootUrl() + QStringLiteral("/collect"));
        const int before = m_service->collectedHits().size();
        c->sendEvent(Ga::text(Ga::UiCategory), Ga::buttonAction(Ga::text(Ga::Login)), Ga::text(Ga::ScreenUser));
        c->sendEvent(Ga::text(Ga::OperationCategory), Ga::outcomeAction(Ga::text(Ga::ChangePassword), true), QString(),
                     7);
        c->sendPageView(QStringLiteral("Lighting"));
        c->sendPageView(QString());
        // The four hits were queued at one instant, so each reports a queue time of exactly 1234
        // ms.
        m_now += 1234;
        // hitFinished carries whether the hit was delivered; all four must report true.
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->postMessage(); // one round sends them all, one after another
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 4, kWaitMs);
        for (const auto &call : done)
            QVERIFY(call.first().toBool());
        QCOMPARE(c->queueSize(), 0);
        QTRY_VERIFY(!c->isSending());

        const QList<AccountStore::Hit> hits = m_service->collectedHits().mid(before);
        QCOMPARE(hits.size(), 4);
        const QString cid = c->clientID();
        // The client id must parse as a UUID.
        QVERIFY(!QUuid::fromString(cid).isNull());
        for (const auto &h : hits) {
            const auto f = fields(h.body);
            QCOMPARE(f.value("v"), QStringLiteral("1"));
            QCOMPARE(f.value("tid"), kTrackingId);
            QCOMPARE(f.value("cid"), cid);
            QCOMPARE(f.value("ds"), QStringLiteral("web"));
            QCOMPARE(f.value("qt"), QStringLiteral("1234"));
            QVERIFY(f.contains("ul") && f.contains("sr") && f.contains("vp") && f.contains("uid"));
            QVERIFY2(h.userAgent.contains(QStringLiteral("(Qt/%1)").arg(QLatin1String(qVersion()))),
                     qPrintable(h.userAgent));
            QVERIFY2(h.userAgent.contains(GAnalytics::osText()), qPrintable(h.userAgent));
        }
#ifdef Q_OS_LINUX
        QVERIFY(GAnalytics::osText().startsWith(QLatin1String("X11; Linux ")));
#endif
        auto f = fields(hits[0].body);
        QCOMPARE(f.value("t"), QStringLiteral("event"));
        QCOMPARE(f.value("ec"), QStringLiteral("UI事件"));
        QCOMPARE(f.value("ea"), QStringLiteral("登录按钮"));
        QCOMPARE(f.value("el"), QStringLiteral("User"));
        // No value was given to this event, so the "ev" field is left out.
        QVERIFY(!f.contains("ev"));
        f = fields(hits[1].body);
        QCOMPARE(f.value("ec"), QStringLiteral("操作事件"));
        QCOMPARE(f.value("ea"), QStringLiteral("修改密码_成功"));
        QVERIFY(!f.contains("el")); // an empty label is left out
        QCOMPARE(f.value("ev"), QStringLiteral("7"));
        f = fields(hits[2].body);
        // A page view puts its name into "cd", "dp" and "dt".
        QCOMPARE(f.value("t"), QStringLiteral("pageview"));
        QCOMPARE(f.value("cd"), QStringLiteral("Lighting"));
        QCOMPARE(f.value("dp"), QStringLiteral("Lighting"));
        QCOMPARE(f.value("dt"), QStringLiteral("Lighting"));
        f = fields(hits[3].body);
        // An empty page name still sends "cd" but leaves out "dp" and "dt".
        QVERIFY(f.contains("cd") && !f.contains("dp") && !f.contains("dt"));

        // The identity stays: a later client on the same file is the same client.
        auto again = client(m_service->rootUrl() + QStringLiteral("/collect"));
        again->sendPageView(QStringLiteral("x"));
        QCOMPARE(again->clientID(), cid);
    }

    // The shorter interval is set after queueing; the hit must then go out without postMessage
    // being called.
    void theTimerSendsByItself()
    {
        auto c = client(m_service->rootUrl() + QStringLiteral("/collect"));
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->sendPageView(QStringLiteral("Macro"));
        c->setSendInterval(10);
        QVERIFY(done.wait(kWaitMs));
        QVERIFY(done.first().first().toBool());
    }

    // Two queued hits in one round: the first request asks to keep the connection alive, the last
    // one closes it.
    void keepAliveWhileMoreAreQueued()
    {
        Collector collector;
        auto c = client(collector.endpoint());
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->sendPageView(QStringLiteral("a"));
        c->sendPageView(QStringLiteral("b"));
        c->postMessage();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kWaitMs);
        QCOMPARE(collector.connectionHeaders, (std::vector<std::string>{"keep-alive", "close"}));
    }

    // A hit exactly kMaxWaitMs old is still sent, with that age as its queue time (600000 ms).
    void aHitExpiresAfterTenMinutes()
    {
        Collector collector;
        auto c = client(collector.endpoint());
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->sendPageView(QStringLiteral("just in time"));
        m_now += GAnalytics::kMaxWaitMs;
        c->postMessage();
        QVERIFY(done.wait(kWaitMs));
        QVERIFY(done.takeFirst().first().toBool());
        QCOMPARE(collector.hit(0).value("qt"), QStringLiteral("600000"));

        c->sendPageView(QStringLiteral("too late"));
        c->sendPageView(QStringLiteral("fresh"));
        // One millisecond beyond the limit: both older hits are reported as failed without a
        // request being made, and only "new" reaches the collector, with a queue time of 0.
        m_now += GAnalytics::kMaxWaitMs + 1;
        c->sendPageView(QStringLiteral("new"));
        c->postMessage();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, kWaitMs);
        QCOMPARE(done.at(0).first().toBool(), false);
        QCOMPARE(done.at(1).first().toBool(), false);
        QCOMPARE(done.at(2).first().toBool(), true);
        QCOMPARE(collector.requests.load(), 2);
        QCOMPARE(collector.hit(1).value("cd"), QStringLiteral("new"));
        QCOMPARE(collector.hit(1).value("qt"), QStringLiteral("0"));
    }

    // An HTTP error status is answered with hitKept and the status code; the hit stays queued and
    // the round stops there, so the second hit is not tried.
    void anHttpErrorKeepsTheHitForTheNextRound()
    {
        Collector collector;
        collector.status = 500;
        auto c = client(collector.endpoint());
        QSignalSpy kept(c.get(), &GAnalytics::hitKept);
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->sendPageView(QStringLiteral("retry me"));
        c->sendPageView(QStringLiteral("second"));
        c->postMessage();
        QVERIFY(kept.wait(kWaitMs));
        QCOMPARE(kept.first().first().toInt(), 500);
        QTRY_VERIFY(!c->isSending());
        QCOMPARE(c->queueSize(), 2); // neither dropped: the round ended at the error
        QCOMPARE(done.size(), 0);
        QCOMPARE(collector.requests.load(), 1);

        collector.status = 200;
        m_now += 5000;
        c->postMessage();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kWaitMs);
        QCOMPARE(c->queueSize(), 0);
        // One failed request plus two successful ones; the kept hit goes out again with its queue
        // time grown by the 5000 ms the clock moved.
        QCOMPARE(collector.requests.load(), 3); // the kept hit once more, never twice
        QCOMPARE(collector.hit(1).value("cd"), QStringLiteral("retry me"));
        QCOMPARE(collector.hit(1).value("qt"), QStringLiteral("5000"));
        QCOMPARE(collector.hit(2).value("cd"), QStringLiteral("second"));
    }

    // A refused connection, unlike an error status, drops the hit; the round still ends, so the
    // other hit waits in the queue.
    void noAnswerDropsTheHit()
    {
        auto c = client(refusingEndpoint());
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->sendPageView(QStringLiteral("lost"));
        c->sendPageView(QStringLiteral("next round"));
        c->postMessage();
        QVERIFY(done.wait(kWaitMs));
        QCOMPARE(done.first().first().toBool(), false);
        QTRY_VERIFY(!c->isSending());
        QCOMPARE(c->queueSize(), 1); // the next one waits for the next tick
    }

    void aStalledSendGivesUp()
    {
        Collector collector;
        // The base server's stall() makes that path never answer.
        collector.stall("/stalled");
        auto c = client(collector.root() + QStringLiteral("/stalled"));
        c->setRequestTimeout(300);
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->sendPageView(QStringLiteral("stalled"));
        c->postMessage();
        // The request is already in flight once postMessage returns.
        QVERIFY(c->isSending());
        c->postMessage(); // a tick while in flight sends nothing more
        QVERIFY(done.wait(kWaitMs));
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(collector.requests.load(), 1);
        // The timed-out hit is reported as failed and dropped, not kept for another try.
        QCOMPARE(c->queueSize(), 0);
    }

    // Over the limit, the oldest hits go first: labels 0 to 4 are lost, and the queue runs from 5
    // to kMaxQueuedHits + 4.
    void theQueueKeepsTheNewestThousand()
    {
        // The refusing address only makes the client active; postMessage is never called, so
        // nothing is sent.
        auto c = client(refusingEndpoint());
        for (int i = 0; i < GAnalytics::kMaxQueuedHits + 5; ++i)
            c->sendEvent(Ga::text(Ga::OperationCategory), Ga::text(Ga::Delay), QString::number(i));
        QCOMPARE(c->queueSize(), GAnalytics::kMaxQueuedHits);
        const QStringList hits = c->queuedHits();
        QCOMPARE(fields(hits.first()).value("el"), QStringLiteral("5"));
        QCOMPARE(fields(hits.last()).value("el"), QString::number(GAnalytics::kMaxQueuedHits + 4));
    }

    void withdrawingConsentDropsTheQueue()
    {
        Collector collector;
        auto c = client(collector.endpoint());
        for (int i = 0; i < 3; ++i)
            c->sendPageView(QString::number(i));
        QCOMPARE(c->queueSize(), 3);
        // Withdrawing consent empties the queue, and giving it again does not bring the hits back,
        // so no request arrives.
        c->setConsent(false);
        QCOMPARE(c->queueSize(), 0);
        c->setConsent(true);
        c->postMessage();
        QTest::qWait(200);
        QCOMPARE(collector.requests.load(), 0);
    }

    void consentWithdrawnWhileAHitIsInFlight()
    {
        // The answer to the old hit must not take a new one with it.
        Collector collector;
        auto c = client(collector.endpoint());
        QSignalSpy done(c.get(), &GAnalytics::hitFinished);
        c->sendPageView(QStringLiteral("in flight"));
        c->postMessage();
        // Consent is taken back and given again while the first request is still open.
        c->setConsent(false);
        c->setConsent(true);
        c->sendPageView(QStringLiteral("after"));
        QVERIFY(done.wait(kWaitMs));
        // When the old hit finishes, only the hit queued after the consent change must remain.
        QCOMPARE(c->queueSize(), 1);
        QCOMPARE(fields(c->queuedHits().first()).value("cd"), QStringLiteral("after"));
    }

    // Each row posts a raw body straight to kxservice: one well-formed hit, then bodies the
    // collector must refuse with 400, or 413 for a body of over 9000 bytes.
    void theCollectorRefusesWhatIsNoHit_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        const QByteArray form = "application/x-www-form-urlencoded";
        QTest::newRow("a hit") << QByteArray("v=1&tid=UA-1-1&cid=abc&t=event&ec=a+b&ea=c") << form << 200;
        QTest::newRow("no version") << QByteArray("tid=UA-1-1&cid=abc&t=event") << form << 400;
        QTest::newRow("unknown type") << QByteArray("v=1&tid=UA-1-1&cid=abc&t=x") << form << 400;
        QTest::newRow("no client") << QByteArray("v=1&tid=UA-1-1&t=event") << form << 400;
        QTest::newRow("twice a name") << QByteArray("v=1&v=1&tid=UA-1-1&cid=abc&t=event") << form << 400;
        QTest::newRow("json") << QByteArray("{\"v\":1}") << QByteArray("application/json") << 400;
        QTest::newRow("too large") << QByteArray("v=1&tid=UA-1-1&cid=abc&t=event&el=") + QByteArray(9000, 'x') << form
                                   << 413;
    }
    void theCollectorRefusesWhatIsNoHit()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        const int before = m_service->collectedHits().size();
        // A plain HTTP client, so the service's checks are tested without the statistics client's
        // own rules.
        httplib::Client http("127.0.0.1", m_service->port());
        const auto res = http.Post("/collect", body.constData(), size_t(body.size()), contentType.constData());
        QVERIFY(res);
        QCOMPARE(res->status, status);
        // Only an accepted body adds a stored hit.
        QCOMPARE(m_service->collectedHits().size(), before + (status == 200 ? 1 : 0));
    }

    // With room for two hits the oldest is dropped: of the pages 0, 1 and 2 only 1 and 2 remain,
    // in arrival order.
    void theCollectorKeepsOnlyTheNewestHits()
    {
        QTemporaryDir dir;
        KxService::Options o;
        o.dataDir = dir.path();
        o.database = testServiceDatabase();
        o.maxStoredHits = 2;
        KxService small(o);
        QString error;
        QVERIFY2(small.start(&error), qPrintable(error));
        httplib::Client http("127.0.0.1", small.port());
        for (int i = 0; i < 3; ++i) {
            const std::string body = "v=1&tid=UA-1-1&cid=abc&t=pageview&cd=" + std::to_string(i);
            const auto res = http.Post("/collect", body, "application/x-www-form-urlencoded");
            QVERIFY(res && res->status == 200);
        }
        const auto hits = small.collectedHits();
        QCOMPARE(hits.size(), 2);
        QCOMPARE(fields(hits.at(0).body).value("cd"), QStringLiteral("1"));
        QCOMPARE(fields(hits.at(1).body).value("cd"), QStringLiteral("2"));
    }

    void theVocabularyIsComplete()
    {
        QCOMPARE(Ga::text(Ga::UiCategory), QStringLiteral("UI事件"));
        QCOMPARE(Ga::text(Ga::OperationCategory), QStringLiteral("操作事件"));
        QCOMPARE(Ga::buttonAction(QStringLiteral("OK")), QStringLiteral("OK按钮"));
        QCOMPARE(Ga::outcomeAction(QStringLiteral("kx520"), false), QStringLiteral("kx520_失败"));
        QCOMPARE(Ga::text(Ga::Empty), QString());
        QCOMPARE(Ga::text(Ga::TextCount), QString());
        QSet<QString> seen;
        // Every text below Ga::Empty must be non-empty and appear only once; Empty and TextCount
        // themselves give empty texts.
        for (int i = 0; i < Ga::Empty; ++i) {
            const QString t = Ga::text(Ga::Text(i));
            QVERIFY2(!t.isEmpty() && !seen.contains(t), qPrintable(QString::number(i)));
            seen.insert(t);
        }
    }
};

// Runs with a non-GUI application object.
QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
