/*
 * Helpers build emulated mice on a virtual HID bus of their own, family A and B drivers with
 * pacing that never waits, and accessors that reach the firmware behind an emulated device.
 * EmulatedHid owns the bus and keeps it installed as the HID back end through its scope member,
 * and plug() builds a device from its name and attaches it. The drivers come back configured but
 * not opened, so a test plugs its device before opening one. The firmware accessors return null
 * for a device of the other family.
 */
#include "emulatedmouse.h"

#include "emulator/emulate.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/usbdriver520.h"
#include "protocol/familyb/usbdriver510.h"

// m_scope is built from m_bus, which works only because m_bus is declared, and so constructed,
// first.
EmulatedHid::EmulatedHid() : m_bus(std::make_shared<VirtualHidBus>()), m_scope(m_bus) {}

std::shared_ptr<VirtualHidDevice> EmulatedHid::plug(const QString &name)
{
    auto device = emulate(name);
    m_bus->plug(device);
    return device;
}

FamilyAPacing noWaitPacing()
{
    // Only the poll delay is cleared; the poll and attempt counts keep the values FamilyAPacing
    // starts with.
    FamilyAPacing pacing;
    pacing.pollDelayMs = 0;
    return pacing;
}

std::unique_ptr<USBDriver520> makeFamilyADriver(USHORT cablePid, USHORT receiverPid, bool receiver)
{
    auto driver = std::make_unique<USBDriver520>();
    driver->SetWiredWirelessString(deviceIdString(VENDOR_ID, cablePid), deviceIdString(VENDOR_ID, receiverPid));
    // Link mode 1 talks through the receiver's id and 0 through the cable's.
    driver->SetLinkMode(receiver ? 1 : 0);
    driver->SetPacing(noWaitPacing());
    return driver;
}

std::shared_ptr<FamilyAMouseFirmware> familyAMouseOf(const std::shared_ptr<VirtualHidDevice> &device)
{
    // dynamic_pointer_cast yields null for any other device type, and the check turns that into a
    // null result instead of a dereference.
    auto mouse = std::dynamic_pointer_cast<VirtualFamilyAMouse>(device);
    return mouse ? std::dynamic_pointer_cast<FamilyAMouseFirmware>(mouse->mouseFirmware()) : nullptr;
}

std::shared_ptr<FamilyAReceiverFirmware> familyAReceiverOf(const std::shared_ptr<VirtualHidDevice> &device)
{
    auto mouse = std::dynamic_pointer_cast<VirtualFamilyAMouse>(device);
    return mouse ? std::dynamic_pointer_cast<FamilyAReceiverFirmware>(mouse->receiverFirmware()) : nullptr;
}

DWORD memoryWord(const FamilyAMouseFirmware &firmware, quint32 address)
{
    const QByteArray b = firmware.memory(address, 4);
    // Each byte is cast to BYTE first so that a char above 0x7F is not sign-extended; bytes 78 56
    // 34 12 give 0x12345678.
    return DWORD(BYTE(b[0])) | DWORD(BYTE(b[1])) << 8 | DWORD(BYTE(b[2])) << 16 | DWORD(BYTE(b[3])) << 24;
}

FamilyBPacing noWaitPacingB()
{
    FamilyBPacing pacing;
    pacing.featureDelayMs = 0;
    pacing.shortPauseMs = 0;
    pacing.longPauseMs = 0;
    return pacing;
}

std::unique_ptr<USBDriver_510> makeFamilyBDriver(int mouseType)
{
    const ModelInfo *model = modelByType(mouseType);
    // A known model with a nonzero driverVariant gets the ZA430 driver; an unknown type gets the
    // base driver with product id 0.
    std::unique_ptr<USBDriver_510> driver = model && model->driverVariant ? std::make_unique<USBDriver_ZA430>(mouseType)
                                                                          : std::make_unique<USBDriver_510>(mouseType);
    driver->SetVidPid(VENDOR_ID, model ? model->cablePid : 0);
    driver->SetPacing(noWaitPacingB());
    return driver;
}

std::shared_ptr<FamilyBMouseFirmware> familyBMouseOf(const std::shared_ptr<VirtualHidDevice> &device)
{
    auto mouse = std::dynamic_pointer_cast<VirtualFamilyBMouse>(device);
    return mouse ? std::dynamic_pointer_cast<FamilyBMouseFirmware>(mouse->firmware()) : nullptr;
}
