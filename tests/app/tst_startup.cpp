// Language table, log files and the single-instance guard of kxconfig.
#include "storage/language.h"
#include "storage/logfile.h"
#include "storage/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

namespace {
// The program under test comes from the build folder named at compile time.
QString kxconfig() { return QStringLiteral(KX_BIN_DIR "/kxconfig"); }

// An unreadable or missing file gives an empty text, the same as an empty file.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// finished false means the process was killed after the timeout; code is then -1 and err empty.
struct Finished {
    bool finished;
    int code;
    QByteArray err;
};

// Runs kxconfig with arguments that make it stop before its window opens.
Finished runToRefusal(const QStringList &arguments)
{
    QProcess p;
    p.start(kxconfig(), arguments);
    // Kills and reaps a kxconfig that did not stop within 20 s, i.e. one that went on to start
    // instead of refusing.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {false, -1, {}};
    }
    return {true, p.exitCode(), p.readAllStandardError()};
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Index 5 belongs to no language; a language without an entry of its own falls back to index
    // 1, the English one.
    void languageMapping_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("index");
        QTest::newRow("Chinese") << int(QLocale::Chinese) << 0;
        QTest::newRow("English") << int(QLocale::English) << 1;
        QTest::newRow("Korean") << int(QLocale::Korean) << 2;
        QTest::newRow("Albanian") << int(QLocale::Albanian) << 3;
        QTest::newRow("German") << int(QLocale::German) << 4;
        QTest::newRow("Italian") << int(QLocale::Italian) << 6;
        QTest::newRow("Spanish") << int(QLocale::Spanish) << 7;
        QTest::newRow("Dutch") << int(QLocale::Dutch) << 8;
        QTest::newRow("Portuguese") << int(QLocale::Portuguese) << 9;
        QTest::newRow("Russian") << int(QLocale::Russian) << 10;
        QTest::newRow("Ukrainian") << int(QLocale::Ukrainian) << 11;
        QTest::newRow("French (unlisted)") << int(QLocale::French) << 1;
        QTest::newRow("Japanese (unlisted)") << int(QLocale::Japanese) << 1;
    }
    void languageMapping()
    {
        QFETCH(int, language);
        QFETCH(int, index);
        QCOMPARE(languageIndexFor(QLocale::Language(language)), index);
    }

    // Codes match exactly and case-sensitively: "DE" and "de_DE" are unknown.
    void languageCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("index");
        QTest::newRow("Chinese") << "zh_CN" << 0;
        QTest::newRow("English") << "en" << 1;
        QTest::newRow("Korean") << "ko" << 2;
        QTest::newRow("German") << "de" << 4;
        QTest::newRow("Ukrainian") << "uk" << 11;
        QTest::newRow("unknown") << "xx" << -1;
        QTest::newRow("case matters") << "DE" << -1;
        QTest::newRow("locale name") << "de_DE" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void languageCodes()
    {
        QFETCH(QString, code);
        QFETCH(int, index);
        QCOMPARE(languageIndexForCode(code), index);
        QString error;
        QCOMPARE(checkLanguageCode(code, &error), index >= 0);
        // A known code maps back to itself; an unknown one gets an error naming the option and the
        // accepted codes.
        if (index >= 0)
            QCOMPARE(languageCodeFor(index), code);
        else
            QVERIFY2(error.contains("--language") && error.contains("zh_CN, en, ko"), qPrintable(error));
    }

    // Every index but 5 has a language with its own name; every code is unique.
    void offeredLanguagesCoverTheTable()
    {
        QSet<QString> codes;
        QList<int> indexes;
        for (const LanguageInfo &l : offeredLanguages()) {
            QVERIFY(!QString::fromUtf8(l.ownName).isEmpty());
            codes.insert(QLatin1String(l.code));
            indexes << l.index;
        }
        QCOMPARE(indexes, (QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
        // Equal sizes show that no two offered languages share a code.
        QCOMPARE(codes.size(), indexes.size());
        QCOMPARE(languageCodeFor(5), QString());
    }

    // The command line over system.ini over the locale; an unknown stored code is
    // logged and passed over.
    void languageChoiceOrder_data()
    {
        // The default locale is German throughout, so the locale fallback gives index 4.
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("locale") << QString() << QString() << 4;
        QTest::newRow("stored") << QString() << "ru" << 10;
        QTest::newRow("command line over stored") << "ko"
                                                  << "ru" << 2;
        QTest::newRow("command line") << "uk" << QString() << 11;
        QTest::newRow("unknown stored") << QString() << "tlh" << 4;
    }
    void languageChoiceOrder()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, stored);
        QFETCH(int, index);
        QTemporaryDir root;
        KxPaths::setDataRootOverride(root.path());
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The fresh root starts without a stored choice.
        QCOMPARE(storedLanguageCode(), QString());
        if (!stored.isEmpty())
            QVERIFY(storeLanguageCode(stored));
        QCOMPARE(storedLanguageCode(), stored);
        if (stored == QLatin1String("tlh"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("system.ini names no known language.*tlh"));
        const int chosen = chooseLanguageIndex(commandLine);
        // The locale and root are reset before comparing, because a failed QCOMPARE returns at
        // once and would leave them set for later cases.
        QLocale::setDefault(QLocale::c());
        KxPaths::setDataRootOverride(QString());
        QCOMPARE(chosen, index);
    }

    // Storing the choice writes system.ini owner-only; storing "" follows the system again.
    void languageChoiceIsStoredPrivately()
    {
        QTemporaryDir root;
        KxPaths::setDataRootOverride(root.path());
        QVERIFY(storeLanguageCode("nl"));
        const QString ini = readAll(systemIniPath());
        QVERIFY2(ini.contains("[LANGUAGE]") && ini.contains("code=nl"), qPrintable(ini));
        struct stat st {
        };
        QCOMPARE(::stat(QFile::encodeName(systemIniPath()).constData(), &st), 0);
        // No permission bits for group or others on system.ini.
        QCOMPARE(st.st_mode & 0077, 0u);
        // Storing an empty code removes the choice, so the language follows the system again.
        QVERIFY(storeLanguageCode(QString()));
        QCOMPARE(storedLanguageCode(), QString());
        KxPaths::setDataRootOverride(QString());
    }

    void unknownLanguageOptionIsAUsageError()
    {
        QTemporaryDir root;
        const Finished r = runToRefusal({"--data-dir", root.path(), "--language", "xx"});
        QVERIFY2(r.finished, "kxconfig started instead of refusing the language");
        // Exit code 2 marks a usage error.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("--language: no language xx"), r.err);
    }

    // readLanguageTable returns the inner array at the given index: in the valid row index 1 holds
    // three texts; an index beyond the outer array or any malformed content gives an empty table.
    void languageFileErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("size");
        QTest::newRow("valid") << QByteArray(R"([["a","b"],["x","y","z"]])") << 3;
        QTest::newRow("index beyond the outer array") << QByteArray(R"([["a"]])") << 0;
        QTest::newRow("object, not array") << QByteArray(R"({"1":["x"]})") << 0;
        QTest::newRow("malformed") << QByteArray("[[\"x\",") << 0;
        QTest::newRow("empty file") << QByteArray() << 0;
    }
    void languageFileErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = dir.filePath("translate.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QCOMPARE(readLanguageTable(path, 1).size(), size);
    }
    // A load that gives no texts says which file and what is wrong with it.
    void languageFileErrorsNameTheFileAndTheFault_data()
    {
        // "-" means the file is not created at all; an empty fault means the load must succeed.
        QTest::addColumn<QByteArray>("content"); // "-": no file at all
        QTest::addColumn<QString>("fault");      // empty: no error
        QTest::newRow("valid") << QByteArray(R"([["a"],["x"]])") << QString();
        QTest::newRow("missing") << QByteArray("-") << "cannot read the language file %1: ";
        QTest::newRow("malformed") << QByteArray("[[\"x\",") << "the language file %1 is damaged: ";
        QTest::newRow("object") << QByteArray(R"({"1":["x"]})") << "the language file %1 is damaged: not a list";
        QTest::newRow("no such language")
            << QByteArray(R"([["a"]])") << "the language file %1 has no texts for language 1";
        QTest::newRow("empty language") << QByteArray(R"([["a"],[]])")
                                        << "the language file %1 has no texts for language 1";
    }
    void languageFileErrorsNameTheFileAndTheFault()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath("translate.json");
        if (content != "-") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Preset so the case shows that a successful load clears the error.
        QString error = QStringLiteral("left over");
        const QJsonArray table = readLanguageTable(path, 1, &error);
        QCOMPARE(table.isEmpty(), !fault.isEmpty());
        if (fault.isEmpty())
            QCOMPARE(error, QString());
        else
            QVERIFY2(error.startsWith(fault.arg(path)), qPrintable(error));
    }

    // A build or an install without the language file: the program says which
    // file it needs and stops, instead of opening a window without texts.
    void missingLanguageFileStopsTheStart()
    {
        // The copy runs from its own bin folder, so it looks for its language file relative to
        // that folder, where none exists.
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        const QString copy = dir.filePath("bin/kxconfig");
        QVERIFY(QFile::copy(kxconfig(), copy));
        const QString shot = dir.filePath("window.png");
        QProcess p;
        p.start(copy, {"--data-dir", dir.filePath("data"), "--emulate", "kx520", "--screenshot", shot,
                       "--screenshot-delay", "0"});
        QVERIFY2(p.waitForFinished(20000), "kxconfig opened its window");
        const QByteArray err = p.readAllStandardError();
        // Exit code 1 here, against 2 for a usage error.
        QCOMPARE(p.exitCode(), 1);
        const QString path = QDir::cleanPath(dir.filePath("share/kxconfig/Language/translate.json"));
        QVERIFY2(err.contains("kxconfig: cannot read the language file " + QFile::encodeName(path)), err);
        // No screenshot proves the window never opened.
        QVERIFY(!QFile::exists(shot));
    }

    void languageFileMissingIsNotCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Language/translate.json");
        QVERIFY(readLanguageTable(path, 1).isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // Every UI text number the code asks for exists in English and Chinese.
    void uiTextsUsedByTheCodeExist()
    {
        // Index 0 is the Chinese table and 1 the English one.
        const QJsonArray zh = readLanguageTable(languageFilePath(), 0);
        const QJsonArray en = readLanguageTable(languageFilePath(), 1);
        QVERIFY2(!en.isEmpty(), "Language/translate.json was not built beside the program");
        // Only calls with a literal number are found; a number computed at run time is not
        // checked.
        const QRegularExpression use(QStringLiteral(R"(uiText\(\s*(\d+)\s*\))"));
        QStringList missing;
        int uses = 0;
        QDirIterator it(QStringLiteral(KX_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Build output and the tests themselves are skipped, so only program sources count.
            if (file.contains("/build") || file.contains("/tests/"))
                continue;
            auto matches = use.globalMatch(readAll(file));
            while (matches.hasNext()) {
                const int n = matches.next().captured(1).toInt();
                ++uses;
                // A number beyond either table reads as an empty text and is counted as missing.
                if (en.at(n).toString().isEmpty() || zh.at(n).toString().isEmpty())
                    missing << QStringLiteral("%1 (%2)").arg(n).arg(QFileInfo(file).fileName());
            }
        }
        // Guards against a scan that found no source at all and would pass with nothing checked.
        QVERIFY(uses > 0);
        missing.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    // Debug lines have no prefix; info messages produce no line at all.
    void logLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("debug") << int(QtDebugMsg) << "m";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning: m";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical: m";
        QTest::newRow("fatal") << int(QtFatalMsg) << "Fatal: m";
        QTest::newRow("info gives nothing") << int(QtInfoMsg) << "";
    }
    void logLines()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(logLineText(QtMsgType(type), "m"), text);
    }

    void logFileName()
    {
        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
        // One log file per hour: year, month, day and hour joined by underscores; minutes and
        // seconds are not part of the name.
        QCOMPARE(logFilePathFor("/x/Log", t), QStringLiteral("/x/Log/2026_03_04_05.txt"));
    }

    void concurrentLogging()
    {
        QTemporaryDir dir;
        const QString logDir = dir.filePath("Log");
        // 8 threads × 200 lines = 1600 lines, all of which must arrive intact.
        constexpr int kThreads = 8, kLines = 200;
        QList<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value, so each thread writes its own number.
            threads << QThread::create([=] {
                for (int i = 0; i < kLines; ++i)
                    appendLogLine(logDir, QtDebugMsg,
                                  QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, 'x')));
            });
            threads.last()->start();
        }
        for (QThread *th : threads) {
            th->wait();
            delete th;
        }
        // Lines may straddle an hour boundary: read every file written.
        QStringList lines;
        for (const QString &name : QDir(logDir).entryList(QDir::Files))
            lines += readAll(logDir + "/" + name).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kThreads * kLines);
        // Each line must be a whole timestamped line; text of two writers run together would fail
        // the match.
        const QRegularExpression whole(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: thread \d line \d+ x{40}$)"));
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    // Asked from a terminal without any display: the answer comes before the
    // window system is needed (the xcb plug-in would abort without DISPLAY).
    void helpAndVersionAnswerWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << QStringList{"--help"} << "--emulate MODEL";
        QTest::newRow("-h") << QStringList{"-h"} << "Usage: kxconfig";
        QTest::newRow("--version") << QStringList{"--version"} << "kxconfig " KX_VERSION;
        QTest::newRow("after other options") << QStringList{"--emulate", "kx520", "--version"} << KX_VERSION;
        // A value that looks like a request is still the option's value.
        QTest::newRow("value is no request") << QStringList{"--screenshot", "--help", "--version"} << KX_VERSION;
    }
    void helpAndVersionAnswerWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables, starting the window system would abort; the answer must come
        // first.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(kxconfig(), arguments << "--data-dir" << root.path());
        QVERIFY2(p.waitForFinished(20000), "kxconfig did not exit");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains(expected), qPrintable(out));
        // One request gives one answer: the output never holds both the usage text and the version
        // line.
        QVERIFY(!out.contains("Usage") || !out.contains("kxconfig " KX_VERSION));
        // Nothing was started that writes below the data root.
        QVERIFY(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // The empty folder is refused in both the separate and the joined spelling.
    void emptyDataDirIsAUsageError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("separate") << QStringList{"--data-dir", ""};
        QTest::newRow("joined") << QStringList{"--data-dir="};
    }
    void emptyDataDirIsAUsageError()
    {
        QFETCH(QStringList, arguments);
        const Finished r = runToRefusal(arguments);
        QVERIFY2(r.finished, "kxconfig started instead of refusing the empty folder");
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("--data-dir"), r.err);
    }

    void emulatorStateMustBeARegularFile_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("pipe") << true;
        QTest::newRow("folder") << false;
    }
    void emulatorStateMustBeARegularFile()
    {
        QFETCH(bool, pipe);
        QTemporaryDir root;
        const QString state = root.filePath("state");
        // A named pipe with mode 0600 or a folder stands at the state path; both must be refused
        // before the emulator reads them.
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(state).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(state));
        const Finished r = runToRefusal({"--data-dir=" + root.path(), "--emulate", "kx520", "--emulator-state", state});
        QVERIFY2(r.finished, "kxconfig did not refuse the state file");
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("not a regular file"), r.err);
    }

    // Left by a write that was cut short; swept before anything else happens
    // (the unknown model then stops the start).
    void staleTemporaryFilesAreRemovedAtStart()
    {
        QTemporaryDir root;
        const QString stale = root.filePath("ConfigFiles/MouseFile/kx520/AFile/ConfigJsonFile/Config2.json.QwErTy");
        QVERIFY(QDir().mkpath(QFileInfo(stale).path()));
        QFile f(stale);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // "zz9" is no known model, so the start stops; the stale file must be gone all the same.
        const Finished r = runToRefusal({"--data-dir", root.path(), "--emulate", "zz9"});
        QVERIFY(r.finished);
        QVERIFY(!QFileInfo::exists(stale));
    }

    // The whole program: "-d" logs below the data root, a second start exits -1
    // and makes the first one show its notice.
    void singleInstanceAndLogSwitch()
    {
        QTemporaryDir root;
        QProcess first;
        // The first instance's error output goes to the test's own, which makes a failed start
        // visible.
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(kxconfig(), {"-d", "--data-dir", root.path()});
        QVERIFY(first.waitForStarted());
        const QString logDir = root.filePath("Log");
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(logDir).entryList(QDir::Files).isEmpty(), 20000);
        // Waits for the startup log line; a second log file also counts, in case the log moved
        // into a new hour's file.
        QTRY_VERIFY_WITH_TIMEOUT(
            readAll(logFilePathFor(logDir, QDateTime::currentDateTime())).contains("loadSysLanguage") ||
                QDir(logDir).entryList(QDir::Files).size() > 1,
            20000);

        QProcess second;
        second.start(kxconfig(), {"--data-dir", root.path()});
        QVERIFY(second.waitForFinished(20000));
        // 255 is an exit code of -1 as the system reports it.
        QCOMPARE(second.exitCode(), 255);

        auto allLogs = [&] {
            QString text;
            for (const QString &name : QDir(logDir).entryList(QDir::Files))
                text += readAll(logDir + "/" + name);
            return text;
        };
        // The first instance logs the message it received and shows the box.
        QTRY_VERIFY_WITH_TIMEOUT(allLogs().contains("KX510"), 20000);
        first.kill();
        first.waitForFinished();

        // A killed first instance leaves a stale lock: the next start takes over.
        QProcess third;
        third.start(kxconfig(), {"--data-dir", root.path()});
        QVERIFY(third.waitForStarted());
        // Still running after 1.5 s means the third start took over instead of exiting as a second
        // instance.
        QVERIFY(!third.waitForFinished(1500));
        third.kill();
        third.waitForFinished();

        // Without "-d" nothing is written to disk.
        QTemporaryDir quiet;
        QProcess silent;
        silent.start(kxconfig(), {"--data-dir", quiet.path()});
        QVERIFY(silent.waitForStarted());
        QVERIFY(!silent.waitForFinished(1500));
        silent.kill();
        silent.waitForFinished();
        // Without "-d" the Log folder is not even created.
        QVERIFY(!QDir(quiet.filePath("Log")).exists());
    }
};

// Runs with a non-GUI application object; the program itself is only started as a child process.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
