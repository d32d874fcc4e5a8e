/*
 * Runs the cloud backup (upload) or restore (download) of one mouse model and reports how it
 * ended. The run first checks that a usable service address and a stored login token exist. It
 * then takes the model from --model KEY, or opens the connected mouse and takes its type. It
 * starts a CloudSync run and blocks in a local event loop until runFinished hands over the
 * outcome. After a successful download with the mouse connected, it writes the restored current
 * configuration into the mouse through the session, then prints plain text or one JSON object.
 */
#include "cli/cloudcommands.h"

#include "cli/cli.h"
#include "cloud/cloudsync.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "device/dcdatahandle.h"
#include "model/mousetype.h"

#include <QEventLoop>
#include <QJsonObject>

namespace {
// The model named by --model, or the connected mouse's; 0 after a failure (already reported).
int modelOf(Cli &cli, const QStringList &words, int *rc)
{
    // Two words can only be "--model KEY" here, because check has already refused every other
    // two-word form.
    if (words.size() == 2) {
        const int type = mouseTypeForKey(words.at(1));
        // A key that names no openable model is a usage error, and the mouse is never opened.
        const ModelInfo *m = openableModel(type);
        if (!m) {
            *rc = cli.usage(QStringLiteral("unknown model '%1'").arg(words.at(1)));
            return 0;
        }
        return type;
    }
    *rc = cli.openMouse();
    // Without --model the connected mouse decides; if opening fails, rc carries openMouse's exit
    // code and 0 is returned.
    return *rc == ExitOk ? cli.session().device().state().mouseType : 0;
}

int run(Cli &cli, const QStringList &words, bool upload)
{
    // A non-empty problem means the configured service address cannot be used; the text is built a
    // second time for the message.
    if (!ServiceUrl::problem(ServiceUrl::configured()).isEmpty())
        return cli.fail(ServiceUrl::problem(ServiceUrl::configured()) +
                        QStringLiteral(" (give --service-url URL, or set KX_SERVICE_URL)"));
    // The login check comes before the model lookup, so a logged-out run never opens the mouse.
    if (ZTAccountManage::storedToken().isEmpty())
        return cli.fail(QStringLiteral("not logged in (kxctl login EMAIL)"));
    int rc = ExitOk;
    const int type = modelOf(cli, words, &rc);
    // The failure has already been printed by modelOf, and rc holds its exit code.
    if (!type)
        return rc;
    CloudSync sync;
    bool ok = false;
    int warning = 0;
    QString message;
    // kxctl is a front end: its own loop runs until the run has ended (each
    // step of the run has its own time limit).
    QEventLoop loop;
    // The lambda writes into the locals above by reference, and they are read only after loop.exec
    // returns.
    QObject::connect(&sync, &CloudSync::runFinished, &loop, [&](bool o, int w, const QString &m) {
        ok = o;
        warning = w;
        message = m;
        loop.quit();
    });
    if (upload)
        sync.startUpload(type);
    else
        sync.startDownload(type);
    loop.exec();
    const QString key = modelKey(type);
    // A negative count means the run restored nothing of that kind: a negative macro count leaves
    // restored empty, and a negative profile count is reported as none stored for the model.
    const int macros = sync.restoredMacroFiles();
    const int profiles = sync.restoredProfileFiles();
    // What a download changed, also when it then failed.
    const QString restored =
        upload || macros < 0 ? QString()
                             : QStringLiteral("restored %1 macro files, %2")
                                   .arg(macros)
                                   .arg(profiles < 0 ? QStringLiteral("no profile files (none stored for %1)").arg(key)
                                                     : QStringLiteral("%1 profile files").arg(profiles));
    // For example, a failed download with a message and restored files reads "warning N: title:
    // message (detail); restored 3 macro files, 2 profile files".
    if (!ok) {
        const QString text = warningMessage(warning) +
                             (message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(message)) +
                             (restored.isEmpty() ? QString() : QStringLiteral("; %1").arg(restored));
        return cli.fail(text);
    }
    int written = 0;
    // Only a download with the mouse connected writes into it; an upload, or a download with
    // --model KEY, leaves written at 0.
    if (!upload && words.size() != 2) {
        // As the window does: the mouse gets the restored current configuration.
        written = cli.report().configuration;
        cli.session().run([written](DCDataHandle *h) { h->slot_LoadLocalConfigFileAndWriteIntoMouse(written); });
        const auto &r = cli.report();
        // The write counts as failed when the session reports any file problem, or when it does
        // not record load-config as having succeeded.
        if (!r.fileProblems.isEmpty() || !r.operations.value(QStringLiteral("load-config"), false))
            return cli.fail(QStringLiteral("%1; writing configuration %2 into the mouse failed%3")
                                .arg(restored)
                                .arg(written)
                                .arg(r.fileProblems.isEmpty() ? QString() : ": " + r.fileProblems.join("; ")));
    }
    if (cli.json()) {
        QJsonObject o{{"ok", true}, {"model", key}, {"warning", warning}, {"message", warningMessage(warning)}};
        if (!upload) {
            o.insert("macroFiles", macros);
            o.insert("profileFiles", profiles);
            o.insert("writtenConfiguration", written);
        }
        cli.printJson(o);
    } else {
        std::printf("%s: %s\n", qPrintable(key), qPrintable(warningMessage(warning)));
        if (!restored.isEmpty())
            std::printf("%s\n", qPrintable(restored));
        // written stays 0 for uploads and --model runs, so this line is printed only after an
        // actual write.
        if (written)
            std::printf("configuration %d written into the mouse\n", written);
    }
    return ExitOk;
}
} // namespace

namespace CloudCommands {
QString check(const QStringList &words)
{
    // Only the shape is checked here; whether KEY names a model is decided later, in modelOf.
    if (words.isEmpty() || (words.size() == 2 && words.at(0) == QLatin1String(kModelFlag)))
        return QString();
    return QStringLiteral("takes no words, or --model KEY for a model without its mouse");
}

int upload(Cli &cli, const QStringList &words) { return run(cli, words, true); }
int download(Cli &cli, const QStringList &words) { return run(cli, words, false); }
} // namespace CloudCommands
