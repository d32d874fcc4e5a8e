// kxratbagd: KX mice on the ratbag D-Bus interface (org.freedesktop.ratbag1),
// so the desktop's own gaming-mouse tools (Piper, ratbagctl) configure them.
// A front end like kxctl: the coordinator, managers and drivers do the work.
#include "emulator/emulate.h"
#include "kxratbagd/mouselink.h"
#include "kxratbagd/ratbagservice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "platform/hidapibackend.h"
#include "protocol/devicefactory.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"
#include "storage/logfile.h"
#include "storage/macronode.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// Command-line choices. emulate and emulatorState are paired by position: the i-th state file
// belongs to the i-th virtual mouse. An empty bus means the system bus, and an empty dataDir
// leaves the data root as paths.h sets it.
struct Options {
    QString bus;
    QStringList emulate;
    QStringList emulatorState;
    QString dataDir;
    bool debug = false;
};

const char kHelp[] =
    "usage: kxratbagd [options]\n"
    "\n"
    "Offers the KX mice present on the ratbag D-Bus interface (org.freedesktop.ratbag1,\n"
    "API version 1), for Piper and ratbagctl.\n"
    "\n"
    "options:\n"
    "  --bus ADDRESS                   serve on the bus at ADDRESS instead of the system bus\n"
    "  --emulate MODEL[:receiver]      offer a virtual mouse (repeatable), e.g. kx520\n"
    "  --emulator-state FILE           keep the memory of the virtual mouse of the same\n"
    "                                  position in FILE (repeatable), shared with kxctl\n"
    "  --data-dir DIR                  keep the service's own configurations below DIR\n"
    "  -d                              log to the terminal\n"
    "  --help, -h                      show this text\n"
    "  --version                       show the version\n";

// Reports a bad command line on stderr. The 2 it returns is what main exits with for every
// argument error, while failures to reach or serve the bus exit with 1.
int usage(const QString &message)
{
    std::fprintf(stderr, "kxratbagd: %s (see kxratbagd --help)\n", qPrintable(message));
    return 2;
}

// Without -d, only critical and fatal messages reach stderr, and every other message is dropped.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// With -d, every message goes to stderr, formatted by logLineText.
void stderrHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    std::fprintf(stderr, "%s\n", qPrintable(logLineText(type, msg)));
}

// The product ids of the supported mice present, each once.
QList<USHORT> presentProducts()
{
    // Several HID interfaces of one mouse share a product id, so the seen check keeps one entry
    // per product. Only ids with a known model and a device pair count. With no backend set, the
    // list is empty.
    QList<USHORT> seen;
    if (auto backend = hidBackend())
        for (const HidInterfaceInfo &info : backend->enumerate(VENDOR_ID, 0)) {
            const ModelInfo *model = modelByProductId(info.productId);
            if (model && hasDevicePair(*model) && !seen.contains(info.productId))
                seen << info.productId;
        }
    return seen;
}

