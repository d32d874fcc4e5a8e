#include "analytics/analyticsconfig.h"

#include "platform/weburl.h"
#include "storage/operateini.h"

#include <QUrl>

namespace AnalyticsConfig {
QString endpoint()
{
    // Blank or whitespace-only values of the variable count as unset and fall through to the
    // stored address.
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
    // StrictMode rejects malformed input outright rather than repairing it, so a typo shows up as
    // "not a web address".
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("%1 is not a web address").arg(trimmed);
    if (!url.userInfo().isEmpty() || url.hasFragment())
        return QStringLiteral("%1: the address takes no user name or fragment").arg(trimmed);
    // The scheme and host rules, such as https versus loopback http, are left to
    // WebUrl::transportProblem, which returns the message or an empty string.
    return WebUrl::transportProblem(url, trimmed);
}
} // namespace AnalyticsConfig
