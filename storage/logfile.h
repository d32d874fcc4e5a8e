#pragma once
// "-d": every debug message is appended to an hourly file below the data root.
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// <log folder>/yyyy_MM_dd_hh.txt for the given local time.
QString logFilePathFor(const QString &logDir, const QDateTime &when);
// The text one message contributes ("Warning: " etc.), empty for unknown types.
QString logLineText(QtMsgType type, const QString &message);
// Appends one line; safe to call from several threads at once.
void appendLogLine(const QString &logDir, QtMsgType type, const QString &message);
void installLogFileHandler();
