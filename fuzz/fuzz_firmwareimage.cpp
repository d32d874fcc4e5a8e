// Firmware images, from a file the user chose and from the update service:
// the NUC123 checks, and the download checks of both kinds of model.
#include "model/mousetype.h"
#include "storage/paths.h"
#include "update/firmwareimage.h"
#include "update/versioncheck.h"

#include "fuzzsupport.h"

#include <QCryptographicHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray image = KxFuzz::bytesOf(data, size);
    const bool flashable = FirmwareImage::problem(image).isEmpty();
    KxFuzz::check(!flashable || (image.size() > 0 && image.size() <= FirmwareImage::kFlashSize));

    static const QString path = KxPaths::dataRoot() + QStringLiteral("/image.bin");
    KxFuzz::writeFile(path, image);
    QString error;
    const QByteArray loaded = FirmwareImage::load(path, &error);
    KxFuzz::check(loaded.isEmpty() ? !error.isEmpty() : loaded == image && flashable);

    // A NUC123 model (7) and one the maker's tool updates (2), with and without
    // the server's announcement.
    const VersionCheck::Expected announced{
        image.size(), QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex())};
    for (int type : {7, 2}) {
        const bool nuc123 = flashesThroughNuc123(type);
        const QString withAnnouncement = VersionCheck::downloadProblem(type, 200, image, announced);
        const QString without = VersionCheck::downloadProblem(type, 200, image, {});
        if (nuc123)
            KxFuzz::check(withAnnouncement.isEmpty() == (flashable && image.size() >= VersionCheck::kMinImageBytes));
        else
            KxFuzz::check(!without.isEmpty());
    }
    return 0;
}
