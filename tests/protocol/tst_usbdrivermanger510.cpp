// UsbDriverManger_510 / _430 against an emulated family B mouse, through the
// real USBDriver_510 and transport (without pauses): what ends up in the
// mouse's blocks and in the configuration files, and what never leaves.
#include "emulatedmouse.h"
#include "logcapture.h"
#include "macronodes.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/familyb/usbdriver510.h"
#include "protocol/familyb/usbdrivermanger510.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace FamilyB;

// Each test gets a freshly plugged emulated mouse and an empty data root. fw is the firmware side
// of that device: through it the tests seed the profile, macro and system blocks and count every
// packet the mouse received.
class TestUsbDriverManger510 : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Owns the emulated bus. cleanup() releases it last among the device objects, after mgr, fw
    // and dev.
    std::unique_ptr<EmulatedHid> hid;
    std::shared_ptr<VirtualHidDevice> dev;
    std::shared_ptr<FamilyBMouseFirmware> fw;
    // Recreated by open() as UsbDriverManger_510 or UsbDriverManger_430. cleanup() resets it
    // first, before the firmware and the bus it talks to.
    std::unique_ptr<UsbDriverManger_510> mgr;
    // Used by makeMacro() to write macro files, and by the FamilyB file readers that check what a
    // step saved.
    JsonHandle json;
    // Model type of the last open(), used to locate that model's configuration files.
    int type = 0;

    // A failing QVERIFY here only leaves this helper. The test is already marked failed, but the
    // caller's remaining steps still run.
    void open(int mouseType = 3)
    {
        type = mouseType;
        // Sets the process-wide MouseType as well; cleanup() puts it back to 0.
        MouseType = type;
        const ModelInfo *model = modelByType(type);
        QVERIFY(model);
        dev = hid->plug(QLatin1String(model->key));
        fw = familyBMouseOf(dev);
        QVERIFY(fw);
        // Models flagged driverVariant get the _430 manager and all others get _510. The ZA430
        // (type 14) relies on this in za430WritesEveryProfile.
        mgr = model->driverVariant ? std::make_unique<UsbDriverManger_430>(type)
                                   : std::make_unique<UsbDriverManger_510>(type);
        // release() hands the raw pointer to SetUSBDriver, so the unique_ptr no longer deletes the
        // driver.
        mgr->SetUSBDriver(makeFamilyBDriver(type).release());
        mgr->SetMouseName(QLatin1String(model->key));
        mgr->InitButtonLayout(model->cablePid, VENDOR_ID);
        QVERIFY(mgr->OpenDevice());
    }
    // Reads the mouse and confirms it matches configuration 1, as a mouse without files does. It
    // then empties the firmware log and the captured messages, so the test counts only what its
    // own steps send.
    void openAndRead(int mouseType = 3)
    {
        open(mouseType);
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
        fw->clearLog();
        takeLog();
    }
    // Data-channel writes of a command (0x03 profile, 0x04 macro, 0x05 system).
    int writes(BYTE command) const
    {
        int n = 0;
        // Each received entry pairs a channel with the packet bytes. Empty packets are skipped
        // before their first byte is read.
        for (const auto &r : fw->received())
            n += r.first == FamilyBChannel::Data && !r.second.isEmpty() && BYTE(r.second.at(0)) == command ? 1 : 0;
        return n;
    }
    // Same count on the command channel; 0x82 is the status query counted in
    // reportRateRewritesTheWholeProfile and statusQueries.
    int commands(BYTE command) const
    {
        int n = 0;
        for (const auto &r : fw->received())
            n += r.first == FamilyBChannel::Command && !r.second.isEmpty() && BYTE(r.second.at(0)) == command ? 1 : 0;
        return n;
    }
    // Zero means no profile, macro or system block write reached the mouse.
    int allWrites() const { return writes(0x03) + writes(0x04) + writes(0x05); }
    // Reads the firmware's profile block as it is now, not the manager's copy.
    BYTE mouseByte(int offset) const { return BYTE(fw->profileBlock().at(offset)); }
    // The user half is what a configuration record holds;
    // loadingAConfigurationWritesExactlyItsFile compares it byte for byte with a record.
    QByteArray mouseUserHalf() const { return fw->profileBlock().mid(kUserHalfStart, kUserHalfBytes); }
    static QByteArray bytes(const MouseDataRoroz &r)
    {
        return QByteArray(reinterpret_cast<const char *>(r.data()), int(r.size()));
    }
    // Empty when the file is missing or unreadable. Tests compare it before and after a step to
    // see whether the step rewrote the file.
    QByteArray fileBytes(int n) const
    {
        QFile f(JsonHandle::currentConfigJsonFilePath(type, n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Writes the macro file into the player macro folder and returns its path. Calling it again
    // with the same name rewrites the same file.
    QString makeMacro(const QString &name, const QList<MacroNode> &nodes, int macroType = 0, int repeat = 1)
    {
        const QString path = playerMacroDirPath() + QLatin1Char('/') + name + QStringLiteral(".json");
        json.setMacroName(path, name);
        json.setMacroType(path, macroType);
        json.setRepeatTimes(path, repeat);
        json.setMacroNodeList(path, nodes);
        return path;
    }
    // Makes button 5 a left click too, so a later step that replaces another left click is not
    // refused by the only-left-click rule shown in buttonChanges.
    void secondLeftClick() { QVERIFY(mgr->SetChangeButtonToKey(5, 0, 0, CT_LeftClick, 1)); }

private Q_SLOTS:
    // Installed once for the whole run; takeLog() returns and empties what was captured since the
    // last call.
    void initTestCase() { installLogCapture(); }
    // A new temporary data root per test, so no configuration or macro file survives from one test
    // into the next.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        KxPaths::setDataRootOverride(dir->path());
        hid = std::make_unique<EmulatedHid>();
        // Drops messages produced by setting up, so assertions on takeLog() see only the test's
        // own output.
        takeLog();
    }
    // The manager goes before the firmware, device and bus it uses. The data-root override is
    // cleared before the temporary folder is deleted.
    void cleanup()
    {
        mgr.reset();
        fw.reset();
        dev.reset();
        hid.reset();
        KxPaths::setDataRootOverride(QString());
        dir.reset();
        MouseType = 0;
    }

    // ---- reading ----
    void newMouseReadsAsItsFactoryRecord_data()
    {
        QTest::addColumn<int>("mouseType");
        // One row per model type, named by the model key.
        for (int t : {2, 3, 4, 5, 6, 14})
            QTest::newRow(modelByType(t)->key) << t;
    }
    void newMouseReadsAsItsFactoryRecord()
    {
        QFETCH(int, mouseType);
        open(mouseType);
        QSignalSpy reports(mgr.get(), &USBDriverManger::sig_TrueMouseValue);
        QVERIFY(mgr->GetProfileData());
        // Compared as byte arrays, so a mismatch prints the differing bytes.
        QCOMPARE(bytes(mgr->record()), bytes(FamilyB::createAOriginalMouseDataFile_Roroz(mouseType)));
        QCOMPARE(reports.count(), 0); // a fresh mouse shows no button as changed
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
        QCOMPARE(allWrites(), 0); // a read never writes
        QVERIFY(mgr->macros().isEmpty());
    }

    void staleOrForeignAnswersAreRefused_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("report id") << int(FamilyBMouseFirmware::EchoByte::ReportId);
        QTest::newRow("command") << int(FamilyBMouseFirmware::EchoByte::Command);
    }
    // A wrong echo byte must make the read fail. The manager then knows no profile, so every write
    // and save afterwards is refused.
    void staleOrForeignAnswersAreRefused()
    {
        QFETCH(int, which);
        open();
        // The chosen echo byte comes back wrong for one answer, which makes the first read fail
        // and count one failure.
        fw->setWrongEcho(1, FamilyBMouseFirmware::EchoByte(which));
        QVERIFY(!mgr->GetProfileData());
        QCOMPARE(mgr->readFailures(), 1);
        // Nothing read, so nothing may be written or saved.
        QVERIFY(!mgr->SetReportRate(1, 1));
        QVERIFY(!mgr->SaveConfigFileByConfigureNumber(1));
        QCOMPARE(allWrites(), 0);
        // Configuration file 1 was never created.
        QVERIFY(fileBytes(1).isEmpty());
        // The next read succeeds and clears the failure count, so the spoiled answer affected only
        // the first read.
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(mgr->readFailures(), 0);
    }

    // ---- single changes ----
    void reportRateRewritesTheWholeProfile()
    {
        // Index 2 on configuration 1. A single change still sends the whole profile, checked below
        // against the manager's copy.
        openAndRead();
        QVERIFY(mgr->SetReportRate(2, 1));
        QCOMPARE(mouseByte(kReportRate), BYTE(2));
        QCOMPARE(writes(0x03), 1);
        QCOMPARE(commands(0x82), 1); // 06 82 00 at once: one status query
        // The first kProfileBytes of the mouse equal the manager's copy, so the write carried the
        // whole profile and not just the rate byte.
        QCOMPARE(fw->profileBlock().left(kProfileBytes),
                 QByteArray(reinterpret_cast<const char *>(mgr->profile().data()), kProfileBytes));
        // Byte 0 of the saved record is the report-rate index.
        QCOMPARE(FamilyB::getMouseData_Roroz(json, type, 1)[0], BYTE(2));
        // An index the page does not have never reaches the mouse.
        QVERIFY(!mgr->SetReportRate(4, 1));
        QCOMPARE(writes(0x03), 1);
    }

    void cpiLevelsAsTheModelStoresThem_data()
    {
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<QList<DWORD>>("cpi");
        QTest::addColumn<QByteArray>("low");
        QTest::addColumn<QByteArray>("high");
        // 1600 and 16000: low bytes 0x20 and 0x40, high bytes 0 and 0x01.
        QTest::newRow("KX510 1600 as 32/0") << 3 << QList<DWORD>{1600, 16000} << QByteArray("\x20\x40\0\0\0\0\0", 7)
                                            << QByteArray("\x00\x01\0\0\0\0\0", 7);
        // 4200 must get its own code 0x5F, not 4900's 0x6F. The unused levels stay 0.
        QTest::newRow("KX420 4000 and 4200 (95, not 4900's 111)")
            << 2 << QList<DWORD>{4000, 4200, 800} << QByteArray("\x5a\x5f\x12\0\0\0\0", 7) << QByteArray(7, '\0');
        QTest::newRow("KX420 4200 and 4900 keep their own codes")
            << 2 << QList<DWORD>{4200, 4900} << QByteArray("\x5f\x6f\0\0\0\0\0", 7) << QByteArray(7, '\0');
        QTest::newRow("ZA430 4200 and 4900 keep their own codes")
            << 14 << QList<DWORD>{4200, 4900} << QByteArray("\x5f\x6f\0\0\0\0\0", 7) << QByteArray(7, '\0');
        // 23 codes per 1000 CPI: 3000 gives 69 (0x45), and 400 gives 9.2, stored as 9 (0x09).
        QTest::newRow("KX410 23 per 1000")
            << 4 << QList<DWORD>{400, 3000} << QByteArray("\x09\x45\0\0\0\0\0", 7) << QByteArray(7, '\0');
    }
    // Every array and its copy must match, and reading back must give exactly the requested
    // values, so codes like 95 and 111 decode to 4200 and 4900 and not to each other.
    void cpiLevelsAsTheModelStoresThem()
    {
        QFETCH(int, mouseType);
        QFETCH(QList<DWORD>, cpi);
        QFETCH(QByteArray, low);
        QFETCH(QByteArray, high);
        openAndRead(mouseType);
        QVERIFY(mgr->setCPIListValueOnMouse(cpi));
        const QByteArray p = fw->profileBlock();
        QCOMPARE(p.mid(kCpiLow, 7), low);
        QCOMPARE(p.mid(kCpiLowCopy, 7), low);
        QCOMPARE(p.mid(kCpiHigh, 7), high);
        QCOMPARE(p.mid(kCpiHighCopy, 7), high);
        // Zero-filled, so the check on back[6] shows that levels beyond those given read as 0.
        DWORD back[7] = {};
        QVERIFY(mgr->GetCPIStageMatrix(back, 1));
        for (int i = 0; i < cpi.size(); ++i)
            QCOMPARE(back[i], cpi.at(i));
        QCOMPARE(back[6], DWORD(0));
    }

    void silentHeightIsWrittenAndSaved()
    {
        openAndRead();
        // Goes to the mouse and into byte 1 of the saved record, and reads back through
        // GetSilentHeight.
        QVERIFY(mgr->SetSilentHeight(7));
        QCOMPARE(mouseByte(kSilentHeight), BYTE(7));
        QCOMPARE(FamilyB::getMouseData_Roroz(json, type, 1)[1], BYTE(7));
        int v = 0;
        QVERIFY(mgr->GetSilentHeight(&v));
        QCOMPARE(v, 7);
    }

    void lightingOfEachZone()
    {
        openAndRead(2);
        // The bool picks the zone. GetLightParameter below reads mode 3 back in zone 0 and the
        // colour in zone 1 (false).
        QVERIFY(mgr->SetMouseLightMode(true, 3, 1));
        QVERIFY(mgr->SetMouseColor(false, {COLORREF(0x00112233)}));
        QVERIFY(mgr->SetMouseBreathSpeed(true, 4, 1));
        QCOMPARE(mouseByte(259), BYTE(0x84)); // UI mode 3 is device code 0x84
        QCOMPARE(mouseByte(271), BYTE(0x03));
        QCOMPARE(mouseByte(272), BYTE(0x01));
        // The colour's low byte 0x33 is stored at 262 and its byte 0x11 at 264.
        QCOMPARE(mouseByte(262), BYTE(0x33));
        QCOMPARE(mouseByte(264), BYTE(0x11));
        // Breath speed 4 for zone 0 is stored at 287.
        QCOMPARE(mouseByte(287), BYTE(4));
        LightColorParam p{};
        QVERIFY(mgr->GetLightParameter(&p, 1));
        QCOMPARE(int(p.zone[0].lightMode), 3);
        QCOMPARE(p.zone[1].colors[0], COLORREF(0x00112233));
    }

    // ---- checksum ----
    void profileFailingItsChecksumIsNeverWritten()
    {
        open(2);
        QByteArray block = fw->profileBlock();
        block[100] = char(block.at(100) + 1); // the fixed half is not this model's any more
        fw->setProfileBlock(block);
        // The read itself still succeeds.
        QVERIFY(mgr->GetProfileData());
        fw->clearLog();
        // Refused before sending: no profile, macro or system write follows.
        QVERIFY(!mgr->SetReportRate(1, 1));
        QCOMPARE(allWrites(), 0);
        QCOMPARE(mgr->profile()[kReportRate], BYTE(3)); // the copy is as before
        // Configuration 1 still gives the factory report rate 3.
        QCOMPARE(FamilyB::getMouseData_Roroz(json, type, 1)[0], BYTE(3));
    }

    // The same spoiled block on the ZA430 (type 14): it writes the profile anyway.
    void za430WritesEveryProfile()
    {
        open(14);
        QByteArray block = fw->profileBlock();
        block[100] = char(block.at(100) + 1);
        fw->setProfileBlock(block);
        QVERIFY(mgr->GetProfileData());
        QVERIFY(mgr->SetReportRate(1, 1));
        QCOMPARE(mouseByte(kReportRate), BYTE(1));
        // The driver leaves the checksum area as read.
        QCOMPARE(fw->profileBlock().mid(476, 5), block.mid(476, 5));
    }

    // ---- status and failures ----
    void statusQueries_data()
    {
        // busy is how many status queries answer busy before one answers ready. flag leaves a
        // stale status set before the first query.
        QTest::addColumn<int>("busy");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("queries");
        QTest::newRow("ready at once") << 0 << false << true << 1;
        // Three busy answers and then ready take four queries. Four busy answers fail after four,
        // so at most four queries are made.
        QTest::newRow("busy three times") << 3 << false << true << 4;
        QTest::newRow("busy four times fails") << 4 << false << false << 4;
        // A left-over status on the first answer fails at once, after one query.
        QTest::newRow("a left-over first answer fails") << 0 << true << false << 1;
    }
    void statusQueries()
    {
        QFETCH(int, busy);
        QFETCH(bool, flag);
        QFETCH(bool, ok);
        QFETCH(int, queries);
        openAndRead();
        const QByteArray fileBefore = fileBytes(1);
        fw->setBusyQueries(busy);
        if (flag)
            fw->setStatusFlag(1);
        QCOMPARE(mgr->SetReportRate(1, 1), ok);
        QCOMPARE(commands(0x82), queries);
        // The manager's copy takes the new rate 1 only on success and keeps the factory 3
        // otherwise.
        QCOMPARE(mgr->profile()[kReportRate], BYTE(ok ? 1 : 3));
        if (!ok)
            QCOMPARE(fileBytes(1), fileBefore);
    }

    void refusedWriteLeavesCopyAndFileAsTheyWere()
    {
        openAndRead();
        // A first change makes sure file 1 exists before the refused change is compared with it.
        QVERIFY(mgr->SetReportRate(1, 1));
        const QByteArray fileBefore = fileBytes(1);
        fw->rejectNextProfileWrites(1);
        // Refused because the mouse rejects the profile write. Button 6 keeps the word it had
        // before.
        QVERIFY(!mgr->SetChangeButtonToKey(6, 0x41, 0, CT_Key, 1));
        QCOMPARE(mgr->currentButtonWord(6), DWORD(0x00F10001));
        QCOMPARE(fileBytes(1), fileBefore);
        // The failure is logged under the name of the call that failed.
        QVERIFY(
            takeLog().contains(QStringLiteral("WriteProfileIntoMouseAndSaveConfigFile failed SetChangeButtonToKey")));
    }

    // ---- buttons ----
    void buttonChanges()
    {
        // Type 2: button 4 is its only left click.
        openAndRead(2);
        QSignalSpy warnings(mgr.get(), &USBDriverManger::sig_WarningOnlyLeftButton);
        // The only left click stays.
        QVERIFY(mgr->SetChangeButtonToKey(4, 0x41, 0, CT_Key, 1));
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), 6);
        QCOMPARE(allWrites(), 0);
        // What the family cannot encode is refused, never saved as done.
        QVERIFY(!mgr->SetChangeButtonToKey(6, 0, 3, CT_RapidFire, 1));
        QCOMPARE(allWrites(), 0);
        // A key, then back to the original word.
        QSignalSpy reports(mgr.get(), &USBDriverManger::sig_TrueMouseValue);
        // A key combination of 0x41 with modifier 1 becomes word 0x00040100 at offset 364. The
        // report calls it CT_Key.
        QVERIFY(mgr->SetChangeButtonToKey(16, 0x41, 1, CT_KeyCombination, 1));
        QCOMPARE(wordAt(reinterpret_cast<const BYTE *>(fw->profileBlock().constData()), 364), DWORD(0x00040100));
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last().at(0).toInt(), 16);
        QCOMPARE(reports.last().at(1).toInt(), int(CT_Key));
        // Restoring brings the word back to 0, and the mouse matches configuration 1 again.
        QVERIFY(mgr->SetChangeButtonToKey(16, 0, 0, CT_Restore, 1));
        QCOMPARE(wordAt(reinterpret_cast<const BYTE *>(fw->profileBlock().constData()), 364), DWORD(0));
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
    }

    // ---- macros ----
    void macroRoundTripsThroughTheMouse()
    {
        openAndRead();
        const QList<MacroNode> nodes{keyNode(0x41, 0, 250), moveNode(200, -40, 300), keyNode(0x41, 1, 90)};
        const QString path = makeMacro(QStringLiteral("m"), nodes, 0, 3);
        // Button 8 takes macro block 0x98. Its word at 344 points there, and the file keeps the
        // macro at position 3.
        QVERIFY(mgr->WriteSingleMacro(8, path));
        MacroDataRoroz expected;
        // The expected macro is encoded independently from the same nodes, with repeat 3.
        QCOMPARE(encodeMacro(nodes, 0, 0, 3, &expected), MacroResult::Ok);
        QCOMPARE(fw->macroBlock(0x98), macroBlock(expected));
        // Only button 8's block is written; no other macro block is touched.
        QCOMPARE(writes(0x04), 1); // only the button's own block
        QCOMPARE(wordAt(reinterpret_cast<const BYTE *>(fw->profileBlock().constData()), 344), macroWord(0x98));
        QCOMPARE(FamilyB::getMacroData_Roroz(json, type, 1, 3), expected);

        // Another manager reads the same macro back out of the mouse.
        mgr.reset();
        auto again = std::make_unique<UsbDriverManger_510>(type);
        again->SetUSBDriver(makeFamilyBDriver(type).release());
        again->InitButtonLayout(PID_KX510, VENDOR_ID);
        QVERIFY(again->OpenDevice());
        QVERIFY(again->GetProfileData());
        QVERIFY(again->macros().isEmpty()); // an open reads no macro block
        // Keeping the mouse as another configuration needs its real macros.
        QVERIFY(again->SaveConfigFileByConfigureNumber(2));
        QCOMPARE(again->macros().value(3), expected);
        QCOMPARE(FamilyB::getMacroData_Roroz(json, type, 2, 3), expected);
        const QList<MacroNode> decoded = decodeMacroItems(again->macros().value(3).items);
        QCOMPARE(decoded.first().TimeLapse, 250);
        QCOMPARE(decoded.at(1).CoordinateX, 127); // split in signed-byte moves
        QCOMPARE(decoded.last().TimeLapse, 90);
        // The mouse still matches configuration 1.
        QCOMPARE(again->CompareMouseAndLocalFileData(), 1);
    }

    void refusedMacroAssignmentLeavesTheOldMacrosPlaying()
    {
        openAndRead();
        const QString x = makeMacro(QStringLiteral("x"), {keyNode(0x41, 0, 5), keyNode(0x41, 1, 5)});
        const QString y = makeMacro(QStringLiteral("y"), {keyNode(0x42, 0, 5), keyNode(0x42, 1, 5)});
        secondLeftClick();
        // Two copies of x fill the list blocks 0xBC and 0xC0.
        QVERIFY(mgr->WriteListMacro({x, x}));
        const QByteArray blockX = fw->macroBlock(0xBC);
        // A list of three: its blocks go in first, then the profile is refused.
        fw->rejectNextProfileWrites(1);
        // Both list blocks hold x's bytes after the refusal, and the manager's position 12 still
        // holds x, so nothing of y remains.
        QVERIFY(!mgr->WriteListMacro({y, y, y}));
        QCOMPARE(fw->macroBlock(0xBC), blockX);
        QCOMPARE(fw->macroBlock(0xC0), blockX);
        QCOMPARE(macroBlock(mgr->macros().value(12)), blockX);
    }

    void blockStartingWithZerosIsNoMacro()
    {
        open();
        QByteArray profile = fw->profileBlock();
        // Button 8's word points at block 0x98, so a read looks at that block.
        setWordAt(reinterpret_cast<BYTE *>(profile.data()), 344, macroWord(0x98));
        fw->setProfileBlock(profile);
        QByteArray block(kBlockBytes, '\0');
        block[2] = 0x32; // items, but the header says "no macro"
        block[3] = 0x04;
        QVERIFY(fw->setMacroBlock(0x98, block));
        QVERIFY(mgr->GetProfileData());
        // A block whose header marks no macro is read as no macro, whatever items follow.
        QVERIFY(mgr->macros().isEmpty());
    }

    void tooLongMacroIsRefusedBeforeAnythingIsWritten()
    {
        openAndRead();
        QList<MacroNode> nodes;
        // 300 nodes at three items each make 900 items, more than a macro may hold.
        for (int i = 0; i < 300; ++i)
            nodes << keyNode(0x41, i % 2, 500); // three items each
        QSignalSpy warnings(mgr.get(), &USBDriverManger::sig_WarningOnlyLeftButton);
        // The call reports success but only warns with code 27: the length is checked before any
        // block or profile write.
        QVERIFY(mgr->WriteSingleMacro(6, makeMacro(QStringLiteral("long"), nodes)));
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), 27);
        QCOMPARE(allWrites(), 0);
    }

    void macroListUsesBlocksOfItsOwn()
    {
        openAndRead();
        const QString a = makeMacro(QStringLiteral("a"), {keyNode(0x41, 0, 5), keyNode(0x41, 1, 5)});
        const QString b = makeMacro(QStringLiteral("b"), {keyNode(0x42, 0, 5), keyNode(0x42, 1, 5)});
        // Button 7's macro goes into block 0x9C; the list must leave it alone.
        QVERIFY(mgr->WriteSingleMacro(7, a));
        const QByteArray buttonMacro = fw->macroBlock(0x9C);
        secondLeftClick();
        fw->clearLog();
        QVERIFY(mgr->WriteListMacro({a, b}));
        // Exactly two macro writes, one per list entry, into blocks 0xBC and 0xC0.
        QCOMPARE(writes(0x04), 2);
        QVERIFY(fw->macroBlock(0xBC) != QByteArray(kBlockBytes, '\0'));
        QVERIFY(fw->macroBlock(0xC0) != QByteArray(kBlockBytes, '\0'));
        QCOMPARE(fw->macroBlock(0x9C), buttonMacro); // button 7's macro is untouched
        // The word at offset 332 lists the two list blocks in order.
        QCOMPARE(macroIndexesOfWord(wordAt(reinterpret_cast<const BYTE *>(fw->profileBlock().constData()), 332)),
                 (QList<BYTE>{0xBC, 0xC0}));
    }

    // ---- configurations ----
    void loadingAConfigurationWritesExactlyItsFile()
    {
        openAndRead(2);
        // Starts from the factory record and changes a few settings, so the load has something to
        // send.
        MouseDataRoroz record = FamilyB::createAOriginalMouseDataFile_Roroz(type);
        record[0] = 1;                                                   // report rate
        record[std::size_t(kCpiLow - kUserHalfStart)] = 90;              // 4000
        setWordAt(record.data(), 344 - kUserHalfStart, macroWord(0x98)); // button 8 plays position 3
        MacroDataRoroz macro;
        QCOMPARE(encodeMacro({keyNode(0x43, 0, 140), keyNode(0x43, 1, 3)}, 0, 2, 1, &macro), MacroResult::Ok);
        // File 2 holds the record and the macro at position 3.
        QVERIFY(FamilyB::saveProfile_Roroz(json, record, {{3, macro}}, type, 2));
        // Sends one macro block and one profile write, and the mouse's user half ends up equal to
        // the record.
        QVERIFY(mgr->LoadConfigFileByNumber(2));
        QCOMPARE(mouseUserHalf(), bytes(record));
        QCOMPARE(fw->macroBlock(0x98), macroBlock(macro));
        QCOMPARE(writes(0x04), 1);
        QCOMPARE(writes(0x03), 1);
        // Matching reports the configuration only once the current number is 2.
        mgr->SetCurrentConfigureNumber(2);
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 2);
    }

    void refusedFileNeverReachesTheMouse()
    {
        openAndRead();
        MouseDataRoroz record = FamilyB::createAOriginalMouseDataFile_Roroz(type);
        // The file is saved as written; only loading checks it.
        record[0] = 9; // no such report rate
        QVERIFY(FamilyB::saveMouseData_Roroz(json, record, type, 4));
        // Refused before anything is sent, and the problem text names the report rate.
        QVERIFY(!mgr->LoadConfigFileByNumber(4));
        QVERIFY(mgr->lastFileProblem().contains(QStringLiteral("report rate")));
        QCOMPARE(allWrites(), 0);
    }

    void resetWritesEveryMacroBlock()
    {
        openAndRead();
        QVERIFY(mgr->WriteSingleMacro(8, makeMacro(QStringLiteral("m"), {keyNode(0x41, 0, 5), keyNode(0x41, 1, 5)})));
        fw->clearLog();
        // Configuration 0 is the factory default. Loading it writes every macro position, which
        // empties the block button 8 used, and restores the factory user half.
        QVERIFY(mgr->LoadConfigFileByNumber(0));
        QCOMPARE(writes(0x04), kMacroPositionsRoroz);
        QCOMPARE(fw->macroBlock(0x98), QByteArray(kBlockBytes, '\0'));
        QCOMPARE(mouseUserHalf(), bytes(FamilyB::createAOriginalMouseDataFile_Roroz(type)));
    }

    // ---- screen picture (KX510) ----
    void pictureChangesOnlyItsBytesOfTheSystemBlock()
    {
        // KX510 (type 3) has the screen.
        openAndRead(3);
        // Lit (white) dots: the top row of columns 0..7, and the bottom right corner.
        QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
        picture.fill(Qt::black);
        for (int x = 0; x < 8; ++x)
            picture.setPixel(x, 0, qRgb(255, 255, 255));
        picture.setPixel(kPictureWidth - 1, kPictureHeight - 1, qRgb(255, 255, 255));
        // The picture must already exist under the configuration's picture path.
        const QString path = currentPicturePath(type, QStringLiteral("2"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(picture.save(path));
        const QByteArray before = fw->systemBlock();
        QVERIFY(mgr->writeImageToMouse(QStringLiteral("2"), 0, 1));
        const QByteArray after = fw->systemBlock();
        // Four pages of eight rows, a byte per column, bit 0 the top row.
        QByteArray expected(kPictureBytes, '\0');
        // Columns 0..7 of the top row set bit 0 of the first eight bytes of page 0.
        for (int x = 0; x < 8; ++x)
            expected[x] = 0x01;
        // The bottom-right dot is bit 7 of the last column's byte in page 3.
        expected[3 * kPictureWidth + kPictureWidth - 1] = char(0x80);
        QCOMPARE(after.left(kPictureBytes), expected);
        // Only the picture bytes change, and the system block goes out in a single write.
        QCOMPARE(after.mid(kPictureBytes), before.mid(kPictureBytes));
        QCOMPARE(writes(0x05), 1);
    }
};

// Runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestUsbDriverManger510)
#include "tst_usbdrivermanger510.moc"
