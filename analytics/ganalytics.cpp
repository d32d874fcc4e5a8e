/*
 * Queues Measurement Protocol hits and posts them one at a time to the configured address. The
 * public send methods build a hit's own parameters and hand them to Private::enqueue. Under the
 * mutex, enqueue drops them unless consent, a valid address and a tracking id are all set, then
 * adds the shared fields and appends the hit. The send timer, or the queued postNextMessage signal
 * after a delivered hit, runs Private::postMessage, which posts the head of the queue.
 * postMessageFinished then decides from the HTTP status whether that hit is removed, kept or
 * dropped. The mutex guards the queue and the text settings; the reply, in-flight id and timer are
 * not locked.
 */
#include "analytics/ganalytics.h"

#include "analytics/analyticsconfig.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QList>
#include <QLocale>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#ifdef Q_OS_WIN
#include <QOperatingSystemVersion>
#endif

namespace {
using Params = QList<QPair<QString, QString>>;

// Form encoding: everything but the unreserved characters escaped, "+" included
// (a form reader takes a bare "+" for a space).
QByteArray formEncode(const Params &params)
{
    // Example: {("t","event"),("ec","a b+")} becomes "t=event&ec=a%20b%2B", with pairs joined by
    // "&" in list order and nothing before the first pair.
    QByteArray out;
    for (const auto &p : params) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    return out;
}

// Only the 36-character form without braces is accepted, so a braced UUID (38 characters) or any
// string that fails to parse is treated as damaged and replaced.
bool isIdentity(const QString &text) { return text.size() == 36 && !QUuid::fromString(text).isNull(); }
} // namespace

// Holds the whole sending state behind GAnalytics. It is a QObject child of the client, so it is
// deleted with it and can own the network manager and receive reply signals.
class GAnalytics::Private : public QObject
{
    Q_OBJECT
public:
    // id identifies the hit even after the queue shifts; queuedAt is the now() reading at enqueue,
    // from which both the age limit and "qt" are computed.
    struct Hit {
        quint64 id = 0;
        Params params;
        qint64 queuedAt = 0;
    };

    explicit Private(GAnalytics *parent);

    // The injected clock, when set, replaces wall time, so tests can age hits without waiting.
    qint64 now() const { return clock ? clock() : QDateTime::currentMSecsSinceEpoch(); }
    // The caller must hold mutex. An empty or invalid QUrl, an empty tracking id, or no consent
    // makes the client inactive.
    bool activeLocked() const { return consent && endpoint.isValid() && !trackingId.isEmpty(); }
    void loadIdentityLocked();
    Params commonParams() const;
    void enqueue(const Params &own, const QVariantMap &customValues, const QString &logLine);
    void removeHit(quint64 id);
    void setSending(bool sending);
    void endRound();
    // Runs the send timer only while hits may be sent.
    void updateTimer();
    void debug(const QString &line) const
    {
        // With the default level Error, debug lines are silent and only error lines are printed;
        // Debug and Info print both, and None prints nothing.
        if (logLevel < GAnalytics::Error)
            qDebug().noquote() << "[Analytics]" << line;
    }
    void error(const QString &line) const
    {
        if (logLevel < GAnalytics::None)
            qDebug().noquote() << "[Analytics]" << line;
    }

    GAnalytics *q;
    QNetworkAccessManager *networkManager = nullptr; // on the first send
    mutable QMutex mutex;                            // the queue and every text below
    QList<Hit> queue;
    quint64 nextId = 1;
    QTimer sendTimer;
    // QPointer becomes null if the reply object is destroyed, so a non-null value means a post is
    // still outstanding.
    QPointer<QNetworkReply> reply;
    // Ids start at 1 (nextId), so 0 means no hit is in flight.
    quint64 inFlight = 0;
    GAnalytics::LogLevel logLevel = GAnalytics::Error;
    QString trackingId;
    QString clientId;
    QString userId;
    bool identityLoaded = false;
    QString identityPath;
    QString appName;
    QString appVersion;
    QString language;
    QString screenResolution;
    QString viewportSize;
    const QString dataSource = QStringLiteral("web");
    QUrl endpoint;
    bool consent = false;
    bool isSending = false;
    int requestTimeoutMs = GAnalytics::kRequestTimeoutMs;
    std::function<qint64()> clock;

Q_SIGNALS:
    void postNextMessage();

public Q_SLOTS:
    void postMessage();
    void postMessageFinished();
};

