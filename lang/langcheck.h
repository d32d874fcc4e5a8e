#pragma once
// Checks one language's texts against the English ones: every number English
// has is there (and no other), the placeholders (%1, %2 ...) and the line
// breaks are the same, and no text is still the English one unless the
// allow-list says the language keeps it. Used by the language test and, as
// warnings, by the build step that assembles Language/translate.json.
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace LangCheck {

// Texts that may stay as in English (lang/same_as_english.json):
//   "words": words any language keeps (CPI, OK, ...); a text made only of
//            these, of numbers and of words with digits (model names) passes;
//   "<code>": whole texts one language writes as English does ("Start" in German).
struct AllowList {
    QSet<QString> words;
    QHash<QString, QSet<QString>> textsByLanguage;
};
bool readAllowList(const QString &path, AllowList *out, QString *error);

// The distinct placeholders of a text, sorted ("%1", "%2").
QStringList placeholders(const QString &text);
// True when a text the same as English needs no translation by the list.
bool mayStayEnglish(const QString &language, const QString &text, const AllowList &allowed);

// Every problem of `texts` (language `language`) against `english`, one line
// each: "<language> <number>: <problem>". Empty when there is none.
// Numbers English lacks are not among them (see unknownNumbers).
QStringList check(const QString &language, const QJsonObject &english, const QJsonObject &texts,
                  const AllowList &allowed);

// The numbers of `texts` English does not have, in the same form. Not a fault
// of the language: work on another branch may bring English its texts later.
QStringList unknownNumbers(const QString &language, const QJsonObject &english, const QJsonObject &texts);

// Reads lang/NN_<code>.json. False with *error when it is not a JSON object.
bool readTexts(const QString &path, QJsonObject *out, QString *error);
// The language code of a source file name ("04_de.json" -> "de").
QString codeOfFile(const QString &fileName);

} // namespace LangCheck
