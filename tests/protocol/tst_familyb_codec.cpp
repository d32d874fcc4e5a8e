// Family B value codecs, tested as tables: CPI gear maps against the factory
// records, button words both ways, the macro item encoding and the block form.
#include "macronodes.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/profilefile.h"
#include "storage/jsonhandle.h"

#include <QtTest>

using namespace FamilyB;

// These declarations let QList<USHORT> and QList<MacroNode> serve as QTest data columns.
Q_DECLARE_METATYPE(QList<USHORT>)
Q_DECLARE_METATYPE(QList<MacroNode>)

class TestFamilyBCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- CPI ----
    void cpiEncoding_data()
    {
        // The type column is the model number and low/high are the two CPI bytes. On the KX510 a
        // gear counts 50 CPI: 1600 / 50 = 32, and 16000 / 50 = 320 = 0x140, which splits into low
        // 0x40 and high 0x01. The KX420 and ZA430 use a gear map in which out-of-grid values snap
        // to the nearest step and out-of-range values clamp to its ends. Zero stays off. On the
        // KX410, 400 × 23 / 1000 = 9.2 becomes gear 9.
        QTest::addColumn<int>("type");
        QTest::addColumn<uint>("cpi");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<uint>("readBack");
        QTest::newRow("KX510 1600 in steps of 50") << 3 << 1600u << 32 << 0 << 1600u;
        QTest::newRow("KX510 16000 needs the high byte") << 3 << 16000u << 0x40 << 0x01 << 16000u;
        QTest::newRow("KX420 4000 is gear 90") << 2 << 4000u << 90 << 0 << 4000u;
        QTest::newRow("KX420 4200 is gear 95") << 2 << 4200u << 95 << 0 << 4200u;
        QTest::newRow("KX420 4900 is gear 111 and reads back as 4900") << 2 << 4900u << 111 << 0 << 4900u;
        QTest::newRow("ZA430 4200 is gear 95") << 14 << 4200u << 95 << 0 << 4200u;
        QTest::newRow("ZA430 4900 reads back as 4900") << 14 << 4900u << 111 << 0 << 4900u;
        QTest::newRow("KX420 off grid snaps to the nearest step") << 2 << 4260u << 97 << 0 << 4300u;
        QTest::newRow("KX420 above the map stays at its top") << 2 << 9000u << 140 << 0 << 6200u;
        QTest::newRow("KX420 below the map is its lowest step, not off") << 2 << 50u << 4 << 0 << 200u;
        QTest::newRow("level off stays off") << 2 << 0u << 0 << 0 << 0u;
        QTest::newRow("KX410 400 is 23 per 1000") << 4 << 400u << 9 << 0 << 400u;
        QTest::newRow("KX410 3000") << 4 << 3000u << 69 << 0 << 3000u;
        QTest::newRow("ZA430 uses the first map") << 14 << 4000u << 90 << 0 << 4000u;
    }
    void cpiEncoding()
    {
        QFETCH(int, type);
        QFETCH(uint, cpi);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(uint, readBack);
        // The decoded value can differ from the requested one, as with 4260 reading back as 4300
        // or 9000 reading back as 6200.
        const CpiBytes b = encodeCpi(type, cpi);
        QCOMPARE(int(b.low), low);
        QCOMPARE(int(b.high), high);
        QCOMPARE(uint(decodeCpi(type, b)), readBack);
    }

    // The factory records of the models hold the levels the maps say.
    void factoryRecordsDecodeToTheirLevels_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<uint>>("levels");
        QTest::newRow("KX420") << 2 << QList<uint>{800, 1200, 1800, 3000, 6200, 0, 0};
        QTest::newRow("KX510") << 3 << QList<uint>{800, 1000, 1500, 2000, 3000, 8000, 16000};
        QTest::newRow("KX410") << 4 << QList<uint>{400, 800, 1200, 1600, 2000, 2400, 3000};
        QTest::newRow("DE420V") << 5 << QList<uint>{600, 1000, 1200, 1600, 2000, 0, 0};
        QTest::newRow("VO410Z") << 6 << QList<uint>{400, 800, 1200, 1600, 2000, 2400, 3000};
    }
    // A factory record keeps the low bytes and high bytes of all CPI levels in two separate runs.
    // The indexes subtract kUserHalfStart because the record starts at the user half of the
    // layout. A level of 0 marks an unused slot, as in the KX420 and DE420V rows.
    void factoryRecordsDecodeToTheirLevels()
    {
        QFETCH(int, type);
        QFETCH(QList<uint>, levels);
        const MouseDataRoroz r = FamilyB::createAOriginalMouseDataFile_Roroz(type);
        for (int i = 0; i < kCpiLevels; ++i) {
            const CpiBytes b{r[std::size_t(kCpiLow - kUserHalfStart + i)],
                             r[std::size_t(kCpiHigh - kUserHalfStart + i)]};
            QCOMPARE(uint(decodeCpi(type, b)), levels.at(i));
            // And the level encodes back to the same bytes.
            const CpiBytes again = encodeCpi(type, levels.at(i));
            QCOMPARE(int(again.low), int(b.low));
            QCOMPARE(int(again.high), int(b.high));
        }
    }

    // ---- buttons ----
    void originalWordsComeFromTheFactoryRecord_data()
    {
        // Button ids run from 4 (left) up to 17. Words that differ by model, such as CPI up on the
        // KX410 or buttons 16 and 17 on the KX510, come from that model's own record. An id
        // without a slot, such as 9, gives 0.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("button");
        QTest::addColumn<uint>("word");
        QTest::newRow("left") << 2 << 4 << 0x00F00001u;
        QTest::newRow("right") << 2 << 6 << 0x00F10001u;
        QTest::newRow("middle") << 2 << 5 << 0x00F20001u;
        QTest::newRow("back") << 2 << 8 << 0x00F30001u;
        QTest::newRow("forward") << 2 << 7 << 0x00F40001u;
        QTest::newRow("CPI up") << 2 << 13 << 0x00010007u;
        QTest::newRow("CPI up on the KX410") << 4 << 13 << 0x00030007u;
        QTest::newRow("CPI down") << 3 << 14 << 0x00020007u;
        QTest::newRow("15") << 3 << 15 << 0x00000011u;
        QTest::newRow("16 on the KX510") << 3 << 16 << 0x00210000u;
        QTest::newRow("17 on the KX510 is profile loop") << 3 << 17 << 0x00030008u;
        QTest::newRow("16 elsewhere is what the record holds") << 2 << 16 << 0u;
        QTest::newRow("wheel 11") << 5 << 11 << 0x00010004u;
        QTest::newRow("wheel 12") << 6 << 12 << 0x00020004u;
        QTest::newRow("no such button") << 2 << 9 << 0u;
    }
    void originalWordsComeFromTheFactoryRecord()
    {
        QFETCH(int, type);
        QFETCH(int, button);
        QFETCH(uint, word);
        QCOMPARE(uint(originalButtonWord(type, button)), word);
    }

    // The shown columns give what decoding the word reports. A combination (30) of a plain key
    // reads back as key type 29 plus its modifier. Combinations that match a known function, such
    // as Win+D or Ctrl+W, read back as type 31 with that function's value. The key byte is a HID
    // usage, so 'A' (0x41) is stored as 0x04 and a key with no usage is refused.
    void buttonChanges_data()
    {
        QTest::addColumn<int>("changeType");
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<int>("result");
        QTest::addColumn<uint>("word");
        QTest::addColumn<int>("shownType");
        QTest::addColumn<int>("shownValue");
        QTest::addColumn<int>("shownModifier");
        const int ok = int(EncodeResult::Ok);
        QTest::newRow("key A") << 29 << 0x41u << 0 << ok << 0x00040000u << 29 << 0x41 << 0;
        QTest::newRow("Ctrl+Shift+A") << 30 << 0x41u << 3 << ok << 0x00040300u << 29 << 0x41 << 3;
        QTest::newRow("Win+D shows as its function") << 30 << 0x44u << 8 << ok << 0x00070800u << 31 << 3 << 0;
        QTest::newRow("Ctrl+W shows as its function") << 30 << 0x57u << 1 << ok << 0x001A0100u << 31 << 0 << 0;
        QTest::newRow("mute") << 35 << 0u << 0 << ok << 0x00E20003u << 31 << 35 << 0;
        QTest::newRow("media player") << 39 << 0u << 0 << ok << 0x01830003u << 31 << 39 << 0;
        QTest::newRow("consumer usage") << 34 << 0x0224u << 0 << ok << 0x02240003u << 34 << 0x0224 << 0;
        QTest::newRow("disabled") << 41 << 0u << 0 << ok << 0u << 41 << -1 << 0;
        QTest::newRow("left click") << 48 << 0u << 0 << ok << 0x00F00001u << 31 << 48 << 0;
        QTest::newRow("back") << 52 << 0u << 0 << ok << 0x00F30001u << 31 << 52 << 0;
        QTest::newRow("forward") << 51 << 0u << 0 << ok << 0x00F40001u << 31 << 51 << 0;
        QTest::newRow("CPI instant") << 47 << 0u << 0 << ok << 0x0A040007u << 31 << 47 << 0;
        QTest::newRow("profile loop") << 56 << 0u << 0 << ok << 0x00030008u << 31 << 56 << 0;
        QTest::newRow("restore is the caller's") << 32 << 0u << 0 << int(EncodeResult::Restore) << 0u << 0 << 0 << 0;
        QTest::newRow("rapid fire has no word") << 40 << 0u << 3 << int(EncodeResult::Unsupported) << 0u << 0 << 0 << 0;
        QTest::newRow("CPI code has no word") << 42 << 1u << 0 << int(EncodeResult::Unsupported) << 0u << 0 << 0 << 0;
        QTest::newRow("key without a HID usage")
            << 29 << 0xFFu << 0 << int(EncodeResult::UnknownKey) << 0u << 0 << 0 << 0;
    }
    void buttonChanges()
    {
        QFETCH(int, changeType);
        QFETCH(uint, value);
        QFETCH(int, modifier);
        QFETCH(int, result);
        QFETCH(uint, word);
        QFETCH(int, shownType);
        QFETCH(int, shownValue);
        QFETCH(int, shownModifier);
        // The word starts as a sentinel, so each Ok row proves the encoder wrote the expected word
        // rather than leaving it untouched.
        DWORD w = 0xDEADBEEF;
        QCOMPARE(int(encodeButtonChange(changeType, value, modifier, &w)), result);
        // Rows that are not Ok check only the result code, because no word is produced for them.
        if (result != int(EncodeResult::Ok))
            return;
        QCOMPARE(uint(w), word);
        const ButtonChange shown = decodeButtonWord(w);
        QCOMPARE(shown.changeType, shownType);
        QCOMPARE(shown.trueValue, shownValue);
        QCOMPARE(shown.modifyKey, shownModifier);
    }

    // A macro word names one block, and a list word names consecutive blocks 4 apart: 0xBC with 3
    // gives BC, C0 and C4. A button's block is 0x8C plus 4 times its position in the file: button
    // 5 gives 0x94 (position 2) and button 17 gives 0xB8 (position 11).
    void macroWordsNameTheirBlocks()
    {
        QCOMPARE(macroIndexesOfWord(macroWord(0x98)), QList<BYTE>{0x98});
        QCOMPARE(macroIndexesOfWord(macroListWord(0xBC, 3)), (QList<BYTE>{0xBC, 0xC0, 0xC4}));
        // Button 15's factory word has the macro type byte but names no block.
        QVERIFY(macroIndexesOfWord(0x00000011).isEmpty());
        QCOMPARE(decodeButtonWord(macroWord(0x8C)).changeType, 33);
        // Each button's own block: 0x8C + 4 x its file position, never another button's.
        QList<int> seen;
        for (const ButtonSlot &s : buttonSlots()) {
            const int index = macroIndexOfButton(s.id);
            QVERIFY(positionOfMacroIndex(index) >= 0 && positionOfMacroIndex(index) < kFirstListPosition);
            QVERIFY(!seen.contains(index));
            seen << index;
        }
        QCOMPARE(int(macroIndexOfButton(4)), 0x8C);
        QCOMPARE(int(macroIndexOfButton(5)), 0x94);
        QCOMPARE(int(macroIndexOfButton(17)), 0xB8);
    }

    // ---- macros ----
    void macroItems_data()
    {
        // A key item has 04 in the high byte, and its low byte holds the delay below 128, plus 128
        // for a release. Longer delays add 0x0100 followed by a count of hundreds with its bytes
        // swapped. For example, 70000 clamps to 65535, which is 35 + 655 × 100, giving 0x0423,
        // 0x0100 and 0x8F02 (655 = 0x028F). A move is 0x0200 followed by x in the low byte and
        // negated y in the high byte. Each axis is split into steps of at most 127: 300 becomes
        // 127 + 127 + 46.
        QTest::addColumn<QList<MacroNode>>("nodes");
        QTest::addColumn<int>("ignoreDelays");
        QTest::addColumn<QList<USHORT>>("items");
        QTest::newRow("short delays in one item, release adds 128")
            << QList<MacroNode>{keyNode(0x41, 0, 50), keyNode(0x41, 1, 0)} << 0 << QList<USHORT>{0x0432, 0x0481};
        QTest::newRow("a delay above 127 ms takes three items")
            << QList<MacroNode>{keyNode(0x41, 0, 250)} << 0 << QList<USHORT>{0x0432, 0x0100, 0x0200};
        QTest::newRow("whole hundreds keep a remainder of 1")
            << QList<MacroNode>{keyNode(0x41, 1, 300)} << 0 << QList<USHORT>{0x0481, 0x0100, 0x0300};
        QTest::newRow("delays above 65535 ms are clamped")
            << QList<MacroNode>{keyNode(0x41, 0, 70000)} << 0 << QList<USHORT>{0x0423, 0x0100, 0x8F02};
        QTest::newRow("ignored delays play at 1 ms") << QList<MacroNode>{keyNode(0x41, 0, 900), moveNode(3, 4, 500)}
                                                     << 2 << QList<USHORT>{0x0401, 0x0200, USHORT(0xFC03)};
        QTest::newRow("a pointer move with its delay")
            << QList<MacroNode>{moveNode(10, 5, 300)} << 0 << QList<USHORT>{0x0200, 0xFB0A, 0x0300, 0x2C01};
        QTest::newRow("a long move is split into signed-byte moves")
            << QList<MacroNode>{moveNode(300, -130, 0)} << 0
            << QList<USHORT>{0x0200, 0x7F7F, 0x0200, 0x037F, 0x0200, 0x002E};
        QTest::newRow("a move of nothing with a delay keeps the delay")
            << QList<MacroNode>{moveNode(0, 0, 20)} << 0 << QList<USHORT>{0x0300, 0x1400};
    }
    void macroItems()
    {
        QFETCH(QList<MacroNode>, nodes);
        QFETCH(int, ignoreDelays);
        QFETCH(QList<USHORT>, items);
        MacroDataRoroz m;
        // Each case encodes with the kPlayRepeat mode and a repeat count of 1.
        QCOMPARE(encodeMacro(nodes, ignoreDelays, kPlayRepeat, 1, &m), MacroResult::Ok);
        QCOMPARE(m.items, items);
    }

    void repeatWords_data()
    {
        // Count mode stores the count, raising 0 to 1 and capping it at 65533. Mode 2 stores
        // 0xFFFE and mode 4 stores 0xFFFF, whatever count is given.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<int>("word");
        QTest::newRow("count") << 0 << 300 << 300;
        QTest::newRow("count 0 would mean no macro") << 0 << 0 << 1;
        QTest::newRow("count above the limit") << 0 << 70000 << 65533;
        QTest::newRow("until pressed again") << 2 << 5 << 0xFFFE;
        QTest::newRow("while held") << 4 << 5 << 0xFFFF;
    }
    void repeatWords()
    {
        QFETCH(int, mode);
        QFETCH(int, repeat);
        QFETCH(int, word);
        QCOMPARE(int(macroRepeatWord(mode, repeat)), word);
        MacroDataRoroz m;
        QCOMPARE(encodeMacro({keyNode(0x41, 0, 1)}, 0, mode, repeat, &m), MacroResult::Ok);
        const QByteArray block = macroBlock(m);
        QCOMPARE(BYTE(block.at(0)) << 8 | BYTE(block.at(1)), word); // big-endian header
    }

    // 2 header bytes + 510 two-byte items + 2 end bytes = 1024. 509 nodes of one item each fit.
    // Adding two more is refused, and failed reports index 510, the first node that no longer
    // fits.
    void macroRefusals()
    {
        MacroDataRoroz m;
        QCOMPARE(encodeMacro({}, 0, 0, 1, &m), MacroResult::Empty);
        QCOMPARE(encodeMacro({keyNode(0xFF, 0, 1)}, 0, 0, 1, &m), MacroResult::UnknownKey);
        // 2 header bytes + items + the end item must fit 1024 bytes: 510 items.
        QList<MacroNode> fits, tooMany;
        for (int i = 0; i < 509; ++i)
            fits << keyNode(0x41, i % 2, 1);
        QCOMPARE(encodeMacro(fits, 0, 0, 1, &m), MacroResult::Ok);
        tooMany = fits;
        tooMany << keyNode(0x41, 1, 1) << keyNode(0x41, 0, 1);
        int failed = -1;
        QCOMPARE(encodeMacro(tooMany, 0, 0, 1, &m, &failed), MacroResult::TooLong);
        QCOMPARE(failed, 510);
    }

    // A block is always kBlockBytes long, and parsing it must return a record equal to the encoded
    // one. Decoding the items must then give back the original events: delays above 127 ms, such
    // as 180 and 130, survive their split.
    void blocksRoundTrip()
    {
        MacroDataRoroz m;
        const QList<MacroNode> nodes{keyNode(0x41, 0, 180), moveNode(-20, 7, 130), keyNode(0x41, 1, 5)};
        QCOMPARE(encodeMacro(nodes, 0, kPlayRepeat, 3, &m), MacroResult::Ok);
        const QByteArray block = macroBlock(m);
        QCOMPARE(block.size(), kBlockBytes);
        MacroDataRoroz back;
        QVERIFY(parseMacroBlock(reinterpret_cast<const BYTE *>(block.constData()), &back));
        QCOMPARE(back, m);
        // The events read back as they were recorded (180 ms keeps its 80 + 100).
        const QList<MacroNode> decoded = decodeMacroItems(back.items);
        QCOMPARE(decoded.size(), 3);
        QCOMPARE(decoded.at(0).TimeLapse, 180);
        QCOMPARE(decoded.at(1).CoordinateX, -20);
        QCOMPARE(decoded.at(1).CoordinateY, 7);
        QCOMPARE(decoded.at(1).TimeLapse, 130);
        QCOMPARE(decoded.at(2).State, 1);

        // A block that starts 00 00 holds no macro, whatever follows.
        QByteArray none(kBlockBytes, '\0');
        none[2] = 0x12;
        QVERIFY(!parseMacroBlock(reinterpret_cast<const BYTE *>(none.constData()), &back));
        QCOMPARE(macroBlock(MacroDataRoroz{0, 0, {0x1234}}), QByteArray(kBlockBytes, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestFamilyBCodec)
#include "tst_familyb_codec.moc"