GAnalytics::Private::Private(GAnalytics *parent) : QObject(parent), q(parent)
{
    // For example, a system locale "en_US" becomes "en-us".
    language = QLocale::system().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    appName = QCoreApplication::applicationName();
    appVersion = QCoreApplication::applicationVersion();
    // The screen size is read only under a GUI application; a console QCoreApplication leaves the
    // resolution empty.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            screenResolution = QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
    }
    sendTimer.setInterval(GAnalytics::kDefaultSendIntervalMs);
    connect(&sendTimer, &QTimer::timeout, this, &Private::postMessage);
    // Queued: a long queue is sent hit by hit without growing the stack.
    connect(this, &Private::postNextMessage, this, &Private::postMessage, Qt::QueuedConnection);
    // The timer starts once there is something it may send (updateTimer).
}

void GAnalytics::Private::loadIdentityLocked()
{
    if (identityLoaded)
        return;
    // Set before the file is read, so the file is opened at most once per identity path, even if
    // it cannot be written; setIdentityFile clears it.
    identityLoaded = true;
    OperateIni ini;
    ini.open(identityPath.isEmpty() ? mouseIniPath() : identityPath);
    // Returns the stored id when it parses as a UUID; otherwise it generates a fresh one and
    // writes it back under the same key.
    const auto idOf = [&ini](const char *key) {
        const QString stored = ini.value(QLatin1String(key));
        if (isIdentity(stored))
            return stored;
        // Missing or damaged: a new one, kept for the next start when the file takes it.
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ini.setValue(QLatin1String(key), fresh);
        return fresh;
    };
    clientId = idOf("GAnalytics-cid");
    // A user id given earlier through setUserID takes precedence; the stored one fills in only
    // when none is set. The client id is always taken from the file.
    if (userId.isEmpty())
        userId = idOf("GAnalytics-uid");
}

Params GAnalytics::Private::commonParams() const
{
    // Protocol version, tracking id and client id lead every hit; "uid" is added only when a user
    // id is known.
    Params p{{QStringLiteral("v"), QStringLiteral("1")},
             {QStringLiteral("tid"), trackingId},
             {QStringLiteral("cid"), clientId}};
    if (!userId.isEmpty())
        p.append({QStringLiteral("uid"), userId});
    return p;
}

void GAnalytics::Private::enqueue(const Params &own, const QVariantMap &customValues, const QString &logLine)
{
    QMutexLocker lock(&mutex);
    // Hits sent while inactive are discarded silently; nothing is kept for a later consent.
    if (!activeLocked())
        return;
    loadIdentityLocked();
    Params params = commonParams();
    // own's first pair must be the hit type ("t"). Only its value is used here, and own.mid(1)
    // below appends the rest after the shared fields, so "t" is not sent twice.
    params.append({QStringLiteral("t"), own.first().second});
    params.append({QStringLiteral("ul"), language});
    params.append({QStringLiteral("ds"), dataSource});
    params.append({QStringLiteral("vp"), viewportSize});
    params.append({QStringLiteral("sr"), screenResolution});
    params.append({QStringLiteral("an"), appName});
    params.append({QStringLiteral("av"), appVersion});
    params.append(own.mid(1));
    // Custom values go last under their map keys as given, in the QVariantMap's key order,
    // converted with QVariant::toString.
    for (auto it = customValues.cbegin(); it != customValues.cend(); ++it)
        params.append({it.key(), it.value().toString()});
    debug(logLine);
    // With 1000 hits already waiting, the oldest is removed before appending, so the queue never
    // exceeds kMaxQueuedHits.
    if (queue.size() >= GAnalytics::kMaxQueuedHits) {
        // Keep the newest: a long offline spell loses its oldest hits first.
        queue.removeFirst();
        error(QStringLiteral("queue full, oldest hit dropped"));
    }
    queue.append({nextId++, params, now()});
}

void GAnalytics::Private::removeHit(quint64 id)
{
    QMutexLocker lock(&mutex);
    // Searched by id rather than taking the first entry, because the head can change while the
    // reply is pending (a full queue drops its oldest); an id no longer present is ignored.
    for (int i = 0; i < queue.size(); ++i)
        if (queue.at(i).id == id) {
            queue.removeAt(i);
            return;
        }
}

void GAnalytics::Private::setSending(bool sending)
{
    // isSendingChanged fires only on a real transition, not on every round end.
    if (isSending == sending)
        return;
    isSending = sending;
    Q_EMIT q->isSendingChanged(sending);
}

