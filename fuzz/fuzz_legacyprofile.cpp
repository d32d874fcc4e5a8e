// Raw family A profiles of earlier releases (AFile/Config1.txt) converted into
// JSON profile files, then read back as the program would after the upgrade.
#include "protocol/familya/profilefile.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include "fuzzsupport.h"

#include <cstring>

namespace {
constexpr int kType = 11; // KX520
constexpr int kHeaderBytes = kMouseDataSizeDizov + 4 * kMacroPositionsDizov;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const JsonHandle json;
    static const QString modelDir = configDirPath() + QStringLiteral("/MouseFile/") + modelFolderName(kType);
    // Each input starts from an empty model folder: a converted profile is
    // merged into an existing JSON file, which would carry one input into the next.
    QDir(modelDir).removeRecursively();
    KxFuzz::writeFile(modelDir + QStringLiteral("/AFile/Config1.txt"), KxFuzz::bytesOf(data, size));

    const bool converted = FamilyA::TurnOldTxtFileToNewJsonFile(json, kType);
    if (converted) {
        // Only a file with the whole header is converted, and its record is kept byte for byte.
        KxFuzz::check(size >= size_t(kHeaderBytes));
        const MouseDataDizov record = FamilyA::getMouseData_Dizov(json, kType, 1);
        KxFuzz::check(std::memcmp(record.data(), data, record.size()) == 0);
    }
    for (int i = 0; i < kMacroPositionsDizov; ++i) {
        const MacroBlockDizov block = FamilyA::getMacroData_Dizov(json, kType, 1, i);
        const int macroSize = block[0] | (block[1] << 8);
        KxFuzz::check(macroSize == 0 || isUsableMacroSizeDizov(macroSize));
    }
    return 0;
}
