#include "app/startup.h"

#include "app/core/language.h"
#include "app/core/logfile.h"
#include "app/mainwindow.h"
#include "app/qtsingleapplication.h"
#include "protocol/sharedtypes.h"
#include "storage/macronode.h"
#include "storage/paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {
const char kInstanceId[] = "KX510";

// Developer aid: "--screenshot FILE [--screenshot-delay MS]" saves the window
// (and any dialog it shows) to FILE after the delay, then quits.
void scheduleScreenshot(const QStringList &arguments, QWidget *window)
{
    const int at = arguments.indexOf(QStringLiteral("--screenshot"));
    if (at < 0 || at + 1 >= arguments.size())
        return;
    const QString file = arguments.at(at + 1);
    int delay = 2500;
    const int d = arguments.indexOf(QStringLiteral("--screenshot-delay"));
    if (d >= 0 && d + 1 < arguments.size())
        delay = arguments.at(d + 1).toInt();
    QTimer::singleShot(delay, window, [window, file] {
        QPixmap shot = window->grab();
        // Child dialogs are separate windows: paint them over the window where they sit.
        QPainter p(&shot);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != window && w->isVisible() && w->parentWidget() == window)
                p.drawPixmap(w->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), w->grab());
        }
        p.end();
        const bool ok = shot.save(file);
        qInfo("screenshot %s: %s", qPrintable(file), ok ? "saved" : "failed");
        QCoreApplication::exit(ok ? 0 : 1);
    });
}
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
    // The data root must be known before the log handler writes its first line.
    KxPaths::applyDataRootFromArguments(arguments);
    if (hasLogSwitch(arguments))
        installLogFileHandler();

    QtSingleApplication app(QString::fromLatin1(kInstanceId), argc, argv);
    if (app.isRunning()) {
        app.sendMessage(QString::fromLatin1(kInstanceId), 5000);
        return -1;
    }

    initResources();
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
    installFonts(fontDirPath());
    loadSysLanguage();
    QCoreApplication::setApplicationName(QStringLiteral("KX530"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KX_VERSION));

    MainWindow window;
    QFile qss(QStringLiteral(":/qss/qss/myStyle.qss"));
    if (qss.open(QIODevice::ReadOnly)) {
        qDebug() << "open";
        window.setStyleSheet(QString::fromUtf8(qss.readAll()));
    }
    qss.close();
    window.show();
    app.setActivationWindow(&window);

    QObject::connect(&window, &MainWindow::QuitTheApplication, &app, &QCoreApplication::quit);
    scheduleScreenshot(arguments, &window);
    QObject::connect(&app, &QtSingleApplication::messageReceived, &window, &MainWindow::slotMessageReceived);
    return app.exec();
}
