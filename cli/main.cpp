// kxctl: the command-line front end. It drives the same coordinator, managers
// and drivers as the window; nothing here speaks the protocol itself.
#include "storage/logfile.h"
#include "cli/session.h"
#include "device/checkdevice.h"
#include "emulator/emulate.h"
#include "platform/hid.h"
#include "platform/hidapibackend.h"
#include "platform/hidtrace.h"
#include "protocol/keycatalogue.h"
#include "model/mousetype.h"
#include "protocol/sharedtypes.h"
#include "model/usbids.h"
#include "storage/jsonhandle.h"
#include "storage/macronode.h"
#include "storage/paths.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace {
const char kUsage[] =
    "usage: kxctl [options] COMMAND [ARGS]\n"
    "\n"
    "Configures KX series mice from the command line.\n"
    "\n"
    "commands:\n"
    "  devices                         list the supported devices present\n"
    "  info                            show the mouse's settings\n"
    "  load-config N                   load configuration N (1..5) into the mouse\n"
    "  reset                           reset the mouse and its configurations to factory state\n"
    "  set-rate INDEX                  report rate 0..3 (125, 250, 500, 1000 Hz)\n"
    "  set-cpi V1,V2,...               CPI levels (0 switches a level off)\n"
    "  set-button ID TYPE VALUE MOD    raw button assignment (button 4..14)\n"
    "  set-button ID key:[CTRL+][SHIFT+][ALT+][WIN+]NAME | func:CODE | macro:FILE | disable | default\n"
    "  set-light mode|speed|degree VALUE [--wheel]\n"
    "  set-color RRGGBB [--wheel]\n"
    "  set-power-saving on|off\n"
    "  battery                         battery level of a wireless mouse\n"
    "  pair                            pair the mouse with its receiver\n"
    "\n"
    "options:\n"
    "  --emulate MODEL[:receiver]      use a virtual mouse (repeatable), e.g. kx520\n"
    "  --emulator-state FILE           keep the virtual mouse's memory in FILE\n"
    "  --data-dir DIR                  keep profiles and settings below DIR\n"
    "  --hid-trace FILE                record every HID report in FILE\n"
    "  --json                          machine-readable output\n"
    "  -d                              log to the terminal\n"
    "  -h, --help                      show this text\n";

enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// What a warning number means, for the one-line error of a failed command.
QString warningText(int type)
{
    switch (type) {
    case 6: return QStringLiteral("the only left click cannot be given another function");
    case 30: return QStringLiteral("the mouse is paired with the receiver");
    case 31: return QStringLiteral("pairing failed");
    case 32: return QStringLiteral("the mouse did not answer or refused the change");
    case 37: return QStringLiteral("macros written");
    case 38: return QStringLiteral("the mouse's settings match none of the five configurations");
    case 43: return QStringLiteral("the macro file cannot be used");
    case 50: return QStringLiteral("the macro is too long for this button");
    case 51: return QStringLiteral("too many macros for this button");
    case 44: return QStringLiteral("the receiver is paired with a mouse of another model");
    default: return QStringLiteral("the operation failed");
    }
}

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

void stderrHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    std::fprintf(stderr, "%s\n", qPrintable(logLineText(type, msg)));
}

struct Options {
    QStringList emulate;
    QString emulatorState;
    QString dataDir;
    QString hidTrace;
    bool json = false;
    bool debug = false;
    QStringList command;
};

// Every supported device present: product id -> (model, receiver link).
struct Present {
    USHORT pid;
    const ModelInfo *model;
    bool receiver;
};

QList<Present> presentDevices()
{
    QList<Present> list;
    auto backend = hidBackend();
    if (!backend)
        return list;
    for (const HidInterfaceInfo &info : backend->enumerate(VENDOR_ID, 0)) {
        bool receiver = false;
        const ModelInfo *model = modelByProductId(info.productId, &receiver);
        if (!model)
            continue;
        bool seen = false;
        for (const Present &p : list)
            seen = seen || p.pid == info.productId;
        if (!seen)
            list.append({info.productId, model, receiver});
    }
    return list;
}

// The device to open, chosen exactly as the window's presence scan chooses.
std::optional<Present> chooseDevice(const QList<Present> &present)
{
    CheckDevice scan(CheckDevice::kDefaultIntervalMs, false);
    scan.scanOnce();
    const USHORT pid = USHORT(scan.currentProductId());
    for (const Present &p : present)
        if (p.pid == pid)
            return p;
    return std::nullopt;
}

