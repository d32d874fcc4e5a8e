#include "app/startup.h"

#include "app/core/language.h"
#include "app/core/logfile.h"
#include "app/mainwindow.h"
#include "app/qtsingleapplication.h"
#include "protocol/sharedtypes.h"
#include "storage/paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace {
const char kInstanceId[] = "KX510";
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

    registerSharedMetaTypes();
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
    QObject::connect(&app, &QtSingleApplication::messageReceived, &window, &MainWindow::slotMessageReceived);
    return app.exec();
}
