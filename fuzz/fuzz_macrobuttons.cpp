// The record of macros on buttons (MacroButtons.json): every reader and writer
// over any file content. What it names always lies below the macro folder, and
// what is written reads back.
#include "storage/jsonhandle.h"
#include "storage/macroassignments.h"
#include "storage/paths.h"

#include "fuzzsupport.h"

namespace {
constexpr int kType = 11; // KX520
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = MacroAssignments::recordFilePath(kType);
    const QString folder = QFileInfo(path).absolutePath();
    const QString macros = macroDirPath() + QLatin1Char('/');
    KxFuzz::writeFile(path, KxFuzz::bytesOf(data, size));

    for (int c = MacroAssignments::kFirstConfiguration; c <= MacroAssignments::kLastConfiguration; ++c)
        for (int button : {4, 6, 7})
            for (const QString &file : MacroAssignments::macrosOn(kType, c, button))
                KxFuzz::check(file.startsWith(macros) && !file.contains(QLatin1String("/../")));
    const QString mine = macros + QStringLiteral("PlayerCustom/mine.json");
    MacroAssignments::placesOf(mine);
    MacroAssignments::hasUnrecordedConfigurations();

    KxFuzz::writeFile(path, KxFuzz::bytesOf(data, size));
    if (MacroAssignments::setMacrosOn(kType, 2, 7, {mine})) {
        KxFuzz::check(MacroAssignments::macrosOn(kType, 2, 7) == QStringList{mine});
        KxFuzz::check(MacroAssignments::forgetMacro(mine));
        KxFuzz::check(MacroAssignments::macrosOn(kType, 2, 7).isEmpty());
    }

    // Damaged inputs are kept aside: keep the scratch folder and the notices small.
    for (const QString &kept : QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files))
        QFile::remove(folder + QLatin1Char('/') + kept);
    JsonHandle::takeDamagedFileNotices();
    return 0;
}
