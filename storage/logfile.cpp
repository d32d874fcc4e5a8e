#include "storage/logfile.h"

#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {
// The device thread logs too: one lock keeps lines whole and none lost.
QMutex g_logMutex;

void logFileHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    appendLogLine(logDirPath(), type, message);
}
} // namespace

QString logFilePathFor(const QString &logDir, const QDateTime &when)
{
    return logDir + QLatin1Char('/') + when.toString(QStringLiteral("yyyy_MM_dd_hh")) + QStringLiteral(".txt");
}

QString logLineText(QtMsgType type, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        return message;
    case QtWarningMsg:
        return QStringLiteral("Warning: ") + message;
    case QtCriticalMsg:
        return QStringLiteral("Critical: ") + message;
    case QtFatalMsg:
        return QStringLiteral("Fatal: ") + message;
    default:
        return QString();
    }
}

void appendLogLine(const QString &logDir, QtMsgType type, const QString &message)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString path = logFilePathFor(logDir, now);
    const QByteArray line = (now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(": ") +
                             logLineText(type, message) + QLatin1Char('\n'))
                                .toUtf8();
    QMutexLocker lock(&g_logMutex);
    // Appending through a planted link would write into any file; nothing can
    // be logged about it from here.
    if (!KxSafeFile::writeRefusal(path).isEmpty())
        return;
    if (!QFile::exists(path))
        QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line); // one write per line
}

void installLogFileHandler() { qInstallMessageHandler(logFileHandler); }