QString colorText(COLORREF c)
{
    return QStringLiteral("%1%2%3")
        .arg(RedOf(c), 2, 16, QLatin1Char('0'))
        .arg(GreenOf(c), 2, 16, QLatin1Char('0'))
        .arg(BlueOf(c), 2, 16, QLatin1Char('0'));
}

QJsonObject zoneJson(const LightZone &z)
{
    QJsonArray colors;
    for (COLORREF c : z.colors)
        colors.append(colorText(c));
    return {{"mode", z.lightMode}, {"speed", z.breathSpeed}, {"degree", z.lightDegree}, {"colors", colors}};
}

class Cli
{
public:
    explicit Cli(const Options &o) : m_opt(o) {}
    int exec();

private:
    int fail(const QString &message, int code = ExitFailed)
    {
        if (m_opt.json) {
            QJsonObject o{{"ok", false}, {"error", message}};
            if (m_warning)
                o.insert("warning", m_warning);
            std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        }
        std::fprintf(stderr, "kxctl: %s\n", qPrintable(message));
        return code;
    }
    int usage(const QString &message) { return fail(message, ExitUsage); }
    // Ends a command that ran one coordinator operation.
    int finish(const QString &operation, const QJsonObject &extra = {});
    int openMouse();
    int cmdDevices();
    int cmdInfo();
    bool intArg(int index, int lo, int hi, int *out);

    Options m_opt;
    std::unique_ptr<Session> m_session;
    int m_warning = 0;
};

