/*
 * Opens the two vendor interfaces of a family B mouse, command and data, and moves feature, output
 * and input reports over them. InitDevice walks the HID interfaces listed by the back end, keeps
 * those with the wanted ids and a vendor collection, and sorts them into a channel by feature
 * report length. It succeeds only once both channels hold a handle. Each primitive looks up its
 * channel, builds a buffer of exactly that channel's report length with its report id in byte 0,
 * and refuses data that would not fit. The delayed variants sleep the configured pause first,
 * which spaces out a set-then-get exchange.
 */
#include "transport/familybtransport.h"

#include <QDebug>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <vector>

FamilyBTransport::~FamilyBTransport() { CloseAllHandles(); }

void FamilyBTransport::SetVidPid(USHORT vendorId, USHORT productId)
{
    m_vendorId = vendorId;
    m_productId = productId;
}

void FamilyBTransport::pause() const
{
    if (m_pacing.featureDelayMs > 0)
        QThread::msleep(m_pacing.featureDelayMs);
}

// Resetting both pointers of each channel makes isOpen() false for both, and the shared device
// object goes away with its last pointer. The method returns true in every case.
bool FamilyBTransport::CloseAllHandles()
{
    for (HidReportChannel *c : {&m_command, &m_data}) {
        if (c->readHandle)
            c->readHandle->close();
        if (c->writeHandle)
            c->writeHandle->close();
        c->readHandle.reset();
        c->writeHandle.reset();
    }
    return true;
}

bool FamilyBTransport::InitDevice()
{
    // Closing first means a repeated InitDevice starts from empty channels, so the
    // first-opened-wins check below never keeps an earlier handle.
    CloseAllHandles();
    m_lastOpenError = HidOpenError::None;
    const std::shared_ptr<HidBackend> backend = hidBackend();
    if (!backend) {
        m_lastOpenError = HidOpenError::NoBackend;
        return false;
    }
    for (const HidInterfaceInfo &info : backend->enumerate()) {
        qDebug() << "name:" << info.productString;
        qDebug("Attributes: %x %x %x %x", info.vendorId, info.productId, m_vendorId, m_productId);
        if (info.vendorId != m_vendorId || info.productId != m_productId)
            continue;
        // Interfaces whose report layout is unknown are skipped, since their feature length
        // decides the channel.
        if (!info.reportsKnown) {
            qDebug() << "HidD_GetPreparsedData";
            continue;
        }
        const int valueCaps = info.featureValueReportCount();
        qDebug(
            "Usage: %x UsagePage: %x InputReportByteLength: %d OutputReportByteLength: %d "
            "FeatureReportByteLength: %d NumberFeatureValueCaps: %d",
            info.usage, info.usagePage, info.inputLength(), info.outputLength(), info.featureLength(), valueCaps);
        if (valueCaps == 0) {
            qDebug() << "NumberFeatureValueCaps == 0";
            continue;
        }
        // An interface passes when either its usage or its usage page is the vendor value; only
        // one that differs in both is dropped.
        if (info.usage != kVendorUsage && info.usagePage != kVendorUsagePage) {
            qDebug() << "Usage  UsagePage  error";
            continue;
        }
        if (info.usage == kVendorUsage && info.usagePage == kVendorUsagePage) {
            for (const HidReportInfo &r : info.list(HidReportKind::Feature)) {
                if (r.valueItems == 0)
                    continue;
                qDebug("out Usage: %x, UsagePage: %x", info.usage, info.usagePage);
                qDebug("out  report id:%x count:%x", r.id, r.length - 1);
            }
        }
        // Every accepted interface names its own feature report id.
        const DWORD reportId = info.lastFeatureValueReportId();
        const int length = info.featureLength();
        // Example: an interface with a 1032-byte feature report goes to the data channel and one
        // with a 6-byte report to the command channel; any other length is ignored.
        HidReportChannel *target = length == kDataLength ? &m_data : length == kCommandLength ? &m_command : nullptr;
        if (!target)
            continue;
        if (target->isOpen())
            continue; // one collection per channel; a second one would only leak the first
        HidOpenResult r = openHidPath(info.path);
        if (!r.device) {
            // PermissionDenied overrides any earlier error, so lastOpenError() reports it when any
            // matching node was refused; other errors are recorded only when none was recorded
            // yet.
            if (r.error == HidOpenError::PermissionDenied || m_lastOpenError == HidOpenError::None)
                m_lastOpenError = r.error;
            qDebug() << "read:" << r.errorText;
            qDebug() << "write:" << r.errorText;
            continue;
        }
        std::shared_ptr<HidDevice> handle(std::move(r.device));
        target->readHandle = handle;
        target->writeHandle = handle;
        target->reportId = reportId;
        target->reportLength = USHORT(length);
        target->name = info.productString;
        // Returns as soon as the second channel opens. The release number comes from the interface
        // that completed the pair, and any earlier open error is cleared.
        if (isOpen()) {
            m_releaseNumber = info.releaseNumber;
            m_lastOpenError = HidOpenError::None;
            return true;
        }
    }
    // Half a mouse is no mouse: leave nothing open.
    CloseAllHandles();
    if (m_lastOpenError == HidOpenError::None)
        m_lastOpenError = HidOpenError::NotFound;
    return false;
}

