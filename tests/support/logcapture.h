#pragma once
// Collects the program's log lines so tests can check the texts it logs.
// Debug lines are kept (not printed); warnings and worse still reach the
// previous handler.
#include <QStringList>

void installLogCapture();
// The lines collected since the last call.
QStringList takeLog();
