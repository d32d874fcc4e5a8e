// The version check: its decisions as a table, and the whole way against
// kxservice on a loopback port (the operator's versions.json and images/),
// down to the image stored on disk.
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "model/mousetype.h"
#include "nuc123image.h"
#include "service/kxservice.h"
#include "servicedatabase.h"
#include "storage/paths.h"
#include "update/imagedownload.h"
#include "update/versioncheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Upper bound in milliseconds for every spy wait in ask() and download(); a missing answer fails
// the test after 20 s instead of hanging it.
constexpr int kWaitMs = 20000;
// Mouse type used for the KX520 throughout; modelFirmwareKey(11) has to reach the
// kx520-firmware-ps entry, since the answer's announced size must equal m_image.
constexpr int kKx520 = 11;

// Creates the parent folders first so callers can name files in folders that do not exist yet; a
// failed open fails the running test through QVERIFY and returns from this helper without writing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a missing file fails the byte
// comparison instead of throwing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Runs one KxService for the whole run, serving versions.json and images/ from m_serviceDir, while
// the client's data root points at m_clientDir, so stored images land in a throwaway folder.
class TestVersionCheck : public QObject
{
    Q_OBJECT
    QTemporaryDir m_clientDir;
    // Data folder of the service: initTestCase writes versions.json and the images/ files here
    // before the service starts.
    QTemporaryDir m_serviceDir;
    std::unique_ptr<KxService> m_service;
    // Published as images/kx520-41.bin; the end-to-end and refusal tests compare stored bytes
    // against it.
    QByteArray m_image = nuc123Image(5000);

    struct Answer {
        // -99 is never a real answer code; it stays when no sigLastVersionRet arrives within
        // kWaitMs.
        int code = -99;
        QString msg, version, path, date;
        // Left default when the service announced no image; the software check relies on its size
        // being -1 then.
        VersionCheck::Expected expected;
    };
    // Both spies exist before the request, so a signal emitted during the call itself is already
    // recorded.
    Answer ask(bool software, const QString &key)
    {
        LastVersion client;
        QSignalSpy image(&client, &LastVersion::sigLastVersionImage);
        QSignalSpy spy(&client, &LastVersion::sigLastVersionRet);
        if (software)
            client.ZtLastSoftwareVersionJson(key);
        else
            client.ZtLastFirmVersionJson(key);
        Answer a;
        // Waits only when nothing was recorded yet; waiting after a synchronous emit would block
        // for a second signal that never comes.
        if (spy.isEmpty() && !spy.wait(kWaitMs))
            return a;
        const QList<QVariant> r = spy.takeFirst();
        // The result signal carries code, message, version, path and date in that order.
        a = {r.at(0).toInt(), r.at(1).toString(), r.at(2).toString(), r.at(3).toString(), r.at(4).toString(), {}};
        // The image signal brings the announced size and SHA-256 hex used later by storeDownload.
        if (!image.isEmpty())
            a.expected = {image.at(0).at(0).toLongLong(), image.at(0).at(1).toString()};
        return a;
    }
    struct Download {
        int status = -1;
        QByteArray body;
        QString error;
    };
    // On timeout the default Download has status -1, which fails every status comparison.
    Download download(const QString &url)
    {
        ImageDownload d;
        QSignalSpy spy(&d, &ImageDownload::finished);
        d.start(QUrl(url));
        if (spy.isEmpty() && !spy.wait(kWaitMs))
            return {};
        return {spy.at(0).at(0).toInt(), spy.at(0).at(1).toByteArray(), spy.at(0).at(2).toString()};
    }

private slots:
    // The override must come after start(), because rootUrl() is only known once the service
    // listens on its loopback port.
    void initTestCase()
    {
        KxPaths::setDataRootOverride(m_clientDir.path());
        const QString images = m_serviceDir.filePath("images/");
        // The file name matches the "image" field of kx520-firmware-ps; tiny.bin feeds the 99-byte
        // refusal test.
        writeFile(images + "kx520-41.bin", m_image);
        writeFile(images + "tiny.bin", nuc123Image(99));
        // kx-software has a downloadUrl and no image, so its answer carries no size or hash.
        QJsonObject versions{
            {"kx-software", QJsonObject{{"version", "2.1.0"},
                                        {"downloadUrl", "https://example.com/kx-2.1.0.deb"},
                                        {"versionDate", "2026-12-01"}}},
            {"kx520-firmware-ps",
             QJsonObject{{"version", "41"}, {"versionDate", "2026-11-30"}, {"image", "kx520-41.bin"}}},
            {"va440r-firmware-ps", QJsonObject{{"version", "5"}, {"versionDate", "2026-11-01"}, {"image", "tiny.bin"}}},
        };
        writeFile(m_serviceDir.filePath("versions.json"), QJsonDocument(versions).toJson());
        KxService::Options o;
        o.dataDir = m_serviceDir.path();
        o.database = testServiceDatabase();
        m_service = std::make_unique<KxService>(o);
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
        ServiceUrl::setOverride(m_service->rootUrl());
    }
    void cleanupTestCase() { m_service.reset(); }

