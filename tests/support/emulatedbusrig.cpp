/*
 * setUpRig gives each test a fresh temporary data root and emulated bus; tearDownRig releases
 * everything in reverse order and resets the mouse type.
 */
#include "emulatedbusrig.h"

#include "device/dcdatahandle.h"
#include "logcapture.h"
#include "model/mousetype.h"
#include "storage/paths.h"

EmulatedBusRig::EmulatedBusRig() = default;
EmulatedBusRig::~EmulatedBusRig() = default;

void EmulatedBusRig::setUpRig()
{
    root = std::make_unique<QTemporaryDir>();
    KxPaths::setDataRootOverride(root->path());
    hid = std::make_unique<EmulatedHid>();
}

void EmulatedBusRig::tearDownRig()
{
    if (h)
        h->destroyUselessThings();
    h.reset();
    dev.reset();
    hid.reset();
    KxPaths::setDataRootOverride(QString());
    root.reset();
    MouseType = 0;
    // Drops the lines logged during this test so the next one starts with an empty log.
    takeLog();
}
