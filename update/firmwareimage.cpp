/*
 * Decides whether a byte array can be flashed as a NUC123 image, and loads such an image from
 * disk. load refuses hex suffixes and missing paths, reads at most one byte more than the flash,
 * and hands the bytes to problem, which checks the size and the first two vector-table words. The
 * first failing check becomes the error text, prefixed with the path.
 */
#include "update/firmwareimage.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace FirmwareImage {
QString problem(const QByteArray &image)
{
    if (image.isEmpty())
        return QStringLiteral("the image is empty");
    if (image.size() > kFlashSize)
        return QStringLiteral("the image is larger than the flash (%1 bytes, at most %2)")
            .arg(image.size())
            .arg(kFlashSize);
    // Both vector words must exist before they are read.
    if (image.size() < 8)
        return QStringLiteral("the image is too short for a vector table");
    const quint32 stack = qFromLittleEndian<quint32>(image.constData());
    const quint32 reset = qFromLittleEndian<quint32>(image.constData() + 4);
    // The stack pointer must lie above kSramStart, at most at kSramEnd, and be 4-byte aligned:
    // 0x20005000 passes, while 0x20000000 and 0x20004FFE do not.
    if (stack <= kSramStart || stack > kSramEnd || (stack & 3) != 0)
        return QStringLiteral("the image does not start with a vector table (stack pointer 0x%1)")
            .arg(stack, 8, 16, QLatin1Char('0'));
    // The reset vector must be odd (Thumb) and, with bit 0 cleared, point inside the image: in a
    // 0x100-byte image 0xC1 passes, 0xC0 is even and 0x101 points at 0x100, past the end.
    if ((reset & 1) == 0 || (reset & ~quint32(1)) >= quint32(image.size()))
        return QStringLiteral("the image's reset vector 0x%1 is not inside it").arg(reset, 8, 16, QLatin1Char('0'));
    return QString();
}

QByteArray load(const QString &path, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    const QFileInfo info(path);
    // Any suffix containing hex, in any case, is refused.
    if (info.suffix().contains(QLatin1String("hex"), Qt::CaseInsensitive))
        return fail(QStringLiteral("%1: hex files are not accepted, give the binary image").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("%1: no such image file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // One byte past the flash is enough for problem to see that the file is too large.
    const QByteArray image = file.read(kFlashSize + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QString bad = problem(image);
    if (!bad.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(path, bad));
    if (error)
        error->clear();
    return image;
}
} // namespace FirmwareImage
