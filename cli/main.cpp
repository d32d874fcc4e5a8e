// kxctl: the command-line front end. It drives the same coordinator, managers
// and drivers as the window; nothing here speaks the protocol itself.
#include "cli/cli.h"
#include "cli/cloudcommands.h"
#include "cli/commands.h"
#include "cloud/archiveunpack.h"
#include "cloud/serviceurl.h"
#include "emulator/emulate.h"
#include "model/mousetype.h"
#include "platform/devicelock.h"
#include "platform/hid.h"
#include "platform/hidapibackend.h"
#include "platform/hidtrace.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"
#include "storage/logfile.h"
#include "storage/macronode.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace {
struct Options {
    QStringList emulate;
    QString emulatorState;
    QString dataDir;
    QString hidTrace;
    QString language;
    bool json = false;
    bool debug = false;
    bool help = false;
    bool version = false;
    QStringList command;
};

// The global options; --help lists them in this order.
struct Option {
    const char *name;
    const char *alias;   // a short spelling, or nullptr
    const char *value;   // the value's name in --help, nullptr for a switch
    const char *needs;   // what a missing value is, for the error
    const char *summary; // one line for --help
    void (*apply)(Options &, const QString &value);
};

const Option kOptions[] = {
    {"--emulate", nullptr, "MODEL[:receiver|:receiver=MODEL|:bootloader]", "a model",
     "use a virtual mouse (repeatable), e.g. kx520; :bootloader waits in its boot loader, "
     ":receiver=ra440 is a receiver paired with another model",
     [](Options &o, const QString &v) { o.emulate << v; }},
    {"--emulator-state", nullptr, "FILE", "a file", "keep the virtual mouse's memory in FILE",
     [](Options &o, const QString &v) { o.emulatorState = v; }},
    {"--data-dir", nullptr, "DIR", "a folder", "keep profiles and settings below DIR",
     [](Options &o, const QString &v) { o.dataDir = v; }},
    {"--hid-trace", nullptr, "FILE", "a file", "record every HID report in FILE",
     [](Options &o, const QString &v) { o.hidTrace = v; }},
    {"--language", nullptr, "CODE", "a language code", "word warnings in language CODE (en, de, ko, ...)",
     [](Options &o, const QString &v) { o.language = v; }},
    {"--service-url", nullptr, "URL", "an address", "the account service's root (https://, or http:// to this machine)",
     [](Options &, const QString &v) { ServiceUrl::setOverride(v); }},
    {"--json", nullptr, nullptr, nullptr, "machine-readable output",
     [](Options &o, const QString &) { o.json = true; }},
    {"-d", nullptr, nullptr, nullptr, "log to the terminal", [](Options &o, const QString &) { o.debug = true; }},
    {"--help", "-h", nullptr, nullptr, "show this text", [](Options &o, const QString &) { o.help = true; }},
    {"--version", nullptr, nullptr, nullptr, "show the version", [](Options &o, const QString &) { o.version = true; }},
};

const Option *findOption(const QString &arg)
{
    for (const Option &o : kOptions)
        if (arg == QLatin1String(o.name) || (o.alias && arg == QLatin1String(o.alias)))
            return &o;
    return nullptr;
}

// One entry of --help: the summary in a column of its own, on the next line when the left column is too wide.
QString helpRow(const QString &left, const QString &summary)
{
    constexpr int kColumn = 32;
    if (summary.isEmpty())
        return QStringLiteral("  %1\n").arg(left);
    if (left.size() < kColumn)
        return QStringLiteral("  %1%2\n").arg(left.leftJustified(kColumn), summary);
    return QStringLiteral("  %1\n  %2%3\n").arg(left, QString(kColumn, QLatin1Char(' ')), summary);
}

QString helpText()
{
    QString text = QStringLiteral(
        "usage: kxctl [options] COMMAND [ARGS]\n"
        "\n"
        "Configures KX series mice from the command line.\n"
        "\n"
        "commands:\n");
    for (const Command &c : commandTable()) {
        const QStringList forms = c.forms();
        for (int i = 0; i < forms.size(); ++i)
            text += helpRow(forms.at(i), i == 0 ? QLatin1String(c.summary) : QString());
    }
    text += QStringLiteral("\noptions:\n");
    for (const Option &o : kOptions) {
        QString left = QLatin1String(o.name);
        if (o.alias)
            left.prepend(QLatin1String(o.alias) + QStringLiteral(", "));
        if (o.value)
            left += QLatin1Char(' ') + QLatin1String(o.value);
        text += helpRow(left, QLatin1String(o.summary));
    }
    return text;
}

