/*
 * Implements kxctl's check-update and update-firmware commands. check-update asks the version
 * service about the software and, when a mouse is present, opens it through Cli to read its model
 * and firmware, then prints two text lines or one JSON object. update-firmware picks the model
 * from the words or the cabled device, refuses models not flashed through NUC123, and runs an
 * FwUpdate worker on its own thread while a local event loop prints progress and waits for the
 * result.
 */
#include "cli/updatecommands.h"

#include "cli/cli.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "update/fwupdate.h"
#include "update/versioncheck.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QThread>
#include <cstdio>

namespace {
// True when the HID backend lists a device with the NUC123 boot loader's IDs; false also when
// there is no backend.
bool bootLoaderPresent()
{
    auto backend = hidBackend();
    return backend && !backend->enumerate(NUC123_BOOT_VENDOR_ID, NUC123_BOOT_PRODUCT_ID).isEmpty();
}

// The model to flash: the one named, else the one on its cable. 0 and a text when there is none.
int modelToFlash(const QStringList &words, QString *why)
{
    // A second word names the model; once checkUpdateFirmware has accepted the words, that key is
    // known and the type is nonzero.
    if (words.size() > 1)
        return mouseTypeForKey(words.at(1));
    bool onReceiver = false;
    // The first device on a cable decides; devices behind a receiver only record that one exists,
    // since flashing over the receiver is refused.
    for (const Present &p : presentDevices()) {
        if (!p.receiver)
            return p.model->type;
        onReceiver = true;
    }
    if (bootLoaderPresent())
        *why = QStringLiteral("the mouse waits in its boot loader: name its model (update-firmware FILE MODEL)");
    else if (onReceiver)
        *why = QStringLiteral("connect the mouse with its cable: the firmware is not updated over the receiver");
    else
        *why = noDeviceText();
    return 0;
}
struct VersionAnswer {
    int code = -1;
    QString msg, version, url, date;
};

// One question to the version service; the client's own timeout bounds the wait.
VersionAnswer askVersion(bool software, const QString &key)
{
    LastVersion client;
    VersionAnswer a;
    // The loop blocks here until sigLastVersionRet arrives; the lambda copies the five values into
    // a and quits it.
    QEventLoop loop;
    QObject::connect(&client, &LastVersion::sigLastVersionRet, &loop,
                     [&](int code, QString msg, QString version, QString path, QString date) {
                         a = {code, msg, version, path, date};
                         loop.quit();
                     });
    if (software)
        client.ZtLastSoftwareVersionJson(key);
    else
        client.ZtLastFirmVersionJson(key);
    loop.exec();
    return a;
}

QString failedText(const VersionAnswer &a)
{
    // Example: code 3 with an empty message gives "the check failed (code 3)"; with message "x" it
    // gives "the check failed (code 3: x)".
    return QStringLiteral("the check failed (code %1%2)").arg(a.code).arg(a.msg.isEmpty() ? QString() : ": " + a.msg);
}
} // namespace

