#include "app/platformrestart.h"

#include <QWidget> // before the guard's header, which keeps a QPointer<QWidget>

#include "app/qtsingleapplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

namespace PlatformRestart {

bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

QString restartHelperPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/TestRestart3.exe"); }

Outcome restart(const Starter &start)
{
#ifdef Q_OS_WIN
    if (start(restartHelperPath(), QStringList()))
        return Outcome::HelperStarted;
    qDebug() << "restart helper could not be started" << restartHelperPath();
    return Outcome::Failed;
#else
    // The copy must find no running instance, or it would only wake this one.
    if (auto *app = qobject_cast<QtSingleApplication *>(QCoreApplication::instance()))
        app->releaseInstance();
    const QString program = QCoreApplication::applicationFilePath();
    if (start(program, QCoreApplication::arguments().mid(1)))
        return Outcome::QuitNow;
    qDebug() << "restart failed:" << program;
    return Outcome::Failed;
#endif
}

void endLeftoverRestartHelper()
{
#ifdef Q_OS_WIN
    QProcess::execute(QStringLiteral("taskkill"),
                      {QStringLiteral("/im"), QStringLiteral("TestRestart3.exe"), QStringLiteral("/f")});
#endif
}

} // namespace PlatformRestart