// Sorts the arguments into global options and the command's words; stops at --help or --version.
// An option's value follows it ("--data-dir DIR") or is joined to it ("--data-dir=DIR").
bool readArguments(const QStringList &args, Options &opt)
{
    for (int i = 0; i < args.size() && !opt.help && !opt.version; ++i) {
        const QString &a = args.at(i);
        const int equals = a.startsWith(QLatin1String("--")) ? a.indexOf(QLatin1Char('=')) : -1;
        const Option *o = findOption(equals > 0 ? a.left(equals) : a);
        // --wheel and --model are not global: they go to the commands that take them.
        if (!o && a.startsWith(QLatin1String("--")) && a != QLatin1String(kWheelFlag) &&
            a != QLatin1String(kModelFlag)) {
            std::fprintf(stderr, "kxctl: unknown option %s (see kxctl --help)\n", qPrintable(a));
            return false;
        }
        if (o && !o->value && equals > 0) {
            std::fprintf(stderr, "kxctl: %s takes no value\n", o->name);
            return false;
        }
        if (!o) {
            opt.command << a;
        } else if (!o->value) {
            o->apply(opt, QString());
        } else if (equals < 0 && i + 1 >= args.size()) {
            std::fprintf(stderr, "kxctl: %s needs %s\n", o->name, o->needs);
            return false;
        } else {
            const QString value = equals > 0 ? a.mid(equals + 1) : args.at(++i);
            // An empty value would quietly mean "not given" (the default data folder).
            if (value.isEmpty()) {
                std::fprintf(stderr, "kxctl: %s needs %s, not an empty value\n", o->name, o->needs);
                return false;
            }
            o->apply(opt, value);
        }
    }
    return true;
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

// Virtual mice on the emulator bus; the first one keeps its memory in --emulator-state.
int plugVirtualMice(const Options &opt, std::shared_ptr<VirtualHidDevice> *stateDevice)
{
    auto bus = emulatorBus();
    for (const QString &name : opt.emulate) {
        QString error;
        auto device = emulate(name, &error);
        if (!device) {
            std::fprintf(stderr, "kxctl: --emulate %s: %s\n", qPrintable(name), qPrintable(error));
            return ExitUsage;
        }
        if (!*stateDevice && !opt.emulatorState.isEmpty()) {
            if (!loadEmulatorState(*device, opt.emulatorState, &error)) {
                std::fprintf(stderr, "kxctl: %s\n", qPrintable(error));
                return ExitFailed;
            }
            *stateDevice = device;
        }
        bus->plug(device);
    }
    setHidBackend(bus);
    return ExitOk;
}

int setUpHid(const Options &opt, std::shared_ptr<VirtualHidDevice> *stateDevice)
{
    if (!opt.hidTrace.isEmpty() && !setHidTraceFile(opt.hidTrace)) {
        std::fprintf(stderr, "kxctl: cannot write the trace file %s\n", qPrintable(opt.hidTrace));
        return ExitUsage;
    }
    if (!opt.emulate.isEmpty()) {
        if (const int rc = plugVirtualMice(opt, stateDevice))
            return rc;
    } else if (!opt.emulatorState.isEmpty()) {
        std::fputs("kxctl: --emulator-state needs --emulate\n", stderr);
        return ExitUsage;
    } else {
        setHidBackend(hidapiBackend());
    }
    setHidPermissionScope(isOpenableDevice);
    return ExitOk;
}

int saveState(const VirtualHidDevice &device, const QString &path)
{
    QString error;
    if (saveEmulatorState(device, path, &error))
        return ExitOk;
    std::fprintf(stderr, "kxctl: %s\n", qPrintable(error));
    return ExitFailed;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KX530"));
    Options opt;
    if (!readArguments(app.arguments().mid(1), opt))
        return ExitUsage;
    if (opt.help) {
        std::fputs(helpText().toUtf8().constData(), stdout);
        return ExitOk;
    }
    if (opt.version) {
        std::printf("kxctl %s\n", KX_VERSION);
        return ExitOk;
    }
    QString languageError;
    if (!opt.language.isEmpty() && !checkLanguageCode(opt.language, &languageError)) {
        std::fprintf(stderr, "kxctl: %s\n", qPrintable(languageError));
        return ExitUsage;
    }
    setWarningLanguage(opt.language);
    qInstallMessageHandler(opt.debug ? stderrHandler : quietHandler);
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
    KxPaths::applyDataRootFromArguments(opt.dataDir.isEmpty() ? QStringList()
                                                              : QStringList{QStringLiteral("--data-dir"), opt.dataDir});
    KxSafeFile::removeStaleTemporaryFiles();
    ArchiveUnpack::repairInterruptedRestores(); // a restore a kill cut short
    // A virtual mouse other programs share through its state file is theirs
    // too: it is held from before its memory is read until after it is saved.
    std::unique_ptr<DeviceLockHold> stateLock;
    if (!opt.emulate.isEmpty() && !opt.emulatorState.isEmpty()) {
        stateLock = std::make_unique<DeviceLockHold>(DeviceLock::keyForStateFile(opt.emulatorState));
        if (!stateLock->held()) {
            std::fprintf(stderr, "kxctl: %s\n", qPrintable(stateLock->error()));
            return ExitFailed;
        }
    }
    std::shared_ptr<VirtualHidDevice> stateDevice;
    if (const int rc = setUpHid(opt, &stateDevice))
        return rc;
    int rc = ExitOk;
    {
        // The session closes before the virtual mouse's memory is saved.
        Cli cli(opt.json);
        rc = runCommand(cli, opt.command);
    }
    if (stateDevice && saveState(*stateDevice, opt.emulatorState) != ExitOk)
        rc = rc ? rc : ExitFailed;
    return rc;
}
