// kxratbagd against Debian's own ratbag client: a private system bus, the
// service with a virtual KX520 (family A) and KX510 (family B) whose memory
// kxctl reads from the same state files, and ratbagctl doing what a user does.
// Every change is checked on the mouse itself through kxctl, value for value.
#include "platform/devicelock.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// Outcome of one child run. exitCode stays -1 when the process crashed or did not finish in time,
// and err then says "did not finish" for the timeout case.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// A child process the test owns: ended (and waited for) when the test ends,
// passed or failed.
struct Child {
    // The QProcess is created with the Child, so the destructor can always ask its state. A
    // process that was never started reports NotRunning and is left alone.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    // Asks politely first: terminate, then wait up to 30 s, then kill and wait again. No daemon or
    // service started by the test outlives the test object, even when a QVERIFY returned early.
    ~Child()
    {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(30000))
                process->kill();
            process->waitForFinished(30000);
        }
    }
};

// The well-known name kxratbagd claims. initTestCase waits for "serving" followed by this name,
// and the Commit test addresses its calls to it.
const char kBusName[] = "org.freedesktop.ratbag1";
} // namespace

// A colour as the clients send it: (uuu).
struct Rgb {
    // Three unsigned fields, marshalled by the operators below as a D-Bus structure, so a Color
    // property value travels as (uuu).
    uint r = 0, g = 0, b = 0;
};
// Lets QVariant::fromValue hold an Rgb. Together with qDBusRegisterMetaType in the Commit test,
// this makes the operators below the marshalling for Rgb.
Q_DECLARE_METATYPE(Rgb)
QDBusArgument &operator<<(QDBusArgument &a, const Rgb &c)
{
    a.beginStructure();
    a << c.r << c.g << c.b;
    a.endStructure();
    return a;
}
// Reads the fields in the same r, g, b order that operator<< writes them. The two must stay in
// step, or colours arrive permuted.
const QDBusArgument &operator>>(const QDBusArgument &a, Rgb &c)
{
    a.beginStructure();
    a >> c.r >> c.g >> c.b;
    a.endStructure();
    return a;
}

