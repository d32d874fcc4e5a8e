// Value conversions shared by both protocol families and the model table.
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/sharedtypes.h"

#include <QtTest>

// Table-driven checks of the conversion helpers and the model table: each *_data slot feeds rows
// to the slot of the same name, and no test touches a device.
class TestSharedTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void battery_data()
    {
        // The raw word maps onto 0..100 below 0x01000000; from there the top byte picks a state
        // code instead of a level.
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<quint32>("level");
        QTest::newRow("zero") << 0u << 0u;
        // Any non-zero raw up to and including 540 gives 1, so only a raw of exactly 0 reads as 0.
        QTest::newRow("tiny non-zero") << 1u << 1u;
        QTest::newRow("threshold is exclusive") << 540u << 1u;
        QTest::newRow("541") << 541u << 2u;
        QTest::newRow("637 -> 67 row above") << 638u << 51u;
        QTest::newRow("639") << 639u << 67u;
        QTest::newRow("725 not above 725") << 725u << 99u;
        QTest::newRow("726") << 726u << 100u;
        // 0x00FFFFFF is the largest raw below the state codes and still reads 100, so the level
        // stops at 100 above 726.
        QTest::newRow("large raw below states") << 0x00FFFFFFu << 100u;
        // 0x01xxxxxx gives 101, 0x02000000 gives 102, and everything from 0x03000000 up to
        // 0xFFFFFFFF gives 103.
        QTest::newRow("charging") << 0x01000000u << 101u;
        QTest::newRow("charging top") << 0x01FFFFFFu << 101u;
        QTest::newRow("charged") << 0x02000000u << 102u;
        QTest::newRow("no reading") << 0x03000000u << 103u;
        QTest::newRow("no reading top") << 0xFFFFFFFFu << 103u;
    }
    void battery()
    {
        QFETCH(quint32, raw);
        QFETCH(quint32, level);
        // The column is quint32 and the function returns DWORD; the cast puts both sides of
        // QCOMPARE in one type.
        QCOMPARE(batteryRawToLevel(raw), DWORD(level));
    }

    void reportRate_data()
    {
        // index is the UI position, code the device value, and back is what the reverse conversion
        // returns for that code.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("back");
        // Index 0 gives code 8 and code 8 gives index 0 back; each step up the index halves the
        // code.
        QTest::newRow("125") << 0 << 8 << 0;
        QTest::newRow("250") << 1 << 4 << 1;
        QTest::newRow("500") << 2 << 2 << 2;
        QTest::newRow("1000") << 3 << 1 << 3;
        // An index outside 0..3 comes back unchanged as a code, but the reverse only knows 8, 4, 2
        // and 1 and answers -1 for anything else.
        QTest::newRow("out of range passes through") << 7 << 7 << -1;
        QTest::newRow("negative passes through") << -1 << -1 << -1;
    }
    void reportRate()
    {
        QFETCH(int, index);
        QFETCH(int, code);
        QFETCH(int, back);
        QCOMPARE(reportRateIndexToCode(index), code);
        QCOMPARE(reportRateCodeToIndex(code), back);
    }

    void lightMode_data()
    {
        QTest::addColumn<int>("ui");
        QTest::addColumn<int>("device");
        // UI positions 0..5 map to 0x80 plus the position, except 3 and 4, which trade device
        // values; each row checks both directions.
        QTest::newRow("0") << 0 << 0x80;
        QTest::newRow("1") << 1 << 0x81;
        QTest::newRow("2") << 2 << 0x82;
        QTest::newRow("3 swapped") << 3 << 0x84;
        QTest::newRow("4 swapped") << 4 << 0x83;
        QTest::newRow("5") << 5 << 0x85;
    }
    void lightMode()
    {
        QFETCH(int, ui);
        QFETCH(int, device);
        QCOMPARE(lightModeToDevice(ui), device);
        QCOMPARE(lightModeFromDevice(device), ui);
    }
    void lightModeOutOfRange()
    {
        // Out of range the two directions differ: UI value 6 becomes 0, while unknown device
        // values 0x86 and 0x10 come back unchanged.
        QCOMPARE(lightModeToDevice(6), 0);
        QCOMPARE(lightModeFromDevice(0x86), 0x86);
        QCOMPARE(lightModeFromDevice(0x10), 0x10);
    }

    void recordLayout()
    {
        // Pins the byte layout: a 30-byte record with the second zone at offset 15 and a 4-byte
        // DWORD, so a change in packing or field size fails here.
        QCOMPARE(sizeof(LightColorParam), size_t(30));
        QCOMPARE(offsetof(LightColorParam, zone[1]), size_t(15));
        QCOMPARE(sizeof(DWORD), size_t(4));
    }

    void modelKeys_data()
    {
        // Key and resource key agree except for type 15, which has its own key but kx520
        // resources; the unknown type 42 and type 0 both fall back to kx510.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("resourceKey");
        QTest::newRow("2") << 2 << "kx420"
                           << "kx420";
        QTest::newRow("11") << 11 << "kx520"
                            << "kx520";
        QTest::newRow("14") << 14 << "za430"
                            << "za430";
        QTest::newRow("15") << 15 << "ru520vo"
                            << "kx520";
        QTest::newRow("16") << 16 << "kx510"
                            << "kx510";
        QTest::newRow("17") << 17 << "kx420"
                            << "kx420";
        QTest::newRow("unknown") << 42 << "kx510"
                                 << "kx510";
        QTest::newRow("none") << 0 << "kx510"
                              << "kx510";
    }
    void modelKeys()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(QString, resourceKey);
        QCOMPARE(modelKey(type), key);
        QCOMPARE(modelResourceKey(type), resourceKey);
    }

    void productIds()
    {
        // The lookup sets this flag to true for a receiver pid and to false for a cable pid.
        bool receiver = false;
        QCOMPARE(modelByProductId(PID_KX520_RECEIVER, &receiver)->type, 11);
        QVERIFY(receiver);
        QCOMPARE(modelByProductId(PID_ZA430, &receiver)->type, 14);
        QVERIFY(!receiver);
        // An unknown pid yields a null pointer, and the flag argument may be left out.
        QVERIFY(!modelByProductId(0x7777));
        QVERIFY(isReceiverProductId(PID_RA440_RECEIVER));
        QVERIFY(!isReceiverProductId(PID_RA440_CABLE));
        QVERIFY(!isReceiverProductId(PID_KX510));
        // Every product id belongs to exactly one model and link.
        QSet<USHORT> seen;
        // A zero pid means the model has no id for that link and is skipped.
        for (const ModelInfo &m : allModels()) {
            for (USHORT pid : {m.cablePid, m.receiverPid}) {
                if (!pid)
                    continue;
                QVERIFY2(!seen.contains(pid), qPrintable(QString::number(pid, 16)));
                seen.insert(pid);
            }
            // Every family A model needs a receiver pid.
            if (m.family == Family::A)
                QVERIFY(m.receiverPid != 0);
        }
        // The update-mode pid must not match the pid of any model.
        QVERIFY(!seen.contains(PID_UPDATE_MODE));
    }

    // The vendor id is written in upper-case hex and the product id in lower case, each as four
    // digits.
    void deviceId() { QCOMPARE(deviceIdString(0x1a2b, 0x00cd), QStringLiteral("VID_1A2B&PID_00cd")); }

    void predicates()
    {
        QCOMPARE(maxCPILevelIndex(13), 2);
        QCOMPARE(maxCPILevelIndex(11), 3);
        // Types 10 and 15 report at any second argument, type 11 from 30 up, type 12 from 1 up,
        // and type 3 not even at 99.
        QVERIFY(hasBatteryReport(10, 0));
        QVERIFY(hasBatteryReport(15, 0));
        QVERIFY(!hasBatteryReport(11, 29));
        QVERIFY(hasBatteryReport(11, 30));
        QVERIFY(!hasBatteryReport(12, 0));
        QVERIFY(hasBatteryReport(12, 1));
        QVERIFY(!hasBatteryReport(3, 99));
        // Across types 0..17, isFamilyA is true for exactly 7..13 and for 15.
        for (int t = 0; t <= 17; ++t)
            QCOMPARE(isFamilyA(t), (t >= 7 && t <= 13) || t == 15);
    }
};

// Builds a main without a GUI application; the moc include supplies the Q_OBJECT code for a class
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSharedTypes)
#include "tst_sharedtypes.moc"
