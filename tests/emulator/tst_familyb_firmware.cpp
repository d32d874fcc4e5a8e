// The emulated family B firmware at the wire: feature reports built here byte
// by byte go through a virtual mouse on a virtual bus, the answers come back
// the same way. The profile check is written out again below, from the wire
// description, so the firmware's own cannot vouch for itself.
#include "emulator/emulate.h"
#include "emulator/familybfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "hexbytes.h"
#include "model/mousetype.h"
#include "platform/hid.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
using Echo = FamilyBMouseFirmware::EchoByte;
using Kind = FamilyBMouseFirmware::BlockKind;

constexpr int kData = 1032;
constexpr int kZA430 = 14;

// A family B mouse on a bus of its own, both channels open.
class Mouse
{
public:
    explicit Mouse(std::shared_ptr<VirtualFamilyBMouse> device) : m_device(std::move(device))
    {
        m_bus->plug(m_device);
        m_command =
            m_bus->open(VirtualHidBus::pathFor(*m_device, m_device->interfaceOf(FamilyBChannel::Command))).device;
        m_data = m_bus->open(VirtualHidBus::pathFor(*m_device, m_device->interfaceOf(FamilyBChannel::Data))).device;
    }
    // A mouse of this type and release number, built as "--emulate" builds one.
    Mouse(int type, USHORT release) : Mouse(build(type, release)) {}

    bool isOpen() const { return m_command && m_data; }
    VirtualFamilyBMouse &device() { return *m_device; }
    FamilyBMouseFirmware &firmware() { return *std::dynamic_pointer_cast<FamilyBMouseFirmware>(m_device->firmware()); }

    // Command channel: report 5 and five bytes.
    bool send(const char *hexText)
    {
        const QByteArray r = hex("05") + hexPadded(hexText, 5);
        return m_command->setFeature(reinterpret_cast<const BYTE *>(r.constData()), r.size());
    }
    // Data channel: report 6 and whatever follows, zero-padded to the whole report.
    bool write(const QByteArray &afterId)
    {
        const QByteArray r = hex("06") + afterId + QByteArray(kData - 1 - afterId.size(), '\0');
        return m_data->setFeature(reinterpret_cast<const BYTE *>(r.constData()), r.size());
    }
    QByteArray get()
    {
        QByteArray r(kData, '\0');
        r[0] = 6;
        const int n = m_data->getFeature(reinterpret_cast<BYTE *>(r.data()), r.size());
        return n < 0 ? QByteArray() : r.left(n);
    }
    QByteArray ask(const char *hexText) { return send(hexText) ? get() : QByteArray(); }
    // The eight bytes a status query answers.
    QByteArray status() { return ask("82").left(8); }
    QByteArray profile() { return ask("8300").mid(8, 1024); }

private:
    static std::shared_ptr<VirtualFamilyBMouse> build(int type, USHORT release)
    {
        VirtualFamilyBMouse::Options o;
        o.releaseNumber = release;
        return std::make_shared<VirtualFamilyBMouse>(modelByType(type)->cablePid, makeFamilyBFirmware(type, release),
                                                     o);
    }

    std::shared_ptr<VirtualHidBus> m_bus = std::make_shared<VirtualHidBus>();
    std::shared_ptr<VirtualFamilyBMouse> m_device;
    std::unique_ptr<HidDevice> m_command;
    std::unique_ptr<HidDevice> m_data;
};

int weighted(const QByteArray &p, int from, int to)
{
    int s = 0;
    for (int i = from; i <= to; ++i)
        s += (i % 2 ? 1 : 3) * BYTE(p[i]);
    return s;
}

