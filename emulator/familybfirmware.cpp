#include "emulator/familybfirmware.h"

#include "emulator/locked.h"
#include "model/mousetype.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

#include <algorithm>
#include <iterator>

namespace {

constexpr int kBlock = FamilyBMouseFirmware::kBlockSize;
constexpr int kAnswerLength = 1031; // the data channel's report after its id
constexpr int kHeaderLength = 7;    // of a write on the data channel, command first
constexpr int kProfileWriteLength = 504;
constexpr int kRecordOffset = 242; // the user half of the profile
constexpr int kRecordLength = 234;
constexpr int kChecksumOffset = 476;
constexpr int kZA430 = 14;
constexpr int kKX510 = 3;

// Status byte of each kind of request.
constexpr int kStatusGeneral = 0;
constexpr int kStatusProfile = 1;
constexpr int kStatusMacro = 2;
constexpr int kStatusSystem = 3;

constexpr quint32 kStateMagic = 0x4B584642; // "KXFB"
constexpr quint16 kStateVersion = 1;
constexpr int kStateHeader = 4 + 2 + 2 + 2;
constexpr int kStateBlocks = (2 + FamilyBMouseFirmware::kMacroBlocks) * kBlock;
constexpr int kStateHash = 32; // SHA-256 of everything before it
constexpr int kStateSize = kStateHeader + kStateBlocks + kStateHash;

// The received log keeps the latest entries only; a long demo run must not grow it forever.
constexpr int kLogLimit = 20000;

// The pair a profile's first half must come to, per model. The ZA430 checks nothing.
struct ChecksumPair {
    int type;
    BYTE check;
    BYTE high;
};
const ChecksumPair kPairs[] = {{2, 0xE7, 0x7A}, {3, 0x02, 0x7C}, {4, 0xD6, 0x79}, {5, 0xB7, 0x77}};
const ChecksumPair kOtherPair = {0, 0x4A, 0x79};

ChecksumPair pairOf(int type)
{
    for (const ChecksumPair &p : kPairs)
        if (p.type == type)
            return p;
    return kOtherPair;
}

BYTE at(const QByteArray &b, int i) { return BYTE(b.at(i)); }

// The odd bytes of [oddFrom, oddTo] once and the even bytes of [evenFrom, evenTo]
// three times.
int weightedSum(const QByteArray &p, int oddFrom, int oddTo, int evenFrom, int evenTo)
{
    int odd = 0, even = 0;
    for (int i = oddFrom; i <= oddTo; i += 2)
        odd += at(p, i);
    for (int i = evenFrom; i <= evenTo; i += 2)
        even += at(p, i);
    return odd + 3 * even;
}

// The first half's sum, with the release number's second byte taken off when its
// first byte is set and added when not.
int firstHalfSum(const QByteArray &p, USHORT release)
{
    const int s = weightedSum(p, 1, 241, 2, 240);
    const int r2 = release & 0xFF;
    return (release >> 8) ? s - r2 : s + r2;
}

// The sum the first half must have for its model: the high byte is taken as it
// is, the low byte after d[13] (and on the KX510 d[19]) is taken off.
int wantedFirstHalfSum(const QByteArray &p, int type)
{
    const ChecksumPair pair = pairOf(type);
    int low = pair.check + at(p, 13);
    if (type == kKX510)
        low += at(p, 19);
    return pair.high * 256 + (low & 0xFF);
}

int secondHalfSum(const QByteArray &p) { return weightedSum(p, 243, 475, 242, 474) & 0xFFFF; }

bool firstHalfMatches(const QByteArray &p, int type, USHORT release)
{
    const int s = firstHalfSum(p, release);
    int check = s - at(p, 13);
    if (type == kKX510)
        check -= at(p, 19);
    const ChecksumPair pair = pairOf(type);
    return BYTE(check & 0xFF) == pair.check && BYTE((s >> 8) & 0xFF) == pair.high;
}

// Bytes 476..480: the release number, 0, and the user half's sum (low byte first).
QByteArray checksumArea(const QByteArray &p, USHORT release)
{
    const int s2 = secondHalfSum(p);
    QByteArray area(5, '\0');
    area[0] = char(release >> 8);
    area[1] = char(release & 0xFF);
    area[3] = char(s2 & 0xFF);
    area[4] = char(s2 >> 8);
    return area;
}

bool checksumAreaMatches(const QByteArray &p, USHORT release)
{
    return p.mid(kChecksumOffset, 5) == checksumArea(p, release);
}

void fillChecksumArea(QByteArray *p, USHORT release) { p->replace(kChecksumOffset, 5, checksumArea(*p, release)); }

// Factory first half: bytes 0..241 zero except a run of 0xFF and the tuning
// bytes 2 (counted three times) and 3 (once). Found once with a throwaway
// script: for each model the run was chosen so that at release 0x0102 bytes 2
// and 3 make up the rest of the model's pair near the middle of what they can
// add (0..1020); that margin lets them meet the pair for every other release
// number too (the script tried all 65536), which the constructor does when the
// device has another one. d[13] and d[19] stay 0. The ZA430 checks nothing and
// takes the KX420's.
struct FirstHalf {
    int type;
    int runFrom, runTo; // inclusive
    BYTE tune2, tune3;
};
// clang-format off
const FirstHalf kFirstHalves[] = {
    {2, 181, 241, 0xCB, 0x01},  // S = 0x7AE7 at release 0x0102
    {3, 180, 240, 0x7F, 0x02},  // S = 0x7C02
    {4, 182, 241, 0xC5, 0x01},  // S = 0x79D6
    {5, 182, 240, 0x65, 0x01},  // S = 0x77B7
    {6, 182, 241, 0x96, 0x02},  // S = 0x794A
    {14, 181, 241, 0xCB, 0x01}, // as the KX420, not checked
};

// The default user record (profile bytes 242..475) of the KX420 and the ZA430.
const char kBaseRecord[] =
    "03 80 80 00 00 03 05 02 00 04 00 01 5a 02 83 09"  //   0
    "0a 83 09 00 00 ff 00 08 09 09 05 08 05 08 09 09"  //  16
    "05 08 01 09 09 09 09 00 00 ff 00 09 02 05 08 05"  //  32
    "03 01 08 09 08 01 09 1e 09 1e 12 1b 28 43 8c 00"  //  48
    "00 00 00 00 00 00 00 00 00 00 12 1b 28 43 8c 00"  //  64
    "00 00 00 00 00 00 00 00 00 00 01 00 f0 00 01 00"  //  80
    "f1 00 01 00 f2 00 01 00 f3 00 01 00 f4 00 07 00"  //  96
    "01 00 07 00 02 00 11 00 00 00 00 00 00 00 00 00"  // 112
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // 128
    "00 00 04 00 01 00 04 00 02 00 ff 00 00 ff 60 00"  // 144
    "ff ff 00 00 ff 00 00 ff ff 00 00 ff ff 00 ff 10"  // 160
    "55 aa ff 00 00 00 ff 00 00 00 ff ff ff 00 ff 00"  // 176
    "ff 00 ff ff ff ff ff 10 55 aa ff 00 00 00 ff 00"  // 192
    "00 00 ff ff ff 00 ff 00 ff 00 ff ff ff ff ff ff"  // 208
    "ff ff 00 00 00 00 00 00 00 02";                   // 224

// Where the other models' records differ from it (record offsets, inclusive).
struct RecordPatch {
    int type;
    int from, to;
    const char *hex;
};
const RecordPatch kRecordPatches[] = {
    {3, 6, 7, "0703"}, {3, 58, 64, "10141e283ca040"}, {3, 72, 80, "010010141e283ca040"}, {3, 88, 88, "01"},
    {3, 124, 128, "2100080003"},

    {4, 6, 6, "07"}, {4, 14, 15, "8505"}, {4, 18, 18, "04"}, {4, 23, 25, "000900"}, {4, 29, 32, "03010803"},
    {4, 44, 44, "00"}, {4, 51, 51, "03"}, {4, 58, 64, "09121b242e3745"}, {4, 74, 80, "09121b242e3745"},
    {4, 112, 112, "03"},

    {5, 16, 16, "00"}, {5, 23, 25, "000900"}, {5, 29, 32, "03010803"}, {5, 44, 44, "00"}, {5, 51, 51, "01"},
    {5, 58, 62, "0c14182028"}, {5, 74, 78, "0c14182028"},

    {6, 6, 6, "07"}, {6, 14, 15, "8505"}, {6, 18, 18, "04"}, {6, 23, 25, "000900"}, {6, 29, 32, "03010803"},
    {6, 44, 44, "00"}, {6, 51, 51, "03"}, {6, 58, 64, "0810182028303c"}, {6, 74, 80, "0810182028303c"},
    {6, 112, 112, "03"},
};
// clang-format on

int knownType(int type)
{
    for (const FirstHalf &f : kFirstHalves)
        if (f.type == type)
            return type;
    return kKX510;
}

// Sets the tuning bytes so that the first half meets the pair with this release number.
void retune(QByteArray *p, int type, USHORT release)
{
    (*p)[2] = 0;
    (*p)[3] = 0;
    const int rest = wantedFirstHalfSum(*p, type) - firstHalfSum(*p, release);
    Q_ASSERT(rest >= 0 && rest <= 4 * 255); // the runs leave room for every release number
    const int tune2 = qBound(0, rest / 3, 255);
    (*p)[2] = char(tune2);
    (*p)[3] = char(qBound(0, rest - 3 * tune2, 255));
}

QByteArray factoryProfile(int type, USHORT release)
{
    QByteArray p(kBlock, '\0');
    for (const FirstHalf &f : kFirstHalves) {
        if (f.type != type)
            continue;
        for (int i = f.runFrom; i <= f.runTo; ++i)
            p[i] = char(0xFF);
        p[2] = char(f.tune2);
        p[3] = char(f.tune3);
    }
    // The table is made for the default release number; any other one needs new tuning bytes.
    Q_ASSERT(type == kZA430 || release != FamilyBMouseFirmware::kDefaultRelease || firstHalfMatches(p, type, release));
    if (type != kZA430 && !firstHalfMatches(p, type, release))
        retune(&p, type, release);

    const QByteArray base = QByteArray::fromHex(kBaseRecord);
    Q_ASSERT(base.size() == kRecordLength);
    p.replace(kRecordOffset, kRecordLength, base);
    for (const RecordPatch &patch : kRecordPatches) {
        if (patch.type != type)
            continue;
        const QByteArray bytes = QByteArray::fromHex(patch.hex);
        Q_ASSERT(bytes.size() == patch.to - patch.from + 1);
        p.replace(kRecordOffset + patch.from, bytes.size(), bytes);
    }
    fillChecksumArea(&p, release);
    return p;
}

// The factory system block: byte i holds i mod 251. A prime period, so an
// answer read at a shifted offset never looks right.
QByteArray factorySystemBlock()
{
    QByteArray b(kBlock, '\0');
    for (int i = 0; i < kBlock; ++i)
        b[i] = char(i % 251);
    return b;
}

QByteArray sized(const QByteArray &bytes, int length)
{
    QByteArray out = bytes.left(length);
    out.append(QByteArray(length - out.size(), '\0'));
    return out;
}

template <typename T> void appendCapped(QList<T> *list, const T &item)
{
    if (list->size() >= kLogLimit)
        list->removeFirst();
    list->append(item);
}

int kindIndex(FamilyBMouseFirmware::BlockKind kind) { return int(kind); }

} // namespace

