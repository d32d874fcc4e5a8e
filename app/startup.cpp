#include "app/startup.h"

#include "app/mainwindow.h"
#include "app/qtsingleapplication.h"
#include "cloud/archiveunpack.h"
#include "cloud/serviceurl.h"
#include "device/dcdatahandle.h"
#include "emulator/emulate.h"
#include "model/mousetype.h"
#include "pages/drawborderwidget.h"
#include "pages/drawdialog.h"
#include "pages/updatemousedialog.h"
#include "pages/userdialog.h"
#include "platform/hid.h"
#include "platform/hidapibackend.h"
#include "platform/hidtrace.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"
#include "storage/logfile.h"
#include "storage/macronode.h"
#include "storage/paths.h"
#include "storage/safefile.h"
#include "update/versioncheck.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVector>

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

namespace {
const char kInstanceId[] = "KX510";

// Developer aid: the account dialog opened on one of its pages (or with a refused registration).
void showAccountDialogPage(MainWindow *window, const QString &name)
{
    static const QStringList pages{QStringLiteral("login"), QStringLiteral("register"), QStringLiteral("identify"),
                                   QStringLiteral("code"),  QStringLiteral("notice"),   QStringLiteral("newpassword")};
    window->slot_ShowUserDialog();
    UserDialog *d = window->userDialog();
    if (name == QLatin1String("register-error")) {
        d->showPage(UserDialog::RegisterPage);
        const QStringList values{QStringLiteral("kim"), QStringLiteral("kim@example.com"), QStringLiteral("secret1"),
                                 QStringLiteral("secret2")};
        const auto edits = d->findChildren<QLineEdit *>(QRegularExpression(QStringLiteral("^Register")));
        for (int i = 0; i < edits.size() && i < values.size(); ++i)
            edits.at(i)->setText(values.at(i));
        d->on_UserRegisterButton_clicked();
        return;
    }
    // An address to show on the pages that name it.
    if (auto *email = d->findChild<QLineEdit *>(QStringLiteral("IdentifyEmailEdit")))
        email->setText(QStringLiteral("kim@example.com"));
    if (!pages.contains(name))
        qWarning("kxconfig: no account page %s", qPrintable(name));
    d->showPage(qMax(0, pages.indexOf(name)));
}

// A sample drawing for the screen editor's screenshot: a wave with the brush and a word of text.
void drawSample(DrawDialog *dialog)
{
    DrawBorderWidget *canvas = dialog->canvas();
    auto send = [canvas](QEvent::Type type, const QPoint &at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &event);
    };
    const QSize size = canvas->canvasSize();
    dialog->brushButton()->click();
    for (int i = 0; i <= 40; ++i) {
        const QPoint at(size.width() * (5 + 90 * i / 40) / 100,
                        int(size.height() * (0.78 + 0.12 * std::sin(i * 0.45))));
        send(i == 0 ? QEvent::MouseButtonPress : QEvent::MouseMove, at);
    }
    send(QEvent::MouseButtonRelease, QPoint(size.width() * 95 / 100, size.height() * 78 / 100));
    dialog->textButton()->click();
    canvas->textEditor()->setText(QStringLiteral("KX GO"));
    dialog->textButton()->click();
    send(QEvent::MouseButtonPress, QPoint(size.width() / 2, size.height() * 38 / 100));
    send(QEvent::MouseButtonRelease, QPoint(size.width() / 2, size.height() * 38 / 100));
}

// The window as the user sees it: overlays are its children; dialogs that are
// windows of their own are painted over it where they sit.
bool saveWindow(MainWindow *window, const QString &file)
{
    QPixmap shot = window->grab();
    QPainter p(&shot);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != window && w->isVisible() && w->parentWidget() == window)
            p.drawPixmap(w->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), w->grab());
    }
    p.end();
    const bool ok = shot.save(file);
    qInfo("screenshot %s: %s", qPrintable(file), ok ? "saved" : "failed");
    return ok;
}

