#include "protocol/devicefactory.h"

#include "model/usbids.h"
#include "protocol/usbdriver510.h"
#include "protocol/usbdriver520.h"
#include "protocol/usbdrivermanger510.h"
#include "protocol/usbdrivermanger520.h"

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
};

const FamilyEntry kFamilies[] = {
    {Family::A, false, makeFamilyA},
    {Family::B, false, makeFamilyB<USBDriver_510, UsbDriverManger_510>},
    {Family::B, true, makeFamilyB<USBDriver_ZA430, UsbDriverManger_430>},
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
