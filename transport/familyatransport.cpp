/*
 * Frames vendor requests for family A mice into 32-byte output reports and reads their
 * status-first input reports through HidParse. InitDevice must succeed first: it loads the back
 * end and opens the interface named by the id text of the current link mode, and every send or
 * read returns false or 0 while no handle is open. Transaction chains SendCommand and PollReply
 * with retries and keeps the last reply in m_reply, which reply() and the four-argument overload
 * expose. The pacing struct decides how long and how often the polls wait.
 */
#include "transport/familyatransport.h"

#include <QDebug>
#include <QThread>

#include <cstring>

FamilyATransport::~FamilyATransport()
{
    if (m_handle)
        m_handle->close();
}

void FamilyATransport::setDeviceIds(const QString &cableId, const QString &receiverId)
{
    m_cableId = cableId;
    m_receiverId = receiverId;
}

void FamilyATransport::pause() const
{
    if (m_pacing.pollDelayMs > 0)
        QThread::msleep(m_pacing.pollDelayMs);
}

bool FamilyATransport::InitDevice()
{
    qDebug() << "FindHIDDevice";
    UnInitDevice(); // a second open never leaks the first handle
    m_lastOpenError = HidOpenError::None;
    if (!m_library.load()) {
        qDebug() << "load dll failed.";
        m_lastOpenError = HidOpenError::NoBackend;
        return false;
    }
    QString id;
    if (m_linkMode == LinkCable) {
        qDebug() << "DeviceWiredDefault";
        id = m_cableId;
    } else {
        qDebug() << "DeviceWireless24G";
        id = m_receiverId;
    }
    m_handle = m_library.OpenHidDevice(kUsagePage, kUsage, id, 0, 0);
    // On failure the reason comes from HidParse: NotFound when no interface had the ids and usage
    // pair, otherwise the error of the failed open.
    m_lastOpenError = m_handle ? HidOpenError::None : m_library.lastOpenError();
    return bool(m_handle);
}

void FamilyATransport::UnInitDevice()
{
    qDebug() << "USBDriver520::UnInitDevice()";
    if (m_handle) {
        m_handle->close();
        m_handle.reset();
        qDebug() << "UnInitDevice CloseHandle";
    }
    if (m_library.isLoaded()) {
        const bool result = m_library.unload();
        qDebug() << "UnInitDevice FreeLibrary Result" << result;
    }
}

bool FamilyATransport::writeFrame(const BYTE *frame)
{
    // A short write counts as a failure just like a failed one; writeFrame is only reached after
    // the caller has checked m_handle.
    if (m_handle->write(frame, kFrameLength) != kFrameLength) {
        qDebug("WriteFile Failed, Error Code %d\n", m_handle->lastErrorCode());
        return false;
    }
    return true;
}

bool FamilyATransport::SendCommand(const BYTE *payload, DWORD length)
{
    if (!m_handle || !payload || length > kMaxRequestLength)
        return false;
    BYTE frame[kFrameLength] = {};
    frame[0] = kReportId;
    frame[1] = m_linkMode == LinkCable ? kLinkByteCable : kLinkByteReceiver;
    memcpy(frame + 2, payload, qMin(length, kMaxPayload)); // a 31st byte does not fit the frame
    return writeFrame(frame);
}

bool FamilyATransport::SendCommandWithoutLink(const BYTE *payload, DWORD length)
{
    if (!m_handle || !payload || length > kMaxRequestLength)
        return false;
    BYTE frame[kFrameLength] = {};
    frame[0] = kReportId;
    // Without the link byte, all 31 allowed payload bytes fit after the report id, so the whole
    // checked length is copied.
    memcpy(frame + 1, payload, length);
    return writeFrame(frame);
}

bool FamilyATransport::ReadInputReport(BYTE *reply, DWORD replyLength)
{
    if (!m_handle || !reply || replyLength > kMaxReplyLength)
        return false;
    BYTE buffer[kFrameLength] = {};
    buffer[0] = kReportId;
    // GetInputReport strips the report id, so reply[0] receives the status byte and not 0xBA.
    if (!m_library.GetInputReport(m_handle.get(), buffer, kFrameLength)) {
        qDebug("GetInputReport Failed, Error Code %d\n", m_handle->lastErrorCode());
        return false;
    }
    memcpy(reply, buffer, replyLength);
    return true;
}

int FamilyATransport::PollReply(BYTE *reply, DWORD replyLength)
{
    if (!m_handle || !reply || replyLength > kMaxReplyLength)
        return 0; // nothing can be read: a failure, not a busy mouse
    // With the default pacing this waits up to 25 × 10 ms = 250 ms before returning 2. A failed
    // read only uses up one pass, and if every read fails, reply is left as it was.
    for (DWORD pass = 0; pass < m_pacing.pollCount; ++pass) {
        pause();
        BYTE buffer[kFrameLength] = {};
        buffer[0] = kReportId;
        if (!m_library.GetInputReport(m_handle.get(), buffer, kFrameLength)) {
            qDebug("GetInputReport Failed, Error Code %d\n", m_handle->lastErrorCode());
            continue;
        }
        memcpy(reply, buffer, replyLength);
        // The status comes from the report itself, so a short replyLength cannot hide it.
        const BYTE status = buffer[0];
        if (status == 1)
            return 1;
        if (status == 0)
            return 0;
        // 2 (busy) or an unknown value: read again
    }
    return 2;
}

bool FamilyATransport::Transaction(const BYTE *request, DWORD length, DWORD replyLength)
{
    // Cleared first, so a refused request or a run in which no read succeeds leaves status 0 in
    // reply() instead of an older answer.
    memset(m_reply, 0, sizeof m_reply);
    if (!request || length == 0 || length > kMaxRequestLength || replyLength > kMaxReplyLength)
        return false;
    // The request is copied into a local array, and each resend is built from that copy.
    BYTE copy[kMaxRequestLength] = {};
    memcpy(copy, request, length);
    BYTE status = 0;
    const DWORD attempts = m_pacing.attempts;
    for (DWORD attempt = 0; attempt < attempts; ++attempt) {
        qDebug() << "ReapeatCount:" << attempt << status << attempts;
        int result;
        if (status == 0) {
            qDebug("write func: %d", copy[0]);
            if (!SendCommand(copy, length)) {
                qDebug() << "wFunc error";
                continue;
            }
            // All 32 bytes are read into m_reply whatever replyLength was asked for; replyLength
            // only limits what the overload copies out.
            result = PollReply(m_reply, kMaxReplyLength);
        } else if (status == 2) {
            // The mouse reported busy last round, so it is polled again without resending the
            // request.
            result = PollReply(m_reply, kMaxReplyLength);
        } else {
            continue;
        }
        if (result == 1)
            return true;
        // Example: a status of 5 after 25 polls becomes 0 here, so the next attempt resends, while
        // a 2 keeps polling. A failed SendCommand uses up its attempt and leaves status unchanged.
        status = m_reply[0];
        // Anything that is not busy counts as a failure and is sent again.
        if (status != 2)
            status = 0;
    }
    return m_reply[0] == 1;
}

bool FamilyATransport::Transaction(const BYTE *request, DWORD length, BYTE *reply, DWORD replyLength)
{
    if (!reply || replyLength > kMaxReplyLength)
        return false;
    const bool ok = Transaction(request, length, replyLength);
    // The reply is copied even when ok is false, so callers can read the failure status.
    memcpy(reply, m_reply, replyLength);
    return ok;
}
