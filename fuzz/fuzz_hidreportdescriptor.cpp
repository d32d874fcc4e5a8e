// HID report descriptors come from the device: any byte string must parse
// without reading past the end, and what was parsed must be consistent.
#include "platform/hidreportdescriptor.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HidReportDescriptor d = HidReportDescriptor::parse(KxFuzz::bytesOf(data, size));
    KxFuzz::check(d.ok == d.error.isEmpty());
    for (const HidCollectionInfo &c : d.collections) {
        KxFuzz::check(d.findCollection(c.usagePage, c.usage) != nullptr);
        for (HidReportKind kind : {HidReportKind::Input, HidReportKind::Output, HidReportKind::Feature}) {
            for (const HidReportInfo &r : c.list(kind)) {
                // The id byte is always counted; the parser caps reports at 64 KiB.
                KxFuzz::check(r.length >= 1 && r.length <= 64 * 1024 + 1);
                KxFuzz::check(c.find(kind, r.id) != nullptr);
                KxFuzz::check(c.maxLength(kind) >= r.length);
            }
        }
    }
    return 0;
}
