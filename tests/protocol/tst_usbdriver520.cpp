// USBDriver520 against an emulated family A mouse: the exact frames on the
// wire, the chunking and address rules, round trips through the mouse memory,
// the block rules and the failures (busy, failure status, unplug).
#include "emulatedmouse.h"
#include "hexbytes.h"
#include "logcapture.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/usbdriver520.h"

#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <memory>

using namespace FamilyA;

namespace {
// A 32-byte output frame from its leading bytes.
QByteArray frame(const char *hexText) { return hexPadded(hexText, 32); }
} // namespace

// Each test function, and each data row, gets a fresh emulated bus from init() and a freshly
// plugged mouse from open(); cleanup() drops them all, so no memory, log or transfer state carries
// from one test to the next.
class TestUSBDriver520 : public QObject
{
    Q_OBJECT

    std::unique_ptr<EmulatedHid> hid;
    // Mouse memory and request log, shared with dev and rxFw, so the test reads exactly what the
    // driver's frames changed.
    std::shared_ptr<FamilyAMouseFirmware> fw;
    // Receiver firmware built over the same mouse firmware, so the receiver link reaches the same
    // memory as the cable link.
    std::shared_ptr<FamilyAReceiverFirmware> rxFw;
    // Records every output frame and injects busy replies, failure statuses, failed writes and
    // unplugs on demand.
    std::shared_ptr<VirtualFamilyAMouse> dev;
    std::unique_ptr<USBDriver520> drv;

    // Plugs a KX520 (cable or receiver) and opens the driver on it.
    void open(bool receiver = false, USHORT cablePid = PID_KX520_CABLE, USHORT receiverPid = PID_KX520_RECEIVER)
    {
        // The firmware is given the cable pid even for a receiver link, which is why GetMousePid
        // reports the cable pid over the receiver.
        fw = std::make_shared<FamilyAMouseFirmware>(cablePid);
        rxFw = std::make_shared<FamilyAReceiverFirmware>(fw);
        dev = std::make_shared<VirtualFamilyAMouse>(
            receiver ? receiverPid : cablePid,
            receiver ? VirtualFamilyAMouse::Kind::Receiver : VirtualFamilyAMouse::Kind::Cable, fw, rxFw);
        // The device has to be on the bus before InitDevice; with nothing plugged, InitDevice
        // fails (see openFailsWithoutTheMouse).
        hid->bus()->plug(dev);
        drv = makeFamilyADriver(cablePid, receiverPid, receiver);
        QVERIFY(drv->InitDevice());
        // Clears the traffic and log lines InitDevice produced, so frame counts, firmware logs and
        // log checks in each test cover only the test's own calls.
        dev->clearTransfers();
        fw->clearLog();
        takeLog();
        log.clear();
    }
    // The driver's log lines since open().
    QStringList log;
    // Appends newly captured lines instead of replacing them, so a line matched once can be
    // matched again and the order of the checks does not matter.
    bool logged(const QString &text)
    {
        log += takeLog();
        return log.contains(text);
    }
    // Only output reports on the vendor interface count; each is a 32-byte buffer like those built
    // by frame().
    QList<QByteArray> frames() const { return dev->outputReports(VirtualFamilyAMouse::kVendorInterface); }
    // Addresses of the memory writes the mouse carried out.
    QList<quint32> writeAddresses() const
    {
        QList<quint32> out;
        // Listed in the order the firmware applied the writes.
        for (const auto &w : fw->writes())
            out << w.first;
        return out;
    }
    // Read as a little-endian word: bytes 03 00 02 00 give 0x00020003.
    DWORD memWord(quint32 address) const { return memoryWord(*fw, address); }

private Q_SLOTS:
    // Installed once for the whole run; open() drains what earlier tests left.
    void initTestCase() { installLogCapture(); }
    void init() { hid = std::make_unique<EmulatedHid>(); }
    void cleanup()
    {
        // The driver is released first, while the bus it opened on still exists, then the bus, the
        // device and both firmware objects.
        drv.reset();
        hid.reset();
        dev.reset();
        fw.reset();
        rxFw.reset();
    }

