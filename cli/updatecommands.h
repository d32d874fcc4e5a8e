#pragma once
// kxctl's firmware command: update-firmware flashes a NUC123 model from an
// image file, through the same FwUpdate the window's update dialog uses.
#include <QString>
#include <QStringList>

class Cli;

namespace UpdateCommands {
// The usage error of the words, or empty.
QString checkUpdateFirmware(const QStringList &words);
int updateFirmware(Cli &cli, const QStringList &words);
} // namespace UpdateCommands