// The whole profile check over a profile (at least 481 bytes): the model's pair
// over bytes 1..241, then the release number and the sum of the user half at 476..480.
bool profilePasses(const QByteArray &p, int type, int release)
{
    int s = weighted(p, 1, 241);
    s += (release >> 8) ? -(release & 0xFF) : (release & 0xFF);
    const int check = (s - BYTE(p[13]) - (type == 3 ? BYTE(p[19]) : 0)) & 0xFF;
    const int high = (s >> 8) & 0xFF;
    const QMap<int, QPair<int, int>> pairs{
        {2, {0xE7, 0x7A}}, {3, {0x02, 0x7C}}, {4, {0xD6, 0x79}}, {5, {0xB7, 0x77}}, {6, {0x4A, 0x79}}};
    const int s2 = weighted(p, 242, 475) & 0xFFFF;
    const bool tail = BYTE(p[476]) == (release >> 8) && BYTE(p[477]) == (release & 0xFF) && p[478] == 0 &&
                      BYTE(p[479]) == (s2 & 0xFF) && BYTE(p[480]) == (s2 >> 8);
    return tail && (type == kZA430 || qMakePair(check, high) == pairs.value(type));
}

// The checksum area refilled after the user half changed.
QByteArray sealed(QByteArray p, int release)
{
    const int s2 = weighted(p, 242, 475) & 0xFFFF;
    p[476] = char(release >> 8);
    p[477] = char(release & 0xFF);
    p[478] = 0;
    p[479] = char(s2 & 0xFF);
    p[480] = char(s2 >> 8);
    return p;
}

QByteArray profileWrite(const QByteArray &profile, const char *header = "03000002000000")
{
    return hex(header) + profile.left(504);
}

QByteArray pattern(int seed)
{
    QByteArray b(1024, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i * seed + 1);
    return b;
}

QByteArray zeros(int n) { return QByteArray(n, '\0'); }
} // namespace

class TestFamilyBFirmware : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emulatedModelsAnswerWithTheirOwnFirmware_data();
    void emulatedModelsAnswerWithTheirOwnFirmware();
    void freshMouseIsReady();
    void factoryProfilePassesItsModelsCheck_data();
    void factoryProfilePassesItsModelsCheck();
    void factoryUserHalfIsTheDefaultRecord_data();
    void factoryUserHalfIsTheDefaultRecord();
    void profileWriteIsStoredOnlyWhenRight_data();
    void profileWriteIsStoredOnlyWhenRight();
    void macroBlocksRoundTrip_data();
    void macroBlocksRoundTrip();
    void badMacroRequestsAreRefused_data();
    void badMacroRequestsAreRefused();
    void systemBlockRoundTrip();
    void unknownCommandsSetTheFirstStatusByte();
    void answerStaysUntilTheNextCommand();
    void busyQueriesThenTheRealStatus();
    void statusFlagOnTheNextAnswer();
    void wrongEcho_data();
    void wrongEcho();
    void silentAnswersKeepThePreparedOne();
    void refusedProfileWritesThenStored();
    void deviceFaultsStillApply();
    void stateRoundTrip();
    void malformedStateIsRefused_data();
    void malformedStateIsRefused();
};

void TestFamilyBFirmware::emulatedModelsAnswerWithTheirOwnFirmware_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    for (const ModelInfo &m : allModels())
        if (m.family == Family::B)
            QTest::newRow(m.name) << QString::fromLatin1(m.key) << m.type;
}

void TestFamilyBFirmware::emulatedModelsAnswerWithTheirOwnFirmware()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    auto device = std::dynamic_pointer_cast<VirtualFamilyBMouse>(emulate(name));
    QVERIFY(device);
    auto fw = std::dynamic_pointer_cast<FamilyBMouseFirmware>(device->firmware());
    QVERIFY(fw);
    QCOMPARE(fw->mouseType(), type);
    // The host reads the release number from the device and checks with it.
    QCOMPARE(device->releaseNumber(), USHORT(0x0102));
    QCOMPARE(fw->releaseNumber(), device->releaseNumber());
    QVERIFY(profilePasses(Mouse(device).profile(), type, device->releaseNumber()));
}

void TestFamilyBFirmware::freshMouseIsReady()
{
    Mouse mouse(3, 0x0102);
    QVERIFY(mouse.isOpen());
    const QByteArray answer = mouse.ask("82");
    QCOMPARE(answer.size(), kData);
    QCOMPARE(answer.toHex(), (hex("0682") + zeros(kData - 2)).toHex());
    QCOMPARE(mouse.firmware().received().size(), 1);
    QCOMPARE(mouse.firmware().received().first().second, hex("8200000000"));
}

