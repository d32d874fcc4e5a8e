// The cloud runs against kxservice on a loopback port (a backup made from one
// data folder restored into another), and against a fault service that sends
// what a real one never should: hostile archives, error pages, silence.
#include "cloud/archivepack.h"
#include "cloud/archiveunpack.h"
#include "cloud/cloudsync.h"
#include "cloud/filedownloader.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "model/mousetype.h"
#include "service/kxservice.h"
#include "servicedatabase.h"
#include "storage/paths.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>
#include <httplib.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "loopbackhttp.h"

namespace {
// Upper bound for every signal wait in these tests. A run that has not finished by then makes
// waitForRun return its all-default result, so the test fails instead of hanging.
constexpr int kWaitMs = 20000;
// Mouse type that every upload and download below is started for. Its profile folder is the kx520
// path that profileDir() builds.
int kx520() { return mouseTypeForKey(QStringLiteral("kx520")); }

// One entry for makeZip. Tests describe hostile archives with it, such as climbing names, symlinks
// or huge zero-filled entries, without writing anything to disk.
struct ZipEntry {
    QString name;
    QByteArray data;
    // 0100644 marks a regular file. Rows that pass 0120777 make a symlink entry whose data is the
    // link's target text.
    quint32 mode = 0100644; // Unix file type and permissions
    qint64 zeros = 0;       // instead of data: this many zero bytes
};

// Builds a whole archive in memory, with the entries in list order. It returns an empty array if
// the archive or any entry cannot be opened.
QByteArray makeZip(const QList<ZipEntry> &entries)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The archive is only complete in bytes after zip.close() has written the central directory.
    // That is why the return comes after the close.
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    for (const ZipEntry &e : entries) {
        QuaZipNewInfo info(e.name);
        // The upper 16 bits of the external attributes hold the Unix mode, which is where unzip
        // tools look for the file type. This is how a symlink entry is made.
        info.externalAttr = e.mode << 16;
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, info))
            return {};
        // A positive zeros count overrides data. The entry is written in 1 MiB pieces, so 100 MiB
        // means 100 writes and never a 100 MiB buffer.
        if (e.zeros > 0) {
            const QByteArray chunk(1024 * 1024, '\0');
            // Each pass writes min(left, 1 MiB). For example, 2.5 MiB is written as 1 MiB, 1 MiB
            // and then 0.5 MiB, after which left reaches zero and the loop stops.
            for (qint64 left = e.zeros; left > 0; left -= chunk.size())
                out.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
        } else {
            out.write(e.data);
        }
        // Each entry is closed before the next one opens, because QuaZip writes one entry at a
        // time.
        out.close();
    }
    zip.close();
    return bytes;
}

