#pragma once
// The emulated device kinds: wire framing and the faults that belong to it.
// The logic on bytes is the firmware's (firmware.h).
#include "emulator/firmware.h"
#include "emulator/virtualhiddevice.h"

#include <memory>

// A family A mouse on its cable, or a family A 2.4 GHz receiver with a mouse
// behind it. Interface 0: the mouse's pointer reports; interface 1: consumer,
// system control and the vendor collection (0xFF00/0x0E, report 0xBA).
//
// A request is one output report 0xBA (32 bytes). Cable: link byte 0xFF goes
// to the mouse firmware as Cable; anything else goes to it as None. Receiver:
// link byte 0xA5 goes to the mouse behind it as Receiver (status 0 when no
// mouse is linked), anything else to the receiver firmware as None (a plain
// acknowledgement when it has none). The reply becomes the vendor input report:
// 0xBA, status, data, zeros; it stays there until the next request.
class VirtualFamilyAMouse : public VirtualHidDevice
{
public:
    enum class Kind { Cable, Receiver };
    static constexpr int kMouseInterface = 0;
    static constexpr int kVendorInterface = 1;
    static constexpr BYTE kReportId = 0xBA;
    static constexpr int kReportLength = 32;

    VirtualFamilyAMouse(USHORT productId, Kind kind, std::shared_ptr<FamilyAFirmware> mouseFirmware,
                        std::shared_ptr<FamilyAFirmware> receiverFirmware = nullptr,
                        const QString &productString = QString());

    Kind kind() const { return m_kind; }
    std::shared_ptr<FamilyAFirmware> mouseFirmware() const;
    std::shared_ptr<FamilyAFirmware> receiverFirmware() const;
    void setMouseFirmware(std::shared_ptr<FamilyAFirmware> firmware);
    void setReceiverFirmware(std::shared_ptr<FamilyAFirmware> firmware);

    // Cable only: called (device lock held: it must not call back into this
    // device) when the host sends the boot-loader switch (BA A8); the mouse
    // then leaves the bus. Unset: the report is an ordinary request.
    void setBootLoaderSwitch(std::function<void()> onSwitch);

    // Receiver only: whether a mouse answers behind it (switched off / out of range when false).
    void setMouseLinked(bool linked);

    // --- fault injection ---
    // After every request the next n input-report reads answer busy (status 2)
    // before the reply shows; INT_MAX keeps the mouse busy for good.
    void setBusyPolls(int n);
    // The next n requests are answered with status 0 (failed) without reaching the firmware.
    void failNextRequests(int n);
    // The next n requests get the given raw status byte (anything, e.g. 7) instead of a reply.
    void answerNextRequestsWithStatus(int n, BYTE status);
    // Number of requests that reached the vendor interface (including failed ones).
    int requestCount() const;

    QByteArray saveState() const override;
    bool loadState(const QByteArray &state) override;

protected:
    bool onOutputReport(int iface, const QByteArray &report) override;
    bool onGetInputReport(int iface, QByteArray *report) override;

private:
    std::function<void()> m_bootLoaderSwitch;
    Kind m_kind;
    std::shared_ptr<FamilyAFirmware> m_mouse;
    std::shared_ptr<FamilyAFirmware> m_receiver;
    bool m_mouseLinked = true;
    QByteArray m_reply; // status first; what the input report carries after the id
    int m_busyPolls = 0;
    int m_busyLeft = 0;
    int m_failRequests = 0;
    int m_rawStatusRequests = 0;
    BYTE m_rawStatus = 0;
    int m_requests = 0;
};

// A family B mouse: interface 0 the pointer, interface 1 the command channel
// (vendor feature report, 6 bytes with the id), interface 2 the data channel
// (vendor feature report, 1032 bytes with the id).
class VirtualFamilyBMouse : public VirtualHidDevice
{
public:
    struct Options {
        USHORT usagePage = 0xFF00; // of both vendor collections
        USHORT usage = 0x0001;
        BYTE commandReportId = 5;
        BYTE dataReportId = 6;
        bool withCommandInterface = true;
        bool withDataInterface = true;
        QString productString;
        USHORT releaseNumber = 0x0102;
    };
    static constexpr int kMouseInterface = 0;
    static constexpr int kCommandLength = 6;
    static constexpr int kDataLength = 1032;

    VirtualFamilyBMouse(USHORT productId, std::shared_ptr<FamilyBFirmware> firmware);
    VirtualFamilyBMouse(USHORT productId, std::shared_ptr<FamilyBFirmware> firmware, const Options &options);

    std::shared_ptr<FamilyBFirmware> firmware() const;
    void setFirmware(std::shared_ptr<FamilyBFirmware> firmware);
    // Interface index of a channel, -1 when the device was built without it.
    int interfaceOf(FamilyBChannel channel) const;
    const Options &options() const { return m_options; }

    QByteArray saveState() const override;
    bool loadState(const QByteArray &state) override;

protected:
    bool onSetFeature(int iface, const QByteArray &report) override;
    bool onGetFeature(int iface, QByteArray *report) override;
    bool onOutputReport(int iface, const QByteArray &report) override;

private:
    bool channelOf(int iface, FamilyBChannel *channel, BYTE *reportId, int *length) const;

    Options m_options;
    std::shared_ptr<FamilyBFirmware> m_firmware;
    int m_commandIface = -1;
    int m_dataIface = -1;
};