void TestFamilyBFirmware::factoryProfilePassesItsModelsCheck_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("release");
    // 0x0102 is the one the factory table was made for; the others take the
    // release number's second byte off, or add it, at the ends of its range.
    for (int type : {2, 3, 4, 5, 6, kZA430})
        for (int release : {0x0102, 0x0000, 0x00FF, 0x0100, 0x01FF, 0xFFFF})
            QTest::addRow("type %d, release %04x", type, release) << type << release;
}

void TestFamilyBFirmware::factoryProfilePassesItsModelsCheck()
{
    QFETCH(int, type);
    QFETCH(int, release);
    Mouse mouse(type, USHORT(release));
    const QByteArray answer = mouse.ask("8300");
    QCOMPARE(answer.left(8).toHex(), hex("0683000000000000").toHex());
    const QByteArray profile = answer.mid(8);
    QCOMPARE(profile.size(), 1024);
    QVERIFY(profilePasses(profile, type, release));
    QCOMPARE(profile.mid(481), zeros(1024 - 481));
    // Written back as read, it is taken.
    QVERIFY(mouse.write(profileWrite(profile)));
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    QCOMPARE(mouse.firmware().storedWrites(Kind::Profile), 1);
}

void TestFamilyBFirmware::factoryUserHalfIsTheDefaultRecord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("record");
    // clang-format off
    const QByteArray kx420 = hex(
        "0380800000030502000400015a0283090a83090000ff00080909050805080909050801090909090000ff000902050805030108090801091e"
        "091e121b28438c0000000000000000000000121b28438c00000000000000000000000100f0000100f1000100f2000100f3000100f4000700"
        "010007000200110000000000000000000000000000000000000000000000000000000400010004000200ff0000ff6000ffff0000ff0000ff"
        "ff0000ffff00ff1055aaff000000ff000000ffffff00ff00ff00ffffffffff1055aaff000000ff000000ffffff00ff00ff00ffffffffffff"
        "ffff0000000000000002");
    QTest::newRow("KX420") << 2 << kx420;
    QTest::newRow("ZA430") << kZA430 << kx420;
    QTest::newRow("KX510") << 3 << hex(
        "0380800000030703000400015a0283090a83090000ff00080909050805080909050801090909090000ff000902050805030108090801091e"
        "091e10141e283ca04000000000000000010010141e283ca0400000000000000001000100f0000100f1000100f2000100f3000100f4000700"
        "010007000200110000000000210008000300000000000000000000000000000000000400010004000200ff0000ff6000ffff0000ff0000ff"
        "ff0000ffff00ff1055aaff000000ff000000ffffff00ff00ff00ffffffffff1055aaff000000ff000000ffffff00ff00ff00ffffffffffff"
        "ffff0000000000000002");
    QTest::newRow("KX410") << 4 << hex(
        "0380800000030702000400015a0285050a83040000ff00000900050805030108030801090909090000ff000900050805030108030801091e"
        "091e09121b242e374500000000000000000009121b242e37450000000000000000000100f0000100f1000100f2000100f3000100f4000700"
        "030007000200110000000000000000000000000000000000000000000000000000000400010004000200ff0000ff6000ffff0000ff0000ff"
        "ff0000ffff00ff1055aaff000000ff000000ffffff00ff00ff00ffffffffff1055aaff000000ff000000ffffff00ff00ff00ffffffffffff"
        "ffff0000000000000002");
    QTest::newRow("DE420V") << 5 << hex(
        "0380800000030502000400015a0283090083090000ff00000900050805030108030801090909090000ff000900050805030108010801091e"
        "091e0c1418202800000000000000000000000c1418202800000000000000000000000100f0000100f1000100f2000100f3000100f4000700"
        "010007000200110000000000000000000000000000000000000000000000000000000400010004000200ff0000ff6000ffff0000ff0000ff"
        "ff0000ffff00ff1055aaff000000ff000000ffffff00ff00ff00ffffffffff1055aaff000000ff000000ffffff00ff00ff00ffffffffffff"
        "ffff0000000000000002");
    QTest::newRow("VO410Z") << 6 << hex(
        "0380800000030702000400015a0285050a83040000ff00000900050805030108030801090909090000ff000900050805030108030801091e"
        "091e0810182028303c0000000000000000000810182028303c0000000000000000000100f0000100f1000100f2000100f3000100f4000700"
        "030007000200110000000000000000000000000000000000000000000000000000000400010004000200ff0000ff6000ffff0000ff0000ff"
        "ff0000ffff00ff1055aaff000000ff000000ffffff00ff00ff00ffffffffff1055aaff000000ff000000ffffff00ff00ff00ffffffffffff"
        "ffff0000000000000002");
    // clang-format on
}

