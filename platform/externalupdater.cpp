#include "platform/externalupdater.h"

#ifdef Q_OS_WIN
#include <QProcess>
#endif

namespace ExternalUpdater {
// The file name looked for in a model's image folder.
QString fileName() { return QStringLiteral("VorerOradadErav.exe"); }

bool canStart()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

bool start(const QString &exePath)
{
#ifdef Q_OS_WIN
    // Detached: the updater keeps running independently of this program.
    return QProcess::startDetached(exePath, QStringList());
#else
    Q_UNUSED(exePath)
    return false;
#endif
}
} // namespace ExternalUpdater
