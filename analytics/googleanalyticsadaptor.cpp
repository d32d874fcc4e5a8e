/*
 * Gives pages a view-title-based event interface on top of a GAnalytics client, the shared
 * instance unless one is passed in. The constructor sets the tracking id, the configured address
 * (the environment override included) and the stored consent on the client. Each setter updates
 * the client's timer, so the client ends up active only when all three are usable. Events and
 * screen views are forwarded with viewTitle discarded. setConsent keeps the client's consent in
 * line with what could actually be stored.
 */
#include "analytics/googleanalyticsadaptor.h"

#include "analytics/analyticsconfig.h"
#include "analytics/ganalytics.h"

GoogleAnalyticsAdaptor::GoogleAnalyticsAdaptor(const QString &trackingId, QObject *parent, GAnalytics *client)
    : QObject(parent), m_client(client ? client : GAnalytics::getInstance())
{
    m_client->setTrackingID(trackingId);
    m_client->setEndpoint(AnalyticsConfig::endpoint());
    m_client->setConsent(AnalyticsConfig::consent());
}

void GoogleAnalyticsAdaptor::setSendInterval(int ms) { m_client->setSendInterval(ms); }

bool GoogleAnalyticsAdaptor::setConsent(bool on)
{
    // What is used is what was stored: a choice that could not be written
    // neither shows nor counts (an unwritable "on" must not send).
    const bool stored = AnalyticsConfig::setConsent(on);
    // Worked cases: on=true stored gives true; on=true not stored gives the stored consent ANDed
    // with true, so false unless it was already on; on=false gives false whether or not it was
    // stored.
    m_client->setConsent(stored ? on : AnalyticsConfig::consent() && on);
    return stored;
}

bool GoogleAnalyticsAdaptor::consent() const { return m_client->consent(); }

void GoogleAnalyticsAdaptor::sendEvent(const QString &viewTitle, const QString &category, const QString &action,
                                       const QString &label, const QVariant &value, const QVariantMap &customValues)
{
    // The view title is accepted for the callers' interface but is not sent; screen and labels
    // travel in category, action and label.
    Q_UNUSED(viewTitle)
    m_client->sendEvent(category, action, label, value, customValues);
}

void GoogleAnalyticsAdaptor::sendEvent(const QString &viewTitle, const QString &category, const QString &action,
                                       const QString &label, const QVariant &value)
{
    sendEvent(viewTitle, category, action, label, value, QVariantMap());
}

void GoogleAnalyticsAdaptor::sendEvent(const QString &viewTitle, const QString &category, const QString &action,
                                       const QString &label)
{
    sendEvent(viewTitle, category, action, label, QVariant(), QVariantMap());
}

void GoogleAnalyticsAdaptor::sendEvent(const QString &viewTitle, const QString &category, const QString &action)
{
    sendEvent(viewTitle, category, action, QString(), QVariant(), QVariantMap());
}

void GoogleAnalyticsAdaptor::sendScreenView(const QString &viewTitle, const QString &screenName,
                                            const QVariantMap &customValues)
{
    // Only the screen name becomes the page view's "cd", "dp" and "dt"; the view title is dropped.
    Q_UNUSED(viewTitle)
    m_client->sendPageView(screenName, customValues);
}

void GoogleAnalyticsAdaptor::sendScreenView(const QString &viewTitle, const QString &screenName)
{
    sendScreenView(viewTitle, screenName, QVariantMap());
}