void TestFamilyBFirmware::factoryUserHalfIsTheDefaultRecord()
{
    QFETCH(int, type);
    QFETCH(QByteArray, record);
    QCOMPARE(record.size(), 234);
    Mouse mouse(type, 0x0102);
    QCOMPARE(mouse.profile().mid(242, 234).toHex(' '), record.toHex(' '));
}

void TestFamilyBFirmware::profileWriteIsStoredOnlyWhenRight_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("bumped"); // profile byte raised by one after sealing, -1: none
    QTest::addColumn<bool>("stored");
    const QByteArray right = hex("03000002000000");
    QTest::newRow("right") << 3 << right << -1 << true;
    QTest::newRow("first half off") << 3 << right << 100 << false;
    // Byte 13 is taken off the check byte again; on the KX510 byte 19 too.
    QTest::newRow("byte 13 cancels out") << 2 << right << 13 << true;
    QTest::newRow("byte 19 cancels out on KX510") << 3 << right << 19 << true;
    QTest::newRow("byte 19 counts on KX420") << 2 << right << 19 << false;
    QTest::newRow("user half sum off") << 4 << right << 479 << false;
    QTest::newRow("release byte off") << 5 << right << 476 << false;
    QTest::newRow("byte 478 set") << 6 << right << 478 << false;
    QTest::newRow("length 0x0400") << 3 << hex("03000004000000") << -1 << false;
    QTest::newRow("index 1") << 3 << hex("03010002000000") << -1 << false;
    QTest::newRow("header tail set") << 3 << hex("03000002000100") << -1 << false;
    QTest::newRow("ZA430 takes a bad first half") << kZA430 << right << 100 << true;
    QTest::newRow("ZA430 takes a bad user half sum") << kZA430 << right << 479 << true;
    QTest::newRow("ZA430 still wants the header") << kZA430 << hex("03000004000000") << -1 << false;
}

void TestFamilyBFirmware::profileWriteIsStoredOnlyWhenRight()
{
    QFETCH(int, type);
    QFETCH(QByteArray, header);
    QFETCH(int, bumped);
    QFETCH(bool, stored);
    Mouse mouse(type, 0x0102);
    const QByteArray before = mouse.profile();
    QByteArray profile = before;
    profile[242] = 2; // report rate 500
    profile = sealed(profile, 0x0102);
    if (bumped >= 0)
        profile[bumped] = char(BYTE(profile[bumped]) + 1);

    QVERIFY(mouse.write(header + profile.left(504)));
    QCOMPARE(mouse.status().toHex(), (stored ? hex("0682000000000000") : hex("0682000100000000")).toHex());
    QCOMPARE(mouse.profile().toHex(), (stored ? profile : before).toHex());
    QCOMPARE(mouse.firmware().storedWrites(Kind::Profile), stored ? 1 : 0);
    QCOMPARE(mouse.firmware().rejectedWrites(Kind::Profile), stored ? 0 : 1);
    QCOMPARE(mouse.firmware().received().at(1).second, header); // after the read of the profile
}

void TestFamilyBFirmware::macroBlocksRoundTrip_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("first 0x8C") << 0x8C;
    QTest::newRow("last 0xE8") << 0xE8;
}

