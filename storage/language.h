#pragma once
// The process-wide table of UI texts, loaded once at start-up from
// Language/translate.json (an outer array per language, inner arrays of texts),
// and the choice of its language: "--language CODE" on the command line, else
// [LANGUAGE] code= in system/system.ini, else the system locale. Both programs
// choose through chooseLanguageIndex(), so they always agree.
#include <QJsonArray>
#include <QList>
#include <QLocale>
#include <QString>

// One language the program offers. `ownName` is the language's name in itself
// (the chooser lists these; they are data, never translated).
struct LanguageInfo {
    int index;
    const char *code;
    const char *ownName;
};
// Every language with a language index, in index order (index 5 has none).
const QList<LanguageInfo> &offeredLanguages();
// Index of a code ("de", "zh_CN"); -1 when no language has it.
int languageIndexForCode(const QString &code);
// Code of a language index; empty for an index no language has.
QString languageCodeFor(int index);
// False with *error naming the known codes when `code` is none of them.
bool checkLanguageCode(const QString &code, QString *error);

// Language index of a QLocale language (1, English, for every unlisted one).
int languageIndexFor(QLocale::Language language);

// The language stored in system/system.ini ([LANGUAGE] code=); empty when none
// is stored (the system locale decides).
QString storedLanguageCode();
// Stores the choice (empty: follow the system locale again). Takes effect at
// the next start. False when it could not be written.
bool storeLanguageCode(const QString &code);

// The language to load: `commandLineCode` when given (the caller has checked
// it), else the stored code when it is known (an unknown one is logged and
// ignored), else the system locale.
int chooseLanguageIndex(const QString &commandLineCode);
// Loads the language chooseLanguageIndex() picks; false when the language
// file gives no texts for it (languageLoadError() says why).
bool loadChosenLanguage(const QString &commandLineCode = QString());
// The language index loaded last (-1 before any).
int loadedLanguageIndex();

// Reads the file (never creates or writes it); returns inner array `index`,
// or an empty array when the file is missing, not a JSON array or has no texts
// for that language, with *error (when given) naming the file and the fault.
QJsonArray readLanguageTable(const QString &filePath, int index, QString *error = nullptr);
// Chooses the language of the default locale and fills the table.
void loadSysLanguage();
// Fills the table with a given language (tests, command line); false, with
// the table empty, when the language file gives no texts for it.
bool loadLanguage(int index);
// Why the last load gave no texts (the file's path and the fault); empty after
// a load that worked.
QString languageLoadError();
// Replaces the table with the given texts (tests and tools).
void setLanguageTable(const QJsonArray &table);

const QJsonArray &languageTable();
// UI text number n; empty when the table has no such entry.
QString uiText(int n);
