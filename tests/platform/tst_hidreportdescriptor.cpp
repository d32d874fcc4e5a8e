// The report-descriptor parser on descriptors as real devices send them, and
// on broken ones.
#include "platform/hid.h"
#include "platform/hidreportdescriptor.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
// Decodes a hex string into the bytes a device would send.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// Gaming mouse, one interface, several report ids: pointer (1), consumer (2),
// system control (3), vendor feature (4).
const char kMultiIdMouse[] =
    "05010902a1018501" // Generic Desktop / Mouse / Collection(Application) / Report ID 1
    "0901a1000509190129101500250195107501810205011601802"
    "6ff7f75109502093009318106" // 16 buttons, X/Y 16 bit relative
    "1581257f750895010938810605"
    "0c0a380295018106c0c0" // wheel, AC pan
    "050c0901a1018502150126ff021901"
    "2aff0275109501 8100c0"                                   // consumer control, 16-bit array
    "05010980a10185031981298315002501750195038102950581 01c0" // system control
    "0600ff0901a101850415002 6ff0075089507 0901b102c0";       // vendor feature, 7 bytes

// The two vendor interfaces of a family B mouse in one collection: a 6-byte
// and a 1032-byte feature report.
const char kVendorFeatures[] =
    "0600ff0901a101"
    "8505 0901 1500 26ff00 7508 9505 b102"
    "8506 0902 1500 26ff00 7508 960704 b102"
    "c0";

// Boot mouse without report ids.
const char kBootMouse[] =
    "05010902a1010901a1000509190129051500250195057501810295017503810105010930093116018026ff7f"
    "751095028106093815812 57f750895018106c0c0";

// Strips the spaces the tables use for grouping before decoding, so a space, even one inside a
// byte pair, does not change the bytes.
QByteArray clean(const char *text)
{
    QByteArray t(text);
    t.replace(' ', "");
    return hex(t.constData());
}
} // namespace

class TestHidReportDescriptor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void realDescriptors_data();
    void realDescriptors();
    void vendorFeatureLengths();
    void pushPopAndExtendedUsage();
    void malformed_data();
    void malformed();
    void neverCrashesOnTruncatedOrRandomInput();
    void interfaceInfoUsesMatchingCollection();
};

void TestHidReportDescriptor::realDescriptors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("collection");
    QTest::addColumn<int>("usagePage");
    QTest::addColumn<int>("usage");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reportId");
    QTest::addColumn<int>("length");

    const QByteArray multi = clean(kMultiIdMouse);
    // Columns: the collection's index in descriptor order, its usage page and usage, the report
    // kind, its report id, and the expected length, which counts the id byte when report ids are
    // used.
    QTest::newRow("pointer id 1") << multi << 0 << 0x01 << 0x02 << int(HidReportKind::Input) << 1 << 9;
    QTest::newRow("consumer id 2") << multi << 1 << 0x0C << 0x01 << int(HidReportKind::Input) << 2 << 3;
    QTest::newRow("system id 3") << multi << 2 << 0x01 << 0x80 << int(HidReportKind::Input) << 3 << 2;
    QTest::newRow("vendor feature id 4") << multi << 3 << 0xFF00 << 0x01 << int(HidReportKind::Feature) << 4 << 8;
    QTest::newRow("boot mouse, no ids") << clean(kBootMouse) << 0 << 0x01 << 0x02 << int(HidReportKind::Input) << 0
                                        << 7;
}

void TestHidReportDescriptor::realDescriptors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, collection);
    QFETCH(int, usagePage);
    QFETCH(int, usage);
    QFETCH(int, kind);
    QFETCH(int, reportId);
    QFETCH(int, length);

    const HidReportDescriptor d = HidReportDescriptor::parse(bytes);
    // d.error explains a failed parse in the test output.
    QVERIFY2(d.ok, qPrintable(d.error));
    QVERIFY(collection < d.collections.size());
    const HidCollectionInfo &c = d.collections.at(collection);
    QCOMPARE(int(c.usagePage), usagePage);
    QCOMPARE(int(c.usage), usage);
    const HidReportInfo *r = c.find(HidReportKind(kind), BYTE(reportId));
    QVERIFY(r);
    QCOMPARE(r->length, length);
    // numbered is checked against the row: the boot mouse, with report id 0, is the descriptor
    // without ids.
    QCOMPARE(d.numbered, reportId != 0);
}

