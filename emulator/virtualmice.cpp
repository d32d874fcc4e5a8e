/*
 * Builds the two emulated mouse kinds on top of VirtualHidDevice. Each constructor picks the
 * identity and the interface descriptors. The on*() hooks, which the base class calls under the
 * device lock, frame the host's reports and pass their payloads to the firmware objects. For
 * family A, an output report on the vendor interface is routed by its link byte, and the reply is
 * kept in m_reply; later input-report reads return it once m_busyLeft busy polls have passed.
 * Setters and state save/load lock m_mutex, the same lock the hooks run under, so they never
 * interleave with a transfer.
 */
#include "emulator/virtualmice.h"

#include "emulator/descriptors.h"
#include "emulator/locked.h"
#include "model/usbids.h"

#include <QMutexLocker>

#include <climits>

namespace {
// Interface 0 is always the boot mouse, then command and data when enabled. This order must match
// the index numbering in the constructor. The lengths passed are one less than the channel
// lengths, which count the id byte.
QVector<QByteArray> familyBDescriptors(const VirtualFamilyBMouse::Options &o)
{
    QVector<QByteArray> d{VirtualDescriptors::bootMouse()};
    if (o.withCommandInterface)
        d.append(VirtualDescriptors::vendorFeature(o.usagePage, o.usage, o.commandReportId,
                                                   VirtualFamilyBMouse::kCommandLength - 1));
    if (o.withDataInterface)
        d.append(VirtualDescriptors::vendorFeature(o.usagePage, o.usage, o.dataReportId,
                                                   VirtualFamilyBMouse::kDataLength - 1));
    return d;
}
} // namespace

// ---------------------------------------------------------------------------

VirtualFamilyAMouse::VirtualFamilyAMouse(USHORT productId, Kind kind, std::shared_ptr<FamilyAFirmware> mouseFirmware,
                                         std::shared_ptr<FamilyAFirmware> receiverFirmware,
                                         const QString &productString)
    : VirtualHidDevice(VENDOR_ID, productId, 0x0100,
                       productString.isEmpty()
                           ? (kind == Kind::Cable ? QStringLiteral("Gaming Mouse") : QStringLiteral("2.4G Receiver"))
                           : productString,
                       {VirtualDescriptors::bootMouse(), VirtualDescriptors::familyAVendor()}),
      m_kind(kind),
      m_mouse(std::move(mouseFirmware)),
      m_receiver(std::move(receiverFirmware))
{
}

std::shared_ptr<FamilyAFirmware> VirtualFamilyAMouse::mouseFirmware() const { return lockedRead(m_mutex, m_mouse); }

std::shared_ptr<FamilyAFirmware> VirtualFamilyAMouse::receiverFirmware() const
{
    return lockedRead(m_mutex, m_receiver);
}

void VirtualFamilyAMouse::setMouseFirmware(std::shared_ptr<FamilyAFirmware> firmware)
{
    lockedWrite(m_mutex, m_mouse, std::move(firmware));
}

void VirtualFamilyAMouse::setReceiverFirmware(std::shared_ptr<FamilyAFirmware> firmware)
{
    lockedWrite(m_mutex, m_receiver, std::move(firmware));
}

void VirtualFamilyAMouse::setMouseLinked(bool linked) { lockedWrite(m_mutex, m_mouseLinked, linked); }
// Negative counts are clamped, so setBusyPolls(-3) acts as 0.
void VirtualFamilyAMouse::setBusyPolls(int n) { lockedWrite(m_mutex, m_busyPolls, qMax(0, n)); }
void VirtualFamilyAMouse::failNextRequests(int n) { lockedWrite(m_mutex, m_failRequests, qMax(0, n)); }

// Both fields are set under one lock, so a hook never pairs a new count with an old status.
void VirtualFamilyAMouse::answerNextRequestsWithStatus(int n, BYTE status)
{
    QMutexLocker lock(&m_mutex);
    m_rawStatusRequests = qMax(0, n);
    m_rawStatus = status;
}

int VirtualFamilyAMouse::requestCount() const { return lockedRead(m_mutex, m_requests); }

// Only the mouse firmware is saved, never the receiver's; without a mouse firmware the result is
// empty.
QByteArray VirtualFamilyAMouse::saveState() const
{
    QMutexLocker lock(&m_mutex);
    return m_mouse ? m_mouse->saveState() : QByteArray();
}

