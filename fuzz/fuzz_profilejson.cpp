// Profile files (ConfigJsonFile/Config<n>.json) are read back for both
// families: the record, every macro position and a read-modify-write save.
#include "protocol/familya/profilefile.h"
#include "protocol/familyb/profilefile.h"
#include "storage/jsonhandle.h"

#include "fuzzsupport.h"

namespace {
constexpr int kFamilyAType = 11; // KX520
constexpr int kFamilyBType = 2;  // KX420
constexpr int kConfig = 1;
// Each read parses the whole file, so only the first, second and last
// position and the two just outside the range.
const int kPositionsA[] = {-1, 0, 1, kMacroPositionsDizov - 1, kMacroPositionsDizov};
const int kPositionsB[] = {-1, 0, 1, kMacroPositionsRoroz - 1, kMacroPositionsRoroz};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const JsonHandle json;
    const QByteArray bytes = KxFuzz::bytesOf(data, size);

    const QString pathA = JsonHandle::currentConfigJsonFilePath(kFamilyAType, kConfig);
    KxFuzz::writeFile(pathA, bytes);
    FamilyA::getMouseData_Dizov(json, kFamilyAType, kConfig);
    for (int i : kPositionsA) {
        const MacroBlockDizov block = FamilyA::getMacroData_Dizov(json, kFamilyAType, kConfig, i);
        // What is handed to the mouse is either empty or a block it can hold.
        const int macroSize = block[0] | (block[1] << 8);
        KxFuzz::check(macroSize == 0 || isUsableMacroSizeDizov(macroSize));
        FamilyA::turnMacroDataToJsonObject_Dizov(block);
    }
    // Read-modify-write over whatever the file holds (cheaper than a whole record).
    FamilyA::saveMacroData_Dizov(json, MacroBlockDizov{}, 0, kFamilyAType, kConfig);

    const QString pathB = JsonHandle::currentConfigJsonFilePath(kFamilyBType, kConfig);
    KxFuzz::writeFile(pathB, bytes);
    for (int i : kPositionsB) {
        const MacroDataRoroz macro = FamilyB::getMacroData_Roroz(json, kFamilyBType, kConfig, i);
        KxFuzz::check(macro.items.size() <= 511);
        FamilyB::turnMacroDataToJsonObject_Roroz(macro);
    }
    FamilyB::saveMacroData_Roroz(json, MacroDataRoroz{}, 0, kFamilyBType, kConfig);
    // Replaces a damaged file with the defaults, so it comes last.
    KxFuzz::writeFile(pathB, bytes);
    FamilyB::getMouseData_Roroz(json, kFamilyBType, kConfig);
    return 0;
}
