#pragma once
// Reading what a request carries: the flat JSON object of the /v1/ paths and
// the form body of a usage statistics hit. Pure functions over the raw body,
// so they can be fuzzed without a server.
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <string>

namespace RequestFields {
// Longest text a JSON field may hold.
constexpr int kMaxFieldChars = 1024;

// The body as an object holding every named field as a string of at most
// kMaxFieldChars; false with the reason when it is not.
bool json(const std::string &body, const QStringList &names, QJsonObject *out, QString *why);

// A form body (name=value pairs joined by "&", "+" a space, percent-encoded)
// as a map; false when it is not one, or a name repeats or is not a short
// lower-case word.
bool form(const std::string &body, QMap<QString, QString> *out);
} // namespace RequestFields
