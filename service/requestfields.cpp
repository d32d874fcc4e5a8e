/*
 * Turns a raw request body into checked fields. json parses the body as one JSON object and checks
 * that each required name is a string of at most kMaxFieldChars, stopping at the first failure
 * with its reason. form splits the body on '&', decodes each pair and refuses a malformed pair, a
 * bad name or a repeated one. Both fill *out as they go, so after a false return *out may hold
 * part of the body.
 */
#include "service/requestfields.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace RequestFields {

bool json(const std::string &body, const QStringList &names, QJsonObject *out, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *why = QStringLiteral("the body is not a JSON object");
        return false;
    }
    *out = doc.object();
    for (const QString &name : names) {
        const QJsonValue value = out->value(name);
        if (!value.isString()) {
            *why = QStringLiteral("\"%1\" is missing or not a string").arg(name);
            return false;
        }
        // The length is counted in UTF-16 code units, as QString::size counts them.
        if (value.toString().size() > kMaxFieldChars) {
            *why = QStringLiteral("\"%1\" is too long").arg(name);
            return false;
        }
    }
    return true;
}

bool form(const std::string &body, QMap<QString, QString> *out)
{
    static const QRegularExpression nameRe(QStringLiteral("^[a-z][a-z0-9]{0,15}$"));
    const QByteArray raw = QByteArray::fromStdString(body);
    for (const QByteArray &pair : raw.split('&')) {
        const int eq = pair.indexOf('=');
        // eq <= 0 refuses a pair with no '=' or with an empty name; an empty body splits into one
        // empty pair and so fails too.
        if (eq <= 0)
            return false;
        QByteArray name = pair.left(eq);
        QByteArray value = pair.mid(eq + 1);
        // '+' is replaced before percent-decoding, so "a+b%2B" decodes to "a b+".
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QString n = QUrl::fromPercentEncoding(name);
        // The name is checked after decoding, so "%61" counts as the name "a".
        if (!nameRe.match(n).hasMatch() || out->contains(n))
            return false;
        out->insert(n, QUrl::fromPercentEncoding(value));
    }
    return true;
}

} // namespace RequestFields
