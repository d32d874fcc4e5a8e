#pragma once
// Report transport of the family B mice (USBDriver_510 and its variants).
//
// The mouse has two vendor HID interfaces, both needed:
//   command channel: feature report of 6 bytes (id and 5 bytes);
//   data channel:    feature report of 1032 bytes (id and 1031 bytes).
// A typical exchange is a delayed set feature on the command channel followed
// by a delayed get feature on the data channel; the delays (100 ms) give the
// mouse time to prepare the answer.
//
// Use it by composition from a driver:
//
//   FamilyBTransport t;
//   t.SetVidPid(VENDOR_ID, PID_KX510);
//   if (!t.InitDevice()) ...
//   const BYTE cmd[] = {0x83, 0x00};
//   t.DelayedSetFeature(FamilyBTransport::CommandChannel, cmd, sizeof cmd);
//   QByteArray block(1032, 0);
//   t.DelayedGetFeature(FamilyBTransport::DataChannel, (BYTE *)block.data(), block.size());
//
// Every primitive builds a buffer of exactly the channel's report length with
// the channel's report id in byte 0; lengths that do not fit the report are
// refused. All calls block the calling thread and must come from the thread
// that owns the object.
#include "platform/hid.h"
#include "platform/wintypes.h"

#include <QString>

#include <memory>

struct FamilyBPacing {
    DWORD featureDelayMs = 100; // slept before each delayed set/get feature
    int readTimeoutMs = 1000;   // input-report read; a mouse that never answers must not hang the thread
    // The protocol's own pauses (taken by the driver): after a macro write and
    // before a profile read, and after a profile or system block write and
    // between status queries.
    DWORD shortPauseMs = 50;
    DWORD longPauseMs = 100;
};

// One of the two vendor interfaces of an open family B mouse.
struct HidReportChannel {
    QString name;                           // product string of the interface
    std::shared_ptr<HidDevice> readHandle;  // hidraw has one descriptor for both directions:
    std::shared_ptr<HidDevice> writeHandle; // both point at the same open interface
    DWORD reportId = 0;                     // vendor feature report id of the interface
    USHORT reportLength = 0;                // feature report length, report id included

    bool isOpen() const { return readHandle && writeHandle; }
};

class FamilyBTransport
{
public:
    enum Channel { CommandChannel, DataChannel };
    static constexpr USHORT kCommandLength = 6;
    static constexpr USHORT kDataLength = 1032;
    static constexpr USHORT kVendorUsagePage = 0xFF00;
    static constexpr USHORT kVendorUsage = 0x0001;

    FamilyBTransport() = default;
    ~FamilyBTransport();
    FamilyBTransport(const FamilyBTransport &) = delete;
    FamilyBTransport &operator=(const FamilyBTransport &) = delete;

    void SetVidPid(USHORT vendorId, USHORT productId);
    USHORT vendorId() const { return m_vendorId; }
    USHORT productId() const { return m_productId; }
    void setPacing(const FamilyBPacing &pacing) { m_pacing = pacing; }
    FamilyBPacing pacing() const { return m_pacing; }

    // Finds the wanted mouse and opens both channels (closing first). True only
    // when both are open; then releaseNumber() holds the device's release number.
    bool InitDevice();
    bool isOpen() const { return m_command.isOpen() && m_data.isOpen(); }
    USHORT releaseNumber() const { return m_releaseNumber; }
    const HidReportChannel &channel(Channel c) const { return c == CommandChannel ? m_command : m_data; }
    // PermissionDenied when a matching interface was found but could not be opened.
    HidOpenError lastOpenError() const { return m_lastOpenError; }

    // The report primitives. data/length exclude the report id (set feature, write)
    // or include it (get feature, read: the first length bytes of the report).
    bool DelayedSetFeature(Channel c, const BYTE *data, DWORD length);
    bool DelayedGetFeature(Channel c, BYTE *data, DWORD length);
    bool SetFeature(Channel c, const BYTE *data, DWORD length);
    bool GetFeature(Channel c, BYTE *data, DWORD length);
    bool WriteOutputReport(Channel c, const BYTE *data, DWORD length);
    bool ReadInputReport(Channel c, BYTE *data, DWORD length);
    // Closes both channels.
    bool CloseAllHandles();

private:
    HidReportChannel &channelRef(Channel c) { return c == CommandChannel ? m_command : m_data; }
    void pause() const;

    HidReportChannel m_command;
    HidReportChannel m_data;
    USHORT m_vendorId = 0;
    USHORT m_productId = 0;
    USHORT m_releaseNumber = 0;
    FamilyBPacing m_pacing;
    HidOpenError m_lastOpenError = HidOpenError::None;
};