namespace UpdateCommands {
int checkUpdate(Cli &cli)
{
    const QString problem = ServiceUrl::problem(ServiceUrl::configured());
    if (!problem.isEmpty())
        return cli.fail(problem + QStringLiteral(" (give --service-url URL, or set KX_SERVICE_URL)"));
    const QString ours = QStringLiteral(KX_VERSION);
    const VersionAnswer sw = askVersion(true, QStringLiteral("kx"));
    // This "ok" is provisional; it is overwritten below once the firmware check is known.
    QJsonObject out{{"ok", sw.code == 0}, {"software", ours}};
    QString softwareLine;
    if (sw.code != 0) {
        softwareLine = QStringLiteral("software: %1, %2").arg(ours, failedText(sw));
        out.insert("error", sw.msg);
    } else if (VersionCheck::softwareUpdateAvailable(sw.version, ours)) {
        softwareLine = QStringLiteral("software: %1, version %2 is available: %3").arg(ours, sw.version, sw.url);
        out.insert("softwareLatest", sw.version);
        out.insert("softwareUrl", sw.url);
    } else {
        softwareLine = QStringLiteral("software: %1, up to date").arg(ours);
    }

    // With no device present the firmware part counts as passed, so only the software answer
    // decides ok.
    QString firmwareLine = QStringLiteral("firmware: no mouse connected");
    bool firmwareOk = true;
    if (!presentDevices().isEmpty()) {
        // A mouse that cannot be opened ends the command with Cli's code; the software answer
        // already obtained is dropped.
        if (const int rc = cli.openMouse())
            return rc;
        const int type = cli.report().mouseType;
        const int mouse = cli.report().firmware;
        const VersionAnswer fw = askVersion(false, modelFirmwareKey(type));
        out.insert("firmware", mouse);
        firmwareOk = fw.code == 0;
        if (!firmwareOk)
            firmwareLine = QStringLiteral("firmware: %1, %2").arg(mouse).arg(failedText(fw));
        else if (VersionCheck::firmwareWarning(fw.code, fw.version, mouse) == VersionCheck::kFirmwareUpdateOffered) {
            firmwareLine =
                QStringLiteral("firmware: %1, version %2 (%3) is offered").arg(mouse).arg(fw.version, fw.date);
            out.insert("firmwareLatest", fw.version);
        } else {
            firmwareLine = QStringLiteral("firmware: %1, up to date").arg(mouse);
        }
    }
    const bool ok = sw.code == 0 && firmwareOk;
    out.insert("ok", ok);
    if (cli.json()) {
        cli.printJson(out);
        // In JSON mode a failure shows only in "ok" and the exit code, without cli.fail's message.
        return ok ? ExitOk : ExitFailed;
    }
    std::printf("%s\n%s\n", qPrintable(softwareLine), qPrintable(firmwareLine));
    return ok ? ExitOk : cli.fail(QStringLiteral("the version service did not answer every check"));
}

QString checkUpdateFirmware(const QStringList &words)
{
    if (words.isEmpty() || words.size() > 2)
        return QStringLiteral("update-firmware takes an image file and, for a mouse in its boot loader, its model");
    if (words.size() == 2 && !mouseTypeForKey(words.at(1)))
        return QStringLiteral("unknown model '%1'").arg(words.at(1));
    return QString();
}

int updateFirmware(Cli &cli, const QStringList &words)
{
    QString why;
    const int type = modelToFlash(words, &why);
    if (!type)
        return cli.fail(why);
    if (!flashesThroughNuc123(type))
        return cli.fail(QStringLiteral("the %1 is updated with the maker's own updater, not by kxctl")
                            .arg(QLatin1String(modelByType(type)->name)));

    // The flashing runs on a thread of its own; every step of it is bounded, so the result comes.
    QThread thread;
    // The worker has no parent; deleteLater on the thread's finished signal frees it once the
    // thread stops.
    auto *update = new FwUpdate(type);
    update->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, update, &QObject::deleteLater);
    thread.start();
    QEventLoop loop;
    bool ok = false;
    int shown = -1; // a line per tenth, not per percent
    QObject::connect(update, &FwUpdate::sigPercent, &loop, [&shown](uint percent) {
        // Example: shown starts at -1, so 0% prints and sets it to 0; 3% is skipped; 37% prints
        // and sets it to 3, so 38% and 39% are skipped.
        if (int(percent / 10) == shown)
            return;
        shown = int(percent / 10);
        std::fprintf(stderr, "kxctl: updating the firmware: %u%%\n", percent);
    });
    QObject::connect(update, &FwUpdate::sigUpdateResult, &loop, [&](bool result) {
        ok = result;
        loop.quit();
    });
    // Queued so slotUpdate runs on the worker's thread; its signals reach the lambdas through this
    // thread's loop, so none is lost before exec starts.
    QMetaObject::invokeMethod(update, "slotUpdate", Qt::QueuedConnection, Q_ARG(QString, words.at(0)));
    loop.exec();
    // Read before thread.quit: once the thread finishes, deleteLater frees the worker.
    const QString failure = update->failureText(); // the worker is idle once it has answered
    thread.quit();
    thread.wait();

    if (!ok)
        return cli.fail(warningMessage(7) + QStringLiteral(" (%1)").arg(failure));
    if (cli.json())
        cli.printJson({{"ok", true}, {"model", modelKey(type)}});
    else
        std::printf("firmware updated; the %s is back\n", modelByType(type)->name);
    return ExitOk;
}
} // namespace UpdateCommands