// Every file below dir (relative path -> contents), links included as their target text.
QMap<QString, QByteArray> tree(const QString &dir)
{
    // Keys are paths relative to dir, so trees taken under two different data roots compare equal
    // when their contents match.
    QMap<QString, QByteArray> out;
    // Hidden and System make dot-files and symlinks appear. Folders are never keys, so an empty
    // sub-folder is invisible here and has to be checked on its own.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A symlink is recorded as its target path, not as the content it points to. A file that
        // cannot be opened shows as "?" so that it still differs from any real content.
        out.insert(QDir(dir).relativeFilePath(path),
                   it.fileInfo().isSymLink() ? it.fileInfo().symLinkTarget().toUtf8()
                                             : (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?")));
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // Parent folders are created first, so callers can name a nested path in one call. A failed
    // mkpath shows up as the open below failing.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // Returns true only if the file opened and every byte was written. A short write counts as
    // failure.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A service that answers as the test says.
struct FaultService : LoopbackHttpServer {
    // The body is captured by value, so the handler keeps its own copy after the call returns.
    // Every POST to this path gets the same answer.
    void json(const std::string &path, const std::string &body)
    {
        server.Post(path, [body](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, "application/json");
        });
    }
    // The macro record names /m.zip, the profile record /p.zip (or nothing).
    void records(bool profileStored)
    {
        // filePath points back at this same server through url(), so the client's follow-up
        // download of the macro archive reaches a handler that serve() registered.
        json("/v1/driver/macro/config/get",
             "{\"code\":0,\"msg\":\"\",\"configType\":\"macro\",\"data\":{\"filePath\":\"" + url("/m.zip") + "\"}}");
        // When profileStored is false, data is an empty object with no filePath. This is the
        // no-profile-backup case that still restores the macros.
        json("/v1/driver/config2/get", profileStored
                                           ? "{\"code\":0,\"msg\":\"\",\"configType\":\"kx520\",\"data\":{"
                                             "\"filePath\":\"" +
                                                 url("/p.zip") + "\"}}"
                                           : "{\"code\":0,\"msg\":\"\",\"configType\":\"kx520\",\"data\":{}}");
    }
    // Registers a GET handler with a fixed status and content type. The defaults, 200 and a zip
    // type, are what a good archive download looks like.
    void serve(const std::string &path, const QByteArray &body, int status = 200, const char *type = "application/zip")
    {
        // The explicit size keeps any zero bytes inside an archive. Building the string from the
        // pointer alone would stop at the first NUL.
        const std::string content(body.constData(), size_t(body.size()));
        server.Get(path, [content, status, type](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_content(content, type);
        });
    }
};

// The defaults, ok false and warning -1, are what a run that never finished reports. No expected
// warning in these tests is -1, so such a run always fails the comparison.
struct RunResult {
    bool ok = false;
    int warning = -1;
    QString message;
};

RunResult waitForRun(CloudSync &sync)
{
    // The spy only sees emissions made after it exists. The first runFinished it catches is taken
    // as the run's end.
    QSignalSpy spy(&sync, &CloudSync::runFinished);
    if (spy.isEmpty() && !spy.wait(kWaitMs))
        return {};
    const auto args = spy.takeFirst();
    // The signal's arguments are read in order: success, warning code, message.
    return {args.value(0).toBool(), args.value(1).toInt(), args.value(2).toString()};
}
} // namespace

// One real service runs for the whole case. Each test gets a fresh temporary data root and points
// ServiceUrl either at that service or at a FaultService of its own.
class TestCloudSync : public QObject
{
    Q_OBJECT
    QTemporaryDir m_serviceDir;
    // The in-process service, with its data in m_serviceDir. It is created and started in
    // initTestCase and reset in cleanupTestCase.
    std::unique_ptr<KxService> m_service;
    // Assigning a new QTemporaryDir destroys the previous one, which removes the last test's data
    // folder along with everything in it.
    std::unique_ptr<QTemporaryDir> m_root;
    // The service's clock: tests move it to end a login.
    std::atomic<qint64> m_now{QDateTime::currentSecsSinceEpoch()};

    // Built from configDirPath(), so it depends on the data-root override. It must be called only
    // after freshRootLoggedIn or setDataRootOverride.
    QString profileDir() const { return configDirPath() + QStringLiteral("/MouseFile/kx520/AFile"); }

    // A fresh data folder, logged in to the real service as email.
    void freshRootLoggedIn(const QString &email, bool registerFirst)
    {
        // Each call makes a new root and logs in again. This is how the backup tests play a second
        // machine with the same account.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        KxPaths::setDataRootOverride(m_root->path());
        // Points clients back at the real service. This also undoes a FaultService override that
        // an earlier test left in place.
        ServiceUrl::setOverride(m_service->rootUrl());
        // Pass false only for an email that an earlier call in the same test already registered,
        // as the second-machine halves do.
        if (registerFirst) {
            RegisterAccount r;
            QSignalSpy spy(&r, &RegisterAccount::sigRegisterRet);
            r.ZtPostRegisiterJson(QStringLiteral("nick"), email, QStringLiteral("secret1"), QStringLiteral("secret1"));
            QVERIFY(spy.wait(kWaitMs));
            // 0 is the success code the register and login signals carry. Anything else stops the
            // test here.
            QCOMPARE(spy.first().value(0).toInt(), 0);
        }
        LoginAccount l;
        QSignalSpy spy(&l, &LoginAccount::sigLoginRet);
        l.ZtPostLoginJson(email, QStringLiteral("secret1"));
        QVERIFY(spy.wait(kWaitMs));
        QCOMPARE(spy.first().value(0).toInt(), 0);
    }

    // Old local files, for the runs that must leave them alone.
    void plantOldFiles()
    {
        // One old profile file and one old macro file. Failing downloads must leave exactly these
        // and nothing else.
        QVERIFY(writeFile(profileDir() + QStringLiteral("/Config1.json"), "old profile"));
        QVERIFY(writeFile(macroDirPath() + QStringLiteral("/old.json"), "old macro"));
    }
    void verifyOldFilesIntact(const QMap<QString, QByteArray> &rootBefore)
    {
        // The whole root is compared, so a stray archive or a half-extracted folder anywhere under
        // it fails the test.
        QCOMPARE(tree(m_root->path()), rootBefore); // also: no archive, no temporary folder, nothing outside
        // AFile must be the only entry next to it. A leftover archive or a hidden swap folder
        // beside the profile folder would show up here.
        QCOMPARE(QDir(configDirPath() + QStringLiteral("/MouseFile/kx520"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("AFile")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The temporary folder must exist before the service is pointed at it.
        QVERIFY(m_serviceDir.isValid());
        KxService::Options o;
        o.dataDir = m_serviceDir.path();
        o.database = testServiceDatabase();
        // 10 hash iterations keep each register and login fast in tests.
        o.store.hashIterations = 10;
        // The service's clock is m_now. The capture of this ties the service's lifetime to the
        // test object, which cleanupTestCase respects by resetting it.
        o.store.now = [this] { return m_now.load(); };
        m_service = std::make_unique<KxService>(o);
        QString error;
        // If start fails, the service's error text becomes the failure message.
        QVERIFY2(m_service->start(&error), qPrintable(error));
    }
    void cleanupTestCase()
    {
        // Cleared before the service stops, so nothing later resolves to its port.
        ServiceUrl::setOverride(QString());
        m_service.reset();
    }

    void aBackupIsRestoredOnAnotherDataFolderByteForByte()
    {
        freshRootLoggedIn(QStringLiteral("ann@example.com"), true);
        // Five Config files plus five CpiSetting files, each of 300 + i bytes of 'a' + i. For
        // example, i = 1 gives 301 bytes of 'b'. That makes 10 profile files, checked below.
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(writeFile(profileDir() + QStringLiteral("/Config%1.json").arg(i),
                              QByteArray("{\"config\":") + QByteArray::number(i) + "}"));
            QVERIFY(writeFile(profileDir() + QStringLiteral("/CPIUIInterfaceFile/%1/CpiSetting.json").arg(i),
                              QByteArray(300 + i, char('a' + i))));
        }
        // Two macro files, one of them in a sub-folder, so the restore has to rebuild nested
        // paths.
        QVERIFY(writeFile(macroDirPath() + QStringLiteral("/fire.json"), "{\"macro\":\"fire\"}"));
        QVERIFY(writeFile(macroDirPath() + QStringLiteral("/PlayerCustom/mine.json"), QByteArray(5000, 'm')));
        const auto profiles = tree(profileDir());
        const auto macros = tree(macroDirPath());
        QCOMPARE(profiles.size(), 10);

        CloudSync sync;
        QSignalSpy available(&sync, &CloudSync::availabilityChanged);
        QSignalSpy removeOld(&sync, &CloudSync::sig_RemoveOldFile);
        // The availability query is a run of its own. waitForRun consumes its runFinished before
        // the upload starts.
        QVERIFY(sync.startAvailabilityQuery());
        auto r = waitForRun(sync);
        QCOMPARE(available.takeFirst().value(0).toBool(), false); // nothing stored yet
        QVERIFY(sync.startUpload(kx520()));
        QVERIFY(sync.isRunning());
        // Starting another run while one is running returns false and leaves the upload going.
        QVERIFY(!sync.startDownload(kx520())); // no second run inside one
        r = waitForRun(sync);
        QVERIFY2(r.ok, qPrintable(r.message));
        // 17 is what a successful upload reports in these tests. A successful download reports 22.
        QCOMPARE(r.warning, 17);
        QCOMPARE(available.takeFirst().value(0).toBool(), true);
        // sig_RemoveOldFile fires once per upload. The failing upload test expects it as well.
        QCOMPARE(removeOld.size(), 1);
        // The archives went with their requests: nothing is left beside the folders.
        QCOMPARE(QDir(configDirPath() + QStringLiteral("/MouseFile/kx520"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("AFile")});
        // The macro archive would be this sibling of the macro folder. Its absence shows it was
        // removed after the upload.
        QVERIFY(!QFile::exists(macroDirPath() + QStringLiteral(".zip")));

        // Another machine: its own data folder, the same account, old files of its own.
        freshRootLoggedIn(QStringLiteral("ann@example.com"), false);
        // Both files differ from the backup. The tree comparison below proves the restore replaces
        // the whole folder: Config1 gets its backed-up content and leftover.json is gone.
        QVERIFY(writeFile(profileDir() + QStringLiteral("/Config1.json"), "stale"));
        QVERIFY(writeFile(profileDir() + QStringLiteral("/leftover.json"), "gone after"));
        CloudSync other;
        QSignalSpy macrosReplaced(&other, &CloudSync::macrosReplaced);
        QSignalSpy profilesReplaced(&other, &CloudSync::profilesReplaced);
        QSignalSpy savePower(&other, &CloudSync::setMouseSavePower);
        QVERIFY(other.startAvailabilityQuery());
        QSignalSpy available2(&other, &CloudSync::availabilityChanged);
        waitForRun(other);
        // The second data folder sees the backup the first one stored under the same account.
        QCOMPARE(available2.value(0).value(0).toBool(), true);
        QVERIFY(other.startDownload(kx520()));
        r = waitForRun(other);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.warning, 22);
        QCOMPARE(tree(profileDir()), profiles);
        QCOMPARE(tree(macroDirPath()), macros);
        QCOMPARE(macrosReplaced.size(), 1);
        QCOMPARE(profilesReplaced.size(), 1);
        // One save-power signal goes out for a restore that includes a profile. The macros-only
        // restore expects none.
        QCOMPARE(savePower.size(), 1);
        // No archive or swap folder is left next to the restored profile folder.
        QCOMPARE(QDir(configDirPath() + QStringLiteral("/MouseFile/kx520"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("AFile")});
    }

    void aFolderThatCannotBePackedEndsTheUploadWithWarning16()
    {
        freshRootLoggedIn(QStringLiteral("bo@example.com"), true);
        // With a regular file at the profile folder's path, packing cannot read a folder.
        CloudSync sync; // a file where the profile folder should be
        QVERIFY(writeFile(profileDir(), "not a folder"));
        QSignalSpy removeOld(&sync, &CloudSync::sig_RemoveOldFile);
        QVERIFY(sync.startUpload(kx520()));
        const auto r = waitForRun(sync);
        QVERIFY(!r.ok);
        QCOMPARE(r.warning, 16);
        QVERIFY(!r.message.isEmpty());
        // The remove-old signal is still sent once even though the upload failed.
        QCOMPARE(removeOld.size(), 1);
    }

    // An ended login is warning 18 at whichever step the service says so:
    // the real service for the upload and the queries, a fake for a save
    // (where the login would have to end between two steps).
    void anEndedLoginIsWarning18AtEveryStep_data()
    {
        QTest::addColumn<QString>("step");
        // With the real service, the clock is moved past the token's lifetime before the upload.
        QTest::newRow("upload") << "upload";
        // Refused before its body is read: the answer must still reach the client.
        QTest::newRow("large upload") << "large upload";
        // A download starts with the record queries, so this row fails at the query step.
        QTest::newRow("query") << "query";
        // Only the fake service can accept the upload and then refuse the save that binds it.
        QTest::newRow("save") << "save";
    }
    void anEndedLoginIsWarning18AtEveryStep()
    {
        QFETCH(QString, step);
        freshRootLoggedIn(QString(step).remove(QLatin1Char(' ')) + QStringLiteral("-ended@example.com"), true);
        QVERIFY(writeFile(profileDir() + QStringLiteral("/Config1.json"), "x"));
        QVERIFY(writeFile(macroDirPath() + QStringLiteral("/m.json"), "x"));
        if (step == QLatin1String("large upload")) {
            // 4 MiB of pseudo-random bytes, taken from the top byte of a 32-bit state with a fixed
            // seed. The content is the same on every run, and the upload body stays larger than 4
            // MiB.
            QByteArray noise(4 * 1024 * 1024, Qt::Uninitialized);
            quint32 x = 12345;
            for (char &c : noise) // what no archive can shrink
                c = char((x = x * 1664525u + 1013904223u) >> 24);
            QVERIFY(writeFile(profileDir() + QStringLiteral("/noise.bin"), noise));
        }
        FaultService fault;
        if (step == QLatin1String("save")) {
            // The fake accepts the upload and answers with a file path on itself. The next step,
            // the save, then returns 10011, "not logged in".
            fault.json("/v1/file/upload", "{\"code\":0,\"msg\":\"\",\"data\":{\"filePath\":\"" +
                                              fault.url("/files/x/LocalFile.zip") + "\"}}");
            fault.json("/v1/driver/config2/save", "{\"code\":10011,\"msg\":\"not logged in\"}");
            // Only the save row uses the fake service. The other rows stay on the real service
            // that freshRootLoggedIn pointed at.
            ServiceUrl::setOverride(fault.root());
        } else {
            m_now += 40LL * 24 * 3600; // past any token's lifetime
        }
        CloudSync sync;
        // The query row starts a download. Every other row starts an upload.
        QVERIFY(step == QLatin1String("query") ? sync.startDownload(kx520()) : sync.startUpload(kx520()));
        const auto r = waitForRun(sync);
        QVERIFY(!r.ok);
        QCOMPARE(r.warning, 18);
    }

    void anUploadWithoutAnswerEndsAfterItsStepTimeout()
    {
        freshRootLoggedIn(QStringLiteral("cy@example.com"), true);
        QVERIFY(writeFile(profileDir() + QStringLiteral("/Config1.json"), "x"));
        FaultService fault;
        // The upload request gets no answer from the fake service.
        fault.stall("/v1/file/upload", false);
        ServiceUrl::setOverride(fault.root());
        CloudSync sync;
        // Short step timeouts let the silent upload end well within kWaitMs.
        sync.setTimeouts(300, 300);
        QVERIFY(sync.startUpload(kx520()));
        const auto r = waitForRun(sync);
        QVERIFY(!r.ok);
        // A timed-out upload reports 16, the same warning as a folder that cannot be packed.
        QCOMPARE(r.warning, 16);
        // After runFinished, the sync object no longer reports a run in progress.
        QVERIFY(!sync.isRunning());
    }

    void availabilityAfterANetworkFailureKeepsTheButton()
    {
        freshRootLoggedIn(QStringLiteral("di@example.com"), true);
        // A port is taken and then closed, so nothing listens on it and the connection fails at
        // once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ServiceUrl::setOverride(QStringLiteral("http://127.0.0.1:%1").arg(port));
        CloudSync sync;
        QSignalSpy available(&sync, &CloudSync::availabilityChanged);
        QVERIFY(sync.startAvailabilityQuery());
        waitForRun(sync);
        // The query emits availabilityChanged exactly once, with true, so the cloud button stays
        // enabled after a network failure.
        QCOMPARE(available.size(), 1);
        QCOMPARE(available.first().value(0).toBool(), true);
    }

    void noMacroBackupFailsWithWarning19AndChangesNothing()
    {
        freshRootLoggedIn(QStringLiteral("ed@example.com"), true);
        plantOldFiles();
        const auto before = tree(m_root->path());
        FaultService fault;
        // A macro record with an empty data object names no archive. The download fails with 19
        // before any local file changes.
        fault.json("/v1/driver/macro/config/get", "{\"code\":0,\"msg\":\"none\",\"configType\":\"macro\",\"data\":{}}");
        ServiceUrl::setOverride(fault.root());
        CloudSync sync;
        QVERIFY(sync.startDownload(kx520()));
        const auto r = waitForRun(sync);
        QVERIFY(!r.ok);
        QCOMPARE(r.warning, 19);
        verifyOldFilesIntact(before);
    }

    void noProfileBackupRestoresTheMacrosAloneWithWarning22()
    {
        freshRootLoggedIn(QStringLiteral("fa@example.com"), true);
        plantOldFiles();
        FaultService fault;
        // The macro record names /m.zip. The profile record names nothing.
        fault.records(false);
        fault.serve("/m.zip", makeZip({{QStringLiteral("new.json"), "new macro"}}));
        ServiceUrl::setOverride(fault.root());
        CloudSync sync;
        QSignalSpy profilesReplaced(&sync, &CloudSync::profilesReplaced);
        QSignalSpy savePower(&sync, &CloudSync::setMouseSavePower);
        QVERIFY(sync.startDownload(kx520()));
        const auto r = waitForRun(sync);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.warning, 22);
        // The macro folder is replaced, not merged: the planted old.json is gone.
        QCOMPARE(tree(macroDirPath()), (QMap<QString, QByteArray>{{QStringLiteral("new.json"), "new macro"}}));
        QCOMPARE(tree(profileDir()), (QMap<QString, QByteArray>{{QStringLiteral("Config1.json"), "old profile"}}));
        // Even with no profile restored, the profiles-replaced signal is sent once.
        QCOMPARE(profilesReplaced.size(), 1); // the pages reload what is there
        QCOMPARE(savePower.size(), 0);        // nothing goes to the mouse
    }

    void hostileRepliesFailAndLeaveTheOldFiles_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stall");
        // In profile-only rows the macro archive matches the planted macro, so the run gets as far
        // as the profile archive before failing.
        QTest::addColumn<bool>("profileOnly"); // the macro archive is fine, the profile one hostile
        const QByteArray good = makeZip({{QStringLiteral("ok.json"), "fine"}});
        // A good entry comes before the climbing one, so any extraction done before the bad name
        // must not survive.
        const QByteArray climb = makeZip({{QStringLiteral("ok.json"), "fine"}, {QStringLiteral("../escaped"), "out"}});
        const QByteArray deep = makeZip({{QStringLiteral("a/../../escaped"), "out"}});
        const QByteArray absolute = makeZip({{QStringLiteral("/tmp/kx-escaped"), "out"}});
        const QByteArray link =
            makeZip({{QStringLiteral("ok.json"), "fine"}, {QStringLiteral("evil"), "/etc/passwd", 0120777}});
        // 100 MiB of zeros compresses into a small archive. The unpacker has to refuse it by the
        // size it would grow to.
        const QByteArray bomb = makeZip({{QStringLiteral("zeros.bin"), {}, 0100644, 100LL * 1024 * 1024}});
        QByteArray damaged = good;
        // Overwrites the first "fine" if the entry data appears unchanged in the archive, or a
        // fixed offset otherwise.
        damaged[damaged.indexOf("fine") >= 0 ? damaged.indexOf("fine") : 40] = 'X'; // checksum no longer matches
        QTest::newRow("../ entry") << climb << 200 << false << false;
        QTest::newRow("../ inside a path") << deep << 200 << false << false;
        QTest::newRow("absolute path") << absolute << 200 << false << false;
        QTest::newRow("symlink entry") << link << 200 << false << false;
        QTest::newRow("100 MB of zeros") << bomb << 200 << false << false;
        QTest::newRow("not a zip") << QByteArray("PK but not really") << 200 << false << false;
        QTest::newRow("bad checksum") << damaged << 200 << false << false;
        // The 404 and 500 rows are served as text/html, as decided in serve's call below.
        QTest::newRow("HTML 404") << QByteArray("<html><body>Not found</body></html>") << 404 << false << false;
        QTest::newRow("zip with status 500") << good << 500 << false << false;
        QTest::newRow("empty body") << QByteArray() << 200 << false << false;
        QTest::newRow("stall") << good << 200 << true << false;
        QTest::newRow("profile: ../ entry") << climb << 200 << false << true;
        QTest::newRow("profile: stall") << good << 200 << true << true;
    }
    void hostileRepliesFailAndLeaveTheOldFiles()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, stall);
        QFETCH(bool, profileOnly);
        // The static counter gives every row a fresh account: h1, h2 and so on.
        static int account = 0;
        freshRootLoggedIn(QStringLiteral("h%1@example.com").arg(++account), true);
        plantOldFiles();
        FaultService fault;
        fault.records(true);
        const QByteArray macroZip = makeZip({{QStringLiteral("old.json"), "old macro"}}); // same as planted
        // The hostile reply goes on the macro archive, or on the profile archive in profile-only
        // rows.
        const std::string hostile = profileOnly ? "/p.zip" : "/m.zip";
        if (profileOnly)
            fault.serve("/m.zip", macroZip);
        if (stall)
            fault.stall(hostile, true);
        else
            fault.serve(hostile, body, status, status == 200 ? "application/zip" : "text/html");
        ServiceUrl::setOverride(fault.root());
        const auto before = tree(m_root->path());

        CloudSync sync;
        // The step timeouts are shorter than kWaitMs, so the stall rows finish as failed runs
        // instead of timing out waitForRun.
        sync.setTimeouts(2000, 300);
        QSignalSpy savePower(&sync, &CloudSync::setMouseSavePower);
        QVERIFY(sync.startDownload(kx520()));
        const auto r = waitForRun(sync);
        QVERIFY(!r.ok);
        QCOMPARE(r.warning, 19);
        QVERIFY(!r.message.isEmpty());
        QCOMPARE(savePower.size(), 0);
        // A failure after the macros were restored says that they were.
        QCOMPARE(sync.restoredMacroFiles(), profileOnly ? 1 : -1);
        QCOMPARE(sync.restoredProfileFiles(), -1);
        verifyOldFilesIntact(before);
        // These are the three places an escaping entry could have landed: an absolute path, beside
        // the profile folder, and at the data root.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/kx-escaped")));
        QVERIFY(!QFile::exists(configDirPath() + QStringLiteral("/MouseFile/kx520/escaped")));
        QVERIFY(!QFile::exists(m_root->path() + QStringLiteral("/escaped")));
    }

    void backupsOfAnyMacroFolderAreRestoredByteForByte_data()
    {
        QTest::addColumn<QString>("macros");
        // No macro folder exists before the upload. The restore still has to leave a folder
        // behind.
        QTest::newRow("no macro folder (a fresh user)") << "absent";
        QTest::newRow("empty macro folder") << "empty";
        QTest::newRow("dot-files, UTF-8 names, an empty sub-folder") << "full";
    }
    void backupsOfAnyMacroFolderAreRestoredByteForByte()
    {
        QFETCH(QString, macros);
        // The static counter gives each row its own account: fresh1, fresh2 and fresh3.
        static int account = 0;
        const QString email = QStringLiteral("fresh%1@example.com").arg(++account);
        freshRootLoggedIn(email, true);
        QVERIFY(writeFile(profileDir() + QStringLiteral("/Config1.json"), "{\"config\":1}"));
        // A dot-file in the profile folder has to survive the round trip.
        QVERIFY(writeFile(profileDir() + QStringLiteral("/.settings"), "dot-file"));
        if (macros == QLatin1String("empty"))
            QVERIFY(QDir().mkpath(macroDirPath()));
        if (macros == QLatin1String("full")) {
            QVERIFY(writeFile(macroDirPath() + QStringLiteral("/.order"), "b,a"));
            QVERIFY(writeFile(macroDirPath() + QStringLiteral("/.cache/state"), "s"));
            // A name with a space and non-Latin characters checks that names stay UTF-8 through
            // pack and unpack.
            QVERIFY(writeFile(macroDirPath() + QStringLiteral("/PlayerCustom/Übung 連射.json"), "{\"m\":1}"));
            // tree() lists no folders, so this empty folder is checked by the exists() comparison
            // at the end.
            QVERIFY(QDir().mkpath(macroDirPath() + QStringLiteral("/Empty")));
        }
        const auto profiles = tree(profileDir());
        const auto macroFiles = tree(macroDirPath());
        CloudSync sync;
        QVERIFY(sync.startUpload(kx520()));
        auto r = waitForRun(sync);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.warning, 17);

        // Another data folder with macros of its own: the backup replaces them.
        freshRootLoggedIn(email, false);
        // The second root's own macro file must be replaced by the backup.
        QVERIFY(writeFile(macroDirPath() + QStringLiteral("/stale.json"), "stale"));
        CloudSync other;
        QVERIFY(other.startDownload(kx520()));
        r = waitForRun(other);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.warning, 22);
        // The macro folder exists after the restore even in the absent row, where its tree is
        // empty.
        QVERIFY(QFileInfo(macroDirPath()).isDir());
        QCOMPARE(tree(macroDirPath()), macroFiles);
        QCOMPARE(tree(profileDir()), profiles);
        // The restored counts equal the number of files tree() found before the upload, so an
        // empty folder adds nothing.
        QCOMPARE(other.restoredMacroFiles(), macroFiles.size());
        QCOMPARE(other.restoredProfileFiles(), profiles.size());
        QCOMPARE(QDir(macroDirPath() + QStringLiteral("/Empty")).exists(), macros == QLatin1String("full"));
    }

    void archiveNamesCarryTheUtf8Flag()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("f/Übung.json")), "x"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("f/.hidden")), "y"));
        // Creates a symlink to the UTF-8 file inside the folder being packed.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("f/Übung.json")), dir.filePath(QStringLiteral("f/link"))));
        const QString zipPath = dir.filePath(QStringLiteral("f.zip"));
        // Packing is tested alone here: no service and no login are involved.
        const ArchivePack::Result packed = ArchivePack::packFolder(dir.filePath(QStringLiteral("f")), zipPath);
        QVERIFY2(packed.ok, qPrintable(packed.error));
        QCOMPARE(packed.files, 2); // the link is left out
        QuaZip zip(zipPath);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QStringList names;
        // Walks every entry in the archive's own order.
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            QVERIFY(zip.getCurrentFileInfo(&info));
            QVERIFY2(info.flags & 0x0800, qPrintable(info.name)); // general purpose bit 11: UTF-8 names
            names << info.name;
        }
        // Sorting makes the comparison independent of the order in which the folder was walked.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral(".hidden"), QStringLiteral("Übung.json")}));
    }

    void aKillDuringTheSwapIsRepairedAtTheNextStart_data()
    {
        QTest::addColumn<int>("point");
        QTest::addColumn<bool>("newKept");
        // Interrupted before or during the swap, the repair brings back the old folder. Only once
        // the new folder is in place is the new one kept.
        QTest::newRow("after extracting") << int(ArchiveUnpack::SwapPoint::Extracted) << false;
        QTest::newRow("old folder moved aside") << int(ArchiveUnpack::SwapPoint::OldMovedAside) << false;
        QTest::newRow("new folder in place") << int(ArchiveUnpack::SwapPoint::NewInPlace) << true;
    }
    void aKillDuringTheSwapIsRepairedAtTheNextStart()
    {
        QFETCH(int, point);
        QFETCH(bool, newKept);
        // Only the data root is needed. No service or login is involved.
        m_root = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_root->path());
        const QStringList targets{macroDirPath(), profileDir()};
        for (const QString &t : targets) {
            QVERIFY(writeFile(t + QStringLiteral("/old.json"), "old"));
            // The interruption is set just for this call and cleared right after, so later calls
            // and tests run normally.
            ArchiveUnpack::setInterruptionForTest(ArchiveUnpack::SwapPoint(point));
            const bool replaced = ArchiveUnpack::replaceFolder(makeZip({{QStringLiteral("new.json"), "new"}}), t);
            ArchiveUnpack::setInterruptionForTest(ArchiveUnpack::SwapPoint::None);
            QVERIFY(!replaced);
            const QString name = QFileInfo(t).fileName();
            const QDir parent = QFileInfo(t).dir();
            // The interrupted swap leaves hidden siblings named after the target: for the profile
            // folder, .AFile.*
            QVERIFY(!parent.entryList({QStringLiteral(".%1.*").arg(name)}, QDir::Dirs | QDir::Hidden).isEmpty());
        }

        ArchiveUnpack::repairInterruptedRestores(); // what kxconfig and kxctl run at start

        // The old or the new file survives depending on the row, and never both.
        for (const QString &t : targets) {
            const QMap<QString, QByteArray> expected{
                {newKept ? QStringLiteral("new.json") : QStringLiteral("old.json"), newKept ? "new" : "old"}};
            QCOMPARE(tree(t), expected);
            const QString name = QFileInfo(t).fileName();
            // No hidden .<name>.* sibling is left once the repair has run.
            QCOMPARE(QFileInfo(t).dir().entryList({QStringLiteral(".%1.*").arg(name)}, QDir::AllEntries | QDir::Hidden),
                     QStringList());
        }
    }

    void redirectsAreCheckedAtEveryHop_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QString>("says");
        // A hop to another host is checked before any connection (the name is
        // never even looked up); Qt itself follows no redirect to another scheme.
        QTest::newRow("plain http to another host")
            << "http://kx-redirect.invalid/m.zip" << false << "redirect refused";
        QTest::newRow("file:") << "file:///etc/passwd" << false << "302";
        QTest::newRow("ftp:") << "ftp://127.0.0.1/m.zip" << false << "302";
        // An empty location means redirecting to /m.zip on the same fault service, which must be
        // followed.
        QTest::newRow("back to this machine") << "" << true << "";
    }
    void redirectsAreCheckedAtEveryHop()
    {
        QFETCH(QString, location);
        QFETCH(bool, followed);
        QFETCH(QString, says);
        FaultService fault;
        fault.serve("/m.zip", makeZip({{QStringLiteral("ok.json"), "fine"}}));
        const std::string to = location.isEmpty() ? fault.url("/m.zip") : location.toStdString();
        // Every GET of /hop answers with a redirect to the row's location.
        fault.server.Get("/hop", [to](const httplib::Request &, httplib::Response &res) { res.set_redirect(to); });
        FileDownloader d;
        QSignalSpy done(&d, &FileDownloader::downloaded);
        d.startDownlod(QString::fromStdString(fault.url("/hop")));
        QVERIFY(done.wait(kWaitMs));
        QCOMPARE(d.succeeded(), followed);
        if (!followed)
            QVERIFY2(d.errorString().contains(says), qPrintable(d.errorString()));
        if (!followed)
            QCOMPARE(fault.requests.load(), 1); // the first hop only
    }

    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "a.json" << true;
        QTest::newRow("nested") << "CPIUIInterfaceFile/1/CpiSetting.json" << true;
        // A trailing slash marks a folder entry, and that is accepted.
        QTest::newRow("folder") << "PlayerCustom/" << true;
        QTest::newRow("dot-dot") << "../a" << false;
        QTest::newRow("dot-dot inside") << "a/../../b" << false;
        QTest::newRow("dot-dot last") << "a/.." << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("drive") << "C:/x" << false;
        QTest::newRow("backslash") << "a\\..\\b" << false;
        // An empty path part is refused, just like "." and "..".
        QTest::newRow("empty part") << "a//b" << false;
        QTest::newRow("dot") << "./a" << false;
        QTest::newRow("empty") << "" << false;
    }
    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        // The name check is tested directly, without building an archive.
        QCOMPARE(ArchiveUnpack::isSafeEntryName(name), safe);
    }

    void tooManyEntriesAreRefused()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("t"));
        QVERIFY(writeFile(target + QStringLiteral("/keep"), "kept"));
        QList<ZipEntry> entries;
        for (int i = 0; i < 6; ++i)
            entries.append({QStringLiteral("f%1").arg(i), "x"});
        ArchiveUnpack::Limits limits;
        limits.maxEntries = 5;
        QString error;
        QVERIFY(!ArchiveUnpack::replaceFolder(makeZip(entries), target, &error, limits));
        // The error string names the cause, so "too many" has to appear in it.
        QVERIFY(error.contains(QLatin1String("too many")));
        QCOMPARE(tree(target), (QMap<QString, QByteArray>{{QStringLiteral("keep"), "kept"}}));
        limits.maxEntries = 6;
        QVERIFY2(ArchiveUnpack::replaceFolder(makeZip(entries), target, &error, limits), qPrintable(error));
        // After the successful replace, only the six new files remain and "keep" is gone.
        QCOMPARE(tree(target).size(), 6);
        // Only the target sits in the parent afterwards: no swap or extraction folder is left from
        // either run.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("t")});
    }
};

QTEST_GUILESS_MAIN(TestCloudSync)
#include "tst_cloudsync.moc"