void TestFamilyBFirmware::macroBlocksRoundTrip()
{
    QFETCH(int, index);
    Mouse mouse(3, 0x0102);
    const QByteArray block = pattern(5);
    QVERIFY(mouse.write(hex("04") + char(index) + hex("0004000000") + block));
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    const QByteArray answer = mouse.ask(qPrintable(QStringLiteral("84%1").arg(index, 2, 16)));
    QCOMPARE(answer.left(8).toHex(), (hex("0684") + char(index) + zeros(5)).toHex());
    QCOMPARE(answer.mid(8).toHex(), block.toHex());
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    // The neighbours stay empty.
    for (int other = 0x8C; other <= 0xE8; other += 4)
        if (other != index)
            QCOMPARE(mouse.firmware().macroBlock(other), zeros(1024));
    QCOMPARE(mouse.firmware().storedWrites(Kind::Macro), 1);
}

void TestFamilyBFirmware::badMacroRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("write");   // header after the id
    QTest::addColumn<QByteArray>("command"); // the read of the same index
    QTest::newRow("between slots") << hex("048d0004000000") << hex("848d00");
    QTest::newRow("below the first") << hex("04880004000000") << hex("848800");
    QTest::newRow("past the last") << hex("04ec0004000000") << hex("84ec00");
    QTest::newRow("length 0x0200") << hex("048c0002000000") << hex("848c01");
}

void TestFamilyBFirmware::badMacroRequestsAreRefused()
{
    QFETCH(QByteArray, write);
    QFETCH(QByteArray, command);
    Mouse mouse(2, 0x0102);
    QVERIFY(mouse.write(write + pattern(3)));
    QCOMPARE(mouse.status().toHex(), hex("0682000001000000").toHex());
    QCOMPARE(mouse.firmware().rejectedWrites(Kind::Macro), 1);
    for (int index = 0x8C; index <= 0xE8; index += 4)
        QCOMPARE(mouse.firmware().macroBlock(index), zeros(1024));

    // A read is good again until it names a slot that is not there: then the
    // answer is empty.
    QCOMPARE(mouse.ask("848c00").left(4), hex("06848c00"));
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    QCOMPARE(mouse.ask(command.toHex().constData()), hex("06") + zeros(kData - 1));
    QCOMPARE(mouse.status().toHex(), hex("0682000001000000").toHex());
}

void TestFamilyBFirmware::systemBlockRoundTrip()
{
    Mouse mouse(5, 0x0102);
    const QByteArray factory = mouse.ask("8580");
    QCOMPARE(factory.left(8), hex("0685800000000000"));
    QCOMPARE(factory.mid(8), mouse.firmware().systemBlock());

    const QByteArray picture = pattern(9);
    QVERIFY(mouse.write(hex("05800004000000") + picture));
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    QCOMPARE(mouse.ask("8580").mid(8).toHex(), picture.toHex());

    QVERIFY(mouse.write(hex("05810004000000") + pattern(2)));
    QCOMPARE(mouse.status().toHex(), hex("0682000000010000").toHex());
    QVERIFY(mouse.send("8581"));
    QCOMPARE(mouse.get(), hex("06") + zeros(kData - 1));
    QCOMPARE(mouse.firmware().systemBlock().toHex(), picture.toHex());
    QCOMPARE(mouse.firmware().storedWrites(Kind::System), 1);
    QCOMPARE(mouse.firmware().rejectedWrites(Kind::System), 1);
}

void TestFamilyBFirmware::unknownCommandsSetTheFirstStatusByte()
{
    Mouse mouse(3, 0x0102);
    QVERIFY(mouse.send("90"));
    QCOMPARE(mouse.get(), hex("06") + zeros(kData - 1));
    QCOMPARE(mouse.status().toHex(), hex("0682010000000000").toHex());
    QCOMPARE(mouse.status().toHex(), hex("0682010000000000").toHex()); // asking again does not clear it
    mouse.ask("8300");
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    // Unknown on the data channel: a write command the mouse does not have.
    QVERIFY(mouse.write(hex("07000004000000") + pattern(1)));
    QCOMPARE(mouse.status().toHex(), hex("0682010000000000").toHex());
}

