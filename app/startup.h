#pragma once
// The program's start-up sequence (kxconfig's main).
#include <QStringList>

// True when "-d" (exact) is among the arguments, argument 0 included.
bool hasLogSwitch(const QStringList &arguments);
// Registers every font file in the folder; returns how many were added.
int installFonts(const QString &fontDir);
int runKxConfig(int argc, char **argv);
