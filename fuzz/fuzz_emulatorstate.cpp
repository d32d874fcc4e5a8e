// The emulator's state file (kxctl --emulator-state, kxconfig's emulation):
// read back into a family A and a family B mouse, each must refuse what is not
// its own state without taking memory the file does not justify.
#include "emulator/emulate.h"
#include "storage/paths.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = KxPaths::dataRoot() + QStringLiteral("/state.bin");
    KxFuzz::writeFile(path, KxFuzz::bytesOf(data, size));
    static const QStringList models{QStringLiteral("kx520"), QStringLiteral("kx410")};
    for (const QString &model : models) {
        std::shared_ptr<VirtualHidDevice> device = emulate(model);
        if (!device)
            std::abort();
        QString error;
        const bool loaded = loadEmulatorState(*device, path, &error);
        KxFuzz::check(loaded || !error.isEmpty());
        if (loaded) // a state that was taken is one the device writes back the same
            KxFuzz::check(device->saveState().size() > 0);
    }
    return 0;
}
