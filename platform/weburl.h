#pragma once
// The one rule for where the program's own web traffic may go: https
// anywhere, plain http only to this machine (a service run locally, tests).
#include <QString>

class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace WebUrl {
// "localhost" or a loopback address.
bool isLoopbackHost(const QString &host);
// Why url may not be used, naming it as shown; empty when it may.
QString transportProblem(const QUrl &url, const QString &shown);

// Redirects: every hop is held to the same rule. followRedirects makes the
// request wait for a check of each hop (at most maxHops); guardRedirects does
// the check on the reply and aborts it before anything is sent to a refused
// place. The refusal is then in redirectRefusal(reply).
void followRedirects(QNetworkRequest *request, int maxHops = 3);
void guardRedirects(QNetworkReply *reply);
QString redirectRefusal(const QNetworkReply *reply);
} // namespace WebUrl
