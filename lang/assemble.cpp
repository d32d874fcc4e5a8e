// Build step: assembles Language/translate.json from one source file per language.
// Sources are lang/NN_<code>.json, NN being the language index, each a JSON object
// {"<UI text number>": "text"}. The output is an outer array of 12 arrays of
// texts indexed by number; a text a language lacks is taken from English (01).
// What the language check finds is printed as warnings: a missing text still
// assembles (to English), the test of tests/lang is what fails on it.
#include "lang/langcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>

static bool readObject(const QString &path, QJsonObject *out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(err.errorString()));
        return false;
    }
    *out = doc.object();
    return true;
}

static void warnOfProblems(const QDir &dir, const QStringList &files, const QJsonObject *texts)
{
    LangCheck::AllowList allowed;
    QString error;
    if (!LangCheck::readAllowList(dir.filePath(QStringLiteral("same_as_english.json")), &allowed, &error)) {
        std::fprintf(stderr, "warning: %s\n", qPrintable(error));
        return;
    }
    for (const QString &name : files) {
        const int index = name.left(2).toInt();
        if (index == 1)
            continue;
        const QString code = LangCheck::codeOfFile(name);
        const QStringList problems = LangCheck::check(code, texts[1], texts[index], allowed) +
                                     LangCheck::unknownNumbers(code, texts[1], texts[index]);
        for (const QString &problem : problems)
            std::fprintf(stderr, "warning: %s\n", qPrintable(problem));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kxlangassemble LANG_DIR OUT_FILE\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    constexpr int kLanguages = 12;
    QJsonObject texts[kLanguages];
    int maxNumber = -1;
    const QStringList files = dir.entryList({QStringLiteral("[0-9][0-9]_*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const int index = name.left(2).toInt();
        if (index < 0 || index >= kLanguages || !readObject(dir.filePath(name), &texts[index]))
            return 1;
        for (auto it = texts[index].begin(); it != texts[index].end(); ++it) {
            bool ok = false;
            const int n = it.key().toInt(&ok);
            if (!ok || n < 0 || !it.value().isString()) {
                std::fprintf(stderr, "%s: bad entry \"%s\"\n", qPrintable(name), qPrintable(it.key()));
                return 1;
            }
            maxNumber = qMax(maxNumber, n);
        }
    }
    warnOfProblems(dir, files, texts);
    QJsonArray outer;
    for (int lang = 0; lang < kLanguages; ++lang) {
        QJsonArray inner;
        for (int n = 0; n <= maxNumber; ++n) {
            const QString key = QString::number(n);
            QString text = texts[lang].value(key).toString();
            if (text.isEmpty())
                text = texts[1].value(key).toString();
            inner.append(text);
        }
        outer.append(inner);
    }
    const QString outPath = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(QFileInfo(outPath).absolutePath());
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(outer).toJson(QJsonDocument::Indented));
    return out.commit() ? 0 : 1;
}
