/*
 * Maps the version service's answers onto warning codes and decides whether a downloaded firmware
 * image may be stored. downloadProblem checks in order: status, minimum size, a model-specific
 * check, then the announced size and hash. storeDownload runs it and, only on an empty answer,
 * writes the image and then its date through KxSafeFile into the cloud image folder.
 */
#include "update/versioncheck.h"

#include "model/mousetype.h"
#include "storage/paths.h"
#include "storage/safefile.h"
#include "update/firmwareimage.h"

#include <QCryptographicHash>
#include <QDir>

namespace VersionCheck {
bool softwareUpdateAvailable(const QString &serverVersion, const QString &ourVersion)
{
    return !serverVersion.isEmpty() && serverVersion != ourVersion;
}

int softwareWarning(int code, const QString &serverVersion, const QString &ourVersion, bool asked, bool notRemind)
{
    // A nonzero code is a failed check, shown only when the user asked.
    if (code != 0)
        return asked ? kSoftwareCheckFailed : 0;
    if (!softwareUpdateAvailable(serverVersion, ourVersion))
        return asked ? kSoftwareUpToDate : 0;
    if (asked)
        return kSoftwareUpdateAsked;
    // An offered update from an unasked check with do-not-remind set gives 0, while the same
    // answer to an asked check gives kSoftwareUpdateAsked.
    return notRemind ? 0 : kSoftwareUpdateOffered;
}

QString firmwareVersionText(int version) { return QStringLiteral("0.0.%1").arg(version); }

int firmwareWarning(int code, const QString &serverVersion, int mouseVersion)
{
    if (code != 0)
        return kFirmwareCheckFailed;
    bool number = false;
    // Whitespace is trimmed, so " 7 " reads as 7 and matches a mouse at 7. A server version that
    // is not a number counts as 0.
    const int server = serverVersion.trimmed().toInt(&number);
    return (number ? server : 0) == mouseVersion ? kFirmwareUpToDate : kFirmwareUpdateOffered;
}

QString downloadProblem(int mouseType, int httpStatus, const QByteArray &body, const Expected &expected)
{
    if (httpStatus < 200 || httpStatus > 299)
        return QStringLiteral("the server answered with HTTP status %1").arg(httpStatus);
    if (body.size() < kMinImageBytes)
        return QStringLiteral("the download is too small for an image (%1 bytes)").arg(body.size());
    // A NUC123 image must pass the same vector-table check as a file flashed from disk.
    if (flashesThroughNuc123(mouseType)) {
        const QString image = FirmwareImage::problem(body);
        if (!image.isEmpty())
            return image;
    } else {
        // The maker's tool reads its own format, which this program does not
        // know: the server's size and hash are the only check there is.
        if (body.size() > kMaxToolImageBytes)
            return QStringLiteral("the download is larger than %1 bytes").arg(kMaxToolImageBytes);
        if (expected.size < 0 || expected.sha256.isEmpty())
            return QStringLiteral("the server did not announce the image's size and SHA-256, so it cannot be checked");
    }
    // For NUC123 models the size and hash are optional and are checked only when announced.
    if (expected.size >= 0 && expected.size != body.size())
        return QStringLiteral("the download has %1 bytes, the server announced %2").arg(body.size()).arg(expected.size);
    // The hex digest is compared in any case, so an upper-case announcement matches.
    if (!expected.sha256.isEmpty() &&
        expected.sha256.compare(QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()),
                                Qt::CaseInsensitive) != 0)
        return QStringLiteral("the download does not match the server's SHA-256");
    return QString();
}

QString imageFolder(int mouseType, bool local)
{
    return QStringLiteral("%1/Update/%2/%3")
        .arg(KxPaths::dataRoot(), local ? QStringLiteral("Local") : QStringLiteral("Clouds"),
             modelFirmwareKey(mouseType));
}

QString imageFileName(int mouseType)
{
    return flashesThroughNuc123(mouseType) ? QStringLiteral("Nuc123.bin") : QStringLiteral("UpdateCodeTool.mtp");
}

QString storeDownload(int mouseType, int httpStatus, const QByteArray &body, const Expected &expected,
                      const QString &versionDate)
{
    const QString problem = downloadProblem(mouseType, httpStatus, body, expected);
    if (!problem.isEmpty())
        return problem;
    const QString folder = imageFolder(mouseType, false);
    // If the image write fails, the date file is not written.
    if (!KxSafeFile::writeAtomic(folder + QLatin1Char('/') + imageFileName(mouseType), body))
        return QStringLiteral("the image could not be stored in %1").arg(folder);
    // The date only describes the image; losing it loses nothing that matters.
    KxSafeFile::writeAtomic(folder + QStringLiteral("/versiondate.txt"), versionDate.toUtf8());
    return QString();
}
} // namespace VersionCheck
