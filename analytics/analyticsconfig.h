#pragma once
// Where usage statistics go, and whether the user agreed to send them. Both
// the collection address and the tracking id are configuration (system.ini
// [ANALYTICS] endpoint= and trackingId=; KX_ANALYTICS_URL overrides the
// address); without either nothing is sent, and nothing is sent before the
// user switched the statistics on ([ANALYTICS] consent=true).
//
// Only https:// is accepted, except plain http:// to a loopback address (a
// service on this machine, the tests).
#include <QString>

namespace AnalyticsConfig {
// The configured collection address (trimmed), empty when none.
QString endpoint();
QString trackingId();
bool consent();
// False when the choice could not be stored.
bool setConsent(bool on);
// Why url cannot receive the statistics, empty when it can.
QString problem(const QString &url);
} // namespace AnalyticsConfig
