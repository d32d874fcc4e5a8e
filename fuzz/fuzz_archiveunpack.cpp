// Archives from the web service, as a restore unpacks them: the entry checks
// before anything is written, the capped extraction and the folder swap.
#include "cloud/archiveunpack.h"
#include "storage/paths.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString target = macroDirPath();
    ArchiveUnpack::Limits limits;
    limits.maxEntries = 200;
    limits.maxTotalBytes = 1024 * 1024;
    QString error;
    int files = -1;
    const bool ok = ArchiveUnpack::replaceFolder(KxFuzz::bytesOf(data, size), target, &error, limits, &files);
    KxFuzz::check(ok ? files >= 0 && QFileInfo(target).isDir() : !error.isEmpty());
    // Whatever happened, no staging or previous folder is left beside the target,
    // and nothing was written next to it.
    const QStringList beside =
        QDir(KxPaths::dataRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    KxFuzz::check(beside.isEmpty() || beside == QStringList{QStringLiteral("MacroFiles")});
    return 0;
}