void TestFamilyBFirmware::answerStaysUntilTheNextCommand()
{
    Mouse mouse(3, 0x0102);
    QCOMPARE(mouse.get(), hex("06") + zeros(kData - 1)); // nothing asked yet
    const QByteArray first = mouse.ask("8580");
    QCOMPARE(mouse.get(), first);
    // A write on the data channel leaves the answer alone.
    QVERIFY(mouse.write(hex("05800004000000") + pattern(4)));
    QCOMPARE(mouse.get(), first);
}

void TestFamilyBFirmware::busyQueriesThenTheRealStatus()
{
    Mouse mouse(3, 0x0102);
    mouse.firmware().setBusyQueries(2);
    QCOMPARE(mouse.status().toHex(), hex("0682010101010100").toHex());
    QCOMPARE(mouse.status().toHex(), hex("0682010101010100").toHex());
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    // Other answers are not delayed.
    mouse.firmware().setBusyQueries(1);
    QCOMPARE(mouse.ask("8300").left(2), hex("0683"));
    QCOMPARE(mouse.status().toHex(), hex("0682010101010100").toHex());
}

void TestFamilyBFirmware::statusFlagOnTheNextAnswer()
{
    Mouse mouse(3, 0x0102);
    mouse.firmware().setStatusFlag(1);
    mouse.ask("8300"); // not a status answer: the flag waits
    QCOMPARE(mouse.status().toHex(), hex("0682000000000001").toHex());
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
}

void TestFamilyBFirmware::wrongEcho_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("statusToo");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("echo"); // the first four bytes of the spoiled answer
    QTest::newRow("report id") << int(Echo::ReportId) << false << hex("8300") << hex("f9830000");
    QTest::newRow("command") << int(Echo::Command) << false << hex("8580") << hex("067a8000");
    QTest::newRow("index") << int(Echo::Index) << false << hex("84e800") << hex("068417 00");
    QTest::newRow("status report id") << int(Echo::ReportId) << true << hex("82") << hex("f9820000");
    QTest::newRow("status command") << int(Echo::Command) << true << hex("82") << hex("067d0000");
}

void TestFamilyBFirmware::wrongEcho()
{
    QFETCH(int, which);
    QFETCH(bool, statusToo);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, echo);
    Mouse mouse(3, 0x0102);
    mouse.firmware().setWrongEcho(1, Echo(which), statusToo);
    if (!statusToo)
        QCOMPARE(mouse.status(), hex("0682000000000000")); // left alone, not counted
    QCOMPARE(mouse.ask(command.toHex().constData()).left(4).toHex(), echo.toHex());
    const QByteArray right = mouse.ask(command.toHex().constData());
    QCOMPARE(right.at(0), char(6));
    QCOMPARE(right.mid(1, command.size()), command);
}

void TestFamilyBFirmware::silentAnswersKeepThePreparedOne()
{
    Mouse mouse(3, 0x0102);
    mouse.firmware().setSilentAnswers(2);
    QVERIFY(mouse.send("8300"));
    QCOMPARE(mouse.get(), hex("06") + zeros(kData - 1));
    QCOMPARE(mouse.get(), hex("06") + zeros(kData - 1));
    QCOMPARE(mouse.get().left(8), hex("0683000000000000"));
}

void TestFamilyBFirmware::refusedProfileWritesThenStored()
{
    Mouse mouse(4, 0x0102);
    const QByteArray profile = mouse.profile();
    mouse.firmware().rejectNextProfileWrites(1);
    QVERIFY(mouse.write(profileWrite(profile)));
    QCOMPARE(mouse.status().toHex(), hex("0682000100000000").toHex());
    QVERIFY(mouse.write(profileWrite(profile)));
    QCOMPARE(mouse.status().toHex(), hex("0682000000000000").toHex());
    QCOMPARE(mouse.firmware().rejectedWrites(Kind::Profile), 1);
    QCOMPARE(mouse.firmware().storedWrites(Kind::Profile), 1);
}

