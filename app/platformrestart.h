#pragma once
// Restarting the program (warning 47's OK).
//
// Windows: the restart helper beside the program ("TestRestart3.exe") is
// started; it ends this program and starts it again. A helper left running by
// an earlier run is ended at start-up.
// Elsewhere the program restarts itself: it lets go of the single-instance
// guard, starts a copy of itself detached with the same arguments, and quits.
#include <QString>
#include <QStringList>

#include <functional>

namespace PlatformRestart {
enum class Outcome {
    Failed,        // nothing was started; the program goes on
    HelperStarted, // the helper takes over; the program waits to be ended
    QuitNow,       // the copy runs: the caller quits
};

using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;

// QProcess::startDetached.
bool startDetached(const QString &program, const QStringList &arguments);
// The restart helper's path (Windows), beside the program.
QString restartHelperPath();
// The copy gets this program's arguments less the options named in
// `dropOptions` ("--name value" and "--name=value"), say a --language that
// would hide a language the user has just chosen.
Outcome restart(const Starter &start, const QStringList &dropOptions = QStringList());
QStringList argumentsWithout(const QStringList &arguments, const QStringList &options);
// Windows: ends a restart helper left from an earlier run. Elsewhere nothing.
void endLeftoverRestartHelper();
} // namespace PlatformRestart