    // Current version is fixed at 2.0.0. Warning 1 only when newer, not asked and not muted; 52
    // whenever asked and the server differs, even older or muted; 53 when asked and equal or
    // empty; 54 when asked after a failure; 0 otherwise.
    void softwareWarning_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("notRemind");
        QTest::addColumn<int>("warning");
        QTest::newRow("newer, unasked") << 0 << "2.1.0" << false << false << 1;
        QTest::newRow("newer, unasked, not to be reminded") << 0 << "2.1.0" << false << true << 0;
        QTest::newRow("newer, asked, not to be reminded") << 0 << "2.1.0" << true << true << 52;
        QTest::newRow("older also differs") << 0 << "1.0.0" << true << false << 52;
        QTest::newRow("equal, asked") << 0 << "2.0.0" << true << false << 53;
        QTest::newRow("equal, unasked") << 0 << "2.0.0" << false << false << 0;
        QTest::newRow("empty, asked") << 0 << "" << true << false << 53;
        QTest::newRow("empty, unasked") << 0 << "" << false << false << 0;
        QTest::newRow("failure, asked") << -1 << "" << true << false << 54;
        QTest::newRow("failure, unasked") << -1 << "" << false << false << 0;
    }
    void softwareWarning()
    {
        QFETCH(int, code);
        QFETCH(QString, server);
        QFETCH(bool, asked);
        QFETCH(bool, notRemind);
        QFETCH(int, warning);
        QCOMPARE(VersionCheck::softwareWarning(code, server, QStringLiteral("2.0.0"), asked, notRemind), warning);
    }

    // A non-zero code gives 9 whatever the versions; otherwise any different number offers 34,
    // even a lower one ("10" against 32), and equal gives 11. "abc" reads as 0, so against mouse
    // version 0 it counts as equal.
    void firmwareWarning_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("mouse");
        QTest::addColumn<int>("warning");
        QTest::newRow("newer") << 0 << "41" << 32 << 34;
        QTest::newRow("lower also offers") << 0 << "10" << 32 << 34;
        QTest::newRow("equal") << 0 << "32" << 32 << 11;
        QTest::newRow("not a number reads as 0") << 0 << "abc" << 0 << 11;
        QTest::newRow("failure") << 10001 << "" << 32 << 9;
    }
    void firmwareWarning()
    {
        QFETCH(int, code);
        QFETCH(QString, server);
        QFETCH(int, mouse);
        QFETCH(int, warning);
        QCOMPARE(VersionCheck::firmwareWarning(code, server, mouse), warning);
    }

    // Type 3 gives 25 at version 3, 26 at 9 and 0 from 10; the KX520 needs 32, so 31 gives 26;
    // type 13 at 12 gives 26; type 7 never warns.
    void outdatedFirmware_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("warning");
        QTest::newRow("type 3 with 3: repair") << 3 << 3 << 25;
        QTest::newRow("type 3 with 9: update") << 3 << 9 << 26;
        QTest::newRow("type 3 with 10: none") << 3 << 10 << 0;
        QTest::newRow("KX520 with 31") << kKx520 << 31 << 26;
        QTest::newRow("KX520 with 32") << kKx520 << 32 << 0;
        QTest::newRow("RA440 with 12") << 13 << 12 << 26;
        QTest::newRow("VA440R has no minimum") << 7 << 0 << 0;
    }
    void outdatedFirmware()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(int, warning);
        QCOMPARE(outdatedFirmwareWarning(type, version), warning);
    }

    // The path reported for software is the announced downloadUrl itself; nothing is downloaded
    // here.
    void softwareCheckAgainstTheService()
    {
        const Answer a = ask(true, QStringLiteral("kx"));
        QCOMPARE(a.code, 0);
        QCOMPARE(a.version, QStringLiteral("2.1.0"));
        QCOMPARE(a.path, QStringLiteral("https://example.com/kx-2.1.0.deb"));
        QCOMPARE(a.expected.size, -1); // no image of ours: nothing to check
    }

    // kx420 has no entry in versions.json; excluding -99 proves an answer did arrive, and its code
    // must select warning 9.
    void unknownKeyIsAFailure()
    {
        const Answer a = ask(false, QStringLiteral("kx420"));
        QVERIFY(a.code != 0 && a.code != -99);
        QCOMPARE(VersionCheck::firmwareWarning(a.code, a.version, 8), int(VersionCheck::kFirmwareCheckFailed));
        QVERIFY(!a.msg.isEmpty()); // the server's words reach warning 9
    }

    // Walks the whole route: the service derives size and hash from images/kx520-41.bin, the image
    // is fetched from the path, checked and written as Nuc123.bin next to versiondate.txt holding
    // the announced date.
    void firmwareIsDownloadedCheckedAndStored()
    {
        const Answer a = ask(false, modelFirmwareKey(kKx520));
        QCOMPARE(a.code, 0);
        // Server version 41 differs from mouse version 32, so the update is offered.
        QCOMPARE(VersionCheck::firmwareWarning(a.code, a.version, 32), int(VersionCheck::kFirmwareUpdateOffered));
        QCOMPARE(a.expected.size, qint64(m_image.size()));
        QCOMPARE(a.expected.sha256,
                 QString::fromLatin1(QCryptographicHash::hash(m_image, QCryptographicHash::Sha256).toHex()));
        const Download d = download(a.path);
        QCOMPARE(d.status, 200);
        // An empty string means stored; any text is the reason for refusal.
        QCOMPARE(VersionCheck::storeDownload(kKx520, d.status, d.body, a.expected, a.date), QString());
        const QString folder = VersionCheck::imageFolder(kKx520, false);
        QCOMPARE(folder, m_clientDir.path() + "/Update/Clouds/kx520");
        QCOMPARE(readFile(folder + "/Nuc123.bin"), m_image);
        QCOMPARE(readFile(folder + "/versiondate.txt"), QByteArray("2026-11-30"));
    }

    // Each row must be refused for a NUC123 model: 99 bytes is one below the accepted 100, non-200
    // statuses are refused even with a valid body, 0x20001 is one byte over the flash, and a
    // mismatching announced size or hash is refused.
    void refusedDownloadsKeepThePreviousImage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha256");
        const QByteArray good = nuc123Image(300, 0x21, 0x22);
        const QString goodHash =
            QString::fromLatin1(QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex());
        QTest::newRow("99 bytes") << 200 << nuc123Image(99) << qint64(-1) << QString();
        QTest::newRow("error status with a body") << 404 << good << qint64(-1) << QString();
        QTest::newRow("server error") << 500 << good << qint64(-1) << QString();
        QTest::newRow("not a vector table") << 200 << QByteArray(300, 'x') << qint64(-1) << QString();
        QTest::newRow("larger than the flash") << 200 << nuc123Image(0x20001) << qint64(-1) << QString();
        QTest::newRow("size differs") << 200 << good << qint64(301) << goodHash;
        QTest::newRow("hash differs") << 200 << good << qint64(300) << QString(64, QLatin1Char('0'));
    }
    void refusedDownloadsKeepThePreviousImage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, size);
        QFETCH(QString, sha256);
        // The folder already holds m_image, so the comparison afterwards proves a refusal leaves
        // the previous file untouched.
        const QString file = VersionCheck::imageFolder(kKx520, false) + "/Nuc123.bin";
        writeFile(file, m_image);
        QVERIFY(!VersionCheck::storeDownload(kKx520, status, body, {size, sha256}, "x").isEmpty());
        QCOMPARE(readFile(file), m_image);
    }

    // Tool images skip the vector-table check, so they are stored only when both size and hash
    // were announced, both match, and the body stays within kMaxToolImageBytes.
    void makersToolImagesAreCheckedByTheirAnnouncement_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<bool>("stored");
        // The maker's format: no vector table, which only a NUC123 image needs.
        const QByteArray tool = QByteArray("MTP\x01") + QByteArray(4000, 'm');
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(tool, QCryptographicHash::Sha256).toHex());
        QTest::newRow("announced size and hash") << tool << qint64(tool.size()) << hash << true;
        QTest::newRow("hash differs") << tool << qint64(tool.size()) << QString(64, QLatin1Char('0')) << false;
        QTest::newRow("size differs") << tool << qint64(tool.size() + 1) << hash << false;
        QTest::newRow("nothing announced") << tool << qint64(-1) << QString() << false;
        QTest::newRow("no hash announced") << tool << qint64(tool.size()) << QString() << false;
        // One byte over the cap, with a matching size and hash, so only the cap can cause the
        // refusal.
        const QByteArray huge(int(VersionCheck::kMaxToolImageBytes) + 1, 'm');
        QTest::newRow("over the cap") << huge << qint64(huge.size())
                                      << QString::fromLatin1(
                                             QCryptographicHash::hash(huge, QCryptographicHash::Sha256).toHex())
                                      << false;
    }
    void makersToolImagesAreCheckedByTheirAnnouncement()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, size);
        QFETCH(QString, sha256);
        QFETCH(bool, stored);
        // Type 2 does not flash through the NUC123, so its file is UpdateCodeTool.mtp rather than
        // Nuc123.bin.
        const int kx420 = 2; // updated by the maker's tool
        QVERIFY(!flashesThroughNuc123(kx420));
        const QString file = VersionCheck::imageFolder(kx420, false) + "/UpdateCodeTool.mtp";
        // Sentinel content that must survive every refused row.
        writeFile(file, "previous");
        const QString problem = VersionCheck::storeDownload(kx420, 200, body, {size, sha256}, "2026-01-01");
        QCOMPARE(problem.isEmpty(), stored);
        QCOMPARE(readFile(file), stored ? body : QByteArray("previous"));
    }

    // 100 bytes with no announcement at all is accepted for type 7, the lower edge of the NUC123
    // size check.
    void hundredBytesAreStored()
    {
        const QByteArray image = nuc123Image(100);
        QCOMPARE(VersionCheck::storeDownload(7, 200, image, {}, "d"), QString());
        QCOMPARE(readFile(VersionCheck::imageFolder(7, false) + "/Nuc123.bin"), image);
    }

    // The service serves tiny.bin with status 200; the refusal comes only from storeDownload's
    // size check.
    void ninetyNineByteImageFromTheServerIsRefused()
    {
        const Answer a = ask(false, QStringLiteral("va440r"));
        QCOMPARE(a.code, 0);
        const Download d = download(a.path);
        QCOMPARE(d.status, 200);
        QCOMPARE(d.body.size(), 99);
        QVERIFY(!VersionCheck::storeDownload(7, d.status, d.body, a.expected, a.date).isEmpty());
    }

    // A file absent from images/ answers 404, and storeDownload refuses it even with nothing
    // announced.
    void missingImageIs404AndNotStored()
    {
        const Download d = download(m_service->rootUrl() + "/images/none.bin");
        QCOMPARE(d.status, 404);
        QVERIFY(!VersionCheck::storeDownload(kKx520, d.status, d.body, {}, "x").isEmpty());
    }

    void keysAndFileNamesComeFromTheModelTable()
    {
        QCOMPARE(modelFirmwareKey(15), QStringLiteral("ru520vo"));
        QCOMPARE(VersionCheck::imageFileName(15), QStringLiteral("Nuc123.bin"));
        QCOMPARE(VersionCheck::imageFileName(2), QStringLiteral("UpdateCodeTool.mtp"));
        QVERIFY(ImageDownload::urlProblem(QUrl("http://127.0.0.1:1/x")).isEmpty());
        QVERIFY(!ImageDownload::urlProblem(QUrl("http://example.com/x")).isEmpty());
    }
};

// Runs with a core application and no GUI; its event loop lets QSignalSpy::wait deliver the
// service and download signals.
QTEST_GUILESS_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
