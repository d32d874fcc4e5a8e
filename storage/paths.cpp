/*
 * Works out the one data root and builds every data-file and program-file path from it. dataRoot
 * resolves the root on first use under a mutex and caches it; setDataRootOverride, called directly
 * or through applyDataRootFromArguments, clears the cache so the next call resolves again.
 * Resolution prefers an override, then the program folder only when it holds the read-only files
 * and accepts a probe file, else the per-user data folder with KX530 appended. Read-only files
 * come from programFilesDir, and per-model paths insert modelFolderName into a fixed layout.
 */
#include "storage/paths.h"

#include "model/mousetype.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
QMutex g_rootMutex;
QString g_override;
// Empty means not resolved yet; dataRoot fills it and setDataRootOverride clears it.
QString g_resolved;

bool isWritableDir(const QString &dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false;
    // QFileInfo::isWritable looks only at permission bits; a read-only mount
    // still reports writable, so try to create a file.
    QTemporaryFile probe(dir + QStringLiteral("/.kx_write_probe_XXXXXX"));
    // The probe file is removed again when it goes out of scope, so the check leaves nothing
    // behind.
    return probe.open();
}
} // namespace

namespace KxPaths {
QString resolveDataRoot(const QString &overrideDir, const QString &programDir, const QString &appDataDir)
{
    // A relative override is taken from the current working directory: "data" run from /home/u
    // gives /home/u/data.
    if (!overrideDir.isEmpty())
        return QDir::cleanPath(QDir(overrideDir).absolutePath());
    // An empty programDir fails isWritableDir, which is how dataRoot forces the data folder.
    if (isWritableDir(programDir))
        return QDir::cleanPath(programDir);
    return QDir::cleanPath(appDataDir);
}

void setDataRootOverride(const QString &dir)
{
    QMutexLocker lock(&g_rootMutex);
    g_override = dir;
    g_resolved.clear();
}

QString applyDataRootFromArguments(const QStringList &arguments)
{
    QString dir;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // The loop does not stop at a match, so the last --data-dir wins; a bare "--data-dir" as
        // the final argument has no value and is ignored.
        if (a == QLatin1String("--data-dir") && i + 1 < arguments.size())
            dir = arguments.at(i + 1);
        else if (a.startsWith(QLatin1String("--data-dir=")))
            dir = a.mid(int(qstrlen("--data-dir=")));
    }
    // An empty "--data-dir=" also falls back to the environment variable.
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KX_DATA_DIR");
    // Not created here: folders appear when something is written.
    if (!dir.isEmpty())
        setDataRootOverride(dir);
    return dir;
}

QString programDir() { return QCoreApplication::applicationDirPath(); }

bool hasFilesBeside(const QString &programDir) { return QFileInfo(programDir + QStringLiteral("/Language")).isDir(); }

QString programFilesDir()
{
    const QString dir = programDir();
#ifdef KX_INSTALLED_FILES_FROM_BIN
    if (!hasFilesBeside(dir))
        return QDir::cleanPath(dir + QStringLiteral("/" KX_INSTALLED_FILES_FROM_BIN));
#endif
    return dir;
}

QString dataRoot()
{
    QMutexLocker lock(&g_rootMutex);
    // Resolved once per override; later calls return the cached root without touching the file
    // system.
    if (g_resolved.isEmpty()) {
        QString over = g_override;
        if (over.isEmpty())
            over = qEnvironmentVariable("KX_DATA_DIR");
        // Named explicitly: the application name is set only later in start-up.
        QString appData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (appData.isEmpty())
            appData = QDir::homePath() + QStringLiteral("/.local/share");
        appData += QStringLiteral("/KX530");
        const QString program = programDir();
        // The program folder is offered only when the read-only files sit beside it, so an
        // installed program never keeps data in its own folder.
        g_resolved = resolveDataRoot(over, hasFilesBeside(program) ? program : QString(), appData);
    }
    return g_resolved;
}
} // namespace KxPaths

using KxPaths::dataRoot;

QString configDirPath() { return dataRoot() + QStringLiteral("/ConfigFiles"); }
QString macroDirPath() { return dataRoot() + QStringLiteral("/MacroFiles"); }
QString playerMacroDirPath() { return dataRoot() + QStringLiteral("/MacroFiles/PlayerCustom"); }
QString languageFilePath() { return KxPaths::programFilesDir() + QStringLiteral("/Language/translate.json"); }
QString fontDirPath() { return KxPaths::programFilesDir() + QStringLiteral("/Font"); }
QString logDirPath() { return dataRoot() + QStringLiteral("/Log"); }
QString systemIniPath() { return dataRoot() + QStringLiteral("/system/system.ini"); }
QString mouseIniPath() { return dataRoot() + QStringLiteral("/system/mouse.ini"); }
QString noLongerRemindIniPath() { return dataRoot() + QStringLiteral("/NoLongerRemind.ini"); }
QString highestFunctionIniPath() { return dataRoot() + QStringLiteral("/keysetting/HighestFunction.ini"); }

QString modelFolderName(int mouseType)
{
    // Only models that can be opened have folders of their own.
    const ModelInfo *m = modelByType(mouseType);
    // Unknown types and models whose family is None both fall back to the "kx510" folder.
    return QString::fromLatin1(m && m->family != Family::None ? m->key : "kx510");
}

QString currentConfigMouseLocalFilePath(int mouseType)
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(configDirPath(), QStringLiteral("MouseFile"), modelFolderName(mouseType), QStringLiteral("AFile"));
}

QString currentFirmWareDate(int mouseType)
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(dataRoot(), QStringLiteral("Update/Clouds"), modelFolderName(mouseType),
             QStringLiteral("versiondate.txt"));
}

QString currentCpiSettingFilePath(int mouseType, int number)
{
    // With number 2 this gives
    // <root>/ConfigFiles/MouseFile/<model>/AFile/CPIUIInterfaceFile/2/CpiSetting.json; the
    // multi-argument arg fills %1 to %6 in one pass, so a % in a part is not substituted again.
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(configDirPath(), QStringLiteral("MouseFile"), modelFolderName(mouseType),
             QStringLiteral("AFile/CPIUIInterfaceFile"), QString::number(number), QStringLiteral("CpiSetting.json"));
}

QString currentDefaultPicturePath(int mouseType)
{
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(configDirPath(), QStringLiteral("RecoverFile"), QStringLiteral("PictureFile"), modelFolderName(mouseType),
             QStringLiteral("drawImage.BMP"));
}

QString currentPicturePath(int mouseType, const QString &name)
{
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(configDirPath(), QStringLiteral("MouseFile"), modelFolderName(mouseType),
             QStringLiteral("AFile/PictureFile"), name, QStringLiteral("drawImage.BMP"));
}
