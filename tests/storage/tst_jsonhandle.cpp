// Profile files, macro files, default records and the legacy profile conversion.
#include "protocol/familya/profilefile.h"
#include "protocol/familyb/profilefile.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// The default records, written out independently of the production tables.

const char *const kRecordTypes7_8_13 =
    "01 00 00 00 cd cd cd cd d0 07 cd cd c8 02 00 00"
    "03 00 10 00 08 00 06 00 08 00 05 00 00 00 1e 00"
    "03 00 01 00 00 00 20 00 03 00 08 00 03 00 04 00"
    "03 00 02 00 ff ff ff ff ff ff ff ff 01 00 00 00"
    "ff ff ff ff 08 00 0d 00 12 00 1c 00 30 00 26 00"
    "26 00 04 00 02 04 02 04 32 00 00 00 07 00 00 00"
    "00 01 02 03 04 05 06 07 00 01 00 00 00 00 00 00"
    "03 00 00 00 ff ff ff 00 ff ff ff 00 ff ff ff 00";

// Type 9: the record above with the KX520 original button words
// (left, middle, right, CPI up, CPI down, forward, back, forward, back, none, none).
const char *const kRecordType9 =
    "01 00 00 00 cd cd cd cd d0 07 cd cd c8 02 00 00"
    "03 00 01 00 03 00 04 00 03 00 02 00 08 00 05 00"
    "08 00 06 00 03 00 10 00 03 00 08 00 03 00 10 00"
    "03 00 08 00 ff ff ff ff ff ff ff ff 01 00 00 00"
    "ff ff ff ff 08 00 0d 00 12 00 1c 00 30 00 26 00"
    "26 00 04 00 02 04 02 04 32 00 00 00 07 00 00 00"
    "00 01 02 03 04 05 06 07 00 01 00 00 00 00 00 00"
    "03 00 00 00 ff ff ff 00 ff ff ff 00 ff ff ff 00";

// Shared by types 10 and 11. shiftedButtonWordsOfOldFilesArePutRight damages this record and
// expects it back.
const char *const kRecordTypes10_11 =
    "01 00 00 00 cd cd cd cd d0 07 cd cd d7 02 00 00"
    "03 00 01 00 03 00 04 00 03 00 02 00 08 00 05 00"
    "08 00 06 00 03 00 10 00 03 00 08 00 03 00 10 00"
    "03 00 08 00 ff ff ff ff ff ff ff ff 01 00 00 00"
    "ff ff ff ff 10 00 14 00 1e 00 25 00 3c 00 82 00"
    "40 01 06 00 03 03 02 04 32 00 00 00 07 00 00 00"
    "00 01 02 03 04 05 06 07 00 01 00 00 00 00 00 00"
    "03 00 00 00 4b 9f 60 00 00 00 ff 00 00 00 ff 00";

// Type 12: its own words 0x00030008 and 0x01010003 at 0x20C and 0x210.
const char *const kRecordType12 =
    "01 00 00 00 cd cd cd cd d0 07 cd cd d7 02 00 00"
    "03 00 01 00 03 00 04 00 03 00 02 00 08 00 03 00"
    "03 00 01 01 03 00 10 00 03 00 08 00 03 00 10 00"
    "03 00 08 00 ff ff ff ff ff ff ff ff 01 00 00 00"
    "ff ff ff ff 10 00 14 00 1e 00 25 00 3c 00 82 00"
    "40 01 06 00 03 03 02 04 32 00 00 00 07 00 00 00"
    "00 01 02 03 04 05 06 07 00 01 00 00 00 00 00 00"
    "03 00 00 00 4b 9f 60 00 00 00 ff 00 00 00 ff 00";

// Type 15: CPI raw values 6, 8, 13, 18, 28, 38, 48 = 800 … 5000 CPI.
const char *const kRecordType15 =
    "01 00 00 00 cd cd cd cd d0 07 cd cd d7 02 00 00"
    "03 00 01 00 03 00 04 00 03 00 02 00 08 00 05 00"
    "08 00 06 00 03 00 10 00 03 00 08 00 03 00 10 00"
    "03 00 08 00 ff ff ff ff ff ff ff ff 01 00 00 00"
    "ff ff ff ff 06 00 08 00 0d 00 12 00 1c 00 26 00"
    "30 00 06 00 03 03 02 04 32 00 00 00 07 00 00 00"
    "00 01 02 03 04 05 06 07 00 01 00 00 00 00 00 00"
    "03 00 00 00 4b 9f 60 00 00 00 ff 00 00 00 ff 00";

// The family B base for types 2 and 14, 234 bytes long. withDiff patches it for types 3 to 6. The
// family A records above are 128 bytes each, and defaultRecords uses that size to tell the two
// families apart.
const char *const kRecordTypes2_14 =
    "03 80 80 00 00 03 05 02 00 04 00 01 5a 02 83 09"
    "0a 83 09 00 00 ff 00 08 09 09 05 08 05 08 09 09"
    "05 08 01 09 09 09 09 00 00 ff 00 09 02 05 08 05"
    "03 01 08 09 08 01 09 1e 09 1e 12 1b 28 43 8c 00"
    "00 00 00 00 00 00 00 00 00 00 12 1b 28 43 8c 00"
    "00 00 00 00 00 00 00 00 00 00 01 00 f0 00 01 00"
    "f1 00 01 00 f2 00 01 00 f3 00 01 00 f4 00 07 00"
    "01 00 07 00 02 00 11 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 04 00 01 00 04 00 02 00 ff 00 00 ff 60 00"
    "ff ff 00 00 ff 00 00 ff ff 00 00 ff ff 00 ff 10"
    "55 aa ff 00 00 00 ff 00 00 00 ff ff ff 00 ff 00"
    "ff 00 ff ff ff ff ff 10 55 aa ff 00 00 00 ff 00"
    "00 00 ff ff ff 00 ff 00 ff 00 ff ff ff ff ff ff"
    "ff ff 00 00 00 00 00 00 00 02";

// Family B models that differ from types 2/14: "offset:bytes" runs.
const char *const kDiffType3 = "6:07 03|58:10 14 1e 28 3c a0 40|72:01 00 10 14 1e 28 3c a0 40|88:01|124:21 00 08 00 03";
// Runs are separated by '|'. Each one is a decimal byte offset, a colon, then the hex bytes that
// overwrite the base from that offset onward; for example "18:04" replaces byte 18 alone.
const char *const kDiffType4 =
    "6:07|14:85 05|18:04|23:00 09 00|29:03 01 08 03|44:00|51:03|58:09 12 1b 24 2e 37 45|"
    "74:09 12 1b 24 2e 37 45|112:03";
const char *const kDiffType5 = "16:00|23:00 09 00|29:03 01 08 03|44:00|51:01|58:0c 14 18 20 28|74:0c 14 18 20 28";
const char *const kDiffType6 =
    "6:07|14:85 05|18:04|23:00 09 00|29:03 01 08 03|44:00|51:03|58:08 10 18 20 28 30 3c|"
    "74:08 10 18 20 28 30 3c|112:03";

// Drops the spaces so the hex digits are contiguous for QByteArray::fromHex. Adjacent string
// literals in the tables join with nothing in between, so each line simply continues the last.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Takes the base by value, so the shared family B record in the data rows stays unpatched between
// rows.
QByteArray withDiff(QByteArray base, const char *diff)
{
    for (const QByteArray &run : QByteArray(diff).split('|')) {
        const int colon = run.indexOf(':');
        const QByteArray bytes = hex(run.mid(colon + 1).constData());
        // The replacement has the same length as the bytes it covers, so the record keeps its
        // size. For example, "58:10 14" overwrites bytes 58 and 59 and nothing else.
        base.replace(run.left(colon).toInt(), bytes.size(), bytes);
    }
    return base;
}

// Copies a fixed array into a QByteArray so that comparisons can use toHex and print the differing
// bytes.
template <std::size_t N> QByteArray bytesOf(const std::array<BYTE, N> &a)
{
    return QByteArray(reinterpret_cast<const char *>(a.data()), int(N));
}

// ---------------------------------------------------------------------------

