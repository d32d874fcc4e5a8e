#pragma once
// Where the account web service is. The address is configuration, never a
// constant of the program: --service-url, else KX_SERVICE_URL, else
// system/system.ini [SERVICE] url, else the build's default (KX_DEFAULT_SERVICE_URL,
// empty unless the build sets one). With none, nothing is sent anywhere.
//
// Only https:// is accepted, except plain http:// to a loopback address (a
// service on this machine, the tests): an account password never crosses a
// network in clear text.
#include <QString>
#include <QUrl>

namespace ServiceUrl {
// --service-url; empty clears it.
void setOverride(const QString &url);
// The configured root ("https://host[:port]", no trailing slash), empty when none.
QString configured();
// Stores the address the user entered in system/system.ini; false when it is
// refused (see problem) or could not be written.
bool store(const QString &url);
// Why url cannot be the service's root, empty when it can: a scheme other than
// https (http only to a loopback host), no host, user info, a query or a fragment.
QString problem(const QString &url);
// The root as requests use it: trimmed, without a trailing slash.
QString normalized(const QString &url);
} // namespace ServiceUrl