bool VirtualFamilyAMouse::loadState(const QByteArray &state)
{
    QMutexLocker lock(&m_mutex);
    return m_mouse && m_mouse->loadState(state);
}

void VirtualFamilyAMouse::setBootLoaderSwitch(std::function<void()> onSwitch)
{
    QMutexLocker lock(&m_mutex);
    m_bootLoaderSwitch = std::move(onSwitch);
}

// One request per output report; the reply is only stored here and is fetched later through
// onGetInputReport.
bool VirtualFamilyAMouse::onOutputReport(int iface, const QByteArray &report)
{
    if (iface != kVendorInterface)
        return true; // the pointer interface has no output reports that mean anything
    if (report.isEmpty() || BYTE(report.at(0)) != kReportId || report.size() > kReportLength)
        return false; // the endpoint stalls on a report it does not know
    // The counter is bumped before the fault checks, so failed and raw-status requests count too.
    ++m_requests;
    // The switch acts only on a cable with a callback set. No reply is stored, so the previous
    // m_reply stays readable until the unplug.
    if (m_kind == Kind::Cable && m_bootLoaderSwitch && report.size() > 1 && BYTE(report.at(1)) == 0xA8) {
        m_bootLoaderSwitch();
        unplugAfterThisTransferLocked();
        return true;
    }
    // Padding to 32 bytes keeps at(1) and mid() valid for short reports: a 3-byte report gets 29
    // zeros.
    QByteArray frame = report;
    frame.append(QByteArray(kReportLength - frame.size(), '\0'));

    QByteArray reply;
    // Raw status wins over failNextRequests when both are armed; each consumes one count per
    // request.
    if (m_rawStatusRequests > 0) {
        --m_rawStatusRequests;
        reply = QByteArray(1, char(m_rawStatus));
    } else if (m_failRequests > 0) {
        --m_failRequests;
        reply = QByteArray(1, char(0));
    } else {
        // The linked payload starts after the link byte. The unlinked payload keeps that byte: BA
        // FF 01… gives the mouse 01… as Cable, while BA 01… gives it 01… as None.
        const BYTE link = BYTE(frame.at(1));
        const QByteArray linked = frame.mid(2);
        const QByteArray unlinked = frame.mid(1);
        if (m_kind == Kind::Cable) {
            // Without mouse firmware the reply stays empty and the old reply is kept.
            if (m_mouse)
                reply = link == 0xFF ? m_mouse->handleRequest(linked, FamilyALink::Cable)
                                     : m_mouse->handleRequest(unlinked, FamilyALink::None);
        } else if (link == 0xA5) {
            if (m_mouse && m_mouseLinked)
                reply = m_mouse->handleRequest(linked, FamilyALink::Receiver);
            else
                reply = QByteArray(1, char(0));
        } else {
            // Without receiver firmware, status 1 acts as a plain acknowledgement.
            reply = m_receiver ? m_receiver->handleRequest(unlinked, FamilyALink::None) : QByteArray(1, char(1));
        }
    }
    // An empty reply leaves m_reply and the busy count alone. Otherwise the reply is cut to 31
    // bytes to fit after the id, and busy polling restarts.
    if (!reply.isEmpty()) {
        m_reply = reply.left(kReportLength - 1);
        m_busyLeft = m_busyPolls;
    }
    return true;
}

bool VirtualFamilyAMouse::onGetInputReport(int iface, QByteArray *report)
{
    // Only the vendor interface answers, and only when the host asks for id 0xBA.
    if (iface != kVendorInterface || !report || report->isEmpty() || BYTE(report->at(0)) != kReportId)
        return false;
    // The device always sends the full 32 bytes, whatever the size of the host's buffer.
    QByteArray out(kReportLength, '\0');
    out[0] = char(kReportId);
    if (m_busyLeft > 0) {
        // INT_MAX is never decremented, so the mouse stays busy until setBusyPolls changes it.
        if (m_busyLeft != INT_MAX)
            --m_busyLeft;
        out[1] = char(2);
    } else {
        // The reply is at most 31 bytes, so it fits after the id; the rest is zeros. Reading again
        // returns the same reply.
        for (int i = 0; i < m_reply.size(); ++i)
            out[1 + i] = m_reply.at(i);
    }
    *report = out;
    return true;
}