// One private bus and one kxratbagd serve every test function, started once in initTestCase. The
// emulated mice live in state files that persist between functions, so each test reads the mouse
// before comparing instead of assuming defaults.
class TstKxratbagd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Stays empty when ratbagctl is not found; initTestCase then skips the whole case before
    // starting anything.
    QString m_ratbagctl;
    // Declared after m_dir, so the bus and the service are ended (Child's destructor) before the
    // temporary directory holding their socket and state files is removed.
    Child m_bus;
    Child m_service;

    // Every file the test makes (bus socket, bus.conf, state files, data folders) lives in the one
    // temporary directory.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The same string goes into bus.conf's listen element, into DBUS_SYSTEM_BUS_ADDRESS of every
    // child, and to kxratbagd's --bus. All of them therefore meet on the socket file named "bus".
    QString busAddress() const { return QStringLiteral("unix:path=") + path(QStringLiteral("bus")); }
    // One file per model, given both to the service and to kxctl, so both act on the same emulated
    // mouse memory. For example, "kx520" maps to <dir>/kx520.state.
    QString stateFile(const QString &model) const { return path(model + QStringLiteral(".state")); }

    // System-bus clients such as ratbagctl land on the private bus, and KX_LOCK_DIR gives every
    // child the lock directory the test itself uses. RATBAG_TEST is removed from the inherited
    // environment.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress());
        env.insert(QStringLiteral("KX_LOCK_DIR"), m_dir.path());
        env.remove(QStringLiteral("RATBAG_TEST"));
        return env;
    }

    // Blocks up to 120 s. On a timeout the child is killed and the Run carries exitCode -1 with no
    // output. Output is read only after the process has ended, so it is complete.
    Run run(const QString &program, const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        Run r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("did not finish");
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    Run ratbagctl(const QStringList &args) const { return run(m_ratbagctl, args); }

    // kxctl emulates the same model on the same state file as the service, but keeps its own data
    // folder and prints JSON. The command goes last. For example, ("kx520", {"info"}) gives
    // --emulate kx520 --emulator-state <dir>/kx520.state --data-dir <dir>/kxctl-data --json info.
    QStringList kxctlArgs(const QString &model, const QStringList &command) const
    {
        return QStringList{QStringLiteral("--emulate"),
                           model,
                           QStringLiteral("--emulator-state"),
                           stateFile(model),
                           QStringLiteral("--data-dir"),
                           path(QStringLiteral("kxctl-data")),
                           QStringLiteral("--json")} +
               command;
    }

    // What the virtual mouse holds, as kxctl reads it.
    QJsonObject mouse(const QString &model) const
    {
        // If kxctl fails or prints no JSON, fromJson gives a null document and object() an empty
        // one. Later comparisons then fail instead of crashing.
        const Run r = run(QStringLiteral(KX_BIN_DIR "/kxctl"), kxctlArgs(model, {QStringLiteral("info")}));
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    // Linear search of the "buttons" array by its "button" id. An id not present gives an empty
    // object, whose values read as 0 and so fail the checks.
    static QJsonObject button(const QJsonObject &info, int id)
    {
        for (const QJsonValue &b : info.value(QStringLiteral("buttons")).toArray())
            if (b.toObject().value(QStringLiteral("button")).toInt() == id)
                return b.toObject();
        return {};
    }

private Q_SLOTS:
    // The ratbagctl check comes first, so a skip starts no bus and no service.
    void initTestCase()
    {
        m_ratbagctl = QStandardPaths::findExecutable(QStringLiteral("ratbagctl"));
        if (m_ratbagctl.isEmpty())
            QSKIP("ratbagctl (Debian package ratbagd) is not installed; ./kx.sh test installs it");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing");
        QVERIFY(m_dir.isValid());
        // Set in the test's own process too, so the DeviceLockHold of the Commit test uses the
        // same lock directory as kxctl and the service.
        qputenv("KX_LOCK_DIR", m_dir.path().toLocal8Bit());

        // A bus of the test's own, where anyone may own any name.
        QFile config(path(QStringLiteral("bus.conf")));
        // The bus configuration lets any user own any name and send to or receive from anyone,
        // listening only at busAddress().
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>system</type><listen>%1</listen><auth>EXTERNAL</auth>\n"
                           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>\n"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>\n"
                           "</policy></busconfig>\n")
                .arg(busAddress())
                .toUtf8());
        config.close();
        // --nofork keeps dbus-daemon as the child itself, so m_bus can terminate it at the end.
        m_bus.process->start(daemon,
                             {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName()});
        QVERIFY(m_bus.process->waitForStarted());
        // Polls until the daemon has created its socket; clients started earlier would find no
        // bus.
        QTRY_VERIFY(QFile::exists(path(QStringLiteral("bus"))));

        m_service.process->setProcessEnvironment(environment());
        // Two emulated mice, each with its own state file, and a data folder of its own. The
        // service's data folder is kept apart from kxctl's kxctl-data.
        m_service.process->start(
            QStringLiteral(KX_BIN_DIR "/kxratbagd"),
            {QStringLiteral("--bus"), busAddress(), QStringLiteral("--emulate"), QStringLiteral("kx520"),
             QStringLiteral("--emulator-state"), stateFile(QStringLiteral("kx520")), QStringLiteral("--emulate"),
             QStringLiteral("kx510"), QStringLiteral("--emulator-state"), stateFile(QStringLiteral("kx510")),
             QStringLiteral("--data-dir"), path(QStringLiteral("service-data"))});
        QVERIFY(m_service.process->waitForStarted());
        QByteArray said;
        // Output can come in pieces, so it is collected across polls. Polling also stops when the
        // service has died, and the next check then fails with its stderr instead of waiting out
        // the timeout.
        QTRY_VERIFY((said += m_service.process->readAllStandardOutput()).contains("serving org.freedesktop.ratbag1") ||
                    m_service.process->state() == QProcess::NotRunning);
        QVERIFY2(m_service.process->state() == QProcess::Running,
                 m_service.process->readAllStandardError().constData());
    }

    // Only one program owns the name (the peer daemon or another kxratbagd):
    // the second says why and ends, and the first goes on serving.
    void aSecondServiceOnTheNameEndsAndSaysWhy()
    {
        // Same bus and same name, but its own data folder and no state file; it must refuse before
        // touching any mouse.
        const Run r = run(QStringLiteral(KX_BIN_DIR "/kxratbagd"),
                          {QStringLiteral("--bus"), busAddress(), QStringLiteral("--emulate"), QStringLiteral("kx520"),
                           QStringLiteral("--data-dir"), path(QStringLiteral("second-data"))});
        // Exit code 1 is the refusal; a crash would give -1 from run().
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("another program owns it")), qPrintable(r.err));
        // The first service must be unaffected by the refused second one.
        QCOMPARE(m_service.process->state(), QProcess::Running);
    }

    void listNamesBothMice()
    {
        const Run r = ratbagctl({QStringLiteral("list")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("KX520")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QLatin1String("KX510")), qPrintable(r.out));
    }

    // The expected counts per model: 11 buttons and 1 light for KX520, 12 and 2 for KX510. The
    // model line is matched as ratbagctl prints it.
    void infoShowsWhatTheModelHas_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("modelLine");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("leds");
        // The KX520 has only its main light; the KX510 a wheel light too.
        QTest::newRow("KX520") << "KX520"
                               << "Model: usb:1209:0002:0" << 11 << 1;
        QTest::newRow("KX510") << "KX510"
                               << "Model: usb:1209:0020:0" << 12 << 2;
    }
    void infoShowsWhatTheModelHas()
    {
        QFETCH(QString, name);
        QFETCH(QString, modelLine);
        QFETCH(int, buttons);
        QFETCH(int, leds);
        const Run r = ratbagctl({name, QStringLiteral("info")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(modelLine), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Number of Buttons: %1").arg(buttons)), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Number of Leds: %1").arg(leds)), qPrintable(r.out));
        QVERIFY2(r.out.contains(QLatin1String("Number of Profiles: 1")), qPrintable(r.out));
        // The CPI levels the mouse holds, as resolutions.
        const QJsonArray cpi = mouse(name.toLower()).value(QStringLiteral("cpi")).toArray();
        QVERIFY(!cpi.isEmpty());
        for (int i = 0; i < cpi.size(); ++i)
            QVERIFY2(r.out.contains(QStringLiteral("%1: %2dpi").arg(i).arg(cpi.at(i).toInt())), qPrintable(r.out));
    }

    // The service exposes a single profile, index 0; reading it gives 0 and setting it to 0
    // succeeds.
    void theMouseHoldsTheOneActiveProfile()
    {
        const Run r = ratbagctl(
            {QStringLiteral("KX520"), QStringLiteral("profile"), QStringLiteral("active"), QStringLiteral("get")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), QStringLiteral("0"));
        QCOMPARE(ratbagctl({QStringLiteral("KX520"), QStringLiteral("profile"), QStringLiteral("active"),
                            QStringLiteral("set"), QStringLiteral("0")})
                     .exitCode,
                 0);
    }

    // Rows run in order on the same mouse, so KX520 ends this test at 125 Hz. The index maps 125,
    // 250 and 500 Hz to 0, 1 and 2.
    void reportRateReachesTheMouse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("hz");
        QTest::addColumn<int>("index"); // kxctl's rate index
        QTest::newRow("KX520 500 Hz") << "KX520" << 500 << 2;
        QTest::newRow("KX520 125 Hz") << "KX520" << 125 << 0;
        QTest::newRow("KX510 250 Hz") << "KX510" << 250 << 1;
    }
    void reportRateReachesTheMouse()
    {
        QFETCH(QString, name);
        QFETCH(int, hz);
        QFETCH(int, index);
        // Checked twice: the mouse itself through kxctl, then the service's own readback through
        // ratbagctl.
        QCOMPARE(ratbagctl({name, QStringLiteral("rate"), QStringLiteral("set"), QString::number(hz)}).exitCode, 0);
        QCOMPARE(mouse(name.toLower()).value(QStringLiteral("reportRate")).toInt(), index);
        const Run r = ratbagctl({name, QStringLiteral("rate"), QStringLiteral("get")});
        QCOMPARE(r.out.trimmed(), QString::number(hz));
    }

    void resolutionReachesTheMouse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("cpi");
        QTest::newRow("KX520 level 1") << "KX520" << 1 << 1200;
        QTest::newRow("KX510 level 2") << "KX510" << 2 << 1600;
    }
    void resolutionReachesTheMouse()
    {
        QFETCH(QString, name);
        QFETCH(int, level);
        QFETCH(int, cpi);
        // The expected array is built from what the mouse held before, so any other level that
        // changed makes the comparison fail. For example, with KX520 level 1 set to 1200, only
        // index 1 of the old array is replaced.
        const QJsonArray before = mouse(name.toLower()).value(QStringLiteral("cpi")).toArray();
        const Run r = ratbagctl({name, QStringLiteral("resolution"), QString::number(level), QStringLiteral("dpi"),
                                 QStringLiteral("set"), QString::number(cpi)});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QJsonArray expected = before;
        expected[level] = cpi;
        QCOMPARE(mouse(name.toLower()).value(QStringLiteral("cpi")).toArray(), expected);
        const Run get = ratbagctl({name, QStringLiteral("resolution"), QString::number(level), QStringLiteral("get")});
        QCOMPARE(get.out.trimmed(), QStringLiteral("%1: %2dpi").arg(level).arg(cpi));
    }

    // A key with modifiers held is what a button plays without a macro file.
    void buttonSetToKeyReachesTheMouse_data()
    {
        QTest::addColumn<QString>("name");
        // ratbag's index and the mouse's id differ: on KX520 ratbag button 6 is mouse button 10,
        // on KX510 button 3 is 7.
        QTest::addColumn<int>("index"); // ratbag's button index
        QTest::addColumn<int>("id");    // the mouse's button
        QTest::addColumn<QStringList>("macro");
        QTest::addColumn<int>("key"); // Windows virtual-key code
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("shown");
        // Press, tap and release of a key are expected to collapse into one key with a modifier
        // value. The key and modifier numbers are those kxctl reports, and shown is ratbagctl's
        // rendering of the same macro.
        QTest::newRow("KX520 ctrl+c") << "KX520" << 6 << 10
                                      << QStringList{QStringLiteral("+KEY_LEFTCTRL"), QStringLiteral("KEY_C"),
                                                     QStringLiteral("-KEY_LEFTCTRL")}
                                      << 0x43 << 1 << QStringLiteral("macro '↓LEFTCTRL ↕C ↑LEFTCTRL'");
        QTest::newRow("KX510 F5") << "KX510" << 3 << 7 << QStringList{QStringLiteral("KEY_F5")} << 0x74 << 0
                                  << QStringLiteral("macro '↕F5'");
    }
    void buttonSetToKeyReachesTheMouse()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(int, id);
        QFETCH(QStringList, macro);
        QFETCH(int, key);
        QFETCH(int, modifier);
        QFETCH(QString, shown);
        // The macro tokens follow "macro" as separate arguments, in the order of the data row.
        const Run r = ratbagctl(QStringList{name, QStringLiteral("button"), QString::number(index),
                                            QStringLiteral("action"), QStringLiteral("set"), QStringLiteral("macro")} +
                                macro);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonObject b = button(mouse(name.toLower()), id);
        // Each key row expects change type 29 on the mouse. The key itself and the modifier are
        // checked separately below.
        QCOMPARE(b.value(QStringLiteral("changeType")).toInt(), 29);
        QCOMPARE(b.value(QStringLiteral("trueValue")).toInt(), key);
        QCOMPARE(b.value(QStringLiteral("modifier")).toInt(), modifier);
        const Run get = ratbagctl({name, QStringLiteral("button"), QString::number(index), QStringLiteral("get")});
        QVERIFY2(get.out.contains(shown), qPrintable(get.out));
    }

    void buttonSetToSpecialFunctionReachesTheMouse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("special");
        QTest::addColumn<int>("function"); // the change type the mouse reports it with
        // Both resolution directions on KX520, and one on KX510 through a different button id. The
        // function column holds the value kxctl reports for each.
        QTest::newRow("KX520 resolution-down") << "KX520" << 5 << 9 << "resolution-down" << 46;
        QTest::newRow("KX520 resolution-up") << "KX520" << 4 << 8 << "resolution-up" << 45;
        QTest::newRow("KX510 resolution-down") << "KX510" << 5 << 11 << "resolution-down" << 46;
    }
    void buttonSetToSpecialFunctionReachesTheMouse()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(int, id);
        QFETCH(QString, special);
        QFETCH(int, function);
        const Run r = ratbagctl({name, QStringLiteral("button"), QString::number(index), QStringLiteral("action"),
                                 QStringLiteral("set"), QStringLiteral("special"), special});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonObject b = button(mouse(name.toLower()), id);
        // Special functions are expected with change type 31, with the chosen function in
        // trueValue.
        QCOMPARE(b.value(QStringLiteral("changeType")).toInt(), 31);
        QCOMPARE(b.value(QStringLiteral("trueValue")).toInt(), function);
        const Run get = ratbagctl({name, QStringLiteral("button"), QString::number(index), QStringLiteral("get")});
        QVERIFY2(get.out.contains(QStringLiteral("'%1'").arg(special)), qPrintable(get.out));
    }

    void lightModeAndColourReachTheMouse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("led");
        QTest::addColumn<QString>("zone"); // kxctl's name of the zone
        QTest::addColumn<QString>("mode"); // ratbagctl's
        QTest::addColumn<int>("kxMode");
        QTest::addColumn<QString>("colour");
        // LED 0 is the main zone on both models, and LED 1 is the KX510's wheel light. kxMode is
        // kxctl's number for ratbagctl's mode: 1 for on, 2 for breathing.
        QTest::newRow("KX520 main on") << "KX520" << 0 << "main"
                                       << "on" << 1 << "ff0000";
        QTest::newRow("KX520 main breathing") << "KX520" << 0 << "main"
                                              << "breathing" << 2 << "12ab34";
        QTest::newRow("KX510 wheel on") << "KX510" << 1 << "wheel"
                                        << "on" << 1 << "0000ff";
    }
    void lightModeAndColourReachTheMouse()
    {
        QFETCH(QString, name);
        QFETCH(int, led);
        QFETCH(QString, zone);
        QFETCH(QString, mode);
        QFETCH(int, kxMode);
        QFETCH(QString, colour);
        const Run r = ratbagctl({name, QStringLiteral("led"), QString::number(led), QStringLiteral("set"),
                                 QStringLiteral("mode"), mode, QStringLiteral("color"), colour});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonObject light =
            mouse(name.toLower()).value(QStringLiteral("light")).toObject().value(zone).toObject();
        QCOMPARE(light.value(QStringLiteral("mode")).toInt(), kxMode);
        // The colour is compared as the same lower-case hex string that was given to ratbagctl.
        QCOMPARE(light.value(QStringLiteral("colors")).toArray().at(0).toString(), colour);
        const Run get = ratbagctl({name, QStringLiteral("led"), QString::number(led), QStringLiteral("get")});
        QVERIFY2(get.out.contains(QStringLiteral("mode: %1, color: %2").arg(mode, colour)), qPrintable(get.out));
    }

    // The service's own words reach the user, and the mouse is left as it was.
    // (ratbagctl prints a refused property change and goes on to Commit, which
    // fails with it: the command ends in an error either way.)
    void refusedValueFailsWithTheServiceMessage_data()
    {
        // Each row pairs a ratbagctl command the service must refuse with the service's exact
        // words.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("rate") << QStringList{"KX520", "rate", "set", "333"}
                              << "the KX520 does not take a report rate of 333 Hz";
        QTest::newRow("off-grid resolution")
            << QStringList{"KX520", "resolution", "1", "dpi", "set", "1234"} << "the KX520 does not take 1234 dpi";
        QTest::newRow("special") << QStringList{"KX510", "button", "2", "action", "set", "special", "wheel-left"}
                                 << "the KX mice have no such special function";
        QTest::newRow("macro with a pause")
            << QStringList{"KX520", "button", "6", "action", "set", "macro", "KEY_A", "t100", "KEY_B"}
            << "record longer macros with pauses in kxconfig's macro editor";
        QTest::newRow("active resolution") << QStringList{"KX520", "resolution", "active", "set", "2"}
                                           << "the KX mice switch CPI levels with their own buttons";
    }
    void refusedValueFailsWithTheServiceMessage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The model comes from the first argument, lower-cased for kxctl; for example "KX520"
        // becomes "kx520".
        const QString model = args.first().toLower();
        const QJsonObject before = mouse(model);
        const Run r = ratbagctl(args);
        QVERIFY2(r.exitCode != 0, qPrintable(r.out));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Whole-object equality with the state read before proves the refusal wrote nothing to the
        // mouse.
        QCOMPARE(mouse(model), before);
    }

    // kxctl and a Commit of the service on one mouse: while another program's
    // transaction runs, both wait; then each runs whole, one after the other, and
    // the mouse ends as one of the two orders leaves it, never a mix.
    void kxctlChangeDuringServiceCommitWaitsAndEndsAsOneOrder()
    {
        const QString kx520 = QStringLiteral("kx520");
        const QStringList loadConfig{QStringLiteral("load-config"), QStringLiteral("2")};
        // kxctl's change: all of its configuration 2 (many writes). What it leaves:
        const Run first = run(QStringLiteral(KX_BIN_DIR "/kxctl"), kxctlArgs(kx520, loadConfig));
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QJsonObject configuration2 = mouse(kx520);
        // The "configuration" entry is left out, so only the mouse's settings are compared between
        // the two outcomes.
        configuration2.remove(QStringLiteral("configuration"));
        // The service's change: the main light's colour, one that configuration 2 has not.
        QJsonObject light = configuration2.value(QStringLiteral("light")).toObject();
        QJsonObject main = light.value(QStringLiteral("main")).toObject();
        QJsonArray colours = main.value(QStringLiteral("colors")).toArray();
        // If configuration 2 already had this colour, the two orders could not be told apart.
        QVERIFY(colours.at(0).toString() != QLatin1String("00ff00"));
        colours[0] = QStringLiteral("00ff00");
        main[QStringLiteral("colors")] = colours;
        light[QStringLiteral("main")] = main;
        QJsonObject configuration2Green = configuration2;
        configuration2Green[QStringLiteral("light")] = light;

        // A direct connection named "test" to the private bus, used for the Set and Commit calls
        // below.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress(), QStringLiteral("test"));
        QVERIFY(bus.isConnected());
        const QString led = QStringLiteral("/org/freedesktop/ratbag1/device/kx520_0/p0/l0");
        const QString device = QStringLiteral("/org/freedesktop/ratbag1/device/kx520_0");
        // A Properties.Set of the main light's Color. The value is wrapped as a QDBusVariant
        // holding an Rgb, so it travels as a variant containing (uuu).
        QDBusMessage set = QDBusMessage::createMethodCall(
            QLatin1String(kBusName), led, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        // Registration must come before the Rgb is put into the message, or it cannot be
        // marshalled.
        qDBusRegisterMetaType<Rgb>();
        set << QStringLiteral("org.freedesktop.ratbag1.Led") << QStringLiteral("Color")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(Rgb{0, 255, 0})));
        // The Set is done before the lock is taken, so only the Commit below has to wait for the
        // mouse.
        const QDBusMessage setReply = bus.call(set, QDBus::Block, 120000);
        QVERIFY2(setReply.type() == QDBusMessage::ReplyMessage, qPrintable(setReply.errorMessage()));

        QProcess kxctl;
        // Gives commit a value before the block below assigns the real pending call.
        QDBusPendingCall commit = QDBusPendingCall::fromCompletedCall(QDBusMessage());
        {
            // Another program's transaction is running on the mouse.
            DeviceLockHold busy(DeviceLock::keyForStateFile(stateFile(kx520)));
            QVERIFY(busy.held());
            commit = bus.asyncCall(QDBusMessage::createMethodCall(QLatin1String(kBusName), device,
                                                                  QStringLiteral("org.freedesktop.ratbag1.Device"),
                                                                  QStringLiteral("Commit")),
                                   120000);
            kxctl.setProcessEnvironment(environment());
            kxctl.start(QStringLiteral(KX_BIN_DIR "/kxctl"), kxctlArgs(kx520, loadConfig));
            QVERIFY(kxctl.waitForStarted());
            // Neither gets through while the mouse is busy.
            QTest::qWait(1000);
            QVERIFY(!commit.isFinished());
            QCOMPARE(kxctl.state(), QProcess::Running);
        }
        // Once the block has ended, both must finish successfully, in whichever order they got the
        // mouse.
        QVERIFY(kxctl.waitForFinished(120000));
        QVERIFY2(kxctl.exitCode() == 0, kxctl.readAllStandardError().constData());
        commit.waitForFinished();
        QVERIFY2(!commit.isError(), qPrintable(commit.error().message()));

        // kxctl last: its configuration 2 whole. The service last: configuration 2
        // with the one colour its client changed (it writes only that).
        QJsonObject after = mouse(kx520);
        after.remove(QStringLiteral("configuration"));
        // kxctl last leaves configuration 2; the service last leaves configuration 2 with only the
        // green main colour. Any other state is a mix of the two and fails, printed as compact
        // JSON.
        QVERIFY2(after == configuration2 || after == configuration2Green,
                 QJsonDocument(after).toJson(QJsonDocument::Compact).constData());
    }

    // Stops the service itself only if it is still running, and requires it to exit with code 0. A
    // service that died earlier skips these checks.
    void cleanupTestCase()
    {
        // The children end with the test object (Child); this says whether the service lived to the end.
        if (m_service.process->state() == QProcess::Running) {
            m_service.process->terminate();
            QVERIFY(m_service.process->waitForFinished(60000));
            QCOMPARE(m_service.process->exitCode(), 0);
        }
    }
};

// Runs without a GUI; all the work is child processes and D-Bus calls.
QTEST_GUILESS_MAIN(TstKxratbagd)
#include "tst_kxratbagd.moc"