void GAnalytics::Private::endRound()
{
    // The reply must be cleared first: updateTimer returns early while reply is set and would
    // otherwise leave the timer stopped.
    reply.clear();
    updateTimer();
    setSending(false);
}

void GAnalytics::Private::updateTimer()
{
    if (reply)
        return; // stopped while a hit is in flight; its answer decides
    bool active = false;
    {
        QMutexLocker lock(&mutex);
        active = activeLocked();
    }
    // An idle program without consent is not woken up every few seconds.
    if (!active)
        sendTimer.stop();
    else if (!sendTimer.isActive())
        sendTimer.start();
}

void GAnalytics::Private::postMessage()
{
    if (reply)
        return; // one hit at a time; its answer continues the round
    Hit head;
    bool keepAlive = false;
    QUrl url;
    // Each pass either ends the round, drops an expired head and tries the next, or keeps a
    // sendable head. The lock is taken again on each pass and released before signals are emitted.
    for (;;) {
        QMutexLocker lock(&mutex);
        if (queue.isEmpty() || !activeLocked()) {
            queue.clear(); // consent or address withdrawn: nothing may go out
            lock.unlock();
            endRound();
            return;
        }
        head = queue.first();
        // Example: queued at 1000 and read at 602000, waited is 601000, which exceeds kMaxWaitMs
        // (600000), so that hit is dropped and reported as not delivered.
        const qint64 waited = now() - head.queuedAt;
        if (waited > GAnalytics::kMaxWaitMs) {
            queue.removeFirst();
            lock.unlock();
            error(QStringLiteral("hit dropped after %1 ms in the queue").arg(waited));
            Q_EMIT q->hitFinished(false);
            continue;
        }
        // The connection is kept open only when another hit is already waiting behind this one.
        keepAlive = queue.size() > 1;
        url = endpoint;
        // "qt" is added to the local copy, not the queued hit, so a hit kept for a later round
        // gets a fresh value and never carries two.
        head.params.append({QStringLiteral("qt"), QString::number(qMax<qint64>(0, waited))});
        break;
    }

    // Created lazily on the first send, with Private as parent, so a client that never sends opens
    // no network manager.
    if (!networkManager)
        networkManager = new QNetworkAccessManager(this);
    const QByteArray body = formEncode(head.params);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, q->userAgent());
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("Connection", keepAlive ? QByteArrayLiteral("keep-alive") : QByteArrayLiteral("close"));
    request.setTransferTimeout(requestTimeoutMs);
    // Stopped while the hit is in flight: a tick must not send it a second time.
    sendTimer.stop();
    setSending(true);
    inFlight = head.id;
    reply = networkManager->post(request, body);
    // The finished signal is connected after post(), which returns the reply before any answer can
    // be delivered to this thread.
    connect(reply.data(), &QNetworkReply::finished, this, &Private::postMessageFinished);
}

void GAnalytics::Private::postMessageFinished()
{
    // If the guarded pointer no longer holds the reply, the signal's sender is used instead.
    QNetworkReply *r = reply.data();
    if (!r)
        r = qobject_cast<QNetworkReply *>(sender());
    reply.clear();
    if (!r)
        return;
    r->deleteLater();
    const quint64 id = inFlight;
    inFlight = 0;
    // Qt reports an HTTP error status through error() as well: the status
    // decides here, once, whether the hit was answered at all.
    const QVariant statusAttr = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    // Delivered: the hit is removed by its id and the next one is requested through the queued
    // signal. The timer stays stopped until postMessage finds the queue empty and ends the round.
    if (status >= 200 && status <= 299) {
        debug(QStringLiteral("Message sent"));
        removeHit(id);
        Q_EMIT q->hitFinished(true);
        Q_EMIT postNextMessage();
        return;
    }
    // Any other HTTP status, for example 503: the hit stays in the queue. Ending the round
    // restarts the timer, so it is retried on the next tick.
    if (status != 0) {
        error(QStringLiteral("Error posting message: %1").arg(r->errorString()));
        endRound();
        Q_EMIT q->hitKept(status);
        return;
    }
    // Status 0 means no HTTP answer arrived (refused, unreachable or timed out); such a hit is
    // removed rather than retried.
    error(QStringLiteral("Error posting message: %1").arg(r->errorString()));
    removeHit(id);
    endRound();
    Q_EMIT q->hitFinished(false);
}

