#pragma once
// The small monochrome screen of some mice: which models have one and its
// size, how any picture becomes the screen's one-bit image, how each family
// lays that image out on the wire, and the picture files of a configuration.
// The screen editor, the managers and kxctl all go through here, so a picture
// looks the same whichever way it reached the mouse.
#include "platform/wintypes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace ScreenPicture {

struct Geometry {
    bool hasScreen = false;
    QSize size; // screen pixels; empty without a screen
    // Whether the mouse takes a screen mode and brightness: family A screens
    // do; family B's system block carries only the picture.
    bool hasSettings = false;
};
// From the model table's row; no screen for unknown codes.
Geometry geometry(int mouseType);

// Screen brightness the mouse takes (the editor's slider, kxctl).
constexpr int kMinBrightness = 5;
constexpr int kMaxBrightness = 100;
// What the screen shows instead of the picture (the managers' behaviour codes).
enum class Mode { Cpi = 1, Apm = 2, Off = 3 };
// Whether this model's firmware is too old to switch the screen mode (warning 48).
bool modeNeedsNewerFirmware(int mouseType, int firmwareVersion);

// The screen's picture: the source scaled to `size` (aspect ratio ignored,
// smooth), laid on black where it is transparent, turned to grey and cut at the
// middle (grey >= 128 is a lit dot). A cut rather than dithering: strokes and
// text stay crisp on so few dots, and a picture already in screen form passes
// through unchanged. One-bit result, colour index 0 white (lit), 1 black.
QImage toScreenImage(const QImage &source, const QSize &size);

// Wire layouts. Both families store pages of eight rows: byte (page p, column x)
// holds the dots (x, 8p .. 8p + 7), bit 0 the top one, a set bit lit. Family A:
// 64 x 48 (6 pages of 64 bytes, 384 bytes); family B: 128 x 32 (4 pages of 128
// bytes, 512 bytes). The image is converted first (toScreenImage).
QByteArray pageBytes(const QImage &picture, const QSize &size);
// The inverse: a null image when the byte count does not fit the size.
QImage fromPageBytes(const QByteArray &bytes, const QSize &size);

// Largest picture file read (any format Qt reads) and largest picture in pixels.
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
constexpr int kMaxSide = 8192;
// Reads a picture file within those bounds; false with the reason otherwise.
bool load(const QString &path, QImage *picture, QString *why = nullptr);

// The picture file of configuration n ("drawImage.BMP" in its picture folder),
// and the new picture waiting beside it until the mouse has taken it.
QString picturePath(int mouseType, int configNumber);
QString pendingPath(int mouseType, int configNumber);
// Saves the screen image as the pending picture (BMP, written atomically); the
// configuration's picture file is not touched. False with the reason otherwise.
bool savePending(const QImage &screenImage, int mouseType, int configNumber, QString *why = nullptr);
// The mouse took the pending picture: it becomes the configuration's picture.
bool commitPending(int mouseType, int configNumber);
// The mouse did not take it: it goes, and the previous picture stays.
void dropPending(int mouseType, int configNumber);

} // namespace ScreenPicture
