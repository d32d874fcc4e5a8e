/*
 * Moves family B's data as whole blocks over feature reports. A read sends a short command on the
 * command channel and takes the answer from the data channel; readAnswer accepts it only when
 * report id, command and index bytes all echo the request. A write sends one zeroed payload on the
 * data channel through writeBlock, then polls GetStatus until the status byte for that kind of
 * block is zero. The profile cache holds the full block of the last profile read or attempted, and
 * writeProfile lays the caller's bytes over it so the checksum and the sent bytes come from one
 * buffer. Macro blocks are staged with SetMacroBlock and sent only by WriteMacros.
 */
#include "protocol/familyb/usbdriver510.h"
#include "protocol/familyb/profilefile.h"

#include <QDebug>
#include <QThread>

#include <cstring>

namespace {
// Each read command is its write command with bit 7 set: 0x83/0x03 for the profile, 0x84/0x04 for
// a macro block, 0x85/0x05 for the system block.
constexpr BYTE kStatusCommand = 0x82;
constexpr BYTE kReadProfile = 0x83;
constexpr BYTE kReadMacro = 0x84;
constexpr BYTE kReadSystem = 0x85;
constexpr BYTE kWriteProfile = 0x03;
constexpr BYTE kWriteMacro = 0x04;
constexpr BYTE kWriteSystem = 0x05;
// Data starts at payload byte 7; bytes 4..6 stay 0 because the buffer is built zeroed.
constexpr int kWriteHeader = 7;

// A write: header (command, index, length little-endian, 0, 0, 0), then
// the data, in one zeroed payload of the data channel's length, so nothing of
// an earlier write can travel with it.
QByteArray writePayload(BYTE command, BYTE index, USHORT lengthField, const BYTE *data, int length)
{
    // The payload is one byte shorter than kDataLength and starts as all zeros, so every byte past
    // the copied data is 0.
    QByteArray payload(FamilyBTransport::kDataLength - 1, '\0');
    payload[0] = char(command);
    payload[1] = char(index);
    // Length goes out low byte first: 0x0400 gives payload[2] = 0x00 and payload[3] = 0x04.
    payload[2] = char(lengthField & 0xFF);
    payload[3] = char(lengthField >> 8);
    std::memcpy(payload.data() + kWriteHeader, data, size_t(length));
    return payload;
}
} // namespace

// The profile cache starts as one zeroed block, so a writeProfile before any readProfile sends
// zeros outside the caller's profile bytes.
USBDriver_510::USBDriver_510(int mouseType, QObject *parent)
    : DizovUSBDriver(parent), m_mouseType(mouseType), m_profileCache(FamilyB::kBlockBytes, '\0')
{
}

USBDriver_510::~USBDriver_510() { m_transport.CloseAllHandles(); }

void USBDriver_510::pause(DWORD ms) const
{
    // A pause of 0 skips the sleep call entirely.
    if (ms > 0)
        QThread::msleep(ms);
}

bool USBDriver_510::InitDevice()
{
    const bool ok = m_transport.InitDevice();
    qDebug() << "USBDriver_510::InitDevice" << ok << "release" << Qt::hex << m_transport.releaseNumber();
    return ok;
}

void USBDriver_510::UnInitDevice() { m_transport.CloseAllHandles(); }

void USBDriver_510::SetVidPid(USHORT vid, USHORT pid) { m_transport.SetVidPid(vid, pid); }

bool USBDriver_510::GetFirmwareVersion(DWORD *version)
{
    // The version is the transport's USB release number, so no report is exchanged; it is refused
    // while the transport is closed.
    if (!version || !m_transport.isOpen())
        return false;
    *version = m_transport.releaseNumber();
    return true;
}

// ---- status ----

bool USBDriver_510::GetStatus(BYTE *out, int index)
{
    qDebug() << "GetStatus";
    // Each round sends the one-byte status command and reads kStatusAnswerBytes from the data
    // channel. A transport failure or a malformed answer ends the call at once. A nonzero status
    // byte waits longPauseMs and asks again, up to kStatusTries rounds. Example: the byte reads 0
    // on the third round, so the call returns true after two long pauses.
    const BYTE request[] = {kStatusCommand};
    const BYTE reportId = BYTE(m_transport.channel(FamilyBTransport::DataChannel).reportId);
    for (int attempt = 0; attempt < kStatusTries; ++attempt) {
        BYTE answer[kStatusAnswerBytes] = {};
        if (!m_transport.DelayedSetFeature(FamilyBTransport::CommandChannel, request, sizeof request) ||
            !m_transport.DelayedGetFeature(FamilyBTransport::DataChannel, answer, sizeof answer))
            return false;
        // Byte 7 set on the first answer means the answer is left over from
        // before the request, not an answer to it.
        if (answer[0] != reportId || answer[1] != kStatusCommand || (attempt == 0 && answer[7] == 1)) {
            qDebug("GetStatus: not a status answer %02x %02x .. %02x", answer[0], answer[1], answer[7]);
            return false;
        }
        // index is one of StatusIndex 0..3, so this reads answer bytes 2..5, inside the 8-byte
        // answer.
        const BYTE status = answer[2 + index];
        // *out gets the byte even when it is nonzero, so writeBlock can log why a write was
        // refused.
        if (out)
            *out = status;
        if (status == 0)
            return true;
        // This pause also follows the last busy round, just before the call gives up.
        pause(m_transport.pacing().longPauseMs);
    }
    qDebug() << "GetStatus: the mouse stayed busy, status byte" << index;
    return false;
}

