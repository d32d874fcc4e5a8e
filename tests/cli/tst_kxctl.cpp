// kxctl as a user runs it, against virtual mice.
#include "model/mousetype.h"
#include "storage/language.h"
#include "storage/warningcatalogue.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Runs the kxctl program as a separate process and checks its exit codes, its standard error text,
// its JSON output and the files it leaves behind. Every call goes through run, which starts the
// binary with LC_ALL and LANG set to C and a 60-second limit. The kxctl helper also prepends
// --data-dir for the shared temporary folder m_dir. Virtual mice come from --emulate, and tests
// that span several invocations pass one --emulator-state file so each call sees what earlier
// calls wrote to the mouse. helpCommands parses --help so that data-driven tests follow whatever
// commands the program itself lists; tests that must not see other tests' files make their own
// QTemporaryDir and call run directly.
class TestKxctl : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Result of one invocation; code -99 means run killed the process after the timeout, a value
    // no real exit status can take.
    struct Run {
        int code;
        QByteArray out, err;
    };
    // kxctl with exactly these arguments.
    Run run(const QStringList &args)
    {
        QProcess p;
        // Messages in English, whatever the machine's language.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        env.insert("LANG", "C");
        p.setProcessEnvironment(env);
        // KX_BIN_DIR is a string literal joined at compile time with "/kxctl", naming the binary
        // in the build's output folder.
        p.start(QStringLiteral(KX_BIN_DIR "/kxctl"), args);
        // A process still running after 60 seconds is killed and then waited for, so it does not
        // outlive the test, and the result carries "timed out" in err.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-99, {}, "timed out"};
        }
        // Both channels are read only after exit and kept apart, so tests can require text on
        // stderr alone.
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // The data folder goes first so it always precedes the test's own options and command; tests
    // needing other folders shadow this name with a local lambda that calls run unchanged.
    Run kxctl(const QStringList &args) { return run(QStringList{"--data-dir", m_dir.path()} + args); }

    // Creates the parent folders before writing. A failing QVERIFY here marks the test failed but
    // returns only from this helper, not from the caller.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The commands --help lists: name -> the forms it shows (name and arguments), in order.
    QList<QPair<QString, QStringList>> helpCommands()
    {
        // Help rows separate a form from its summary by two or more spaces, so the single spaces
        // inside a form such as a name and its arguments are kept together.
        static const QRegularExpression columnGap(QStringLiteral("\\s{2,}"));
        QList<QPair<QString, QStringList>> commands;
        bool inCommands = false;
        // inCommands turns true on the "commands:" header line and stays true until the first
        // empty line; the header itself is skipped below because it has no leading spaces.
        for (const QByteArray &line : kxctl({"--help"}).out.split('\n')) {
            inCommands = line == "commands:" || (inCommands && !line.isEmpty());
            // A summary too long for its row continues on a line indented further.
            if (!inCommands || !line.startsWith("  ") || line.startsWith("   "))
                continue;
            // A row such as "  set-rate N    summary" trims to "set-rate N    summary"; splitting
            // at the gap keeps "set-rate N" as the form, and its first word "set-rate" is the
            // name.
            const QString form = QString::fromUtf8(line).trimmed().split(columnGap).first();
            const QString name = form.section(QLatin1Char(' '), 0, 0);
            // Consecutive rows with the same first word are one command with several forms and
            // join one entry; the same name after a different command would start a second entry.
            if (commands.isEmpty() || commands.last().first != name)
                commands.append({name, {}});
            commands.last().second << form;
        }
        return commands;
    }

