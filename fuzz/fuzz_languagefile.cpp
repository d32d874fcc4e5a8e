// The language file (Language/translate.json beside the program): the table of
// every language, read at start and whenever the language changes.
#include "storage/language.h"
#include "storage/paths.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = KxPaths::dataRoot() + QStringLiteral("/translate.json");
    KxFuzz::writeFile(path, KxFuzz::bytesOf(data, size));
    for (int index : {0, 1, 5, 11, -1}) {
        const QJsonArray table = readLanguageTable(path, index);
        setLanguageTable(table);
        // Texts are used with arguments wherever they are shown.
        for (int n : {0, 1, 38, 299, 680, 100000, -1}) {
            const QString shown = uiText(n).arg(QStringLiteral("x")).arg(7);
            Q_UNUSED(shown)
        }
    }
    return 0;
}
