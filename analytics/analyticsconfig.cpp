#include "analytics/analyticsconfig.h"

#include "storage/operateini.h"

#include <QHostAddress>
#include <QUrl>

namespace {
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

namespace AnalyticsConfig {
QString endpoint()
{
    const QString env = qEnvironmentVariable("KX_ANALYTICS_URL").trimmed();
    if (!env.isEmpty())
        return env;
    return AnalyticsIni::endpoint();
}

QString trackingId() { return AnalyticsIni::trackingId(); }

bool consent() { return AnalyticsIni::consent(); }

bool setConsent(bool on) { return AnalyticsIni::setConsent(on); }

QString problem(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("no collection address is set");
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("%1 is not a web address").arg(trimmed);
    if (!url.userInfo().isEmpty() || url.hasFragment())
        return QStringLiteral("%1: the address takes no user name or fragment").arg(trimmed);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return {};
    if (scheme == QLatin1String("http"))
        return QStringLiteral("%1: plain http is allowed only to this machine; use https").arg(trimmed);
    return QStringLiteral("%1: the address must start with https://").arg(trimmed);
}
} // namespace AnalyticsConfig