FamilyBMouseFirmware::FamilyBMouseFirmware(int mouseType, USHORT releaseNumber)
    : m_type(knownType(mouseType)), m_release(releaseNumber)
{
    resetLocked();
}

void FamilyBMouseFirmware::factoryReset()
{
    QMutexLocker lock(&m_mutex);
    resetLocked();
}

void FamilyBMouseFirmware::resetLocked()
{
    m_profile = factoryProfile(m_type, m_release);
    m_macros.clear();
    for (int i = 0; i < kMacroBlocks; ++i)
        m_macros.append(QByteArray(kBlock, '\0'));
    m_system = factorySystemBlock();
    std::fill(std::begin(m_status), std::end(m_status), BYTE(0));
    m_lastCommand = QByteArray(5, '\0');
    m_answer = QByteArray(kAnswerLength, '\0');
    m_answerIdWrong = false;
}

int FamilyBMouseFirmware::macroSlot(int index)
{
    const int k = (index - kFirstMacroIndex) / 4;
    if (index < kFirstMacroIndex || (index - kFirstMacroIndex) % 4 != 0 || k >= kMacroBlocks)
        return -1;
    return k;
}

bool FamilyBMouseFirmware::setFeature(FamilyBChannel channel, const QByteArray &report)
{
    QMutexLocker lock(&m_mutex);
    if (channel == FamilyBChannel::Command) {
        const QByteArray c = sized(report.mid(1), 5);
        appendCapped(&m_received, qMakePair(channel, c));
        command(c);
    } else {
        const QByteArray w = sized(report.mid(1), kAnswerLength);
        appendCapped(&m_received, qMakePair(channel, w.left(kHeaderLength)));
        write(w);
    }
    return true; // the mouse takes every report; what it thinks of it shows in the status
}

