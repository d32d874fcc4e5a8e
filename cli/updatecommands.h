#pragma once
// kxctl's update commands: check-update asks the version service about the
// software and the connected mouse's firmware; update-firmware flashes a NUC123
// model from an image file, through the same FwUpdate the window uses.
#include <QString>
#include <QStringList>

class Cli;

namespace UpdateCommands {
// The usage error of the words, or empty.
QString checkUpdateFirmware(const QStringList &words);
int updateFirmware(Cli &cli, const QStringList &words);
int checkUpdate(Cli &cli);
} // namespace UpdateCommands