private Q_SLOTS:
    // The rows expect 0 for success, 1 when the request is well formed but the mouse or a file
    // refuses it, and 2 for usage errors, including options or values the chosen model cannot
    // take.
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("info") << QStringList{"--emulate", "kx520", "info"} << 0;
        QTest::newRow("no mouse: clear failure") << QStringList{"info"} << 1;
        QTest::newRow("unknown command") << QStringList{"--emulate", "kx520", "fly"} << 2;
        QTest::newRow("rate out of range") << QStringList{"--emulate", "kx520", "set-rate", "4"} << 2;
        QTest::newRow("bad colour") << QStringList{"--emulate", "kx520", "set-color", "red"} << 2;
        QTest::newRow("unknown model") << QStringList{"--emulate", "zz9", "info"} << 2;
        QTest::newRow("set rate") << QStringList{"--emulate", "kx520", "set-rate", "2"} << 0;
        // The raw assignment for button 4 is refused at run time (1), as the named disable is in
        // warningsUseTheCatalogue, whose warning mentions left-click.
        QTest::newRow("only left click refused")
            << QStringList{"--emulate", "kx520", "set-button", "4", "29", "65", "0"} << 1;
        QTest::newRow("battery on a cable") << QStringList{"--emulate", "kx520", "battery"} << 1;
        // The ":receiver" suffix puts the same model behind a receiver, where battery succeeds.
        QTest::newRow("battery through the receiver") << QStringList{"--emulate", "kx520:receiver", "battery"} << 0;
        QTest::newRow("pairing needs a receiver") << QStringList{"--emulate", "kx520", "pair"} << 1;
        QTest::newRow("light of the wheel")
            << QStringList{"--emulate", "kx420", "set-light", "mode", "1", "--wheel"} << 0;
        QTest::newRow("colour of the wheel")
            << QStringList{"--emulate", "kx420", "set-color", "00ff00", "--wheel"} << 0;
        QTest::newRow("light of a wheel the model does not light")
            << QStringList{"--emulate", "kx520", "set-light", "mode", "1", "--wheel"} << 2;
        QTest::newRow("colour of a wheel the model does not light")
            << QStringList{"--emulate", "kx520", "set-color", "00ff00", "--wheel"} << 2;
        QTest::newRow("lights together where both zones cycle")
            << QStringList{"--emulate", "kx410", "set-light", "mode", "5"} << 0;
        QTest::newRow("lights together on a one-zone model")
            << QStringList{"--emulate", "kx520", "set-light", "mode", "5"} << 2;
        // kx410 accepts mode 5 above, so 6 is the first mode that must be refused.
        QTest::newRow("mode above every model's") << QStringList{"--emulate", "kx410", "set-light", "mode", "6"} << 2;
        QTest::newRow("slowest breathing") << QStringList{"--emulate", "kx520", "set-light", "speed", "4"} << 0;
        QTest::newRow("breathing slower than the page offers")
            << QStringList{"--emulate", "kx520", "set-light", "speed", "5"} << 2;
        QTest::newRow("brightest") << QStringList{"--emulate", "kx420", "set-light", "degree", "9"} << 0;
        QTest::newRow("brighter than the page offers")
            << QStringList{"--emulate", "kx420", "set-light", "degree", "10"} << 2;
        // --wheel is accepted only by commands that take it; after info it is a usage error.
        QTest::newRow("wheel flag where no command takes it")
            << QStringList{"--emulate", "kx520", "info", "--wheel"} << 2;
        QTest::newRow("screen mode") << QStringList{"--emulate", "kx520", "set-screen-mode", "apm"} << 0;
        QTest::newRow("unknown screen mode") << QStringList{"--emulate", "kx520", "set-screen-mode", "dim"} << 2;
        QTest::newRow("screen mode without a screen")
            << QStringList{"--emulate", "kx420", "set-screen-mode", "off"} << 2;
        // kx530 appears only here, to show that brightness is accepted on a model other than
        // kx520.
        QTest::newRow("brightness") << QStringList{"--emulate", "kx530", "set-screen-brightness", "5"} << 0;
        // The KX510's screen takes only its picture: no "ok" for a change that goes nowhere.
        QTest::newRow("screen mode on a picture-only screen")
            << QStringList{"--emulate", "kx510", "set-screen-mode", "cpi"} << 2;
        QTest::newRow("brightness on a picture-only screen")
            << QStringList{"--emulate", "kx510", "set-screen-brightness", "50"} << 2;
        QTest::newRow("brightness below 5") << QStringList{"--emulate", "kx520", "set-screen-brightness", "4"} << 2;
        QTest::newRow("brightness above 100") << QStringList{"--emulate", "kx520", "set-screen-brightness", "101"} << 2;
        QTest::newRow("picture that is not there")
            << QStringList{"--emulate", "kx520", "set-screen", "/nonexistent.png"} << 1;
        QTest::newRow("picture for a mouse without a screen")
            << QStringList{"--emulate", "ru520vo", "get-screen", "x.png"} << 2;
        QTest::newRow("screen scale out of range")
            << QStringList{"--emulate", "kx520", "get-screen", "x.png", "17"} << 2;
    }
    // Any nonzero exit must also print something on stderr; on failure both channels are shown.
    void exitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Run r = kxctl(args);
        QVERIFY2(r.code == code, r.out + r.err);
        if (code != 0)
            QVERIFY(!r.err.isEmpty());
    }

    // A fixed list checked against the live help; everyListedCommandIsDispatched checks the other
    // way, that every listed command is handled.
    void helpListsEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *name : {"devices", "info", "load-config", "adopt", "reset", "set-rate", "set-cpi",
                                 "set-button", "set-light", "set-color", "set-power-saving", "battery", "pair"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void helpListsEveryCommand()
    {
        QFETCH(QString, command);
        bool listed = false;
        // listed stays true once any entry carries the name.
        for (const auto &c : helpCommands())
            listed = listed || c.first == command;
        // On failure the whole help text is shown.
        QVERIFY2(listed, qPrintable(kxctl({"--help"}).out));
    }

    // One version for every program (the package and the metadata take it from the same place).
    void everyProgramTellsTheOneVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        // The second kxctl row checks that --version is answered even after another option.
        QTest::newRow("kxctl") << "kxctl" << QStringList{"--version"};
        QTest::newRow("kxctl, after an option") << "kxctl" << QStringList{"--json", "--version"};
        QTest::newRow("kxconfig") << "kxconfig" << QStringList{"--version"};
        QTest::newRow("kxservice") << "kxservice" << QStringList{"--version"};
    }
    void everyProgramTellsTheOneVersion()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY and WAYLAND_DISPLAY each program must answer --version without any
        // display to connect to.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KX_BIN_DIR "/") + program, args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        // The output must be exactly the program's name, a space, the build's KX_VERSION string
        // and a newline.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), program + " " KX_VERSION "\n");
    }

    // Without its language file kxctl still works, tells a warning by number and says which file is missing.
    void missingLanguageFileIsNamed()
    {
        QTemporaryDir dir;
        // The binary is copied into a fresh folder's bin so that nothing from the build or source
        // tree sits beside it.
        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        const QString copy = dir.filePath("bin/kxctl");
        QVERIFY(QFile::copy(QStringLiteral(KX_BIN_DIR "/kxctl"), copy));
        QProcess p;
        // The inherited environment is not changed here, and the data folder lies inside the same
        // temporary folder.
        p.start(copy, {"--data-dir", dir.filePath("data"), "--emulate", "kx520", "set-button", "4", "disable"});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        // Button 4 disable is refused (exit 1), which makes kxctl print warning 6 even without its
        // language file.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains("warning 6\n"), err);
        // Beside the program there is no Language folder: the installed place is the one looked at.
        const QString path = QDir::cleanPath(dir.filePath("share/kxconfig/Language/translate.json"));
        // QFile::encodeName turns the path into the bytes kxctl would print for it.
        QVERIFY2(err.contains("cannot read the language file " + QFile::encodeName(path)), err);
    }

    // Usage statistics are off until switched on, and say why nothing would be sent.
    void analyticsSwitch()
    {
        // Relies on no earlier test having switched statistics on in m_dir.
        Run r = kxctl({"analytics", "status"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("usage statistics: off"), r.out);
        QVERIFY2(r.out.contains("nothing is sent"), r.out);
        r = kxctl({"analytics", "on"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("usage statistics: on"), r.out);
        // The switch is stored under ANALYTICS/consent in system/system.ini of the data folder, as
        // the string "true".
        QSettings ini(m_dir.filePath("system/system.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("ANALYTICS/consent").toString(), QStringLiteral("true"));
        QCOMPARE(kxctl({"analytics", "off"}).code, 0);
        QVERIFY(kxctl({"analytics", "status"}).out.contains("usage statistics: off"));
        // An argument other than status, on or off is a usage error.
        QCOMPARE(kxctl({"analytics", "maybe"}).code, 2);
    }

    // Six arguments are too many for every command, so each must answer with its own usage.
    void everyListedCommandIsDispatched_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("forms");
        // Rows come from the live help output, so a command added to the help gets a row without
        // editing this test.
        for (const auto &c : helpCommands())
            QTest::newRow(qPrintable(c.first)) << c.first << c.second;
    }
    void everyListedCommandIsDispatched()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, forms);
        // The six extra "x" arguments must be refused by the command's own handler, not taken as
        // an unknown command.
        const Run r = kxctl(QStringList{"--emulate", "kx520", command} + QStringList{"x", "x", "x", "x", "x", "x"});
        QVERIFY2(r.code == 2, r.out + r.err);
        QVERIFY2(!r.err.contains("unknown command"), r.err);
        for (const QString &form : forms)
            QVERIFY2(r.err.contains("kxctl [options] " + form.toUtf8() + "\n"), r.err);
    }

    void unknownCommandIsAUsageError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("command");
        QTest::newRow("made up") << QStringList{"fly"} << "fly";
        QTest::newRow("names are case-sensitive") << QStringList{"Info"} << "Info";
        QTest::newRow("misspelt") << QStringList{"set-colour", "ff0000"} << "set-colour";
        // --wheel is not a global option, so alone it is reported as the unknown command.
        QTest::newRow("a command's flag alone") << QStringList{"--wheel"} << "--wheel";
        QTest::newRow("with --json") << QStringList{"--json", "fly"} << "fly";
    }
    void unknownCommandIsAUsageError()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, command);
        const Run r = kxctl(QStringList{"--emulate", "kx520"} + args);
        QVERIFY2(r.code == 2, r.out + r.err);
        QVERIFY2(r.err.contains("unknown command '" + command.toUtf8() + "'"), r.err);
        // With --json, stdout must also carry a JSON object whose ok is false.
        if (args.contains("--json"))
            QCOMPARE(QJsonDocument::fromJson(r.out).object().value("ok"), QJsonValue(false));
    }

    // set-screen, then get-screen: the same dots come back, as the virtual mouse keeps them.
    void screenRoundTrip_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QSize>("size");
        QTest::newRow("KX520 (family A)") << "kx520" << QSize(64, 48);
        QTest::newRow("KX510 (family B)") << "kx510" << QSize(128, 32);
    }
    void screenRoundTrip()
    {
        QFETCH(QString, model);
        QFETCH(QSize, size);
        // Pattern: column x lights row (x * 7) modulo the height, plus the whole bottom row; on
        // 64x48, x = 7 lights row 49 % 48 = 1.
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::black);
        for (int x = 0; x < size.width(); ++x) {
            picture.setPixel(x, (x * 7) % size.height(), qRgb(255, 255, 255));
            picture.setPixel(x, size.height() - 1, qRgb(255, 255, 255));
        }
        const QString in = m_dir.filePath(model + "-in.png");
        const QString out = m_dir.filePath(model + "-out.png");
        QVERIFY(picture.save(in));
        // Each model has its own state file, so the picture written by set-screen is still on the
        // virtual mouse for get-screen.
        const QStringList mouse{"--emulate", model, "--emulator-state", m_dir.filePath(model + "-screen.state")};
        Run r = kxctl(mouse + QStringList{"set-screen", in});
        QVERIFY2(r.code == 0, r.err);
        // The trailing 3 is the scale: each mouse dot comes back as a 3x3 block of pixels; 17 is
        // refused in exitCodes.
        r = kxctl(mouse + QStringList{"--json", "get-screen", out, "3"});
        QVERIFY2(r.code == 0, r.err);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // width in the JSON is in mouse dots, not in scaled pixels.
        QCOMPARE(o.value("width").toInt(), size.width());
        const QImage back(out);
        QCOMPARE(back.size(), size * 3);
        // Each block is sampled at its centre, (3x+1, 3y+1), and both pictures are thresholded at
        // gray 128, so only lit versus unlit has to survive the round trip.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                QVERIFY2((qGray(back.pixel(3 * x + 1, 3 * y + 1)) >= 128) == (qGray(picture.pixel(x, y)) >= 128),
                         qPrintable(QStringLiteral("dot %1,%2").arg(x).arg(y)));
        // The picture became the current configuration's.
        const int n = QJsonDocument::fromJson(kxctl(mouse + QStringList{"--json", "info"}).out)
                          .object()
                          .value("configuration")
                          .toInt();
        // The picture file must sit under the number of the configuration info reports as current.
        QVERIFY(QFile::exists(m_dir.filePath(
            QStringLiteral("ConfigFiles/MouseFile/%1/AFile/PictureFile/%2/drawImage.BMP").arg(model).arg(n))));
    }

    void stateKeepsTheVirtualMouse()
    {
        // Three separate invocations share this state file; only it carries the mouse from one
        // call to the next.
        const QString state = m_dir.filePath("mouse.state");
        QCOMPARE(kxctl({"--emulate", "kx520", "--emulator-state", state, "load-config", "3"}).code, 0);
        QCOMPARE(kxctl({"--emulate", "kx520", "--emulator-state", state, "set-cpi", "400,800,1600"}).code, 0);
        const Run r = kxctl({"--emulate", "kx520", "--emulator-state", state, "--json", "info"});
        QCOMPARE(r.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o.value("model").toString(), QStringLiteral("kx520"));
        // "cable" because the --emulate argument has no ":receiver" suffix.
        QCOMPARE(o.value("link").toString(), QStringLiteral("cable"));
        // The configuration loaded by the first call is still the current one in the third.
        QCOMPARE(o.value("configuration").toInt(), 3);
        const QJsonArray cpi = o.value("cpi").toArray();
        // The first and third levels of the set-cpi list come back in the order given.
        QCOMPARE(cpi.at(0).toInt(), 400);
        QCOMPARE(cpi.at(2).toInt(), 1600);
        QVERIFY(o.contains("battery"));
        QVERIFY(o.value("buttons").isArray());
    }

    // A mouse whose settings match none of the five configurations: reading,
    // keeping and replacing them work; a change names the way out and writes nothing.
    void mouseMatchingNoConfiguration()
    {
        const QString state = m_dir.filePath("unmatched.state");
        // A data folder other than m_dir, so the report rate 0 written through it matches none of
        // m_dir's configurations.
        QTemporaryDir other; // another computer's files: the mouse changed there
        QCOMPARE(
            run({"--data-dir", other.path(), "--emulate", "kx520", "--emulator-state", state, "set-rate", "0"}).code,
            0);
        const QStringList mouse{"--emulate", "kx520", "--emulator-state", state};

        Run r = kxctl(mouse + QStringList{"info"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("configuration: none"), r.out);
        // info reports the value the mouse holds, even though no configuration matches it.
        QVERIFY2(r.out.contains("report rate:   0"), r.out); // what the mouse holds
        r = kxctl(mouse + QStringList{"--json", "info"});
        // With no matching configuration the JSON field is null rather than a number.
        QVERIFY(QJsonDocument::fromJson(r.out).object().value("configuration").isNull());

        QFile file(state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The state file's bytes are kept so the refused change can be shown to have written
        // nothing.
        const QByteArray before = file.readAll();
        file.close();
        r = kxctl(mouse + QStringList{"set-rate", "2"});
        QCOMPARE(r.code, 1);
        // The refusal is warning 38, and its text points to kxctl adopt.
        QVERIFY2(r.err.contains("warning 38") && r.err.contains("kxctl adopt"), r.err);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // adopt takes the mouse's settings into the configuration; afterwards info reports
        // configuration 1 and the same set-rate succeeds.
        QCOMPARE(kxctl(mouse + QStringList{"adopt"}).code, 0);
        r = kxctl(mouse + QStringList{"--json", "info"});
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value("configuration").toInt(), 1);
        QCOMPARE(kxctl(mouse + QStringList{"set-rate", "2"}).code, 0);
    }

    // Another computer assigns a macro differing only in its last key under the
    // same record: here the mouse no longer matches configuration 1, and a
    // load writes the file's macro back.
    void macroChangedElsewhereIsNoLongerTheConfiguration_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("KX520") << "kx520";
        QTest::newRow("KX510") << "kx510";
    }
    void macroChangedElsewhereIsNoLongerTheConfiguration()
    {
        QFETCH(QString, model);
        // Builds a macro file of ten keys, each pressed (State 0) then released (State 1): keys 65
        // to 73 for the first nine and lastKey for the tenth, giving the 20 nodes MacroLength
        // states.
        const auto macro = [this](const QString &name, int lastKey) {
            QByteArray nodes;
            for (int k = 0; k < 10; ++k) {
                const int key = k == 9 ? lastKey : 65 + k;
                for (int state : {0, 1})
                    nodes += (nodes.isEmpty() ? "" : ",") + QByteArray("{\"ValueType\":3,\"KeyValue\":") +
                             QByteArray::number(key) + ",\"State\":" + QByteArray::number(state) + ",\"TimeLapse\":10}";
            }
            const QString path = m_dir.filePath(name + ".json");
            writeFile(path,
                      "{\"MacroName\":\"m\",\"MacroType\":0,\"RepeatTimes\":1,\"IgnoreDelayTime\":0,"
                      "\"MacroLength\":20,\"Macro\":[" +
                          nodes + "]}");
            return path;
        };
        const QString state = m_dir.filePath(model + "-elsewhere.state");
        // Both computers' files apart from the other tests' data folder.
        QTemporaryDir here, other;
        // This test's own data folder; the state file still lives in m_dir.
        const QStringList mouse = QStringList{"--data-dir", here.path(), "--emulate", model, "--emulator-state", state};
        // Shadows the member helper: the arguments already carry --data-dir, so nothing is
        // prepended.
        const auto kxctl = [this](const QStringList &args) { return run(args); };
        // Here, button 6 gets the macro whose last key is 74, and this folder's configuration
        // records it.
        QCOMPARE(kxctl(mouse + QStringList{"set-button", "6", "macro:" + macro("here", 74)}).code, 0);
        const QStringList there =
            QStringList{"--data-dir", other.path(), "--emulate", model, "--emulator-state", state};
        // The other folder first adopts the mouse, then gives button 6 the macro whose last key is
        // 90.
        QCOMPARE(run(there + QStringList{"adopt"}).code, 0);
        QCOMPARE(run(there + QStringList{"set-button", "6", "macro:" + macro("there", 90)}).code, 0);
        Run r = kxctl(mouse + QStringList{"--json", "info"});
        QCOMPARE(r.code, 0);
        // The macros differ only in the tenth key, yet here's configuration no longer matches the
        // mouse.
        QVERIFY2(QJsonDocument::fromJson(r.out).object().value("configuration").isNull(), r.out);
        // Loading configuration 1 writes this folder's macro back, so the mouse matches it again.
        QCOMPARE(kxctl(mouse + QStringList{"load-config", "1"}).code, 0);
        r = kxctl(mouse + QStringList{"--json", "info"});
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value("configuration").toInt(), 1);
    }

    // Values the model cannot take are refused before anything is written.
    void valuesCheckedBeforeWriting_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("why");
        // Each row's why is a fragment that stderr must contain. Code 2 means the argument itself
        // is refused; code 1 means a macro file's content is refused.
        QTest::newRow("cpi off the grid") << QStringList{"set-cpi", "1234"} << 2 << "not a CPI value";
        QTest::newRow("cpi above the range") << QStringList{"set-cpi", "800,20000"} << 2 << "not a CPI value";
        QTest::newRow("cpi below the range") << QStringList{"set-cpi", "25"} << 2 << "not a CPI value";
        // Eight levels are given; the message names the model's limit of seven.
        QTest::newRow("more levels than the model")
            << QStringList{"set-cpi", "800,800,800,800,800,800,800,800"} << 2 << "7 CPI levels";
        QTest::newRow("every level off") << QStringList{"set-cpi", "0,0"} << 2 << "at least one level";
        QTest::newRow("modifier above 15") << QStringList{"set-button", "5", "29", "65", "16"} << 2 << "modifier";
        QTest::newRow("change type only reported")
            << QStringList{"set-button", "5", "33", "0", "0"} << 2 << "change type";
        QTest::newRow("unknown change type") << QStringList{"set-button", "5", "99", "0", "0"} << 2 << "change type";
        QTest::newRow("macro play mode") << QStringList{"set-button", "6", "macro:MODE3"} << 1 << "MacroType 3";
        QTest::newRow("macro repeat count") << QStringList{"set-button", "6", "macro:REPEAT0"} << 1 << "RepeatTimes 0";
        QTest::newRow("macro key never released")
            << QStringList{"set-button", "6", "macro:HELD"} << 1 << "never released";
    }
    void valuesCheckedBeforeWriting()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, why);
        // Writes a macro file into m_dir with the given MacroType, RepeatTimes and nodes, and
        // returns its path.
        const auto macro = [this](const char *name, int type, int repeat, const char *nodes) {
            const QString path = m_dir.filePath(QString::fromLatin1(name) + ".json");
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray("{\"MacroName\":\"m\",\"MacroType\":") + QByteArray::number(type) +
                        ",\"RepeatTimes\":" + QByteArray::number(repeat) + ",\"IgnoreDelayTime\":0,\"MacroLength\":1," +
                        "\"Macro\":[" + nodes + "]}");
            return path;
        };
        // down presses key 65 without releasing it; both presses and releases it.
        const char *down = "{\"ValueType\":3,\"KeyValue\":65,\"State\":0,\"TimeLapse\":10}";
        const char *both =
            "{\"ValueType\":3,\"KeyValue\":65,\"State\":0,\"TimeLapse\":10},"
            "{\"ValueType\":3,\"KeyValue\":65,\"State\":1,\"TimeLapse\":10}";
        // The macro placeholders in the row's arguments become paths of files written here.
        for (QString &a : args) {
            a.replace("macro:MODE3", "macro:" + macro("mode3", 3, 1, both));
            a.replace("macro:REPEAT0", "macro:" + macro("repeat0", 0, 0, both));
            a.replace("macro:HELD", "macro:" + macro("held", 0, 1, down));
        }
        const QString state = m_dir.filePath("checked.state");
        const QStringList mouse{"--emulate", "kx520", "--emulator-state", state};
        // A first info call makes the state file exist, so there is something to compare
        // afterwards.
        QCOMPARE(kxctl(mouse + QStringList{"info"}).code, 0);
        QFile file(state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const Run r = kxctl(mouse + args);
        QVERIFY2(r.code == code, r.out + r.err);
        QVERIFY2(r.err.contains(why.toUtf8()), r.err);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Identical bytes show that the refused command wrote nothing to the mouse.
        QCOMPARE(file.readAll(), before);
    }

    // Warnings read as the window's catalogue says them, not as a table of kxctl's own.
    void warningsUseTheCatalogue()
    {
        const Run r = kxctl({"--emulate", "kx520", "set-button", "4", "disable"});
        QCOMPARE(r.code, 1);
        // The number and a piece of the text must both come from the shared warning catalogue.
        QVERIFY2(r.err.contains("warning 6: ") && r.err.contains("left-click"), r.err);
    }

    // A mouse kxctl cannot open says what the window says: a receiver paired with
    // another model is warning 44 (as its warning card), a mouse waiting in its
    // boot loader is the need-device cover's text with its repair.
    void notOpenedSaysWhatTheWindowSays_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("warning"); // in --json, 0: none
        // The expected texts are built in this process from the same catalogue after
        // loadLanguage(1), not typed in.
        loadLanguage(1);
        // "kx520:receiver=ra440" is a kx520 receiver paired with an ra440; in both rows the
        // warning text is taken for the model named before the colon.
        QTest::newRow("receiver paired with another model")
            << "kx520:receiver=ra440"
            << QStringLiteral("warning 44: ") +
                   WarningCatalogue::warningText(44, mouseTypeForKey(QStringLiteral("kx520")), false)
            << 44;
        QTest::newRow("receiver of another KX model")
            << "ra440:receiver=kx520"
            << QStringLiteral("warning 44: ") +
                   WarningCatalogue::warningText(44, mouseTypeForKey(QStringLiteral("ra440")), false)
            << 44;
        // The window offers the update for the model its boot-loader device names.
        QTest::newRow("boot-loader device of a KX510")
            << "kx510:boot" << QStringLiteral("waits in its boot loader for a firmware update (KX510)") << 0;
        // The expected text is two entries of the window's text table, joined by ": ".
        QTest::newRow("mouse waiting in its boot loader")
            << "kx520:bootloader" << uiText(252) + QStringLiteral(": ") + uiText(253) << 0;
    }
    void notOpenedSaysWhatTheWindowSays()
    {
        QFETCH(QString, device);
        QFETCH(QString, says);
        QFETCH(int, warning);
        Run r = kxctl({"--emulate", device, "info"});
        QCOMPARE(r.code, 1);
        // The whole expected text must appear on stderr.
        QVERIFY2(QString::fromUtf8(r.err).contains(says), r.err.constData());
        r = kxctl({"--emulate", device, "--json", "info"});
        QCOMPARE(r.code, 1);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // toBool(true) makes a missing ok key count as true, so it fails the comparison.
        QCOMPARE(o.value("ok").toBool(true), false);
        // A missing warning key reads as 0, which the boot-loader rows expect.
        QCOMPARE(o.value("warning").toInt(), warning);
    }

    void namedButtonAssignments()
    {
        const QString state = m_dir.filePath("named.state");
        const QStringList base{"--emulate", "kx520", "--emulator-state", state};
        // key:ctrl+B names the key and its modifier instead of raw numbers.
        QCOMPARE(kxctl(base + QStringList{"set-button", "5", "key:ctrl+B"}).code, 0);
        const Run r = kxctl(base + QStringList{"--json", "info"});
        QJsonObject button5;
        // Finds button 5's entry; if none is found, button5 stays empty and the comparisons below
        // fail with 0.
        for (const QJsonValue &b : QJsonDocument::fromJson(r.out).object().value("buttons").toArray())
            if (b.toObject().value("button").toInt() == 5)
                button5 = b.toObject();
        QCOMPARE(button5.value("changeType").toInt(), 29);
        QCOMPARE(button5.value("trueValue").toInt(), 0x42);
        QCOMPARE(button5.value("modifier").toInt(), 1);
        // default clears the assignment, so button 5 is no longer listed among the buttons.
        QCOMPARE(kxctl(base + QStringList{"set-button", "5", "default"}).code, 0);
        QVERIFY(!kxctl(base + QStringList{"--json", "info"}).out.contains("\"button\":5,"));
        // An unknown key name and a button number the model lacks are both usage errors.
        QCOMPARE(kxctl(base + QStringList{"set-button", "5", "key:NOSUCHKEY"}).code, 2);
        QCOMPARE(kxctl(base + QStringList{"set-button", "99", "disable"}).code, 2);
    }

    void devicesListsBothLinks()
    {
        // Repeated --emulate options give two virtual mice at once; devices lists each with its
        // link.
        const Run r = kxctl({"--emulate", "kx520", "--emulate", "ra440:receiver", "devices"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("kx520    cable"));
        QVERIFY(r.out.contains("ra440    receiver"));
    }

    // --language over [LANGUAGE] code= in system.ini over the system's language
    // (English here); an unknown stored code is passed over, an unknown
    // --language is a usage error.
    void warningLanguage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("language"); // whose text of warning 6 is printed
        const QStringList refused{"--emulate", "kx520", "set-button", "4", "29", "65", "0"};
        // An empty stored value means no system.ini is written at all.
        QTest::newRow("system language") << refused << QString() << 1 << "en";
        QTest::newRow("stored choice") << refused << "zh_CN" << 1 << "zh_CN";
        QTest::newRow("command line over the stored choice")
            << QStringList{"--language", "en"} + refused << "zh_CN" << 1 << "en";
        QTest::newRow("command line") << QStringList{"--language=zh_CN"} + refused << QString() << 1 << "zh_CN";
        // An unknown stored code is passed over for the system language, English under the C
        // locale run sets.
        QTest::newRow("unknown stored code") << refused << "xx" << 1 << "en";
        // An empty language column marks the rows that must fail and name --language on stderr.
        QTest::newRow("unknown code") << QStringList{"--language", "xx"} + refused << QString() << 2 << QString();
        QTest::newRow("empty code") << QStringList{"--language="} + refused << QString() << 2 << QString();
    }
    void warningLanguage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, stored);
        QFETCH(int, code);
        QFETCH(QString, language);
        QTemporaryDir root;
        if (!stored.isEmpty())
            writeFile(root.filePath("system/system.ini"), "[LANGUAGE]\ncode=" + stored.toUtf8() + "\n");
        // A fresh root per row, so one row's stored choice cannot reach another.
        const Run r = run(QStringList{"--data-dir", root.path()} + args);
        QVERIFY2(r.code == code, r.out + r.err);
        if (language.isEmpty()) {
            QVERIFY2(r.err.contains("--language"), r.err);
            return;
        }
        // The expected text comes from the source tree's language files: prefix "01" for en, "00"
        // for the other code.
        QFile file(QStringLiteral(KX_SOURCE_DIR "/lang/%1_%2.json").arg(language == "en" ? "01" : "00", language));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The string under key 13 of that file must appear on stderr.
        const QString title = QJsonDocument::fromJson(file.readAll()).object().value("13").toString();
        // An empty title would be contained in any output, so it is rejected first.
        QVERIFY(!title.isEmpty());
        QVERIFY2(QString::fromUtf8(r.err).contains(title), r.err);
    }

    void dataDirForms_data()
    {
        QTest::addColumn<QStringList>("dataDir"); // the arguments naming the folder; DIR is replaced
        QTest::addColumn<int>("code");
        QTest::newRow("separate") << QStringList{"--data-dir", "DIR"} << 0;
        QTest::newRow("joined") << QStringList{"--data-dir=DIR"} << 0;
        QTest::newRow("empty") << QStringList{"--data-dir", ""} << 2;
        QTest::newRow("empty, joined") << QStringList{"--data-dir="} << 2;
    }
    void dataDirForms()
    {
        QFETCH(QStringList, dataDir);
        QFETCH(int, code);
        QTemporaryDir dir;
        // replaceInStrings is case-sensitive, so the lowercase "dir" in "--data-dir" is untouched
        // and only the DIR placeholder becomes the folder path, also inside the joined form.
        dataDir.replaceInStrings("DIR", dir.path());
        const Run r = run(dataDir + QStringList{"--emulate", "kx520", "set-rate", "2"});
        QVERIFY2(r.code == code, r.out + r.err);
        if (code == 0) {
            // A successful set-rate leaves system/system.ini in the named folder.
            QVERIFY(QFileInfo(dir.filePath("system/system.ini")).isFile());
        } else {
            QVERIFY2(r.err.contains("--data-dir"), r.err);
            // An empty value must be reported against --data-dir, not taken as the command name.
            QVERIFY(!r.err.contains("unknown command"));
        }
    }

    void readingCreatesNoFolders()
    {
        QTemporaryDir dir;
        // devices only reads, so the nested data folder that does not exist must not be created.
        const Run r = run({"--data-dir", dir.filePath("x/y/z"), "--emulate", "kx520", "devices"});
        QVERIFY2(r.code == 0, r.out + r.err);
        QVERIFY(!QFileInfo::exists(dir.filePath("x")));
    }

    void emulatorStateMustBeARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("folder") << "folder";
        QTest::newRow("device") << "device";
    }
    void emulatorStateMustBeARegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString state = dir.filePath("state");
        // A named pipe, a folder, or the character device /dev/null, each standing where the state
        // file would be.
        if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(state).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(state));
        else
            state = "/dev/null";
        const Run r = kxctl({"--emulate", "kx520", "--emulator-state", state, "info"});
        QVERIFY2(r.code != 0, r.out + r.err);
        QVERIFY2(r.err.contains("not a regular file"), r.err);
        // After the refusal the path is still not a regular file: kxctl did not replace it.
        QVERIFY(!QFileInfo(state).isFile());
    }

    void staleTemporaryFilesAreRemovedAtStart()
    {
        QTemporaryDir dir;
        const QString profiles = dir.filePath("ConfigFiles/MouseFile/kx520/AFile/ConfigJsonFile/");
        // Files named after a real file plus a six-character suffix are the temporary files the
        // test expects to be removed.
        writeFile(profiles + "Config1.json.AbCdEf", "{\"half");
        writeFile(dir.filePath("system/system.ini.Xy12Zw"), "[INFO]");
        // A copy with the .damaged- suffix and a stamp must be kept.
        writeFile(profiles + "Config1.json.damaged-20240102-030405", "kept");
        const Run r = run({"--data-dir", dir.path(), "devices"});
        // Without --emulate the exit code is not checked; only the timeout is ruled out, since the
        // removal happens at start.
        QVERIFY(r.code != -99);
        QVERIFY(!QFileInfo::exists(profiles + "Config1.json.AbCdEf"));
        QVERIFY(!QFileInfo::exists(dir.filePath("system/system.ini.Xy12Zw")));
        QVERIFY(QFileInfo::exists(profiles + "Config1.json.damaged-20240102-030405"));
    }

    // QSettings would wait for a writer on the pipe forever.
    void settingsPipeDoesNotHang()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("system")));
        // system.ini is a named pipe with no writer; if kxctl waited on it, run would stop it
        // after the timeout.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("system/system.ini")).constData(), 0600), 0);
        const Run r = run({"--data-dir", dir.path(), "--emulate", "kx520", "info"});
        // info must still succeed, and the pipe must not be replaced by a file.
        QVERIFY2(r.code == 0, r.out + r.err);
        QVERIFY(!QFileInfo(dir.filePath("system/system.ini")).isFile());
    }

    void damagedConfigurationIsToldOnStderr()
    {
        QTemporaryDir dir;
        const QString profile = dir.filePath("ConfigFiles/MouseFile/kx520/AFile/ConfigJsonFile/Config1.json");
        // A truncated JSON document in configuration 1.
        writeFile(profile, "{\"MouseDataOfGamingMode\":");
        const Run r = run({"--data-dir", dir.path(), "--emulate", "kx520", "info"});
        // info still succeeds despite the damaged file.
        QVERIFY2(r.code == 0, r.out + r.err);
        // stderr says "damaged" and names the file's path followed by a colon.
        QVERIFY2(r.err.contains("damaged") && r.err.contains(profile.toUtf8() + ":"), r.err);
        // It also names the path of the copy with the .damaged- suffix.
        QVERIFY2(r.err.contains(profile.toUtf8() + ".damaged-"), r.err);
    }

    // Family B mice take every command of their model; the blocks stay in the
    // state file between invocations and the trace holds whole reports.
    void familyBMice_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("KX510") << "kx510";
        QTest::newRow("ZA430") << "za430";
    }
    // Mode 5 (the zones cycle together) is both zones or neither, as on the page.
    void lightModeTogetherSetsBothZones()
    {
        const QString state = m_dir.filePath("together.state");
        QTemporaryDir data; // apart from the other tests' data folder
        // Its own data folder, so mode 5 is checked without other tests' configurations.
        const QStringList mouse{"--data-dir", data.path(), "--emulate", "kx410", "--emulator-state", state};
        const auto kxctl = [this](const QStringList &args) { return run(args); };
        // Reads the wheel and main zone modes from info, as a pair with the wheel first.
        const auto zoneModes = [&] {
            const Run r = kxctl(mouse + QStringList{"--json", "info"});
            const QJsonObject light = QJsonDocument::fromJson(r.out).object().value("light").toObject();
            return QPair<int, int>(light.value("wheel").toObject().value("mode").toInt(),
                                   light.value("main").toObject().value("mode").toInt());
        };
        // Mode 5 set without --wheel goes to both zones.
        QCOMPARE(kxctl(mouse + QStringList{"set-light", "mode", "5"}).code, 0);
        QCOMPARE(zoneModes(), (QPair<int, int>(5, 5)));
        // Mode 1 afterwards also reaches both zones, so neither is left cycling together.
        QCOMPARE(kxctl(mouse + QStringList{"set-light", "mode", "1"}).code, 0);
        QCOMPARE(zoneModes(), (QPair<int, int>(1, 1)));
    }

    void familyBMice()
    {
        QFETCH(QString, model);
        const QString state = m_dir.filePath(model + ".state");
        const QString trace = m_dir.filePath(model + ".trace");
        const QStringList mouse{"--emulate", model, "--emulator-state", state};
        // Run in order against one state file; each later check depends on all of them.
        const QList<QStringList> commands = {
            {"set-rate", "2"},
            {"set-cpi", "800,1600"},
            {"set-button", "15", "29", "65", "0"},
            {"set-button", "6", "key:B"},
            {"set-lift", "9"},
            {"set-light", "mode", "1", "--wheel"},
            {"set-color", "ff8000"},
            {"set-button", "9", "disable"},
        };
        for (const QStringList &c : commands) {
            const Run r = kxctl(mouse + c);
            // Button 9 exists on family A mice only.
            const bool noSuchButton = c.value(0) == QLatin1String("set-button") && c.value(1) == QLatin1String("9");
            // Every command must succeed except the button 9 one, which is a usage error.
            QVERIFY2(r.code == (noSuchButton ? 2 : 0), r.out + r.err);
        }
        // Only this info call is traced, so the trace holds its reports alone.
        const Run r = kxctl(mouse + QStringList{"--hid-trace", trace, "--json", "info"});
        QCOMPARE(r.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o.value("model").toString(), model);
        QCOMPARE(o.value("reportRate").toInt(), 2);
        QCOMPARE(o.value("liftHeight").toInt(), 9);
        QCOMPARE(o.value("cpi").toArray().at(1).toInt(), 1600);
        QCOMPARE(o.value("light").toObject().value("wheel").toObject().value("mode").toInt(), 1);
        // Two entries: the assignments of buttons 15 and 6; button 9 was refused.
        QCOMPARE(o.value("buttons").toArray().size(), 2);
        // Reset brings the factory state back.
        QCOMPARE(kxctl(mouse + QStringList{"reset"}).code, 0);
        const QJsonObject after = QJsonDocument::fromJson(kxctl(mouse + QStringList{"--json", "info"}).out).object();
        QCOMPARE(after.value("buttons").toArray().size(), 0);
        // After reset no button keeps an assignment and the report rate reads 3.
        QCOMPARE(after.value("reportRate").toInt(), 3);

        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bool command = false, data = false;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            // time, direction, kind, device, then the report bytes
            if (words.size() == 4 + 6 && words.value(1) == "tx" && words.value(2) == "setf")
                command = true;
            if (words.size() == 4 + 1032 && words.value(1) == "rx" && words.value(2) == "getf")
                data = true;
        }
        // Both kinds must appear at least once.
        QVERIFY(command);
        QVERIFY(data);
    }

    void traceRecordsTheWire()
    {
        const QString trace = m_dir.filePath("trace.txt");
        QCOMPARE(kxctl({"--emulate", "kx520", "--hid-trace", trace, "set-rate", "1"}).code, 0);
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // Each fragment is bounded by spaces, so it matches whole fields: the direction, the kind,
        // the device and the first report bytes.
        QVERIFY(text.contains(" tx out 1209:0002 ba ff "));
        QVERIFY(text.contains(" rx in 1209:0002 "));
    }
};

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestKxctl)
#include "tst_kxctl.moc"