bool Cli::intArg(int index, int lo, int hi, int *out)
{
    bool ok = false;
    const int v = m_opt.command.value(index).toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

int Cli::openMouse()
{
    const auto device = chooseDevice(presentDevices());
    if (!device) {
        if (auto backend = hidBackend()) {
            for (const HidInterfaceInfo &info : backend->enumerate(VENDOR_ID, PID_UPDATE_MODE))
                return fail(QStringLiteral("a mouse is in firmware update mode (%1)").arg(info.productString));
        }
        const QString permission = hidPermissionProblem();
        return fail(permission.isEmpty() ? QStringLiteral("no supported mouse found") : permission);
    }
    if (device->model->family != Family::A)
        return fail(QStringLiteral("%1 found, but this version cannot configure it yet")
                        .arg(QLatin1String(device->model->name)));
    m_session = std::make_unique<Session>();
    const bool opened = m_session->open(device->pid);
    const auto &r = m_session->report();
    if (!opened) {
        m_warning = r.warnings.value(0);
        const QString permission = hidPermissionProblem();
        if (m_warning)
            return fail(QStringLiteral("warning %1: %2").arg(m_warning).arg(warningText(m_warning)));
        return fail(permission.isEmpty() ? QStringLiteral("cannot open the %1").arg(QLatin1String(device->model->name))
                                         : permission);
    }
    if (!r.operations.value(QStringLiteral("read"), false) && !r.warnings.isEmpty()) {
        m_warning = r.warnings.first();
        return fail(QStringLiteral("warning %1: %2").arg(m_warning).arg(warningText(m_warning)));
    }
    m_session->report().warnings.clear();
    return ExitOk;
}

int Cli::finish(const QString &operation, const QJsonObject &extra)
{
    const auto &r = m_session->report();
    const bool ok = r.operations.value(operation, false);
    // Notices (37: macros written, 30: paired) are not failures.
    for (int w : r.warnings)
        if (w != 37 && w != 30) {
            m_warning = w;
            break;
        }
    if (!ok || m_warning) {
        if (m_warning)
            return fail(QStringLiteral("warning %1: %2").arg(m_warning).arg(warningText(m_warning)));
        return fail(QStringLiteral("%1 failed").arg(operation));
    }
    if (m_opt.json) {
        QJsonObject o = extra;
        o.insert("ok", true);
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    } else {
        std::printf("ok\n");
    }
    return ExitOk;
}

int Cli::cmdDevices()
{
    const auto present = presentDevices();
    QJsonArray arr;
    for (const Present &p : present) {
        const QString pid = QStringLiteral("0x%1").arg(p.pid, 4, 16, QLatin1Char('0'));
        const QString link = p.receiver ? QStringLiteral("receiver") : QStringLiteral("cable");
        if (m_opt.json)
            arr.append(QJsonObject{{"productId", pid}, {"model", QLatin1String(p.model->key)}, {"link", link}});
        else
            std::printf("%s  %-8s %s\n", qPrintable(pid), p.model->key, qPrintable(link));
    }
    if (m_opt.json)
        std::printf("%s\n", QJsonDocument(QJsonObject{{"devices", arr}}).toJson(QJsonDocument::Compact).constData());
    if (present.isEmpty()) {
        const QString permission = hidPermissionProblem();
        if (!m_opt.json)
            std::fprintf(stderr, "kxctl: %s\n",
                         qPrintable(permission.isEmpty() ? QStringLiteral("no supported mouse found") : permission));
        return ExitFailed;
    }
    return ExitOk;
}

int Cli::cmdInfo()
{
    auto &r = m_session->report();
    if (r.wireless && hasBatteryReport(r.mouseType, r.firmware)) {
        m_session->run([](DCDataHandle *h) { h->slot_GetBatteryPower(); });
    } else if (r.wireless) {
        // The smoothing filter shows a level once three readings agree.
        for (int i = 0; i < 3 && !r.battery; ++i)
            m_session->run([](DCDataHandle *h) { h->slot_GetBatteryPower(); });
    }
    const ModelInfo *model = modelByType(r.mouseType);
    DWORD pid = 0;
    m_session->run([&pid](DCDataHandle *h) { pid = h->currentProductId(); });
    const QString pidText = QStringLiteral("0x%1").arg(pid, 4, 16, QLatin1Char('0'));
    QJsonArray cpi, buttons;
    for (DWORD c : r.cpi)
        cpi.append(qint64(c));
    for (const auto &b : r.buttons)
        buttons.append(QJsonObject{{"button", b[0]}, {"changeType", b[1]}, {"trueValue", b[2]}, {"modifier", b[3]}});
    const LightColorParam light = r.light.value_or(LightColorParam{});
    if (m_opt.json) {
        QJsonObject o{{"ok", true},
                      {"model", QLatin1String(model ? model->key : "")},
                      {"productId", pidText},
                      {"link", r.wireless ? "receiver" : "cable"},
                      {"firmware", r.firmware},
                      {"configuration", r.configuration},
                      {"cpi", cpi},
                      {"reportRate", r.reportRate},
                      {"light", QJsonObject{{"wheel", zoneJson(light.zone[0])}, {"main", zoneJson(light.zone[1])}}},
                      {"battery", r.battery ? QJsonValue(qint64(*r.battery)) : QJsonValue()},
                      {"buttons", buttons}};
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        return ExitOk;
    }
    static const char *const kRates[] = {"125 Hz", "250 Hz", "500 Hz", "1000 Hz"};
    std::printf("model:         %s (%s)\n", model ? model->key : "?", model ? model->name : "?");
    std::printf("product id:    %s (%s)\n", qPrintable(pidText), r.wireless ? "receiver" : "cable");
    std::printf("firmware:      %d\n", r.firmware);
    std::printf("configuration: %d\n", r.configuration);
    QStringList cpiText;
    for (DWORD c : r.cpi)
        cpiText << (c ? QString::number(c) : QStringLiteral("off"));
    std::printf("cpi:           %s\n", qPrintable(cpiText.join(QLatin1Char(' '))));
    std::printf("report rate:   %d (%s)\n", r.reportRate,
                r.reportRate >= 0 && r.reportRate < 4 ? kRates[r.reportRate] : "?");
    const LightZone &z = light.zone[1];
    std::printf("light:         mode %d, speed %d, degree %d, colours %s %s %s\n", z.lightMode, z.breathSpeed,
                z.lightDegree, qPrintable(colorText(z.colors[0])), qPrintable(colorText(z.colors[1])),
                qPrintable(colorText(z.colors[2])));
    if (r.battery)
        std::printf("battery:       %s\n",
                    *r.battery <= 100 ? qPrintable(QString::number(*r.battery) + QLatin1Char('%'))
                    : *r.battery == 101 ? "charging"
                    : *r.battery == 102 ? "charged"
                                        : "no reading");
    else
        std::printf("battery:       n/a\n");
    if (r.buttons.isEmpty())
        std::printf("buttons:       all original\n");
    for (const auto &b : r.buttons)
        std::printf("button %-2d      changeType %d trueValue %d modifier %d\n", b[0], b[1], b[2], b[3]);
    return ExitOk;
}

int Cli::exec()
{
    if (m_opt.command.isEmpty())
        return usage(QStringLiteral("no command given (see kxctl --help)"));
    const QString cmd = m_opt.command.first();
    const int argc = m_opt.command.size() - 1;

    // Check the arguments before touching any device.
    int n = 0;
    QList<DWORD> cpiList;
    QList<int> buttonRecord;
    int lightValue = 0;
    COLORREF color = 0;
    bool on = false;
    if (cmd == QLatin1String("load-config")) {
        if (argc != 1 || !intArg(1, 1, 5, &n))
            return usage(QStringLiteral("load-config takes a configuration number 1..5"));
    } else if (cmd == QLatin1String("set-rate")) {
        if (argc != 1 || !intArg(1, 0, 3, &n))
            return usage(QStringLiteral("set-rate takes an index 0..3 (125, 250, 500, 1000 Hz)"));
    } else if (cmd == QLatin1String("set-cpi")) {
        const QStringList parts = m_opt.command.value(1).split(QLatin1Char(','));
        for (const QString &p : parts) {
            bool ok = false;
            const uint v = p.trimmed().toUInt(&ok);
            if (!ok || v > 100000)
                return usage(QStringLiteral("set-cpi takes CPI values separated by commas, e.g. 400,800,1600"));
            cpiList << DWORD(v);
        }
        if (argc != 1 || cpiList.isEmpty() || cpiList.size() > 8)
            return usage(QStringLiteral("set-cpi takes 1 to 8 CPI values"));
    } else if (cmd == QLatin1String("set-button")) {
        if (argc == 2) {
            // Named form: checked against the model once the mouse is open.
            if (!intArg(1, 4, 14, &n))
                return usage(QStringLiteral("set-button: the button id is 4..14"));
        } else if (argc != 4) {
            return usage(QStringLiteral("set-button takes ID CHANGETYPE TRUEVALUE MODIFIER, or ID key:NAME|func:CODE|"
                                        "macro:FILE|disable|default"));
        }
        for (int i = 1; argc == 4 && i <= 4; ++i) {
            bool ok = false;
            buttonRecord << m_opt.command.at(i).toInt(&ok, 0);
            if (!ok)
                return usage(QStringLiteral("set-button: '%1' is not a number").arg(m_opt.command.at(i)));
        }
    } else if (cmd == QLatin1String("set-light")) {
        const QString what = m_opt.command.value(1);
        if (argc != 2 || !QStringList{"mode", "speed", "degree"}.contains(what) || !intArg(2, 0, 255, &lightValue))
            return usage(QStringLiteral("set-light takes mode|speed|degree and a value 0..255"));
    } else if (cmd == QLatin1String("set-color")) {
        static const QRegularExpression hex(QStringLiteral("^#?([0-9a-fA-F]{6})$"));
        const auto m = hex.match(m_opt.command.value(1));
        if (argc != 1 || !m.hasMatch())
            return usage(QStringLiteral("set-color takes RRGGBB"));
        const uint rgb = m.captured(1).toUInt(nullptr, 16);
        color = RGBColor(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb));
    } else if (cmd == QLatin1String("set-power-saving")) {
        const QString v = m_opt.command.value(1);
        if (argc != 1 || (v != QLatin1String("on") && v != QLatin1String("off")))
            return usage(QStringLiteral("set-power-saving takes on or off"));
        on = v == QLatin1String("on");
    } else if (!QStringList{"devices", "info", "reset", "battery", "pair"}.contains(cmd)) {
        return usage(QStringLiteral("unknown command '%1' (see kxctl --help)").arg(cmd));
    } else if (argc != 0) {
        return usage(QStringLiteral("%1 takes no arguments").arg(cmd));
    }

    if (cmd == QLatin1String("devices"))
        return cmdDevices();
    if (const int rc = openMouse())
        return rc;
    auto &r = m_session->report();
    if (cmd == QLatin1String("info"))
        return cmdInfo();
    if (cmd == QLatin1String("load-config")) {
        m_session->run([n](DCDataHandle *h) { h->slot_LoadLocalConfigFileAndWriteIntoMouse(n); });
        return finish(QStringLiteral("load-config"), {{"configuration", r.configuration}});
    }
    if (cmd == QLatin1String("reset")) {
        m_session->run([](DCDataHandle *h) { h->slot_ResetConfigToOriginal(); });
        return finish(QStringLiteral("reset"));
    }
    if (cmd == QLatin1String("set-rate")) {
        m_session->run([n](DCDataHandle *h) { h->slot_ChangeUsbReportRate(n); });
        return finish(QStringLiteral("set-rate"));
    }
    if (cmd == QLatin1String("set-cpi")) {
        m_session->run([cpiList](DCDataHandle *h) { h->slot_setCPIListValueOnMouse(cpiList); });
        return finish(QStringLiteral("set-cpi"));
    }
    if (cmd == QLatin1String("set-button") && argc == 2) {
        // The same catalogue as the key assignment dialog decides what is offered.
        const KeyCatalogue::NamedAssignment a =
            KeyCatalogue::parseNamedAssignment(n, m_opt.command.at(2), r.mouseType);
        if (a.kind == KeyCatalogue::NamedAssignment::Invalid)
            return usage(QStringLiteral("set-button: %1").arg(a.error));
        if (a.kind == KeyCatalogue::NamedAssignment::Macro) {
            JsonHandle json;
            const int warning = KeyCatalogue::singleMacroWarning(n, r.mouseType, json.getMacroType(a.macroPath),
                                                                 json.getMacroNodeCount(a.macroPath));
            if (warning) {
                m_warning = warning;
                return fail(QStringLiteral("warning %1: %2").arg(warning).arg(warningText(warning)));
            }
            const QString path = a.macroPath;
            m_session->run([n, path](DCDataHandle *h) { h->slot_WriteSingleMacro(n, path); });
            return finish(QStringLiteral("write-macro"));
        }
        const ButtonChange c = a.change;
        m_session->run([c](DCDataHandle *h) {
            h->slot_ChangeButtonToKey(c.button, uint(c.trueValue), c.modifyKey, c.changeType);
        });
        return finish(QStringLiteral("set-button"));
    }
    if (cmd == QLatin1String("set-button")) {
        m_session->run([buttonRecord](DCDataHandle *h) {
            h->slot_ChangeButtonToKey(buttonRecord[0], uint(buttonRecord[2]), buttonRecord[3], buttonRecord[1]);
        });
        return finish(QStringLiteral("set-button"));
    }
    const bool wheel = m_opt.command.contains(QStringLiteral("--wheel"));
    if (cmd == QLatin1String("set-light")) {
        const QString what = m_opt.command.at(1);
        m_session->run([&](DCDataHandle *h) {
            if (what == QLatin1String("mode"))
                h->slot_setMouseLightMode(wheel, lightValue);
            else if (what == QLatin1String("speed"))
                h->slot_MouseBreathSpeed(wheel, lightValue);
            else
                h->slot_MouseContinueLightDegree(wheel, lightValue);
        });
        const QString op = what == QLatin1String("mode")    ? QStringLiteral("set-light-mode")
                           : what == QLatin1String("speed") ? QStringLiteral("set-light-speed")
                                                            : QStringLiteral("set-light-degree");
        return finish(op);
    }
    if (cmd == QLatin1String("set-color")) {
        m_session->run([&](DCDataHandle *h) { h->slot_SetMouseColor(wheel, {color, color, color}); });
        return finish(QStringLiteral("set-color"));
    }
    if (cmd == QLatin1String("set-power-saving")) {
        m_session->run([on](DCDataHandle *h) { h->slot_ChangePowerSaving(on); });
        return finish(QStringLiteral("set-power-saving"));
    }
    if (cmd == QLatin1String("battery")) {
        if (!r.wireless)
            return fail(QStringLiteral("the mouse is on its cable: no battery reading"));
        for (int i = 0; i < 3 && !r.battery; ++i)
            m_session->run([](DCDataHandle *h) { h->slot_GetBatteryPower(); });
        if (!r.battery || *r.battery == 103)
            return fail(QStringLiteral("no valid battery reading"));
        const DWORD b = *r.battery;
        if (m_opt.json)
            std::printf("%s\n", QJsonDocument(QJsonObject{{"ok", true}, {"battery", qint64(b)}})
                                    .toJson(QJsonDocument::Compact).constData());
        else
            std::printf("%s\n", b <= 100 ? qPrintable(QString::number(b) + QLatin1Char('%'))
                                : b == 101 ? "charging" : "charged");
        return ExitOk;
    }
    if (cmd == QLatin1String("pair")) {
        m_session->run([](DCDataHandle *h) { h->slot_startCode(); });
        if (!r.pairingStarted)
            return fail(QStringLiteral("warning 31: %1").arg(warningText(31)));
        std::fprintf(stderr, "kxctl: pairing started; switch the mouse on within 20 seconds\n");
        // Drive the ticks ourselves: the coordinator's own timer needs its thread's loop.
        while (!r.pairingFinished) {
            QThread::msleep(100);
            m_session->run([](DCDataHandle *h) { h->slot_codetimerout(); });
        }
        if (!*r.pairingFinished)
            return fail(QStringLiteral("warning 31: %1").arg(warningText(31)));
        if (m_opt.json)
            std::printf("{\"ok\":true,\"paired\":true}\n");
        else
            std::printf("paired\n");
        return ExitOk;
    }
    return usage(QStringLiteral("unknown command '%1'").arg(cmd));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KX530"));
    Options opt;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            return ExitOk;
        } else if (a == QLatin1String("--emulate")) {
            if (!value(&v))
                return std::fputs("kxctl: --emulate needs a model\n", stderr), ExitUsage;
            opt.emulate << v;
        } else if (a == QLatin1String("--emulator-state")) {
            if (!value(&opt.emulatorState))
                return std::fputs("kxctl: --emulator-state needs a file\n", stderr), ExitUsage;
        } else if (a == QLatin1String("--data-dir")) {
            if (!value(&opt.dataDir))
                return std::fputs("kxctl: --data-dir needs a folder\n", stderr), ExitUsage;
        } else if (a == QLatin1String("--hid-trace")) {
            if (!value(&opt.hidTrace))
                return std::fputs("kxctl: --hid-trace needs a file\n", stderr), ExitUsage;
        } else if (a == QLatin1String("--json")) {
            opt.json = true;
        } else if (a == QLatin1String("-d")) {
            opt.debug = true;
        } else if (a.startsWith(QLatin1String("--")) && a != QLatin1String("--wheel")) {
            std::fprintf(stderr, "kxctl: unknown option %s (see kxctl --help)\n", qPrintable(a));
            return ExitUsage;
        } else {
            opt.command << a;
        }
    }
    qInstallMessageHandler(opt.debug ? stderrHandler : quietHandler);
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
    if (!opt.dataDir.isEmpty())
        KxPaths::applyDataRootFromArguments({QStringLiteral("--data-dir"), opt.dataDir});
    else
        KxPaths::applyDataRootFromArguments({});
    if (!opt.hidTrace.isEmpty() && !setHidTraceFile(opt.hidTrace)) {
        std::fprintf(stderr, "kxctl: cannot write the trace file %s\n", qPrintable(opt.hidTrace));
        return ExitUsage;
    }

    std::shared_ptr<VirtualHidDevice> stateDevice;
    if (!opt.emulate.isEmpty()) {
        auto bus = emulatorBus();
        for (const QString &name : opt.emulate) {
            QString error;
            auto device = emulate(name, &error);
            if (!device) {
                std::fprintf(stderr, "kxctl: --emulate %s: %s\n", qPrintable(name), qPrintable(error));
                return ExitUsage;
            }
            if (!stateDevice && !opt.emulatorState.isEmpty()) {
                if (!loadEmulatorState(*device, opt.emulatorState, &error)) {
                    std::fprintf(stderr, "kxctl: %s\n", qPrintable(error));
                    return ExitFailed;
                }
                stateDevice = device;
            }
            bus->plug(device);
        }
        setHidBackend(bus);
    } else if (!opt.emulatorState.isEmpty()) {
        std::fputs("kxctl: --emulator-state needs --emulate\n", stderr);
        return ExitUsage;
    } else {
        setHidBackend(hidapiBackend());
    }
    setHidPermissionScope(isOpenableDevice);

    int rc = ExitOk;
    {
        Cli cli(opt);
        rc = cli.exec();
    }
    if (stateDevice) {
        QString error;
        if (!saveEmulatorState(*stateDevice, opt.emulatorState, &error)) {
            std::fprintf(stderr, "kxctl: %s\n", qPrintable(error));
            rc = rc ? rc : ExitFailed;
        }
    }
    return rc;
}
