/*
 * A Qt message handler appends every message to a mutex-guarded list and passes non-debug ones to
 * the handler it replaced; takeLog empties the list.
 */
#include "logcapture.h"

#include <QMutex>
#include <QtGlobal>

namespace {
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.append(msg);
    }
    if (type != QtDebugMsg && g_previous)
        g_previous(type, ctx, msg);
}
} // namespace

void installLogCapture() { g_previous = qInstallMessageHandler(captureMessages); }

QStringList takeLog()
{
    QMutexLocker lock(&g_logMutex);
    QStringList out = g_log;
    g_log.clear();
    return out;
}
