#include "cli/updatecommands.h"

#include "cli/cli.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/hid.h"
#include "update/fwupdate.h"

#include <QEventLoop>
#include <QThread>
#include <cstdio>

namespace {
bool bootLoaderPresent()
{
    auto backend = hidBackend();
    return backend && !backend->enumerate(NUC123_BOOT_VENDOR_ID, NUC123_BOOT_PRODUCT_ID).isEmpty();
}

// The model to flash: the one named, else the one on its cable. 0 and a text when there is none.
int modelToFlash(const QStringList &words, QString *why)
{
    if (words.size() > 1)
        return mouseTypeForKey(words.at(1));
    bool onReceiver = false;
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
} // namespace

namespace UpdateCommands {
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
    auto *update = new FwUpdate(type);
    update->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, update, &QObject::deleteLater);
    thread.start();
    QEventLoop loop;
    bool ok = false;
    int shown = -1; // a line per tenth, not per percent
    QObject::connect(update, &FwUpdate::sigPercent, &loop, [&shown](uint percent) {
        if (int(percent / 10) == shown)
            return;
        shown = int(percent / 10);
        std::fprintf(stderr, "kxctl: updating the firmware: %u%%\n", percent);
    });
    QObject::connect(update, &FwUpdate::sigUpdateResult, &loop, [&](bool result) {
        ok = result;
        loop.quit();
    });
    QMetaObject::invokeMethod(update, "slotUpdate", Qt::QueuedConnection, Q_ARG(QString, words.at(0)));
    loop.exec();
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
