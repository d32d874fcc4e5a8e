/*
 * Drives a family A mouse through a transport member: status commands go through command(), memory
 * through ReadMemory and WriteMemory, which split a transfer into chunks of at most kChunk bytes,
 * each one transaction with a six-byte header of command, byte count and little-endian address.
 * Mouse memory is split into blocks of kBlockSize bytes; block 0 is the factory block and block 1
 * the user block, and only blocks 0 and 1 pass validBlock. Below kWordAreaEnd only whole aligned
 * words move, so single-byte settings are changed by reading their word, replacing one byte and
 * writing the word back. Macro slots and pictures sit at multiples of kMacroSlotSize, and
 * m_currentBlock caches the block last reported or set.
 */
#include "protocol/familya/usbdriver520.h"

#include <QDebug>
#include <QThread>

#include <cstring>

namespace {
// Commands and their reply lengths (status byte included).
constexpr BYTE kCmdSetProfile = 0xA1;
constexpr BYTE kCmdGetProfile = 0xA2;
constexpr BYTE kCmdVersion = 0xA3;
constexpr BYTE kCmdRead = 0xA4;
constexpr BYTE kCmdWrite = 0xA5;
constexpr BYTE kCmdA7 = 0xA7;
constexpr BYTE kCmdA8 = 0xA8;
constexpr BYTE kCmdA9 = 0xA9;
constexpr BYTE kCmdBattery = 0xAA;
constexpr BYTE kCmdAB = 0xAB;

constexpr DWORD kReadHeader = 4; // status and three bytes the driver does not interpret
// Number of input reports GetBatteryRaw polls before it gives up.
constexpr int kRawBatteryReads = 5;
// Matches the eleven button words of the record, at kButtons + 0 .. + 40.
constexpr int kButtonCount = 11;
// Three colour words, as in the record's colours[3].
constexpr int kColourCount = 3;
// Eight table bytes, held in two words.
constexpr int kScreenTableSize = 8;

// Lays a word out little-endian: 0x01020304 becomes 04 03 02 01.
void putLe32(BYTE *p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// The inverse of putLe32; bytes 04 03 02 01 read as 0x01020304.
DWORD le32(const BYTE *p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }

// Blocks are DWORDs, so a negative value converted to one becomes large and is refused like any
// block above 1.
bool validBlock(DWORD block) { return block <= 1; }

// noquote prints the message text without the quotes and escapes QDebug adds to a QString.
void logText(const QString &text) { qDebug().noquote() << text; }
} // namespace

USBDriver520::USBDriver520(QObject *parent) : DizovUSBDriver(parent) {}

USBDriver520::~USBDriver520() { UnInitDevice(); }

// ---- transport ----------------------------------------------------------------

bool USBDriver520::InitDevice() { return m_transport.InitDevice(); }

void USBDriver520::UnInitDevice() { m_transport.UnInitDevice(); }

void USBDriver520::SetWiredWirelessString(const QString &cableId, const QString &receiverId)
{
    qDebug() << "SetWiredWirelessString" << cableId << receiverId;
    m_transport.setDeviceIds(cableId, receiverId);
}

// Without a reply buffer a local one is used and only the status byte is requested, whatever
// replyLength the caller gave. On failure the status logged is the first byte of the transport's
// last reply.
bool USBDriver520::command(const BYTE *request, DWORD length, BYTE *reply, DWORD replyLength, const char *what)
{
    if (!m_transport.isOpen()) {
        qDebug() << "USBDriver520:" << what << "without an open device";
        return false;
    }
    BYTE local[FamilyATransport::kMaxReplyLength] = {};
    if (!reply) {
        reply = local;
        replyLength = 1;
    }
    if (!m_transport.Transaction(request, length, reply, replyLength)) {
        qDebug("USBDriver520: %s failed, status %d", what, int(m_transport.reply()[0]));
        return false;
    }
    return true;
}

// ---- status commands ------------------------------------------------------------

bool USBDriver520::SetCurrentProfile(BYTE block)
{
    // The cache changes only after the mouse accepts the switch, so a refused block or a failed
    // command leaves m_currentBlock as it was.
    if (!validBlock(block)) {
        qDebug() << "USBDriver520: SetCurrentProfile refused, block" << block;
        return false;
    }
    const BYTE req[] = {kCmdSetProfile, block};
    if (!command(req, sizeof req, nullptr, 1, "SetCurrentProfile"))
        return false;
    m_currentBlock = block;
    return true;
}

bool USBDriver520::GetCurrentProfile(DWORD *block)
{
    // The block number comes back in the reply's second byte, after the status.
    const BYTE req[] = {kCmdGetProfile, 0};
    BYTE reply[2] = {};
    if (!command(req, sizeof req, reply, sizeof reply, "GetCurrentProfile"))
        return false;
    // Only blocks 0 and 1 exist; anything else is a reply we cannot use.
    if (!validBlock(reply[1])) {
        qDebug() << "USBDriver520: the mouse reports profile block" << reply[1];
        return false;
    }
    m_currentBlock = reply[1];
    if (block)
        *block = m_currentBlock;
    return true;
}

bool USBDriver520::GetFirmwareVersion(DWORD *version)
{
    const BYTE req[] = {kCmdVersion, 0};
    BYTE reply[5] = {};
    if (!command(req, sizeof req, reply, sizeof reply, "GetFirmwareVersion"))
        return false;
    // The four version bytes are logged one by one and returned as one little-endian word, so
    // bytes 1 2 3 4 give 0x04030201.
    logText(QStringLiteral("version: %1 %2 %3 %4").arg(reply[1]).arg(reply[2]).arg(reply[3]).arg(reply[4]));
    if (version)
        *version = le32(reply + 1);
    return true;
}

bool USBDriver520::Command0xA7()
{
    const BYTE req[] = {kCmdA7};
    return command(req, sizeof req, nullptr, 1, "Command0xA7");
}

bool USBDriver520::Command0xA8()
{
    const BYTE req[] = {kCmdA8};
    return command(req, sizeof req, nullptr, 1, "Command0xA8");
}

bool USBDriver520::Command0xA9(USHORT *out)
{
    const BYTE req[] = {kCmdA9};
    BYTE reply[3] = {};
    if (!command(req, sizeof req, reply, sizeof reply, "Command0xA9"))
        return false;
    if (out)
        *out = USHORT(reply[1] | (reply[2] << 8));
    return true;
}

bool USBDriver520::GetBattery(DWORD *raw)
{
    const BYTE req[] = {kCmdBattery};
    BYTE reply[5] = {};
    if (!command(req, sizeof req, reply, sizeof reply, "GetBattery"))
        return false;
    if (raw)
        *raw = le32(reply + 1);
    return true;
}

bool USBDriver520::Command0xAB(BYTE value)
{
    const BYTE req[] = {kCmdAB, value};
    return command(req, sizeof req, nullptr, 1, "Command0xAB");
}

// Uses another path from GetBattery: the command goes out without a reply transaction, and the
// answer is looked for among up to five input reports, with the transport's poll delay before each
// read. Reports that fail to read or whose first byte is not 1 are skipped; bytes 01 34 12 give
// 0x1234.
bool USBDriver520::GetBatteryRaw(DWORD *raw)
{
    if (!raw || !m_transport.isOpen())
        return false;
    const BYTE req[] = {kCmdBattery, 0, 0, 0};
    if (!m_transport.SendCommandWithoutLink(req, sizeof req))
        return false;
    for (int i = 0; i < kRawBatteryReads; ++i) {
        if (m_transport.pacing().pollDelayMs > 0)
            QThread::msleep(m_transport.pacing().pollDelayMs);
        BYTE reply[4] = {};
        if (!m_transport.ReadInputReport(reply, sizeof reply))
            continue;
        if (reply[0] == 1) {
            *raw = DWORD(reply[2]) << 8 | reply[1];
            return true;
        }
    }
    qDebug() << "USBDriver520: no battery reading";
    return false;
}

// ---- memory -------------------------------------------------------------------

bool USBDriver520::transferAllowed(DWORD address, DWORD length, const void *buffer, const char *what) const
{
    // Checked in this order: data first, then word alignment, then an open device, so a bad
    // request is refused and logged before the device state is looked at.
    if (!buffer || length == 0) {
        qDebug() << "USBDriver520:" << what << "without data";
        return false;
    }
    // The settings area moves in whole words only.
    if (address < kWordAreaEnd && (length % 4 != 0 || address % 4 != 0)) {
        qDebug("USBDriver520: %s of %u bytes at 0x%x refused (words only below 0x1000)", what, length, address);
        return false;
    }
    if (!m_transport.isOpen()) {
        qDebug() << "USBDriver520:" << what << "without an open device";
        return false;
    }
    return true;
}

bool USBDriver520::ReadMemory(DWORD address, DWORD length, BYTE *dest)
{
    if (!transferAllowed(address, length, dest, "read"))
        return false;
    DWORD done = 0;
    while (done < length) {
        // The byte count travels in a single request byte, so kChunk has to stay below 256. A
        // length of kChunk + 3 takes two transactions, the second for 3 bytes.
        const DWORD n = qMin(kChunk, length - done);
        const DWORD at = address + done;
        qDebug("ReadEEPROM %x", at);
        BYTE req[6] = {kCmdRead, BYTE(n)};
        putLe32(req + 2, at);
        BYTE reply[kReadHeader + kChunk] = {};
        // The reply is four header bytes followed by the data; on failure the chunks already
        // copied stay in dest.
        if (!m_transport.Transaction(req, sizeof req, reply, kReadHeader + n)) {
            const QString msg =
                QStringLiteral("ReadEEPROM Failed, FW return 0, Addr=%1, BytesOfRest=%2").arg(at).arg(length - done);
            logText(msg);
            Q_EMIT sigMsg(msg);
            return false;
        }
        memcpy(dest + done, reply + kReadHeader, n);
        const QString msg = QStringLiteral("ReadEEPROM OK, Addr=%1, bytestoread=%2").arg(at).arg(n);
        logText(msg);
        Q_EMIT sigMsg(msg);
        done += n;
    }
    return true;
}

bool USBDriver520::WriteMemory(DWORD address, DWORD length, const BYTE *src)
{
    if (!transferAllowed(address, length, src, "write"))
        return false;
    DWORD done = 0;
    while (done < length) {
        const DWORD n = qMin(kChunk, length - done);
        const DWORD at = address + done;
        qDebug("WriteEEPROM %x", at);
        // Request header and data go in one buffer; only the status byte is read back.
        BYTE req[6 + kChunk] = {kCmdWrite, BYTE(n)};
        putLe32(req + 2, at);
        memcpy(req + 6, src + done, n);
        BYTE reply[1] = {};
        if (!m_transport.Transaction(req, 6 + n, reply, sizeof reply)) {
            const QString msg = QStringLiteral("WriteEEPROM Failed, Addr=%1, bytestowrite=%2 error = %3 Cmd=%4\n")
                                    .arg(at)
                                    .arg(n)
                                    .arg(m_transport.reply()[0])
                                    .arg(kCmdWrite);
            logText(msg);
            Q_EMIT sigMsg(msg);
            return false;
        }
        done += n;
        // A full chunk logs the bytes still to go, a shorter last chunk its own size.
        const QString msg =
            n == kChunk ? QStringLiteral("WriteEEPROM OK, dwAddr= %1, BytesOfRest= %2\n").arg(at).arg(length - done)
                        : QStringLiteral("WriteEEPROM OK, dwAddr= %1, bytestowrite= %2,\n").arg(at).arg(n);
        logText(msg);
        Q_EMIT sigMsg(msg);
    }
    return true;
}

// Addresses here are absolute, block included; getWord and setWord add the block base themselves.
bool USBDriver520::readWord(DWORD address, DWORD *word)
{
    BYTE b[4] = {};
    if (!ReadMemory(address, 4, b))
        return false;
    *word = le32(b);
    return true;
}

bool USBDriver520::writeWord(DWORD address, DWORD word)
{
    BYTE b[4];
    putLe32(b, word);
    return WriteMemory(address, 4, b);
}

// The word address is block x kBlockSize + offset, after the block passes the 0..1 check.
bool USBDriver520::getWord(DWORD offset, DWORD *word, DWORD block, const char *what)
{
    if (!word || !validBlock(block)) {
        qDebug() << "USBDriver520:" << what << "refused, block" << block;
        return false;
    }
    return readWord(block * kBlockSize + offset, word);
}

bool USBDriver520::setWord(DWORD offset, DWORD word, DWORD block, const char *what)
{
    if (!validBlock(block)) {
        qDebug() << "USBDriver520:" << what << "refused, block" << block;
        return false;
    }
    return writeWord(block * kBlockSize + offset, word);
}

// Byte 0 is the low byte of the word: byte 2 of 0x00070000 is 7.
bool USBDriver520::readByteOf(DWORD offset, int byte, BYTE *value, DWORD block)
{
    DWORD w = 0;
    if (!value || !getWord(offset, &w, block, "byte read"))
        return false;
    *value = BYTE(w >> (8 * byte));
    return true;
}

// Reads the word from the given block, replaces one byte and writes the word back to the same
// block: byte 1 of 0x11223344 set to 0xAA gives 0x1122AA44. The byte index is not checked; callers
// pass 0..3.
bool USBDriver520::writeByteOf(DWORD offset, int byte, BYTE value, DWORD block, const char *what)
{
    DWORD w = 0;
    if (!getWord(offset, &w, block, what))
        return false;
    w = (w & ~(DWORD(0xFF) << (8 * byte))) | (DWORD(value) << (8 * byte));
    return writeWord(block * kBlockSize + offset, w);
}

// Byte setters that take no block use this, so their change lands in the user block.
bool USBDriver520::writeByteOfBlock1(DWORD offset, int byte, BYTE value)
{
    return writeByteOf(offset, byte, value, 1, "byte write");
}

// ---- blocks -------------------------------------------------------------------

bool USBDriver520::ReadProfileBlock(BYTE *dest, DWORD len, DWORD block)
{
    // Reads from the start of the block, at most one whole block.
    if (!validBlock(block) || len > kBlockSize)
        return false;
    return ReadMemory(block * kBlockSize, len, dest);
}

bool USBDriver520::WriteProfileBlock(const BYTE *src, DWORD len, DWORD block)
{
    // The factory block is never written.
    if (block != 1 || len > kBlockSize)
        return false;
    return WriteMemory(block * kBlockSize, len, src);
}

// The address is block x kBlockSize + offset; the offset is added as given.
bool USBDriver520::ReadBlock(BYTE *dest, DWORD len, DWORD block, DWORD offset)
{
    if (!validBlock(block)) {
        qDebug() << "USBDriver520: ReadBlock refused, block" << block;
        return false;
    }
    return ReadMemory(block * kBlockSize + offset, len, dest);
}

bool USBDriver520::WriteBlock(const BYTE *src, DWORD len, DWORD block, DWORD offset)
{
    if (!validBlock(block)) {
        qDebug() << "USBDriver520: WriteBlock refused, block" << block;
        return false;
    }
    return WriteMemory(block * kBlockSize + offset, len, src);
}

// ---- buttons and settings words -----------------------------------------------

bool USBDriver520::GetButton(int index, DWORD *value, DWORD block)
{
    // Index is 1-based: index 1 is the word at kButtons, index 11 the one at kButtons + 40.
    if (!value || index < 1 || index > kButtonCount || (block != 1 && block != 2))
        return false;
    return readWord(block * kBlockSize + kButtons + 4 * DWORD(index - 1), value);
}

bool USBDriver520::SetButton(int index, DWORD value, DWORD block)
{
    if (index < 1 || index > kButtonCount || !validBlock(block))
        return false;
    return writeWord(block * kBlockSize + kButtons + 4 * DWORD(index - 1), value);
}

bool USBDriver520::GetReportRate(DWORD *code, DWORD block)
{
    BYTE b = 0;
    // Only byte 0 of the report-rate word is returned, the polling code the record comments
    // describe.
    if (!code || !readByteOf(kReportRate, 0, &b, block))
        return false;
    *code = b;
    return true;
}

// The whole word is written, so its upper three bytes come from code rather than from the mouse.
bool USBDriver520::SetReportRate(DWORD code, DWORD block) { return setWord(kReportRate, code, block, "SetReportRate"); }

bool USBDriver520::GetSilentHeight(DWORD *value, DWORD block)
{
    return getWord(kSilentHeight, value, block, "GetSilentHeight");
}

bool USBDriver520::SetSilentHeight(DWORD value, DWORD block)
{
    return setWord(kSilentHeight, value, block, "SetSilentHeight");
}

bool USBDriver520::GetCPIRaw(BYTE *dest, DWORD len, DWORD block)
{
    // The 14 CPI bytes are not a whole number of words, so the 16 bytes from kCpiRaw (cpiRaw,
    // cpiCount and the reserved byte) are read and only the first len bytes copied.
    if (!dest || !validBlock(block) || len == 0 || len > 16)
        return false;
    BYTE all[16] = {};
    if (!ReadMemory(block * kBlockSize + kCpiRaw, sizeof all, all))
        return false;
    memcpy(dest, all, len);
    return true;
}

bool USBDriver520::SetCPIRaw(const BYTE *src, DWORD len, DWORD block)
{
    if (!src || !validBlock(block) || len == 0 || len > 16)
        return false;
    const DWORD address = block * kBlockSize + kCpiRaw;
    // At most 14 bytes are laid over what was read, so cpiCount and the reserved byte go back to
    // the mouse unchanged.
    BYTE all[16] = {};
    // The last word also holds the level count; keep it as the mouse has it.
    if (!ReadMemory(address, sizeof all, all))
        return false;
    memcpy(all, src, qMin<DWORD>(len, 14));
    return WriteMemory(address, sizeof all, all);
}

// The level count is the third byte of the word at kCpiCountWord.
bool USBDriver520::GetCPICount(BYTE *highest, DWORD block) { return readByteOf(kCpiCountWord, 2, highest, block); }

bool USBDriver520::SetCPILevelCount(BYTE highest)
{
    const DWORD address = kBlockSize + kCpiCountWord;
    DWORD w = 0;
    if (!readWord(address, &w))
        return false;
    // The low 16 bits hold the last CPI level's raw value and are kept: 0x00050030 with highest 6
    // becomes 0x00060030. Always block 1.
    w = (w & 0x0000FFFF) | (DWORD(highest) << 16); // byte 3 stays 0
    return writeWord(address, w);
}

bool USBDriver520::GetLightWord(BYTE *b0, BYTE *b1, BYTE *b2, BYTE *b3, DWORD block)
{
    // Each byte goes out only where its pointer is given; null pointers are skipped.
    DWORD w = 0;
    if (!getWord(kLightWord, &w, block, "GetLightWord"))
        return false;
    if (b0)
        *b0 = BYTE(w);
    if (b1)
        *b1 = BYTE(w >> 8);
    if (b2)
        *b2 = BYTE(w >> 16);
    if (b3)
        *b3 = BYTE(w >> 24);
    return true;
}

bool USBDriver520::SetLightWord(BYTE b0, BYTE b1, BYTE b2, BYTE b3, DWORD block)
{
    if (!validBlock(block))
        return false;
    // Block is only range-checked; the word written is block 1's.
    return writeWord(kBlockSize + kLightWord, DWORD(b0) | (DWORD(b1) << 8) | (DWORD(b2) << 16) | (DWORD(b3) << 24));
}

bool USBDriver520::setLightWordByte(int byte, BYTE value, DWORD block)
{
    // Goes through writeByteOfBlock1, so the byte changes in block 1 once the block passes the
    // range check.
    return validBlock(block) && writeByteOfBlock1(kLightWord, byte, value);
}

bool USBDriver520::GetCurrentCPILevel(BYTE *level, DWORD block) { return readByteOf(kLightWord, 0, level, block); }

bool USBDriver520::SetCurrentCPILevel(BYTE level, DWORD block) { return setLightWordByte(0, level, block); }

bool USBDriver520::GetLightMode(BYTE *mode, DWORD block) { return readByteOf(kLightWord, 1, mode, block); }

bool USBDriver520::SetLightMode(BYTE mode, DWORD block) { return setLightWordByte(1, mode, block); }

bool USBDriver520::GetBreathSpeed(BYTE *speed, DWORD block) { return readByteOf(kLightWord, 2, speed, block); }

bool USBDriver520::SetBreathSpeed(BYTE speed, DWORD block) { return setLightWordByte(2, speed, block); }

bool USBDriver520::GetLightDegree(BYTE *degree, DWORD block) { return readByteOf(kLightWord, 3, degree, block); }

bool USBDriver520::SetLightDegree(BYTE degree, DWORD block) { return setLightWordByte(3, degree, block); }

bool USBDriver520::GetScreenWord(DWORD *word, DWORD block)
{
    return getWord(kScreenWord, word, block, "GetScreenWord");
}

// Repeats the same read of the screen word.
bool USBDriver520::GetScreenWordAgain(DWORD *word, DWORD block) { return GetScreenWord(word, block); }

bool USBDriver520::SetScreenWord(DWORD word, DWORD block) { return setWord(kScreenWord, word, block, "SetScreenWord"); }

bool USBDriver520::GetScreenLightIntensity(BYTE *value, DWORD block)
{
    return readByteOf(kScreenWord, 0, value, block);
}

bool USBDriver520::SetScreenLightIntensity(BYTE value, DWORD block)
{
    return writeByteOf(kScreenWord, 0, value, block, "SetScreenLightIntensity");
}

bool USBDriver520::GetScreenByte1(BYTE *value, DWORD block) { return readByteOf(kScreenWord, 1, value, block); }

bool USBDriver520::SetScreenByte1(BYTE value, DWORD block)
{
    return writeByteOf(kScreenWord, 1, value, block, "SetScreenByte1");
}

// Byte 2 of block 1's screen word, the rapid-fire count in the record layout.
bool USBDriver520::SetGunFireNumber(BYTE count) { return writeByteOfBlock1(kScreenWord, 2, count); }

bool USBDriver520::SetScreenBehaviour(BYTE behaviour, BYTE isMode3, DWORD block)
{
    if (!validBlock(block))
        return false;
    const DWORD address = kBlockSize + kBehaviourWord;
    DWORD w = 0;
    if (!readWord(address, &w))
        return false;
    // Mask 0xFF0000FF keeps byte 0 and the power-saving byte 3 and replaces bytes 1 and 2:
    // 0x01000005 with behaviour 2 and isMode3 1 becomes 0x01010205.
    w = (w & 0xFF0000FF) | (DWORD(behaviour) << 8) | (DWORD(isMode3) << 16);
    return writeWord(address, w);
}

bool USBDriver520::GetPictureNumber(DWORD *number, DWORD block)
{
    return getWord(kPictureNumber, number, block, "GetPictureNumber");
}

// Written to block 1.
bool USBDriver520::SetPictureNumber(DWORD number) { return writeWord(kBlockSize + kPictureNumber, number); }

bool USBDriver520::GetScreenTableByte(int index, BYTE *value, DWORD block)
{
    if (index < 0 || index >= kScreenTableSize)
        return false;
    // Eight bytes in two words: index 5 is byte 1 of the word at kScreenTable + 4.
    return readByteOf(kScreenTable + 4 * DWORD(index / 4), index % 4, value, block);
}

bool USBDriver520::SetScreenTableByte(int index, BYTE value, DWORD block)
{
    if (index < 0 || index >= kScreenTableSize || !validBlock(block))
        return false;
    return writeByteOfBlock1(kScreenTable + 4 * DWORD(index / 4), index % 4, value);
}

bool USBDriver520::GetBehaviourWord(DWORD *word, DWORD block)
{
    return getWord(kBehaviourWord, word, block, "GetBehaviourWord");
}

bool USBDriver520::GetBehaviourWordAgain(DWORD *word, DWORD block) { return GetBehaviourWord(word, block); }

// The whole behaviour word, power-saving byte included, written to block 1.
bool USBDriver520::SetBehaviourWord(DWORD word) { return writeWord(kBlockSize + kBehaviourWord, word); }

bool USBDriver520::GetWord4B0(DWORD *word, DWORD block) { return getWord(kWord4B0, word, block, "GetWord4B0"); }

bool USBDriver520::SetWord4B0(DWORD word, DWORD block) { return setWord(kWord4B0, word, block, "SetWord4B0"); }

bool USBDriver520::GetWord4B4(DWORD *word, DWORD block) { return getWord(kWord4B4, word, block, "GetWord4B4"); }

bool USBDriver520::SetWord4B4(DWORD word, DWORD block) { return setWord(kWord4B4, word, block, "SetWord4B4"); }

bool USBDriver520::GetColourEntry(DWORD *value, DWORD offset, DWORD block)
{
    // Offset counts entries, not bytes: entry 2 is the word at kColourTable + 8.
    if (offset >= DWORD(kColourCount))
        return false;
    return getWord(kColourTable + 4 * offset, value, block, "GetColourEntry");
}

bool USBDriver520::SetColourEntry(DWORD value, DWORD offset, DWORD block)
{
    if (offset >= DWORD(kColourCount) || !validBlock(block))
        return false;
    return writeWord(kBlockSize + kColourTable + 4 * offset, value);
}

bool USBDriver520::GetLedColorMatrixAll(COLORREF *dest, DWORD count, DWORD block)
{
    if (!dest || count == 0 || count > DWORD(kColourCount) || !validBlock(block))
        return false;
    BYTE b[4 * kColourCount] = {};
    // Count 1..3 reads 4 to 12 bytes, whole words, from the start of the colour table.
    if (!ReadMemory(block * kBlockSize + kColourTable, 4 * count, b))
        return false;
    for (DWORD i = 0; i < count; ++i)
        dest[i] = le32(b + 4 * i);
    return true;
}

bool USBDriver520::SetLedColorMatrixAll(const COLORREF *src, DWORD count, DWORD block)
{
    if (!src || count == 0 || count > DWORD(kColourCount) || !validBlock(block))
        return false;
    BYTE b[4 * kColourCount] = {};
    for (DWORD i = 0; i < count; ++i)
        putLe32(b + 4 * i, src[i]);
    // Written to block 1, starting from the first colour entry.
    return WriteMemory(kBlockSize + kColourTable, 4 * count, b);
}

bool USBDriver520::GetPowerSavingState(bool *on)
{
    DWORD w = 0;
    if (!on || !readWord(kBlockSize + kBehaviourWord, &w))
        return false;
    *on = (w >> 24) == 0;
    qDebug() << (*on ? "enter savePowerModel" : "quit savePowerModel");
    return true;
}

bool USBDriver520::SetPowerSavingState(bool on)
{
    const DWORD address = kBlockSize + kBehaviourWord;
    DWORD w = 0;
    if (!readWord(address, &w))
        return false;
    const BYTE mByte = on ? 0 : 1;
    qDebug() << "mByte:" << mByte;
    // Keeps the low three bytes and puts 0 (on) or 1 (off) into byte 3.
    return writeWord(address, (w & 0x00FFFFFF) | (DWORD(mByte) << 24));
}

bool USBDriver520::GetMousePid(BYTE *low, BYTE *high)
{
    BYTE b[4] = {};
    // A whole word is read and only its first two bytes are kept.
    if (!low || !high || !ReadMemory(kPidAddress, sizeof b, b))
        return false;
    *low = b[0];
    *high = b[1];
    return true;
}

// ---- whole profile ------------------------------------------------------------

bool USBDriver520::GetProfileData(ProfileRecord *record)
{
    qDebug() << "USBDriver520 GetProfileData currentThreadId" << QThread::currentThreadId();
    qDebug() << "USBDriver520::GetProfileData";
    if (!record)
        return false;
    // Works on a copy so that *record changes only when both memory reads succeed; fields not read
    // here keep the caller's values.
    ProfileRecord r = *record;
    DWORD block = 0;
    // Without the block we would read an arbitrary profile.
    if (!GetCurrentProfile(&block))
        return false;
    r.currentBlock = block;
    // The record carries the 0xA9 value and the raw battery word as the stored
    // configuration files do. Neither decides anything: a mouse that does not
    // answer them keeps 0 there.
    if (!Command0xA9(&r.valueA9))
        r.valueA9 = 0;
    if (!GetBattery(&r.batteryRaw))
        r.batteryRaw = 0;
    // Buttons and settings come from the block the mouse is on, at kButtons and kSettings in that
    // block.
    if (!ReadMemory(block * kBlockSize + kButtons, kProfileButtonBytes, reinterpret_cast<BYTE *>(r.buttons)))
        return false;
    if (!ReadMemory(block * kBlockSize + kSettings, kProfileSettingsBytes, reinterpret_cast<BYTE *>(&r.settings)))
        return false;
    *record = r;
    return true;
}

bool USBDriver520::SetProfileData(const ProfileRecord *record)
{
    qDebug() << " USBDriver520 SetProfileData currentThreadId" << QThread::currentThreadId();
    if (!record)
        return false;
    // currentBlock, valueA9 and batteryRaw of the record are not written; only the button words
    // and settings go to the mouse.
    DWORD block = 0;
    if (!GetCurrentProfile(&block))
        return false;
    // The factory block is never written: move the mouse onto block 1 first.
    if (block == 0 && !SetCurrentProfile(1))
        return false;
    // Buttons are written before settings; a failed settings write leaves the new buttons in
    // place.
    if (!WriteMemory(kBlockSize + kButtons, kProfileButtonBytes, reinterpret_cast<const BYTE *>(record->buttons)))
        return false;
    return WriteMemory(kBlockSize + kSettings, kProfileSettingsBytes,
                       reinterpret_cast<const BYTE *>(&record->settings));
}

// ---- macros -------------------------------------------------------------------

DWORD USBDriver520::macroAddress(int index, int bank) { return kMacroSlotSize * DWORD(index + (bank == 0 ? 1 : 16)); }

bool USBDriver520::WriteMacro(int index, const FamilyA::MacroSource &source, int bank)
{
    if (index < 0 || index > kMaxMacroIndex || (bank != 0 && bank != 1)) {
        qDebug("TotalSize = 0x%x", unsigned(index));
        return false;
    }
    QByteArray slot;
    // The source is converted first; a conversion that fails writes nothing and its result code is
    // logged.
    const FamilyA::MacroResult result = FamilyA::convertMacro(source, &slot);
    if (result != FamilyA::MacroResult::Ok) {
        qDebug("StandardToHardware = 0x%x", unsigned(result));
        return false;
    }
    const DWORD address = macroAddress(index, bank);
    // Only the converted slot's length goes to the mouse, not the full slot.
    const int length = FamilyA::macroSlotLength(slot);
    if (!WriteMemory(address, DWORD(length), reinterpret_cast<const BYTE *>(slot.constData())))
        return false;
    qDebug("macro addr:%0x %d %d", address, index, length);
    return true;
}

bool USBDriver520::ReadMacroLength(int index, DWORD *length)
{
    // Set to 0 first so the caller sees 0 when the index or the read fails.
    if (length)
        *length = 0;
    if (index < 0 || index > kMaxMacroIndex)
        return false;
    BYTE b[2] = {};
    if (!ReadMemory(macroAddress(index, 0), sizeof b, b))
        return false;
    // The length is the first two slot bytes, little-endian.
    const DWORD len = DWORD(b[0] | (b[1] << 8));
    if (length)
        *length = len;
    return len == 0 || len > DWORD(FamilyA::kMacroSlotSize);
}

bool USBDriver520::ReadMacro(BYTE *dest, int index, int bank)
{
    if (!dest)
        return false;
    // dest must hold kMacroSlotSize bytes; it is cleared first so any early return leaves an empty
    // macro there.
    memset(dest, 0, FamilyA::kMacroSlotSize);
    if (index < 0 || index > kMaxMacroIndex || (bank != 0 && bank != 1))
        return false;
    const DWORD address = macroAddress(index, bank);
    BYTE header[4] = {};
    if (!ReadMemory(address, sizeof header, header))
        return false;
    // A length of 0 or above a slot is returned as an empty slot with success, not as an error.
    const DWORD len = DWORD(header[0] | (header[1] << 8));
    if (len == 0 || len > DWORD(FamilyA::kMacroSlotSize)) {
        if (len != 0)
            qDebug() << "USBDriver520: macro slot" << index << "holds no valid macro, length" << len;
        return true; // an empty slot
    }
    // The bytes after the macro mean nothing; read what the length field says.
    if (!ReadMemory(address, len, dest)) {
        memset(dest, 0, FamilyA::kMacroSlotSize);
        return false;
    }
    return true;
}

// ---- pictures -----------------------------------------------------------------

bool USBDriver520::WritePicture(int index, const BYTE *src, DWORD len)
{
    // Only a whole picture of exactly kPictureBytes is accepted.
    if (!src || len != kPictureBytes || index < 0 || index > kMaxPictureIndex) {
        qDebug() << "USBDriver520: WritePicture refused, index" << index << "length" << len;
        return false;
    }
    // Picture index i sits at slot i + 34, above both macro banks: index 0 starts at 34 x
    // kMacroSlotSize.
    return WriteMemory(kMacroSlotSize * DWORD(index + 34), len, src);
}

bool USBDriver520::ReadPictureBytes(int index, BYTE *dest, DWORD len)
{
    if (!dest || len != kPictureBytes || index < 0 || index > kMaxPictureIndex) {
        qDebug() << "USBDriver520: ReadPicture refused, index" << index << "length" << len;
        return false;
    }
    const DWORD address = kMacroSlotSize * DWORD(index + 34);
    qDebug() << "read picture addr " << Qt::hex << address;
    return ReadMemory(address, len, dest);
}

bool USBDriver520::ReadPicture(int index, QImage *image)
{
    if (!image)
        return false;
    BYTE bytes[kPictureBytes] = {};
    if (!ReadPictureBytes(index, bytes, sizeof bytes))
        return false;
    *image = FamilyA::ByteArrToImage(bytes, sizeof bytes);
    // Bytes that FamilyA::ByteArrToImage cannot turn into an image make the call fail even though
    // the read succeeded.
    return !image->isNull();
}