bool FamilyBMouseFirmware::getFeature(FamilyBChannel channel, QByteArray *report)
{
    if (!report || report->isEmpty())
        return false;
    QMutexLocker lock(&m_mutex);
    const BYTE id = BYTE(report->at(0));
    const QByteArray body = channel == FamilyBChannel::Command ? m_lastCommand : m_answer;
    if (channel == FamilyBChannel::Data && m_silentAnswers > 0) {
        --m_silentAnswers;
        *report = QByteArray(1, char(id)) + QByteArray(kAnswerLength, '\0');
        return true;
    }
    const bool idWrong = channel == FamilyBChannel::Data && m_answerIdWrong;
    *report = QByteArray(1, char(idWrong ? BYTE(~id) : id)) + body;
    return true;
}

void FamilyBMouseFirmware::command(const QByteArray &c)
{
    m_lastCommand = c;
    const BYTE cmd = at(c, 0);
    const BYTE arg = at(c, 1);
    if (cmd == 0x82) {
        answerStatus();
        return;
    }
    if (cmd < 0x83 || cmd > 0x85) {
        refuse(kStatusGeneral);
        return;
    }
    m_status[kStatusGeneral] = 0;
    // Each read names its block by its argument; a wrong one is refused.
    int slot = -1;
    if (cmd == 0x83 && arg != 0)
        refuse(kStatusProfile);
    else if (cmd == 0x83)
        answerBlock(kStatusProfile, cmd, arg, m_profile);
    else if (cmd == 0x84 && ((slot = macroSlot(arg)) < 0 || at(c, 2) != 0))
        refuse(kStatusMacro);
    else if (cmd == 0x84)
        answerBlock(kStatusMacro, cmd, arg, m_macros.at(slot));
    else if (arg != 0x80)
        refuse(kStatusSystem);
    else
        answerBlock(kStatusSystem, cmd, arg, m_system);
}

