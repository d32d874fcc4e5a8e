/*
 * Applies one transport rule to addresses and to every redirect hop: https anywhere, plain http
 * only to localhost or a loopback address, and anything else refused. followRedirects makes the
 * request wait for a verdict on each hop. guardRedirects gives that verdict on the reply, either
 * allowing the hop or storing the refusal in a dynamic property and aborting. redirectRefusal
 * reads that property later.
 */
#include "platform/weburl.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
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

namespace {
const char kRefusal[] = "kxRedirectRefused";
}

void followRedirects(QNetworkRequest *request, int maxHops)
{
    request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request->setMaximumRedirectsAllowed(maxHops);
}

void guardRedirects(QNetworkReply *reply)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
        const QString problem = to.isValid() && !to.host().isEmpty()
                                    ? transportProblem(to, to.toDisplayString())
                                    : QStringLiteral("%1: not a web address").arg(to.toDisplayString());
        if (problem.isEmpty()) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        reply->setProperty(kRefusal, QStringLiteral("redirect refused: %1").arg(problem));
        // The refusal is stored before the abort, so whoever handles the aborted reply can already
        // read it through redirectRefusal.
        reply->abort();
    });
}

QString redirectRefusal(const QNetworkReply *reply) { return reply->property(kRefusal).toString(); }
} // namespace WebUrl
