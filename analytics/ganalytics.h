#pragma once
// Usage statistics as Measurement Protocol hits: form-encoded POSTs to a
// collection address. Hits are queued and sent one after another on a timer;
// each carries its time in the queue ("qt").
//
// Nothing is queued unless the user agreed (setConsent) and both the address
// and the tracking id are set; withdrawing consent drops the queue. Rules of
// a round (timer tick):
//   - one hit at a time: the timer is stopped while a hit is in flight, and a
//     send gives up after requestTimeout;
//   - 2xx: the hit leaves the queue and the next one goes at once;
//   - another HTTP status: the hit stays for the next round;
//   - no HTTP answer (refused, unreachable, timed out): the hit is dropped;
//   - a hit queued more than kMaxWaitMs ago is dropped unsent;
//   - at most kMaxQueuedHits wait; the oldest go first.
//
// Hits may be queued from any thread; the settings are made and the hits sent
// on this object's thread, which sending never blocks. The send timer runs
// only while hits may be sent (consent, address and tracking id).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class GAnalytics : public QObject
{
    Q_OBJECT
    Q_PROPERTY(LogLevel logLevel READ logLevel WRITE setLogLevel NOTIFY logLevelChanged)
    Q_PROPERTY(QString viewportSize READ viewportSize WRITE setViewportSize NOTIFY viewportSizeChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString trackingID READ trackingID WRITE setTrackingID NOTIFY trackingIDChanged)
    Q_PROPERTY(QString userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(int sendInterval READ sendInterval WRITE setSendInterval NOTIFY sendIntervalChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
public:
    enum LogLevel { Debug, Info, Error, None };
    Q_ENUM(LogLevel)

    static constexpr int kDefaultSendIntervalMs = 30000;
    static constexpr qint64 kMaxWaitMs = 600000;
    static constexpr int kRequestTimeoutMs = 15000;
    static constexpr int kMaxQueuedHits = 1000;

    // The program's one client, created on first use.
    static GAnalytics *getInstance();
    // A client of its own (tests).
    explicit GAnalytics(QObject *parent = nullptr);
    ~GAnalytics() override;

    LogLevel logLevel() const;
    void setLogLevel(LogLevel level);
    QString viewportSize() const;
    void setViewportSize(const QString &size);
    QString language() const;
    void setLanguage(const QString &language);
    QString trackingID() const;
    void setTrackingID(const QString &id);
    // The user id of the identity file once a hit was queued; setting one replaces it.
    QString userID() const;
    void setUserID(const QString &id);
    int sendInterval() const;
    void setSendInterval(int ms);
    bool isSending() const;

    // Where hits go; an unacceptable address (see AnalyticsConfig::problem) is not used.
    void setEndpoint(const QString &url);
    QUrl endpoint() const;
    // The user's consent; withdrawing it drops every queued hit.
    void setConsent(bool on);
    bool consent() const;
    // Whether a hit would be queued now: consent, an address and a tracking id.
    bool isActive() const;

    // The identity file (client and user id); default system/mouse.ini below the
    // data root. Read when the first hit is queued.
    void setIdentityFile(const QString &path);
    QString clientID() const;
    // Milliseconds since the epoch; tests move it.
    void setClock(std::function<qint64()> now);
    void setRequestTimeout(int ms);

    int queueSize() const;
    // The queued hits as they would be sent (without "qt"), oldest first.
    QStringList queuedHits() const;
    QString userAgent() const;
    // The operating system as the User-Agent names it ("X11; Linux x86_64").
    static QString osText();

public Q_SLOTS:
    void sendEvent(const QString &category, const QString &action, const QString &label, const QVariant &value,
                   const QVariantMap &customValues);
    void sendEvent(const QString &category, const QString &action, const QString &label, const QVariant &value);
    void sendEvent(const QString &category, const QString &action, const QString &label);
    void sendEvent(const QString &category, const QString &action);
    void sendPageView(const QString &pageName, const QVariantMap &customValues);
    void sendPageView(const QString &pageName);
    // One round now, as the timer's next tick would run it.
    void postMessage();

Q_SIGNALS:
    void logLevelChanged();
    void viewportSizeChanged();
    void languageChanged();
    void trackingIDChanged();
    void userIDChanged();
    void sendIntervalChanged();
    void isSendingChanged(bool isSending);
    // A hit left the queue: delivered, or dropped (no answer, too old, too many).
    void hitFinished(bool delivered);
    // A hit got an HTTP error and stays for the next round.
    void hitKept(int httpStatus);

private:
    class Private;
    friend class Private;
    Private *d;
};
