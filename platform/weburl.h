#pragma once
// The one rule for where the program's own web traffic may go: https
// anywhere, plain http only to this machine (a service run locally, tests).
#include <QString>

class QUrl;

namespace WebUrl {
// "localhost" or a loopback address.
bool isLoopbackHost(const QString &host);
// Why url may not be used, naming it as shown; empty when it may.
QString transportProblem(const QUrl &url, const QString &shown);
} // namespace WebUrl
