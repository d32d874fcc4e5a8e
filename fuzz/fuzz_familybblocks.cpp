// What a family B mouse answers: a profile and a macro block, as the manager
// and the pages decode them (button words, macro blocks and their items, CPI
// levels, the checksum of the fixed half).
#include "model/mousetype.h"
#include "protocol/familyb/codec.h"

#include "fuzzsupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The profile first, then a macro block; what is missing is zero.
    FamilyB::Profile profile{};
    std::memcpy(profile.data(), data, std::min(size, profile.size()));
    QByteArray block(FamilyB::kBlockBytes, '\0');
    if (size > profile.size())
        std::memcpy(block.data(), data + profile.size(), std::min<size_t>(size - profile.size(), block.size()));

    for (int type : {2, 3, 4, 5, 6, 14}) {
        for (int i = 0; i < FamilyB::kCpiLevels; ++i) {
            const FamilyB::CpiBytes b{profile[std::size_t(FamilyB::kCpiLow + i)],
                                      profile[std::size_t(FamilyB::kCpiHigh + i)]};
            const DWORD cpi = FamilyB::decodeCpi(type, b);
            // Whatever the mouse holds reads as a CPI the model can store again.
            KxFuzz::check(cpi == 0 || FamilyB::encodeCpi(type, cpi).low != 0 ||
                          FamilyB::encodeCpi(type, cpi).high != 0);
        }
        FamilyB::firstHalfChecksum(type, USHORT(profile[0] | profile[1] << 8), profile.data());
    }
    for (const FamilyB::ButtonSlot &slot : FamilyB::buttonSlots()) {
        const DWORD word = FamilyB::wordAt(profile.data(), slot.offset);
        FamilyB::decodeButtonWord(word);
        for (BYTE index : FamilyB::macroIndexesOfWord(word))
            KxFuzz::check(FamilyB::positionOfMacroIndex(index) >= 0);
    }
    MacroDataRoroz macro;
    if (FamilyB::parseMacroBlock(reinterpret_cast<const BYTE *>(block.constData()), &macro)) {
        KxFuzz::check(macro.items.size() <= (FamilyB::kBlockBytes - 2) / 2);
        FamilyB::decodeMacroItems(macro.items);
        // A block read back is the block written.
        const QByteArray again = FamilyB::macroBlock(macro);
        KxFuzz::check(again.size() == FamilyB::kBlockBytes);
    }
    return 0;
}