// --- GAnalytics

GAnalytics *GAnalytics::getInstance()
{
    // If the shared client has been destroyed, the QPointer is null and a new one is created on
    // the next call, parented to the application object.
    static QPointer<GAnalytics> instance;
    if (!instance)
        instance = new GAnalytics(QCoreApplication::instance());
    return instance;
}

GAnalytics::GAnalytics(QObject *parent) : QObject(parent), d(new Private(this)) {}

GAnalytics::~GAnalytics() = default; // d is a child

GAnalytics::LogLevel GAnalytics::logLevel() const { return d->logLevel; }
void GAnalytics::setLogLevel(LogLevel level)
{
    if (d->logLevel == level)
        return;
    d->logLevel = level;
    Q_EMIT logLevelChanged();
}

QString GAnalytics::viewportSize() const
{
    QMutexLocker lock(&d->mutex);
    return d->viewportSize;
}
void GAnalytics::setViewportSize(const QString &size)
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->viewportSize == size)
            return;
        d->viewportSize = size;
    }
    Q_EMIT viewportSizeChanged();
}

QString GAnalytics::language() const
{
    QMutexLocker lock(&d->mutex);
    return d->language;
}
void GAnalytics::setLanguage(const QString &language)
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->language == language)
            return;
        d->language = language;
    }
    Q_EMIT languageChanged();
}

QString GAnalytics::trackingID() const
{
    QMutexLocker lock(&d->mutex);
    return d->trackingId;
}
void GAnalytics::setTrackingID(const QString &id)
{
    {
        // The id is compared and stored trimmed, so " UA-1 " and "UA-1" count as the same value
        // and emit no signal.
        QMutexLocker lock(&d->mutex);
        if (d->trackingId == id.trimmed())
            return;
        d->trackingId = id.trimmed();
        if (!d->activeLocked())
            d->queue.clear();
    }
    d->updateTimer();
    Q_EMIT trackingIDChanged();
}

QString GAnalytics::userID() const
{
    QMutexLocker lock(&d->mutex);
    return d->userId;
}
void GAnalytics::setUserID(const QString &id)
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->userId == id)
            return;
        d->userId = id;
    }
    Q_EMIT userIDChanged();
}

int GAnalytics::sendInterval() const { return d->sendTimer.interval(); }
void GAnalytics::setSendInterval(int ms)
{
    // Zero or negative intervals are ignored, and so is an unchanged one, which would otherwise
    // emit a needless change signal.
    if (ms <= 0 || ms == d->sendTimer.interval())
        return;
    d->sendTimer.setInterval(ms); // a running timer restarts with it
    Q_EMIT sendIntervalChanged();
}

bool GAnalytics::isSending() const { return d->isSending; }

void GAnalytics::setEndpoint(const QString &url)
{
    // An empty address is accepted without a warning and simply turns sending off; a rejected one
    // is logged and stored as an empty QUrl, which also makes the client inactive.
    const QString why = url.trimmed().isEmpty() ? QString() : AnalyticsConfig::problem(url);
    if (!why.isEmpty())
        qWarning().noquote() << "[Analytics] not used:" << why;
    {
        QMutexLocker lock(&d->mutex);
        d->endpoint = why.isEmpty() && !url.trimmed().isEmpty() ? QUrl(url.trimmed()) : QUrl();
        if (!d->activeLocked())
            d->queue.clear();
    }
    d->updateTimer();
}

QUrl GAnalytics::endpoint() const
{
    QMutexLocker lock(&d->mutex);
    return d->endpoint;
}

void GAnalytics::setConsent(bool on)
{
    {
        QMutexLocker lock(&d->mutex);
        // There is no equality check: each call re-runs updateTimer, and turning consent off
        // clears the queue even if it was already off.
        d->consent = on;
        if (!on)
            d->queue.clear();
    }
    d->updateTimer();
}

bool GAnalytics::consent() const
{
    QMutexLocker lock(&d->mutex);
    return d->consent;
}

bool GAnalytics::isActive() const
{
    QMutexLocker lock(&d->mutex);
    return d->activeLocked();
}

void GAnalytics::setIdentityFile(const QString &path)
{
    // Resetting identityLoaded makes the next queued hit read the new file; ids already in memory
    // stay until then.
    QMutexLocker lock(&d->mutex);
    d->identityPath = path;
    d->identityLoaded = false;
}