// SIGTERM and SIGINT end the event loop, so the name is given up cleanly.
int g_signalPipe[2] = {-1, -1};
// Only writes one byte to the socket pair, so the quit itself happens in the event loop through
// the notifier, not inside the handler. The handler is installed only after socketpair succeeded,
// so it never writes to -1.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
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
        // Consumes the next argument as the option's value and advances i past it. A missing or
        // empty value is refused. Example: for "--bus x -d", i goes 0 → 1 inside the lambda and
        // the loop moves on to 2, which is "-d".
        const auto value = [&](QString *out) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
                return false;
            *out = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == QLatin1String("--version")) {
            std::printf("kxratbagd %s\n", KX_VERSION);
            return 0;
        } else if (a == QLatin1String("-d")) {
            opt.debug = true;
        } else if (a == QLatin1String("--bus")) {
            if (!value(&opt.bus))
                return usage(QStringLiteral("--bus needs an address"));
        } else if (a == QLatin1String("--emulate")) {
            if (!value(&v))
                return usage(QStringLiteral("--emulate needs a model"));
            opt.emulate << v;
        } else if (a == QLatin1String("--emulator-state")) {
            if (!value(&v))
                return usage(QStringLiteral("--emulator-state needs a file"));
            opt.emulatorState << v;
        } else if (a == QLatin1String("--data-dir")) {
            if (!value(&opt.dataDir))
                return usage(QStringLiteral("--data-dir needs a folder"));
        } else {
            // Any other word is refused, including bare positional arguments.
            return usage(QStringLiteral("unknown argument %1").arg(a));
        }
    }
    // A state file without a matching --emulate would have no mouse to belong to. Fewer files are
    // allowed: value(i) then gives an empty string, meaning no state file.
    if (opt.emulatorState.size() > opt.emulate.size())
        return usage(QStringLiteral("--emulator-state needs an --emulate for each file"));
    // Installed after parsing, so argument errors are printed with fprintf whatever the handler.
    qInstallMessageHandler(opt.debug ? stderrHandler : quietHandler);
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
    // The data folder is handed over in the same argument form that applyDataRootFromArguments
    // reads.
    KxPaths::applyDataRootFromArguments(opt.dataDir.isEmpty() ? QStringList()
                                                              : QStringList{QStringLiteral("--data-dir"), opt.dataDir});
    // Runs after the data root is set, so it cleans the service's own folder and not the default
    // one.
    KxSafeFile::removeStaleTemporaryFiles();
    // Refusals are told in English: the service has no user whose language to take.
    loadChosenLanguage(QStringLiteral("en"));

    // Owns the links until each one is moved into the service below.
    std::vector<std::unique_ptr<MouseLink>> links;
    if (!opt.emulate.isEmpty()) {
        // Every virtual mouse is plugged into one emulator bus, and that bus then becomes the HID
        // backend, so no real mouse is seen in this mode.
        auto bus = emulatorBus();
        for (int i = 0; i < opt.emulate.size(); ++i) {
            QString error;
            auto device = emulate(opt.emulate.at(i), &error);
            if (!device)
                return usage(QStringLiteral("--emulate %1: %2").arg(opt.emulate.at(i), error));
            bus->plug(device);
            links.push_back(std::make_unique<MouseLink>(device->productId(), device, opt.emulatorState.value(i)));
        }
        setHidBackend(bus);
    } else {
        // Set before presentProducts, which enumerates through hidBackend().
        setHidBackend(hidapiBackend());
        for (USHORT pid : presentProducts())
            links.push_back(std::make_unique<MouseLink>(pid));
    }
    setHidPermissionScope(isOpenableDevice);

    QDBusConnection bus = opt.bus.isEmpty() ? QDBusConnection::systemBus()
                                            : QDBusConnection::connectToBus(opt.bus, QStringLiteral("kxratbagd"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "kxratbagd: cannot reach the bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    RatbagService service(bus);
    for (auto &link : links) {
        QString error;
        const USHORT pid = link->productId();
        // addMouse takes the link by move, so pid is read beforehand for the message. A refused
        // mouse is only reported, and the service still starts with the rest.
        if (!service.addMouse(std::move(link), &error))
            std::fprintf(stderr, "kxratbagd: mouse %04x:%04x left out: %s\n", VENDOR_ID, pid, qPrintable(error));
    }
    // Presence is polled only for real hardware. The virtual mice stay as they were plugged.
    if (opt.emulate.isEmpty())
        service.setPresence(presentProducts);
    // SubPath lets the service answer for every object path below the root path.
    if (!bus.registerVirtualObject(QLatin1String(RatbagService::kRootPath), &service, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "kxratbagd: cannot serve %s: %s\n", RatbagService::kRootPath,
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // The name last: a client that sees it finds every object in place.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = bus.interface()->registerService(
        QLatin1String(RatbagService::kBusName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // DontQueueService fails at once if the name is owned, instead of waiting for it to be
    // released.
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "kxratbagd: cannot own %s: %s\n", RatbagService::kBusName,
                     owned.isValid() ? "another program owns it (ratbagd, or another kxratbagd); only one can offer "
                                       "the mice there"
                                     : qPrintable(owned.error().message()));
        return 1;
    }
    // Flushed so a parent reading stdout through a pipe sees the line immediately.
    std::printf("kxratbagd: serving %s\n", RatbagService::kBusName);
    std::fflush(stdout);

    // Self-pipe for signals. SOCK_CLOEXEC keeps the descriptors out of child processes. If
    // socketpair fails, SIGTERM and SIGINT keep their default action, and the cleanup after exec()
    // is skipped.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    const int rc = app.exec();
    // Teardown runs in the reverse order of registration: first the name, so clients stop finding
    // the service, then the objects.
    bus.unregisterService(QLatin1String(RatbagService::kBusName));
    bus.unregisterObject(QLatin1String(RatbagService::kRootPath), QDBusConnection::UnregisterTree);
    return rc;
}
