#include "storage/autostart.h"

#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace KxAutostart {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/org.kxconfig.KxConfig.desktop");
}

QByteArray entryText(const QString &programPath)
{
    // An Exec argument with reserved characters is quoted, with '"', '`', '$'
    // and '\' escaped inside the quotes; then the file's own string rule
    // doubles every backslash once more. '%' starts a field code: doubled.
    QString exec = programPath;
    if (exec.contains(QRegularExpression(QStringLiteral("[\\s\"'`$\\\\><~|&;*?#()]")))) {
        QString quoted;
        for (const QChar c : qAsConst(exec)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        exec = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    exec.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    exec.replace(QLatin1Char('%'), QLatin1String("%%"));
    // TryExec: once the program is gone (the package removed), desktops skip
    // the entry instead of starting nothing at every log-in. A plain string:
    // only the file's own escapes apply.
    QString tryExec = programPath;
    tryExec.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    tryExec.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    tryExec.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    if (tryExec.startsWith(QLatin1Char(' ')))
        tryExec.replace(0, 1, QStringLiteral("\\s"));
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=KX Mouse Configuration\n"
               "Comment=Keeps the mouse settings at hand in the tray\n"
               "TryExec=%2\n"
               "Exec=%1 --minimized\n"
               "Icon=org.kxconfig.KxConfig\n"
               "Terminal=false\n"
               "NoDisplay=true\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(exec, tryExec)
        .toUtf8();
}

bool isEnabled()
{
    const KxSafeFile::ReadResult entry = KxSafeFile::readBounded(entryPath(), 64 * 1024);
    if (!entry.ok())
        return false;
    const QList<QByteArray> lines = entry.data.split('\n');
    for (const QByteArray &line : lines)
        if (line.trimmed() == "Hidden=true" || line.trimmed() == "X-GNOME-Autostart-enabled=false")
            return false;
    return true;
}

bool setEnabled(bool enabled, const QString &programPath, QString *error)
{
    const QString path = entryPath();
    if (enabled) {
        if (KxSafeFile::writeAtomic(path, entryText(programPath)))
            return true;
        *error = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Removing a link removes the link only, never what it points to.
    if (!QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
        return true;
    if (QFile::remove(path))
        return true;
    *error = QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(path));
    return false;
}

} // namespace KxAutostart
