#pragma once
// The process-wide table of UI texts, loaded once at start-up from
// Language/translate.json (an outer array per language, inner arrays of texts).
#include <QJsonArray>
#include <QLocale>
#include <QString>

// Language index of a QLocale language (1, English, for every unlisted one).
int languageIndexFor(QLocale::Language language);
// Reads the file (never creates or writes it); returns inner array `index`,
// or an empty array when the file is missing or not a JSON array.
QJsonArray readLanguageTable(const QString &filePath, int index);
// Chooses the language of the default locale and fills the table.
void loadSysLanguage();
// Fills the table with a given language (tests, command line).
void loadLanguage(int index);
// Replaces the table with the given texts (tests and tools).
void setLanguageTable(const QJsonArray &table);

const QJsonArray &languageTable();
// UI text number n; empty when the table has no such entry.
QString uiText(int n);
