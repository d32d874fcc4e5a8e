#include "storage/language.h"

#include "storage/paths.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <utility>

namespace {
QJsonArray g_table;

const std::pair<QLocale::Language, int> kLanguageIndex[] = {
    {QLocale::Chinese, 0},  {QLocale::Korean, 2},     {QLocale::Albanian, 3}, {QLocale::German, 4},
    {QLocale::Italian, 6},  {QLocale::Spanish, 7},    {QLocale::Dutch, 8},    {QLocale::Portuguese, 9},
    {QLocale::Russian, 10}, {QLocale::Ukrainian, 11},
};
} // namespace

int languageIndexFor(QLocale::Language language)
{
    for (const auto &row : kLanguageIndex)
        if (row.first == language)
            return row.second;
    return 1;
}

QJsonArray readLanguageTable(const QString &filePath, int index)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray())
        return {};
    return doc.array().at(index).toArray();
}

void loadLanguage(int index) { g_table = readLanguageTable(languageFilePath(), index); }

void setLanguageTable(const QJsonArray &table) { g_table = table; }

void loadSysLanguage()
{
    const QLocale::Language language = QLocale().language();
    qDebug() << "loadSysLanguage" << language;
    loadLanguage(languageIndexFor(language));
}

const QJsonArray &languageTable() { return g_table; }

QString uiText(int n) { return g_table.at(n).toString(); }
