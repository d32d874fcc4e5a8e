/*
 * Emulates the NUC123 boot loader's side of the flashing exchange, and the switching between it
 * and the family A mouse on a virtual bus. VirtualNuc123Flasher owns the boot loader device and
 * holds the bus and the mouse weakly. The mouse's BA A8 switch reaches onSwitch, which plugs the
 * boot loader in after the appearance delay. The boot loader's AB command reaches onRun, which
 * plugs the mouse back in after the return delay. Delayed plugs run on detached threads and lock
 * weak pointers first, so a bus or device destroyed in the meantime turns them into no-ops.
 */
#include "emulator/nuc123bootloader.h"

#include "emulator/descriptors.h"
#include "emulator/familyafirmware.h"
#include "model/usbids.h"

#include <QThread>
#include <QtEndian>

#include <thread>

namespace {
constexpr int kPacket = 64; // bytes after the report id
// An A0 packet spends 16 bytes on command, number, start and length, leaving 48 for data; a
// continuation packet spends 8, leaving 56.
constexpr int kFirstChunk = 48;
constexpr int kChunk = 56;
// Byte offset of the version word inside the image, read when AB runs.
constexpr int kVersionOffset = 0x1C;

// Reads a little-endian word at offset; callers keep offset + 4 inside the buffer.
quint32 word(const QByteArray &packet, int offset) { return qFromLittleEndian<quint32>(packet.constData() + offset); }
} // namespace

std::shared_ptr<VirtualNuc123Flasher> VirtualNuc123Flasher::attach(const std::shared_ptr<VirtualHidBus> &bus,
                                                                   const std::shared_ptr<VirtualFamilyAMouse> &app,
                                                                   int appearDelayMs)
{
    // make_shared cannot reach the private constructor, hence plain new; the switch lambda below
    // holds f strongly, so the flasher lives as long as the mouse keeps that callback.
    std::shared_ptr<VirtualNuc123Flasher> f(new VirtualNuc123Flasher);
    f->m_bus = bus;
    f->m_app = app;
    f->m_appearDelay = appearDelayMs;
    // The boot loader gets only a weak pointer back to f, so the two do not keep each other alive.
    f->m_boot = std::make_shared<VirtualNuc123BootLoader>(f);
    // The mouse keeps its boot loader alive; the boot loader knows it only weakly.
    app->setBootLoaderSwitch([f] { f->onSwitch(); });
    return f;
}

void VirtualNuc123Flasher::setAppearDelay(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_appearDelay = ms;
}

void VirtualNuc123Flasher::setReturnDelay(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_returnDelay = ms;
}

void VirtualNuc123Flasher::setFaults(const Faults &faults) { m_boot->setFaults(faults); }

void VirtualNuc123Flasher::startInBootLoader()
{
    auto bus = m_bus.lock();
    if (!bus)
        return;
    if (auto app = m_app.lock()) {
        // Plugging and then unplugging puts the mouse in the bus's device list and gives it the
        // bus's presence observer, while leaving it off the bus so that only the boot loader is
        // enumerable.
        bus->plug(app);
        bus->unplug(app);
    }
    bus->plug(m_boot);
}

QByteArray VirtualNuc123Flasher::flash() const { return m_boot->flash(); }

int VirtualNuc123Flasher::switchCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_switches;
}

void VirtualNuc123Flasher::later(int ms, std::function<void()> fn)
{
    // The thread is detached and owns copies of ms and fn; nothing waits for it, and both callers
    // pass lambdas holding only weak pointers.
    std::thread([ms, fn] {
        if (ms > 0)
            QThread::msleep(ulong(ms));
        fn();
    }).detach();
}

void VirtualNuc123Flasher::onSwitch()
{
    int delay;
    {
        QMutexLocker lock(&m_mutex);
        ++m_switches;
        delay = m_appearDelay;
    }
    // The switch has already been counted, so switchCount includes requests that never bring up a
    // boot loader.
    if (delay == kNever)
        return;
    std::weak_ptr<VirtualHidBus> bus = m_bus;
    std::weak_ptr<VirtualNuc123BootLoader> boot = m_boot;
    // Deferred even when delay is 0: onSwitch runs under the mouse's device lock, so the plug
    // happens on the thread from later instead.
    later(delay, [bus, boot] {
        auto b = bus.lock();
        auto d = boot.lock();
        if (b && d)
            b->plug(d);
    });
}

bool VirtualNuc123Flasher::onRun(int version)
{
    int delay;
    {
        QMutexLocker lock(&m_mutex);
        delay = m_returnDelay;
    }
    // False tells the boot loader to stay on the bus.
    if (delay == kNever)
        return false;
    std::weak_ptr<VirtualHidBus> bus = m_bus;
    std::weak_ptr<VirtualFamilyAMouse> app = m_app;
    later(delay, [bus, app, version] {
        auto b = bus.lock();
        auto a = app.lock();
        if (!b || !a)
            return;
        // version is -1 when the image was too short to hold the word at 0x1C, and the mouse then
        // keeps its old version; 0x00010203 is stored as bytes 03 02 01 00.
        if (version >= 0) {
            // If the firmware is not a FamilyAMouseFirmware, no version is set, but the mouse is
            // still plugged back in.
            auto firmware = std::dynamic_pointer_cast<FamilyAMouseFirmware>(a->mouseFirmware());
            if (firmware) {
                QByteArray v(4, '\0');
                qToLittleEndian<quint32>(quint32(version), v.data());
                firmware->setFirmwareVersion(v);
            }
        }
        b->plug(a);
    });
    return true;
}