// A small image the emulated boot loader takes: a Cortex-M0 vector table (stack
// at the top of SRAM, reset vector just after the table) and the version the
// mouse reports afterwards in the word at 0x1C; 40 KiB of filler behind it.
QByteArray sampleFirmwareImage()
{
    QByteArray image(40 * 1024, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    auto put = [&image](int offset, quint32 value) {
        for (int b = 0; b < 4; ++b)
            image[offset + b] = char(value >> (8 * b));
    };
    put(0, 0x20005000);
    put(4, 0x21);
    put(0x1C, 0x21);
    return image;
}

// The firmware update dialog for the open mouse, with a sample image in its
// local folder; "update-progress" and "update-done" flash it and take the
// picture halfway and once the result is in.
void screenshotUpdateDialog(MainWindow *window, const QString &file, const QString &which)
{
    const int type = window->deviceSession()->state().mouseType;
    if (type && flashesThroughNuc123(type)) {
        const QString folder = VersionCheck::imageFolder(type, true);
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + VersionCheck::imageFileName(type);
        if (!KxSafeFile::writeAtomic(path, sampleFirmwareImage()))
            qWarning("kxconfig: sample image not written: %s", qPrintable(path));
    }
    window->slot_ShowUpdateFirmwareWidget(type == 0, true, type, false);
    UpdateMouseDialog *d = window->updateDialog();
    if (which == QLatin1String("update") || !d || !d->updateButton()->isEnabled()) {
        if (which != QLatin1String("update"))
            qWarning("kxconfig: nothing to flash: the screenshot shows the dialog as it is");
        QCoreApplication::exit(saveWindow(window, file) ? 0 : 1);
        return;
    }
    DCDataHandle *h = window->coordinator();
    if (which == QLatin1String("update-progress")) {
        // Queued after the dialog's own handler: the bar shows this value.
        QObject::connect(h, &DCDataHandle::sig_ProcessVaule, window, [window, file](int percent) {
            static bool taken = false;
            if (percent < 40 || std::exchange(taken, true))
                return;
            QCoreApplication::exit(saveWindow(window, file) ? 0 : 1);
        });
    } else {
        // The result warning is up and the mouse is opened and read again.
        QObject::connect(h, &DCDataHandle::sig_closeUpdatingWidget, window, [window, file] {
            QTimer::singleShot(1500, window, [window, file] {
                QCoreApplication::exit(saveWindow(window, file) && !window->isFlashRunning() ? 0 : 1);
            });
        });
    }
    d->updateButton()->click();
}

// Developer aid: saves the window to the file after the delay, then quits.
void scheduleScreenshot(const KxConfigOptions &options, MainWindow *window)
{
    if (options.screenshot.isEmpty())
        return;
    const QString file = options.screenshot;
    const int page = options.screenshotPage;
    const QString dialog = options.screenshotDialog;
    const QString account = options.screenshotAccount;
    QTimer::singleShot(options.screenshotDelayMs, window, [window, file, page, dialog, account] {
        // Chosen only now: opening a mouse brings the main settings page forward.
        if (page >= 0 && !window->selectPage(page))
            qWarning("kxconfig: no page %d to show", page);
        if (!account.isEmpty())
            showAccountDialogPage(window, account);
        if (dialog.startsWith(QLatin1String("update"))) {
            screenshotUpdateDialog(window, file, dialog);
            return;
        }
        DrawDialog *draw = nullptr;
        if (dialog == QLatin1String("draw")) {
            window->showDrawBorder();
            draw = window->drawDialog();
            if (draw)
                drawSample(draw);
            else
                qWarning("kxconfig: no screen editor for this mouse");
        }
        const bool ok = saveWindow(window, file);
        if (draw && ok) {
            // The drawing goes to the mouse as OK sends it; the program ends once it is there.
            QObject::connect(window->coordinator(), &DCDataHandle::sig_OperationDone, window,
                             [](const QString &operation, bool sent) {
                                 if (operation == QLatin1String("write-image"))
                                     QCoreApplication::exit(sent ? 0 : 1);
                             });
            draw->okButton()->click();
            return;
        }
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

// The virtual mice of --emulate on the emulator's bus, installed as the HID
// back end; the first one keeps its memory in the state file.
class Emulation
{
public:
    bool install(const KxConfigOptions &options, QString *error)
    {
        if (options.emulate.isEmpty()) {
            setHidBackend(hidapiBackend());
            return true;
        }
        QVector<std::shared_ptr<VirtualHidDevice>> devices;
        for (const QString &name : options.emulate) {
            QString why;
            auto device = emulate(name, &why);
            if (!device) {
                *error = QStringLiteral("--emulate %1: %2").arg(name, why);
                return false;
            }
            devices << device;
        }
        if (!options.emulatorState.isEmpty()) {
            if (!loadEmulatorState(*devices.first(), options.emulatorState, error))
                return false;
            m_stateDevice = devices.first();
            m_statePath = options.emulatorState;
        }
        auto bus = emulatorBus();
        for (const auto &device : devices)
            bus->plug(device);
        setHidBackend(bus);
        return true;
    }

    void saveState()
    {
        if (!m_stateDevice)
            return;
        QString error;
        if (!saveEmulatorState(*m_stateDevice, m_statePath, &error))
            qWarning("kxconfig: %s", qPrintable(error));
    }

private:
    std::shared_ptr<VirtualHidDevice> m_stateDevice;
    QString m_statePath;
};
// The options followed by a value ("--name value" or "--name=value").
bool takesValue(const QString &option)
{
    static const QStringList withValue{
        QStringLiteral("--emulate"),    QStringLiteral("--emulator-state"),     QStringLiteral("--hid-trace"),
        QStringLiteral("--screenshot"), QStringLiteral("--screenshot-delay"),   QStringLiteral("--show-warning"),
        QStringLiteral("--data-dir"),   QStringLiteral("--screenshot-page"),    QStringLiteral("--screenshot-dialog"),
        QStringLiteral("--language"),   QStringLiteral("--screenshot-account"), QStringLiteral("--service-url")};
    return withValue.contains(option);
}
} // namespace

bool parseKxConfigOptions(const QStringList &arguments, KxConfigOptions *options, QString *error)
{
    KxConfigOptions out;
    for (int i = 1; i < arguments.size(); ++i) {
        // "--name value" or "--name=value".
        const int equals = arguments.at(i).startsWith(QLatin1String("--")) ? arguments.at(i).indexOf(QLatin1Char('='))
                                                                           : -1;
        const QString a = equals > 0 ? arguments.at(i).left(equals) : arguments.at(i);
        if (a == QLatin1String("--minimized")) {
            out.minimized = true;
            continue;
        }
        if (!takesValue(a))
            continue; // not ours: ignored
        if (equals < 0 && i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        const QString v = equals > 0 ? arguments.at(i).mid(equals + 1) : arguments.at(++i);
        // An empty value would quietly mean "not given" (for --data-dir: the default folder).
        if (v.isEmpty()) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        bool ok = true;
        if (a == QLatin1String("--emulate"))
            out.emulate << v;
        else if (a == QLatin1String("--emulator-state"))
            out.emulatorState = v;
        else if (a == QLatin1String("--hid-trace"))
            out.hidTrace = v;
        else if (a == QLatin1String("--screenshot"))
            out.screenshot = v;
        else if (a == QLatin1String("--screenshot-delay"))
            out.screenshotDelayMs = v.toInt(&ok);
        else if (a == QLatin1String("--show-warning"))
            out.showWarning = v.toInt(&ok);
        else if (a == QLatin1String("--screenshot-page"))
            out.screenshotPage = v.toInt(&ok);
        else if (a == QLatin1String("--screenshot-account"))
            out.screenshotAccount = v;
        else if (a == QLatin1String("--service-url"))
            out.serviceUrl = v;
        else if (a == QLatin1String("--screenshot-dialog"))
            out.screenshotDialog = v;
        else if (a == QLatin1String("--language")) {
            if (!checkLanguageCode(v, error))
                return false;
            out.language = v;
        }
        if (!ok || out.screenshotDelayMs < 0) {
            *error = QStringLiteral("%1: not a number: %2").arg(a, v);
            return false;
        }
    }
    static const QStringList dialogs{QStringLiteral("draw"), QStringLiteral("update"),
                                     QStringLiteral("update-progress"), QStringLiteral("update-done")};
    if (!out.screenshotDialog.isEmpty() && !dialogs.contains(out.screenshotDialog)) {
        *error = QStringLiteral("--screenshot-dialog: no dialog %1 (%2)")
                     .arg(out.screenshotDialog, dialogs.join(QStringLiteral(", ")));
        return false;
    }
    if (!out.emulatorState.isEmpty() && out.emulate.isEmpty()) {
        *error = QStringLiteral("--emulator-state needs --emulate");
        return false;
    }
    *options = out;
    return true;
}

QString kxConfigUsage()
{
    return QStringLiteral(
        "Usage: kxconfig [options]\n"
        "Configures KX series mice.\n"
        "\n"
        "  -h, --help                  show this text and exit\n"
        "  --version                   show the version and exit\n"
        "  -d                          write log files below the data folder\n"
        "  --minimized                 start hidden in the tray (as the autostart entry does)\n"
        "  --data-dir DIR              keep settings and profiles in DIR\n"
        "  --language CODE             show the texts in language CODE (en, de, ko, ...)\n"
        "  --emulate MODEL[:receiver]  use a virtual mouse instead of the real ones (repeatable)\n"
        "  --emulator-state FILE       keep the first virtual mouse's memory in FILE\n"
        "  --hid-trace FILE            record every HID report in FILE\n"
        "  --screenshot FILE           save the window to FILE, then quit\n"
        "  --screenshot-delay MS       wait MS milliseconds before the screenshot (2500)\n"
        "  --show-warning TYPE         show warning TYPE once the window is up\n"
        "  --screenshot-page N         the screenshot shows page N (0 main settings, 1 lighting, 2 macros, 3 support)\n"
        "  --screenshot-dialog NAME    the screenshot shows dialog NAME: draw (the screen editor), update\n"
        "                              (firmware update), update-progress, update-done (flashing the\n"
        "                              virtual mouse: halfway, and after the result)\n"
        "  --screenshot-account PAGE   the screenshot shows the account dialog's PAGE (login, register,\n"
        "                              identify, code, notice, newpassword, register-error)\n"
        "  --service-url URL           the account service's root (https://, http:// only to this machine)\n");
}

bool answerInformationRequest(const QStringList &arguments, int *exitCode)
{
    // Argument 0 is the program; an option's value (say a file named
    // "--version") is not a request, so values are stepped over.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(qPrintable(kxConfigUsage()), stdout);
            *exitCode = 0;
            return true;
        }
        if (a == QLatin1String("--version")) {
            std::printf("kxconfig %s\n", KX_VERSION);
            *exitCode = 0;
            return true;
        }
        if (takesValue(a))
            ++i;
    }
    return false;
}

bool hasLogSwitch(const QStringList &arguments) { return arguments.contains(QStringLiteral("-d")); }

int installFonts(const QString &fontDir)
{
    int added = 0;
    const QDir dir(fontDir);
    const QStringList entries = dir.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort);
    for (const QString &entry : entries) {
        const QString path = fontDir + QLatin1Char('/') + entry;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id == -1) {
            qDebug() << "error : addApplicationFont" << path;
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qDebug() << "error : QFontDatabase::applicationFontFamilies" << path;
            continue;
        }
        QFont font(families.first());
        font.setWeight(QFont::Normal);
        qDebug() << "Add Font : " << font.toString();
        ++added;
    }
    return added;
}

