/*
 * Implements kxctl's screen commands in two stages: the check functions validate and convert the
 * words before any device is touched, and the run functions then act on the opened mouse through
 * the Cli. Each run function first refuses, as a usage error, a model whose screen geometry has no
 * screen, and for mode and brightness also one without settings. It reads the model from the mouse
 * type in the session's report. getScreen reads the picture and writes it as a PNG, setScreen
 * saves the converted picture as pending and then asks the coordinator to write it, and setMode
 * and setBrightness each send one coordinator slot through cli.operate.
 */
#include "cli/screencommands.h"

#include "cli/cli.h"
#include "model/mousetype.h"
#include "protocol/screenpicture.h"
#include "storage/safefile.h"

#include <QBuffer>
#include <cstdio>

namespace ScreenCommands {

namespace {
// Upper bound on get-screen's scale; the PNG's pixel count grows with the square of the scale.
constexpr int kMaxScale = 16;
// Warning number handed to failWarning when the firmware is too old for a mode change.
constexpr int kFirmwareTooOld = 48;

struct ModeName {
    const char *name;
    ScreenPicture::Mode mode;
};
// The words set-screen-mode accepts; checkMode compares them exactly, so "CPI" is refused.
const ModeName kModes[] = {
    {"cpi", ScreenPicture::Mode::Cpi},
    {"apm", ScreenPicture::Mode::Apm},
    {"off", ScreenPicture::Mode::Off},
};

// A model without a screen is a usage error, named before anything is sent.
int refuseWithoutScreen(Cli &cli, const QString &command)
{
    // The mouse type comes from the open's result, collected into the report by the session.
    const int type = cli.report().mouseType;
    if (ScreenPicture::geometry(type).hasScreen)
        return ExitOk;
    // modelByType can return null for a type it does not know, so the message falls back to
    // "mouse".
    const ModelInfo *model = modelByType(type);
    return cli.usage(
        QStringLiteral("%1: the %2 has no screen").arg(command, QLatin1String(model ? model->name : "mouse")));
}

// Mode and brightness: only where the mouse takes them, rather than an "ok"
// for a change that never reaches it.
int refuseWithoutSettings(Cli &cli, const QString &command)
{
    // The screen test runs first, so a model without a screen gets the no-screen message rather
    // than the no-settings one.
    if (const int rc = refuseWithoutScreen(cli, command))
        return rc;
    const int type = cli.report().mouseType;
    if (ScreenPicture::geometry(type).hasSettings)
        return ExitOk;
    const ModelInfo *model = modelByType(type);
    return cli.usage(QStringLiteral("%1: the %2's screen has no mode or brightness to set")
                         .arg(command, QLatin1String(model ? model->name : "mouse")));
}
} // namespace

QString checkGetScreen(const QStringList &words, int *scale)
{
    *scale = 1;
    bool ok = true;
    // With only the file name the scale stays 1; a second word must parse as a number, so "x"
    // leaves ok false.
    if (words.size() == 2)
        *scale = words.at(1).toInt(&ok);
    // words.at(0) is reached only once words is known to be non-empty, since || stops at the first
    // true test; "0" and "17" fail the range even when they parse.
    if (words.isEmpty() || words.size() > 2 || words.at(0).isEmpty() || !ok || *scale < 1 || *scale > kMaxScale)
        return QStringLiteral("get-screen takes a PNG file name and a scale 1..%1").arg(kMaxScale);
    return {};
}

QString checkSetScreen(const QStringList &words)
{
    if (words.size() != 1 || words.at(0).isEmpty())
        return QStringLiteral("set-screen takes a picture file (BMP, PNG, JPEG, ...)");
    return {};
}

QString checkMode(const QStringList &words, int *mode)
{
    // The word count is tested inside the loop, so any count other than one falls through to the
    // error.
    for (const ModeName &m : kModes)
        if (words.size() == 1 && words.at(0) == QLatin1String(m.name)) {
            *mode = int(m.mode);
            return {};
        }
    return QStringLiteral("set-screen-mode takes cpi, apm or off");
}

QString checkBrightness(const QStringList &words, int *brightness)
{
    // words.value(0) yields an empty string for an empty list, so toInt fails instead of reading
    // past the end; extra words are still refused by the size test.
    bool ok = false;
    *brightness = words.value(0).toInt(&ok);
    if (words.size() != 1 || !ok || *brightness < ScreenPicture::kMinBrightness ||
        *brightness > ScreenPicture::kMaxBrightness)
        return QStringLiteral("set-screen-brightness takes a value %1..%2")
            .arg(ScreenPicture::kMinBrightness)
            .arg(ScreenPicture::kMaxBrightness);
    return {};
}

int getScreen(Cli &cli, const QString &path, int scale)
{
    if (const int rc = refuseWithoutScreen(cli, QStringLiteral("get-screen")))
        return rc;
    // The picture arrives through the session's sig_ScreenPicture collector, which fills the
    // report while the read runs.
    cli.session().run([](DCDataHandle *h) { h->slot_ReadScreenPicture(); });
    const QImage screen = cli.report().screen;
    // A null picture counts as failure too; both cases end through cli.finish without writing any
    // file.
    if (!cli.session().succeeded(QStringLiteral("get-screen")) || screen.isNull())
        return cli.finish(QStringLiteral("get-screen"));
    // Both sides are multiplied, so a 128x64 screen at scale 4 gives 512x256, while the reported
    // width and height stay the screen's own.
    const QImage shown = screen.convertToFormat(QImage::Format_RGB32).scaled(screen.size() * scale);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory first, so writeAtomic replaces the file only after encoding has
    // succeeded.
    if (!shown.save(&png, "PNG") || !KxSafeFile::writeAtomic(path, png.data()))
        return cli.fail(QStringLiteral("%1 cannot be written").arg(path));
    return cli.finish(QStringLiteral("get-screen"),
                      {{"file", path}, {"width", screen.width()}, {"height", screen.height()}});
}

int setScreen(Cli &cli, const QString &path)
{
    if (const int rc = refuseWithoutScreen(cli, QStringLiteral("set-screen")))
        return rc;
    QImage picture;
    QString why;
    if (!ScreenPicture::load(path, &picture, &why))
        return cli.fail(why);
    const int type = cli.report().mouseType;
    // Captured by value below, so the write targets the same configuration the pending picture was
    // saved for.
    const int configuration = cli.report().configuration;
    const QImage screen = ScreenPicture::toScreenImage(picture, ScreenPicture::geometry(type).size);
    if (!ScreenPicture::savePending(screen, type, configuration, &why))
        return cli.fail(why);
    return cli.operate(QStringLiteral("write-image"),
                       [configuration](DCDataHandle *h) { h->slot_WriteImageToMouse(QString::number(configuration)); });
}

int setMode(Cli &cli, int mode)
{
    if (const int rc = refuseWithoutSettings(cli, QStringLiteral("set-screen-mode")))
        return rc;
    // The editor's rule: an old firmware is told, and nothing is sent.
    if (ScreenPicture::modeNeedsNewerFirmware(cli.report().mouseType, cli.report().firmware))
        return cli.failWarning(kFirmwareTooOld);
    return cli.operate(QStringLiteral("set-screen"), [mode](DCDataHandle *h) { h->slot_OLEDScreenpParameter(mode); });
}

int setBrightness(Cli &cli, int brightness)
{
    if (const int rc = refuseWithoutSettings(cli, QStringLiteral("set-screen-brightness")))
        return rc;
    return cli.operate(QStringLiteral("set-screen-light"),
                       [brightness](DCDataHandle *h) { h->slot_SetOLEDScreenLightIntensity(brightness); });
}

} // namespace ScreenCommands
