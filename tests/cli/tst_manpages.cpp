// The man pages cannot drift from the programs: every example runs (against a
// virtual mouse, a temporary data folder, a service on a free port), and the
// ENVIRONMENT sections name exactly the variables the code reads.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// These are the programs with man pages. The data functions iterate over them, and examplesRun
// accepts only examples whose command is one of them.
const QStringList kPrograms{QStringLiteral("kxconfig"), QStringLiteral("kxctl"), QStringLiteral("kxservice")};

QString templateText(const QString &program)
{
    // The page is read from the .1.in template in the source tree. An unreadable template yields
    // an empty string, which everyPageHasExamples reports.
    QFile f(QStringLiteral(KX_SOURCE_DIR "/docs/man/%1.1.in").arg(program));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// roff as the pages write it, back to what a reader types.
QString plain(QString line)
{
    // For example, "kxctl \-\-data\-dir \(aqx\(aq" becomes "kxctl --data-dir 'x'".
    line.replace(QLatin1String("\\-"), QLatin1String("-"));
    line.replace(QLatin1String("\\e"), QLatin1String("\\"));
    line.replace(QLatin1String("\\(aq"), QLatin1String("'"));
    return line;
}

// The lines of section NAME (".SH NAME" up to the next ".SH").
QStringList section(const QString &page, const QString &name)
{
    // A ".SH " line switches collection on only when it is exactly ".SH " followed by name, and
    // the heading lines themselves are never collected. A page without that section yields an
    // empty list.
    QStringList lines;
    bool in = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH ")))
            in = line == QLatin1String(".SH ") + name;
        else if (in)
            lines << line;
    }
    return lines;
}

// The source folders and the programs they are built into (the core goes into both front ends).
QStringList programsOf(const QString &folder)
{
    // These top-level source folders hold the shared code that both kxconfig and kxctl are built
    // from.
    static const QStringList core{"platform", "model",  "transport", "emulator", "storage",
                                  "protocol", "device", "cloud",     "update",   "analytics"};
    if (folder == QLatin1String("app") || folder == QLatin1String("pages") || folder == QLatin1String("widgets"))
        return {QStringLiteral("kxconfig")};
    if (folder == QLatin1String("cli"))
        return {QStringLiteral("kxctl")};
    if (folder == QLatin1String("service"))
        return {QStringLiteral("kxservice")};
    if (core.contains(folder))
        return {QStringLiteral("kxconfig"), QStringLiteral("kxctl")};
    // Any other folder gives no program, and variablesRead skips the files in it.
    return {};
}

// Variable -> the programs whose code reads it.
QMap<QString, QSet<QString>> variablesRead()
{
    // The pattern matches qEnvironmentVariable and its longer forms through \w*, as well as
    // qgetenv and getenv, each called with a string literal that starts with KX_. For example,
    // qgetenv("KX_DATA_DIR") captures KX_DATA_DIR. A name built at run time is not found.
    static const QRegularExpression read(
        QStringLiteral(R"re((?:qEnvironmentVariable\w*|qgetenv|getenv)\(\s*"(KX_[A-Z0-9_]+)")re"));
    QMap<QString, QSet<QString>> found;
    const QDir root(QStringLiteral(KX_SOURCE_DIR));
    QDirIterator it(root.path(), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Only the first component of the path relative to the source root is used. For example,
        // "cli/main.cpp" gives "cli", which means kxctl.
        const QString folder = root.relativeFilePath(file).section(QLatin1Char('/'), 0, 0);
        const QStringList programs = programsOf(folder);
        if (programs.isEmpty())
            continue;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        auto matches = read.globalMatch(QString::fromUtf8(f.readAll()));
        while (matches.hasNext()) {
            const QString name = matches.next().captured(1);
            // A variable read in a core folder is credited to both kxconfig and kxctl.
            for (const QString &p : programs)
                found[name].insert(p);
        }
    }
    return found;
}

QStringList documentedVariables(const QString &program)
{
    // Only lines that are exactly ".B KX_NAME" inside ENVIRONMENT count as documented.
    // Descriptions and other markup are ignored.
    static const QRegularExpression entry(QStringLiteral(R"(^\.B (KX_[A-Z0-9_]+)$)"));
    QStringList names;
    for (const QString &line : section(templateText(program), QStringLiteral("ENVIRONMENT"))) {
        const auto m = entry.match(line);
        if (m.hasMatch())
            names << m.captured(1);
    }
    return names;
}
} // namespace

class TestManPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyPageHasExamples_data()
    {
        QTest::addColumn<QString>("program");
        for (const QString &p : kPrograms)
            QTest::newRow(qPrintable(p)) << p;
    }
    void everyPageHasExamples()
    {
        QFETCH(QString, program);
        const QString page = templateText(program);
        QVERIFY2(!page.isEmpty(), qPrintable(program));
        // The EXAMPLES section must contain at least one ".nf" line, which opens the block that
        // examplesRun_data reads.
        QVERIFY(section(page, QStringLiteral("EXAMPLES")).contains(QStringLiteral(".nf")));
    }

    void examplesRun_data()
    {
        QTest::addColumn<QString>("example");
        for (const QString &p : kPrograms) {
            bool inBlock = false;
            for (const QString &line : section(templateText(p), QStringLiteral("EXAMPLES"))) {
                // Only non-blank lines between ".nf" and ".fi" become rows. Each row is named
                // after its program and the example in plain text.
                if (line == QLatin1String(".nf") || line == QLatin1String(".fi"))
                    inBlock = line == QLatin1String(".nf");
                else if (inBlock && !line.trimmed().isEmpty())
                    QTest::newRow(qPrintable(p + ": " + plain(line))) << plain(line);
            }
        }
    }
    void examplesRun()
    {
        QFETCH(QString, example);
        QTemporaryDir home;
        QStringList words = QProcess::splitCommand(example);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        // HOME is a fresh folder for each row, so "~/" paths and any default folders land there.
        env.insert("HOME", home.path());
        static const QRegularExpression assignment(QStringLiteral("^([A-Z_]+)=(.*)$"));
        while (!words.isEmpty() && assignment.match(words.first()).hasMatch()) {
            const auto m = assignment.match(words.takeFirst());
            env.insert(m.captured(1), m.captured(2));
        }
        QVERIFY2(!words.isEmpty() && kPrograms.contains(words.first()), qPrintable(example));
        const QString program = words.takeFirst();
        for (QString &w : words)
            if (w.startsWith(QLatin1String("~/")))
                w = home.path() + w.mid(1);
        // Never the user's folders or mice: a temporary data folder and a virtual mouse.
        const int dataDir = words.indexOf(QStringLiteral("--data-dir"));
        // An example's own --data-dir value is replaced by home/data. Otherwise one is prepended
        // for every program except kxservice. A --data-dir given last with no value is left as it
        // is.
        if (dataDir >= 0 && dataDir + 1 < words.size())
            words[dataDir + 1] = home.filePath("data");
        else if (program != QLatin1String("kxservice"))
            words = QStringList{QStringLiteral("--data-dir"), home.filePath("data")} + words;
        // kxconfig and kxctl examples run against an emulated kx520 unless the example already
        // names its own --emulate.
        if (program != QLatin1String("kxservice") && !words.contains(QStringLiteral("--emulate")))
            words = QStringList{QStringLiteral("--emulate"), QStringLiteral("kx520")} + words;

        QProcess p;
        p.setProcessEnvironment(env);
        if (program == QLatin1String("kxservice")) {
            // It serves until stopped: it must get as far as listening (on any free port).
            p.start(QStringLiteral(KX_BIN_DIR "/kxservice"), words << "--port"
                                                                   << "0");
            QByteArray out;
            for (int i = 0; i < 100 && !out.contains("listening on"); ++i) {
                p.waitForReadyRead(200);
                out += p.readAllStandardOutput();
                if (p.state() == QProcess::NotRunning)
                    break;
            }
            p.terminate();
            p.waitForFinished(10000);
            // The service's stderr is appended to the failure message.
            QVERIFY2(out.contains("listening on"), out + p.readAllStandardError());
            return;
        }
        // kxconfig saves a screenshot with no delay, and the test later checks that the file
        // exists.
        if (program == QLatin1String("kxconfig"))
            words << "--screenshot" << home.filePath("window.png") << "--screenshot-delay"
                  << "0";
        p.start(QStringLiteral(KX_BIN_DIR "/") + program, words);
        p.closeWriteChannel(); // a password asked for reads an empty line
        QVERIFY2(p.waitForFinished(60000), qPrintable(example));
        const QByteArray err = p.readAllStandardError();
        // An example that needs the account service meets none here: it may fail, but never as a usage error.
        const bool needsService = env.contains("KX_SERVICE_URL") || words.contains(QStringLiteral("--service-url"));
        // With no service reachable, only exit code 2 is rejected. Examples that need no service
        // must exit with 0.
        if (needsService)
            QVERIFY2(p.exitCode() != 2, err);
        else
            QVERIFY2(p.exitCode() == 0, err);
        if (program == QLatin1String("kxconfig"))
            QVERIFY(QFile::exists(home.filePath("window.png")));
    }

    // What a program's code reads from the environment, its page documents.
    void variablesReadAreDocumented_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("program");
        const auto read = variablesRead();
        // If the scan finds nothing at all, for example because KX_SOURCE_DIR points elsewhere,
        // this check fails instead of the test passing with zero rows.
        QVERIFY(read.contains(QStringLiteral("KX_DATA_DIR")));
        // There is one row for each pair of variable and program that reads it.
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            for (const QString &p : it.value())
                QTest::newRow(qPrintable(p + ": " + it.key())) << it.key() << p;
    }
    void variablesReadAreDocumented()
    {
        QFETCH(QString, variable);
        QFETCH(QString, program);
        QVERIFY2(documentedVariables(program).contains(variable),
                 qPrintable(QStringLiteral("%1(1) does not document %2").arg(program, variable)));
    }

    // And no page documents a variable its program does not read.
    void documentedVariablesAreRead_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("program");
        for (const QString &p : kPrograms)
            for (const QString &v : documentedVariables(p))
                QTest::newRow(qPrintable(p + ": " + v)) << v << p;
    }
    void documentedVariablesAreRead()
    {
        QFETCH(QString, variable);
        QFETCH(QString, program);
        // variablesRead scans the whole source tree again for every row.
        QVERIFY2(variablesRead().value(variable).contains(program),
                 qPrintable(QStringLiteral("%1(1) documents %2, which it never reads").arg(program, variable)));
    }
};

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