// ---------------------------------------------------------------------------

VirtualFamilyBMouse::VirtualFamilyBMouse(USHORT productId, std::shared_ptr<FamilyBFirmware> firmware)
    : VirtualFamilyBMouse(productId, std::move(firmware), Options())
{
}

VirtualFamilyBMouse::VirtualFamilyBMouse(USHORT productId, std::shared_ptr<FamilyBFirmware> firmware,
                                         const Options &options)
    : VirtualHidDevice(VENDOR_ID, productId, options.releaseNumber,
                       options.productString.isEmpty() ? QStringLiteral("Gaming Mouse") : options.productString,
                       familyBDescriptors(options)),
      m_options(options),
      m_firmware(std::move(firmware))
{
    // Indexes follow the order used by familyBDescriptors. With the command channel off, data
    // becomes interface 1; an absent channel stays -1.
    int next = 1;
    if (options.withCommandInterface)
        m_commandIface = next++;
    if (options.withDataInterface)
        m_dataIface = next++;
}

std::shared_ptr<FamilyBFirmware> VirtualFamilyBMouse::firmware() const { return lockedRead(m_mutex, m_firmware); }

void VirtualFamilyBMouse::setFirmware(std::shared_ptr<FamilyBFirmware> firmware)
{
    lockedWrite(m_mutex, m_firmware, std::move(firmware));
}

int VirtualFamilyBMouse::interfaceOf(FamilyBChannel channel) const
{
    // Any channel other than Command maps to the data interface.
    return channel == FamilyBChannel::Command ? m_commandIface : m_dataIface;
}

QByteArray VirtualFamilyBMouse::saveState() const
{
    QMutexLocker lock(&m_mutex);
    return m_firmware ? m_firmware->saveState() : QByteArray();
}

bool VirtualFamilyBMouse::loadState(const QByteArray &state)
{
    QMutexLocker lock(&m_mutex);
    return m_firmware && m_firmware->loadState(state);
}

bool VirtualFamilyBMouse::channelOf(int iface, FamilyBChannel *channel, BYTE *reportId, int *length) const
{
    // The iface >= 0 test stops an iface of -1 from matching an absent channel's -1.
    if (iface >= 0 && iface == m_commandIface) {
        *channel = FamilyBChannel::Command;
        *reportId = m_options.commandReportId;
        *length = kCommandLength;
        return true;
    }
    if (iface >= 0 && iface == m_dataIface) {
        *channel = FamilyBChannel::Data;
        *reportId = m_options.dataReportId;
        *length = kDataLength;
        return true;
    }
    return false;
}

bool VirtualFamilyBMouse::onSetFeature(int iface, const QByteArray &report)
{
    FamilyBChannel channel;
    BYTE id;
    int length;
    // A wrong id or an oversize report is refused, but shorter reports pass: a 7-byte command
    // report fails, a 3-byte one reaches the firmware.
    if (!channelOf(iface, &channel, &id, &length) || report.isEmpty() || BYTE(report.at(0)) != id ||
        report.size() > length)
        return false;
    return m_firmware && m_firmware->setFeature(channel, report);
}

bool VirtualFamilyBMouse::onGetFeature(int iface, QByteArray *report)
{
    FamilyBChannel channel;
    BYTE id;
    int length;
    if (!report || !channelOf(iface, &channel, &id, &length) || report->isEmpty() || BYTE(report->at(0)) != id)
        return false;
    // The buffer is sized to the channel length, not the host's buffer. Byte 0 is preset to the
    // requested id for the firmware to fill or change.
    QByteArray full(length, '\0');
    full[0] = char(id);
    if (!m_firmware || !m_firmware->getFeature(channel, &full))
        return false;
    full.resize(length); // byte 0 stays the firmware's: a faulty mouse may answer with another id
    *report = full;
    return true;
}

bool VirtualFamilyBMouse::onOutputReport(int iface, const QByteArray &report)
{
    FamilyBChannel channel;
    BYTE id;
    int length;
    // Output reports are checked only for belonging to a channel, so interface 0 refuses them; the
    // id and length go unchecked.
    if (!channelOf(iface, &channel, &id, &length))
        return false;
    return m_firmware && m_firmware->outputReport(channel, report);
}
