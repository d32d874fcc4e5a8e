// Macro files (MacroFiles/*.json): the whole-file read, the per-member readers
// and a read-modify-write of one member.
#include "storage/jsonhandle.h"
#include "storage/macronode.h"
#include "storage/paths.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const JsonHandle json;
    static const QString path = macroDirPath() + QStringLiteral("/fuzz.json");
    KxFuzz::writeFile(path, KxFuzz::bytesOf(data, size));

    const MacroFileData file = json.getMacroFile(path);
    KxFuzz::check(file.nodes.size() <= json.getMacroNodeCount(path));
    // Every node read must survive being written and read again.
    const QJsonArray array = JsonHandle::TurnMacroNodeListToJsonArray(file.nodes);
    for (int i = 0; i < file.nodes.size(); ++i)
        KxFuzz::check(MacroNode::fromJsonObject(array.at(i).toObject()) == file.nodes.at(i));
    json.getJsonArrayAt(path, 0);
    json.setMacroName(path, QStringLiteral("fuzz"));
    json.setMacroNodeList(path, file.nodes);
    return 0;
}
