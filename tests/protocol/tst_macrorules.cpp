// What a macro may hold, measured by each family's own encoder: the exact
// bytes a list of events takes in a family A slot (4096 bytes) and a family B
// block (1024 bytes), the refusal of one event more than fits, the smaller of
// the two without a mouse, and a family A slot read back into its events.
#include "macronodes.h"
#include "protocol/devicefactory.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/managerdata.h"

#include <QtTest>

namespace {
constexpr int KX510 = 3;  // family B
constexpr int KX520 = 11; // family A

// n key events (alternately pressed and released) with the same delay after each.
QList<MacroNode> taps(int n, int delay)
{
    QList<MacroNode> nodes;
    for (int i = 0; i < n; ++i)
        nodes << keyNode(0x41, i % 2, delay);
    return nodes;
}
} // namespace

class TestMacroRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodedBytes_data()
    {
        QTest::addColumn<QList<MacroNode>>("nodes");
        QTest::addColumn<int>("familyA");
        QTest::addColumn<int>("familyB");
        QTest::newRow("nothing") << QList<MacroNode>{} << 0 << 0;
        // Family B: a delay up to 127 ms rides in the key item; a longer one
        // takes two more items; a zero delay plays 1 ms.
        QTest::newRow("short delay") << taps(2, 50) << 4 + 2 * 3 << 2 + 2 * 3;
        QTest::newRow("long delay") << QList<MacroNode>{keyNode(0x41, 0, 200), keyNode(0x41, 1, 0)} << 4 + 2 * 3
                                    << 2 + 2 * 5;
        // A move: two family A records; family B a move item pair plus a delay pair.
        QTest::newRow("position with delay") << QList<MacroNode>{moveNode(10, 10, 500)} << 4 + 6 << 2 + 2 * 5;
        QTest::newRow("far position: family B moves by 127 at most")
            << QList<MacroNode>{moveNode(300, 0, 0)} << 4 + 6 << 2 + 2 * 7;
        QTest::newRow("a key the table lacks takes no room")
            << QList<MacroNode>{keyNode(0xAF, 0, 0), keyNode(0x41, 0, 0)} << 4 + 3 << 2 + 2 * 2;
        QTest::newRow("family A full") << taps(1364, 10) << 4096 << -1;
        QTest::newRow("family A one more") << taps(1365, 10) << -1 << -1;
        QTest::newRow("family B full") << taps(510, 10) << 4 + 510 * 3 << 1024;
        QTest::newRow("family B one more") << taps(511, 10) << 4 + 511 * 3 << -1;
    }
    void encodedBytes()
    {
        QFETCH(QList<MacroNode>, nodes);
        QFETCH(int, familyA);
        QFETCH(int, familyB);
        QCOMPARE(FamilyAManager::macroEncodedBytes(nodes), familyA);
        QCOMPARE(MacroRules::encodedBytes(KX520, nodes), familyA);
        QCOMPARE(MacroRules::encodedBytes(KX510, nodes), familyB);
        // Without a mouse the macro must fit both.
        const int both = (familyA < 0 || familyB < 0) ? -1 : qMax(familyA, familyB);
        QCOMPARE(MacroRules::encodedBytes(0, nodes), both);
        QCOMPARE(MacroRules::fits(0, nodes), both >= 0);
    }

    void recordedKeys_data()
    {
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("recorded");
        QTest::newRow("A") << 0x41 << 0x41;
        QTest::newRow("right Ctrl shares 0xF0 with the left button") << 0xA3 << 0xA2;
        QTest::newRow("right Shift shares 0xF1 with the right button") << 0xA1 << 0xA0;
        QTest::newRow("right Alt has a code of its own") << 0xA5 << 0xA5;
        QTest::newRow("left button") << 0x01 << 0x01;
        QTest::newRow("middle button") << 0x04 << 0x04;
        QTest::newRow("volume up: no code") << 0xAF << 0;
        QTest::newRow("nothing") << 0 << 0;
    }
    void recordedKeys()
    {
        QFETCH(int, vk);
        QFETCH(int, recorded);
        for (int type : {0, KX510, KX520})
            QCOMPARE(MacroRules::recordedKey(type, vk), recorded);
    }

    void aFamilyASlotReadsBackIntoItsEvents()
    {
        MacroFileData file;
        file.valid = true;
        file.nodes = {keyNode(0x41, 0, 50),   keyNode(0x41, 1, 0), keyNode(0x01, 0, 30), keyNode(0x01, 1, 300),
                      moveNode(-100, 45, 20), keyNode(0xA5, 0, 0), keyNode(0xA5, 1, 0)};
        QByteArray slot;
        QCOMPARE(FamilyA::convertMacro(FamilyAManager::macroSourceFromFile(file), &slot), FamilyA::MacroResult::Ok);
        QList<MacroNode> back = FamilyA::decodeMacroSlot(slot);
        QCOMPARE(back.size(), file.nodes.size());
        for (int i = 0; i < back.size(); ++i) {
            const MacroNode &want = file.nodes.at(i);
            QCOMPARE(back[i].ValueType, want.ValueType);
            QCOMPARE(back[i].TimeLapse, want.TimeLapse);
            if (want.ValueType == 3) {
                QCOMPARE(back[i].KeyValue, want.KeyValue);
                QCOMPARE(back[i].State, want.State);
            } else {
                QCOMPARE(back[i].CoordinateX, want.CoordinateX);
                QCOMPARE(back[i].CoordinateY, want.CoordinateY);
            }
        }
        // A length field that is not whole records reads as nothing.
        slot[0] = char(slot[0] + 1);
        QVERIFY(FamilyA::decodeMacroSlot(slot).isEmpty());
    }
};

QTEST_MAIN(TestMacroRules)
#include "tst_macrorules.moc"