// ---- reads ----

bool USBDriver_510::readAnswer(const BYTE *command, int commandLength, int indexBytes, QByteArray *answer)
{
    if (!m_transport.DelayedSetFeature(FamilyBTransport::CommandChannel, command, DWORD(commandLength)))
        return false;
    // The data report must hold the 8-byte answer header plus one whole block; a shorter channel
    // fails before anything is read.
    const DWORD length = m_transport.channel(FamilyBTransport::DataChannel).reportLength;
    if (length < DWORD(kAnswerHeader + FamilyB::kBlockBytes))
        return false;
    QByteArray buffer(int(length), '\0');
    if (!m_transport.DelayedGetFeature(FamilyBTransport::DataChannel, reinterpret_cast<BYTE *>(buffer.data()), length))
        return false;
    // A stale or foreign answer must never be taken for this one: the report
    // id, the command and its index bytes must all match.
    const BYTE reportId = BYTE(m_transport.channel(FamilyBTransport::DataChannel).reportId);
    // Bytes 2.. of the answer must echo command[1..indexBytes]. A macro read {84, idx, 00} with
    // indexBytes 2 checks answer[2] == idx and answer[3] == 00. The profile read passes 0, so only
    // report id and command are compared.
    bool match = BYTE(buffer.at(0)) == reportId && BYTE(buffer.at(1)) == command[0];
    for (int i = 1; i <= indexBytes && match; ++i)
        match = BYTE(buffer.at(1 + i)) == command[i];
    if (!match) {
        qDebug("USBDriver_510: answer %02x %02x %02x %02x does not match command %02x", BYTE(buffer.at(0)),
               BYTE(buffer.at(1)), BYTE(buffer.at(2)), BYTE(buffer.at(3)), command[0]);
        return false;
    }
    *answer = buffer.mid(kAnswerHeader, FamilyB::kBlockBytes);
    return true;
}

bool USBDriver_510::readProfile(BYTE *dest)
{
    if (!dest)
        return false;
    // Short pause before the profile read command.
    pause(m_transport.pacing().shortPauseMs);
    const BYTE command[] = {kReadProfile, 0x00};
    QByteArray block;
    qDebug() << "GetProfileData len:" << m_transport.channel(FamilyBTransport::DataChannel).reportLength;
    if (!readAnswer(command, sizeof command, 0, &block))
        return false;
    // The whole block is cached but only kProfileBytes go to the caller, so the bytes past the
    // profile survive for the next writeProfile.
    m_profileCache = block;
    std::memcpy(dest, block.constData(), FamilyB::kProfileBytes);
    return true;
}

bool USBDriver_510::GetProfileData(DWORD *dest) { return readProfile(reinterpret_cast<BYTE *>(dest)); }

bool USBDriver_510::ReadMacroBlock(int index, QByteArray *block)
{
    // The index travels as one command byte and must fit 0..0xFF.
    if (!block || index < 0 || index > 0xFF)
        return false;
    const BYTE command[] = {kReadMacro, BYTE(index), 0x00};
    if (!readAnswer(command, sizeof command, 2, block))
        return false;
    // *block is already filled here; the call still fails unless the macro status byte then reads
    // 0.
    pause(m_transport.pacing().shortPauseMs);
    BYTE status = 0;
    return GetStatus(&status, StatusMacro);
}

bool USBDriver_510::ReadAllMacros(QList<MacroDataRoroz> *macros)
{
    if (!macros)
        return false;
    macros->clear();
    // mid takes at most kReadAllMacroCount indexes; a shorter list gives fewer macros.
    const QList<int> indexes = FamilyB::allMacroIndexes().mid(0, kReadAllMacroCount);
    for (int index : indexes) {
        QByteArray block;
        // Any failed read ends the call with false, leaving the macros read so far in the list.
        if (!ReadMacroBlock(index, &block))
            return false;
        MacroDataRoroz macro;
        if (!FamilyB::parseMacroBlock(reinterpret_cast<const BYTE *>(block.constData()), &macro))
            macro = MacroDataRoroz{0, 0, {}};
        macros->append(macro);
    }
    return true;
}