VirtualNuc123BootLoader::VirtualNuc123BootLoader(std::weak_ptr<VirtualNuc123Flasher> owner)
    : VirtualHidDevice(NUC123_BOOT_VENDOR_ID, NUC123_BOOT_PRODUCT_ID, 0x0100, QStringLiteral("NUC123 ISP"),
                       {VirtualDescriptors::vendorPlain64(0xFF00, 0x0001)}),
      m_owner(std::move(owner))
{
}

void VirtualNuc123BootLoader::setFaults(const VirtualNuc123Flasher::Faults &faults)
{
    QMutexLocker lock(&m_mutex);
    m_faults = faults;
    // Resetting the count makes fault indexes start again at 1 with the next packet.
    m_packets = 0;
}

QByteArray VirtualNuc123BootLoader::flash() const
{
    QMutexLocker lock(&m_mutex);
    // Returns only the span named by the last A0 command; bytes outside it keep their initial 0xFF
    // or older writes.
    return m_flash.mid(int(m_start), int(m_length));
}

int VirtualNuc123BootLoader::packetCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_packets;
}

bool VirtualNuc123BootLoader::onOutputReport(int iface, const QByteArray &report)
{
    Q_UNUSED(iface)
    // Report id 0 and 64 bytes; hidraw may leave out trailing zeros.
    if (report.isEmpty() || report.at(0) != 0 || report.size() > kPacket + 1)
        return false;
    // Drops the report id and pads a short report to 64 bytes, so every word read below stays in
    // range; the padding zeros add nothing to the checksum.
    QByteArray packet = report.mid(1);
    packet.append(QByteArray(kPacket - packet.size(), '\0'));
    // index is 1-based and counts every accepted packet since setFaults, AB included.
    const int index = ++m_packets;
    const quint32 command = word(packet, 0);
    const quint32 number = word(packet, 4);

    switch (command) {
    case 0xA4: // sync: a new exchange begins
        m_written = 0;
        m_lastChunk = 0;
        break;
    case 0xA0: {
        const quint32 start = word(packet, 8);
        const quint32 length = word(packet, 12);
        // Compared so that no sum can overflow: with 0x20000 bytes of flash, start 0x1F000 and
        // length 0x2000 fail because 0x2000 > 0x20000 - 0x1F000 = 0x1000. A rejected A0 fails the
        // transfer and gets no reply.
        if (start > quint32(m_flash.size()) || length > quint32(m_flash.size()) - start)
            return false;
        m_start = start;
        m_length = length;
        // With length 100 this copies 48 bytes; the next 00 packet copies min(56, 52) = 52,
        // bringing m_written to 100.
        m_lastChunk = qMin<quint32>(kFirstChunk, length);
        memcpy(m_flash.data() + start, packet.constData() + 16, m_lastChunk);
        m_written = m_lastChunk;
        break;
    }
    case 0x00: {
        m_lastChunk = qMin<quint32>(kChunk, m_length - m_written);
        memcpy(m_flash.data() + m_start + m_written, packet.constData() + 8, m_lastChunk);
        m_written += m_lastChunk;
        break;
    }
    case 0xFF:
        // Only the last packet can be dropped: after the 00 packet in that example, FF sets
        // m_written back to 48, and a second FF subtracts 0.
        m_written -= m_lastChunk;
        m_lastChunk = 0;
        break;
    case 0xAB: {
        int version = -1;
        // The word at 0x1C exists only in an image at least 0x20 bytes long; otherwise -1 reaches
        // onRun.
        if (m_length >= kVersionOffset + 4)
            version = int(word(m_flash, int(m_start) + kVersionOffset));
        // An application that does not start leaves the mouse in its boot loader.
        auto owner = m_owner.lock();
        if (owner && owner->onRun(version))
            unplugAfterThisTransferLocked();
        // Returning before reply() means AB queues no input report, and no reply fault applies to
        // it.
        return true;
    }
    default:
        break; // unknown commands are answered like any other packet
    }
    reply(packet, number, index);
    return true;
}

void VirtualNuc123BootLoader::reply(const QByteArray &packet, quint32 number, int index)
{
    // Read under the device lock, which the transfer calling onOutputReport holds.
    const VirtualNuc123Flasher::Faults &f = m_faults;
    // A stall only suppresses the reply; the command has already changed the flash state.
    if (f.stallFromPacket > 0 && index >= f.stallFromPacket)
        return;
    quint16 sum = 0;
    for (char c : packet)
        sum = quint16(sum + BYTE(c));
    // Bad sums cover packets from badChecksumOnPacket up to, but not including,
    // badChecksumOnPacket + badChecksumTimes; with 3 and 2 these are packets 3 and 4.
    if (f.badChecksumOnPacket > 0 && index >= f.badChecksumOnPacket &&
        index < f.badChecksumOnPacket + f.badChecksumTimes)
        sum = quint16(sum + 1);
    quint32 replyNumber = number + 1;
    // A stale reply reuses the previous reply's number and does not record its own as the last
    // one.
    if (f.stalePacketOnPacket == index)
        replyNumber = m_lastReplyNumber;
    else
        m_lastReplyNumber = replyNumber;
    // Byte 0 is the report id, bytes 1 and 2 the sum, and bytes 5 to 8 the number; a 10-byte short
    // reply keeps the number and cuts the trailing zeros.
    QByteArray out(kPacket + 1, '\0');
    qToLittleEndian<quint16>(sum, out.data() + 1);
    qToLittleEndian<quint32>(replyNumber, out.data() + 5);
    if (f.shortReplyOnPacket == index)
        out.truncate(10);
    // The locked variant, because this runs inside the transfer's lock; the host reads the reply
    // from interface 0.
    queueInputReportLocked(0, out);
}
