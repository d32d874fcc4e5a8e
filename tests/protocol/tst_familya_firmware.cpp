// The emulated family A firmware on its own, request bytes in, reply bytes out.
#include "emulator/familyafirmware.h"
#include "hexbytes.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/profilefile.h"
#include "storage/jsonhandle.h"

#include <QtTest>

namespace {
// A request after its link byte: 30 bytes.
QByteArray frame(const char *hexText) { return hexPadded(hexText, 30); }
// One request to the firmware: 30 bytes after a link byte, 31 without one.
QByteArray ask(FamilyAFirmware &fw, const char *hexText, FamilyALink link = FamilyALink::Cable)
{
    // Requests after a link byte are padded to 30 bytes and bare requests to 31, so the same hex
    // text can be sent over any link and the firmware receives the frame length that link
    // delivers.
    return fw.handleRequest(hexPadded(hexText, link == FamilyALink::None ? 31 : 30), link);
}
} // namespace

// Each slot builds its own firmware object, so no memory, block, battery or request log carries
// over from one test to the next.
class TestFamilyAFirmware : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a model's factory bytes: 44 button bytes at offset 0x200, a 12-byte settings
    // head at 0x480 and 12 colour bytes at 0x4B8, all relative to the start of a block.
    void factoryContents_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QByteArray>("buttons");
        QTest::addColumn<QByteArray>("settingsHead");
        QTest::addColumn<QByteArray>("colours");
        QTest::newRow("RA440") << int(PID_RA440_CABLE)
                               << hex("03001000080006000800050000001e00030001000000200003000800"
                                      "03000400030002 00ffffffffffffffff")
                               << hex("01000000ffffffff08000d00") << hex("ffffff00ffffff00ffffff00");
        QTest::newRow("KX520") << int(PID_KX520_CABLE)
                               << hex("0300010003000400030002000800050008000600030010000300080003"
                                      "00100003000800ffffffffffffffff")
                               << hex("01000000ffffffff10001400") << hex("4b9f60000000ff000000ff00");
        QTest::newRow("KX530") << int(PID_KX530_CABLE)
                               << hex("0300010003000400030002000800030003000101030010000300080003"
                                      "00100003000800ffffffffffffffff")
                               << hex("01000000ffffffff10001400") << hex("4b9f60000000ff000000ff00");
    }
    void factoryContents()
    {
        QFETCH(int, pid);
        QFETCH(QByteArray, buttons);
        QFETCH(QByteArray, settingsHead);
        QFETCH(QByteArray, colours);
        FamilyAMouseFirmware fw{USHORT(pid)};
        // char(pid) keeps only the low byte of the product id, so address 4 holds that byte
        // followed by three zero bytes.
        QCOMPARE(fw.memory(0x0004, 4), QByteArray(1, char(pid)) + QByteArray(3, '\0'));
        // Blocks 0 and 0x400 must hold identical factory data.
        for (quint32 block : {0u, 0x400u}) {
            QCOMPARE(fw.memory(block + 0x200, 44).toHex(), buttons.toHex());
            QCOMPARE(fw.memory(block + 0x480, 12).toHex(), settingsHead.toHex());
            QCOMPARE(fw.memory(block + 0x4B8, 12).toHex(), colours.toHex());
        }
        QCOMPARE(fw.currentBlock(), 0);
        QCOMPARE(fw.memory(0x1000, 2), QByteArray(2, '\0')); // macro slots empty
    }

    // The two sides are spelled out separately; they must agree byte for byte
    // so that a new mouse matches configuration 1 (the default record).
    void factoryMatchesTheDefaultRecords_data()
    {
        QTest::addColumn<int>("type");
        for (const ModelInfo &m : allModels())
            if (m.family == Family::A)
                QTest::newRow(m.name) << m.type;
    }
    // The default record's layout maps onto firmware memory: record bytes 16 to 59 go to 0x200 of
    // each block and bytes 60 to 127 go to 0x480. Two little-endian words in the record's header
    // give the A9 value (bytes 8 and 9) and the battery (bytes 12 and 13).
    void factoryMatchesTheDefaultRecords()
    {
        QFETCH(int, type);
        const ModelInfo *m = modelByType(type);
        QVERIFY(m);
        FamilyAMouseFirmware fw(m->cablePid);
        const MouseDataDizov record = FamilyA::createAOriginalMouseDataFile_Dizov(type);
        const QByteArray bytes(reinterpret_cast<const char *>(record.data()), int(record.size()));
        for (quint32 block : {0u, 0x400u}) {
            QCOMPARE(fw.memory(block + 0x200, 44).toHex(' '), bytes.mid(16, 44).toHex(' '));
            QCOMPARE(fw.memory(block + 0x480, 68).toHex(' '), bytes.mid(60, 68).toHex(' '));
        }
        // The pairs are little-endian: bytes d0 07 would give 0x07D0.
        QCOMPARE(fw.valueA9(), USHORT(BYTE(bytes[8]) | BYTE(bytes[9]) << 8));
        QCOMPARE(fw.battery(), DWORD(BYTE(bytes[12]) | BYTE(bytes[13]) << 8));
    }

    // A reply starting 01 means accepted and a bare 00 means refused. An A4 read is a4, a length
    // and a 4-byte little-endian address. The reply echoes 01, the length and the two low address
    // bytes, then the data: "a404 98040000" reads 4 bytes at 0x0498 and returns 01 04 98 04
    // followed by 03 03 02 04. Lengths of 1 to 24 are accepted. Reading 4 bytes at 0x3FFFC returns
    // zeros, but reading 8 bytes from there is refused.
    void commands_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("A2 current block") << frame("a200") << hex("0100");
        QTest::newRow("A3 version") << frame("a300") << hex("0120000000");
        QTest::newRow("A4 read pid") << frame("a4040400 0000") << hex("0104040002000000");
        QTest::newRow("A4 read light word") << frame("a404 98040000") << hex("01049804 03030204");
        // clang-format off
        QTest::newRow("A4 24 bytes") << frame("a418 00020000")
                                     << hex("01180002" "030001000300040003000200080005000800060003001000");
        // clang-format on
        QTest::newRow("A4 25 bytes refused") << frame("a419 00020000") << hex("00");
        QTest::newRow("A4 0 bytes refused") << frame("a400 00020000") << hex("00");
        QTest::newRow("A4 beyond memory") << frame("a404 fcff0300") << hex("0104fcff00000000");
        QTest::newRow("A4 past the end") << frame("a408 fcff0300") << hex("00");
        QTest::newRow("A5 25 bytes refused") << frame("a519 00100000") << hex("00");
        QTest::newRow("A7") << frame("a7") << hex("01");
        QTest::newRow("A8") << frame("a8") << hex("01");
        QTest::newRow("A9") << frame("a9") << hex("01d007");
        QTest::newRow("AA battery") << frame("aa") << hex("01d7020000");
        QTest::newRow("AB") << frame("ab05") << hex("01");
        // Only blocks 0 and 1 can be selected; writeThenRead shows a101 being accepted.
        QTest::newRow("A1 block 2 refused") << frame("a102") << hex("00");
        QTest::newRow("unknown command") << frame("b0") << hex("00");
        QTest::newRow("A6 unknown") << frame("a6") << hex("00");
    }
    // Every row runs against a fresh KX520 over the cable link.
    void commands()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        FamilyAMouseFirmware fw(PID_KX520_CABLE);
        QCOMPARE(fw.handleRequest(request, FamilyALink::Cable).toHex(' '), reply.toHex(' '));
    }

    // An A5 write is a5, a length, a 4-byte address and the data. The firmware logs one (address,
    // length) pair per accepted write, and A4 can then read back any slice of the written bytes.
    void writeThenRead()
    {
        FamilyAMouseFirmware fw(PID_KX520_CABLE);
        QCOMPARE(ask(fw, "a506 18100000 010203040506"), hex("01"));
        QCOMPARE(fw.memory(0x1018, 6), hex("010203040506"));
        // clang-format off
        QCOMPARE(ask(fw, "a403 19100000"), hex("0103" "1910" "020304"));
        // clang-format on
        QCOMPARE(fw.writes().size(), 1);
        QCOMPARE(fw.writes().first().first, 0x1018u);
        QCOMPARE(fw.writes().first().second, 6);

        QCOMPARE(ask(fw, "a101"), hex("01"));
        QCOMPARE(fw.currentBlock(), 1);
        QCOMPARE(ask(fw, "a200"), hex("0101"));
        ask(fw, "ab7f");
        QCOMPARE(int(fw.lastAB()), 0x7F);

        // Marks 0x2000 up to 0x200F as failing. A 4-byte write at 0x1FFC ends just before that
        // range and succeeds; one at 0x1FFE overlaps it and is refused. A read at 0x200F touches
        // the last failing byte, while a read at 0x2010 is clear of the range.
        fw.failAccessTo(0x2000, 0x10);
        QCOMPARE(ask(fw, "a504 fc1f0000 01020304"), hex("01"));
        QCOMPARE(ask(fw, "a504 fe1f0000 01020304"), hex("00"));
        QCOMPARE(ask(fw, "a404 0f200000"), hex("00"));
        QCOMPARE(ask(fw, "a404 10200000"), hex("010410 20 00000000"));
    }

    // A mouse answers cable and receiver frames alike. Bare frames, which have no link byte, get
    // receiver commands (A0) and A2 refused. AA still answers, but with only two battery bytes
    // instead of four. The request log holds every frame, refused ones included, together with the
    // link it came over.
    void links()
    {
        FamilyAMouseFirmware mouse(PID_KX520_CABLE);
        QCOMPARE(ask(mouse, "a200", FamilyALink::Cable), hex("0100"));
        QCOMPARE(ask(mouse, "a200", FamilyALink::Receiver), hex("0100"));
        QCOMPARE(ask(mouse, "a081", FamilyALink::None), hex("00")); // no receiver on a cable
        QCOMPARE(ask(mouse, "a200", FamilyALink::None), hex("00"));
        QCOMPARE(ask(mouse, "aa000000", FamilyALink::None), hex("01d702"));
        QCOMPARE(mouse.requests().size(), 5);
        QCOMPARE(mouse.requests().at(1).first, FamilyALink::Receiver);
    }

    // A receiver accepts A0 and A1 with 81 but refuses 82, and A7 reports its work mode after 01.
    // A pairing request (a1 8f plus a 4-byte address) stores the address and sets mode 1. With a
    // completion count of 2, two A7 polls report 1 and the mode then falls to 0. AA is passed on
    // to the paired mouse: a battery of 0x29A comes back as 9a 02.
    void receiverCommands()
    {
        auto mouse = std::make_shared<FamilyAMouseFirmware>(PID_RA440_CABLE);
        FamilyAReceiverFirmware rx(mouse);
        QCOMPARE(ask(rx, "a081", FamilyALink::None), hex("01"));
        QCOMPARE(ask(rx, "a181", FamilyALink::None), hex("01"));
        QCOMPARE(ask(rx, "a0 82", FamilyALink::None), hex("00"));
        rx.setWorkMode(3);
        QCOMPARE(ask(rx, "a7", FamilyALink::None), hex("0103"));

        rx.setPairingCompletesAfter(2);
        QCOMPARE(ask(rx, "a18f 34120000", FamilyALink::None), hex("01"));
        QCOMPARE(rx.pairingAddress(), hex("34120000"));
        QCOMPARE(ask(rx, "a7", FamilyALink::None), hex("0101"));
        QCOMPARE(ask(rx, "a7", FamilyALink::None), hex("0101"));
        QCOMPARE(ask(rx, "a7", FamilyALink::None), hex("0100"));
        QCOMPARE(ask(rx, "a7", FamilyALink::None), hex("0100"));
        QCOMPARE(rx.workMode(), 0);
        mouse->setBattery(0x0000029A);
        QCOMPARE(ask(rx, "aa000000", FamilyALink::None), hex("019a02"));
        QCOMPARE(ask(rx, "b1", FamilyALink::None), hex("00"));
        // Eleven frames were sent above, the refused A0 82 and B1 included, so every frame is
        // counted.
        QCOMPARE(rx.requests().size(), 11);

        // Without a mouse behind it, the receiver refuses AA.
        FamilyAReceiverFirmware alone(nullptr);
        QCOMPARE(ask(alone, "aa000000", FamilyALink::None), hex("00"));
    }

    // The saved state holds at least memory, the current block and the battery. Loading is refused
    // for another model's state, a truncated copy or arbitrary bytes, and a refused load leaves
    // the firmware as it was.
    void stateRoundTrip()
    {
        FamilyAMouseFirmware a(PID_KX530_CABLE);
        ask(a, "a501 00100000 2a");
        ask(a, "a101");
        a.setBattery(0x01000000);
        const QByteArray state = a.saveState();

        FamilyAMouseFirmware b(PID_KX530_CABLE);
        QVERIFY(b.loadState(state));
        QCOMPARE(b.memory(0x1000, 1), hex("2a"));
        QCOMPARE(b.currentBlock(), 1);
        QCOMPARE(b.battery(), DWORD(0x01000000));

        FamilyAMouseFirmware other(PID_KX520_CABLE);
        QVERIFY(!other.loadState(state)); // another model's memory
        QVERIFY(!b.loadState(state.left(state.size() / 2)));
        QVERIFY(!b.loadState(QByteArray("garbage")));
        QCOMPARE(b.memory(0x1000, 1), hex("2a")); // a refused load changes nothing

        // A factory reset clears the written macro byte and returns to block 0.
        b.factoryReset();
        QCOMPARE(b.memory(0x1000, 1), hex("00"));
        QCOMPARE(b.currentBlock(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFamilyAFirmware)
#include "tst_familya_firmware.moc"
