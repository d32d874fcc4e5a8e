#pragma once
// The virtual HID bus: a HID back end (platform/hid.h) whose devices are
// VirtualHidDevice objects. Install it with setHidBackend() (or a
// HidBackendScope) and everything above the HID layer runs unchanged against
// emulated mice. Devices can be plugged and unplugged at any time from any
// thread; an unplugged device fails every transfer on handles opened before,
// and is gone from enumeration.
//
// Paths look like "emu:EMU0003:1" (device serial, interface index).
#include "emulator/virtualhiddevice.h"
#include "platform/hid.h"

#include <QMutex>
#include <QVector>

#include <memory>

class VirtualHidBus : public HidBackend
{
public:
    VirtualHidBus() = default;
    ~VirtualHidBus() override = default;

    QString name() const override { return QStringLiteral("emulator"); }
    QVector<HidInterfaceInfo> enumerate(USHORT vendorId = 0, USHORT productId = 0) override;
    HidOpenResult open(const QString &path) override;
    // Wakes on every plug and unplug, the device's own included.
    std::unique_ptr<HidHotplugMonitor> createHotplugMonitor() override { return m_changes->createMonitor(); }

    // Plugs a device in (adding it to the bus if new). Returns the device for chaining.
    std::shared_ptr<VirtualHidDevice> plug(const std::shared_ptr<VirtualHidDevice> &device);
    void unplug(const std::shared_ptr<VirtualHidDevice> &device);
    void unplugAll();
    // Every device ever plugged in and not removed, plugged or not.
    QVector<std::shared_ptr<VirtualHidDevice>> devices() const;
    // Takes a device off the bus entirely (unplugging it first).
    void remove(const std::shared_ptr<VirtualHidDevice> &device);

    static QString pathFor(const VirtualHidDevice &device, int interfaceIndex);

private:
    mutable QMutex m_mutex;
    QVector<std::shared_ptr<VirtualHidDevice>> m_devices;
    std::shared_ptr<HidChangeBroadcast> m_changes = std::make_shared<HidChangeBroadcast>();
};
