// Family A value codecs, tested as tables: key table, modifier exchange, button
// words both ways, macro slot images and the screen picture layout.
#include "hexbytes.h"
#include "protocol/familya/codec.h"

#include <QtTest>

using namespace FamilyA;

// Lets QVector<quint32> be used as a column type in the data tables.
Q_DECLARE_METATYPE(QVector<quint32>)

class TestFamilyACodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- key table ----
    void keyTableShape()
    {
        // The table holds 107 rows. The first maps HID 0x29 to VK 0x1B (Esc) and the last maps HID
        // 0xF2 to VK 0x04, the middle button.
        QCOMPARE(keyTable().size(), 107);
        QCOMPARE(int(keyTable().first().hid), 0x29);
        QCOMPARE(int(keyTable().first().vk), 0x1B);
        QCOMPARE(int(keyTable().last().hid), 0xF2);
        QCOMPARE(int(keyTable().last().vk), 0x04);
    }

    // vkToHidDir picks the direction, and the two directions are not mirror images. VK 0x0D
    // encodes to 0x28, yet keypad 0x58 also decodes to 0x0D. 0xF0 decodes to right Ctrl, while
    // both right Ctrl and the left button encode to 0xF0. Unknown values give 0, and 0x141 gives 0
    // rather than A's 0x04, though its low byte is 0x41.
    void keyLookups_data()
    {
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("hid");
        QTest::addColumn<bool>("vkToHidDir"); // true: vk -> hid, false: hid -> vk
        QTest::newRow("A") << 0x41 << 0x04 << true;
        QTest::newRow("A back") << 0x41 << 0x04 << false;
        QTest::newRow("Enter encodes to keyboard return") << 0x0D << 0x28 << true;
        QTest::newRow("keypad enter decodes to VK 0x0D") << 0x0D << 0x58 << false;
        QTest::newRow("HID F0 decodes to right Ctrl") << 0xA3 << 0xF0 << false;
        QTest::newRow("HID F1 decodes to right Shift") << 0xA1 << 0xF1 << false;
        QTest::newRow("right Ctrl sent as F0") << 0xA3 << 0xF0 << true;
        QTest::newRow("left mouse button") << 0x01 << 0xF0 << true;
        QTest::newRow("right mouse button") << 0x02 << 0xF1 << true;
        QTest::newRow("middle mouse button") << 0x04 << 0xF2 << true;
        QTest::newRow("HID F2 back to middle") << 0x04 << 0xF2 << false;
        QTest::newRow("Esc") << 0x1B << 0x29 << true;
        QTest::newRow("right Alt") << 0xA5 << 0xE6 << true;
        QTest::newRow("menu key") << 0x5D << 0x65 << false;
        QTest::newRow("unknown VK") << 0xAD << 0x00 << true;
        QTest::newRow("unknown HID") << 0x00 << 0xE4 << false;
        QTest::newRow("VK above a byte") << 0x141 << 0x00 << true;
    }
    void keyLookups()
    {
        QFETCH(int, vk);
        QFETCH(int, hid);
        QFETCH(bool, vkToHidDir);
        if (vkToHidDir)
            QCOMPARE(int(vkToHid(DWORD(vk))), hid);
        else
            QCOMPARE(int(hidToVk(DWORD(hid))), vk);
    }

    // ---- modifier exchange, all 16 masks and beyond ----
    void modifiers_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("wire");
        // The two lowest mask bits swap places on the wire and the rest stay. Mask 1 is wire 2, 5
        // (0101) is 6 (0110), and 9 is 10. Mask 0 and anything outside 0 to 15 give 0xFF.
        const int expected[16] = {0xFF, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15};
        for (int m = 0; m < 16; ++m)
            QTest::addRow("mask %d", m) << m << expected[m];
        QTest::newRow("mask 16") << 16 << 0xFF;
        QTest::newRow("mask -1") << -1 << 0xFF;
    }
    void modifiers()
    {
        QFETCH(int, mask);
        QFETCH(int, wire);
        QCOMPARE(int(modifierMaskToWire(mask)), wire);
        // Swapping the same two bits twice restores them, so decoding gives the mask back. Mask 0
        // is left out because it encodes to 0xFF.
        if (mask >= 1 && mask <= 15)
            QCOMPARE(modifierWireToMask(BYTE(wire)), mask); // the exchange is its own inverse
    }
    void modifierDecodeOutside()
    {
        // On decode, wire 0 gives mask 0, while 0x10 and 0xFF give 0xFF.
        QCOMPARE(modifierWireToMask(0), 0);
        QCOMPARE(modifierWireToMask(0x10), 0xFF);
        QCOMPARE(modifierWireToMask(0xFF), 0xFF);
    }

    // ---- encoding every change type ----
    void encode_data()
    {
        // Each row gives change type, value, modifier mask, expected result and expected word. The
        // lowest byte of the word is its type: 0 for a plain key, 2 for a key with modifiers, 3
        // for buttons and 4 for consumer usages.
        QTest::addColumn<int>("changeType");
        QTest::addColumn<quint32>("trueValue");
        QTest::addColumn<int>("modifyKey");
        QTest::addColumn<int>("result"); // EncodeResult
        QTest::addColumn<quint32>("word");
        const int ok = int(EncodeResult::Ok);
        const quint32 original = 0x00040003;
        // With no modifier, A's HID 0x04 goes into the third byte under type 0. With Ctrl (mask
        // 1), the type becomes 2, the HID moves to the top byte and the third byte holds wire 2,
        // giving 0x04020002.
        QTest::newRow("29 key no modifier") << 29 << 0x41u << 0 << ok << 0x00040000u;
        QTest::newRow("29 key with Ctrl") << 29 << 0x41u << 1 << ok << 0x04020002u;
        QTest::newRow("29 key with Shift+Alt") << 29 << 0x5Au << 6 << ok << 0x1D050002u;
        QTest::newRow("29 modifiers only") << 29 << 0u << 8 << ok << 0x00080002u;
        // An out-of-range mask still encodes as Ok, with 0xFF in the modifier byte.
        QTest::newRow("29 invalid mask") << 29 << 0x41u << 16 << ok << 0x04FF0002u;
        QTest::newRow("29 unknown key") << 29 << 0xADu << 0 << int(EncodeResult::UnknownKey) << 0u;
        QTest::newRow("29 unknown key with mods") << 29 << 0xADu << 1 << int(EncodeResult::UnknownKey) << 0u;
        // A key of 0 with no modifier has nothing to send and gives UnknownKey.
        QTest::newRow("29 nothing at all") << 29 << 0u << 0 << int(EncodeResult::UnknownKey) << 0u;
        QTest::newRow("30 Ctrl+W") << 30 << 0x57u << 1 << ok << 0x1A020002u;
        QTest::newRow("30 Win+L") << 30 << 0x4Cu << 8 << ok << 0x0F080002u;
        // Type 30 keeps type 2 even without a mask and puts 0xFF in the modifier byte.
        QTest::newRow("30 without mask is 0xFF") << 30 << 0x57u << 0 << ok << 0x1AFF0002u;
        QTest::newRow("30 right Ctrl key") << 30 << 0xA3u << 2 << ok << 0xF0010002u;
        // Type 32 returns the existing word passed to encodeButtonChange (0x00040003) and ignores
        // the value and mask.
        QTest::newRow("32 restore") << 32 << 0x41u << 3 << ok << original;
        // The usage 0x0223 comes out byte-swapped in the top half, as 0x2302. Type 43 does the
        // same with 0x1234 and 0x3412.
        QTest::newRow("34 consumer usage") << 34 << 0x0223u << 0 << ok << 0x23020004u;
        QTest::newRow("35 mute") << 35 << 0xE2u << 0 << ok << 0xE2000004u;
        QTest::newRow("36 play/pause") << 36 << 0u << 0 << ok << 0xCD000004u;
        QTest::newRow("37 volume up") << 37 << 0xE9u << 0 << ok << 0xE9000004u;
        QTest::newRow("38 volume down") << 38 << 0xEAu << 0 << ok << 0xEA000004u;
        QTest::newRow("39 media player") << 39 << 0x83u << 1 << ok << 0x83010004u;
        QTest::newRow("40 rapid fire") << 40 << 0x101u << 5 << ok << 0x05010003u;
        QTest::newRow("41 disabled") << 41 << 0u << 0 << ok << 0x00000007u;
        QTest::newRow("42 CPI code") << 42 << 0x1207u << 0 << ok << 0x00070008u;
        QTest::newRow("43 special") << 43 << 0x1234u << 0 << ok << 0x34120009u;
        QTest::newRow("44 left click variant") << 44 << 0u << 0 << ok << 0x01010003u;
        QTest::newRow("45 CPI up") << 45 << 0u << 0 << ok << 0x00050008u;
        QTest::newRow("46 CPI down") << 46 << 0u << 0 << ok << 0x00060008u;
        QTest::newRow("47 CPI instant") << 47 << 0u << 0 << ok << 0x00010009u;
        // A button goes into the third byte under type 3: 0xF0 is 0x01, 0xF1 0x02, 0xF2 0x04, 0xF7
        // 0x10 and 0xF8 0x08.
        QTest::newRow("48 left") << 48 << 0xF0u << 0 << ok << 0x00010003u;
        QTest::newRow("49 right") << 49 << 0xF1u << 0 << ok << 0x00020003u;
        QTest::newRow("50 middle") << 50 << 0xF2u << 0 << ok << 0x00040003u;
        QTest::newRow("51 forward") << 51 << 0xF7u << 0 << ok << 0x00100003u;
        QTest::newRow("52 back") << 52 << 0xF8u << 0 << ok << 0x00080003u;
        QTest::newRow("55 switch macro") << 55 << 0u << 0 << ok << 0x00030009u;
        // Types 31, 33, 53, 54, 56 and 0 are refused with UnknownChangeType.
        const int bad = int(EncodeResult::UnknownChangeType);
        QTest::newRow("31 report only") << 31 << 45u << 0 << bad << 0u;
        QTest::newRow("33 report only") << 33 << 0u << 0 << bad << 0u;
        QTest::newRow("53 unused") << 53 << 0u << 0 << bad << 0u;
        QTest::newRow("54 unused") << 54 << 0u << 0 << bad << 0u;
        QTest::newRow("56 family B only") << 56 << 0u << 0 << bad << 0u;
        QTest::newRow("0") << 0 << 0u << 0 << bad << 0u;
    }
    void encode()
    {
        QFETCH(int, changeType);
        QFETCH(quint32, trueValue);
        QFETCH(int, modifyKey);
        QFETCH(int, result);
        QFETCH(quint32, word);
        // The marker value shows whether a failed encode wrote to out.
        DWORD out = 0xDEADBEEF;
        QCOMPARE(int(encodeButtonChange(changeType, trueValue, modifyKey, 0x00040003, &out)), result);
        if (result == int(EncodeResult::Ok))
            QCOMPARE(out, DWORD(word));
        else
            QCOMPARE(out, DWORD(0xDEADBEEF)); // untouched
    }

    // ---- decoding stored words ----
    void decode_data()
    {
        // Decoding reports the change type that would produce the word. Plain and modified keys
        // come back as 29, but seven Ctrl or Win combinations come back as 31 with an index from 0
        // to 6. Buttons, media keys and CPI words give 31 with the matching encode type as value.
        // Unrecognised words give 31 or 33 with -1, and types 1, 6 and 10 and the all-ones word
        // are not reported.
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("changeType");
        QTest::addColumn<int>("trueValue");
        QTest::addColumn<int>("modifyKey");
        QTest::newRow("type 0 key A") << 0x00040000u << true << 29 << 0x41 << 0;
        // F0 in a plain-key word decodes to right Ctrl (0xA3), not the left button, since decoding
        // goes through hidToVk.
        QTest::newRow("type 0 HID F0") << 0x00F00000u << true << 29 << 0xA3 << 0;
        QTest::newRow("type 2 Ctrl+A (wire 2)") << 0x04020002u << true << 29 << 0x41 << 1;
        QTest::newRow("type 2 Shift+Alt+Z") << 0x1D050002u << true << 29 << 0x5A << 6;
        QTest::newRow("type 2 shortcut Ctrl+W") << 0x1A020002u << true << 31 << 0 << 0;
        QTest::newRow("type 2 shortcut Win+L") << 0x0F080002u << true << 31 << 1 << 0;
        QTest::newRow("type 2 shortcut Win+R") << 0x15080002u << true << 31 << 2 << 0;
        QTest::newRow("type 2 shortcut Win+D") << 0x07080002u << true << 31 << 3 << 0;
        QTest::newRow("type 2 shortcut Ctrl+=") << 0x2E020002u << true << 31 << 4 << 0;
        QTest::newRow("type 2 shortcut Ctrl+-") << 0x2D020002u << true << 31 << 5 << 0;
        QTest::newRow("type 2 shortcut Ctrl+F") << 0x09020002u << true << 31 << 6 << 0;
        // Wire 1 decodes to mask 2 (Shift). Shift+W matches none of the shortcut words, so it
        // stays a key.
        QTest::newRow("type 2 Shift+W is not a shortcut") << 0x1A010002u << true << 29 << 0x57 << 2;
        QTest::newRow("type 3 left") << 0x00010003u << true << 31 << 48 << 0;
        QTest::newRow("type 3 right") << 0x00020003u << true << 31 << 49 << 0;
        QTest::newRow("type 3 middle") << 0x00040003u << true << 31 << 50 << 0;
        QTest::newRow("type 3 forward") << 0x00100003u << true << 31 << 51 << 0;
        QTest::newRow("type 3 back") << 0x00080003u << true << 31 << 52 << 0;
        QTest::newRow("type 3 left variant") << 0x01010003u << true << 31 << 44 << 0;
        QTest::newRow("type 3 rapid fire") << 0x05010003u << true << 33 << -1 << 0;
        QTest::newRow("type 4 media player") << 0x83010004u << true << 31 << 39 << 0;
        QTest::newRow("type 4 play/pause") << 0xCD000004u << true << 31 << 36 << 0;
        QTest::newRow("type 4 mute") << 0xE2000004u << true << 31 << 35 << 0;
        QTest::newRow("type 4 volume up") << 0xE9000004u << true << 31 << 37 << 0;
        QTest::newRow("type 4 volume down") << 0xEA000004u << true << 31 << 38 << 0;
        QTest::newRow("type 4 other usage") << 0x23020004u << true << 31 << -1 << 0;
        QTest::newRow("type 5 macro") << 0x00000305u << true << 33 << -1 << 0;
        QTest::newRow("type 7 disabled") << 0x00000007u << true << 41 << 0 << 0;
        QTest::newRow("type 8 CPI up") << 0x00050008u << true << 31 << 45 << 0;
        QTest::newRow("type 8 CPI down") << 0x00060008u << true << 31 << 46 << 0;
        QTest::newRow("type 8 other") << 0x00030008u << true << 31 << 42 << 0;
        QTest::newRow("type 9 CPI instant") << 0x00010009u << true << 31 << 47 << 0;
        QTest::newRow("type 9 switch macro") << 0x00030009u << true << 31 << 55 << 0;
        QTest::newRow("type 9 other") << 0x34120009u << true << 31 << -1 << 0;
        QTest::newRow("type 1") << 0x00000001u << false << 0 << 0 << 0;
        QTest::newRow("type 6") << 0x00000006u << false << 0 << 0 << 0;
        QTest::newRow("type 10") << 0x0000000Au << false << 0 << 0 << 0;
        QTest::newRow("unused position") << 0xFFFFFFFFu << false << 0 << 0 << 0;
    }
    void decode()
    {
        QFETCH(quint32, word);
        QFETCH(bool, reported);
        QFETCH(int, changeType);
        QFETCH(int, trueValue);
        QFETCH(int, modifyKey);
        ButtonChange c;
        // When the word is not reported, the fields of c are left unchecked.
        QCOMPARE(decodeButtonWord(word, &c), reported);
        if (reported) {
            QCOMPARE(c.changeType, changeType);
            QCOMPARE(c.trueValue, trueValue);
            QCOMPARE(c.modifyKey, modifyKey);
        }
    }

    // Every key combination the page can make comes back as it went in
    // (unless it is one of the shortcut functions).
    void keyCombinationRoundTrip()
    {
        for (const KeyRow &row : keyTable()) {
            if (vkToHid(row.vk) != row.hid || hidToVk(row.hid) != row.vk)
                continue; // a row shadowed by an earlier one
            // Every non-zero mask is tried, with an existing word of 0.
            for (int mask = 1; mask <= 15; ++mask) {
                DWORD w = 0;
                QCOMPARE(encodeButtonChange(CT_Key, row.vk, mask, 0, &w), EncodeResult::Ok);
                ButtonChange c;
                QVERIFY(decodeButtonWord(w, &c));
                // Combinations that decode as a shortcut function, such as Ctrl+W in decode_data,
                // cannot round-trip and are skipped.
                if (c.changeType == CT_Function)
                    continue;
                QCOMPARE(c.changeType, int(CT_Key));
                QCOMPARE(c.trueValue, int(row.vk));
                QCOMPARE(c.modifyKey, mask);
            }
        }
    }

    // ---- macros ----
    // clang-format off
    void macroImages_data()
    {
        // The image is a 4-byte header followed by 3-byte records. The header holds the image
        // length and then the mode word, both little-endian. "0a000100" is length 10 (4 plus two
        // records) and mode 0x0001.
        QTest::addColumn<quint16>("mode");
        QTest::addColumn<QVector<quint32>>("events");
        QTest::addColumn<QByteArray>("image"); // header and records
        using M = MacroSource;
        // A key record holds a 16-bit little-endian value of delay×2 plus 1 for a press, followed
        // by the HID code. A down with the 50 ms that follows it gives 101, "650004", and A up
        // gives "000004".
        QTest::newRow("A down, 50 ms, A up")
            << quint16(0x0001) << QVector<quint32>{M::keyDown(0x41), M::delay(50), M::keyUp(0x41)}
            << hex("0a000100" "650004" "000004");
        QTest::newRow("delay after key up keeps bit 0 clear")
            << quint16(0) << QVector<quint32>{M::keyUp(0x41), M::delay(3)} << hex("07000000" "060004");
        // A move takes a marker record (delay×2, then 0xF7) and a data record holding x and the
        // negated y as 12-bit values. The first byte holds both high nibbles, then come x's low
        // byte and y's low byte. Move (5, 3) gives "0f05fd".
        QTest::newRow("move then delay goes into the marker")
            << quint16(0x0102) << QVector<quint32>{M::pointerMove(5, 3), M::delay(100)}
            << hex("0a000201" "c800f7" "0f05fd");
        QTest::newRow("negative x, 12-bit two's complement")
            << quint16(0) << QVector<quint32>{M::pointerMove(-1, -2)} << hex("0a000000" "0000f7" "f0ff02");
        QTest::newRow("large move")
            << quint16(0) << QVector<quint32>{M::pointerMove(2047, -2048)}
            << hex("0a000000" "0000f7" "77ffff"); // ny = 2048 saturates to 2047 (0x7FF)
        // The delay belongs to the record before it. B pressed with 20 ms gives 41, "290005", and
        // the move's marker keeps 0.
        QTest::newRow("y = 9 then key then delay: the delay stays on the key")
            << quint16(0)
            << QVector<quint32>{M::pointerMove(0, 9), M::keyDown(0x42), M::delay(20)}
            << hex("0d000000" "0000f7" "0f00f7" "290005");
        QTest::newRow("delay before any event is dropped")
            << quint16(0) << QVector<quint32>{M::delay(40), M::keyDown(0x41)} << hex("07000000" "010004");
        QTest::newRow("consecutive delays add up")
            << quint16(0) << QVector<quint32>{M::keyDown(0x41), M::delay(30), M::delay(20)}
            << hex("07000000" "650004");
        // The two delays sum to 0xE000 and clamp to 0x7FFF, so the pressed record reads 0xFFFF.
        QTest::newRow("delays clamp to 15 bits")
            << quint16(0) << QVector<quint32>{M::keyDown(0x41), M::delay(0x7000), M::delay(0x7000)}
            << hex("07000000" "ffff04");
        QTest::newRow("delays after a move add up in the marker")
            << quint16(0) << QVector<quint32>{M::pointerMove(1, 1), M::delay(1), M::delay(2)}
            << hex("0a000000" "0600f7" "0f01ff");
        QTest::newRow("mouse button in a macro")
            << quint16(0) << QVector<quint32>{M::keyDown(0x01), M::keyUp(0x01)}
            << hex("0a000000" "0100f0" "0000f0");
    }
    // clang-format on
    void macroImages()
    {
        QFETCH(quint16, mode);
        QFETCH(QVector<quint32>, events);
        QFETCH(QByteArray, image);
        MacroSource src;
        src.modeWord = mode;
        for (quint32 e : events)
            src.events << e;
        QByteArray slot;
        QCOMPARE(convertMacro(src, &slot), MacroResult::Ok);
        // The slot is always padded out to kMacroSlotSize.
        QCOMPARE(slot.size(), kMacroSlotSize);
        QCOMPARE(slot.left(image.size()).toHex(' '), image.toHex(' '));
        // macroSlotLength must read back the length written into the header.
        QCOMPARE(macroSlotLength(slot), image.size());
        QVERIFY(slot.mid(image.size()).count('\0') == kMacroSlotSize - image.size());
    }

    void macroFailures_data()
    {
        QTest::addColumn<QVector<quint32>>("events");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("failedEvent");
        using M = MacroSource;
        // failedEvent is the index of the event that stopped the conversion, or -1 when there was
        // none. A list of delays only fails as Empty at index 0.
        QTest::newRow("empty") << QVector<quint32>{} << int(MacroResult::Empty) << -1;
        QTest::newRow("only delays") << QVector<quint32>{M::delay(5)} << int(MacroResult::Empty) << 0;
        QTest::newRow("unknown key") << QVector<quint32>{M::keyDown(0x41), M::keyDown(0xAD)}
                                     << int(MacroResult::UnknownKey) << 1;
        QTest::newRow("unknown event type")
            << QVector<quint32>{M::keyDown(0x41), 0x12000000u} << int(MacroResult::UnknownEvent) << 1;
    }
    void macroFailures()
    {
        QFETCH(QVector<quint32>, events);
        QFETCH(int, result);
        QFETCH(int, failedEvent);
        MacroSource src;
        for (quint32 e : events)
            src.events << e;
        // The slot starts as junk. After any failure it must be exactly kMacroSlotSize zero bytes.
        QByteArray slot("junk");
        int failed = -1;
        QCOMPARE(int(convertMacro(src, &slot, &failed)), result);
        QCOMPARE(failed, failedEvent);
        QCOMPARE(slot, QByteArray(kMacroSlotSize, '\0')); // nothing half-converted
    }

    void macroRecordLimit()
    {
        MacroSource src;
        for (int i = 0; i < kMaxMacroRecords; ++i)
            src.events << (i % 2 ? MacroSource::keyUp(0x41) : MacroSource::keyDown(0x41));
        QByteArray slot;
        // kMaxMacroRecords key events fill the slot: 4 header bytes plus 1364 records of 3 bytes
        // make 4096.
        QCOMPARE(convertMacro(src, &slot), MacroResult::Ok); // 1364 records fill the slot exactly
        QCOMPARE(macroSlotLength(slot), 4096);
        QCOMPARE(slot.size(), 4096);

        src.events << MacroSource::keyDown(0x41);
        int failed = 0;
        QCOMPARE(convertMacro(src, &slot, &failed), MacroResult::TooManyRecords);
        // The failing index is that of the first event that no longer fits.
        QCOMPARE(failed, kMaxMacroRecords);

        // A move needs two records: it does not fit into the last one.
        src.events.resize(kMaxMacroRecords - 1);
        src.events << MacroSource::pointerMove(1, 1);
        // kMaxMacroRecords - 1 keys plus a move's two records make one record too many. One key
        // fewer fits exactly.
        QCOMPARE(convertMacro(src, &slot, &failed), MacroResult::TooManyRecords);
        src.events.resize(kMaxMacroRecords - 2);
        src.events << MacroSource::pointerMove(1, 1);
        QCOMPARE(convertMacro(src, &slot), MacroResult::Ok);
    }

    // ---- pictures ----
    void pictureLayout()
    {
        // A 64×48 one-bit picture is packed as six pages of eight rows. The byte is page×64 +
        // column and the bit is row mod 8, so pixel (10, 47) sets bit 7 of byte 330.
        QImage img(64, 48, QImage::Format_MonoLSB);
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // Index 1 is black and fills the image. Each pixel set to index 0 (white) must come out as
        // a 1 bit.
        img.fill(1);
        img.setPixel(0, 0, 0);   // page 0, column 0, bit 0
        img.setPixel(5, 7, 0);   // page 0, column 5, bit 7
        img.setPixel(63, 8, 0);  // page 1, column 63, bit 0
        img.setPixel(10, 47, 0); // page 5, column 10, bit 7
        // The output starts at 0x55 so any byte left unwritten shows in the compare.
        QByteArray out(kPictureBytes, '\x55');
        QVERIFY(ImageToByteArr(img, reinterpret_cast<BYTE *>(out.data()), out.size()));
        QByteArray expected(kPictureBytes, '\0');
        expected[0] = char(0x01);
        expected[5] = char(0x80);
        expected[64 + 63] = char(0x01);
        expected[5 * 64 + 10] = char(0x80);
        QCOMPARE(out.toHex(), expected.toHex());
    }

    void pictureRoundTrip()
    {
        QByteArray bytes(kPictureBytes, '\0');
        // A fixed-seed linear congruential generator gives the same bytes on every run. Each byte
        // is bits 16 to 23 of the state.
        quint32 seed = 12345;
        for (char &c : bytes) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 16);
        }
        const BYTE *p = reinterpret_cast<const BYTE *>(bytes.constData());
        const QImage mono = ByteArrToMonoImage(p, bytes.size());
        QCOMPARE(mono.size(), QSize(64, 48));
        QByteArray again(kPictureBytes, '\0');
        QVERIFY(ImageToByteArr(mono, reinterpret_cast<BYTE *>(again.data()), again.size()));
        QCOMPARE(again, bytes);

        // The 32-bit image shows lit dots white; converting it the way the
        // screen editor does (Qt's one-bit conversion) gives the same bytes.
        const QImage rgb = ByteArrToImage(p, bytes.size());
        QCOMPARE(rgb.format(), QImage::Format_RGB32);
        // Pixel (0, 0) must be white exactly when bit 0 of byte 0 is set.
        QCOMPARE(rgb.pixel(0, 0) & 0xFFFFFF, (bytes[0] & 1) ? 0xFFFFFFu : 0u);
        // Threshold dithering maps each pixel straight to black or white, so the round trip must
        // give back the original bytes.
        const QImage back = rgb.convertToFormat(QImage::Format_MonoLSB, Qt::ThresholdDither);
        QVERIFY(ImageToByteArr(back, reinterpret_cast<BYTE *>(again.data()), again.size()));
        QCOMPARE(again, bytes);
    }

    void pictureRefusals()
    {
        QByteArray out(kPictureBytes, '\0');
        BYTE *o = reinterpret_cast<BYTE *>(out.data());
        QImage mono(64, 48, QImage::Format_MonoLSB);
        // A buffer one byte short, a null buffer, 47 rows, a format that is not one-bit, and a
        // null image are all refused. A 100-byte input or a null pointer gives a null image.
        QVERIFY(!ImageToByteArr(mono, o, 383));
        QVERIFY(!ImageToByteArr(mono, nullptr, kPictureBytes));
        QVERIFY(!ImageToByteArr(QImage(64, 47, QImage::Format_MonoLSB), o, kPictureBytes));
        QVERIFY(!ImageToByteArr(QImage(64, 48, QImage::Format_RGB32), o, kPictureBytes));
        QVERIFY(!ImageToByteArr(QImage(), o, kPictureBytes));
        QVERIFY(ByteArrToMonoImage(o, 100).isNull());
        QVERIFY(ByteArrToImage(nullptr, kPictureBytes).isNull());
    }
};

QTEST_GUILESS_MAIN(TestFamilyACodec)
#include "tst_familya_codec.moc"