    // ---- the wire ----
    void readFrameAtReportRate()
    {
        open();
        BYTE b[4] = {};
        QVERIFY(drv->ReadMemory(0x0480, 4, b));
        // A 4-byte read fits one frame: 0xBA, link byte 0xFF for the cable, command 0xA4, length
        // 4, then the address 0x0480 as the little-endian bytes 80 04 00 00, zero-padded to 32.
        QCOMPARE(frames().size(), 1);
        QCOMPARE(frames().first().toHex(' '), frame("ba ff a4 04 80 04 00 00").toHex(' '));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(b), 4), fw->memory(0x480, 4));
        // The first log line shows the address in hex (480); the success line shows it in decimal
        // (1152 = 0x480).
        QVERIFY(logged("ReadEEPROM 480"));
        QVERIFY(logged("ReadEEPROM OK, Addr=1152, bytestoread=4"));
    }

    void writeSplitsInto24And6()
    {
        open();
        QByteArray data;
        // Thirty distinct bytes, 0x40 to 0x5D, so a byte in the wrong place shows up.
        for (int i = 0; i < 30; ++i)
            data += char(0x40 + i);
        QSignalSpy msgs(drv.get(), &USBDriver520::sigMsg);
        QVERIFY(drv->WriteMemory(0x1000, 30, reinterpret_cast<const BYTE *>(data.constData())));
        const QList<QByteArray> f = frames();
        // Writes go out in chunks of at most 24 bytes: 30 bytes become 0x18 bytes at 0x1000 and 6
        // bytes at 0x1018, with the length in byte 3 and the address in bytes 4..7.
        QCOMPARE(f.size(), 2);
        QCOMPARE(f[0].toHex(' '), (hex("ba ff a5 18 00 10 00 00") + data.left(24)).toHex(' '));
        // The short tail is zero-padded: 8 header bytes, 6 data bytes and 18 zeros make 32.
        QCOMPARE(f[1].toHex(' '), (hex("ba ff a5 06 18 10 00 00") + data.mid(24) + QByteArray(18, '\0')).toHex(' '));
        QCOMPARE(fw->memory(0x1000, 30), data);
        // One sigMsg per chunk: the first reports the 6 bytes still to go, the second its own
        // address 4120 (0x1018); the two texts differ in wording and spacing and are pinned
        // exactly.
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs[0][0].toString(), QStringLiteral("WriteEEPROM OK, dwAddr= 4096, BytesOfRest= 6\n"));
        QCOMPARE(msgs[1][0].toString(), QStringLiteral("WriteEEPROM OK, dwAddr= 4120, bytestowrite= 6,\n"));
    }

    void addressRules_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint32>("length");
        QTest::addColumn<bool>("allowed");
        // Below 0x1000 the address must be 4-aligned and the length a multiple of 4 (0x0481, and 6
        // bytes at 0x0480, fail; 8 bytes at 0x0480 and a word at 0x0FFC pass); at 0x1001 six bytes
        // pass, and a zero length fails.
        QTest::newRow("6 bytes at 0x0481") << 0x0481u << 6u << false;
        QTest::newRow("6 bytes at 0x1001") << 0x1001u << 6u << true;
        QTest::newRow("4 bytes at 0x0481") << 0x0481u << 4u << false;
        QTest::newRow("6 bytes at 0x0480") << 0x0480u << 6u << false;
        QTest::newRow("8 bytes at 0x0480") << 0x0480u << 8u << true;
        QTest::newRow("word at 0x0ffc") << 0x0FFCu << 4u << true;
        QTest::newRow("zero length") << 0x1000u << 0u << false;
        QTest::newRow("49 bytes at 0x1000: three chunks") << 0x1000u << 49u << true;
    }
    void addressRules()
    {
        QFETCH(quint32, address);
        QFETCH(quint32, length);
        QFETCH(bool, allowed);
        open();
        QByteArray buf(64, '\0');
        QCOMPARE(drv->ReadMemory(address, length, reinterpret_cast<BYTE *>(buf.data())), allowed);
        // A refused call sends nothing; an allowed one sends (length + 23) / 24 frames: 4 bytes
        // give 1, 49 bytes give 3.
        QCOMPARE(frames().size(), allowed ? int((length + 23) / 24) : 0);
        if (allowed)
            QCOMPARE(buf.left(int(length)), fw->memory(address, int(length)));
        // Drops the read frames, so the write's frames are counted on their own.
        dev->clearTransfers();
        QCOMPARE(drv->WriteMemory(address, length, reinterpret_cast<const BYTE *>(buf.constData())), allowed);
        QCOMPARE(frames().size(), allowed ? int((length + 23) / 24) : 0);
        // A null buffer is refused.
        QVERIFY(!drv->ReadMemory(0x1000, 4, nullptr));
    }

    void linkByte_data()
    {
        QTest::addColumn<bool>("receiver");
        QTest::addColumn<int>("linkByte");
        QTest::newRow("cable") << false << 0xFF;
        QTest::newRow("receiver") << true << 0xA5;
    }
    void linkByte()
    {
        QFETCH(bool, receiver);
        QFETCH(int, linkByte);
        open(receiver);
        // Starting at 9 would expose a value the driver never wrote; a fresh mouse is on block 0.
        DWORD block = 9;
        QVERIFY(drv->GetCurrentProfile(&block));
        QCOMPARE(block, DWORD(0));
        BYTE low = 0, high = 0;
        QVERIFY(drv->GetMousePid(&low, &high));
        QCOMPARE(int(low | high << 8), int(PID_KX520_CABLE)); // the mouse, not the receiver
        DWORD version = 0;
        QVERIFY(drv->GetFirmwareVersion(&version));
        // The version is also logged with three zero bytes after it.
        QCOMPARE(version, DWORD(32));
        QVERIFY(logged("version: 32 0 0 0"));
        QVERIFY(drv->Command0xA7());
        QVERIFY(drv->Command0xA8());
        USHORT a9 = 0;
        QVERIFY(drv->Command0xA9(&a9));
        QCOMPARE(a9, USHORT(0x07D0));
        QVERIFY(drv->Command0xAB(0x33));
        // The argument of 0xAB reaches the firmware unchanged.
        QCOMPARE(int(fw->lastAB()), 0x33);
        // Byte 1 of every frame is the link byte: 0xFF over the cable, 0xA5 over the receiver.
        for (const QByteArray &f : frames())
            QCOMPARE(int(BYTE(f[1])), linkByte);
        // The first frame after open is GetCurrentProfile's: BA, the link byte, A2, 00.
        QCOMPARE(frames().first().left(4), QByteArray("\xba") + char(linkByte) + hex("a2 00"));
    }

    void battery_data()
    {
        QTest::addColumn<bool>("receiver");
        QTest::addColumn<int>("busyPolls");
        QTest::addColumn<bool>("ok");
        QTest::newRow("cable") << false << 0 << true;
        QTest::newRow("receiver") << true << 0 << true;
        QTest::newRow("receiver, busy for 4 reads") << true << 4 << true;
        QTest::newRow("receiver, busy for 5 reads") << true << 5 << false;
    }
    void battery()
    {
        QFETCH(bool, receiver);
        QFETCH(int, busyPolls);
        QFETCH(bool, ok);
        open(receiver);
        // GetBattery hands the raw word back unscaled.
        fw->setBattery(0x0000029A);
        DWORD raw = 0;
        QVERIFY(drv->GetBattery(&raw));
        QCOMPARE(raw, DWORD(0x29A));
        dev->clearTransfers();
        // Busy replies are injected only for the raw read below; GetBattery above ran without
        // them.
        dev->setBusyPolls(busyPolls);
        raw = 0;
        // The receiver row tolerates 4 busy replies and gives up at the 5th; raw is 0 after the
        // failure.
        QCOMPARE(drv->GetBatteryRaw(&raw), ok);
        QCOMPARE(raw, ok ? DWORD(0x29A) : DWORD(0));
        QCOMPARE(frames().size(), 1); // sent once, without link byte
        // Busy replies are polled again rather than answered with a resend, so one frame goes out
        // even after 4 busy replies, and the command sits in byte 1.
        QCOMPARE(frames().first().toHex(' '), frame("ba aa").toHex(' '));
    }

    // ---- round trips ----
    void buttonsRoundTrip()
    {
        open();
        // Button n of block b is at 0x200 + (n - 1) * 4 + b * 0x400: button 3 of block 1 is 0x608,
        // and button 11 of block 0 is 0x228.
        QVERIFY(drv->SetButton(3, 0x00050008, 1));
        QCOMPARE(memWord(0x608), DWORD(0x00050008));
        DWORD v = 0;
        QVERIFY(drv->GetButton(3, &v, 1));
        QCOMPARE(v, DWORD(0x00050008));
        QVERIFY(drv->SetButton(11, 0x00000007, 0));
        QCOMPARE(memWord(0x228), DWORD(7));
        // Argument rules: GetButton takes 1 or 2, SetButton 0 or 1, index 1..11.
        dev->clearTransfers();
        // These refusals happen before any frame goes out.
        QVERIFY(!drv->GetButton(3, &v, 0));
        QVERIFY(!drv->SetButton(3, v, 2));
        QVERIFY(!drv->GetButton(0, &v, 1));
        QVERIFY(!drv->SetButton(12, v, 1));
        QVERIFY(frames().isEmpty());
        // Block 2 is readable: button 1 there is at 0x200 + 2 * 0x400 = 0xA00, seen in the frame
        // as length 04 and address 00 0a 00 00.
        QVERIFY(drv->GetButton(1, &v, 2));
        QCOMPARE(frames().first().mid(2, 6).toHex(' '), hex("a4 04 00 0a 00 00").toHex(' '));
    }

    void settingsRoundTrip()
    {
        open();
        // report rate: code in byte 0
        QVERIFY(drv->SetReportRate(2, 1));
        DWORD code = 0;
        QVERIFY(drv->GetReportRate(&code, 1));
        QCOMPARE(code, DWORD(2));
        QVERIFY(drv->GetReportRate(&code, 0));
        QCOMPARE(code, DWORD(1)); // the factory block is untouched
        // Block 2 is refused for the report rate in both directions.
        QVERIFY(!drv->SetReportRate(2, 2));
        QVERIFY(!drv->GetReportRate(&code, 2));

        // silent height
        QVERIFY(drv->SetSilentHeight(0x02, 1));
        DWORD h = 0;
        QVERIFY(drv->GetSilentHeight(&h, 1));
        QCOMPARE(h, DWORD(2));

        // CPI bytes: the level count beside the raw values survives
        QVERIFY(drv->SetCPILevelCount(4));
        const BYTE raw[14] = {16, 0, 32, 0, 48, 0, 64, 0, 80, 0, 96, 0, 112, 0};
        // Fourteen bytes hold seven two-byte raw values; the level count set above sits in byte 14
        // and this write leaves it alone.
        QVERIFY(drv->SetCPIRaw(raw, 14, 1));
        BYTE back[16] = {};
        QVERIFY(drv->GetCPIRaw(back, 16, 1));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(back), 14), QByteArray(reinterpret_cast<const char *>(raw), 14));
        BYTE count = 0;
        QVERIFY(drv->GetCPICount(&count, 1));
        QCOMPARE(int(count), 4);
        // A 16-byte read returns the count in byte 14 and 0 in byte 15.
        QCOMPARE(int(back[14]), 4);
        QCOMPARE(int(back[15]), 0);
        BYTE sixteen[16] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0xEE, 0xEE};
        // With 16 bytes, the trailing 0xEE pair is not stored over the count, which stays 4.
        QVERIFY(drv->SetCPIRaw(sixteen, 16, 1));
        QVERIFY(drv->GetCPICount(&count, 1));
        QCOMPARE(int(count), 4);

        // light word and its bytes
        QVERIFY(drv->SetLightWord(1, 2, 3, 4, 1));
        BYTE b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        QVERIFY(drv->GetLightWord(&b0, &b1, &b2, &b3, 1));
        QCOMPARE(QList<int>({b0, b1, b2, b3}), QList<int>({1, 2, 3, 4}));
        // These four setters each change one byte of the same block 1 light word.
        QVERIFY(drv->SetLightMode(9, 1));
        QVERIFY(drv->SetBreathSpeed(8, 1));
        QVERIFY(drv->SetLightDegree(7, 1));
        QVERIFY(drv->SetCurrentCPILevel(2, 1));
        BYTE v = 0;
        QVERIFY(drv->GetLightMode(&v, 1));
        QCOMPARE(int(v), 9);
        QVERIFY(drv->GetBreathSpeed(&v, 1));
        QCOMPARE(int(v), 8);
        QVERIFY(drv->GetLightDegree(&v, 1));
        QCOMPARE(int(v), 7);
        QVERIFY(drv->GetCurrentCPILevel(&v, 1));
        QCOMPARE(int(v), 2);
        // The word at 0x898 holds 2 in byte 0 (current CPI level), 9 in byte 1 (mode), 8 in byte 2
        // (breath speed) and 7 in byte 3 (degree), replacing the 1, 2, 3, 4 set above.
        QCOMPARE(memWord(0x898), DWORD(0x07080902));

        // colour table
        const COLORREF colours[3] = {RGBColor(1, 2, 3), RGBColor(0x10, 0x20, 0x30), RGBColor(0xFF, 0, 0x80)};
        // The table holds three colours; index 3 and a count of 4 are refused.
        QVERIFY(drv->SetLedColorMatrixAll(colours, 3, 1));
        COLORREF got[3] = {};
        QVERIFY(drv->GetLedColorMatrixAll(got, 3, 1));
        QCOMPARE(QList<COLORREF>({got[0], got[1], got[2]}), QList<COLORREF>({colours[0], colours[1], colours[2]}));
        QVERIFY(drv->SetColourEntry(0x00ABCDEF, 2, 1));
        DWORD entry = 0;
        QVERIFY(drv->GetColourEntry(&entry, 2, 1));
        QCOMPARE(entry, DWORD(0x00ABCDEF));
        QVERIFY(!drv->GetColourEntry(&entry, 3, 1));
        QVERIFY(!drv->SetLedColorMatrixAll(colours, 4, 1));

        // screen words
        QVERIFY(drv->SetScreenWord(0x00000032, 1));
        QVERIFY(drv->SetScreenLightIntensity(0x41, 1));
        QVERIFY(drv->SetScreenByte1(0x05, 1));
        QVERIFY(drv->SetGunFireNumber(9));
        DWORD sw = 0;
        QVERIFY(drv->GetScreenWord(&sw, 1));
        QCOMPARE(sw, DWORD(0x00090541));
        QVERIFY(drv->GetScreenWordAgain(&sw, 1));
        QCOMPARE(sw, DWORD(0x00090541));
        QVERIFY(drv->GetScreenByte1(&v, 1));
        QCOMPARE(int(v), 5);
        QVERIFY(drv->GetScreenLightIntensity(&v, 1));
        QCOMPARE(int(v), 0x41);
        // Table byte 6 is written and byte 5 reads 5; index 8 is refused.
        QVERIFY(drv->SetScreenTableByte(6, 0x99, 1));
        QVERIFY(drv->GetScreenTableByte(6, &v, 1));
        QCOMPARE(int(v), 0x99);
        QVERIFY(drv->GetScreenTableByte(5, &v, 1));
        QCOMPARE(int(v), 5);
        QVERIFY(!drv->GetScreenTableByte(8, &v, 1));
        QVERIFY(drv->SetPictureNumber(8));
        DWORD pic = 0;
        QVERIFY(drv->GetPictureNumber(&pic, 1));
        QCOMPARE(pic, DWORD(8));
        // SetScreenBehaviour(3, 1) puts 3 in byte 1 and 1 in byte 2 of the behaviour word
        // (0x00010300); SetBehaviourWord then replaces the whole word.
        QVERIFY(drv->SetScreenBehaviour(3, 1, 1));
        DWORD bw = 0;
        QVERIFY(drv->GetBehaviourWord(&bw, 1));
        QCOMPARE(bw, DWORD(0x00010300));
        QVERIFY(drv->SetBehaviourWord(0x01000200));
        QVERIFY(drv->GetBehaviourWordAgain(&bw, 1));
        QCOMPARE(bw, DWORD(0x01000200));
        // Word 4B0 goes to block 1 and word 4B4 to block 0, and each is read back from the block
        // it was given.
        QVERIFY(drv->SetWord4B0(0x11223344, 1));
        QVERIFY(drv->SetWord4B4(0x55667788, 0));
        DWORD w = 0;
        QVERIFY(drv->GetWord4B0(&w, 1));
        QCOMPARE(w, DWORD(0x11223344));
        QVERIFY(drv->GetWord4B4(&w, 0));
        QCOMPARE(w, DWORD(0x55667788));
    }

    void powerSaving()
    {
        open();
        bool on = false;
        QVERIFY(drv->GetPowerSavingState(&on));
        QVERIFY(on); // factory: byte 3 = 0
        QVERIFY(logged("enter savePowerModel"));
        // Only byte 3 of the word at 0x8AC changes: 1 when saving is off (0x01000100), 0 when on
        // (0x00000100).
        QVERIFY(drv->SetPowerSavingState(false));
        QCOMPARE(memWord(0x8AC), DWORD(0x01000100));
        QVERIFY(drv->GetPowerSavingState(&on));
        QVERIFY(!on);
        QVERIFY(logged("quit savePowerModel"));
        QVERIFY(drv->SetPowerSavingState(true));
        QCOMPARE(memWord(0x8AC), DWORD(0x00000100));
    }

    // Setters that always write block 1, whatever block they are given.
    void blockRules_data()
    {
        // op picks the setter in blockRules' switch, and address is the one word it must write;
        // rows 0..11 pass block 0 yet land in block 1, while rows 12..15 write block 0 as given.
        QTest::addColumn<int>("op");
        QTest::addColumn<quint32>("address");
        QTest::newRow("light word") << 0 << 0x898u;
        QTest::newRow("current CPI level") << 1 << 0x898u;
        QTest::newRow("light mode") << 2 << 0x898u;
        QTest::newRow("CPI level count") << 3 << 0x894u;
        QTest::newRow("rapid-fire count") << 4 << 0x89Cu;
        QTest::newRow("screen behaviour") << 5 << 0x8ACu;
        QTest::newRow("power saving") << 6 << 0x8ACu;
        QTest::newRow("colour table") << 7 << 0x8B8u;
        QTest::newRow("colour entry 1") << 8 << 0x8BCu;
        QTest::newRow("screen table byte 5") << 9 << 0x8A8u;
        QTest::newRow("picture number") << 10 << 0x8A0u;
        QTest::newRow("behaviour word") << 11 << 0x8ACu;
        QTest::newRow("report rate, block 0 as given") << 12 << 0x480u;
        QTest::newRow("word 4B0, block 0 as given") << 13 << 0x4B0u;
        QTest::newRow("button, block 0 as given") << 14 << 0x204u;
        QTest::newRow("screen word, block 0 as given") << 15 << 0x49Cu;
    }
    void blockRules()
    {
        QFETCH(int, op);
        QFETCH(quint32, address);
        open();
        // Three colours, the count the colour table accepts.
        const COLORREF c[3] = {1, 2, 3};
        bool ok = false;
        switch (op) {
        case 0:
            ok = drv->SetLightWord(1, 2, 3, 4, 0);
            break;
        case 1:
            ok = drv->SetCurrentCPILevel(1, 0);
            break;
        case 2:
            ok = drv->SetLightMode(1, 0);
            break;
        case 3:
            ok = drv->SetCPILevelCount(3);
            break;
        case 4:
            ok = drv->SetGunFireNumber(3);
            break;
        case 5:
            ok = drv->SetScreenBehaviour(3, 1, 0);
            break;
        case 6:
            ok = drv->SetPowerSavingState(false);
            break;
        case 7:
            ok = drv->SetLedColorMatrixAll(c, 3, 0);
            break;
        case 8:
            ok = drv->SetColourEntry(5, 1, 0);
            break;
        case 9:
            ok = drv->SetScreenTableByte(5, 1, 0);
            break;
        case 10:
            ok = drv->SetPictureNumber(7);
            break;
        case 11:
            ok = drv->SetBehaviourWord(0);
            break;
        case 12:
            ok = drv->SetReportRate(4, 0);
            break;
        case 13:
            ok = drv->SetWord4B0(4, 0);
            break;
        case 14:
            ok = drv->SetButton(2, 7, 0);
            break;
        case 15:
            ok = drv->SetScreenWord(7, 0);
            break;
        }
        QVERIFY(ok);
        // Exactly one write, at that address: setters of single bytes rewrite their whole word
        // once.
        QCOMPARE(writeAddresses(), QList<quint32>{address});
    }

    void invalidBlocksFailWithoutIo()
    {
        open();
        BYTE b = 0;
        DWORD w = 0;
        COLORREF c[3] = {};
        BYTE cpi[16] = {};
        // Block 2 is refused here, as are blocks 3 and 5, and so is a profile write to block 0;
        // the empty frame list shows that each check runs before any I/O.
        QVERIFY(!drv->GetLightMode(&b, 2));
        QVERIFY(!drv->SetLightMode(1, 2));
        QVERIFY(!drv->SetLightWord(1, 1, 1, 1, 2));
        QVERIFY(!drv->GetScreenWord(&w, 2));
        QVERIFY(!drv->GetLedColorMatrixAll(c, 3, 2));
        QVERIFY(!drv->SetLedColorMatrixAll(c, 3, 5));
        QVERIFY(!drv->GetCPIRaw(cpi, 16, 2));
        QVERIFY(!drv->SetCPIRaw(cpi, 16, 2));
        QVERIFY(!drv->ReadBlock(cpi, 4, 2, 0x480));
        QVERIFY(!drv->WriteBlock(cpi, 4, 3, 0x480));
        QVERIFY(!drv->SetCurrentProfile(2));
        QVERIFY(!drv->WriteProfileBlock(cpi, 16, 0)); // the factory block
        QVERIFY(frames().isEmpty());
    }

    void blockAccess()
    {
        open();
        const BYTE word[4] = {0x03, 0x00, 0x02, 0x00};
        // WriteBlock takes a block 0 offset and adds 0x400 per block, so 0x20C in block 1 is
        // 0x60C, which reads as 0x00020003 from the bytes 03 00 02 00.
        QVERIFY(drv->WriteBlock(word, 4, 1, 0x20C));
        QCOMPARE(memWord(0x60C), DWORD(0x00020003));
        BYTE got[4] = {};
        QVERIFY(drv->ReadBlock(got, 4, 1, 0x20C));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(got), 4), QByteArray(reinterpret_cast<const char *>(word), 4));
        QByteArray block(0x400, '\0');
        // A whole block is 0x400 bytes: block 0 spans 0..0x3FF and block 1 spans 0x400..0x7FF.
        QVERIFY(drv->ReadProfileBlock(reinterpret_cast<BYTE *>(block.data()), 0x400, 0));
        QCOMPARE(block, fw->memory(0, 0x400));
        // The one changed byte shows that the block 1 write stores the buffer, not a copy of block
        // 0.
        block[0x300] = char(0x5A);
        QVERIFY(drv->WriteProfileBlock(reinterpret_cast<const BYTE *>(block.constData()), 0x400, 1));
        QCOMPARE(fw->memory(0x400, 0x400), block);
    }

    // ---- whole profile ----
    void profileReadOfAFreshMouse()
    {
        open();
        ProfileRecord r;
        // Filling with 0xCD shows which fields GetProfileData leaves alone.
        memset(&r, 0xCD, sizeof r);
        QVERIFY(drv->GetProfileData(&r));
        QCOMPARE(r.currentBlock, DWORD(0));
        QCOMPARE(drv->currentBlock(), DWORD(0));
        // The record carries the 0xA9 value and the battery word, as the stored files do.
        USHORT a9 = 0;
        DWORD battery = 0;
        QVERIFY(drv->Command0xA9(&a9));
        QVERIFY(drv->GetBattery(&battery));
        QCOMPARE(r.valueA9, a9);
        QCOMPARE(r.batteryRaw, battery);
        QCOMPARE(r.reserved, DWORD(0xCDCDCDCD)); // not the mouse's
        // 44 bytes of buttons (11 words) come from 0x200 and 68 bytes of settings from 0x480 of
        // the current block.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(r.buttons), 44), fw->memory(0x200, 44));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(&r.settings), 68), fw->memory(0x480, 68));
        QCOMPARE(r.settings.cpiCount, BYTE(6));
        QCOMPARE(r.settings.colours[0], COLORREF(0x00609F4B));
        QVERIFY(logged("USBDriver520::GetProfileData"));
    }

    void profileWriteGoesToBlock1_data()
    {
        QTest::addColumn<int>("startBlock");
        QTest::newRow("mouse on the factory block") << 0;
        QTest::newRow("mouse on block 1") << 1;
    }
    void profileWriteGoesToBlock1()
    {
        QFETCH(int, startBlock);
        open();
        // The emulated mouse starts on the block under test.
        fw->setCurrentBlock(startBlock);
        const QByteArray factory = fw->memory(0, 0x400);
        ProfileRecord r;
        QVERIFY(drv->GetProfileData(&r));
        // Three changes: button 5, the report rate and one light byte.
        r.buttons[4] = 0x00000007;
        r.settings.reportRate = 8;
        r.settings.lightWord[1] = 5;
        fw->clearLog();
        dev->clearTransfers();
        QVERIFY(drv->SetProfileData(&r));
        // Ends on block 1 from either starting block.
        QCOMPARE(fw->currentBlock(), 1);
        QCOMPARE(drv->currentBlock(), DWORD(1));
        QCOMPARE(fw->memory(0, 0x400), factory); // block 0 never written
        // Writes stay within 0x600..0x8C3: from the block 1 copy of the buttons (0x200 + 0x400) to
        // the end of the settings (0x480 + 68 = 0x4C4, plus 0x400 = 0x8C4).
        for (quint32 a : writeAddresses())
            QVERIFY2(a >= 0x600 && a < 0x8C4, qPrintable(QString::number(a, 16)));
        // A1 01 goes out only when the mouse was on block 0, before any write.
        int switches = 0;
        // Each request holds its command in byte 0 of the raw bytes.
        for (const auto &req : fw->requests())
            if (BYTE(req.second[0]) == 0xA1) {
                ++switches;
                QCOMPARE(int(BYTE(req.second[1])), 1);
            }
        QCOMPARE(switches, startBlock == 0 ? 1 : 0);
        // The first request is 0xA2, the current-block query, so the switch decision rests on the
        // block read at that moment.
        QCOMPARE(BYTE(fw->requests().first().second[0]), BYTE(0xA2));

        ProfileRecord back;
        QVERIFY(drv->GetProfileData(&back));
        QCOMPARE(back.currentBlock, DWORD(1));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(back.buttons), 44),
                 QByteArray(reinterpret_cast<char *>(r.buttons), 44));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(&back.settings), 68),
                 QByteArray(reinterpret_cast<char *>(&r.settings), 68));
    }

    void impossibleBlockIsAFailedRead()
    {
        open();
        // A block other than 0 or 1 counts as a failed read: the out value keeps 7, both profile
        // calls fail, nothing is written and the record keeps its 0x11 fill.
        fw->setCurrentBlock(2);
        DWORD block = 7;
        QVERIFY(!drv->GetCurrentProfile(&block));
        QCOMPARE(block, DWORD(7));
        ProfileRecord r;
        memset(&r, 0x11, sizeof r);
        QVERIFY(!drv->GetProfileData(&r));
        QVERIFY(!drv->SetProfileData(&r));
        QVERIFY(fw->writes().isEmpty());
        QCOMPARE(r.currentBlock, DWORD(0x11111111));
    }

    // ---- macros ----
    void macroImage_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("bank");
        QTest::addColumn<quint32>("address");
        // In bank 0, slot n sits at (n + 1) * 0x1000 (slot 10 at 0xB000); slot 2 of bank 1 sits at
        // 0x12000.
        QTest::newRow("slot 0") << 0 << 0 << 0x1000u;
        QTest::newRow("slot 10 (left button)") << 10 << 0 << 0xB000u;
        QTest::newRow("bank 1 slot 2") << 2 << 1 << 0x12000u;
    }
    void macroImage()
    {
        QFETCH(int, index);
        QFETCH(int, bank);
        QFETCH(quint32, address);
        open();
        MacroSource src;
        src.modeWord = 0x0002;
        src.events = {MacroSource::keyDown(0x41), MacroSource::delay(50), MacroSource::keyUp(0x41)};
        // The mode word and three events fit one frame; the image bytes are pinned exactly.
        QVERIFY(drv->WriteMacro(index, src, bank));
        QCOMPARE(fw->memory(address, 12).toHex(' '), hex("0a 00 02 00 65 00 04 00 00 04 00 00").toHex(' '));
        QCOMPARE(frames().size(), 1);
    }

    void moveThenDelayThroughTheDriver()
    {
        open();
        MacroSource src;
        src.events = {MacroSource::keyDown(0x41), MacroSource::pointerMove(-3, 9), MacroSource::delay(7),
                      MacroSource::keyUp(0x41), MacroSource::delay(2)};
        QVERIFY(drv->WriteMacro(1, src, 0));
        // Slot 1 of bank 0 is at 0x2000; the 16 expected bytes pin how a pointer move followed by
        // a delay is encoded.
        QCOMPARE(fw->memory(0x2000, 16).toHex(' '), hex("10 00 00 00 01 00 04 0e 00 f7 ff fd f7 04 00 04").toHex(' '));
    }

    void fullMacroSlotRoundTrip()
    {
        open();
        MacroSource src;
        src.modeWord = 0x0104;
        // kMaxMacroRecords key events, alternating down and up over A..Z and each followed by a
        // delay, fill a slot exactly.
        for (int i = 0; i < kMaxMacroRecords; ++i)
            src.events << (i % 2 ? MacroSource::keyUp(0x41 + (i / 2) % 26) : MacroSource::keyDown(0x41 + (i / 2) % 26))
                       << MacroSource::delay(DWORD(i));
        QVERIFY(drv->WriteMacro(3, src, 0));
        QByteArray expected;
        // convertMacro gives the reference image the driver must have written.
        QCOMPARE(convertMacro(src, &expected), MacroResult::Ok);
        QCOMPARE(macroSlotLength(expected), 4096);
        QCOMPARE(fw->memory(0x4000, 4096), expected);
        // 4096 bytes in 24-byte chunks make 170 full frames plus one of 16 bytes, 171 in all.
        QCOMPARE(frames().size(), 171);

        DWORD length = 0;
        QVERIFY(!drv->ReadMacroLength(3, &length)); // holds a macro
        QCOMPARE(length, DWORD(4096));
        QByteArray back(4096, 'x');
        // ReadMacro returns the full 4096-byte image.
        QVERIFY(drv->ReadMacro(reinterpret_cast<BYTE *>(back.data()), 3, 0));
        QCOMPARE(back, expected);
    }

    void macroSlotsEmptyAndInvalid()
    {
        open();
        QByteArray img(4096, 'x');
        // ReadMacroLength returns true for an empty slot and for one with an over-long length, and
        // ReadMacro hands back zeros for both.
        QVERIFY(drv->ReadMacroLength(0)); // empty
        QVERIFY(drv->ReadMacro(reinterpret_cast<BYTE *>(img.data()), 0, 0));
        QCOMPARE(img, QByteArray(4096, '\0'));

        fw->setMemory(0x5000, hex("0110")); // 0x1001: longer than a slot
        QVERIFY(drv->ReadMacroLength(4));
        img.fill('x');
        QVERIFY(drv->ReadMacro(reinterpret_cast<BYTE *>(img.data()), 4, 0));
        QCOMPARE(img, QByteArray(4096, '\0'));

        // With a length of 7 in the first word, only 7 bytes are copied; the 0xEE bytes after them
        // come back as 0.
        fw->setMemory(0x6000, hex("07 00 00 00 01 00 04 ee ee"));
        img.fill('x');
        QVERIFY(drv->ReadMacro(reinterpret_cast<BYTE *>(img.data()), 5, 0));
        QCOMPARE(img.left(9), hex("07 00 00 00 01 00 04 00 00")); // nothing past the length

        dev->clearTransfers();
        // Slot 11 is out of range: both reads fail, and the buffer is zeroed anyway.
        QVERIFY(!drv->ReadMacroLength(11));
        img.fill('x');
        QVERIFY(!drv->ReadMacro(reinterpret_cast<BYTE *>(img.data()), 11, 0));
        QCOMPARE(img, QByteArray(4096, '\0'));
        MacroSource src;
        src.events = {MacroSource::keyDown(0x41)};
        // Refusals log their cause: slot 11 as "TotalSize = 0xb" and an empty source as
        // "StandardToHardware = 0x1"; key 0xAD is refused too.
        QVERIFY(!drv->WriteMacro(11, src, 0));
        QVERIFY(logged("TotalSize = 0xb"));
        QVERIFY(!drv->WriteMacro(0, MacroSource(), 0));
        QVERIFY(logged("StandardToHardware = 0x1"));
        src.events = {MacroSource::keyDown(0xAD)};
        QVERIFY(!drv->WriteMacro(0, src, 0));
        // None of these refused calls sent a frame.
        QVERIFY(frames().isEmpty());
    }

    // ---- pictures ----
    void pictureRoundTrip()
    {
        open();
        // Two diagonals on black, so a wrong bit order or row stride changes the picture read
        // back.
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::black);
        for (int i = 0; i < 48; ++i) {
            img.setPixel(i, i, qRgb(255, 255, 255));
            img.setPixel(63 - i, i, qRgb(255, 255, 255));
        }
        // Threshold dither keeps pure black and white, so the 1-bit round trip can equal the
        // original.
        const QImage mono = img.convertToFormat(QImage::Format_MonoLSB, Qt::ThresholdDither);
        BYTE bytes[384] = {};
        // 64 × 48 pixels at one bit each is 3072 bits, or 384 bytes.
        QVERIFY(ImageToByteArr(mono, bytes, 384));
        QVERIFY(drv->WritePicture(2, bytes));
        // 384 bytes / 24 = 16 frames; picture 2 lands at 0x24000.
        QCOMPARE(frames().size(), 16);
        QCOMPARE(fw->memory(0x24000, 384), QByteArray(reinterpret_cast<char *>(bytes), 384));
        QImage back;
        QVERIFY(drv->ReadPicture(2, &back));
        QCOMPARE(back.size(), QSize(64, 48));
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), img);
        // A 383-byte buffer is refused, as are picture indices -1 and 16.
        QVERIFY(!drv->WritePicture(2, bytes, 383));
        QVERIFY(!drv->WritePicture(-1, bytes));
        QVERIFY(!drv->WritePicture(16, bytes));
    }

    // ---- failures ----
    void failures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("ok");
        // fault picks the injection in failures(), and ok says whether the read survives it.
        QTest::newRow("busy on every poll") << 0 << false;
        QTest::newRow("failure status 4 times") << 1 << false;
        // A failure status is retried: three failures and then success pass on the 4th try, while
        // four failures fail the read.
        QTest::newRow("failure status 3 times, then done") << 2 << true;
        QTest::newRow("odd status byte 4 times") << 3 << false;
        QTest::newRow("every write fails") << 4 << false;
        QTest::newRow("unplugged") << 5 << false;
    }
    void failures()
    {
        QFETCH(int, fault);
        QFETCH(bool, ok);
        open();
        switch (fault) {
        case 0:
            // INT_MAX busy replies never run out, so the driver has to give up on its own.
            dev->setBusyPolls(INT_MAX);
            break;
        case 1:
            dev->failNextRequests(4);
            break;
        case 2:
            dev->failNextRequests(3);
            break;
        case 3:
            dev->answerNextRequestsWithStatus(4, 7);
            break;
        case 4:
            dev->failNextWrites(100);
            break;
        case 5:
            hid->bus()->unplug(dev);
            break;
        }
        // The spy is made after open, so only this read's message is counted.
        QSignalSpy msgs(drv.get(), &USBDriver520::sigMsg);
        BYTE b[4] = {};
        QCOMPARE(drv->ReadMemory(0x480, 4, b), ok);
        QCOMPARE(msgs.size(), 1);
        // Each outcome emits one message, and every failure kind shares one text whatever its
        // cause.
        const QString text = ok ? QStringLiteral("ReadEEPROM OK, Addr=1152, bytestoread=4")
                                : QStringLiteral("ReadEEPROM Failed, FW return 0, Addr=1152, BytesOfRest=4");
        QCOMPARE(msgs[0][0].toString(), text);
        QVERIFY(logged(text));
        if (fault == 0)
            QCOMPARE(frames().size(), 1); // busy: polled again, never resent
        if (fault == 1 || fault == 3)
            QCOMPARE(frames().size(), 4); // a failure status is resent
        // Failed writes and the unplug also log "wFunc error".
        if (fault == 4 || fault == 5)
            QVERIFY(logged("wFunc error"));

        ProfileRecord r;
        memset(&r, 0x22, sizeof r);
        // Faults 1 and 3 are renewed for 1000 requests so the profile and battery calls below keep
        // failing; the other faults are still in force.
        if (fault == 1)
            dev->failNextRequests(1000);
        if (fault == 3)
            dev->answerNextRequestsWithStatus(1000, 7);
        if (!ok) {
            QVERIFY(!drv->GetProfileData(&r));
            QCOMPARE(r.currentBlock, DWORD(0x22222222)); // nothing handed out
            QVERIFY(!drv->SetProfileData(&r));
            DWORD v = 0;
            QVERIFY(!drv->GetBattery(&v));
            QVERIFY(!drv->GetBatteryRaw(&v));
        }
    }

    void failedChunkStopsTheWrite()
    {
        open();
        // Access at 0x1018, the second chunk of a write from 0x1000, fails.
        fw->failAccessTo(0x1018, 1);
        QSignalSpy msgs(drv.get(), &USBDriver520::sigMsg);
        const QByteArray data(60, char(0x77));
        // 60 bytes split as 24 + 24 + 12: the first chunk lands, the second is tried 4 times, and
        // the third never goes out, so its bytes stay zero.
        QVERIFY(!drv->WriteMemory(0x1000, 60, reinterpret_cast<const BYTE *>(data.constData())));
        QCOMPARE(fw->memory(0x1000, 24), data.left(24));
        QCOMPARE(fw->memory(0x1018, 36), QByteArray(36, '\0'));
        QCOMPARE(frames().size(), 1 + 4); // first chunk, then the second one four times
        // The message gives the address 4120 (0x1018), the chunk size 24 and Cmd=165 (0xA5).
        QCOMPARE(msgs.last()[0].toString(),
                 QStringLiteral("WriteEEPROM Failed, Addr=4120, bytestowrite=24 error = 0 Cmd=165\n"));

        BYTE back[60] = {};
        // The read over the same range fails at the same chunk and reports 36 bytes left (60 -
        // 24).
        QVERIFY(!drv->ReadMemory(0x1000, 60, back));
        QCOMPARE(msgs.last()[0].toString(),
                 QStringLiteral("ReadEEPROM Failed, FW return 0, Addr=4120, BytesOfRest=36"));
    }

    void unplugMidTransfer()
    {
        open();
        // The first chunk and its reply go through, then the mouse is gone.
        dev->unplugAfterTransfers(2);
        const QByteArray data(30, char(0x42));
        // The second, 6-byte chunk fails, so memory holds the first 24 bytes followed by six
        // zeros.
        QVERIFY(!drv->WriteMemory(0x1000, 30, reinterpret_cast<const BYTE *>(data.constData())));
        QCOMPARE(fw->memory(0x1000, 30), data.left(24) + QByteArray(6, '\0'));
        QVERIFY(logged("WriteEEPROM Failed, Addr=4120, bytestowrite=6 error = 0 Cmd=165\n"));
        // The device stays gone: later commands fail, and the record's valueA9 keeps its 0x33
        // fill.
        QVERIFY(!drv->Command0xA7());

        ProfileRecord r;
        memset(&r, 0x33, sizeof r);
        QVERIFY(!drv->GetProfileData(&r));
        QCOMPARE(r.valueA9, USHORT(0x3333));
    }

    void nothingWithoutAnOpenDevice()
    {
        // A driver never opened with InitDevice refuses every call.
        USBDriver520 d;
        DWORD v = 0;
        BYTE b[4] = {};
        QVERIFY(!d.GetCurrentProfile(&v));
        QVERIFY(!d.ReadMemory(0x480, 4, b));
        QVERIFY(!d.GetBatteryRaw(&v));
        ProfileRecord r;
        QVERIFY(!d.GetProfileData(&r));
    }

    void receiverCommandsWithoutLinkByte()
    {
        open(true);
        rxFw->setWorkMode(2);
        const BYTE a7[] = {0xA7};
        // The command goes right after 0xBA with no link byte ("ba a7"), and the reply read back
        // is 1 followed by the work mode set above.
        QVERIFY(drv->SendCommandWithoutLink(a7, sizeof a7));
        BYTE ack[2] = {};
        QVERIFY(drv->ReadInputReport(ack, sizeof ack));
        QCOMPARE(int(ack[0]), 1);
        QCOMPARE(int(ack[1]), 2);
        QCOMPARE(frames().last().toHex(' '), frame("ba a7").toHex(' '));
    }

    void openFailsWithoutTheMouse()
    {
        // Nothing is plugged into this test's bus, so InitDevice fails; the id strings are logged
        // all the same.
        USBDriver520 d;
        d.SetWiredWirelessString(deviceIdString(VENDOR_ID, PID_KX530_CABLE),
                                 deviceIdString(VENDOR_ID, PID_KX530_RECEIVER));
        d.SetLinkMode(0);
        QVERIFY(!d.InitDevice());
        QVERIFY(logged("SetWiredWirelessString \"VID_1209&PID_0004\" \"VID_1209&PID_0005\""));
    }
};

QTEST_GUILESS_MAIN(TestUSBDriver520)
#include "tst_usbdriver520.moc"
