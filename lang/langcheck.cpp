/*
 * Implements the checks declared in langcheck.h on JSON objects whose keys are text numbers
 * written as strings. readAllowList and readTexts both go through one reader that accepts only a
 * JSON object. check walks the English numbers in numeric order and can report several problems
 * for one number, while unknownNumbers walks the other way, over the language's own numbers.
 */
#include "lang/langcheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace LangCheck {

namespace {
// Fails with an error text naming the path in both cases: the file cannot be opened, or its
// content is not a JSON object.
bool readObject(const QString &path, QJsonObject *out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read").arg(path);
        return false;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: %2").arg(path, err.errorString());
        return false;
    }
    *out = doc.object();
    return true;
}

// A value that is not an array gives an empty set, since toArray returns an empty array for it.
QSet<QString> stringSet(const QJsonValue &v)
{
    QSet<QString> out;
    for (const QJsonValue &s : v.toArray())
        out.insert(s.toString());
    return out;
}

// Sorted by number, so the report reads like the file.
QStringList numberOrder(QStringList keys)
{
    // Compares integer values, so "9" comes before "10", which string order would reverse; a key
    // that is not a number counts as 0.
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return keys;
}
} // namespace

bool readAllowList(const QString &path, AllowList *out, QString *error)
{
    QJsonObject o;
    if (!readObject(path, &o, error))
        return false;
    // Built in a local and assigned only at the end, so *out is untouched when reading fails;
    // every key other than "words" is taken as a language code.
    AllowList list;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == QLatin1String("words"))
            list.words = stringSet(it.value());
        else
            list.textsByLanguage.insert(it.key(), stringSet(it.value()));
    }
    *out = list;
    return true;
}

QStringList placeholders(const QString &text)
{
    // One or two digits after the percent sign, so "%123" yields "%12".
    static const QRegularExpression kPlaceholder(QStringLiteral("%\\d{1,2}"));
    QStringList found;
    auto it = kPlaceholder.globalMatch(text);
    while (it.hasNext()) {
        const QString p = it.next().captured();
        if (!found.contains(p))
            found << p;
    }
    // Sorting makes the order of appearance irrelevant: "%2 of %1" and "%1 of %2" compare equal.
    // As strings, "%10" sorts before "%2".
    std::sort(found.begin(), found.end());
    return found;
}

bool mayStayEnglish(const QString &language, const QString &text, const AllowList &allowed)
{
    if (allowed.textsByLanguage.value(language).contains(text))
        return true;
    static const QRegularExpression kWord(QStringLiteral("[\\w]+"), QRegularExpression::UseUnicodePropertiesOption);
    auto it = kWord.globalMatch(text);
    while (it.hasNext()) {
        const QString word = it.next().captured();
        // A word containing any digit passes without being listed; a text with no words at all
        // passes as well.
        const bool hasDigit = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
        if (!hasDigit && !allowed.words.contains(word))
            return false;
    }
    return true;
}

QStringList check(const QString &language, const QJsonObject &english, const QJsonObject &texts,
                  const AllowList &allowed)
{
    QStringList problems;
    auto report = [&](const QString &number, const QString &problem) {
        problems << QStringLiteral("%1 %2: %3").arg(language, number, problem);
    };
    for (const QString &number : numberOrder(english.keys())) {
        const QString en = english.value(number).toString();
        // A missing, non-string or wrongly empty text ends the checks for that number; the
        // placeholder, line-break and untranslated checks below can each report on the same
        // number.
        if (!texts.contains(number)) {
            report(number, QStringLiteral("missing"));
            continue;
        }
        if (!texts.value(number).isString()) {
            report(number, QStringLiteral("not a text"));
            continue;
        }
        const QString text = texts.value(number).toString();
        if (text.isEmpty() != en.isEmpty()) {
            report(number, en.isEmpty() ? QStringLiteral("a text where English has none") : QStringLiteral("empty"));
            continue;
        }
        const QStringList want = placeholders(en);
        const QStringList got = placeholders(text);
        if (got != want)
            report(number, QStringLiteral("placeholders {%1}, English has {%2}")
                               .arg(got.join(QLatin1Char(' ')), want.join(QLatin1Char(' '))));
        const int breaks = text.count(QLatin1Char('\n'));
        const int enBreaks = en.count(QLatin1Char('\n'));
        if (breaks != enBreaks)
            report(number, QStringLiteral("%1 line breaks, English has %2").arg(breaks).arg(enBreaks));
        // Only an exact copy of English is examined; two empty texts pass, as mayStayEnglish finds
        // no words in them.
        if (text == en && !mayStayEnglish(language, text, allowed))
            report(number, QStringLiteral("untranslated (same as English: \"%1\")").arg(text));
    }
    return problems;
}

QStringList unknownNumbers(const QString &language, const QJsonObject &english, const QJsonObject &texts)
{
    QStringList found;
    for (const QString &number : numberOrder(texts.keys()))
        if (!english.contains(number))
            found << QStringLiteral("%1 %2: a number English does not have").arg(language, number);
    return found;
}

bool readTexts(const QString &path, QJsonObject *out, QString *error) { return readObject(path, out, error); }

QString codeOfFile(const QString &fileName)
{
    // Drops a fixed three-character prefix and the five characters of ".json" without checking
    // either: "04_de.json" becomes "de.json", then "de".
    QString code = fileName.mid(3);
    code.chop(int(qstrlen(".json")));
    return code;
}

} // namespace LangCheck
