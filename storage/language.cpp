/*
 * Keeps the process-wide text table, the index it was loaded for and the last load error in
 * file-local globals. loadLanguage fills all three through readLanguageTable, and
 * languageLoadError, languageTable and uiText read them back. chooseLanguageIndex picks the index
 * from a known command-line code, else a known code stored in the system ini, else the locale
 * mapped through kLanguageIndex. offeredLanguages is the one list that ties indexes to codes and
 * own names.
 */
#include "storage/language.h"

#include "storage/operateini.h"
#include "storage/paths.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <utility>

namespace {
// Empty until loadLanguage or setLanguageTable fills it, so uiText gives empty strings before
// then.
QJsonArray g_table;
// Set by loadLanguage even when that load failed; setLanguageTable leaves it as it is.
int g_loadedIndex = -1;
QString g_loadError;

// English needs no row because languageIndexFor returns 1 for every language missing here; index 5
// has no language at all.
const std::pair<QLocale::Language, int> kLanguageIndex[] = {
    {QLocale::Chinese, 0},  {QLocale::Korean, 2},     {QLocale::Albanian, 3}, {QLocale::German, 4},
    {QLocale::Italian, 6},  {QLocale::Spanish, 7},    {QLocale::Dutch, 8},    {QLocale::Portuguese, 9},
    {QLocale::Russian, 10}, {QLocale::Ukrainian, 11},
};

const char kLanguageKey[] = "LANGUAGE/code";
} // namespace

const QList<LanguageInfo> &offeredLanguages()
{
    static const QList<LanguageInfo> languages{
        {0, "zh_CN", "简体中文"}, {1, "en", "English"},  {2, "ko", "한국어"},      {3, "sq", "Shqip"},
        {4, "de", "Deutsch"},     {6, "it", "Italiano"}, {7, "es", "Español"},     {8, "nl", "Nederlands"},
        {9, "pt", "Português"},   {10, "ru", "Русский"}, {11, "uk", "Українська"},
    };
    return languages;
}

int languageIndexForCode(const QString &code)
{
    for (const LanguageInfo &l : offeredLanguages())
        if (code == QLatin1String(l.code))
            return l.index;
    return -1;
}

QString languageCodeFor(int index)
{
    for (const LanguageInfo &l : offeredLanguages())
        if (l.index == index)
            return QLatin1String(l.code);
    return QString();
}

// *error is written only when the code is unknown, so it must then be non-null; "xx" gives
// "--language: no language xx (known: zh_CN, en, …)".
bool checkLanguageCode(const QString &code, QString *error)
{
    if (languageIndexForCode(code) >= 0)
        return true;
    QStringList codes;
    for (const LanguageInfo &l : offeredLanguages())
        codes << QLatin1String(l.code);
    *error = QStringLiteral("--language: no language %1 (known: %2)").arg(code, codes.join(QStringLiteral(", ")));
    return false;
}

int languageIndexFor(QLocale::Language language)
{
    for (const auto &row : kLanguageIndex)
        if (row.first == language)
            return row.second;
    return 1;
}

QString storedLanguageCode()
{
    OperateIni ini;
    ini.open(systemIniPath());
    const QString code = ini.value(QLatin1String(kLanguageKey));
    // A stored "NULL" counts as no choice, so the locale decides.
    return code == QLatin1String("NULL") ? QString() : code;
}

bool storeLanguageCode(const QString &code)
{
    OperateIni ini;
    ini.open(systemIniPath());
    return ini.setValue(QLatin1String(kLanguageKey), code);
}

int chooseLanguageIndex(const QString &commandLineCode)
{
    // An unknown command-line code falls through silently: with "fr" and nothing stored, a French
    // locale gives index 1 through languageIndexFor.
    if (!commandLineCode.isEmpty()) {
        const int index = languageIndexForCode(commandLineCode);
        if (index >= 0)
            return index;
    }
    const QString stored = storedLanguageCode();
    if (!stored.isEmpty()) {
        const int index = languageIndexForCode(stored);
        if (index >= 0)
            return index;
        // A hand-edited or newer file: the system's language is still a good answer.
        qWarning() << "system.ini names no known language:" << stored << "- the system language is used";
    }
    const QLocale::Language language = QLocale().language();
    qDebug() << "loadSysLanguage" << language;
    return languageIndexFor(language);
}

bool loadChosenLanguage(const QString &commandLineCode) { return loadLanguage(chooseLanguageIndex(commandLineCode)); }

int loadedLanguageIndex() { return g_loadedIndex; }

QJsonArray readLanguageTable(const QString &filePath, int index, QString *error)
{
    QString ignored;
    // why points at *error or at a local, so every step below can assign without a null check;
    // clearing it first leaves it empty after a successful read.
    QString &why = error ? *error : ignored;
    why.clear();
    // Far above eleven languages' texts; a larger file is not ours.
    constexpr qint64 kMaxLanguageFileBytes = 16 * 1024 * 1024;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot read the language file %1: %2").arg(filePath, file.errorString());
        return {};
    }
    if (file.size() > kMaxLanguageFileBytes) {
        why = QStringLiteral("the language file %1 is damaged: larger than %2 bytes")
                  .arg(filePath)
                  .arg(kMaxLanguageFileBytes);
        return {};
    }
    QJsonParseError parse{};
    // The size check above bounds this read.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(file.size()), &parse);
    if (parse.error != QJsonParseError::NoError) {
        why = QStringLiteral("the language file %1 is damaged: %2 at byte %3")
                  .arg(filePath, parse.errorString())
                  .arg(parse.offset);
        return {};
    }
    if (!doc.isArray()) {
        why = QStringLiteral("the language file %1 is damaged: not a list of languages").arg(filePath);
        return {};
    }
    // at() past the end, or an element that is not an array, yields an empty array: index 11 in a
    // ten-element file ends as "no texts".
    const QJsonArray table = doc.array().at(index).toArray();
    if (table.isEmpty())
        why = QStringLiteral("the language file %1 has no texts for language %2").arg(filePath).arg(index);
    return table;
}

bool loadLanguage(int index)
{
    // The old table is replaced even on failure, leaving it empty.
    g_table = readLanguageTable(languageFilePath(), index, &g_loadError);
    g_loadedIndex = index;
    return g_loadError.isEmpty();
}

QString languageLoadError() { return g_loadError; }

void setLanguageTable(const QJsonArray &table) { g_table = table; }

// Skips the command-line and stored choices and ignores whether loading worked.
void loadSysLanguage()
{
    const QLocale::Language language = QLocale().language();
    qDebug() << "loadSysLanguage" << language;
    loadLanguage(languageIndexFor(language));
}

const QJsonArray &languageTable() { return g_table; }

// An index out of range, or an entry that is not a string, gives an empty string.
QString uiText(int n) { return g_table.at(n).toString(); }