QString GAnalytics::clientID() const
{
    QMutexLocker lock(&d->mutex);
    return d->clientId;
}

void GAnalytics::setClock(std::function<qint64()> now)
{
    QMutexLocker lock(&d->mutex);
    d->clock = std::move(now);
}

// Zero or negative values fall back to kRequestTimeoutMs. The value takes effect from the next
// post.
void GAnalytics::setRequestTimeout(int ms) { d->requestTimeoutMs = ms > 0 ? ms : kRequestTimeoutMs; }

int GAnalytics::queueSize() const
{
    QMutexLocker lock(&d->mutex);
    return d->queue.size();
}

QStringList GAnalytics::queuedHits() const
{
    QMutexLocker lock(&d->mutex);
    QStringList out;
    // These entries lack "qt", which is only added to the copy that postMessage sends.
    for (const auto &hit : d->queue)
        out.append(QString::fromLatin1(formEncode(hit.params)));
    return out;
}

QString GAnalytics::osText()
{
#ifdef Q_OS_WIN
    // Versions below Windows 7 are reported as "unknown" rather than by number.
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    if (v >= QOperatingSystemVersion::Windows10)
        return QStringLiteral("Windows; Windows NT 10.0");
    if (v >= QOperatingSystemVersion::Windows8)
        return QStringLiteral("Windows; Windows NT 6.2");
    if (v >= QOperatingSystemVersion::Windows7)
        return QStringLiteral("Windows; Windows NT 6.1");
    return QStringLiteral("Windows; unknown");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Macintosh; %1").arg(QSysInfo::prettyProductName());
#elif defined(Q_OS_LINUX)
    return QStringLiteral("X11; Linux %1").arg(QSysInfo::currentCpuArchitecture());
#else
    return QStringLiteral("%1; %2").arg(QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture());
#endif
}

QString GAnalytics::userAgent() const
{
    // Example: application "Kx" at version "1.2" on Linux gives "Kx_1.2/1.2 (X11; Linux x86_64;
    // en_US) GAnalytics/1.0 (Qt/…)", with the running Qt version at the end.
    const QString version = d->appVersion;
    return QStringLiteral("%1/%2 (%3; %4) GAnalytics/1.0 (Qt/%5)")
        .arg(d->appName + QLatin1Char('_') + version, version, osText(), QLocale::system().name(),
             QString::fromLatin1(qVersion()));
}

void GAnalytics::sendEvent(const QString &category, const QString &action, const QString &label, const QVariant &value,
                           const QVariantMap &customValues)
{
    Params own{{QStringLiteral("t"), QStringLiteral("event")},
               {QStringLiteral("ec"), category},
               {QStringLiteral("ea"), action}};
    // An empty label omits "el", and an invalid QVariant omits "ev", so neither is sent blank.
    if (!label.isEmpty())
        own.append({QStringLiteral("el"), label});
    if (value.isValid())
        own.append({QStringLiteral("ev"), value.toString()});
    d->enqueue(own, customValues, QStringLiteral("event: %1-%2-%3").arg(category, action, label));
}

void GAnalytics::sendEvent(const QString &category, const QString &action, const QString &label, const QVariant &value)
{
    sendEvent(category, action, label, value, QVariantMap());
}

void GAnalytics::sendEvent(const QString &category, const QString &action, const QString &label)
{
    sendEvent(category, action, label, QVariant(), QVariantMap());
}

void GAnalytics::sendEvent(const QString &category, const QString &action)
{
    sendEvent(category, action, QString(), QVariant(), QVariantMap());
}

void GAnalytics::sendPageView(const QString &pageName, const QVariantMap &customValues)
{
    // "cd" is sent even for an empty page name; "dp" and "dt" are added only when there is a name.
    Params own{{QStringLiteral("t"), QStringLiteral("pageview")}, {QStringLiteral("cd"), pageName}};
    if (!pageName.isEmpty()) {
        own.append({QStringLiteral("dp"), pageName});
        own.append({QStringLiteral("dt"), pageName});
    }
    d->enqueue(own, customValues, QStringLiteral("pageview: %1").arg(pageName));
}

void GAnalytics::sendPageView(const QString &pageName) { sendPageView(pageName, QVariantMap()); }

// Does nothing while a hit is still in flight, because Private::postMessage returns early in that
// case.
void GAnalytics::postMessage() { d->postMessage(); }

#include "ganalytics.moc"