bool FamilyBTransport::SetFeature(Channel c, const BYTE *data, DWORD length)
{
    HidReportChannel &ch = channelRef(c);
    if (!data || !ch.writeHandle)
        return false;
    // data excludes the report id, so at most reportLength - 1 bytes fit: 5 on the command channel
    // and 1031 on the data channel. A closed channel is already refused above because its
    // writeHandle is null.
    if (length > DWORD(ch.reportLength) - 1) {
        qDebug() << "HidD_SetFeature fail: " << EMSGSIZE;
        return false;
    }
    // Bytes after the data stay zero, so the device always receives a full-length report.
    std::vector<BYTE> buffer(ch.reportLength, 0);
    buffer[0] = BYTE(ch.reportId);
    memcpy(buffer.data() + 1, data, length);
    if (!ch.writeHandle->setFeature(buffer.data(), int(buffer.size()))) {
        qDebug() << "HidD_SetFeature fail: " << ch.writeHandle->lastErrorCode();
        return false;
    }
    return true;
}

bool FamilyBTransport::GetFeature(Channel c, BYTE *data, DWORD length)
{
    HidReportChannel &ch = channelRef(c);
    if (!data || !ch.readHandle)
        return false;
    // Here length counts the id as well, so up to the full report length (6 or 1032) may be asked
    // for, and the copy below starts with the report id byte.
    if (length > ch.reportLength) {
        qDebug("HidD_GetFeature Failed, Error Code %d\n", EMSGSIZE);
        return false;
    }
    std::vector<BYTE> buffer(ch.reportLength, 0);
    buffer[0] = BYTE(ch.reportId);
    const int n = ch.readHandle->getFeature(buffer.data(), int(buffer.size()));
    if (n < 0) {
        qDebug("HidD_GetFeature Failed, Error Code %d\n", ch.readHandle->lastErrorCode());
        return false;
    }
    memcpy(data, buffer.data(), length); // a short answer leaves zeros, never stale bytes
    return true;
}

bool FamilyBTransport::WriteOutputReport(Channel c, const BYTE *data, DWORD length)
{
    HidReportChannel &ch = channelRef(c);
    if (!data || !ch.writeHandle)
        return false;
    if (length > DWORD(ch.reportLength) - 1) {
        qDebug("WriteFile Failed, Error Code %d\n", EMSGSIZE);
        return false;
    }
    std::vector<BYTE> buffer(ch.reportLength, 0);
    buffer[0] = BYTE(ch.reportId);
    memcpy(buffer.data() + 1, data, length);
    if (ch.writeHandle->write(buffer.data(), int(buffer.size())) < 0) {
        qDebug("WriteFile Failed, Error Code %d\n", ch.writeHandle->lastErrorCode());
        return false;
    }
    return true;
}

bool FamilyBTransport::ReadInputReport(Channel c, BYTE *data, DWORD length)
{
    HidReportChannel &ch = channelRef(c);
    if (!data || !ch.readHandle)
        return false;
    if (length > ch.reportLength) {
        qDebug("HidD_GetInputReport Failed, Error Code %d\n", EMSGSIZE);
        return false;
    }
    std::vector<BYTE> buffer(ch.reportLength, 0);
    // The read blocks for at most readTimeoutMs; a result of 0 bytes means the timeout passed and
    // is logged as ETIMEDOUT.
    const int n = ch.readHandle->read(buffer.data(), int(buffer.size()), m_pacing.readTimeoutMs);
    if (n <= 0) {
        qDebug("HidD_GetInputReport Failed, Error Code %d\n", n == 0 ? ETIMEDOUT : ch.readHandle->lastErrorCode());
        return false;
    }
    // Up to length bytes are copied from the start of the received buffer; bytes the device did
    // not send stay zero.
    memcpy(data, buffer.data(), length);
    return true;
}

bool FamilyBTransport::DelayedSetFeature(Channel c, const BYTE *data, DWORD length)
{
    // With featureDelayMs at 0 no sleep happens, and the call behaves exactly like SetFeature.
    pause();
    return SetFeature(c, data, length);
}

bool FamilyBTransport::DelayedGetFeature(Channel c, BYTE *data, DWORD length)
{
    pause();
    return GetFeature(c, data, length);
}
