// Writes the udev rules file from the program's USB id table.
// Usage: kxudevrules OUTPUT
#include "model/mousetype.h"
#include "platform/udevrules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

// Exits 2 on a wrong argument count and 1 when the rules cannot be written; QSaveFile replaces the
// output only on commit, so a failed run leaves an earlier file as it was.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxudevrules OUTPUT\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The output's folder is created first, so a fresh build tree can take the file.
    QDir().mkpath(QFileInfo(out).absolutePath());
    QSaveFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(udevRulesText(openableDeviceIds()).toUtf8()) < 0 || !f.commit()) {
        std::fprintf(stderr, "kxudevrules: %s: %s\n", argv[1], qPrintable(f.errorString()));
        return 1;
    }
    return 0;
}