// Every text of the window comes from the language file: without it the
// window would open blank, so the program says what is missing and stops. The
// words are English, as no language's texts could be read.
static void refuseWithoutTexts(const KxConfigOptions &options)
{
    const QString message = QStringLiteral(
                                "%1.\nReinstall kxconfig, or build its language file "
                                "(./kx.sh build, or cmake --build BUILD --target language).")
                                .arg(languageLoadError());
    std::fprintf(stderr, "kxconfig: %s\n", qPrintable(message));
    // A screenshot or an offscreen run has nobody to close the box.
    const QString platform = QGuiApplication::platformName();
    if (options.screenshot.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("kxconfig"), message);
}

static void initResources()
{
    // The resources live in a static library: register them explicitly.
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(kxpictures);
}

int runKxConfig(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    // Before any application object exists: these answer without a display.
    int informationExit = 0;
    if (answerInformationRequest(arguments, &informationExit))
        return informationExit;
    KxConfigOptions options;
    QString error;
    if (!parseKxConfigOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "kxconfig: %s\n", qPrintable(error));
        return 2;
    }
    // The data root must be known before the log handler writes its first line.
    KxPaths::applyDataRootFromArguments(arguments);
    ServiceUrl::setOverride(options.serviceUrl);
    setHidPermissionScope(isOpenableDevice);
    if (hasLogSwitch(arguments))
        installLogFileHandler();
    else if (qEnvironmentVariableIsEmpty("KX_DEBUG"))
        // The exchange-by-exchange debug lines belong in the "-d" log files, not
        // on the terminal of someone who just started the program.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    QtSingleApplication app(QString::fromLatin1(kInstanceId), argc, argv);
    if (app.isRunning()) {
        app.sendMessage(QString::fromLatin1(kInstanceId), 5000);
        return -1;
    }
    // Only now: the data root may be the program's folder, known once the
    // application exists, and no other instance is writing below it.
    KxSafeFile::removeStaleTemporaryFiles();
    ArchiveUnpack::repairInterruptedRestores(); // a restore a kill cut short

    initResources();
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
    if (!options.hidTrace.isEmpty() && !setHidTraceFile(options.hidTrace)) {
        std::fprintf(stderr, "kxconfig: cannot write the trace file %s\n", qPrintable(options.hidTrace));
        return 2;
    }
    Emulation emulation;
    if (!emulation.install(options, &error)) {
        std::fprintf(stderr, "kxconfig: %s\n", qPrintable(error));
        return 2;
    }
    installFonts(fontDirPath());
    if (!loadChosenLanguage(options.language)) {
        refuseWithoutTexts(options);
        return 1;
    }
    QCoreApplication::setApplicationName(QStringLiteral("KX530"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
    // Lets Wayland desktops match the window to the installed launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kxconfig.KxConfig"));

    int rc = 0;
    {
        MainWindow window;
        QFile qss(QStringLiteral(":/qss/qss/myStyle.qss"));
        if (qss.open(QIODevice::ReadOnly)) {
            qDebug() << "open";
            window.setStyleSheet(QString::fromUtf8(qss.readAll()));
        }
        qss.close();
        // Hidden only where a tray can bring the window back.
        if (!options.minimized || !QSystemTrayIcon::isSystemTrayAvailable())
            window.show();
        app.setActivationWindow(&window);

        QObject::connect(&window, &MainWindow::QuitTheApplication, &app, &QCoreApplication::quit);
        QObject::connect(&app, &QtSingleApplication::messageReceived, &window, &MainWindow::slotMessageReceived);
        // A restarted copy reads the virtual mouse's memory: write it first.
        QObject::connect(&window, &MainWindow::sig_BeforeRestart, &window, [&emulation] { emulation.saveState(); });
        if (options.showWarning >= 0) {
            const int type = options.showWarning;
            QTimer::singleShot(0, &window, [&window, type] { window.slot_showWarningDialog(type); });
        }
        scheduleScreenshot(options, &window);
        rc = app.exec();
    }
    // The device thread has closed the mouse with the window: its memory is final.
    emulation.saveState();
    return rc;
}
