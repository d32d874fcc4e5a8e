/*
 * Restarts the program through a caller-supplied Starter. On Windows it launches the restart
 * helper beside the program with no arguments. Elsewhere it releases the single-instance guard and
 * launches the program file again with filtered arguments. The returned Outcome tells the caller
 * whether to wait, quit or carry on.
 */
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

QStringList argumentsWithout(const QStringList &arguments, const QStringList &options)
{
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // With options {"--language"}: "--language xx" drops both words, "--language=xx" drops
        // one, and "--x=1" is kept because "--x" is not listed.
        const int equals = a.startsWith(QLatin1String("--")) ? a.indexOf(QLatin1Char('=')) : -1;
        if (options.contains(equals > 0 ? a.left(equals) : a)) {
            if (equals < 0)
                ++i; // its value
            continue;
        }
        kept << a;
    }
    return kept;
}

Outcome restart(const Starter &start, const QStringList &dropOptions)
{
#ifdef Q_OS_WIN
    Q_UNUSED(dropOptions) // the helper starts the program without arguments
    if (start(restartHelperPath(), QStringList()))
        return Outcome::HelperStarted;
    qDebug() << "restart helper could not be started" << restartHelperPath();
    return Outcome::Failed;
#else
    // The copy must find no running instance, or it would only wake this one.
    if (auto *app = qobject_cast<QtSingleApplication *>(QCoreApplication::instance()))
        app->releaseInstance();
    const QString program = QCoreApplication::applicationFilePath();
    // mid(1) drops the program path, leaving only the user's arguments to filter.
    if (start(program, argumentsWithout(QCoreApplication::arguments().mid(1), dropOptions)))
        return Outcome::QuitNow;
    qDebug() << "restart failed:" << program;
    return Outcome::Failed;
#endif
}

void endLeftoverRestartHelper()
{
#ifdef Q_OS_WIN
    // Blocks until taskkill ends; /f ends every process with the helper's image name without
    // asking.
    QProcess::execute(QStringLiteral("taskkill"),
                      {QStringLiteral("/im"), QStringLiteral("TestRestart3.exe"), QStringLiteral("/f")});
#endif
}

} // namespace PlatformRestart
