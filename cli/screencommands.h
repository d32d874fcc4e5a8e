#pragma once
// kxctl's screen commands: the picture of a mouse's small screen, what the
// screen shows and its brightness. They drive the coordinator slots the screen
// editor drives, and bring a picture to the screen's form with the editor's
// own function (ScreenPicture::toScreenImage).
#include <QString>

class Cli;

namespace ScreenCommands {

// Argument checks before any device is touched: the usage error, or empty.
QString checkGetScreen(const QStringList &words, int *scale);
QString checkSetScreen(const QStringList &words);
QString checkMode(const QStringList &words, int *mode);
QString checkBrightness(const QStringList &words, int *brightness);

// Writes what the screen holds as a PNG (lit dots white), each dot scale x scale pixels.
int getScreen(Cli &cli, const QString &path, int scale);
// Any picture Qt reads, scaled and cut to the screen as the editor does, kept
// as the current configuration's picture once the mouse has taken it.
int setScreen(Cli &cli, const QString &path);
int setMode(Cli &cli, int mode);
int setBrightness(Cli &cli, int brightness);

} // namespace ScreenCommands