void FamilyBMouseFirmware::refuse(int statusIndex)
{
    m_status[statusIndex] = 1;
    m_answer.fill('\0');
    m_answerIdWrong = false;
}

void FamilyBMouseFirmware::answerBlock(int statusIndex, BYTE command, BYTE argument, const QByteArray &block)
{
    m_status[statusIndex] = 0;
    m_answer = QByteArray(kHeaderLength, '\0') + block;
    m_answer[0] = char(command);
    m_answer[1] = char(argument);
    m_answerIdWrong = false;
    if (m_wrongEchoes > 0) {
        --m_wrongEchoes;
        if (m_wrongEchoByte == EchoByte::ReportId)
            m_answerIdWrong = true;
        else if (m_wrongEchoByte == EchoByte::Command)
            m_answer[0] = char(~command);
        else
            m_answer[1] = char(~argument);
    }
}

void FamilyBMouseFirmware::answerStatus()
{
    m_answer.fill('\0');
    m_answer[0] = char(0x82);
    const bool busy = m_busyQueries > 0;
    if (busy)
        --m_busyQueries;
    for (int i = 0; i < 5; ++i)
        m_answer[1 + i] = char(busy ? 1 : m_status[i]);
    if (m_flaggedStatus > 0) {
        --m_flaggedStatus;
        m_answer[6] = 1;
    }
    m_answerIdWrong = false;
    if (m_wrongEchoes > 0 && m_wrongEchoOnStatus && m_wrongEchoByte != EchoByte::Index) {
        --m_wrongEchoes;
        if (m_wrongEchoByte == EchoByte::ReportId)
            m_answerIdWrong = true;
        else
            m_answer[0] = char(~0x82);
    }
}

