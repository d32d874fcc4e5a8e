// Flashing against the emulated NUC123 boot loader: the image arrives whole,
// every fault ends in a failure within its bound, and a retry then succeeds.
#include "emulatedmouse.h"
#include "nuc123image.h"

#include "emulator/emulate.h"
#include "emulator/nuc123bootloader.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "update/firmwareimage.h"
#include "update/fwupdate.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Faults = VirtualNuc123Flasher::Faults;
// Lets Faults be a column of test data, as QFETCH needs.
Q_DECLARE_METATYPE(Faults)

namespace {
// Mouse type passed to FwUpdate for the emulated KX520; type 2 is used below as a model this path
// refuses.
constexpr int kKx520 = 11;
constexpr int kBoundMs = 300; // every injected bound of these tests

// Sets every wait of the update to 300 ms and polls every 5 ms, so a stalled step gives up quickly
// and the fault rows stay far below the 5000 ms checked later.
FwUpdate::Timing fastTiming()
{
    FwUpdate::Timing t;
    t.appearBoundMs = kBoundMs;
    t.returnBoundMs = kBoundMs;
    t.replyBoundMs = kBoundMs;
    t.pollMs = 5;
    return t;
}
} // namespace

class TestFwUpdate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Bus, mouse and boot loader are rebuilt for each test; the flasher shares the bus and the
    // mouse, and the tests read the written flash and the switch count from it.
    std::unique_ptr<EmulatedHid> m_hid;
    std::shared_ptr<VirtualFamilyAMouse> m_app;
    std::shared_ptr<VirtualNuc123Flasher> m_flasher;

    // The name matters: a ".hex" name is refused by the update, so rows can pass their own.
    QString writeImage(const QByteArray &image, const QString &name = QStringLiteral("Nuc123.bin"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(image);
        return path;
    }

    // ok is true only when exactly one result was emitted and it was true; percents keeps every
    // progress value in order, and ms the time from start to result.
    struct Outcome {
        bool ok;
        QString failure;
        QList<uint> percents;
        qint64 ms;
    };
    // A fresh FwUpdate per call with the short timing. The spies are attached before slotUpdate
    // because a refusal is reported within that call; otherwise the result is awaited for up to 20
    // s.
    Outcome flash(const QString &path, int mouseType = kKx520)
    {
        FwUpdate update(mouseType);
        update.setTiming(fastTiming());
        QSignalSpy result(&update, &FwUpdate::sigUpdateResult);
        QSignalSpy percent(&update, &FwUpdate::sigPercent);
        QElapsedTimer clock;
        clock.start();
        update.slotUpdate(path);
        if (result.isEmpty())
            result.wait(20000); // every step is bounded: the result comes
        Outcome o{result.size() == 1 && result.at(0).at(0).toBool(), update.failureText(), {}, clock.elapsed()};
        for (const auto &args : percent)
            o.percents << args.at(0).toUInt();
        return o;
    }

    // Asks the emulated mouse over the cable link with the bytes A3 00 and reads byte 1 of the
    // answer; the tests compare it with the second argument given to nuc123Image, showing that the
    // mouse now runs the written image.
    int firmwareVersion() const
    {
        auto fw = familyAMouseOf(m_app);
        return BYTE(fw->handleRequest(QByteArray("\xA3\x00", 2), FamilyALink::Cable).at(1));
    }

private slots:
    void init()
    {
        m_hid = std::make_unique<EmulatedHid>();
        QString error;
        m_app = std::dynamic_pointer_cast<VirtualFamilyAMouse>(emulate(QStringLiteral("kx520"), &error));
        QVERIFY(m_app);
        m_flasher = VirtualNuc123Flasher::attach(m_hid->sharedBus(), m_app, 0);
        m_hid->bus()->plug(m_app);
    }
    // Unplugs before dropping the emulations, then checks that no update is left running: the
    // running flag outlives any one FwUpdate and would refuse the next test's update.
    void cleanup()
    {
        m_hid->bus()->unplugAll();
        m_flasher.reset();
        m_app.reset();
        m_hid.reset();
        QVERIFY(!FwUpdate::isRunning());
    }

    // The update command carries 48 bytes and each continuation 56, so 48 bytes need no
    // continuation, and 48 + 56 + 1 need two, the second holding a single byte.
    void flashesTheWholeImage_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("48 bytes: the update command alone") << 48;
        QTest::newRow("48 + 56 + 1 bytes: two continuations") << 48 + 56 + 1;
        QTest::newRow("a KX520 image of 40 KiB and 3 bytes") << 40 * 1024 + 3;
        QTest::newRow("the whole flash") << FirmwareImage::kFlashSize;
    }
    void flashesTheWholeImage()
    {
        QFETCH(int, size);
        const QByteArray image = nuc123Image(size, 0x27);
        const Outcome o = flash(writeImage(image));
        QVERIFY2(o.ok, qPrintable(o.failure));
        // The flash must equal the image byte for byte, after exactly one switch, with the
        // application back on the bus and the boot loader gone.
        QCOMPARE(m_flasher->flash(), image);
        QCOMPARE(m_flasher->switchCount(), 1);
        QVERIFY(m_app->isPlugged());
        QVERIFY(!m_flasher->bootLoader()->isPlugged());
        QCOMPARE(firmwareVersion(), 0x27);
        // The transfer covers 0..80 and only the run command's return brings 80..100.
        QVERIFY(o.percents.size() >= 5);
        // A run ending 10, 79, 80, 85, 90, 95, 100 passes; an 80 reported earlier, before the last
        // five values, would fail the loop below.
        QCOMPARE(o.percents.mid(o.percents.size() - 5), (QList<uint>{80, 85, 90, 95, 100}));
        for (uint p : o.percents.mid(0, o.percents.size() - 5))
            QVERIFY(p < 80);
    }

    // A 105-byte image gives five 65-byte reports, each with its command at offset 1 and its
    // packet number 2i + 1 at offset 5, both little-endian; the sync packet holds 1 at offset 9
    // and the update packet the image size at offset 13.
    void packetsCarryNumbersAndChecksums()
    {
        const QByteArray image = nuc123Image(48 + 56 + 1);
        QVERIFY(flash(writeImage(image)).ok);
        const QList<QByteArray> out = m_flasher->bootLoader()->outputReports(0);
        // sync, update, two continuations, run: numbers 1, 3, 5, 7, 9.
        QCOMPARE(out.size(), 5);
        const quint32 commands[] = {0xA4, 0xA0, 0x00, 0x00, 0xAB};
        for (int i = 0; i < out.size(); ++i) {
            QCOMPARE(out.at(i).size(), 65);
            QCOMPARE(qFromLittleEndian<quint32>(out.at(i).constData() + 1), commands[i]);
            QCOMPARE(qFromLittleEndian<quint32>(out.at(i).constData() + 5), quint32(2 * i + 1));
        }
        QCOMPARE(qFromLittleEndian<quint32>(out.at(0).constData() + 9), 1u);
        QCOMPARE(qFromLittleEndian<quint32>(out.at(1).constData() + 13), quint32(image.size()));
        // Byte 104 is the one left after 48 + 56, so it opens the data of the last continuation at
        // offset 9.
        QCOMPARE(out.at(3).at(9), image.at(48 + 56));
    }

    // When the mouse is already in the boot loader, the switch is skipped: switchCount stays 0 and
    // the image is still written whole.
    void alreadyInTheBootLoaderNoSwitchIsSent()
    {
        m_hid->bus()->unplugAll();
        m_flasher->startInBootLoader();
        const QByteArray image = nuc123Image(1000);
        const Outcome o = flash(writeImage(image));
        QVERIFY2(o.ok, qPrintable(o.failure));
        QCOMPARE(m_flasher->switchCount(), 0);
        QCOMPARE(m_flasher->flash(), image);
    }

    // Rows reuse f, so the every-time checksum row still names packet 5, and the mid-transfer row
    // only moves the stall from packet 1 to 20; other sections start from a cleared Faults.
    void faultsFailWithinTheirBoundAndARetryWorks_data()
    {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<int>("appearDelay");
        QTest::addColumn<int>("returnDelay");
        QTest::addColumn<bool>("ok");
        Faults f;
        QTest::newRow("no fault") << f << 0 << 0 << true;
        QTest::newRow("boot loader after a few ms") << f << 20 << 0 << true;
        QTest::newRow("boot loader never appears") << f << int(VirtualNuc123Flasher::kNever) << 0 << false;
        QTest::newRow("application never comes back") << f << 0 << int(VirtualNuc123Flasher::kNever) << false;
        f = Faults();
        f.badChecksumOnPacket = 5;
        QTest::newRow("bad checksum once: discarded and resent") << f << 0 << 0 << true;
        f.badChecksumTimes = 1000;
        QTest::newRow("bad checksum every time: three resends, then failure") << f << 0 << 0 << false;
        f = Faults();
        f.badChecksumOnPacket = 2;
        // This ends in failure, while the same fault on packet 5 is survived.
        QTest::newRow("bad checksum on the update command") << f << 0 << 0 << false;
        f = Faults();
        f.shortReplyOnPacket = 4;
        QTest::newRow("short reply once: discarded and resent") << f << 0 << 0 << true;
        f = Faults();
        f.stalePacketOnPacket = 6;
        QTest::newRow("stale packet number") << f << 0 << 0 << false;
        f = Faults();
        f.stallFromPacket = 1;
        QTest::newRow("silence") << f << 0 << 0 << false;
        f.stallFromPacket = 20;
        QTest::newRow("stall mid-transfer") << f << 0 << 0 << false;
    }
    // A failure must come well within the bounds and leave the application unplugged; then the
    // faults are cleared and the same file is flashed again, which must succeed and report version
    // 0x30.
    void faultsFailWithinTheirBoundAndARetryWorks()
    {
        QFETCH(Faults, faults);
        QFETCH(int, appearDelay);
        QFETCH(int, returnDelay);
        QFETCH(bool, ok);
        m_flasher->setFaults(faults);
        m_flasher->setAppearDelay(appearDelay);
        m_flasher->setReturnDelay(returnDelay);
        const QByteArray image = nuc123Image(4000, 0x30);
        const QString path = writeImage(image);
        const Outcome o = flash(path);
        QCOMPARE(o.ok, ok);
        QVERIFY(!FwUpdate::isRunning());
        if (ok) {
            QCOMPARE(m_flasher->flash(), image);
            return;
        }
        QVERIFY(!o.failure.isEmpty());
        // Well within the sum of the bounds it can meet; nothing waited for 20 s.
        QVERIFY2(o.ms < 5000, qPrintable(QString::number(o.ms)));
        QVERIFY(!m_app->isPlugged());

        // The user tries again once the fault is gone: from the boot loader, or
        // after plugging the mouse in again when it never got there.
        m_flasher->setFaults(Faults());
        m_flasher->setAppearDelay(0);
        m_flasher->setReturnDelay(0);
        // When the boot loader never appeared, neither device is on the bus, so the mouse is
        // plugged in again as a user would.
        if (!m_app->isPlugged() && !m_flasher->bootLoader()->isPlugged())
            m_hid->bus()->plug(m_app);
        const Outcome retry = flash(path);
        QVERIFY2(retry.ok, qPrintable(retry.failure));
        QCOMPARE(m_flasher->flash(), image);
        QCOMPARE(firmwareVersion(), 0x30);
    }

    // putWord overwrites the 32-bit word at byte 0 (stack pointer) or byte 4 (reset vector) of an
    // otherwise valid 200-byte image; 0x1001 lies past those 200 bytes.
    void badImagesAreRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("name");
        QByteArray evenReset = nuc123Image(200);
        putWord(evenReset, 4, 0x40);
        QByteArray resetOutside = nuc123Image(200);
        putWord(resetOutside, 4, 0x1001);
        QByteArray stackOutside = nuc123Image(200);
        putWord(stackOutside, 0, 0x20008000);
        QTest::newRow("empty") << QByteArray() << "Nuc123.bin";
        QTest::newRow("one byte over the flash") << nuc123Image(FirmwareImage::kFlashSize + 1) << "Nuc123.bin";
        QTest::newRow("stack pointer outside SRAM") << stackOutside << "Nuc123.bin";
        QTest::newRow("even reset vector") << evenReset << "Nuc123.bin";
        QTest::newRow("reset vector outside the image") << resetOutside << "Nuc123.bin";
        QTest::newRow("a hex file") << nuc123Image(200) << "Nuc123.hex";
    }
    // A refused image leaves the mouse untouched: no switch, still plugged, and nothing written to
    // its vendor interface.
    void badImagesAreRefusedBeforeAnythingIsSent()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, name);
        const Outcome o = flash(writeImage(image, name));
        QVERIFY(!o.ok);
        QVERIFY(!o.failure.isEmpty());
        QCOMPARE(m_flasher->switchCount(), 0);
        QVERIFY(m_app->isPlugged());
        QVERIFY(m_app->outputReports(VirtualFamilyAMouse::kVendorInterface).isEmpty());
    }

    // A missing file and model type 2, which flashesThroughNuc123 rejects, are both refused before
    // any switch.
    void missingFileAndOtherModelsAreRefused()
    {
        QVERIFY(!flash(m_dir.filePath("none.bin")).ok);
        const QString path = writeImage(nuc123Image(100));
        // The KX420 is updated with the maker's own tool.
        QVERIFY(!flashesThroughNuc123(2));
        QVERIFY(!flash(path, 2).ok);
        QCOMPARE(m_flasher->switchCount(), 0);
    }

    // The 50 ms appear delay keeps the first update waiting while a second one starts; the second
    // is refused within slotUpdate with a single false result, and the first still finishes true
    // after one switch.
    void noSecondUpdateWhileOneRuns()
    {
        m_flasher->setAppearDelay(50);
        const QString path = writeImage(nuc123Image(3000));
        FwUpdate first(kKx520);
        first.setTiming(fastTiming());
        QSignalSpy firstResult(&first, &FwUpdate::sigUpdateResult);
        first.slotUpdate(path); // now waiting for the boot loader
        QVERIFY(FwUpdate::isRunning());

        FwUpdate second(kKx520);
        QSignalSpy secondResult(&second, &FwUpdate::sigUpdateResult);
        second.slotUpdate(path);
        QCOMPARE(secondResult.size(), 1);
        QCOMPARE(secondResult.at(0).at(0).toBool(), false);
        QVERIFY(FwUpdate::isRunning()); // the refusal leaves the running update's flag alone

        QVERIFY(firstResult.wait(20000));
        QCOMPARE(firstResult.at(0).at(0).toBool(), true);
        QVERIFY(!FwUpdate::isRunning());
        QCOMPARE(m_flasher->switchCount(), 1);
    }
};

// No widgets are used here, so a core application is enough.
QTEST_GUILESS_MAIN(TestFwUpdate)
#include "tst_fwupdate.moc"
