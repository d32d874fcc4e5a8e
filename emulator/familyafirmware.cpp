/*
 * Emulates a family A mouse as a 0x40000-byte memory plus a few status values, all guarded by one
 * mutex. handleRequest logs each frame and passes frames with a link byte to handleMouseCommand,
 * which reads, writes or reports that state. resetLocked builds the memory from a factory image
 * chosen by cable product id and copies it into both profile blocks. The receiver firmware answers
 * only frames without a link byte; it holds the mouse for battery polls and runs a small pairing
 * countdown driven by A1 8F and A7. The test controls use the same lock, and saveState/loadState
 * serialise the state with QDataStream.
 */
#include "emulator/familyafirmware.h"

#include "emulator/locked.h"
#include "model/mousetype.h"
#include "model/usbids.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>
#include <QtEndian>

namespace {

// Factory contents of one profile block: 44 bytes at +0x200 (eleven button
// words) and 68 bytes at +0x480 (settings), plus what the status commands
// answer on a new mouse.
struct FactoryImage {
    // Hex text that resetLocked decodes with QByteArray::fromHex. It must decode to exactly 44
    // bytes.
    const char *buttonsHex;
    // It must decode to exactly 68 bytes.
    const char *settingsHex;
    // The starting answer to A9, sent as two bytes with the low byte first.
    USHORT valueA9;
    // The starting battery value. AA through a link answers four of its bytes; the raw poll
    // answers only the low two.
    DWORD battery;
};

// Six-level models (VA440R, VO440R, VU520Z, RA440).
// clang-format off
const FactoryImage kSixLevelFactory = {
    "03001000" "08000600" "08000500" "00001e00" "03000100" "00002000"
    "03000800" "03000400" "03000200" "ffffffff" "ffffffff",
    "01000000" "ffffffff"
    "08000d00" "12001c00" "30002600" "2600" "04" "00"
    "02040204" "32000000" "07000000" "0001020304050607" "00010000" "00000000" "03000000"
    "ffffff00" "ffffff00" "ffffff00",
    0x07D0, 0x000002C8};

// Seven-level models (DU520V, KX520, RU520VO).
const FactoryImage kSevenLevelFactory = {
    "03000100" "03000400" "03000200" "08000500" "08000600" "03001000"
    "03000800" "03001000" "03000800" "ffffffff" "ffffffff",
    "01000000" "ffffffff"
    "10001400" "1e002500" "3c008200" "4001" "06" "00"
    "03030204" "32000000" "07000000" "0001020304050607" "00010000" "00000000" "03000000"
    "4b9f6000" "0000ff00" "0000ff00",
    0x07D0, 0x000002D7};

// The KX530: the seven-level settings, with words of its own on its fourth
// and fifth buttons.
const FactoryImage kKX530Factory = {
    "03000100" "03000400" "03000200" "08000300" "03000101" "03001000"
    "03000800" "03001000" "03000800" "ffffffff" "ffffffff",
    kSevenLevelFactory.settingsHex, 0x07D0, 0x000002D7};

// The VU520Z keeps the six-level settings but has its left button at the
// first word, like the KX520.
const FactoryImage kVU520ZFactory = {
    "03000100" "03000400" "03000200" "08000500" "08000600" "03001000"
    "03000800" "03001000" "03000800" "ffffffff" "ffffffff",
    kSixLevelFactory.settingsHex, 0x07D0, 0x000002C8};

// The RU520VO stores its levels as CPI / 100 - 2: 800, 1000, 1500, 2000,
// 3000, 4000, 5000.
const FactoryImage kRU520VOFactory = {
    kSevenLevelFactory.buttonsHex,
    "01000000" "ffffffff"
    "06000800" "0d001200" "1c002600" "3000" "06" "00"
    "03030204" "32000000" "07000000" "0001020304050607" "00010000" "00000000" "03000000"
    "4b9f6000" "0000ff00" "0000ff00",
    0x07D0, 0x000002D7};
// clang-format on

struct ModelFactory {
    USHORT cablePid;
    // Several models share one image, so an edit to a shared constant changes every model that
    // points at it.
    const FactoryImage *image;
    // This becomes the first of the four bytes answered to A3.
    BYTE version;
};
// resetLocked falls back to entry 5 as the KX520, so inserting a row before it changes that
// fallback.
const ModelFactory kModels[] = {
    {PID_VA440R_CABLE, &kSixLevelFactory, 5},   {PID_VO440R_CABLE, &kSixLevelFactory, 5},
    {PID_VU520Z_CABLE, &kVU520ZFactory, 5},     {PID_RA440_CABLE, &kSixLevelFactory, 13},
    {PID_DU520V_CABLE, &kSevenLevelFactory, 5}, {PID_KX520_CABLE, &kSevenLevelFactory, 32},
    {PID_KX530_CABLE, &kKX530Factory, 2},       {PID_RU520VO_CABLE, &kRU520VOFactory, 3},
};

// Block b starts at b × kBlockSize, so block 1's buttons sit at 0x600 and its settings at 0x880.
constexpr quint32 kButtonsOffset = 0x200;
constexpr quint32 kSettingsOffset = 0x480;
constexpr quint32 kBlockSize = 0x400;
constexpr quint32 kPidAddress = 0x0004;
// The largest n that an A4 read or an A5 write accepts.
constexpr int kMaxChunk = 24;

constexpr quint32 kStateMagic = 0x4B584641; // "KXFA"
constexpr quint32 kStateVersion = 1;

// The request logs keep the latest entries only; a long demo run must not grow them forever.
constexpr int kLogLimit = 20000;

template <typename T> void appendCapped(QList<T> *list, const T &item)
{
    // When the list is full, the oldest entry is dropped first, so the list never grows past
    // kLogLimit entries.
    if (list->size() >= kLogLimit)
        list->removeFirst();
    list->append(item);
}

// The first byte of every answer: 01 for success, 00 for a refusal.
const QByteArray kOk(1, char(1));
const QByteArray kFail(1, char(0));

quint32 le32(const QByteArray &r, int at)
{
    // Reads r[at..at+3] with the low byte first; for example, the bytes 00 02 00 00 give 0x200.
    // Callers pad frames to 30 bytes first, so offsets 2 to 5 always exist.
    return quint32(BYTE(r[at])) | (quint32(BYTE(r[at + 1])) << 8) | (quint32(BYTE(r[at + 2])) << 16) |
           (quint32(BYTE(r[at + 3])) << 24);
}

QByteArray le(quint32 v, int bytes)
{
    // Emits the low byte first and drops any bytes of v above the count; for example, le(0x02D7,
    // 2) gives D7 02.
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

} // namespace

// No lock is taken here because no other thread can reach the object while it is being
// constructed.
FamilyAMouseFirmware::FamilyAMouseFirmware(USHORT cablePid) : m_cablePid(cablePid) { resetLocked(); }

void FamilyAMouseFirmware::factoryReset()
{
    QMutexLocker lock(&m_mutex);
    resetLocked();
}

void FamilyAMouseFirmware::resetLocked()
{
    const ModelFactory *model = &kModels[5]; // an unknown id gets the KX520 contents
    for (const ModelFactory &m : kModels)
        if (m.cablePid == m_cablePid)
            model = &m;
    // The whole memory is zeroed first, so every address outside the product id and the two
    // profile areas reads as 0.
    m_memory.fill('\0', int(kMemorySize));
    m_memory.replace(int(kPidAddress), 4, le(m_cablePid, 4));
    const QByteArray buttons = QByteArray::fromHex(model->image->buttonsHex);
    const QByteArray settings = QByteArray::fromHex(model->image->settingsHex);
    // The image strings must decode to exactly these sizes.
    Q_ASSERT(buttons.size() == 44 && settings.size() == 68);
    // Both profile blocks start out identical.
    for (quint32 block = 0; block < 2; ++block) {
        m_memory.replace(int(block * kBlockSize + kButtonsOffset), buttons.size(), buttons);
        m_memory.replace(int(block * kBlockSize + kSettingsOffset), settings.size(), settings);
    }
    m_block = 0; // a new mouse runs its factory profile
    m_battery = model->image->battery;
    m_valueA9 = model->image->valueA9;
    // For example, the KX520's version of 32 gives the bytes 20 00 00 00.
    m_version = QByteArray(1, char(model->version)) + QByteArray(3, '\0');
    m_lastAB = 0;
}

QByteArray FamilyAMouseFirmware::handleRequest(const QByteArray &request, FamilyALink link)
{
    QMutexLocker lock(&m_mutex);
    // Frames are logged before any check, so empty or refused frames still show up in requests().
    appendCapped(&m_requests, qMakePair(link, request));
    if (request.isEmpty())
        return kFail;
    if (link == FamilyALink::None) {
        // The only frame a mouse takes without link byte is the raw battery poll.
        if (BYTE(request[0]) == 0xAA)
            return kOk + le(m_battery, 2);
        return kFail;
    }
    return handleMouseCommand(request);
}

QByteArray FamilyAMouseFirmware::handleMouseCommand(const QByteArray &req)
{
    QByteArray r = req;
    // Padding lets short frames be read at fixed offsets, with missing arguments counting as zero;
    // a bare "A1" therefore selects block 0.
    if (r.size() < 30)
        r.append(QByteArray(30 - r.size(), '\0'));
    switch (BYTE(r[0])) {
    case 0xA1:
        // Only blocks 0 and 1 exist. A larger number fails and leaves the current block unchanged.
        if (BYTE(r[1]) > 1)
            return kFail;
        m_block = BYTE(r[1]);
        return kOk;
    case 0xA2:
        return kOk + char(m_block);
    case 0xA3:
        return kOk + m_version;
    case 0xA4: {
        const int n = BYTE(r[1]);
        const quint32 address = le32(r, 2);
        if (!accessible(address, n))
            return kFail;
        // The answer echoes n and only the low two bytes of the address. For example, A4 18 00 02
        // 00 00 reads 24 bytes at 0x200 and answers 01 18 00 02 followed by the data.
        return kOk + char(n) + char(address & 0xFF) + char((address >> 8) & 0xFF) + m_memory.mid(int(address), n);
    }
    case 0xA5: {
        const int n = BYTE(r[1]);
        const quint32 address = le32(r, 2);
        if (!accessible(address, n))
            return kFail;
        // The data starts at offset 6. With n at most 24 it ends at byte 29, inside the padding,
        // and a short frame writes zeros for its missing bytes.
        m_memory.replace(int(address), n, r.mid(6, n));
        // Only writes that were actually carried out are logged; refused ones appear only in
        // requests().
        appendCapped(&m_writes, qMakePair(address, n));
        return kOk;
    }
    case 0xA7:
    case 0xA8:
        return kOk;
    case 0xA9:
        return kOk + le(m_valueA9, 2);
    case 0xAA:
        return kOk + le(m_battery, 4);
    case 0xAB:
        m_lastAB = BYTE(r[1]);
        return kOk;
    default:
        return kFail;
    }
}

bool FamilyAMouseFirmware::accessible(quint32 address, int n) const
{
    // The remaining room is computed by subtraction so that address + n cannot overflow. For
    // example, address 0x3FFF0 leaves 16 bytes, so n = 24 fails.
    return n >= 1 && n <= kMaxChunk && address < kMemorySize && kMemorySize - address >= quint32(n) &&
           !blocked(address, quint32(n));
}

bool FamilyAMouseFirmware::blocked(quint32 address, quint32 length) const
{
    if (m_failLength == 0)
        return false;
    // Tests whether two half-open ranges overlap. With a blocked area at 0x200 of length 4, a
    // 2-byte access at 0x1FE passes, but a 3-byte access at 0x1FE touches 0x200 and fails.
    return address < m_failFrom + m_failLength && m_failFrom < address + length;
}

QByteArray FamilyAMouseFirmware::saveState() const
{
    QMutexLocker lock(&m_mutex);
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // The stream version is pinned so that the file layout does not follow the Qt default.
    s.setVersion(QDataStream::Qt_5_15);
    // The field order must match loadState. Storing the product id lets a state saved from another
    // model be refused.
    s << kStateMagic << kStateVersion << quint16(m_cablePid) << qint32(m_block) << quint32(m_battery) << m_version
      << quint16(m_valueA9) << quint8(m_lastAB) << qCompress(m_memory);
    return out;
}

bool FamilyAMouseFirmware::loadState(const QByteArray &state)
{
    QDataStream s(state);
    s.setVersion(QDataStream::Qt_5_15);
    quint32 magic = 0, version = 0, battery = 0;
    quint16 pid = 0, valueA9 = 0;
    qint32 block = 0;
    quint8 lastAB = 0;
    QByteArray fwVersion, packed;
    // Parsing goes into locals without the lock, and members change only after every check passes,
    // so a refused file leaves the firmware untouched.
    s >> magic >> version >> pid >> block >> battery >> fwVersion >> valueA9 >> lastAB >> packed;
    if (s.status() != QDataStream::Ok || magic != kStateMagic || version != kStateVersion || pid != m_cablePid ||
        block < 0 || block > 1 || fwVersion.size() != 4)
        return false;
    // qUncompress trusts the size in front of the data: a few bytes could ask
    // for gigabytes. Only the memory's own size is accepted.
    if (packed.size() < 4 || qFromBigEndian<quint32>(packed.constData()) != kMemorySize)
        return false;
    const QByteArray memory = qUncompress(packed);
    if (memory.size() != int(kMemorySize))
        return false;
    QMutexLocker lock(&m_mutex);
    m_memory = memory;
    m_block = block;
    m_battery = battery;
    m_version = fwVersion;
    m_valueA9 = valueA9;
    m_lastAB = lastAB;
    return true;
}

QImage FamilyAMouseFirmware::screenPicture(int index) const
{
    const ModelInfo *model = modelByProductId(m_cablePid);
    // Picture indices run from 0 to 15. A model without a screen width gets a null image.
    if (!model || model->screenWidth <= 0 || index < 0 || index > 15)
        return QImage();
    const int width = model->screenWidth;
    const int height = model->screenHeight;
    // Pages of eight rows, one byte per column, bit 0 the top row, a set bit lit.
    const QByteArray bytes = memory(0x1000u * quint32(index + 34), width * height / 8);
    QImage screen(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For example, on a 128-wide screen the pixel x = 3, y = 10 is bit 2 of byte 131.
            const bool lit = (BYTE(bytes.at((y / 8) * width + x)) >> (y % 8)) & 1;
            screen.setPixel(x, y, lit ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    return screen;
}

QByteArray FamilyAMouseFirmware::memory(quint32 address, int length) const
{
    QMutexLocker lock(&m_mutex);
    // An out-of-range address or a negative length gives an empty result, and mid shortens a
    // length that runs past the end.
    if (address >= kMemorySize || length < 0)
        return QByteArray();
    return m_memory.mid(int(address), length);
}

void FamilyAMouseFirmware::setMemory(quint32 address, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    if (address >= kMemorySize)
        return;
    // Writes are clipped at the end of memory, so its size never changes; for example, 4 bytes at
    // 0x3FFFE write only 2.
    const int n = int(qMin<quint32>(quint32(bytes.size()), kMemorySize - address));
    m_memory.replace(int(address), n, bytes.left(n));
}

int FamilyAMouseFirmware::currentBlock() const { return lockedRead(m_mutex, m_block); }
void FamilyAMouseFirmware::setCurrentBlock(int block) { lockedWrite(m_mutex, m_block, block); }
DWORD FamilyAMouseFirmware::battery() const { return lockedRead(m_mutex, m_battery); }
void FamilyAMouseFirmware::setBattery(DWORD raw) { lockedWrite(m_mutex, m_battery, raw); }

void FamilyAMouseFirmware::setFirmwareVersion(const QByteArray &fourBytes)
{
    QMutexLocker lock(&m_mutex);
    m_version = fourBytes.left(4);
    // The result is padded or cut to exactly four bytes, so A3 answers keep their length and saved
    // states pass loadState's size check.
    m_version.append(QByteArray(4 - m_version.size(), '\0'));
}

USHORT FamilyAMouseFirmware::valueA9() const { return lockedRead(m_mutex, m_valueA9); }
void FamilyAMouseFirmware::setValueA9(USHORT value) { lockedWrite(m_mutex, m_valueA9, value); }
BYTE FamilyAMouseFirmware::lastAB() const { return lockedRead(m_mutex, m_lastAB); }

QList<QPair<FamilyALink, QByteArray>> FamilyAMouseFirmware::requests() const { return lockedRead(m_mutex, m_requests); }

QList<QPair<quint32, int>> FamilyAMouseFirmware::writes() const { return lockedRead(m_mutex, m_writes); }

void FamilyAMouseFirmware::clearLog()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
    m_writes.clear();
}

void FamilyAMouseFirmware::failAccessTo(quint32 address, quint32 length)
{
    QMutexLocker lock(&m_mutex);
    // Only one area can be blocked; each call replaces the previous one.
    m_failFrom = address;
    m_failLength = length;
}

// ---------------------------------------------------------------------------

FamilyAReceiverFirmware::FamilyAReceiverFirmware(std::shared_ptr<FamilyAMouseFirmware> mouse)
    : m_mouse(std::move(mouse))
{
}

QByteArray FamilyAReceiverFirmware::handleRequest(const QByteArray &request, FamilyALink link)
{
    QMutexLocker lock(&m_mutex);
    appendCapped(&m_requests, request);
    // A frame must have at least two bytes, so even a bare one-byte AA poll is refused here.
    if (link != FamilyALink::None || request.size() < 2)
        return kFail;
    QByteArray r = request;
    if (r.size() < 31)
        r.append(QByteArray(31 - r.size(), '\0'));
    const BYTE cmd = BYTE(r[0]);
    const BYTE arg = BYTE(r[1]);
    if (cmd == 0xAA) {
        if (!m_mouse)
            return kFail;
        // The mouse's lock is taken while the receiver's lock is held, so the locks are taken
        // receiver first, then mouse.
        return kOk + le(m_mouse->battery(), 2);
    }
    // These frames are acknowledged and change no state.
    if ((cmd == 0xA0 || cmd == 0xA1) && arg == 0x81)
        return kOk;
    if (cmd == 0xA1 && arg == 0x8F) {
        m_pairingAddress = r.mid(2, 4);
        // The countdown runs only after setPairingCompletesAfter has set a count of at least 0,
        // and every A1 8F restarts it.
        if (m_pairingReads >= 0) {
            m_workMode = 1;
            m_pairingLeft = m_pairingReads;
        }
        return kOk;
    }
    if (cmd == 0xA7) {
        // With a count of 2, the first two A7 reads answer 1 while the count drops to 0, and the
        // third read switches to 0 and answers 0.
        if (m_pairingReads >= 0 && m_workMode == 1) {
            if (m_pairingLeft <= 0)
                m_workMode = 0;
            else
                --m_pairingLeft;
        }
        return kOk + char(m_workMode);
    }
    return kFail;
}

int FamilyAReceiverFirmware::workMode() const { return lockedRead(m_mutex, m_workMode); }
void FamilyAReceiverFirmware::setWorkMode(int mode) { lockedWrite(m_mutex, m_workMode, mode); }

void FamilyAReceiverFirmware::setPairingCompletesAfter(int reads) { lockedWrite(m_mutex, m_pairingReads, reads); }

QByteArray FamilyAReceiverFirmware::pairingAddress() const { return lockedRead(m_mutex, m_pairingAddress); }
QList<QByteArray> FamilyAReceiverFirmware::requests() const { return lockedRead(m_mutex, m_requests); }