void FamilyBMouseFirmware::write(const QByteArray &w)
{
    const BYTE cmd = at(w, 0);
    const QByteArray header = w.left(kHeaderLength);
    const QByteArray data = w.mid(kHeaderLength);
    int status;
    BlockKind kind;
    bool ok;
    switch (cmd) {
    case 0x03: {
        status = kStatusProfile;
        kind = BlockKind::Profile;
        QByteArray profile = m_profile;
        profile.replace(0, kProfileWriteLength, data.left(kProfileWriteLength));
        ok = header == QByteArray::fromHex("03000002000000") && profileAccepted(profile);
        if (m_profileRejects > 0) {
            --m_profileRejects;
            ok = false;
        }
        if (ok)
            m_profile = profile;
        break;
    }
    case 0x04: {
        status = kStatusMacro;
        kind = BlockKind::Macro;
        const int slot = macroSlot(at(w, 1));
        ok = slot >= 0 && header.mid(2) == QByteArray::fromHex("0004000000");
        if (ok)
            m_macros[slot] = data;
        break;
    }
    case 0x05:
        status = kStatusSystem;
        kind = BlockKind::System;
        ok = header == QByteArray::fromHex("05800004000000");
        if (ok)
            m_system = data;
        break;
    default:
        m_status[kStatusGeneral] = 1;
        return;
    }
    m_status[kStatusGeneral] = 0;
    m_status[status] = ok ? 0 : 1;
    if (ok)
        ++m_stored[kindIndex(kind)];
    else
        ++m_rejected[kindIndex(kind)];
}

bool FamilyBMouseFirmware::profileAccepted(const QByteArray &profile) const
{
    if (m_type == kZA430)
        return true;
    return firstHalfMatches(profile, m_type, m_release) && checksumAreaMatches(profile, m_release);
}

// State file: magic, version, type, release number (big-endian), the profile
// block, the 24 macro blocks and the system block, then a SHA-256 of all that.
// The status bytes are not kept: the mouse forgets them when unplugged.
QByteArray FamilyBMouseFirmware::saveState() const
{
    QMutexLocker lock(&m_mutex);
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kStateMagic << kStateVersion << quint16(m_type) << quint16(m_release);
    QByteArray blocks = m_profile;
    for (const QByteArray &m : m_macros)
        blocks += m;
    blocks += m_system;
    s.writeRawData(blocks.constData(), blocks.size());
    const QByteArray hash = QCryptographicHash::hash(out, QCryptographicHash::Sha256);
    s.writeRawData(hash.constData(), hash.size());
    return out;
}

