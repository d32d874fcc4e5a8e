#pragma once
// What the rest of the program uses to report usage: events of the pages and
// screen views of the window, passed to the shared GAnalytics client. Made
// with the tracking id; the collection address and the user's consent come
// from the configuration (AnalyticsConfig). setConsent stores the user's
// choice and applies it at once.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class GAnalytics;

class GoogleAnalyticsAdaptor : public QObject
{
    Q_OBJECT
public:
    // client: the process-wide one unless given (tests).
    explicit GoogleAnalyticsAdaptor(const QString &trackingId, QObject *parent = nullptr, GAnalytics *client = nullptr);

    GAnalytics *client() const { return m_client; }
    void setSendInterval(int ms);
    // The user's choice, stored in system/system.ini and applied now (off drops
    // what is queued). False when it could not be stored; it applies anyway.
    bool setConsent(bool on);
    bool consent() const;

public Q_SLOTS:
    // viewTitle is not sent: the label names the screen of an event.
    void sendEvent(const QString &viewTitle, const QString &category, const QString &action, const QString &label,
                   const QVariant &value, const QVariantMap &customValues);
    void sendEvent(const QString &viewTitle, const QString &category, const QString &action, const QString &label,
                   const QVariant &value);
    void sendEvent(const QString &viewTitle, const QString &category, const QString &action, const QString &label);
    void sendEvent(const QString &viewTitle, const QString &category, const QString &action);
    // A "pageview" hit for screenName.
    void sendScreenView(const QString &viewTitle, const QString &screenName, const QVariantMap &customValues);
    void sendScreenView(const QString &viewTitle, const QString &screenName);

private:
    GAnalytics *m_client;
};
