#include "platform/weburl.h"

#include <QHostAddress>
#include <QUrl>

namespace WebUrl {
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString transportProblem(const QUrl &url, const QString &shown)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http")) {
        if (isLoopbackHost(url.host()))
            return {};
        return QStringLiteral("%1: plain http is allowed only to this machine; use https").arg(shown);
    }
    return QStringLiteral("%1: the address must start with https://").arg(shown);
}
} // namespace WebUrl