bool FamilyBMouseFirmware::loadState(const QByteArray &state)
{
    if (state.size() != kStateSize)
        return false;
    const QByteArray body = state.left(kStateSize - kStateHash);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != state.right(kStateHash))
        return false;
    QDataStream s(body);
    quint32 magic = 0;
    quint16 version = 0, type = 0, release = 0;
    s >> magic >> version >> type >> release;
    if (s.status() != QDataStream::Ok || magic != kStateMagic || version != kStateVersion || type != m_type ||
        release != m_release)
        return false;
    QMutexLocker lock(&m_mutex);
    int at = kStateHeader;
    m_profile = body.mid(at, kBlock);
    at += kBlock;
    for (int i = 0; i < kMacroBlocks; ++i, at += kBlock)
        m_macros[i] = body.mid(at, kBlock);
    m_system = body.mid(at, kBlock);
    return true;
}

QByteArray FamilyBMouseFirmware::profileBlock() const { return lockedRead(m_mutex, m_profile); }
void FamilyBMouseFirmware::setProfileBlock(const QByteArray &block)
{
    lockedWrite(m_mutex, m_profile, sized(block, kBlock));
}

QByteArray FamilyBMouseFirmware::macroBlock(int index) const
{
    const int slot = macroSlot(index);
    QMutexLocker lock(&m_mutex);
    return slot < 0 ? QByteArray() : m_macros.at(slot);
}

bool FamilyBMouseFirmware::setMacroBlock(int index, const QByteArray &block)
{
    const int slot = macroSlot(index);
    if (slot < 0)
        return false;
    QMutexLocker lock(&m_mutex);
    m_macros[slot] = sized(block, kBlock);
    return true;
}

QImage FamilyBMouseFirmware::screenPicture() const
{
    const ModelInfo *model = modelByType(m_type);
    if (!model || model->screenWidth <= 0)
        return QImage();
    const int width = model->screenWidth;
    const int height = model->screenHeight;
    // Pages of eight rows, one byte per column, bit 0 the top row, a set bit lit.
    const QByteArray block = systemBlock();
    QImage screen(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool lit = (BYTE(block.at((y / 8) * width + x)) >> (y % 8)) & 1;
            screen.setPixel(x, y, lit ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    return screen;
}

QByteArray FamilyBMouseFirmware::systemBlock() const { return lockedRead(m_mutex, m_system); }
void FamilyBMouseFirmware::setSystemBlock(const QByteArray &block)
{
    lockedWrite(m_mutex, m_system, sized(block, kBlock));
}

QByteArray FamilyBMouseFirmware::statusBytes() const
{
    QMutexLocker lock(&m_mutex);
    return QByteArray(reinterpret_cast<const char *>(m_status), 5);
}

int FamilyBMouseFirmware::storedWrites(BlockKind kind) const
{
    QMutexLocker lock(&m_mutex);
    return m_stored[kindIndex(kind)];
}

int FamilyBMouseFirmware::rejectedWrites(BlockKind kind) const
{
    QMutexLocker lock(&m_mutex);
    return m_rejected[kindIndex(kind)];
}

QList<QPair<FamilyBChannel, QByteArray>> FamilyBMouseFirmware::received() const
{
    return lockedRead(m_mutex, m_received);
}

void FamilyBMouseFirmware::clearLog()
{
    QMutexLocker lock(&m_mutex);
    m_received.clear();
}

void FamilyBMouseFirmware::setBusyQueries(int n) { lockedWrite(m_mutex, m_busyQueries, qMax(0, n)); }
void FamilyBMouseFirmware::setStatusFlag(int n) { lockedWrite(m_mutex, m_flaggedStatus, qMax(0, n)); }

void FamilyBMouseFirmware::setWrongEcho(int n, EchoByte which, bool statusToo)
{
    QMutexLocker lock(&m_mutex);
    m_wrongEchoes = qMax(0, n);
    m_wrongEchoByte = which;
    m_wrongEchoOnStatus = statusToo;
}

void FamilyBMouseFirmware::setSilentAnswers(int n) { lockedWrite(m_mutex, m_silentAnswers, qMax(0, n)); }
void FamilyBMouseFirmware::rejectNextProfileWrites(int n) { lockedWrite(m_mutex, m_profileRejects, qMax(0, n)); }
