/*
 * Builds a model's manager and driver pair by looking up its family and driver variant in a small
 * table. The same table supplies each family's macro encoder rules. The family A builder gives its
 * driver both the cable and the receiver ids plus the link mode, while the family B builder gives
 * its driver only the cable id. In both builders the manager receives the driver through
 * SetUSBDriver.
 */
#include "protocol/devicefactory.h"

#include "model/usbids.h"
#include "protocol/familya/managerdata.h"
#include "protocol/familya/usbdriver520.h"
#include "protocol/familya/usbdrivermanger520.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/usbdriver510.h"
#include "protocol/familyb/usbdrivermanger510.h"

namespace {
DevicePair makeFamilyA(const ModelInfo &model, const DeviceLink &link)
{
    auto *driver = new USBDriver520();
    driver->SetPacing(link.familyAPacing);
    // The driver looks for either link of the model and opens the one it was found on.
    driver->SetWiredWirelessString(deviceIdString(VENDOR_ID, model.cablePid),
                                   deviceIdString(VENDOR_ID, model.receiverPid));
    driver->SetLinkMode(link.throughReceiver ? FamilyATransport::LinkReceiver : FamilyATransport::LinkCable);
    auto *manager = new UsbDriverManger520();
    manager->SetUSBDriver(driver);
    return {manager, driver};
}

template <typename Driver, typename Manager> DevicePair makeFamilyB(const ModelInfo &model, const DeviceLink &link)
{
    auto *driver = new Driver(model.type);
    driver->SetPacing(link.familyBPacing);
    driver->SetVidPid(VENDOR_ID, model.cablePid);
    auto *manager = new Manager(model.type);
    manager->SetUSBDriver(driver);
    return {manager, driver};
}

struct FamilyEntry {
    Family family;
    bool variant; // the model row's driverVariant
    DevicePair (*make)(const ModelInfo &, const DeviceLink &);
    // The macro encoder's rules: encoded bytes (-1: too long) and the key recorded.
    int (*macroBytes)(const QList<MacroNode> &);
    int (*macroKey)(int vk);
};

// Rows are matched on family and variant together, and both family B rows share the same macro
// rules.
const FamilyEntry kFamilies[] = {
    {Family::A, false, makeFamilyA, FamilyAManager::macroEncodedBytes, FamilyAManager::macroRecordedKey},
    {Family::B, false, makeFamilyB<USBDriver_510, UsbDriverManger_510>, FamilyB::macroEncodedBytes,
     FamilyB::macroRecordedKey},
    {Family::B, true, makeFamilyB<USBDriver_ZA430, UsbDriverManger_430>, FamilyB::macroEncodedBytes,
     FamilyB::macroRecordedKey},
};

const FamilyEntry *entryFor(const ModelInfo &model)
{
    for (const FamilyEntry &e : kFamilies)
        if (e.family == model.family && e.variant == model.driverVariant)
            return &e;
    return nullptr;
}
} // namespace

DevicePair createDevicePair(const ModelInfo &model, const DeviceLink &link)
{
    const FamilyEntry *entry = entryFor(model);
    return entry ? entry->make(model, link) : DevicePair{};
}

bool hasDevicePair(const ModelInfo &model) { return entryFor(model) != nullptr; }

namespace MacroRules {
namespace {
// The families that must hold the macro: the model's, or all without a mouse.
QList<const FamilyEntry *> familiesFor(int mouseType)
{
    QList<const FamilyEntry *> entries;
    const ModelInfo *model = modelByType(mouseType);
    // A known model whose family has no row yields an empty list. In that case encodedBytes
    // returns 0 and recordedKey returns the key unchanged. Any type without a model, not only 0,
    // asks every row.
    if (model) {
        if (const FamilyEntry *e = entryFor(*model))
            entries << e;
        return entries;
    }
    for (const FamilyEntry &e : kFamilies)
        entries << &e;
    return entries;
}
} // namespace

int encodedBytes(int mouseType, const QList<MacroNode> &nodes)
{
    int bytes = 0;
    for (const FamilyEntry *e : familiesFor(mouseType)) {
        const int b = e->macroBytes(nodes);
        if (b < 0)
            return -1;
        // The largest count is kept so the macro fits whichever family writes it, and a -1 from
        // any row ends the search.
        bytes = qMax(bytes, b);
    }
    return bytes;
}

int recordedKey(int mouseType, int vk)
{
    int key = vk;
    for (const FamilyEntry *e : familiesFor(mouseType)) {
        // Each row maps the previous row's result, so with no mouse the key passes through every
        // row in turn, including family B's rule twice. A 0 from any row stops the chain.
        const int k = e->macroKey(key);
        if (k == 0)
            return 0;
        key = k;
    }
    return key;
}
} // namespace MacroRules