void TestHidReportDescriptor::vendorFeatureLengths()
{
    const HidReportDescriptor d = HidReportDescriptor::parse(clean(kVendorFeatures));
    QVERIFY2(d.ok, qPrintable(d.error));
    QCOMPARE(d.collections.size(), 1);
    const HidCollectionInfo &c = d.collections.first();
    // Both vendor reports land in one collection as feature reports; maxLength gives the longest,
    // 1032, and 0 for a kind with no report.
    QCOMPARE(c.list(HidReportKind::Feature).size(), 2);
    QCOMPARE(c.find(HidReportKind::Feature, 5)->length, 6);
    QCOMPARE(c.find(HidReportKind::Feature, 6)->length, 1032);
    QCOMPARE(c.maxLength(HidReportKind::Feature), 1032);
    QCOMPARE(c.maxLength(HidReportKind::Input), 0);
    QVERIFY(c.find(HidReportKind::Feature, 5)->valueItems > 0);
}

void TestHidReportDescriptor::pushPopAndExtendedUsage()
{
    // Usage given in the 4-byte form (page in the high word); report size pushed
    // and popped around a 1-bit field.
    const QByteArray bytes = clean("0b0100 00ff a101 8509 7508 9502 a4 7501 9508 8102 b4 8102 c0");
    const HidReportDescriptor d = HidReportDescriptor::parse(bytes);
    QVERIFY2(d.ok, qPrintable(d.error));
    QCOMPARE(int(d.collections.first().usagePage), 0xFF00);
    QCOMPARE(int(d.collections.first().usage), 0x0001);
    // 8 x 1 bit + 2 x 8 bit = 24 bits = 3 bytes, plus the id
    QCOMPARE(d.collections.first().find(HidReportKind::Input, 9)->length, 4);
}

void TestHidReportDescriptor::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row must be refused: ok false and a non-empty error.
    QTest::newRow("truncated item") << clean("0600ff0901a101750896");
    QTest::newRow("pop without push") << clean("0600ff0901a101b4c0");
    QTest::newRow("collection not closed") << clean("0600ff0901a1017508950281 02");
    QTest::newRow("end without collection") << clean("c0");
    QTest::newRow("report id 0") << clean("0600ff0901a1018500c0");
    QTest::newRow("absurd report") << clean("0600ff0901a10177ffffffff97ffffffff8102c0");
    QTest::newRow("truncated long item") << clean("fe0510");
}

void TestHidReportDescriptor::malformed()
{
    QFETCH(QByteArray, bytes);
    const HidReportDescriptor d = HidReportDescriptor::parse(bytes);
    QVERIFY(!d.ok);
    QVERIFY(!d.error.isEmpty());
}

void TestHidReportDescriptor::neverCrashesOnTruncatedOrRandomInput()
{
    const QByteArray full = clean(kMultiIdMouse);
    // Every prefix of a valid descriptor, the empty one included; nothing is checked but that
    // parse returns.
    for (int n = 0; n < full.size(); ++n)
        HidReportDescriptor::parse(full.left(n));
    // A fixed seed makes every run feed the same 2000 inputs, so a failure can be repeated.
    QRandomGenerator rng(1234);
    for (int i = 0; i < 2000; ++i) {
        // Lengths from 0 to 63 bytes.
        QByteArray junk(int(rng.bounded(64)), '\0');
        for (char &c : junk)
            c = char(rng.bounded(256));
        const HidReportDescriptor d = HidReportDescriptor::parse(junk);
        // Whether or not parsing succeeds, every report kept must have a length from 1 to 64 KiB +
        // 1 bytes.
        for (const HidCollectionInfo &c : d.collections)
            for (int k = 0; k < 3; ++k)
                for (const HidReportInfo &r : c.reports[k])
                    QVERIFY(r.length >= 1 && r.length <= 64 * 1024 + 1);
    }
}

void TestHidReportDescriptor::interfaceInfoUsesMatchingCollection()
{
    const HidReportDescriptor d = HidReportDescriptor::parse(clean(kMultiIdMouse));
    HidInterfaceInfo info;
    info.usagePage = 0xFF00;
    info.usage = 0x01;
    // applyReportDescriptor takes the collection whose usage page and usage match info, here the
    // vendor one, which has feature report 4 of 8 bytes and no input report.
    applyReportDescriptor(&info, d);
    QVERIFY(info.reportsKnown);
    QCOMPARE(info.featureLength(), 8);
    QCOMPARE(info.inputLength(), 0);
    QCOMPARE(info.featureValueReportCount(), 1);
    QCOMPARE(int(info.lastFeatureValueReportId()), 4);

    // The pointer collection: only button bits and relative values, no features.
    info.usagePage = 0x01;
    info.usage = 0x02;
    // Applied again to the same info with the pointer's usage: the input length becomes 9 and the
    // feature count drops from 1 to 0, so the earlier collection's values are replaced, not kept.
    applyReportDescriptor(&info, d);
    QCOMPARE(info.inputLength(), 9);
    QCOMPARE(info.featureValueReportCount(), 0);
}

// Parsing needs no GUI application.
QTEST_GUILESS_MAIN(TestHidReportDescriptor)
#include "tst_hidreportdescriptor.moc"
