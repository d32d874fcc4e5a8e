#pragma once
// Where the program keeps its files. Everything lives below one data root:
// an explicit override (--data-dir / KX_DATA_DIR), else the program directory
// when it is writable, else the per-user application data folder. The layout
// below the root is fixed. Read-only program files (language file, fonts) are
// always read beside the program. Nothing here creates a folder, the root
// included: folders appear when a file is written into them.
//
// An installed program (its read-only files in the system's data folder, not
// beside it) never keeps data in its own folder: that folder is shared by every
// user, and writable to root.
#include <QString>
#include <QStringList>

namespace KxPaths {
// Chooses the root: override, else programDir when writable, else appDataDir.
QString resolveDataRoot(const QString &overrideDir, const QString &programDir, const QString &appDataDir);
// Sets the override (empty clears it). Takes effect for every later path call.
void setDataRootOverride(const QString &dir);
// Picks "--data-dir DIR" / "--data-dir=DIR" out of the arguments, else KX_DATA_DIR.
// Returns the override found (empty when none) and applies it.
QString applyDataRootFromArguments(const QStringList &arguments);
QString dataRoot();
QString programDir();
// True when the program's read-only files sit beside it (the build tree, a
// copied folder): such a folder may also hold the data.
bool hasFilesBeside(const QString &programDir);
// Where the read-only program files are: beside the program, else the
// installed data folder ("<prefix>/share/kxconfig" seen from "<prefix>/bin").
QString programFilesDir();
} // namespace KxPaths

QString configDirPath();          // <root>/ConfigFiles
QString macroDirPath();           // <root>/MacroFiles
QString playerMacroDirPath();     // <root>/MacroFiles/PlayerCustom
QString languageFilePath();       // <program files>/Language/translate.json
QString fontDirPath();            // <program files>/Font
QString logDirPath();             // <root>/Log
QString systemIniPath();          // <root>/system/system.ini
QString mouseIniPath();           // <root>/system/mouse.ini
QString noLongerRemindIniPath();  // <root>/NoLongerRemind.ini
QString highestFunctionIniPath(); // <root>/keysetting/HighestFunction.ini

// Model folder for a mouse type ("kx510" for unknown types).
QString modelFolderName(int mouseType);
// Each takes the model: the current one belongs to the device session.
QString currentConfigMouseLocalFilePath(int mouseType);
QString currentFirmWareDate(int mouseType);
QString currentCpiSettingFilePath(int mouseType, int number);
QString currentDefaultPicturePath(int mouseType);
QString currentPicturePath(int mouseType, const QString &name);