void TestFamilyBFirmware::deviceFaultsStillApply()
{
    Mouse mouse(3, 0x0102);
    mouse.device().failNextWrites(1);
    QVERIFY(!mouse.send("8300"));
    QVERIFY(mouse.firmware().received().isEmpty()); // the firmware never saw it
    mouse.device().failNextReads(1);
    QVERIFY(mouse.send("8300"));
    QVERIFY(mouse.get().isEmpty());
    QCOMPARE(mouse.get().left(2), hex("0683"));

    mouse.device().unplugAfterTransfers(2);
    QVERIFY(mouse.send("82"));
    QCOMPARE(mouse.get().left(2), hex("0682"));
    QVERIFY(!mouse.device().isPlugged());
    QVERIFY(!mouse.send("82"));
}

void TestFamilyBFirmware::stateRoundTrip()
{
    Mouse mouse(3, 0x0102);
    QByteArray profile = mouse.profile();
    profile[300] = 0x20;
    QVERIFY(mouse.write(profileWrite(sealed(profile, 0x0102))));
    QVERIFY(mouse.write(hex("04b80004000000") + pattern(7)));
    QVERIFY(mouse.write(hex("05800004000000") + pattern(11)));
    QCOMPARE(mouse.firmware().storedWrites(Kind::Profile) + mouse.firmware().storedWrites(Kind::Macro) +
                 mouse.firmware().storedWrites(Kind::System),
             3);

    // Through a state file, as "kxctl --emulator-state" keeps it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kx510.state"));
    QString error;
    QVERIFY2(saveEmulatorState(mouse.device(), file, &error), qPrintable(error));
    Mouse next(3, 0x0102);
    QVERIFY2(loadEmulatorState(next.device(), file, &error), qPrintable(error));
    QCOMPARE(next.profile().toHex(), mouse.profile().toHex());
    QCOMPARE(next.ask("84b800").mid(8), pattern(7));
    QCOMPARE(next.ask("8580").mid(8), pattern(11));
    QCOMPARE(next.status(), hex("0682000000000000"));

    next.firmware().factoryReset();
    QCOMPARE(next.firmware().macroBlock(0xB8), zeros(1024));
    QCOMPARE(next.profile().toHex(), Mouse(3, 0x0102).profile().toHex());
}

void TestFamilyBFirmware::malformedStateIsRefused_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("cut");     // bytes taken off the end
    QTest::addColumn<int>("garbled"); // byte flipped, -1: none
    QTest::newRow("empty") << 3 << 0x0102 << 1000000 << -1;
    QTest::newRow("truncated") << 3 << 0x0102 << 100 << -1;
    QTest::newRow("one byte short") << 3 << 0x0102 << 1 << -1;
    QTest::newRow("garbled block") << 3 << 0x0102 << 0 << 5000;
    QTest::newRow("garbled header") << 3 << 0x0102 << 0 << 5;
    QTest::newRow("another model") << 2 << 0x0102 << 0 << -1;
    QTest::newRow("another release") << 3 << 0x0103 << 0 << -1;
}

void TestFamilyBFirmware::malformedStateIsRefused()
{
    QFETCH(int, type);
    QFETCH(int, release);
    QFETCH(int, cut);
    QFETCH(int, garbled);
    FamilyBMouseFirmware source(type, USHORT(release));
    QByteArray state = source.saveState();
    state.chop(cut);
    if (garbled >= 0)
        state[garbled] = char(state[garbled] ^ 0x01);

    FamilyBMouseFirmware fw(3);
    QVERIFY(fw.setMacroBlock(0x8C, pattern(3)));
    QVERIFY(!fw.loadState(state));
    QCOMPARE(fw.macroBlock(0x8C), pattern(3)); // nothing half-loaded
    QCOMPARE(fw.profileBlock(), FamilyBMouseFirmware(3).profileBlock());
    // The firmware's own state still loads.
    QVERIFY(fw.loadState(FamilyBMouseFirmware(3).saveState()));
    QCOMPARE(fw.macroBlock(0x8C), zeros(1024));
}

QTEST_GUILESS_MAIN(TestFamilyBFirmware)
#include "tst_familyb_firmware.moc"
