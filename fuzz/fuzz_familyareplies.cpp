// What a family A mouse answers when its memory is read: a macro slot image,
// the button words, the CPI table and the whole profile record, as the driver
// and the pages decode them.
#include "model/mousetype.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/managerdata.h"
#include "protocol/familya/profilerecord.h"

#include "fuzzsupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = KxFuzz::bytesOf(data, size);

    // A macro slot as read back.
    const QList<MacroNode> nodes = FamilyA::decodeMacroSlot(bytes);
    KxFuzz::check(nodes.size() <= FamilyA::kMaxMacroRecords * 2 + 2);
    FamilyA::macroSlotLength(bytes);

    // The same bytes as a profile record.
    ProfileRecord record{};
    std::memcpy(&record, data, std::min(size, sizeof record));
    for (DWORD word : record.buttons) {
        ButtonChange change;
        FamilyA::decodeButtonWord(word, &change);
    }
    for (int type : {7, 8, 9, 10, 11, 12, 13, 15}) {
        FamilyAManager::recordProblem(type, record);
        USHORT raw[FamilyAManager::kCpiLevels] = {};
        std::memcpy(raw, data, std::min(size, sizeof raw));
        const BYTE highest = size > sizeof raw ? data[sizeof raw] : 0;
        KxFuzz::check(FamilyAManager::decodeCpiRaw(type, raw, highest).size() == FamilyAManager::kCpiLevels);
    }
    // A screen picture read from the mouse.
    if (size >= size_t(FamilyA::kPictureBytes))
        FamilyA::ByteArrToMonoImage(data, FamilyA::kPictureBytes);
    return 0;
}
