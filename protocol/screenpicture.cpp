/*
 * Turns pictures into the screen's one-bit form and to and from the eight-row page layout, reads
 * picture files within size limits, and keeps a configuration's picture in two files. savePending
 * writes a new picture beside the configuration's picture; once the mouse has taken it,
 * commitPending copies it over that picture and removes it, or dropPending removes it so the
 * previous picture stays. Geometry and the firmware check read the model table. Each failing step
 * reports through fail, which fills the optional reason and logs it.
 */
#include "protocol/screenpicture.h"

#include "model/mousetype.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace ScreenPicture {

namespace {
constexpr int kPageRows = 8;

// Always returns false so a caller can return its result directly.
bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    qDebug() << "ScreenPicture:" << text;
    return false;
}
} // namespace

// A model without both a width and a height keeps the defaults: no screen, an empty size and no
// settings.
Geometry geometry(int mouseType)
{
    const ModelInfo *m = openableModel(mouseType);
    Geometry g;
    if (m && m->screenWidth > 0 && m->screenHeight > 0) {
        g.hasScreen = true;
        g.size = QSize(m->screenWidth, m->screenHeight);
        g.hasSettings = m->family == Family::A;
    }
    return g;
}

bool modeNeedsNewerFirmware(int mouseType, int firmwareVersion)
{
    const ModelInfo *m = modelByType(mouseType);
    // A zero screenModesFromFirmware means the model sets no firmware limit; otherwise any version
    // below it needs newer firmware.
    return m && m->screenModesFromFirmware > 0 && firmwareVersion < m->screenModesFromFirmware;
}

QImage toScreenImage(const QImage &source, const QSize &size)
{
    if (source.isNull() || size.isEmpty())
        return QImage();
    // Transparent parts are unlit: the picture is laid on black first.
    QImage rgb(source.size(), QImage::Format_RGB32);
    rgb.fill(Qt::black);
    {
        QPainter p(&rgb);
        p.drawImage(0, 0, source);
    }
    if (rgb.size() != size)
        rgb = rgb.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage mono(size, QImage::Format_MonoLSB);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < size.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < size.width(); ++x)
            mono.setPixel(x, y, qGray(line[x]) >= 128 ? 0 : 1);
    }
    return mono;
}

QByteArray pageBytes(const QImage &picture, const QSize &size)
{
    // Sizes whose height is not a multiple of eight get an empty result, e.g. 64 x 50.
    if (size.isEmpty() || size.height() % kPageRows != 0)
        return QByteArray();
    const QImage mono = toScreenImage(picture, size);
    if (mono.isNull())
        return QByteArray();
    const int pages = size.height() / kPageRows;
    // One byte per column per page: 64 x 48 gives 6 pages of 64, 384 bytes.
    QByteArray out(pages * size.width(), '\0');
    for (int page = 0; page < pages; ++page)
        for (int x = 0; x < size.width(); ++x) {
            BYTE b = 0;
            for (int r = 0; r < kPageRows; ++r)
                if (mono.pixelIndex(x, page * kPageRows + r) == 0)
                    b |= BYTE(1u << r);
            out[page * size.width() + x] = char(b);
        }
    return out;
}

QImage fromPageBytes(const QByteArray &bytes, const QSize &size)
{
    // The byte count must be exactly width x height / 8, e.g. 512 for 128 x 32.
    if (size.isEmpty() || size.height() % kPageRows != 0 || bytes.size() != size.width() * size.height() / kPageRows)
        return QImage();
    QImage mono(size, QImage::Format_MonoLSB);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int page = 0; page < size.height() / kPageRows; ++page)
        for (int x = 0; x < size.width(); ++x) {
            const BYTE b = BYTE(bytes.at(page * size.width() + x));
            for (int r = 0; r < kPageRows; ++r)
                mono.setPixel(x, page * kPageRows + r, (b >> r) & 1 ? 0 : 1);
        }
    return mono;
}

bool load(const QString &path, QImage *picture, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return fail(why, QStringLiteral("%1: no such file").arg(path));
    if (!info.isFile())
        return fail(why, QStringLiteral("%1: not a regular file").arg(path));
    const KxSafeFile::ReadResult read = KxSafeFile::readBounded(path, kMaxFileBytes);
    if (read.status == KxSafeFile::ReadStatus::TooLarge)
        return fail(why, QStringLiteral("%1: larger than %2 MB").arg(path).arg(kMaxFileBytes / (1024 * 1024)));
    if (!read.ok())
        return fail(why, QStringLiteral("%1: cannot be read").arg(path));
    QBuffer buffer;
    // The bytes are read from memory, so QImageReader tells the format from the data itself.
    buffer.setData(read.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked before any pixel is decoded, so a huge picture is never allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return fail(why, QStringLiteral("%1: not a picture this program can read").arg(path));
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        return fail(why, QStringLiteral("%1: larger than %2 x %2 pixels").arg(path).arg(kMaxSide));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return fail(why, QStringLiteral("%1: %2").arg(path, reader.errorString()));
    *picture = image;
    return true;
}

QString picturePath(int mouseType, int configNumber)
{
    return currentPicturePath(mouseType, QString::number(configNumber));
}

QString pendingPath(int mouseType, int configNumber)
{
    // The pending file lives in the same folder as the configuration's picture.
    return QFileInfo(picturePath(mouseType, configNumber)).path() + QStringLiteral("/drawImage.new.BMP");
}

bool savePending(const QImage &screenImage, int mouseType, int configNumber, QString *why)
{
    if (screenImage.isNull())
        return fail(why, QStringLiteral("no picture to save"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means a picture that cannot become BMP leaves no file behind.
    if (!screenImage.save(&buffer, "BMP"))
        return fail(why, QStringLiteral("the picture cannot be stored as BMP"));
    const QString path = pendingPath(mouseType, configNumber);
    if (!KxSafeFile::writeAtomic(path, buffer.data()))
        return fail(why, QStringLiteral("%1 cannot be written").arg(path));
    return true;
}

bool commitPending(int mouseType, int configNumber)
{
    const QString pending = pendingPath(mouseType, configNumber);
    const KxSafeFile::ReadResult read = KxSafeFile::readBounded(pending, kMaxFileBytes);
    // On a failed read or write the pending file stays and false is returned, so a later commit or
    // drop can still act on it.
    if (!read.ok() || !KxSafeFile::writeAtomic(picturePath(mouseType, configNumber), read.data))
        return false;
    QFile::remove(pending);
    return true;
}

// Does not check whether a pending file existed.
void dropPending(int mouseType, int configNumber) { QFile::remove(pendingPath(mouseType, configNumber)); }

} // namespace ScreenPicture