QByteArray readAll(const QString &path)
{
    // An empty result stands for a missing or unopenable file as well as an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    // Unlike the gear test's helper, this one also checks that every byte was written, so a short
    // write fails the test at once.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// An unparsable document or one that is not an object reads as an empty object.
QJsonObject readObject(const QString &path) { return QJsonDocument::fromJson(readAll(path)).object(); }

// The copies of a damaged file kept beside it: "<name>.damaged-<yyyyMMdd-hhmmss>".
QStringList keptAside(const QString &path)
{
    // The file name is escaped so its dots match literally, and the pattern is anchored at both
    // ends, so only "<name>.damaged-" followed by 8 digits, '-' and 6 digits counts. The result
    // holds full paths, ready for readAll.
    const QFileInfo info(path);
    const QRegularExpression name(QLatin1Char('^') + QRegularExpression::escape(info.fileName()) +
                                  QStringLiteral("\\.damaged-\\d{8}-\\d{6}$"));
    QStringList out;
    for (const QString &entry : QDir(info.path()).entryList(QDir::Files))
        if (name.match(entry).hasMatch())
            out << info.path() + QLatin1Char('/') + entry;
    return out;
}

// A profile that is valid JSON of about `bytes` bytes, with a member this program does not know.
QByteArray profileWithExtraMember(int bytes)
{
    // The filler length is the requested size minus head and tail, so the document is exactly
    // `bytes` long. For 200 bytes, the 10-byte head and 34-byte tail leave 156 'x' characters.
    const QByteArray head = "{\"Extra\":\"";
    const QByteArray tail = "\",\"MouseDataOfGamingMode\":{\"0\":7}}";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

// The 14 little-endian u32 macro lengths of a legacy profile, by position.
QByteArray legacyLengths(const QMap<int, quint32> &lengths)
{
    // 14 slots of 4 bytes make 56 bytes. The map key is the macro position and the value its
    // length; unlisted positions stay 0. For example, {{5, 6}} puts 06 00 00 00 at bytes 20 to 23.
    std::array<uchar, 56> table{};
    for (auto it = lengths.constBegin(); it != lengths.constEnd(); ++it)
        qToLittleEndian<quint32>(it.value(), table.data() + 4 * it.key());
    return QByteArray(reinterpret_cast<const char *>(table.data()), int(table.size()));
}

MacroBlockDizov macroBlock(int repeat, const QByteArray &events)
{
    MacroBlockDizov b{};
    // The size field counts the 4 header bytes (size and repeat, 16 bits each) plus the event
    // bytes, so three event bytes give 7. The rest of the block stays zero because the block is
    // value-initialised. The events must fit in the block, as memcpy does not check.
    qToLittleEndian<quint16>(quint16(4 + events.size()), b.data());
    qToLittleEndian<quint16>(quint16(repeat), b.data() + 2);
    std::memcpy(b.data() + 4, events.constData(), std::size_t(events.size()));
    return b;
}

} // namespace

// Shares one temporary root and one JsonHandle across all tests. init clears the files before each
// test function and each data row.
class TestJsonHandle : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    JsonHandle m_json;

    QString profile(int type, int n) const { return JsonHandle::currentConfigJsonFilePath(type, n); }
    // Macro files live under MacroFiles/PlayerCustom inside the temporary root, which init wipes.
    QString macroFile(const QString &name) const { return m_root.path() + "/MacroFiles/PlayerCustom/" + name; }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        KxPaths::setDataRootOverride(m_root.path());
        QDir(m_root.path() + "/ConfigFiles").removeRecursively();
        QDir(m_root.path() + "/MacroFiles").removeRecursively();
        // Removes any commit hook left behind by a test that failed before resetting it, so the
        // next write really commits.
        KxSafeFile::setBeforeCommitHookForTests(nullptr);
        JsonHandle::takeDamagedFileNotices();
    }

    // --- what storage keeps: the record as opaque bytes, macros as objects

    void storedRecordIsOpaqueBytes_data()
    {
        // readSize is how many bytes the caller wants back. A longer request pads with zeros, and
        // a shorter one cuts the stored bytes.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("readSize");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("same size") << QByteArray("\x00\x7f\x80\xff", 4) << 4 << QByteArray("\x00\x7f\x80\xff", 4);
        QTest::newRow("read longer: the rest is 0")
            << QByteArray("\x09\x08", 2) << 4 << QByteArray("\x09\x08\x00\x00", 4);
        QTest::newRow("read shorter") << QByteArray("\x01\x02\x03", 3) << 2 << QByteArray("\x01\x02", 2);
    }
    void storedRecordIsOpaqueBytes()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, readSize);
        QFETCH(QByteArray, expected);
        QByteArray back;
        // Before the save the profile has no file, so the read reports Missing and leaves the
        // output empty rather than zero-filled.
        QCOMPARE(m_json.readStoredRecord(11, 3, readSize, &back), JsonHandle::Parsed::Missing);
        QVERIFY(back.isEmpty());
        QVERIFY(m_json.saveStoredRecord(record, 11, 3));
        QCOMPARE(m_json.readStoredRecord(11, 3, readSize, &back), JsonHandle::Parsed::Object);
        QCOMPARE(back, expected);
    }
    void storedMacrosAreKeptAsObjects()
    {
        const QJsonObject first{{"Anything", 1}};
        const QJsonObject second{{"Macro", QJsonArray{1, 2}}};
        // The arguments are: the record, macros keyed by position, the exclusive position limit 4,
        // type 2 and profile 1. The macros come back keyed by the decimal strings "0" and "3".
        QVERIFY(m_json.saveStoredProfile(QByteArray("\x05", 1), {{0, first}, {3, second}}, 4, 2, 1));
        QJsonObject macros;
        QVERIFY(m_json.storedMacros(2, 1, &macros));
        QCOMPARE(macros, (QJsonObject{{"0", first}, {"3", second}}));
        QJsonObject one;
        QVERIFY(m_json.storedMacro(2, 1, 3, 4, &one));
        QCOMPARE(one, second);
        // Position 4 equals the limit, so it is out of range and storedMacro returns false.
        QVERIFY(!m_json.storedMacro(2, 1, 4, 4, &one));
        // A position outside the family's range refuses the whole save; the file stays.
        const QByteArray before = readAll(profile(2, 1));
        // Here position 1 is valid but 4 is not; the whole save is refused, and the previously
        // stored record and macros stay byte for byte.
        QVERIFY(!m_json.saveStoredProfile(QByteArray("\x06", 1), {{1, first}, {4, second}}, 4, 2, 1));
        QCOMPARE(readAll(profile(2, 1)), before);
        // A record-less save keeps the stored record.
        QVERIFY(m_json.saveStoredProfile(QByteArray(), {{1, first}}, 4, 2, 1));
        QByteArray record;
        QCOMPARE(m_json.readStoredRecord(2, 1, 1, &record), JsonHandle::Parsed::Object);
        QCOMPARE(record, QByteArray("\x05", 1));
    }

    // --- default records

    void defaultRecords_data()
    {
        // Rows are named by model and type number. Family A types take the 128-byte records, and
        // family B types take the 234-byte base, patched where needed.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray b = hex(kRecordTypes2_14);
        QTest::newRow("VA440R 7") << 7 << hex(kRecordTypes7_8_13);
        QTest::newRow("VO440R 8") << 8 << hex(kRecordTypes7_8_13);
        QTest::newRow("VU520Z 9") << 9 << hex(kRecordType9);
        QTest::newRow("RA440 13") << 13 << hex(kRecordTypes7_8_13);
        QTest::newRow("DU520V 10") << 10 << hex(kRecordTypes10_11);
        QTest::newRow("KX520 11") << 11 << hex(kRecordTypes10_11);
        QTest::newRow("KX530 12") << 12 << hex(kRecordType12);
        QTest::newRow("RU520VO 15") << 15 << hex(kRecordType15);
        QTest::newRow("KX420 2") << 2 << b;
        QTest::newRow("ZA430 14") << 14 << b;
        QTest::newRow("KX510 3") << 3 << withDiff(b, kDiffType3);
        QTest::newRow("KX410 4") << 4 << withDiff(b, kDiffType4);
        QTest::newRow("DE420V 5") << 5 << withDiff(b, kDiffType5);
        QTest::newRow("VO410Z 6") << 6 << withDiff(b, kDiffType6);
    }
    void defaultRecords()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, expected);
        // The expected size picks the family. Family A records are compared through toHex(' ') so
        // that a failure prints the bytes that differ.
        if (expected.size() == kMouseDataSizeDizov) {
            QCOMPARE(bytesOf(FamilyA::createAOriginalMouseDataFile_Dizov(type)).toHex(' '), expected.toHex(' '));
            // No file: the getter hands out the same record.
            QCOMPARE(bytesOf(FamilyA::getMouseData_Dizov(m_json, type, 1)), expected);
        } else {
            // Any row that is not family A must be exactly the family B size; otherwise the table
            // and the family disagree.
            QCOMPARE(expected.size(), kMouseDataSizeRoroz);
            QCOMPARE(bytesOf(FamilyB::createAOriginalMouseDataFile_Roroz(type)).toHex(' '), expected.toHex(' '));
            QCOMPARE(bytesOf(FamilyB::getMouseData_Roroz(m_json, type, 1)), expected);
        }
    }

    // Files written before the KX520 group's record was put right still read as
    // the mouse's original words; a button the user changed since stays changed.
    void shiftedButtonWordsOfOldFilesArePutRight()
    {
        QByteArray old = hex(kRecordTypes10_11);
        // Overwrites the 32 bytes from offset 32 with the older layout. The replacement has the
        // same length, so the record stays 128 bytes and fits MouseDataDizov when copied.
        old.replace(32, 32,
                    hex("08 00 06 03 03 10 10 03 03 08 08 03 03 10 10 03"
                        "03 08 08 ff ff ff ff ff ff ff ff 01 01 00 00 ff"));
        old.replace(40, 4, hex("03 00 02 00")); // the user's own word on one button
        MouseDataDizov record{};
        std::copy(old.begin(), old.end(), record.begin());
        QVERIFY(FamilyA::saveMouseData_Dizov(m_json, record, 11, 2));
        QByteArray expected = hex(kRecordTypes10_11);
        // After saving and reading back, the old layout becomes the current default, except for
        // the one word at offset 40 that the user set.
        expected.replace(40, 4, hex("03 00 02 00"));
        QCOMPARE(bytesOf(FamilyA::getMouseData_Dizov(m_json, 11, 2)).toHex(' '), expected.toHex(' '));
        // A current file is left as it is.
        QCOMPARE(FamilyA::repairShiftedButtonWords(11, FamilyA::createAOriginalMouseDataFile_Dizov(11)),
                 FamilyA::createAOriginalMouseDataFile_Dizov(11));
    }

    void defaultRecordOfOtherFamilyIsEmpty()
    {
        // Asking one family for the other family's type yields an all-zero record of that family's
        // own size: 128 bytes for A and 234 for B.
        QCOMPARE(bytesOf(FamilyA::createAOriginalMouseDataFile_Dizov(2)), QByteArray(128, '\0'));
        QCOMPARE(bytesOf(FamilyB::createAOriginalMouseDataFile_Roroz(11)), QByteArray(234, '\0'));
    }

    // --- paths and reads without side effects

    void profilePaths()
    {
        const QString base = m_root.path() + "/ConfigFiles/MouseFile/kx520/";
        // The model folder name is lowercase. Profile 0 sits in OriginalFile, while profiles 1 and
        // up sit in AFile/ConfigJsonFile.
        QCOMPARE(profile(11, 3), base + "AFile/ConfigJsonFile/Config3.json");
        QCOMPARE(profile(11, 0), base + "OriginalFile/Config0.json");
        QCOMPARE(profile(14, 5), m_root.path() + "/ConfigFiles/MouseFile/za430/AFile/ConfigJsonFile/Config5.json");
        // Looking a path up creates no folder; the first write does.
        QVERIFY(!QFileInfo::exists(m_root.path() + "/ConfigFiles"));
        QVERIFY(FamilyA::saveMouseData_Dizov(m_json, MouseDataDizov{}, 11, 3));
        QVERIFY(QFileInfo(profile(11, 3)).isFile());
    }

    void readsCreateNothing()
    {
        // The macro path deliberately points at a file that does not exist.
        const QString macro = m_root.path() + "/nomacro.json";
        FamilyA::getMouseData_Dizov(m_json, 11, 1);
        FamilyB::getMouseData_Roroz(m_json, 3, 2);
        FamilyA::getMacroData_Dizov(m_json, 11, 1, 0);
        FamilyB::getMacroData_Roroz(m_json, 3, 2, 0);
        // For a missing macro file, the getters answer "ErrorName" and 0 instead of creating the
        // file.
        QCOMPARE(m_json.getMacroName(macro), QStringLiteral("ErrorName"));
        QCOMPARE(m_json.getMacroNodeCount(macro), 0);
        QVERIFY(!QFileInfo::exists(m_root.path() + "/ConfigFiles"));
        QVERIFY(!QFileInfo::exists(macro));
    }

    // --- mouse data

    void mouseDataMembers()
    {
        // Missing member 17 reads as 0 (not the default byte 0x83), values are
        // cut to 8 bits, non-numbers give 0.
        QJsonObject data;
        // The members are keyed by decimal strings "0" to "233", each holding its own index, so
        // every byte position can be checked against its key.
        for (int i = 0; i < kMouseDataSizeRoroz; ++i)
            data.insert(QString::number(i), i);
        data.remove("17");
        data.insert("5", 300);
        data.insert("6", "7");
        data.insert("7", QJsonArray{1});
        writeRaw(profile(2, 2), QJsonDocument(QJsonObject{{"MouseDataOfGamingMode", data}}).toJson());
        const MouseDataRoroz r = FamilyB::getMouseData_Roroz(m_json, 2, 2);
        QCOMPARE(int(FamilyB::createAOriginalMouseDataFile_Roroz(2)[17]), 0x83);
        QCOMPARE(int(r[16]), 16);
        QCOMPARE(int(r[17]), 0);
        // 300 cut to 8 bits is 300 - 256 = 44. The text "7" and the one-element array are not
        // numbers, so they read as 0.
        QCOMPARE(int(r[5]), 44);
        QCOMPARE(int(r[6]), 0);
        QCOMPARE(int(r[7]), 0);
        QCOMPARE(int(r[233]), 233);
        // Family A reads its members the same way.
        writeRaw(profile(11, 2), R"({"MouseDataOfGamingMode":{"0":7,"127":511}})");
        const MouseDataDizov a = FamilyA::getMouseData_Dizov(m_json, 11, 2);
        QCOMPARE(int(a[0]), 7);
        QCOMPARE(int(a[12]), 0);
        // Family A cuts 511 to 8 bits, giving 0xFF = 255. Member 12 is absent, so it reads as 0,
        // not the default byte.
        QCOMPARE(int(a[127]), 255);
    }

    void mouseDataRoundTripIsCompactJson()
    {
        MouseDataRoroz r{};
        // Each byte is 255 - i, so every position holds a different value and a shifted key would
        // be caught.
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = BYTE(255 - i);
        QVERIFY(FamilyB::saveMouseData_Roroz(m_json, r, 3, 4));
        QCOMPARE(FamilyB::getMouseData_Roroz(m_json, 3, 4), r);
        const QByteArray text = readAll(profile(3, 4));
        // QJsonObject orders keys as strings, so "10" follows "1" in the written text. The check
        // also fixes the member name and the first values.
        QVERIFY(text.startsWith("{\"MouseDataOfGamingMode\":{\"0\":255,\"1\":254,\"10\":245,"));
        QVERIFY(!text.contains(' ') && !text.contains('\n'));
    }

    void recordAndMacrosKeptApart_data()
    {
        QTest::addColumn<bool>("familyA");
        QTest::newRow("family A") << true;
        QTest::newRow("family B") << false;
    }
    void recordAndMacrosKeptApart()
    {
        QFETCH(bool, familyA);
        // Type 11 is family A and type 2 is family B; both start from the same file with an
        // unknown member, a macro and a one-byte record.
        const int type = familyA ? 11 : 2;
        const QString path = profile(type, 1);
        writeRaw(path, R"({"Extra":[1,2],"MacroDataOfGamingMode":{"0":{"Macro":[1,2,3]}},
                          "MouseDataOfGamingMode":{"0":9}})");
        const QJsonObject before = readObject(path);

        // Saving the record keeps macros and unknown members.
        if (familyA)
            QVERIFY(FamilyA::saveMouseData_Dizov(m_json, FamilyA::createAOriginalMouseDataFile_Dizov(type), type, 1));
        else
            QVERIFY(FamilyB::saveMouseData_Roroz(m_json, FamilyB::createAOriginalMouseDataFile_Roroz(type), type, 1));
        QJsonObject after = readObject(path);
        QCOMPARE(after.value("MacroDataOfGamingMode"), before.value("MacroDataOfGamingMode"));
        QCOMPARE(after.value("Extra"), before.value("Extra"));
        const QJsonValue record = after.value("MouseDataOfGamingMode");
        // After the save the record object holds every byte position: 128 members for family A and
        // 234 for family B.
        QCOMPARE(record.toObject().size(), familyA ? 128 : 234);

        // Saving a macro keeps the record.
        if (familyA)
            QVERIFY(FamilyA::saveMacroData_Dizov(m_json, macroBlock(1, hex("01 00 04")), 5, type, 1));
        else
            QVERIFY(FamilyB::saveMacroData_Roroz(m_json, MacroDataRoroz{0, 2, {0x0401}}, 5, type, 1));
        after = readObject(path);
        // The record written by the first save must come back identical after the macro save; only
        // the macro member may change.
        QCOMPARE(after.value("MouseDataOfGamingMode"), record);
        QCOMPARE(after.value("Extra"), before.value("Extra"));
        QVERIFY(after.value("MacroDataOfGamingMode").toObject().contains("5"));
    }

    void macroSaveKeepsOtherPositions()
    {
        const QString path = profile(11, 3);
        // Positions 0 and 7 already exist in the file, and position 3 is added between them.
        writeRaw(path, R"({"MacroDataOfGamingMode":{"0":{"MacroSize":7,"RepeatTimes":1,"Macro":[1,0,4]},
                                                  "7":{"MacroSize":4,"RepeatTimes":2,"Macro":[]}}})");
        const QJsonObject before = readObject(path).value("MacroDataOfGamingMode").toObject();
        // Six event bytes with repeat 3 give MacroSize 10, which is 4 + 3 × 2. The stored member
        // shows those three values with the event bytes as numbers.
        QVERIFY(FamilyA::saveMacroData_Dizov(m_json, macroBlock(3, hex("65 00 04 00 00 04")), 3, 11, 3));
        const QJsonObject after = readObject(path).value("MacroDataOfGamingMode").toObject();
        // Keys come back sorted as strings, and the existing positions 0 and 7 keep their exact
        // contents.
        QCOMPARE(after.keys(), (QStringList{"0", "3", "7"}));
        QCOMPARE(after.value("0"), before.value("0"));
        QCOMPARE(after.value("7"), before.value("7"));
        QCOMPARE(after.value("3").toObject(),
                 (QJsonObject{{"MacroSize", 10}, {"RepeatTimes", 3}, {"Macro", QJsonArray{0x65, 0, 4, 0, 0, 4}}}));
        QCOMPARE(FamilyA::getMacroData_Dizov(m_json, 11, 3, 3), macroBlock(3, hex("65 00 04 00 00 04")));
        // Positions outside the profile are refused.
        QVERIFY(!FamilyA::saveMacroData_Dizov(m_json, macroBlock(1, {}), 14, 11, 3));
        QVERIFY(!FamilyB::saveMacroData_Roroz(m_json, MacroDataRoroz{}, 16, 2, 3));
    }

    void arrayDocumentIsInvalid()
    {
        // Family A hands out the default; the file is kept aside, not used.
        writeRaw(profile(11, 1), "[]");
        QCOMPARE(FamilyA::getMouseData_Dizov(m_json, 11, 1), FamilyA::createAOriginalMouseDataFile_Dizov(11));
        QVERIFY(!QFileInfo::exists(profile(11, 1)));
        QCOMPARE(readAll(keptAside(profile(11, 1)).value(0)), QByteArray("[]"));
        // Family B keeps it aside too and writes the default record in its place.
        writeRaw(profile(4, 1), "[]");
        QCOMPARE(FamilyB::getMouseData_Roroz(m_json, 4, 1), FamilyB::createAOriginalMouseDataFile_Roroz(4));
        QCOMPARE(readAll(keptAside(profile(4, 1)).value(0)), QByteArray("[]"));
        const QJsonObject o = readObject(profile(4, 1));
        // The file written in place of the damaged one holds only the record member. The kept copy
        // is the only trace of the old content.
        QCOMPARE(o.keys(), QStringList{"MouseDataOfGamingMode"});
        QCOMPARE(FamilyB::getMouseData_Roroz(m_json, 4, 1), FamilyB::createAOriginalMouseDataFile_Roroz(4));
        // A missing family B file stays missing.
        FamilyB::getMouseData_Roroz(m_json, 4, 2);
        QVERIFY(!QFileInfo::exists(profile(4, 2)));
    }

    void recordWithoutMouseDataIsDefault()
    {
        // Valid profiles that lack "MouseDataOfGamingMode" read as each type's default record in
        // both families.
        writeRaw(profile(13, 1), R"({"MacroDataOfGamingMode":{}})");
        QCOMPARE(FamilyA::getMouseData_Dizov(m_json, 13, 1), FamilyA::createAOriginalMouseDataFile_Dizov(13));
        writeRaw(profile(5, 1), R"({"MacroDataOfGamingMode":{}})");
        QCOMPARE(FamilyB::getMouseData_Roroz(m_json, 5, 1), FamilyB::createAOriginalMouseDataFile_Roroz(5));
    }

    // --- family A macros

    void macroDizovFromFile_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("expectedHead"); // first bytes of the block; the rest is zero
        // MacroSize must be 4 plus 3 per event. 10 = 4 + 3 × 2, so only the first six of the seven
        // numbers are taken.
        QTest::newRow("seven numbers: two events")
            << QByteArray(R"({"MacroSize":10,"RepeatTimes":2,"Macro":[1,2,3,4,5,6,7]})")
            << hex("0a 00 02 00 01 02 03 04 05 06");
        // MacroSize 7 is one event. RepeatTimes 65537 cut to 16 bits is 1, 257 cut to 8 bits is 1,
        // and the text "x" reads as 0.
        QTest::newRow("bytes cut to 8 bits")
            << QByteArray(R"({"MacroSize":7,"RepeatTimes":65537,"Macro":[257,"x",3]})") << hex("07 00 01 00 01 00 03");
        QTest::newRow("absent members") << QByteArray("{}") << QByteArray();
        QTest::newRow("size 4, no events")
            << QByteArray(R"({"MacroSize":4,"RepeatTimes":1,"Macro":[]})") << hex("04 00 01 00");
        // 9 - 4 = 5 is not a multiple of 3, so the whole block reads as zero, not as a partial
        // macro.
        QTest::newRow("size not 4 + 3n") << QByteArray(R"({"MacroSize":9,"RepeatTimes":1,"Macro":[1,2,3]})")
                                         << QByteArray();
        QTest::newRow("size below 4") << QByteArray(R"({"MacroSize":1,"RepeatTimes":1,"Macro":[1,2,3]})")
                                      << QByteArray();
        // 4099 = 4 + 3 × 1365 has the right form, but it is larger than the block.
        QTest::newRow("size past the block")
            << QByteArray(R"({"MacroSize":4099,"RepeatTimes":1,"Macro":[1,2,3]})") << QByteArray();
        // 65543 cut to 16 bits would be the valid 7. The size is refused instead of being cut.
        QTest::newRow("size wraps at 16 bits")
            << QByteArray(R"({"MacroSize":65543,"RepeatTimes":1,"Macro":[1,2,3]})") << QByteArray();
        // When "Macro" is not an array, the header is still taken with no events.
        QTest::newRow("Macro not an array")
            << QByteArray(R"({"MacroSize":7,"RepeatTimes":1,"Macro":{"a":1}})") << hex("07 00 01 00");
    }
    void macroDizovFromFile()
    {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, expectedHead);
        // The macro sits at position 4 of profile 2, and the expected block is the head followed
        // by zeros up to the block size.
        writeRaw(profile(11, 2), R"({"MacroDataOfGamingMode":{"4":)" + member + "}}");
        QByteArray expected = expectedHead;
        expected.append(QByteArray(kMacroBlockSizeDizov - expected.size(), '\0'));
        QCOMPARE(bytesOf(FamilyA::getMacroData_Dizov(m_json, 11, 2, 4)), expected);
    }

    void macroDizovFullBlock()
    {
        // 1364 events fill the block exactly; extra numbers in the file are ignored.
        QJsonArray events;
        // 4 + 3 × 1364 = 4096 fills the block exactly. Six extra numbers follow in the file and
        // must be dropped rather than make the size invalid.
        for (int i = 0; i < 3 * 1364 + 6; ++i)
            events.append(i & 0xFF);
        writeRaw(profile(11, 1),
                 QJsonDocument(
                     QJsonObject{
                         {"MacroDataOfGamingMode",
                          QJsonObject{{"0", QJsonObject{{"MacroSize", 4096}, {"RepeatTimes", 1}, {"Macro", events}}}}}})
                     .toJson());
        const MacroBlockDizov b = FamilyA::getMacroData_Dizov(m_json, 11, 1, 0);
        QCOMPARE(qFromLittleEndian<quint16>(b.data()), quint16(4096));
        // The last block byte, index 4095, is event byte 3 × 1364 - 1 = 4091, and its stored value
        // is 4091 & 0xFF.
        QCOMPARE(int(b[4095]), (3 * 1364 - 1) & 0xFF);
        // Converting the block back yields exactly the 4092 numbers that fit, not the 4098 in the
        // file.
        QCOMPARE(FamilyA::turnMacroDataToJsonObject_Dizov(b).value("Macro").toArray().size(), 3 * 1364);
    }

    void macroDizovEncoding_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("empty");
        // The head 0a 00 05 00 means size 10 and repeat 5, two events. The other rows have size 0,
        // 11 (not 4 + 3n), 2 (below 4) and 4099 (03 10 read little-endian, over the block), and
        // each converts to an empty object.
        QTest::newRow("two events") << hex("0a 00 05 00 65 00 04 00 00 04") << false;
        QTest::newRow("zero block") << QByteArray() << true;
        QTest::newRow("size 11") << hex("0b 00 01 00") << true;
        QTest::newRow("size 2") << hex("02 00 01 00") << true;
        QTest::newRow("size 4099") << hex("03 10 01 00") << true;
    }
    void macroDizovEncoding()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, empty);
        MacroBlockDizov b{};
        std::memcpy(b.data(), head.constData(), std::size_t(head.size()));
        const QJsonObject o = FamilyA::turnMacroDataToJsonObject_Dizov(b);
        QCOMPARE(o.isEmpty(), empty);
        if (!empty) {
            QCOMPARE(o.value("MacroSize").toInt(), 10);
            QCOMPARE(o.value("RepeatTimes").toInt(), 5);
            QCOMPARE(o.value("Macro").toArray(), (QJsonArray{0x65, 0, 4, 0, 0, 4}));
        }
        // An empty object reads back as size 0, repeat 0, no events.
        QVERIFY(FamilyA::saveMacroData_Dizov(m_json, b, 2, 11, 5));
        // A valid block comes back unchanged. Any invalid one is saved as an empty object and
        // returns as the all-zero block.
        QCOMPARE(FamilyA::getMacroData_Dizov(m_json, 11, 5, 2), empty ? MacroBlockDizov{} : b);
    }

    void profileSaveDizovInOneWrite()
    {
        MouseDataDizov record = FamilyA::createAOriginalMouseDataFile_Dizov(12);
        // A record byte that differs from the default shows that the given record was written, not
        // a default.
        record[100] = 0x42;
        MacroBlocksDizov macros{};
        macros[3] = macroBlock(2, hex("01 00 04 00 00 04"));
        macros[13] = macroBlock(1, hex("01 00 05"));
        // The existing file holds an unknown member and a macro at position 20, which family A
        // does not use.
        writeRaw(profile(12, 2), R"({"Keep":true,"MacroDataOfGamingMode":{"20":{}}})");
        QVERIFY(FamilyA::saveProfile_Dizov(m_json, record, macros, 12, 2));
        QCOMPARE(FamilyA::getMouseData_Dizov(m_json, 12, 2), record);
        for (int i = 0; i < kMacroPositionsDizov; ++i)
            QCOMPARE(FamilyA::getMacroData_Dizov(m_json, 12, 2, i), macros[std::size_t(i)]);
        const QJsonObject o = readObject(profile(12, 2));
        QVERIFY(o.value("Keep").toBool());
        // 15 macro members means all 14 positions written, empty ones included, plus the untouched
        // "20".
        QCOMPARE(o.value("MacroDataOfGamingMode").toObject().size(), 15);
    }

    // --- family B macros

    void macroRorozFromFile_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("low");
        QTest::addColumn<QList<USHORT>>("items");
        // RepeatTimes is split into a high and a low byte: 300 = 1 × 256 + 44. Byte pairs form
        // 16-bit items, low byte first, so [4,130] becomes 0x8204.
        QTest::newRow("repeat 300") << QByteArray(R"({"RepeatTimes":300,"Macro":[4,130,0,0]})") << 1 << 44
                                    << QList<USHORT>{0x8204, 0};
        // An odd number of bytes cannot form whole items, so there are no events, but the repeat
        // count is still taken.
        QTest::newRow("odd array keeps repeat")
            << QByteArray(R"({"RepeatTimes":3,"Macro":[1,2,3]})") << 0 << 3 << QList<USHORT>{};
        // A macro object without this position gives zero repeat bytes and no items.
        QTest::newRow("absent position") << QByteArray() << 0 << 0 << QList<USHORT>{};
        // 513 & 0xFF = 1 and 258 & 0xFF = 2 pair up into the item 0x0201.
        QTest::newRow("bytes cut to 8 bits")
            << QByteArray(R"({"RepeatTimes":1,"Macro":[513,258]})") << 0 << 1 << QList<USHORT>{0x0201};
    }
    void macroRorozFromFile()
    {
        QFETCH(QByteArray, member);
        QFETCH(int, high);
        QFETCH(int, low);
        QFETCH(QList<USHORT>, items);
        // An empty member writes only an empty macro object; otherwise the row's member goes to
        // position 9.
        writeRaw(profile(2, 1), member.isEmpty() ? QByteArray(R"({"MacroDataOfGamingMode":{}})")
                                                 : R"({"MacroDataOfGamingMode":{"9":)" + member + "}}");
        const MacroDataRoroz m = FamilyB::getMacroData_Roroz(m_json, 2, 1, 9);
        QCOMPARE(int(m.repeatHigh), high);
        QCOMPARE(int(m.repeatLow), low);
        QCOMPARE(m.items, items);
    }

    void macroRorozDefaultsAndRoundTrip()
    {
        // No file, or a file without macros: repeat count 1 and no events.
        const MacroDataRoroz none = FamilyB::getMacroData_Roroz(m_json, 2, 3, 0);
        QCOMPARE(int(none.repeatHigh), 0);
        QCOMPARE(int(none.repeatLow), 1);
        QVERIFY(none.items.isEmpty());

        // Repeat bytes 1 and 44 are stored as RepeatTimes 300. Each item is written low byte
        // first, so 0x1404 becomes 4 followed by 0x14.
        const MacroDataRoroz m{1, 44, {0x1404, 0x0100, 0x0300, 0}};
        QVERIFY(FamilyB::saveMacroData_Roroz(m_json, m, 15, 2, 3));
        const QJsonObject stored =
            readObject(profile(2, 3)).value("MacroDataOfGamingMode").toObject().value("15").toObject();
        QCOMPARE(stored, (QJsonObject{{"RepeatTimes", 300}, {"Macro", QJsonArray{4, 0x14, 0, 1, 0, 3, 0, 0}}}));
        QCOMPARE(FamilyB::getMacroData_Roroz(m_json, 2, 3, 15), m);
    }

    void macroRorozLongerThanBlockIsIgnored()
    {
        QJsonArray events;
        // 1024 numbers make 512 items, which is more than a block takes. The events are dropped
        // while the repeat count 2 is kept.
        for (int i = 0; i < 2 * 512; ++i)
            events.append(1);
        writeRaw(profile(3, 1),
                 QJsonDocument(QJsonObject{{"MacroDataOfGamingMode",
                                            QJsonObject{{"0", QJsonObject{{"RepeatTimes", 2}, {"Macro", events}}}}}})
                     .toJson());
        const MacroDataRoroz m = FamilyB::getMacroData_Roroz(m_json, 3, 1, 0);
        QCOMPARE(int(m.repeatLow), 2);
        QVERIFY(m.items.isEmpty());
    }

    void profileSaveRoroz()
    {
        const MouseDataRoroz record = FamilyB::createAOriginalMouseDataFile_Roroz(14);
        // The macros are keyed by position: 0 has one item and a trailing 0, and 15 has repeat 5
        // and no items.
        const QMap<int, MacroDataRoroz> macros{{0, {0, 1, {0x0404, 0}}}, {15, {0, 5, {}}}};
        QVERIFY(FamilyB::saveProfile_Roroz(m_json, record, macros, 14, 5));
        QCOMPARE(FamilyB::getMouseData_Roroz(m_json, 14, 5), record);
        QCOMPARE(FamilyB::getMacroData_Roroz(m_json, 14, 5, 0), macros.value(0));
        QCOMPARE(FamilyB::getMacroData_Roroz(m_json, 14, 5, 15), macros.value(15));
        // Position 16 is past family B's last position, 15, so the whole profile save is refused.
        QVERIFY(!FamilyB::saveProfile_Roroz(m_json, record, {{16, {}}}, 14, 5));
    }

    // --- macro files

    void macroFileGetterDefaults_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>" = no file
        QTest::newRow("missing") << QByteArray("<missing>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unparsable") << QByteArray("{\"Name\":");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5);
        QTest::newRow("array") << QByteArray("[{\"Name\":\"x\"}]");
        QTest::newRow("object without members") << QByteArray("{}");
    }
    // Every getter falls back to its default: "ErrorName", type 0, repeat 1, length 0, no nodes. A
    // file that was there is left in place, unchanged.
    void macroFileGetterDefaults()
    {
        QFETCH(QByteArray, content);
        const QString path = macroFile("defaults.json");
        if (content != "<missing>")
            writeRaw(path, content);
        QCOMPARE(m_json.getMacroName(path), QStringLiteral("ErrorName"));
        QCOMPARE(m_json.getMacroType(path), 0);
        QCOMPARE(m_json.getRepeatTimes(path), 1);
        QCOMPARE(m_json.getMacroLength(path), 0);
        QCOMPARE(m_json.getIgnoreDelayTime(path), 0);
        QVERIFY(m_json.getMacroNodeList(path).isEmpty());
        QCOMPARE(m_json.getMacroNodeCount(path), 0);
        QCOMPARE(QFileInfo::exists(path), content != "<missing>");
    }

    void macroFileGetters()
    {
        const QString path = macroFile("m.json");
        writeRaw(path, R"({"Name":"Combo","MacroType":2,"RepeatTimes":"3","MacroLength":42,"IgnoreDelayTime":1,
                          "Macro":[{"ValueType":3,"KeyValue":65,"State":0,"Text":"A"},7,{"ValueType":6,"CoordinateX":10,
                          "CoordinateY":-20,"TimeLapse":0,"MouseValue":"x"}]})");
        QCOMPARE(m_json.getMacroName(path), QStringLiteral("Combo"));
        QCOMPARE(m_json.getMacroType(path), 2);
        QCOMPARE(m_json.getRepeatTimes(path), 0); // a string is not a number
        QCOMPARE(m_json.getMacroLength(path), 42);
        QCOMPARE(m_json.getIgnoreDelayTime(path), 1);
        // The count covers every entry of the "Macro" array, including the number 7, while the
        // node list keeps only the objects.
        QCOMPARE(m_json.getMacroNodeCount(path), 3);
        const QList<MacroNode> nodes = m_json.getMacroNodeList(path);
        QCOMPARE(nodes.size(), 2); // the number 7 is not an event
        MacroNode key;
        key.ValueType = 3;
        key.KeyValue = 65;
        key.State = 0;
        key.Text = "A";
        QCOMPARE(nodes.at(0), key); // TimeLapse absent: 1
        QCOMPARE(nodes.at(0).TimeLapse, 1);
        QCOMPARE(nodes.at(1).ValueType, 6);
        QCOMPARE(nodes.at(1).CoordinateY, -20);
        QCOMPARE(nodes.at(1).TimeLapse, 0);
        // The text "x" reads as 0 and an absent "State" reads as -1. Those defaults differ from
        // TimeLapse's 1.
        QCOMPARE(nodes.at(1).MouseValue, 0);
        QCOMPARE(nodes.at(1).State, -1);

        // A "Macro" member that is an object, not an array, gives no nodes and a count of 0.
        writeRaw(path, R"({"Macro":{"ValueType":3}})");
        QVERIFY(m_json.getMacroNodeList(path).isEmpty());
        QCOMPARE(m_json.getMacroNodeCount(path), 0);
    }

    void macroNodeRoundTrip()
    {
        const QString path = macroFile("round.json");
        // setMacroName creates the missing file, so the node list is written into an existing
        // object.
        QVERIFY(m_json.setMacroName(path, "R"));
        QList<MacroNode> nodes;
        for (int i = 0; i < 3; ++i) {
            MacroNode n;
            n.ValueType = i == 2 ? 6 : 3;
            n.MouseValue = -1 - i;
            n.KeyValue = 0x41 + i;
            n.TimeLapse = 100 * i;
            n.CoordinateX = i * 7;
            n.CoordinateY = -i * 9;
            n.State = i % 2;
            // The non-ASCII text checks that node text survives the JSON write and read unchanged.
            n.Text = QStringLiteral("键 %1").arg(i);
            nodes.append(n);
        }
        QVERIFY(m_json.setMacroNodeList(path, nodes));
        QCOMPARE(m_json.getMacroNodeList(path), nodes);
        QCOMPARE(m_json.getMacroName(path), QStringLiteral("R"));
        const QJsonArray array = JsonHandle::TurnMacroNodeListToJsonArray(nodes);
        // Every node is written with all eight members in sorted key order, even a node whose
        // values look like a default.
        QCOMPARE(array.at(1).toObject().keys(), (QStringList{"CoordinateX", "CoordinateY", "KeyValue", "MouseValue",
                                                             "State", "Text", "TimeLapse", "ValueType"}));
    }

    void macroSetters_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>" = no file
        QTest::addColumn<bool>("written");
        QTest::addColumn<QByteArray>("expected"); // file afterwards
        QTest::addColumn<bool>("nodeListWritten");
        // setMacroName replaces a missing, empty or unparsable file with a new object, but refuses
        // an array. setMacroNodeList writes only into an existing object.
        QTest::newRow("missing") << QByteArray("<missing>") << true << QByteArray(R"({"Name":"N"})") << false;
        QTest::newRow("empty") << QByteArray() << true << QByteArray(R"({"Name":"N"})") << false;
        QTest::newRow("unparsable") << QByteArray("{{") << true << QByteArray(R"({"Name":"N"})") << false;
        QTest::newRow("array") << QByteArray("[1]") << false << QByteArray("[1]") << false;
        QTest::newRow("object") << QByteArray(R"({"MacroType":4,"Name":"old","Other":[1]})") << true
                                << QByteArray(R"({"MacroType":4,"Name":"N","Other":[1]})") << true;
    }
    void macroSetters()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, written);
        QFETCH(QByteArray, expected);
        QFETCH(bool, nodeListWritten);
        const QString path = macroFile("set.json");
        if (content != "<missing>")
            writeRaw(path, content);
        const QByteArray before = readAll(path);
        // When the node list is refused, the file is neither created nor changed.
        QCOMPARE(m_json.setMacroNodeList(path, {MacroNode()}), nodeListWritten);
        if (!nodeListWritten) {
            QCOMPARE(QFileInfo::exists(path), content != "<missing>");
            QCOMPARE(readAll(path), before);
        }
        // Start again from the same content for the single-member setter.
        if (content != "<missing>")
            writeRaw(path, content);
        QCOMPARE(m_json.setMacroName(path, "N"), written);
        QCOMPARE(readAll(path), expected);
    }

    // The macro page's one write: a missing file is created, an object keeps
    // what it is not given, and anything else that is there is left alone.
    void updateMacroMembers_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>" = no file
        QTest::addColumn<bool>("written");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("missing") << QByteArray("<missing>") << true << QByteArray(R"({"Name":"N","RepeatTimes":3})");
        QTest::newRow("object") << QByteArray(R"({"MacroType":4,"Name":"old"})") << true
                                << QByteArray(R"({"MacroType":4,"Name":"N","RepeatTimes":3})");
        // Unlike setMacroName, this call refuses empty and unparsable files and leaves their bytes
        // exactly as they were.
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
        QTest::newRow("unparsable") << QByteArray("{{") << false << QByteArray("{{");
        QTest::newRow("array") << QByteArray("[1]") << false << QByteArray("[1]");
    }
    void updateMacroMembers()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, written);
        QFETCH(QByteArray, expected);
        const QString path = macroFile("update.json");
        QFile::remove(path);
        if (content != "<missing>")
            writeRaw(path, content);
        QCOMPARE(m_json.updateMacroMembers(path, {{"Name", "N"}, {"RepeatTimes", 3}}), written);
        QCOMPARE(readAll(path), expected);
    }

    void eachSetterWritesItsMember_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("MacroType") << "MacroType";
        QTest::newRow("RepeatTimes") << "RepeatTimes";
        QTest::newRow("MacroLength") << "MacroLength";
        QTest::newRow("IgnoreDelayTime") << "IgnoreDelayTime";
    }
    void eachSetterWritesItsMember()
    {
        QFETCH(QString, key);
        const QString path = macroFile(key + ".json");
        writeRaw(path, R"({"Name":"keep"})");
        bool ok = false;
        if (key == "MacroType")
            ok = m_json.setMacroType(path, 77);
        else if (key == "RepeatTimes")
            ok = m_json.setRepeatTimes(path, 77);
        else if (key == "MacroLength")
            ok = m_json.setMacroLength(path, 77);
        else
            ok = m_json.setIgnoreDelayTime(path, 77);
        QVERIFY(ok);
        const QJsonObject o = readObject(path);
        QCOMPARE(o.value(key).toInt(), 77);
        QCOMPARE(o.value("Name").toString(), QStringLiteral("keep"));
        const MacroFileData d = m_json.getMacroFile(path);
        // The member set to 77 is added to the defaults of the other three: RepeatTimes defaults
        // to 1 and the rest to 0. That gives 77 + 1 = 78, or 77 when RepeatTimes is the member
        // set.
        QCOMPARE(d.macroType + d.repeatTimes + d.macroLength + d.ignoreDelayTime, 77 + (key == "RepeatTimes" ? 0 : 1));
    }

    void concurrentSettersLoseNothing()
    {
        // Each thread sets its own member over and over; with read-modify-write
        // under one lock per path, every member survives.
        const QString path = macroFile("shared.json");
        QVERIFY(m_json.setMacroName(path, "start"));
        constexpr int kRounds = 25;
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread builds its own JsonHandle, so the locking must work across instances for
            // the same path. The interleaved reads also exercise reading during writes.
            threads.append(QThread::create([path, t] {
                JsonHandle json;
                for (int i = 1; i <= kRounds; ++i) {
                    switch (t) {
                    case 0:
                        json.setMacroType(path, i);
                        break;
                    case 1:
                        json.setRepeatTimes(path, i);
                        break;
                    case 2:
                        json.setMacroLength(path, i);
                        break;
                    default:
                        json.setIgnoreDelayTime(path, i);
                        break;
                    }
                    json.getMacroNodeList(path);
                }
            }));
            threads.last()->start();
        }
        for (QThread *t : threads) {
            // Each thread gets up to 60 seconds; it is deleted only after it has finished.
            QVERIFY(t->wait(60000));
            delete t;
        }
        const MacroFileData d = m_json.getMacroFile(path);
        QVERIFY(d.valid);
        QCOMPARE(d.name, QStringLiteral("start"));
        // Each member must end at 25, the last value its thread wrote, and the name must survive
        // all the rewrites.
        QCOMPARE(d.macroType, kRounds);
        QCOMPARE(d.repeatTimes, kRounds);
        QCOMPARE(d.macroLength, kRounds);
        QCOMPARE(d.ignoreDelayTime, kRounds);
    }

    // --- file safety

    void interruptedWriteKeepsOldContent()
    {
        const QString path = macroFile("atomic.json");
        QVERIFY(m_json.setMacroName(path, "old"));
        const QByteArray old = readAll(path);
        int interrupted = 0;
        QByteArray targetDuringWrite;
        // The hook runs once per write, before the new content replaces the target, and returning
        // false aborts that write.
        KxSafeFile::setBeforeCommitHookForTests([&](const QString &target) {
            // The new content has been written, the target is still the old
            // file; stop here as a crash would.
            if (target == path)
                targetDuringWrite = readAll(target);
            ++interrupted;
            return false;
        });
        // The macro file existed and must keep its content. The profile did not exist and must
        // still not exist after its aborted write.
        QVERIFY(!m_json.setMacroName(path, "new"));
        QVERIFY(!FamilyA::saveMouseData_Dizov(m_json, MouseDataDizov{}, 11, 1));
        // Removing the hook before the checks means a failing comparison cannot leave writes
        // blocked, and init removes it as well.
        KxSafeFile::setBeforeCommitHookForTests(nullptr);
        // Two aborted writes, one per call, show that both storage paths go through the same
        // commit step.
        QCOMPARE(interrupted, 2);
        QCOMPARE(targetDuringWrite, old);
        QCOMPARE(readAll(path), old);
        QCOMPARE(m_json.getMacroName(path), QStringLiteral("old"));
        QVERIFY(!QFileInfo::exists(profile(11, 1)));
        // No temporary files are left behind.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"atomic.json"});
        QVERIFY(QDir(QFileInfo(profile(11, 1)).path()).entryList(QDir::Files).isEmpty());
    }

    void failedWriteIsReported()
    {
        // /proc refuses new files even to root.
        QVERIFY(!m_json.writeJsonFile(QJsonObject{{"a", 1}}, "/proc/kx_test/x.json"));
        QVERIFY(!m_json.setMacroName("/proc/kx_test/x.json", "n"));
        // A folder where the file should be is left alone.
        const QString dirPath = macroFile("isadir.json");
        QVERIFY(QDir().mkpath(dirPath));
        // The path is a folder, so the call fails and the folder is left as a folder.
        QVERIFY(!m_json.setMacroName(dirPath, "n"));
        QVERIFY(QFileInfo(dirPath).isDir());
    }

    void oversizedOrBinaryFileIsInvalid_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Valid JSON, but far larger than any profile: not even loaded.
        QByteArray big = "{\"MouseDataOfGamingMode\":{\"0\":7},\"Pad\":\"";
        // The padding alone is kMaxJsonFileBytes long, so the whole file is larger than the limit.
        big.append(QByteArray(int(KxSafeFile::kMaxJsonFileBytes), 'x'));
        big.append("\"}");
        QTest::newRow("oversized") << big;
        QByteArray binary;
        // 4096 bytes of mixed values, with no valid JSON structure.
        for (int i = 0; i < 4096; ++i)
            binary.append(char((i * 131) & 0xFF));
        QTest::newRow("binary") << binary;
    }
    void oversizedOrBinaryFileIsInvalid()
    {
        QFETCH(QByteArray, content);
        writeRaw(profile(11, 4), content);
        // Both contents read as the default record and an all-zero macro, and each is kept aside
        // byte for byte.
        QCOMPARE(FamilyA::getMouseData_Dizov(m_json, 11, 4), FamilyA::createAOriginalMouseDataFile_Dizov(11));
        QCOMPARE(FamilyA::getMacroData_Dizov(m_json, 11, 4, 0), MacroBlockDizov{});
        QCOMPARE(readAll(keptAside(profile(11, 4)).value(0)), content);
        // Reading the file back never returns more than was written.
        QVERIFY(m_json.readJsonFileBytes(profile(11, 4)).size() <= content.size());
        const QString macro = macroFile("big.json");
        writeRaw(macro, content);
        // The same content in a macro file gives the macro getters' defaults.
        QCOMPARE(m_json.getMacroName(macro), QStringLiteral("ErrorName"));
        QVERIFY(m_json.getMacroNodeList(macro).isEmpty());
    }

    // --- damaged profile files

    void damagedProfileIsKeptAsideAndReported_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // part of what the notice says
        QByteArray big = "{\"MouseDataOfGamingMode\":{\"0\":7},\"Pad\":\"";
        big.append(QByteArray(int(KxSafeFile::kMaxJsonFileBytes), 'x'));
        big.append("\"}");
        // Each kind of damage is checked for family A, type 11, and family B, type 2. An empty
        // file counts as invalid JSON.
        for (int type : {11, 2}) {
            const QString family = type == 11 ? "family A: " : "family B: ";
            QTest::newRow(qPrintable(family + "not JSON"))
                << type << QByteArray(R"({"MouseDataOfGamingMode":{"0":)") << "not valid JSON";
            QTest::newRow(qPrintable(family + "empty")) << type << QByteArray() << "not valid JSON";
            QTest::newRow(qPrintable(family + "array")) << type << QByteArray("[1,2]") << "not a JSON object";
            QTest::newRow(qPrintable(family + "record is a list"))
                << type << QByteArray(R"({"MouseDataOfGamingMode":[1,2,3]})") << "MouseDataOfGamingMode";
            QTest::newRow(qPrintable(family + "macros are a number"))
                << type << QByteArray(R"({"MacroDataOfGamingMode":5})") << "MacroDataOfGamingMode";
            QTest::newRow(qPrintable(family + "a macro is text"))
                << type << QByteArray(R"({"MacroDataOfGamingMode":{"3":"x"}})") << "macro \"3\"";
            QTest::newRow(qPrintable(family + "over the size limit")) << type << big << "larger than";
        }
    }
    void damagedProfileIsKeptAsideAndReported()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // The file is checked as profile 2 of the row's type.
        const QString path = profile(type, 2);
        writeRaw(path, content);
        if (type == 11)
            QCOMPARE(FamilyA::getMouseData_Dizov(m_json, type, 2), FamilyA::createAOriginalMouseDataFile_Dizov(type));
        else
            QCOMPARE(FamilyB::getMouseData_Roroz(m_json, type, 2), FamilyB::createAOriginalMouseDataFile_Roroz(type));

        // The damaged content is kept beside, byte for byte.
        const QStringList kept = keptAside(path);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(kept.first()), content);
        // The user is told which file, why and where it is now.
        const QList<DamagedFileNotice> notices = JsonHandle::takeDamagedFileNotices();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().path, path);
        QCOMPARE(notices.first().keptAs, kept.first());
        QVERIFY2(notices.first().reason.contains(reason), qPrintable(notices.first().reason));

        // Only then are the defaults used: family A reads the missing file as
        // defaults, family B stores them. Nothing is reported twice.
        if (type == 11) {
            QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(FamilyA::getMouseData_Dizov(m_json, type, 2), FamilyA::createAOriginalMouseDataFile_Dizov(type));
        } else {
            // Family B has written its defaults in place of the damaged file, holding only the
            // record member.
            QCOMPARE(readObject(path).keys(), QStringList{"MouseDataOfGamingMode"});
            QCOMPARE(FamilyB::getMouseData_Roroz(m_json, type, 2), FamilyB::createAOriginalMouseDataFile_Roroz(type));
        }
        QVERIFY(JsonHandle::takeDamagedFileNotices().isEmpty());
        // The second read neither makes a second kept copy nor a second notice.
        QCOMPARE(keptAside(path).size(), 1);
    }

    void savingOverDamagedProfileKeepsItAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"MouseDataOfGamingMode\":");
        QTest::newRow("record is text") << QByteArray(R"({"MouseDataOfGamingMode":"x"})");
    }
    void savingOverDamagedProfileKeepsItAside()
    {
        QFETCH(QByteArray, content);
        writeRaw(profile(11, 5), content);
        MouseDataDizov record = FamilyA::createAOriginalMouseDataFile_Dizov(11);
        // A changed byte shows that the saved record, not a default, is what reads back.
        record[9] = 0x42;
        // Saving over a damaged file still moves the old content aside first and reports it once.
        QVERIFY(FamilyA::saveProfile_Dizov(m_json, record, MacroBlocksDizov{}, 11, 5));
        QCOMPARE(FamilyA::getMouseData_Dizov(m_json, 11, 5), record);
        QCOMPARE(readAll(keptAside(profile(11, 5)).value(0)), content);
        QCOMPARE(JsonHandle::takeDamagedFileNotices().size(), 1);
    }

    void validProfileWithExtraMemberIsKept_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("small") << 200;
        QTest::newRow("half the limit") << int(KxSafeFile::kMaxJsonFileBytes / 2);
        // A file of exactly kMaxJsonFileBytes bytes is still loaded, so the limit is inclusive.
        QTest::newRow("at the limit") << int(KxSafeFile::kMaxJsonFileBytes);
    }
    void validProfileWithExtraMemberIsKept()
    {
        QFETCH(int, bytes);
        const QByteArray content = profileWithExtraMember(bytes);
        QCOMPARE(content.size(), bytes);
        writeRaw(profile(11, 2), content);
        // Byte 0 comes from the file's record. The unknown member does not mark the file as
        // damaged, and the file stays untouched.
        QCOMPARE(int(FamilyA::getMouseData_Dizov(m_json, 11, 2)[0]), 7);
        QCOMPARE(FamilyA::getMacroData_Dizov(m_json, 11, 2, 0), MacroBlockDizov{});
        QCOMPARE(readAll(profile(11, 2)), content);
        QVERIFY(keptAside(profile(11, 2)).isEmpty());
        QVERIFY(JsonHandle::takeDamagedFileNotices().isEmpty());
    }

    void saveNeverWritesWhatCouldNotBeReadBack()
    {
        // Saving 14 macros into a profile near the limit would cross it: the
        // save fails and the file stays as it was.
        const QByteArray content = profileWithExtraMember(int(KxSafeFile::kMaxJsonFileBytes) - 100);
        writeRaw(profile(11, 3), content);
        MacroBlocksDizov macros{};
        // 300 event bytes, 100 events, give a block of size 304. Each byte is written as a number
        // and a comma, which adds far more than the 100 bytes of headroom.
        macros[0] = macroBlock(1, QByteArray(300, '\x01'));
        QVERIFY(!FamilyA::saveProfile_Dizov(m_json, FamilyA::createAOriginalMouseDataFile_Dizov(11), macros, 11, 3));
        QCOMPARE(readAll(profile(11, 3)), content);
    }

    void readBoundedStatus()
    {
        const QString path = m_root.path() + "/bounded.bin";
        writeRaw(path, QByteArray(11, 'a'));
        // The limit is inclusive: 11 bytes pass a limit of 11.
        QVERIFY(KxSafeFile::readBounded(path, 11).ok());
        QCOMPARE(KxSafeFile::readBounded(path, 10).status, KxSafeFile::ReadStatus::TooLarge);
        // When the file is too large, no data is returned at all, not even a truncated part.
        QVERIFY(KxSafeFile::readBounded(path, 10).data.isEmpty());
        QCOMPARE(KxSafeFile::readBounded(path + "x").status, KxSafeFile::ReadStatus::Missing);
        // Without a limit the default applies. A missing path gives Missing and a folder gives
        // Unreadable.
        QCOMPARE(KxSafeFile::readBounded(m_root.path()).status, KxSafeFile::ReadStatus::Unreadable);
    }

    // --- other

    void jsonArrayAt()
    {
        const QString path = m_root.path() + "/lang.json";
        writeRaw(path, R"([["a","b"],["c","d"],5])");
        QCOMPARE(m_json.getJsonArrayAt(path, 1), (QJsonArray{"c", "d"}));
        // Index 2 is the number 5, not an array, so it gives an empty array like the indices out
        // of range.
        QVERIFY(m_json.getJsonArrayAt(path, 2).isEmpty());
        QVERIFY(m_json.getJsonArrayAt(path, 3).isEmpty());
        QVERIFY(m_json.getJsonArrayAt(path, -1).isEmpty());
        writeRaw(path, R"({"a":[1]})");
        QVERIFY(m_json.getJsonArrayAt(path, 0).isEmpty());
        writeRaw(path, "[[1],");
        // The debug line "NoArray" is expected here; ignoreMessage silences it, and the test fails
        // if it is not logged.
        QTest::ignoreMessage(QtDebugMsg, "NoArray");
        QVERIFY(m_json.getJsonArrayAt(path, 0).isEmpty());
    }

    void metaTypes()
    {
        registerMacroNodeMetaTypes();
        // After registration, both MacroNode and QList<MacroNode> are known by name, and a
        // QVariant carries a list back unchanged.
        QVERIFY(QMetaType::type("MacroNode") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("QList<MacroNode>") != QMetaType::UnknownType);
        MacroNode n;
        n.Text = "x";
        const QVariant v = QVariant::fromValue(QList<MacroNode>{n});
        QCOMPARE(v.value<QList<MacroNode>>().value(0), n);
    }

    // --- legacy family A profiles

    void legacyConversion()
    {
        const QString afile = currentConfigMouseLocalFilePath(11);
        const QString original = m_root.path() + "/ConfigFiles/MouseFile/kx520/OriginalFile/Config0.txt";

        // Profile 1: record, macro 0 (two events), macro 5 (size not 4 + 3n),
        // macro 13 (one event).
        QByteArray p1;
        for (int i = 0; i < 128; ++i)
            p1.append(char(i ^ 0x5A));
        // m0 has size 10 = 4 + 3 × 2. m5 has size 6, which is not 4 + 3n, so it converts to an
        // empty macro. m13 has size 7, one event.
        const QByteArray m0 = hex("0a 00 02 00 65 00 04 00 00 04");
        const QByteArray m5 = hex("06 00 01 00 01 02");
        const QByteArray m13 = hex("07 00 01 00 01 00 05");
        p1 += legacyLengths({{0, quint32(m0.size())}, {5, quint32(m5.size())}, {13, quint32(m13.size())}});
        // The legacy layout is the 128-byte record, the 56-byte length table, and then the macros
        // back to back in position order.
        p1 += m0 + m5 + m13;
        writeRaw(afile + "/Config1.txt", p1);

        // Profile 2: a length that runs past the end of the file.
        writeRaw(afile + "/Config2.txt", QByteArray(128, '\x11') + legacyLengths({{0, 500}}) + QByteArray(20, '\x01'));

        // Profile 3: too short for the record and the lengths.
        writeRaw(afile + "/Config3.txt", QByteArray(100, '\x01'));
        // Profile 4: a length above one macro block.
        writeRaw(afile + "/Config4.txt", QByteArray(128, '\x22') + legacyLengths({{1, 5000}}) + QByteArray(5000, '\0'));

        // Config0.txt holds a record and an empty length table; the conversion removes it.
        writeRaw(original, QByteArray(184, '\0'));

        // The call returns false because some legacy files were damaged, yet profile 1 is still
        // converted.
        QVERIFY(!FamilyA::TurnOldTxtFileToNewJsonFile(m_json, 11));

        QVERIFY(!QFileInfo::exists(original));
        QVERIFY(!QFileInfo::exists(afile + "/Config1.txt"));
        QCOMPARE(bytesOf(FamilyA::getMouseData_Dizov(m_json, 11, 1)), p1.left(128));
        QCOMPARE(bytesOf(FamilyA::getMacroData_Dizov(m_json, 11, 1, 0)).left(m0.size()), m0);
        QCOMPARE(FamilyA::getMacroData_Dizov(m_json, 11, 1, 5), MacroBlockDizov{});
        QCOMPARE(bytesOf(FamilyA::getMacroData_Dizov(m_json, 11, 1, 13)).left(m13.size()), m13);
        // All 14 family A positions are written, including the empty and the refused ones.
        QCOMPARE(readObject(profile(11, 1)).value("MacroDataOfGamingMode").toObject().size(), 14);

        // Damaged files are left for the user and converted into nothing.
        for (int n : {2, 3, 4}) {
            QVERIFY(QFileInfo::exists(afile + QStringLiteral("/Config%1.txt").arg(n)));
            QVERIFY(!QFileInfo::exists(profile(11, n)));
        }
        // No legacy file exists for profile 5, so no profile is created for it.
        QVERIFY(!QFileInfo::exists(profile(11, 5)));
    }

    void strayLegacyFileNeverOverwritesProfile()
    {
        const QString afile = currentConfigMouseLocalFilePath(11);
        // Profile 1 only exists as a legacy file: converted. Profile 2 exists in
        // both forms: the JSON file is the one in use and stays.
        const QByteArray legacy = QByteArray(128, '\x33') + legacyLengths({});
        writeRaw(afile + "/Config1.txt", legacy);
        writeRaw(afile + "/Config2.txt", legacy);
        MouseDataDizov inUse = FamilyA::createAOriginalMouseDataFile_Dizov(11);
        inUse[20] = 0x77;
        QVERIFY(FamilyA::saveMouseData_Dizov(m_json, inUse, 11, 2));
        const QByteArray before = readAll(profile(11, 2));

        FamilyA::TurnOldTxtFileToNewJsonFile(m_json, 11);

        // Profile 1 exists only in the legacy file, so it is converted and the legacy file
        // removed. Profile 2's JSON file and its legacy copy are both left byte for byte.
        QCOMPARE(bytesOf(FamilyA::getMouseData_Dizov(m_json, 11, 1)), QByteArray(128, '\x33'));
        QVERIFY(!QFileInfo::exists(afile + "/Config1.txt"));
        QCOMPARE(readAll(profile(11, 2)), before);
        QCOMPARE(readAll(afile + "/Config2.txt"), legacy);
    }

    void legacyConversionNeedsProfileOne()
    {
        const QString afile = currentConfigMouseLocalFilePath(7);
        writeRaw(afile + "/Config2.txt", QByteArray(184, '\0'));
        // With only a Config2.txt for type 7, the call returns true but converts nothing and
        // leaves the legacy file.
        QVERIFY(FamilyA::TurnOldTxtFileToNewJsonFile(m_json, 7));
        QVERIFY(QFileInfo::exists(afile + "/Config2.txt"));
        QVERIFY(!QFileInfo::exists(profile(7, 2)));
    }
};

// Runs without a GUI. The .moc include is needed because the Q_OBJECT class is declared in this
// .cpp.
QTEST_GUILESS_MAIN(TestJsonHandle)
#include "tst_jsonhandle.moc"
