#pragma once
// Building the standard emulated devices by name, and the process-wide bus
// that "--emulate" installs.
//
// Device names (model keys as in the model table):
//   "kx520"            family A mouse on its cable (or a family B mouse: "kx510")
//   "kx520:receiver"   family A receiver with the mouse behind it
//   "kx520:receiver=ra440" a KX520 receiver paired with an RA440 (another model)
//   "ra440:update"     a mouse in firmware-update mode (PID_UPDATE_MODE, the model
//                      name in its product string)
//   "kx510:boot"       the boot-loader device, release number = the mouse's product id
//   "kx520:bootloader" a NUC123 model waiting in its boot loader, ready to be
//                      flashed (kxctl update-firmware, the repair button)
#include "emulator/firmware.h"
#include "emulator/virtualhidbus.h"

#include <QString>
#include <QStringList>

#include <memory>

// Builds one device (not plugged). Null with *error set for an unknown name.
std::shared_ptr<VirtualHidDevice> emulate(const QString &name, QString *error = nullptr);

// The firmwares the factory puts into new devices. Replace the bodies of these
// (emulate.cpp) to plug in a fuller firmware; everything else follows.
std::shared_ptr<FamilyAFirmware> makeFamilyAMouseFirmware(int mouseType);
std::shared_ptr<FamilyAFirmware> makeFamilyAReceiverFirmware(int mouseType,
                                                             const std::shared_ptr<FamilyAFirmware> &mouse);
// releaseNumber: the device's; a family B profile checksum depends on it.
std::shared_ptr<FamilyBFirmware> makeFamilyBFirmware(int mouseType, USHORT releaseNumber = 0x0102);

// The process-wide emulator bus (created on first use; not installed by itself).
std::shared_ptr<VirtualHidBus> emulatorBus();
// Installs emulatorBus() as the HID back end and plugs a device for each name.
// On an unknown name nothing is installed and *error says why.
bool installEmulator(const QStringList &names, QString *error = nullptr);

// Keeps a device's firmware memory in a file between runs (written atomically).
// A path that exists but is not a regular file (pipe, folder, device) is refused.
bool saveEmulatorState(const VirtualHidDevice &device, const QString &path, QString *error = nullptr);
// Loads it back; a missing file is not an error (the device keeps its factory
// state), one that is not a regular file is.
// A file over kMaxEmulatorStateBytes is refused unread.
constexpr qint64 kMaxEmulatorStateBytes = 1024 * 1024;
bool loadEmulatorState(VirtualHidDevice &device, const QString &path, QString *error = nullptr);
