#pragma once
// Report transport of the family A mice (USBDriver520 and its receiver link).
//
// One vendor HID collection (usage page 0xFF00, usage 0x0E) carries every
// exchange: the host writes a 32-byte output report 0xBA
//   byte 0 = 0xBA, byte 1 = link byte (0xFF cable, 0xA5 receiver), bytes 2..31 = request
// and polls input report 0xBA, whose first byte after the id is the status:
// 1 done, 0 failed, 2 busy; the reply data follow.
//
// Use it by composition from a driver:
//
//   FamilyATransport t;
//   t.setDeviceIds(cableId, receiverId);     // "VID_1209&PID_0002" texts
//   t.setLinkMode(FamilyATransport::LinkCable);
//   if (!t.InitDevice()) ...                 // lastOpenError() tells why
//   const BYTE req[] = {0xA4, 4, 0x80, 0x04, 0, 0};
//   BYTE reply[8];
//   if (t.Transaction(req, sizeof req, reply, sizeof reply)) ...  // reply[0] == 1
//
// All calls block the calling thread (the device thread) and must come from
// the thread that owns the object. Pacing defaults to 10 ms before each of up
// to 25 polls and 4 attempts per transaction; tests inject shorter pacing.
#include "platform/wintypes.h"
#include "transport/hidparse.h"

#include <QString>

#include <memory>

struct FamilyAPacing {
    DWORD pollDelayMs = 10; // slept before each input-report read
    DWORD pollCount = 25;   // input-report reads per poll
    DWORD attempts = 4;     // rounds of one transaction
};

class FamilyATransport
{
public:
    enum LinkMode { LinkCable = 0, LinkReceiver = 1 };
    static constexpr int kFrameLength = 32;
    static constexpr BYTE kReportId = 0xBA;
    static constexpr BYTE kLinkByteCable = 0xFF;
    static constexpr BYTE kLinkByteReceiver = 0xA5;
    static constexpr USHORT kUsagePage = 0xFF00;
    static constexpr USHORT kUsage = 0x0E;
    static constexpr DWORD kMaxRequestLength = 31; // longer requests are refused
    static constexpr DWORD kMaxPayload = 30;       // what fits after the link byte
    static constexpr DWORD kMaxReplyLength = 32;

    FamilyATransport() = default;
    ~FamilyATransport();
    FamilyATransport(const FamilyATransport &) = delete;
    FamilyATransport &operator=(const FamilyATransport &) = delete;

    void setLinkMode(int mode) { m_linkMode = mode; }
    int linkMode() const { return m_linkMode; }
    void setDeviceIds(const QString &cableId, const QString &receiverId);
    QString cableId() const { return m_cableId; }
    QString receiverId() const { return m_receiverId; }
    void setPacing(const FamilyAPacing &pacing) { m_pacing = pacing; }
    FamilyAPacing pacing() const { return m_pacing; }

    // Finds and opens the interface of the current link mode (closing first).
    bool InitDevice();
    // Closes the handle and unloads the HID access library.
    void UnInitDevice();
    bool isOpen() const { return bool(m_handle); }
    HidDevice *handle() const { return m_handle.get(); }
    // Why the last InitDevice failed to open (PermissionDenied: see hidPermissionProblem()).
    HidOpenError lastOpenError() const { return m_lastOpenError; }

    // Writes one frame with the link byte and the payload from byte 2. Lengths
    // above 31 are refused; of a 31-byte payload only the first 30 bytes fit.
    bool SendCommand(const BYTE *payload, DWORD length);
    // Writes one frame with the payload from byte 1 (receiver commands, raw polls).
    bool SendCommandWithoutLink(const BYTE *payload, DWORD length);
    // Polls the input report until a final status: 1 done, 0 failed, 2 still busy
    // after the poll count. The first replyLength bytes (at most 32) of the last
    // report read, status first, go to reply.
    int PollReply(BYTE *reply, DWORD replyLength);
    // One input report; the first replyLength bytes (at most 32), status first, go to reply.
    bool ReadInputReport(BYTE *reply, DWORD replyLength);
    // Request/reply exchange with retries: resends after a failure status (0, or
    // any value that is not a status), keeps polling while busy (2). True when the
    // reply's status is 1. The reply lands in the transport's own 32-byte buffer
    // (reply()), never in the request.
    bool Transaction(const BYTE *request, DWORD length, DWORD replyLength);
    // Same, and copies the first replyLength bytes of the reply (status first) to reply.
    bool Transaction(const BYTE *request, DWORD length, BYTE *reply, DWORD replyLength);
    // The reply of the last Transaction (32 bytes, status first).
    const BYTE *reply() const { return m_reply; }

private:
    bool writeFrame(const BYTE *frame);
    void pause() const;

    HidParse m_library;
    std::unique_ptr<HidDevice> m_handle;
    int m_linkMode = LinkReceiver;
    QString m_cableId;
    QString m_receiverId;
    FamilyAPacing m_pacing;
    HidOpenError m_lastOpenError = HidOpenError::None;
    BYTE m_reply[kFrameLength] = {};
};
