#pragma once
// The NUC123 boot loader of the family A models, the mouse's side of the
// flashing exchange, written from the wire description alone.
//
// Every transfer is 65 bytes: report id 0, then 64 bytes, little-endian.
// Host to device: command (4 bytes), packet number (4), 56 bytes of data.
//   A4 sync packet number    data: the number again
//   A0 update the flash      data: start address, total length, first 48 bytes
//   00 continuation          data: the next 56 bytes (fewer count in the last one)
//   FF discard last packet   the last packet's bytes are dropped from the flash
//   AB run the application   no reply; the application device comes back
// Device to host (every command but AB): 16-bit sum of the 64 bytes received,
// two zero bytes, the packet number + 1, zeros.
//
// A VirtualNuc123Flasher ties one application device (a family A cable mouse)
// to its boot loader on one bus: BA A8 on the mouse makes the mouse leave the
// bus and, after the appearance delay, the boot loader arrive; AB brings the
// mouse back reporting the version of the new image (its word at 0x1C, a
// reserved entry of the Cortex-M0 vector table that our images stamp).
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"

#include <QByteArray>

#include <memory>

class VirtualNuc123BootLoader;

class VirtualNuc123Flasher : public std::enable_shared_from_this<VirtualNuc123Flasher>
{
public:
    static constexpr int kFlashSize = 0x20000;
    static constexpr int kNever = -1;

    // Faults, each on the n-th packet the boot loader receives (1 = the first,
    // counted from when the faults were set; 0 = off).
    struct Faults {
        int badChecksumOnPacket = 0; // the reply's checksum is off by one
        int badChecksumTimes = 1;    // how many packets in a row from there
        int shortReplyOnPacket = 0;  // a 10-byte reply
        int stalePacketOnPacket = 0; // the reply repeats the previous packet number
        int stallFromPacket = 0;     // no reply from this packet on (silence: 1)
    };

    // Ties app (plugged or not) to a new boot loader on bus. appearDelayMs: how
    // long after BA A8 the boot loader arrives (kNever: it never does).
    static std::shared_ptr<VirtualNuc123Flasher> attach(const std::shared_ptr<VirtualHidBus> &bus,
                                                        const std::shared_ptr<VirtualFamilyAMouse> &app,
                                                        int appearDelayMs);

    std::shared_ptr<VirtualNuc123BootLoader> bootLoader() const { return m_boot; }
    std::shared_ptr<VirtualFamilyAMouse> application() const { return m_app.lock(); }

    void setAppearDelay(int ms);
    // How long after AB the application device comes back (kNever: it does not).
    void setReturnDelay(int ms);
    void setFaults(const Faults &faults);
    // The mouse starts in its boot loader: the application is off the bus.
    void startInBootLoader();

    // What the flash holds: the bytes written from the start address, as long as
    // the last update command announced.
    QByteArray flash() const;
    // Number of BA A8 switches the mouse received.
    int switchCount() const;

private:
    friend class VirtualNuc123BootLoader;
    VirtualNuc123Flasher() = default;
    void onSwitch(); // device lock of the application held
    // Device lock of the boot loader held; false when the application does not come back.
    bool onRun(int version);
    // Runs fn on a thread of its own after ms (the bus and devices lock themselves).
    static void later(int ms, std::function<void()> fn);

    std::weak_ptr<VirtualHidBus> m_bus;
    std::weak_ptr<VirtualFamilyAMouse> m_app;
    std::shared_ptr<VirtualNuc123BootLoader> m_boot;
    mutable QMutex m_mutex;
    int m_appearDelay = 0;
    int m_returnDelay = 0;
    int m_switches = 0;
};

class VirtualNuc123BootLoader : public VirtualHidDevice
{
public:
    explicit VirtualNuc123BootLoader(std::weak_ptr<VirtualNuc123Flasher> owner);

    void setFaults(const VirtualNuc123Flasher::Faults &faults);
    QByteArray flash() const;
    // Packets received since the faults were last set.
    int packetCount() const;

protected:
    bool onOutputReport(int iface, const QByteArray &report) override;

private:
    void reply(const QByteArray &packet, quint32 number, int packetIndex);

    std::weak_ptr<VirtualNuc123Flasher> m_owner;
    VirtualNuc123Flasher::Faults m_faults;
    QByteArray m_flash = QByteArray(VirtualNuc123Flasher::kFlashSize, char(0xFF));
    quint32 m_start = 0;
    quint32 m_length = 0;
    quint32 m_written = 0;   // bytes of the image received so far
    quint32 m_lastChunk = 0; // bytes the last packet wrote (FF drops them)
    quint32 m_lastReplyNumber = 0;
    int m_packets = 0;
};
