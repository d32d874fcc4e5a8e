#pragma once
// The emulated mouse is two layers:
//  - the virtual HID device (virtualhiddevice.h, virtualmice.h): identity,
//    interfaces with their report descriptors, plug state, fault injection and
//    the wire framing (report ids, input reports, busy polls);
//  - the firmware (this file): the mouse's own logic on bytes and addresses.
// A firmware never includes anything from protocol/ or device/: it is the
// other side of the wire, written independently, so that a mistake in the
// drivers cannot be mirrored here and pass unnoticed.
//
// Firmware calls come from the thread doing the HID transfer, one at a time
// per device (the device serialises them); a firmware needs no locks of its own
// unless it shares state with another device.
#include <QByteArray>
#include <QtGlobal>

// How a family A request reached the firmware.
enum class FamilyALink {
    Cable,    // frame with link byte 0xFF on the mouse's own cable
    Receiver, // frame with link byte 0xA5, relayed by the 2.4 GHz receiver
    None      // frame without link byte (receiver commands, raw polls)
};

// Family A: memory-mapped mouse, 32-byte output report 0xBA, polled input report 0xBA.
class FamilyAFirmware
{
public:
    virtual ~FamilyAFirmware() = default;

    // One request. For Cable/Receiver: the 30 bytes after report id and link byte
    // (command first). For None: the 31 bytes after the report id.
    // Returns the reply the next input report carries: status byte first (1 done,
    // 0 failed, 2 busy), then the reply data; at most 31 bytes, the device zero-fills
    // the rest. An empty reply means the request is ignored (the input report keeps
    // its previous contents).
    virtual QByteArray handleRequest(const QByteArray &request, FamilyALink link) = 0;

    // The firmware's memory as bytes, to keep an emulated mouse's state in a file
    // between runs. The default keeps nothing.
    virtual QByteArray saveState() const { return QByteArray(); }
    virtual bool loadState(const QByteArray &state) { Q_UNUSED(state) return false; }
};

// Family B: two vendor interfaces, each with one feature report.
enum class FamilyBChannel {
    Command, // 6-byte feature report (id and 5 bytes)
    Data     // 1032-byte feature report (id and 1031 bytes)
};

class FamilyBFirmware
{
public:
    virtual ~FamilyBFirmware() = default;

    // The host sent a feature report: report id first, as many bytes as the host
    // sent (normally the channel's full report length). False makes the transfer fail.
    virtual bool setFeature(FamilyBChannel channel, const QByteArray &report) = 0;
    // The host asks for the channel's feature report. *report arrives zero-filled,
    // sized to the channel's report length, report id in byte 0; fill it in (byte 0
    // is sent as the firmware leaves it). False makes the transfer fail.
    virtual bool getFeature(FamilyBChannel channel, QByteArray *report) = 0;
    // An output report on a channel; the default refuses it.
    virtual bool outputReport(FamilyBChannel channel, const QByteArray &report)
    {
        Q_UNUSED(channel) Q_UNUSED(report) return false;
    }

    virtual QByteArray saveState() const { return QByteArray(); }
    virtual bool loadState(const QByteArray &state) { Q_UNUSED(state) return false; }
};