bool USBDriver_510::GetSystemBlock(DWORD *dest)
{
    if (!dest)
        return false;
    const BYTE command[] = {kReadSystem, kSystemIndex};
    QByteArray block;
    // indexBytes 1 makes the answer's byte 2 match the system index 0x80.
    if (!readAnswer(command, sizeof command, 1, &block))
        return false;
    // dest must hold one whole block.
    std::memcpy(dest, block.constData(), FamilyB::kBlockBytes);
    return true;
}

// ---- writes ----

bool USBDriver_510::writeBlock(const QByteArray &payload, DWORD pauseMs, int statusIndex)
{
    // Writes use the plain SetFeature on the data channel, not the delayed form the reads use.
    if (!m_transport.SetFeature(FamilyBTransport::DataChannel, reinterpret_cast<const BYTE *>(payload.constData()),
                                DWORD(payload.size())))
        return false;
    // Callers pass longPauseMs for the profile and system block and shortPauseMs for macro blocks,
    // giving the mouse that long before it is asked for status.
    pause(pauseMs);
    BYTE status = 0;
    if (GetStatus(&status, statusIndex))
        return true;
    qDebug() << "USBDriver_510: write refused, status byte" << statusIndex << "=" << status;
    // A refusal adds a short pause so the next command does not follow at once.
    pause(m_transport.pacing().shortPauseMs);
    return false;
}

bool USBDriver_510::CheckProfileChecksum(BYTE *cache)
{
    // The checksum check depends on both the model and the firmware release number.
    return FamilyB::applyProfileChecksum(m_mouseType, m_transport.releaseNumber(), cache);
}

bool USBDriver_ZA430::CheckProfileChecksum(BYTE *cache)
{
    Q_UNUSED(cache)
    return true;
}

bool USBDriver_510::writeProfile(const BYTE *src)
{
    if (!src)
        return false;
    // The checksum runs on the cache, and the write is built from the cache
    // afterwards: the bytes sent are the bytes checked.
    QByteArray cache = m_profileCache;
    // Only the first kProfileBytes are replaced; the rest of the block stays as last read or
    // written.
    std::memcpy(cache.data(), src, FamilyB::kProfileBytes);
    qDebug() << "SetProfileData+++++";
    // Set on every call that gets this far; a passing check clears a refusal left by an earlier
    // call.
    m_checksumRefused = !CheckProfileChecksum(reinterpret_cast<BYTE *>(cache.data()));
    if (m_checksumRefused) {
        qDebug() << "USBDriver_510: profile checksum does not match, not written";
        return false;
    }
    // The cache takes the new bytes before the send, so it holds the last attempted profile
    // whether writeBlock succeeds or not.
    m_profileCache = cache;
    // The header announces 0x200 bytes: the 504 profile bytes and a zero tail.
    const QByteArray payload = writePayload(
        kWriteProfile, 0x00, 0x0200, reinterpret_cast<const BYTE *>(cache.constData()), FamilyB::kProfileWriteData);
    return writeBlock(payload, m_transport.pacing().longPauseMs, StatusProfile);
}

bool USBDriver_510::SetProfileData(const DWORD *src) { return writeProfile(reinterpret_cast<const BYTE *>(src)); }

void USBDriver_510::SetMacroBlock(int index, const QByteArray &block)
{
    // Each cached block is exactly kBlockBytes long: a longer input is cut, and a 600-byte input
    // gets zeros up to kBlockBytes.
    QByteArray b = block.left(FamilyB::kBlockBytes);
    b.append(QByteArray(FamilyB::kBlockBytes - b.size(), '\0'));
    // A later call for the same index replaces the block. Entries are never removed, so a later
    // WriteMacros of that index sends this block again.
    m_macroCache.insert(index, b);
}

bool USBDriver_510::WriteMacros(const QList<int> &macroIndexes)
{
    for (int index : macroIndexes) {
        // An out-of-range index ends the loop, and the indexes before it have already been
        // written.
        if (index < 0 || index > 0xFF)
            return false;
        // An index never staged is written as a block of zeros.
        const QByteArray block = m_macroCache.value(index, QByteArray(FamilyB::kBlockBytes, '\0'));
        const QByteArray payload = writePayload(
            kWriteMacro, BYTE(index), 0x0400, reinterpret_cast<const BYTE *>(block.constData()), FamilyB::kBlockBytes);
        if (!writeBlock(payload, m_transport.pacing().shortPauseMs, StatusMacro)) {
            qDebug() << "USBDriver_510: macro block" << Qt::hex << index << "not written";
            return false;
        }
    }
    return true;
}

bool USBDriver_510::SetSystemBlock(const DWORD *src)
{
    if (!src)
        return false;
    // The system block is sent straight from src with no cache, at length field 0x0400.
    const QByteArray payload =
        writePayload(kWriteSystem, kSystemIndex, 0x0400, reinterpret_cast<const BYTE *>(src), FamilyB::kBlockBytes);
    return writeBlock(payload, m_transport.pacing().longPauseMs, StatusSystem);
}
