// The language sources (lang/NN_<code>.json) against English: every number,
// the same placeholders and line breaks, nothing left in English that the
// language would translate. A failure names the language, the number and what
// is wrong, so whoever adds a text sees at once which languages still lack it.
#include "lang/langcheck.h"
#include "storage/language.h"

#include <QDir>
#include <QJsonObject>
#include <QtTest>

namespace {
// KX_SOURCE_DIR must expand to a string literal, since it is joined to "/lang" at compile time;
// every test here reads the language sources from that tree.
QString langDir() { return QStringLiteral(KX_SOURCE_DIR "/lang"); }

QStringList sourceFiles()
{
    // The pattern takes two digits and an underscore, so "01_en.json" and "12_de.json" match while
    // "same_as_english.json" does not; sorting by name orders the files by number because the
    // numbers are zero-padded.
    return QDir(langDir()).entryList({QStringLiteral("[0-9][0-9]_*.json")}, QDir::Files, QDir::Name);
}

// On a read failure this returns an empty object with *ok false, and the warning puts the reader's
// error in the log, since the callers' checks show only the condition or the file name.
QJsonObject readOrFail(const QString &name, bool *ok)
{
    QJsonObject o;
    QString error;
    *ok = LangCheck::readTexts(QDir(langDir()).filePath(name), &o, &error);
    if (!*ok)
        qWarning("%s", qPrintable(error));
    return o;
}

// A list that cannot be read only warns and comes back empty; allowListNamesOnlyKnownLanguages
// turns that into a failure of its own by requiring words.
LangCheck::AllowList allowList()
{
    LangCheck::AllowList allowed;
    QString error;
    if (!LangCheck::readAllowList(QDir(langDir()).filePath(QStringLiteral("same_as_english.json")), &allowed, &error))
        qWarning("%s", qPrintable(error));
    return allowed;
}

// Builds an English table shaped like the language tables in checkFindsFaults, with an empty "0"
// entry beside the text, so the entry under test is the only difference.
QJsonObject english(const QString &text, const QString &number = QStringLiteral("7"))
{
    return QJsonObject{{QStringLiteral("0"), QString()}, {number, text}};
}
} // namespace

class TestLanguageFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyLanguageMatchesEnglish_data()
    {
        // One row per non-English file, named after it, so a failure names the language;
        // "01_en.json" is the reference and is left out.
        QTest::addColumn<QString>("file");
        for (const QString &name : sourceFiles())
            if (!name.startsWith(QLatin1String("01_")))
                QTest::newRow(qPrintable(name)) << name;
    }

    void everyLanguageMatchesEnglish()
    {
        QFETCH(QString, file);
        bool ok = false;
        const QJsonObject en = readOrFail(QStringLiteral("01_en.json"), &ok);
        QVERIFY(ok);
        const QJsonObject texts = readOrFail(file, &ok);
        QVERIFY2(ok, qPrintable(file));
        const QStringList problems = LangCheck::check(LangCheck::codeOfFile(file), en, texts, allowList());
        // The leading newline puts the first problem on a line of its own, below QtTest's failure
        // header.
        QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
    }

    // Each file's number and code are a language of the program's own table.
    void fileNamesMatchTheLanguageTable()
    {
        for (const QString &name : sourceFiles()) {
            // sourceFiles guarantees two leading digits, so "07_xx.json" gives 7, which must map
            // to the code after the underscore.
            const int index = name.left(2).toInt();
            QCOMPARE(languageCodeFor(index), LangCheck::codeOfFile(name));
        }
    }

    // Every language the program offers has its file: none falls back to English unnoticed.
    void everyOfferedLanguageHasAFile()
    {
        const QStringList files = sourceFiles();
        for (const LanguageInfo &l : offeredLanguages()) {
            // The index is padded to two digits with zeros, so index 3 and code "de" give
            // "03_de.json", the form sourceFiles lists.
            const QString name = QStringLiteral("%1_%2.json").arg(l.index, 2, 10, QLatin1Char('0')).arg(l.code);
            QVERIFY2(files.contains(name), qPrintable(name));
        }
    }

    void allowListNamesOnlyKnownLanguages()
    {
        const LangCheck::AllowList allowed = allowList();
        // Fails when same_as_english.json could not be read or names no words, since allowList
        // then returns an empty list.
        QVERIFY(!allowed.words.isEmpty());
        for (const QString &code : allowed.textsByLanguage.keys())
            QVERIFY2(languageIndexForCode(code) >= 0, qPrintable(code));
    }

    // The check itself: each fault is found and named.
    void checkFindsFaults_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("text");     // "<none>": the number is missing
        QTest::addColumn<QString>("expected"); // the problem line; empty: none

        QTest::newRow("translated") << "Report rate"
                                    << "Abfragerate"
                                    << "";
        QTest::newRow("missing") << "Report rate"
                                 << "<none>"
                                 << "de 7: missing";
        QTest::newRow("empty") << "Report rate"
                               << ""
                               << "de 7: empty";
        QTest::newRow("placeholder lost") << "Saved to %1"
                                          << "Gespeichert"
                                          << "de 7: placeholders {}, English has {%1}";
        QTest::newRow("placeholder renumbered") << "%1 of %2"
                                                << "%1 von %3"
                                                << "de 7: placeholders {%1 %3}, English has {%1 %2}";
        // Only which placeholders appear counts, not their order: "%2: %1" has the same set as "%1
        // of %2".
        QTest::newRow("placeholders reordered") << "%1 of %2"
                                                << "%2: %1"
                                                << "";
        QTest::newRow("line break lost") << "One\nTwo"
                                         << "Eins Zwei"
                                         << "de 7: 0 line breaks, English has 1";
        QTest::newRow("line break added") << "One Two"
                                          << "Eins\nZwei"
                                          << "de 7: 1 line breaks, English has 0";
        QTest::newRow("untranslated") << "Report rate"
                                      << "Report rate"
                                      << "de 7: untranslated (same as English: \"Report rate\")";
        // CPI passes because allowed.words below holds it; "1000 Hz" passes with a number and the
        // allowed "Hz".
        QTest::newRow("allowed word") << "CPI"
                                      << "CPI"
                                      << "";
        QTest::newRow("allowed words and numbers") << "1000 Hz"
                                                   << "1000 Hz"
                                                   << "";
        QTest::newRow("model name") << "KX520"
                                    << "KX520"
                                    << "";
        // "Text" is allowed for "de" alone through textsByLanguage, while "Macro" is allowed only
        // for "it" and so still counts as untranslated in a "de" check.
        QTest::newRow("allowed text of the language") << "Text"
                                                      << "Text"
                                                      << "";
        QTest::newRow("allowed text of another language only") << "Macro"
                                                               << "Macro"
                                                               << "de 7: untranslated (same as English: \"Macro\")";
    }

    void checkFindsFaults()
    {
        QFETCH(QString, english);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The allow list is built here rather than read from the source tree, so these rows do not
        // change when same_as_english.json does.
        LangCheck::AllowList allowed;
        allowed.words = {QStringLiteral("CPI"), QStringLiteral("Hz")};
        allowed.textsByLanguage.insert(QStringLiteral("de"), {QStringLiteral("Text")});
        allowed.textsByLanguage.insert(QStringLiteral("it"), {QStringLiteral("Macro")});
        QJsonObject texts{{QStringLiteral("0"), QString()}};
        if (text != QLatin1String("<none>"))
            texts.insert(QStringLiteral("7"), text);
        // The qualification is needed because the fetched QString named english hides the helper
        // function of the same name.
        const QStringList problems = LangCheck::check(QStringLiteral("de"), ::english(english), texts, allowed);
        QCOMPARE(problems, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void checkFindsNumbersEnglishLacks()
    {
        const QJsonObject texts{{QStringLiteral("0"), QString()},
                                {QStringLiteral("7"), QStringLiteral("Eins")},
                                {QStringLiteral("12"), QStringLiteral("Zwölf")}};
        const QJsonObject en = english(QStringLiteral("One"));
        // check leaves out number 12, which English lacks; only unknownNumbers reports it, in a
        // problem line of its own.
        QCOMPARE(LangCheck::check(QStringLiteral("de"), en, texts, LangCheck::AllowList()), QStringList());
        QCOMPARE(LangCheck::unknownNumbers(QStringLiteral("de"), en, texts),
                 QStringList{QStringLiteral("de 12: a number English does not have")});
    }
};

QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "tst_languagefiles.moc"
