// kxctl update-firmware as a user runs it, against a virtual mouse whose boot
// loader appears the way a real one does (after 4 s).
#include "nuc123image.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Each test runs the built kxctl as its own process against an emulated mouse. m_dir holds
// everything those runs leave behind: firmware images, emulator state files and the service's data
// folder.
class TestKxctlUpdate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // This is the kxservice started by checkUpdateNamesWhatIsOffered. It is a member so that
    // cleanupTestCase can stop it after the last test, whichever test started it.
    QProcess m_service;

    struct Run {
        int code;
        QByteArray out, err;
    };
    // Each run gets --data-dir inside m_dir in front of the caller's arguments. LC_ALL and LANG
    // are set to C so that the texts the tests look for are matched as printed.
    Run kxctl(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        env.insert("LANG", "C");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KX_BIN_DIR "/kxctl"), QStringList{"--data-dir", m_dir.path()} + args);
        // A run that takes longer than 60 s is killed. It then comes back with code -99 and "timed
        // out" as its stderr, so the QVERIFY2 messages say why it failed.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-99, {}, "timed out"};
        }
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // A Cortex-M0 image with its version stamped at 0x1C.
    QString image(int size, int version)
    {
        // The file is named after the size only. Two calls with the same size write the same path,
        // for example image(3000, 44) and image(3000, 45) both write image-3000.bin, and the later
        // call replaces the earlier file.
        const QByteArray bytes = nuc123Image(size, quint32(version));
        const QString path = m_dir.filePath(QStringLiteral("image-%1.bin").arg(size));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // kxservice with a versions.json; its address.
    QString startService(QProcess &service)
    {
        // The service data lives under m_dir/service, and versions.json must be written and closed
        // before the service starts. The function returns the address the service prints, or an
        // empty string if 30 s pass with no new output.
        const QString data = m_dir.filePath("service");
        QDir().mkpath(data);
        QFile f(data + "/versions.json");
        f.open(QIODevice::WriteOnly);
        const QJsonObject versions{
            // An escape sequence that would clear the terminal if printed as it is.
            {"kx-software",
             QJsonObject{{"version", "9.9.9"}, {"downloadUrl", QStringLiteral("https://example.com/kx.deb\x1b[2J")}}},
            {"kx520-firmware-ps", QJsonObject{{"version", "44"}, {"versionDate", "2026-12-01"}}},
            {"kx530-firmware-ps", QJsonObject{{"version", "2"}}},
        };
        f.write(QJsonDocument(versions).toJson());
        f.close();
        // With port 0 the service picks a free port, which is why the address has to be read back
        // from its stdout.
        service.start(QStringLiteral(KX_BIN_DIR "/kxservice"), {"--data", data, "--port", "0"});
        static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
        QByteArray out;
        // Stdout can arrive in pieces, so the whole accumulated text is matched again after each
        // read until the "listening on" line is complete.
        while (!listening.match(QString::fromUtf8(out)).hasMatch()) {
            if (!service.waitForReadyRead(30000))
                return QString();
            out += service.readAllStandardOutput();
        }
        return listening.match(QString::fromUtf8(out)).captured(1);
    }

private slots:
    void checkUpdateNamesWhatIsOffered()
    {
        // An empty address means the service never announced that it was listening.
        const QString url = startService(m_service);
        QVERIFY(!url.isEmpty());
        Run r = kxctl({"--service-url", url, "--emulate", "kx520", "check-update"});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.contains("version 9.9.9 is available"), r.out.constData());
        // The service's text is printed escaped, never acted on by the terminal.
        QVERIFY2(r.out.contains("https://example.com/kx.deb\\x1B[2J"), r.out.constData());
        // No raw ESC byte may appear anywhere in the output, not only in the download address.
        QVERIFY(!r.out.contains('\x1b'));
        QVERIFY2(r.out.contains("firmware: 32, version 44 (2026-12-01) is offered"), r.out.constData());
        // The KX530 runs the server's firmware 2.
        r = kxctl({"--service-url", url, "--emulate", "kx530", "check-update"});
        QVERIFY2(r.out.contains("firmware: 2, up to date"), r.out.constData());
        // No entry for this model: a failure, with the service's words.
        r = kxctl({"--service-url", url, "--emulate", "ra440", "check-update"});
        // An unknown model is a plain failure with exit code 1, and the service's text is still
        // printed on stdout.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains("no version of this type"), r.out.constData());
    }
    void cleanupTestCase()
    {
        // If the test that starts the service never got that far, the process is NotRunning and
        // nothing is stopped.
        if (m_service.state() != QProcess::NotRunning) {
            m_service.terminate();
            m_service.waitForFinished(30000);
        }
    }

    void flashesAndTheMouseComesBackWithTheNewVersion()
    {
        const QString state = m_dir.filePath("kx520.state");
        // The same --emulator-state file is passed to both runs. This lets the second run, info,
        // see the mouse as the flash left it. The progress output that ends at 100% goes to
        // stderr.
        const Run r = kxctl({"--emulate", "kx520", "--emulator-state", state, "update-firmware", image(3000, 44)});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(r.err.contains("100%"));
        const Run info = kxctl({"--emulate", "kx520", "--emulator-state", state, "info"});
        QCOMPARE(info.code, 0);
        QVERIFY2(info.out.contains("firmware:      44"), info.out.constData());
    }

    // Each row holds the arguments, the exit code and a text that stderr must contain. "IMAGE" is
    // replaced by a real image path in failuresExitWithoutSuccess. The "unknown model" row expects
    // code 2, and the others expect 1.
    void failuresExitWithoutSuccess_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("not an image") << QStringList{"--emulate", "kx520", "update-firmware", "/dev/null"} << 1
                                      << QByteArray("warning 7");
        QTest::newRow("updated by the maker's tool")
            << QStringList{"--emulate", "kx420", "update-firmware", "IMAGE"} << 1 << QByteArray("maker's own updater");
        QTest::newRow("only the receiver")
            << QStringList{"--emulate", "kx520:receiver", "update-firmware", "IMAGE"} << 1 << QByteArray("cable");
        QTest::newRow("no mouse") << QStringList{"update-firmware", "IMAGE"} << 1 << QByteArray("");
        QTest::newRow("unknown model") << QStringList{"update-firmware", "IMAGE", "xx1"} << 2 << QByteArray("xx1");
    }
    void aMouseWaitingInItsBootLoaderIsFlashedByModel()
    {
        // As after an interrupted update: only the boot loader is on the bus.
        const Run info = kxctl({"--emulate", "kx520:bootloader", "info"});
        // With only the boot loader present, info has no mouse to read and must fail.
        QVERIFY(info.code != 0);
        // The model is named after the image because the boot loader alone does not answer info,
        // as the previous run showed.
        const Run r = kxctl({"--emulate", "kx520:bootloader", "update-firmware", image(3000, 45), "kx520"});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("100%"), r.err.constData());
        QVERIFY2(r.out.contains("the KX520 is back"), r.out.constData());
        // A model the maker's tool updates has no such boot loader.
        const Run refused = kxctl({"--emulate", "kx420:bootloader", "info"});
        // For kx420 the emulator itself is refused with exit code 2 and a stderr message.
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.err.contains("no NUC123 boot loader"), refused.err.constData());
    }

    void failuresExitWithoutSuccess()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, says);
        // Every "IMAGE" argument becomes the path of a fresh 500-byte image. The "not an image"
        // row has no such argument and keeps /dev/null.
        args.replaceInStrings(QStringLiteral("IMAGE"), image(500, 3));
        // Rows with no --emulate get "--emulate kx510:boot" in front. The comma operator runs both
        // list edits under the single if.
        if (!args.contains("--emulate"))
            args.prepend("--emulate"), args.insert(1, "kx510:boot");
        const Run r = kxctl(args);
        QCOMPARE(r.code, code);
        // The "no mouse" row expects an empty text, which any stderr contains, so that row checks
        // only the exit code.
        QVERIFY2(r.err.contains(says), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestKxctlUpdate)
#include "nuc123image.h"
#include "tst_kxctlupdate.moc"
