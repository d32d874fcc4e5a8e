// The hidapi back end where it can be checked without a mouse: where report
// descriptors are read from, enumeration on this machine, opening a node that
// is not there, and the expansion of one node into its collections.
#include "platform/hidapibackend.h"

#include <QtTest>

#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(HidInterfaceInfo)

class TestHidapiBackend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void descriptorPath_data();
    void descriptorPath();
    void enumerationIsConsistent();
    void openMissingNode();
    void oneEntryPerCollection();
    void descriptorsAreReadOncePerPresentDevice_data();
    void descriptorsAreReadOncePerPresentDevice();
    void listingWhileAnotherThreadOpens();
};

namespace {
HidInterfaceInfo node(const QString &path, USHORT pid, const QString &serial = QString())
{
    HidInterfaceInfo i;
    i.path = path;
    i.vendorId = 0x1234;
    i.productId = pid;
    i.serialNumber = serial;
    return i;
}
} // namespace

// The scan lists every HID node each second; sysfs is read for a node only
// when it is new, or no longer the device it was.
void TestHidapiBackend::descriptorsAreReadOncePerPresentDevice_data()
{
    QTest::addColumn<HidInterfaceInfo>("second");
    QTest::addColumn<bool>("unplugInBetween");
    QTest::addColumn<int>("reads");
    QTest::newRow("same device again") << node("/dev/hidraw1", 0x10) << false << 1;
    QTest::newRow("other product on the node") << node("/dev/hidraw1", 0x11) << false << 2;
    QTest::newRow("other serial on the node") << node("/dev/hidraw1", 0x10, "B") << false << 2;
    QTest::newRow("replugged between listings") << node("/dev/hidraw1", 0x10) << true << 2;
    QTest::newRow("another node") << node("/dev/hidraw2", 0x10) << false << 2;
}

void TestHidapiBackend::descriptorsAreReadOncePerPresentDevice()
{
    QFETCH(HidInterfaceInfo, second);
    QFETCH(bool, unplugInBetween);
    QFETCH(int, reads);
    HidDescriptorCache cache;
    int count = 0;
    const QByteArray bytes("\x05\x01", 2);
    auto read = [&] {
        ++count;
        return bytes;
    };
    QCOMPARE(cache.descriptor(node("/dev/hidraw1", 0x10), read), bytes);
    cache.retainOnly({"/dev/hidraw1"});
    if (unplugInBetween)
        cache.retainOnly({});
    QCOMPARE(cache.descriptor(second, read), bytes);
    QCOMPARE(count, reads);
    // An unreadable node is asked again next time rather than remembered as empty.
    int failed = 0;
    cache.descriptor(node("/dev/hidraw9", 0x10), [&] {
        ++failed;
        return QByteArray();
    });
    cache.descriptor(node("/dev/hidraw9", 0x10), [&] {
        ++failed;
        return QByteArray();
    });
    QCOMPARE(failed, 2);
}

// The presence scan lists devices on its thread while the coordinator opens one
// on another. hidapi's error string for device-less calls is global and not
// locked: unserialised, this aborts the process ("double free") within a few
// thousand rounds. A folder exists, so hidapi is really asked to open it (and
// fails, setting that string).
void TestHidapiBackend::listingWhileAnotherThreadOpens()
{
    auto backend = hidapiBackend();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.path();
    constexpr int kRounds = 10000;
    std::atomic<int> opened{0};
    std::thread lister([&] {
        for (int i = 0; i < kRounds; ++i)
            backend->enumerate();
    });
    std::thread opener([&] {
        for (int i = 0; i < kRounds; ++i) {
            HidOpenResult r = backend->open(path);
            if (r.device)
                ++opened;
        }
    });
    lister.join();
    opener.join();
    QCOMPARE(opened.load(), 0); // a folder is no HID device
}

void TestHidapiBackend::descriptorPath_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("sysfs");
    QTest::newRow("hidraw") << "/dev/hidraw3"
                            << "/sys/class/hidraw/hidraw3/device/report_descriptor";
    QTest::newRow("hidraw 12") << "/dev/hidraw12"
                               << "/sys/class/hidraw/hidraw12/device/report_descriptor";
    QTest::newRow("not hidraw") << "/dev/sda"
                                << "";
    QTest::newRow("traversal") << "/dev/hidraw0/../../etc/passwd"
                               << "";
    QTest::newRow("libusb path") << "1-2:1.0"
                                 << "";
}

void TestHidapiBackend::descriptorPath()
{
    QFETCH(QString, device);
    QFETCH(QString, sysfs);
    QCOMPARE(HidapiBackend::reportDescriptorPath(device), sysfs);
}

void TestHidapiBackend::enumerationIsConsistent()
{
    // Whatever HID devices this machine has (often none): each entry is whole.
    auto backend = hidapiBackend();
    for (const HidInterfaceInfo &i : backend->enumerate()) {
        QVERIFY(!i.path.isEmpty());
        if (i.reportsKnown)
            for (int k = 0; k < 3; ++k)
                for (const HidReportInfo &r : i.reports[k])
                    QVERIFY(r.length >= 1);
    }
    QVERIFY(backend->enumerate(0xFFFF, 0xFFFE).isEmpty());
}

void TestHidapiBackend::openMissingNode()
{
    HidOpenResult r = hidapiBackend()->open(QStringLiteral("/dev/hidraw-not-there"));
    QVERIFY(!r.device);
    QCOMPARE(r.error, HidOpenError::NotFound);
    QVERIFY(!r.errorText.isEmpty());

    // hidapi itself would crash on a device node that is no hidraw node.
    r = hidapiBackend()->open(QStringLiteral("/dev/null"));
    QVERIFY(!r.device);
    QVERIFY(r.errorText.contains("not a HID device"));
}

void TestHidapiBackend::oneEntryPerCollection()
{
    HidInterfaceInfo base;
    base.path = QStringLiteral("/dev/hidraw7");
    base.vendorId = 0x1209;
    base.productId = 0x0002;
    // consumer control (id 2) and vendor 0xFF00/0x0E (id 0xBA) on one node
    const QByteArray d = QByteArray::fromHex(QByteArray("050c0901a10185021500263c02190 02a3c0275109501 8100c0"
                                                        "0600ff090ea10185ba0901150026ff0075089 51f8102 0902951f9102c0")
                                                 .replace(' ', ""));
    const QVector<HidInterfaceInfo> infos = interfaceInfosFromDescriptor(base, HidReportDescriptor::parse(d));
    QCOMPARE(infos.size(), 2);
    QCOMPARE(int(infos[1].usagePage), 0xFF00);
    QCOMPARE(int(infos[1].usage), 0x0E);
    QCOMPARE(infos[1].outputLength(), 32);
    QCOMPARE(infos[1].path, base.path);
    QCOMPARE(infos[0].inputLength(), 3);
    const QVector<HidInterfaceInfo> none = interfaceInfosFromDescriptor(base, HidReportDescriptor::parse(QByteArray()));
    QCOMPARE(none.size(), 1);
    QVERIFY(!none[0].reportsKnown);
}

QTEST_GUILESS_MAIN(TestHidapiBackend)
#include "tst_hidapibackend.moc"
