#pragma once
// The emulated-mouse rig of the device tests: a virtual HID bus installed as
// the HID back end, emulated mice plugged into it, their firmware at hand, and
// family A pacing without waits. The shipped pacing is the transport's own
// concern; with it the tests would only be slower.
#include "emulator/familyafirmware.h"
#include "emulator/familybfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "platform/hid.h"
#include "transport/familyatransport.h"
#include "transport/familybtransport.h"

#include <QString>

#include <memory>

class USBDriver520;
class USBDriver_510;

// A new virtual bus, installed as the HID back end while the rig lives.
class EmulatedHid
{
public:
    EmulatedHid();
    EmulatedHid(const EmulatedHid &) = delete;
    EmulatedHid &operator=(const EmulatedHid &) = delete;

    VirtualHidBus *bus() const { return m_bus.get(); }
    std::shared_ptr<VirtualHidBus> sharedBus() const { return m_bus; }
    // Builds a device the way "--emulate" names it ("kx520", "kx520:receiver", ...) and plugs it.
    std::shared_ptr<VirtualHidDevice> plug(const QString &name);

private:
    std::shared_ptr<VirtualHidBus> m_bus;
    HidBackendScope m_scope; // declared after the bus: the back end is restored first
};

// Family A pacing that polls without waiting.
FamilyAPacing noWaitPacing();
// Family B without any pause (feature delays and the protocol's own).
FamilyBPacing noWaitPacingB();

// A family A driver for the mouse with these product ids, on its cable or
// through its receiver, with noWaitPacing(); not opened yet.
std::unique_ptr<USBDriver520> makeFamilyADriver(USHORT cablePid, USHORT receiverPid, bool receiver);

// The firmware behind an emulated family A device; null for any other device.
std::shared_ptr<FamilyAMouseFirmware> familyAMouseOf(const std::shared_ptr<VirtualHidDevice> &device);
std::shared_ptr<FamilyAReceiverFirmware> familyAReceiverOf(const std::shared_ptr<VirtualHidDevice> &device);

// A family B driver (USBDriver_ZA430 for the ZA430) for the model, with
// noWaitPacingB(); not opened yet.
std::unique_ptr<USBDriver_510> makeFamilyBDriver(int mouseType);
// The firmware behind an emulated family B device; null for any other device.
std::shared_ptr<FamilyBMouseFirmware> familyBMouseOf(const std::shared_ptr<VirtualHidDevice> &device);

// The little-endian word at an address of the mouse's memory.
DWORD memoryWord(const FamilyAMouseFirmware &firmware, quint32 address);
