#pragma once
// Shared by the fuzz targets: a quiet Qt, a scratch data root and file helpers.
// The readers under test take paths, so each input is written to the file the
// program would read.
#include "storage/paths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace KxFuzz {

inline void dropMessages(QtMsgType type, const QMessageLogContext &, const QString &)
{
    // The readers log every damaged file; millions of lines would only slow the run.
    if (type == QtFatalMsg)
        std::abort();
}

// Once per process: Qt application object, silenced logging, a data root of its own.
inline void setUp(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app);
    qInstallMessageHandler(dropMessages);
    // In memory when possible: every input is written and read back, and the
    // atomic writes sync to disk.
    static std::unique_ptr<QTemporaryDir> root;
    for (const QString &base : {QStringLiteral("/dev/shm"), QDir::tempPath()}) {
        root = std::make_unique<QTemporaryDir>(base + QStringLiteral("/kxfuzz-XXXXXX"));
        if (root->isValid())
            break;
    }
    if (!root->isValid())
        std::abort();
    KxPaths::setDataRootOverride(root->path());
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort(); // the scratch folder must work, or the run tests nothing
}

// A property of the code under test does not hold: report it as a crash.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace KxFuzz
