// UsbDriverManger520 against an emulated family A mouse, through the real
// USBDriver520 and transport (with fast polling): what ends up in the mouse
// memory and in the configuration files.
#include "emulatedmouse.h"
#include "hexbytes.h"
#include "logcapture.h"
#include "macronodes.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/profilefile.h"
#include "protocol/familya/usbdriver520.h"
#include "protocol/familya/usbdrivermanger520.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Copies length bytes of the record from offset from, for comparison with mouse memory.
QByteArray bytesOf(const MouseDataDizov &r, int from, int length)
{
    return QByteArray(reinterpret_cast<const char *>(r.data()) + from, length);
}

// The first two bytes hold the block's size, low byte first, and that size counts the header.
// makeBlock(2, …) gives 10, so 10 bytes come back.
QByteArray macroBytes(const MacroBlockDizov &b)
{
    const int size = b[0] | (b[1] << 8);
    return QByteArray(reinterpret_cast<const char *>(b.data()), size);
}

// Bytes into a record at an offset.
void putBytes(MouseDataDizov *record, int offset, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        (*record)[std::size_t(offset + i)] = BYTE(bytes.at(i));
}

// A macro block of `events` records (key down/up of usage 4 + seed), repeat 1.
MacroBlockDizov makeBlock(int events, int seed)
{
    MacroBlockDizov b{};
    const int size = 4 + 3 * events;
    b[0] = BYTE(size);
    b[1] = BYTE(size >> 8);
    b[2] = 1;
    for (int e = 0; e < events; ++e) {
        // Even events carry 0x65 in their first byte and odd events carry 0, so events alternate
        // down and up.
        b[std::size_t(4 + 3 * e)] = BYTE((e % 2 == 0) ? 0x65 : 0x00);
        // e / 2 gives each down/up pair the same usage. makeBlock(2, 5) puts usage 9 into both
        // events, and the usage wraps after 26.
        b[std::size_t(6 + 3 * e)] = BYTE(4 + (seed + e / 2) % 26);
    }
    return b;
}

} // namespace

// Each test plugs one emulated family A cable mouse and gets an empty data root. fw records every
// write and request and exposes memory by address, so the tests check addresses rather than
// packets.
class TestUsbDriverManger520 : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<EmulatedHid> hid;
    // Shared with dev, which is built on it. The tests keep it to seed memory, fail accesses and
    // read what was written.
    std::shared_ptr<FamilyAMouseFirmware> fw;
    std::shared_ptr<VirtualFamilyAMouse> dev;
    // Created by open(). cleanup() resets it before the bus, the device and the firmware.
    std::unique_ptr<UsbDriverManger520> mgr;
    // Used by makeMacro() and by the FamilyA file readers that check what a change saved.
    JsonHandle json;
    // Model type derived from the cable id by open(), used to locate configuration and picture
    // files.
    int type = 0;

    // Plugs a mouse of the model with this cable id and opens a manager on it.
    void open(USHORT pid = PID_KX520_CABLE)
    {
        const ModelInfo *model = modelByProductId(pid);
        QVERIFY(model);
        type = model->type;
        MouseType = type;
        fw = std::make_shared<FamilyAMouseFirmware>(pid);
        dev = std::make_shared<VirtualFamilyAMouse>(pid, VirtualFamilyAMouse::Kind::Cable, fw);
        hid->bus()->plug(dev);
        // The driver is built for the cable id and the model's receiver id.
        auto drv = makeFamilyADriver(pid, model->receiverPid, false);
        mgr = std::make_unique<UsbDriverManger520>();
        // release() hands the raw pointer to SetUSBDriver, so the unique_ptr no longer deletes it.
        mgr->SetUSBDriver(drv.release());
        mgr->SetMouseName(model->key);
        mgr->InitButtonLayout(pid, VENDOR_ID);
        QVERIFY(mgr->OpenDevice());
    }
    // Open, read the mouse and find its configuration (1 on a new mouse without files).
    void openAndRead(USHORT pid = PID_KX520_CABLE)
    {
        open(pid);
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
        fw->clearLog();
        takeLog();
    }
    DWORD word(quint32 address) const { return memoryWord(*fw, address); }
    BYTE byteAt(quint32 address) const { return BYTE(fw->memory(address, 1)[0]); }
    // True when any recorded write overlaps the half-open range [from, to). A write of 4 bytes at
    // 0x600 hits [0x600, 0x604) but not [0x604, 0x608).
    bool wroteIn(quint32 from, quint32 to) const
    {
        for (const auto &w : fw->writes())
            if (w.first < to && from < w.first + quint32(w.second))
                return true;
        return false;
    }
    QByteArray fileBytes(int n) const
    {
        QFile f(JsonHandle::currentConfigJsonFilePath(type, n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Writes the macro file into the player macro folder and returns its path. The same name
    // rewrites the same file.
    QString makeMacro(const QString &name, const QList<MacroNode> &nodes, int macroType = 0, int repeat = 1)
    {
        const QString path = playerMacroDirPath() + QLatin1Char('/') + name + QStringLiteral(".json");
        json.setMacroName(path, name);
        json.setMacroType(path, macroType);
        json.setRepeatTimes(path, repeat);
        json.setMacroNodeList(path, nodes);
        return path;
    }
    // The name includes type and repeat, so each combination gets its own file. It holds two nodes
    // of key 0x41.
    QString macroA(int macroType = 0, int repeat = 1)
    {
        return makeMacro(QStringLiteral("a%1_%2").arg(macroType).arg(repeat),
                         {keyNode(0x41, 0, 50), keyNode(0x41, 1, 0)}, macroType, repeat);
    }
    // Button 4 holds the only left click of a new mouse; give button 5 one too
    // so that button 4 may change.
    void secondLeftClick() { QVERIFY(mgr->SetChangeButtonToKey(5, 0, 0, CT_LeftClick, 1)); }

private Q_SLOTS:
    void initTestCase() { installLogCapture(); }
    // A new temporary data root per test, so no file survives into the next test.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        KxPaths::setDataRootOverride(dir->path());
        hid = std::make_unique<EmulatedHid>();
        takeLog();
    }
    // The commit hook is cleared first, so the failing hook from failedSaveIsAFailure never
    // reaches a later test.
    void cleanup()
    {
        KxSafeFile::setBeforeCommitHookForTests(nullptr);
        mgr.reset();
        hid.reset();
        dev.reset();
        fw.reset();
        // The override is cleared before the temporary folder goes away.
        KxPaths::setDataRootOverride(QString());
        dir.reset();
        MouseType = 0;
    }

    // ---- reading the mouse, finding the configuration ----

    void newMouseIsConfiguration1_data()
    {
        QTest::addColumn<USHORT>("pid");
        // level is the current CPI level each model should end on after its first read.
        QTest::addColumn<int>("level");
        QTest::newRow("KX520") << PID_KX520_CABLE << 3;
        QTest::newRow("KX530") << PID_KX530_CABLE << 3;
        QTest::newRow("RA440") << PID_RA440_CABLE << 2;
        QTest::newRow("VA440R") << PID_VA440R_CABLE << 3;
        QTest::newRow("VO440R") << PID_VO440R_CABLE << 3;
        QTest::newRow("VU520Z") << PID_VU520Z_CABLE << 3;
        QTest::newRow("DU520V") << PID_DU520V_CABLE << 3;
        QTest::newRow("RU520VO") << PID_RU520VO_CABLE << 3;
    }
    void newMouseIsConfiguration1()
    {
        QFETCH(USHORT, pid);
        QFETCH(int, level);
        open(pid);
        // Reading and matching write nothing, unless the current CPI level is
        // beyond what the model may switch to directly and must be brought back.
        const bool levelMustChange = int(byteAt(0x498)) != level;
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
        QCOMPARE(mgr->currentConfigureNumber(), 1);
        // The manager's image holds the level in lightWord[0].
        QCOMPARE(int(mgr->image().record.settings.lightWord[0]), level);
        if (!levelMustChange) {
            // When no level change is needed, nothing is written and the mouse stays on block 0.
            QVERIFY(fw->writes().isEmpty());
            QCOMPARE(fw->currentBlock(), 0);
            return;
        }
        // The factory block is never written: the mouse now runs an exact copy of it in block 1.
        QCOMPARE(fw->currentBlock(), 1);
        // Block 1's copies lie 0x400 above block 0's: 0x600 against 0x200, and 0x880 against
        // 0x480. The last 8 of the 24 bytes are not compared.
        QCOMPARE(fw->memory(0x600, 44), fw->memory(0x200, 44));
        QCOMPARE(fw->memory(0x880, 24 - 8), fw->memory(0x480, 24 - 8));
        QCOMPARE(int(byteAt(0x898)), level);
    }

    void findsTheActiveConfigurationAmongFive()
    {
        open();
        QVERIFY(mgr->GetProfileData());
        // Five files that differ in the report rate; number 4 matches the mouse
        // except for the current CPI level, which never decides.
        for (int n = 1; n <= 5; ++n) {
            MouseDataDizov r = FamilyA::createAOriginalMouseDataFile_Dizov(type);
            // Byte 60 is the report-rate code. Only file 4 holds 1; the other files hold 8.
            r[60] = n == 4 ? 1 : 8;
            r[84] = 0;
            QVERIFY(FamilyA::saveMouseData_Dizov(json, r, type, n));
        }
        // File 4 matches, so matching returns 4.
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 4);
        // The number belongs to the coordinator: matching only reports it.
        QCOMPARE(mgr->currentConfigureNumber(), 1);
        mgr->SetCurrentConfigureNumber(4);

        MouseDataDizov r = FamilyA::createAOriginalMouseDataFile_Dizov(type);
        // Changing file 4's rate means no file matches. Matching then returns a number above 5,
        // logs, and leaves the current number alone.
        r[60] = 2;
        QVERIFY(FamilyA::saveMouseData_Dizov(json, r, type, 4));
        takeLog();
        QVERIFY(mgr->CompareMouseAndLocalFileData() > 5);
        QVERIFY(takeLog().contains(QStringLiteral("didnt find  the config")));
        QCOMPARE(mgr->currentConfigureNumber(), 4);
    }

    void nonOriginalButtonsAreReported()
    {
        // The RA440 leaves the factory with exactly its original words.
        open(PID_RA440_CABLE);
        // Signals for buttons that differ from their original word, and one original-or-not state
        // per button.
        QSignalSpy values(mgr.get(), &USBDriverManger::sig_TrueMouseValue);
        QSignalSpy states(mgr.get(), &USBDriverManger::sig_CurrentButtonIsOriginalButton);
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(values.size(), 0);
        // Eleven state signals, each saying the button is original, and no value signal.
        QCOMPARE(states.size(), 11);
        for (const auto &s : states)
            QVERIFY(s.at(0).toBool());
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
        values.clear();
        QVERIFY(mgr->SetChangeButtonToKey(5, 0x41, 0, CT_Key, 1));
        QCOMPARE(word(0x400 + 0x21C), DWORD(0x00040000)); // RA440: button 5 is the word at block + 0x21C
        QCOMPARE(values.size(), 1);
        // The value signal carries button, change type, key and modifier.
        QCOMPARE(values.at(0), (QList<QVariant>{5, int(CT_Key), 0x41, 0}));
    }

    // A fresh mouse, and a mouse reset to the default record, show every button as original.
    void freshAndResetMiceShowOriginalButtons_data()
    {
        QTest::addColumn<int>("pid");
        // One row per family A model, named by model name, with its cable id.
        for (const ModelInfo &m : allModels())
            if (m.family == Family::A)
                QTest::newRow(m.name) << int(m.cablePid);
    }
    void freshAndResetMiceShowOriginalButtons()
    {
        QFETCH(int, pid);
        open(USHORT(pid));
        QSignalSpy values(mgr.get(), &USBDriverManger::sig_TrueMouseValue);
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(values.size(), 0);
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
        // Block 0's 44 button bytes. After a reset, block 1 must hold exactly these and no button
        // may be reported as changed.
        const QByteArray factory = fw->memory(0x200, 44);
        QVERIFY(mgr->LoadConfigFileByNumber(0));
        QCOMPARE(values.size(), 0);
        // Compared as spaced hex text, so a failure prints readable bytes.
        QCOMPARE(fw->memory(0x400 + 0x200, 44).toHex(' '), factory.toHex(' '));
    }

    // ---- configuration buttons ----

    void loadingWritesTheFileIntoTheMouse()
    {
        openAndRead();
        MouseDataDizov rec = FamilyA::createAOriginalMouseDataFile_Dizov(type);
        // Every byte of 16..127 is set to a pattern, so each mapped byte shows up in mouse memory.
        for (int i = 16; i < 128; ++i)
            rec[std::size_t(i)] = BYTE(i * 7 + 3);
        // What the mouse must get right stays valid: a left click, the rate code, four CPI levels.
        putBytes(&rec, 16, hex("03000100"));
        putBytes(&rec, 60, hex("02"));
        putBytes(&rec, 68, hex("10001400 1e002500"));
        putBytes(&rec, 82, hex("03"));
        auto macros = std::make_unique<MacroBlocksDizov>();
        (*macros)[0] = makeBlock(300, 1); // 904 bytes: 38 chunks
        (*macros)[2] = makeBlock(2, 5);
        (*macros)[11] = makeBlock(4, 9);
        // position 3 stays empty
        QVERIFY(FamilyA::saveProfile_Dizov(json, rec, *macros, type, 3));
        // Slot 3 gets an old macro, which the empty position 3 must clear.
        fw->setMemory(0x4000, hex("0a00010065000400000400")); // an old macro in slot 3

        // The current number is set before loading, as the coordinator would.
        mgr->SetCurrentConfigureNumber(3);
        QVERIFY(mgr->LoadConfigFileByNumber(3));
        QCOMPARE(fw->currentBlock(), 1);
        // Record bytes 16..59 go to the button area at 0x600, and bytes 60..127 to the settings at
        // 0x880.
        QCOMPARE(fw->memory(0x600, 44), bytesOf(rec, 16, 44));
        QCOMPARE(fw->memory(0x880, 68), bytesOf(rec, 60, 68));
        // Macro positions 0 and 2 land at 0x1000 and 0x3000, and position 11 at 0x1B000. Each slot
        // receives exactly its block's size.
        QCOMPARE(fw->memory(0x1000, 904), macroBytes((*macros)[0]));
        QCOMPARE(fw->memory(0x3000, 10), macroBytes((*macros)[2]));
        QCOMPARE(fw->memory(0x1B000, 16), macroBytes((*macros)[11]));
        // An empty position empties the slot: the old macro no longer counts.
        QCOMPARE(fw->memory(0x4000, 2), hex("0000"));
        // The manager's image now knows position 0's size, 904.
        QCOMPARE(mgr->image().macroSize[0], DWORD(904));
    }

    // A file the mouse must not get is refused before anything is written, naming the file and the part.
    void invalidFileNeverReachesTheMouse_data()
    {
        // Each row spoils one part of an otherwise valid factory record: offset, bytes to put
        // there, and the words the problem text must contain.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("part");
        QTest::newRow("unknown report-rate code") << 60 << hex("03") << "report rate";
        QTest::newRow("more CPI levels than the model") << 82 << hex("07") << "CPI levels";
        QTest::newRow("CPI above the range") << 68 << hex("9001") << "CPI level 1"; // 400 x 50
        QTest::newRow("CPI below the range") << 70 << hex("0000") << "CPI level 2";
        QTest::newRow("no left click") << 16 << hex("03000200") << "left click";
    }
    void invalidFileNeverReachesTheMouse()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, part);
        openAndRead();
        MouseDataDizov rec = FamilyA::createAOriginalMouseDataFile_Dizov(type);
        putBytes(&rec, offset, bytes);
        QVERIFY(FamilyA::saveMouseData_Dizov(json, rec, type, 2));
        fw->clearLog();
        // The warning is expected, so Qt does not print it, and the test fails if it is not
        // logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("configuration not written into the mouse"));
        QVERIFY(!mgr->LoadConfigFileByNumber(2));
        // Validation happens before any write, so the firmware log stays empty.
        QVERIFY(fw->writes().isEmpty());
        // On failure, the actual problem text is printed.
        QVERIFY2(mgr->lastFileProblem().contains(part), qPrintable(mgr->lastFileProblem()));
        // The problem names the configuration file as well as the part.
        QVERIFY(mgr->lastFileProblem().contains(JsonHandle::currentConfigJsonFilePath(type, 2)));
    }

    // A macro whose MacroSize is not 4 + 3 x its events would load as an empty
    // slot under a button that plays it: the file is refused instead.
    void impossibleMacroSizeNeverReachesTheMouse_data()
    {
        QTest::addColumn<int>("size");
        // 9 and 13 are one off the 10 bytes of two events. 5000 goes past a slot.
        QTest::newRow("one byte short") << 9;
        QTest::newRow("one event too many") << 13;
        QTest::newRow("past the slot") << 5000;
    }
    void impossibleMacroSizeNeverReachesTheMouse()
    {
        QFETCH(int, size);
        openAndRead();
        auto macros = std::make_unique<MacroBlocksDizov>();
        (*macros)[1] = makeBlock(2, 3); // 4 + 3 x 2 = 10 bytes
        QVERIFY(FamilyA::saveProfile_Dizov(json, FamilyA::createAOriginalMouseDataFile_Dizov(type), *macros, type, 2));
        const QString path = JsonHandle::currentConfigJsonFilePath(type, 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // The key must appear in exactly this compact form, or the replacement below would not
        // happen and the row would test nothing.
        QVERIFY(text.contains("\"MacroSize\":10"));
        text.replace("\"MacroSize\":10", "\"MacroSize\":" + QByteArray::number(size));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        fw->clearLog();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("configuration not written into the mouse"));
        QVERIFY(!mgr->LoadConfigFileByNumber(2));
        QVERIFY(fw->writes().isEmpty());
        QVERIFY2(mgr->lastFileProblem().contains(QStringLiteral("MacroSize %1").arg(size)),
                 qPrintable(mgr->lastFileProblem()));
        QVERIFY(mgr->lastFileProblem().contains(path));
    }

    void failedLoadLosesNothing()
    {
        openAndRead();
        auto macros = std::make_unique<MacroBlocksDizov>();
        (*macros)[0] = makeBlock(3, 2);
        QVERIFY(FamilyA::saveProfile_Dizov(json, FamilyA::createAOriginalMouseDataFile_Dizov(type), *macros, type, 2));
        // Any access to slot 0 (0x1000 to 0x1FFF) fails, so loading file 2 fails partway through.
        fw->failAccessTo(0x1000, 0x1000);
        mgr->SetCurrentConfigureNumber(2);
        QVERIFY(!mgr->LoadConfigFileByNumber(2));
        // A zero range ends the failure.
        fw->failAccessTo(0, 0);
        // The next change is saved into file 2 together with its macro.
        QVERIFY(mgr->SetReportRate(2, 2));
        QCOMPARE(macroBytes(FamilyA::getMacroData_Dizov(json, type, 2, 0)), macroBytes((*macros)[0]));
    }

    void changesWorkInEveryConfiguration_data()
    {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= 5; ++n)
            QTest::newRow(qPrintable(QStringLiteral("configuration %1").arg(n))) << n;
    }
    void changesWorkInEveryConfiguration()
    {
        QFETCH(int, n);
        openAndRead();
        mgr->SetCurrentConfigureNumber(n);
        // The configuration number selects a file. The firmware stays on block 1, as checked
        // below.
        QVERIFY(mgr->SetCurrentProfile(BYTE(n)));
        QVERIFY(mgr->SetChangeButtonToKey(5, 0x41, 0, CT_Key, DWORD(n)));
        QVERIFY(mgr->SetReportRate(1, DWORD(n)));
        QVERIFY(mgr->SetMouseLightMode(false, 2, DWORD(n)));
        QVERIFY(mgr->setCPIListValueOnMouse({800, 1600}));
        // Button 5 is the word at 0x604, mirrored in record bytes 20..23.
        QCOMPARE(word(0x604), DWORD(0x00040000));
        // Rate index 1 is code 4, at 0x880 and record byte 60.
        QCOMPARE(int(byteAt(0x880)), 4);
        // Light mode 2 goes to 0x899, which is record byte 85.
        QCOMPARE(int(byteAt(0x899)), 2);
        // 800 and 1600 give codes 0x10 and 0x20.
        QCOMPARE(fw->memory(0x888, 4), hex("10002000"));
        const MouseDataDizov file = FamilyA::getMouseData_Dizov(json, type, n);
        QCOMPARE(bytesOf(file, 20, 4), hex("00000400"));
        QCOMPARE(int(file[60]), 4);
        QCOMPARE(int(file[85]), 2);
        // No configuration number ever travelled as a block number.
        for (const auto &r : fw->requests())
            QVERIFY(!(BYTE(r.second[0]) == 0xA1 && BYTE(r.second[1]) > 1));
        QCOMPARE(fw->currentBlock(), 1);
    }

    void saveMovesAMouseOffItsFactoryBlock()
    {
        open();
        // The user block no longer matches the factory block, so the read finds the mouse still on
        // block 0.
        fw->setMemory(0x600, QByteArray(44, '\x07')); // the user block holds something else
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(mgr->image().record.currentBlock, DWORD(0));
        // Saving copies the factory block into block 1, switches the mouse to it, and writes file
        // 2.
        QVERIFY(mgr->SaveConfigFileByConfigureNumber(2));
        QCOMPARE(fw->currentBlock(), 1);
        QCOMPARE(fw->memory(0x600, 44), fw->memory(0x200, 44));
        QVERIFY(!fileBytes(2).isEmpty());
    }

    void nothingIsSavedBeforeAProfileIsKnown()
    {
        // No read yet: the save and the change both fail, and no file 1 appears.
        open();
        QVERIFY(!mgr->SaveConfigFileByConfigureNumber(1));
        QVERIFY(!mgr->SetReportRate(1, 1));
        QVERIFY(!QFile::exists(JsonHandle::currentConfigJsonFilePath(type, 1)));
    }

    void failedSaveIsAFailure()
    {
        openAndRead();
        // Every file commit fails, so a change that must also be saved reports failure, and so
        // does a plain save.
        KxSafeFile::setBeforeCommitHookForTests([](const QString &) { return false; });
        QVERIFY(!mgr->SetReportRate(2, 1));
        QVERIFY(!mgr->SaveConfigFileByConfigureNumber(1));
    }

    void failedDriverCallChangesNothing()
    {
        openAndRead();
        // File 1 exists from here on, so its bytes can be compared at the end.
        QVERIFY(mgr->SaveConfigFileByConfigureNumber(1));
        const QByteArray before = fileBytes(1);
        const DWORD button5 = mgr->currentButtonWord(5);
        const DWORD rate = mgr->image().record.settings.reportRate;

        // Each step fails one area: button 5's word, the rate, the CPI table, slot 5. The
        // manager's copy of that value must stay as before.
        fw->failAccessTo(0x604, 4);
        QVERIFY(!mgr->SetChangeButtonToKey(5, 0x41, 0, CT_Key, 1));
        QCOMPARE(mgr->currentButtonWord(5), button5);
        fw->failAccessTo(0x880, 4);
        QVERIFY(!mgr->SetReportRate(0, 1));
        QCOMPARE(mgr->image().record.settings.reportRate, rate);
        fw->failAccessTo(0x888, 16);
        QVERIFY(!mgr->setCPIListValueOnMouse({400, 800}));
        fw->failAccessTo(0x6000, 0x1000);
        QVERIFY(!mgr->WriteSingleMacro(10, macroA()));
        // Button 10's macro would be position 5, whose size stays 0.
        QCOMPARE(mgr->image().macroSize[5], DWORD(0));
        fw->failAccessTo(0, 0);
        // None of the failed steps rewrote file 1.
        QCOMPARE(fileBytes(1), before);
    }

    // ---- buttons ----

    void onlyLeftClickIsKept()
    {
        openAndRead();
        QSignalSpy warning(mgr.get(), &USBDriverManger::sig_WarningOnlyLeftButton);
        QVERIFY(mgr->SetChangeButtonToKey(4, 0x41, 0, CT_Key, 1)); // refused, reported as handled
        QCOMPARE(warning.size(), 1);
        // Warning code 6, and nothing is written.
        QCOMPARE(warning.at(0).at(0).toInt(), 6);
        QVERIFY(fw->writes().isEmpty());
        // A macro on button 4 is refused in the same way, with a second warning.
        QVERIFY(mgr->WriteSingleMacro(4, macroA()));
        QCOMPARE(warning.size(), 2);
        QVERIFY(fw->writes().isEmpty());
        QCOMPARE(word(0x600), DWORD(0x00010003));

        // Restoring button 4 gives it a left click again, so it is allowed: no warning, and the
        // word is written.
        QVERIFY(mgr->SetChangeButtonToKey(4, 0, 0, CT_Restore, 1)); // restoring it is allowed
        QCOMPARE(warning.size(), 2);
        QVERIFY(wroteIn(0x600, 0x604));

        secondLeftClick();
        QVERIFY(mgr->SetChangeButtonToKey(4, 0x41, 0, CT_Key, 1));
        QCOMPARE(word(0x600), DWORD(0x00040000));
        // Now button 5 holds the only left click: neither a key nor its own
        // original function (a middle click) may replace it.
        QVERIFY(mgr->SetChangeButtonToKey(5, 0x42, 0, CT_Key, 1));
        QVERIFY(mgr->SetChangeButtonToKey(5, 0, 0, CT_Restore, 1));
        QCOMPARE(warning.size(), 4);
        QCOMPARE(word(0x604), DWORD(0x00010003));
        QVERIFY(mgr->SetChangeButtonToKey(4, 0, 0, CT_Restore, 1));
        // Once button 4 has its left click back, button 5 may return to its original word.
        QVERIFY(mgr->SetChangeButtonToKey(5, 0, 0, CT_Restore, 1));
        QCOMPARE(warning.size(), 4);
        QCOMPARE(word(0x604), DWORD(0x00040003));
    }

    void buttonIdsOutsideTheTableFail()
    {
        openAndRead();
        // Buttons 3 and 15 are outside the table, and type 53 has no word: all three fail.
        QVERIFY(!mgr->SetChangeButtonToKey(3, 0x41, 0, CT_Key, 1));
        QVERIFY(!mgr->SetChangeButtonToKey(15, 0x41, 0, CT_Key, 1));
        QVERIFY(!mgr->SetChangeButtonToKey(5, 0, 0, 53, 1));            // no word for this change type
        // CPI instant on button 13 reports success but writes nothing.
        QVERIFY(mgr->SetChangeButtonToKey(13, 0, 0, CT_CpiInstant, 1)); // refused quietly
        QVERIFY(fw->writes().isEmpty());
    }

    void rapidFireRestore()
    {
        openAndRead();
        secondLeftClick();
        // Screen byte 1 is at 0x89D; a rapid-fire restore must clear it.
        QVERIFY(mgr->SetScreenByte1(5));
        // Rapid fire with values 1 and 3 puts 0x03 in the word's top byte.
        QVERIFY(mgr->SetChangeButtonToKey(4, 1, 3, CT_RapidFire, 1));
        QCOMPARE(word(0x600), DWORD(0x03010003));
        fw->setMemory(0x89E, hex("04"));                       // rapid-fire count
        fw->setMemory(0x1B000, hex("0a00010065000400000400")); // an old rapid-fire macro
        fw->clearLog();
        QVERIFY(mgr->SetChangeButtonToKey(4, 0, 0, CT_Restore, 1));
        QCOMPARE(word(0x600), DWORD(0x00010003));
        // The count and the macro go first, the original word last.
        const auto writes = fw->writes();
        QVERIFY(!writes.isEmpty());
        QCOMPARE(writes.last().first, quint32(0x600));
        QVERIFY(writes.first().first != 0x600);
        QCOMPARE(int(byteAt(0x89E)), 0);
        QCOMPARE(int(byteAt(0x89D)), 0);
        // The old rapid-fire macro's slot is emptied.
        QCOMPARE(fw->memory(0x1B000, 2), hex("0000"));
        // Nothing is written between 0xC000 and 0xF000.
        QVERIFY(!wroteIn(0xC000, 0xF000));

        // A plain left click is no rapid fire: restoring it keeps the screen setting.
        QVERIFY(mgr->SetScreenByte1(5));
        QVERIFY(mgr->SetChangeButtonToKey(4, 0, 0, CT_Restore, 1));
        QCOMPARE(int(byteAt(0x89D)), 5);
    }

    // ---- macros ----

    void macroOnButton4GoesToSlot10()
    {
        openAndRead();
        secondLeftClick();
        fw->clearLog();
        QVERIFY(mgr->WriteSingleMacro(4, macroA()));
        // Button 4's macro goes into slot 10 at 0xB000.
        QCOMPARE(fw->memory(0xB000, 10), hex("0a000100650004000004"));
        // The word's low byte 0x05 also shows in record byte 16, and its second byte is the slot
        // index 0x0A.
        QCOMPARE(word(0x600), DWORD(0x00000A05));
        // Slots of other buttons, below 0xB000, are untouched.
        QVERIFY(!wroteIn(0x1000, 0xB000));
        QCOMPARE(macroBytes(FamilyA::getMacroData_Dizov(json, type, 1, 10)), hex("0a000100650004000004"));
        QCOMPARE(FamilyA::getMouseData_Dizov(json, type, 1)[16], BYTE(0x05));

        QVERIFY(mgr->SetChangeButtonToKey(4, 0, 0, CT_Restore, 1));
        QCOMPARE(word(0x600), DWORD(0x00010003));
        // Restoring the button empties slot 10 in the mouse and position 10 in the file.
        QCOMPARE(fw->memory(0xB000, 2), hex("0000"));
        QVERIFY(FamilyA::getMacroData_Dizov(json, type, 1, 10)[0] == 0);
    }

    void macroModeWord_data()
    {
        QTest::addColumn<int>("macroType");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("repeat 5") << 0 << 5 << hex("0500");
        QTest::newRow("until pressed again") << 2 << 5 << hex("feff");
        QTest::newRow("while held") << 4 << 5 << hex("ffff");
    }
    void macroModeWord()
    {
        QFETCH(int, macroType);
        QFETCH(int, repeat);
        QFETCH(QByteArray, mode);
        openAndRead();
        QVERIFY(mgr->WriteSingleMacro(5, macroA(macroType, repeat)));
        QCOMPARE(fw->memory(0x1002, 2), mode);
        // Button 5's macro uses slot 0 at 0x1000; its word's second byte is 0.
        QCOMPARE(word(0x604), DWORD(0x00000005));
    }

    void unusableMacroFilesFail()
    {
        openAndRead();
        // A missing file, an empty node list and key 0xFF are each refused before any write.
        QVERIFY(!mgr->WriteSingleMacro(5, dir->path() + QStringLiteral("/missing.json")));
        QVERIFY(!mgr->WriteSingleMacro(5, makeMacro(QStringLiteral("empty"), {})));
        QVERIFY(!mgr->WriteSingleMacro(5, makeMacro(QStringLiteral("odd key"), {keyNode(0xFF, 0, 0)})));
        QVERIFY(fw->writes().isEmpty());
    }

    void macroListLivesInTheListSlots()
    {
        openAndRead();
        secondLeftClick();
        const QString a = macroA();
        const QString b = makeMacro(QStringLiteral("b"), {keyNode(0x42, 0, 10), keyNode(0x42, 1, 0)});
        const QString c = makeMacro(QStringLiteral("c"), {keyNode(0x43, 0, 0), keyNode(0x43, 1, 0)});
        fw->clearLog();
        // A list of three plays from button 4. Slot 10 and the first list slot hold a, and b and c
        // follow in 0x1C000 and 0x1D000. Positions 11..13 in the file match the image.
        QVERIFY(mgr->WriteListMacro({a, b, c}));
        const UsbDriverManger520::ProfileImage &img = mgr->image();
        QCOMPARE(fw->memory(0xB000, 10), hex("0a000100650004000004"));
        QCOMPARE(fw->memory(0x1B000, 10), hex("0a000100650004000004"));
        QCOMPARE(fw->memory(0x1C000, 10), macroBytes(img.macro[12]));
        QCOMPARE(fw->memory(0x1D000, 10), macroBytes(img.macro[13]));
        QCOMPARE(int(img.macro[13][6]), 0x06); // HID usage of C
        QVERIFY(!wroteIn(0x1000, 0xB000));     // no other button's slot
        QCOMPARE(word(0x600), DWORD(0x00000A05));
        for (int i = 11; i <= 13; ++i)
            QCOMPARE(macroBytes(FamilyA::getMacroData_Dizov(json, type, 1, i)), macroBytes(img.macro[i]));

        // A shorter list empties the list slot it no longer uses.
        QVERIFY(mgr->WriteListMacro({c, a}));
        QCOMPARE(fw->memory(0x1D000, 2), hex("0000"));
        fw->clearLog();
        // Four entries or none are refused without writing.
        QVERIFY(!mgr->WriteListMacro({a, b, c, a}));
        QVERIFY(!mgr->WriteListMacro({}));
        QVERIFY(fw->writes().isEmpty());

        // Restoring button 4 empties slot 10 and the list slots.
        QVERIFY(mgr->SetChangeButtonToKey(4, 0, 0, CT_Restore, 1));
        QCOMPARE(fw->memory(0x1B000, 2), hex("0000"));
        QCOMPARE(fw->memory(0x1C000, 2), hex("0000"));
        QCOMPARE(fw->memory(0xB000, 2), hex("0000"));
    }

    void mouseReadKeepsTheFilesListMacros()
    {
        open();
        auto macros = std::make_unique<MacroBlocksDizov>();
        (*macros)[12] = makeBlock(5, 3);
        QVERIFY(FamilyA::saveProfile_Dizov(json, FamilyA::createAOriginalMouseDataFile_Dizov(type), *macros, type, 1));
        QVERIFY(mgr->GetProfileData());
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 1);
        // The save after a change keeps the file's position 12.
        QVERIFY(mgr->SetReportRate(2, 1));
        QCOMPARE(macroBytes(FamilyA::getMacroData_Dizov(json, type, 1, 12)), macroBytes((*macros)[12]));
    }

    // ---- CPI ----

    void cpiLists_data()
    {
        QTest::addColumn<USHORT>("pid");
        QTest::addColumn<QList<DWORD>>("cpi");
        // raw is the 14-byte CPI table at block + 0x488, which is 0x888 in block 1. highest is the
        // byte at 0x896, and current the byte at 0x898.
        QTest::addColumn<QByteArray>("raw"); // 14 bytes at + 0x488
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<DWORD>>("readBack");
        const QByteArray z(14, '\0');
        // Pads a hex string with zeros to 14 bytes.
        auto raw = [&](const char *h) {
            QByteArray r = hex(h);
            return r + z.mid(r.size());
        };
        QTest::newRow("RA440 three levels")
            << PID_RA440_CABLE << QList<DWORD>{400, 800, 1600, 0, 0, 0} << raw("02000600 0e00") << 2 << 2
            << QList<DWORD>{400, 800, 1600, 0, 0, 0, 0};
        // 450 gets 400's code 0x02 and reads back as 400.
        QTest::newRow("RA440 truncates") << PID_RA440_CABLE << QList<DWORD>{450} << raw("0200") << 0 << 0
                                         << QList<DWORD>{400, 0, 0, 0, 0, 0, 0};
        QTest::newRow("KX520 two levels") << PID_KX520_CABLE << QList<DWORD>{800, 1600} << raw("10002000") << 1 << 1
                                          << QList<DWORD>{800, 1600, 0, 0, 0, 0, 0};
        // Zero entries are dropped. 825 gets 800's code, 50 CPI per step on the KX520, and reads
        // back as 800.
        QTest::newRow("KX520 gaps and truncation")
            << PID_KX520_CABLE << QList<DWORD>{0, 825, 0, 1600, 2000, 3000, 0} << raw("10002000 28003c00") << 3 << 3
            << QList<DWORD>{800, 1600, 2000, 3000, 0, 0, 0};
        QTest::newRow("RU520VO 5000 and 5200") << PID_RU520VO_CABLE << QList<DWORD>{5000, 5200} << raw("30003100") << 1
                                               << 1 << QList<DWORD>{5000, 5200, 0, 0, 0, 0, 0};
        // Eight values keep only the first seven, and highest is 6.
        QTest::newRow("RU520VO at most seven levels")
            << PID_RU520VO_CABLE << QList<DWORD>{800, 1000, 1500, 2000, 3000, 4000, 5000, 6000}
            << raw("06000800 0d001200 1c002600 3000") << 6 << 3
            << QList<DWORD>{800, 1000, 1500, 2000, 3000, 4000, 5000};
    }
    void cpiLists()
    {
        QFETCH(USHORT, pid);
        QFETCH(QList<DWORD>, cpi);
        QFETCH(QByteArray, raw);
        QFETCH(int, highest);
        QFETCH(int, current);
        QFETCH(QList<DWORD>, readBack);
        openAndRead(pid);
        QVERIFY(mgr->setCPIListValueOnMouse(cpi));
        QCOMPARE(fw->memory(0x888, 14), raw);
        QCOMPARE(int(byteAt(0x896)), highest);
        QCOMPARE(int(byteAt(0x898)), current);
        // kCpiLevels entries, matching the seven of readBack.
        DWORD levels[UsbDriverManger520::kCpiLevels];
        QVERIFY(mgr->GetCPIStageMatrix(levels, 1));
        QCOMPARE(QList<DWORD>(levels, levels + UsbDriverManger520::kCpiLevels), readBack);
        const MouseDataDizov file = FamilyA::getMouseData_Dizov(json, type, 1);
        // The file mirrors the mouse: the table at record 68 and highest at record 82.
        QCOMPARE(bytesOf(file, 60 + 8, 14), raw);
        QCOMPARE(int(file[60 + 0x16]), highest);
    }

    void emptyCpiListIsRefused()
    {
        openAndRead();
        QVERIFY(!mgr->setCPIListValueOnMouse({}));
        // A list of only zeros counts as empty.
        QVERIFY(!mgr->setCPIListValueOnMouse({0, 0, 0}));
        QVERIFY(fw->writes().isEmpty());
    }

    // ---- settings ----

    void reportRate()
    {
        openAndRead();
        int index = -1;
        QVERIFY(mgr->GetReportRate(&index, 1));
        // Index 3 reads back first on a new mouse.
        QCOMPARE(index, 3); // a new KX520 polls at 1000 Hz
        QVERIFY(mgr->SetReportRate(0, 1));
        QCOMPARE(fw->memory(0x880, 4), hex("08000000")); // only the rate byte changes
        QVERIFY(mgr->GetReportRate(&index, 1));
        QCOMPARE(index, 0);
        QCOMPARE(int(FamilyA::getMouseData_Dizov(json, type, 1)[60]), 8);
        fw->clearLog();
        // Only indexes 0..3 are accepted: 4 and -1 fail before writing.
        QVERIFY(!mgr->SetReportRate(4, 1));
        QVERIFY(!mgr->SetReportRate(-1, 1));
        QVERIFY(fw->writes().isEmpty());
    }

    void lighting()
    {
        openAndRead();
        LightColorParam p{};
        // Zone 1 gets mode 5, two further values 6 and 7, and three colours.
        p.zone[1] = {5, 6, 7, {0x112233, 0x445566, 0x778899}};
        QVERIFY(mgr->SetLightParameter(p, 1));
        QCOMPARE(fw->memory(0x898, 4), hex("03050607")); // the current CPI level stays
        // Each colour takes four bytes, low byte first.
        QCOMPARE(fw->memory(0x8B8, 12), hex("33221100 66554400 99887700"));
        LightColorParam q;
        // Filled with 0xAB so that any field the call does not set shows up.
        memset(&q, 0xAB, sizeof q);
        QVERIFY(mgr->GetLightParameter(&q, 1));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(&q.zone[1]), sizeof(LightZone)),
                 QByteArray(reinterpret_cast<char *>(&p.zone[1]), sizeof(LightZone)));
        QCOMPARE(q.zone[0].lightMode, BYTE(0xAB)); // the wheel zone is not ours

        // Breath speed and degree take the bytes after the mode, at 0x89A and 0x89B, also mirrored
        // in the file at record 84..87.
        QVERIFY(mgr->SetMouseBreathSpeed(false, 9, 1));
        QVERIFY(mgr->SetMouseContinueLightDegree(false, 10, 1));
        QVERIFY(mgr->SetMouseColor(false, {0x0000FF}));
        QCOMPARE(fw->memory(0x898, 4), hex("0305090a"));
        QCOMPARE(word(0x8B8), DWORD(0x0000FF));
        QCOMPARE(bytesOf(FamilyA::getMouseData_Dizov(json, type, 1), 60 + 0x18, 4), hex("0305090a"));
        fw->clearLog();
        // Reports success without writing, since the model has no wheel light.
        QVERIFY(mgr->SetMouseLightMode(true, 1, 1)); // no wheel light: nothing to do
        QVERIFY(fw->writes().isEmpty());
    }

    void oneColourFillsTheTableOfThree_data()
    {
        QTest::addColumn<QList<COLORREF>>("colors");
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("one colour, as the page sends it")
            << QList<COLORREF>{0x0000FF} << hex("ff000000 ff000000 ff000000");
        QTest::newRow("two: the first fills the rest")
            << QList<COLORREF>{0x00FF00, 0x0000FF} << hex("00ff0000 ff000000 00ff0000");
        QTest::newRow("three as given") << QList<COLORREF>{1, 2, 3} << hex("01000000 02000000 03000000");
        QTest::newRow("more than three: the first three")
            << QList<COLORREF>{1, 2, 3, 4} << hex("01000000 02000000 03000000");
    }
    void oneColourFillsTheTableOfThree()
    {
        QFETCH(QList<COLORREF>, colors);
        QFETCH(QByteArray, table);
        openAndRead();
        QVERIFY(mgr->SetMouseColor(false, colors));
        QCOMPARE(fw->memory(0x8B8, 12), table);
        QCOMPARE(bytesOf(FamilyA::getMouseData_Dizov(json, type, 1), 60 + 0x38, 12), table);
    }

    void noColourIsRefused()
    {
        openAndRead();
        fw->clearLog();
        // No colour fails without writing.
        QVERIFY(!mgr->SetMouseColor(false, {}));
        QVERIFY(fw->writes().isEmpty());
    }

    void screenAndPowerSaving()
    {
        openAndRead();
        // Intensity 40 goes to 0x89C and record 88. The screen parameter goes to 0x8AD.
        QVERIFY(mgr->SetOLEDScreenLightIntensity(40));
        QVERIFY(mgr->SetOLEDScreenParameter(3));
        QCOMPARE(int(byteAt(0x89C)), 40);
        QCOMPARE(fw->memory(0x8AD, 2), hex("0301"));
        QCOMPARE(mgr->GetOLEDScreenParameter(), 3);
        QCOMPARE(mgr->GetOLEDScreenLightIntensity(), 40);
        // Turning power saving off sets 0x8AF to 1.
        QVERIFY(mgr->SetPowerSaving(false));
        QCOMPARE(int(byteAt(0x8AF)), 1);
        QVERIFY(!mgr->GetPowerSaving());
        QVERIFY(mgr->SetPowerSaving(true));
        QVERIFY(mgr->GetPowerSaving());
        const MouseDataDizov file = FamilyA::getMouseData_Dizov(json, type, 1);
        // The file mirrors bytes 0x8AC..0x8AF at record 104.
        QCOMPARE(bytesOf(file, 60 + 0x2C, 4), fw->memory(0x8AC, 4));
        QCOMPARE(int(file[60 + 0x1C]), 40);
    }

    void screenPicture()
    {
        openAndRead();
        // 64 by 48 dots make six pages of eight rows, one byte per column: 384 bytes.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::black);
        picture.setPixel(3, 2, qRgb(255, 255, 255));
        picture.setPixel(63, 47, qRgb(255, 255, 255));
        // Pictures are put there by hand: the folder is not made by looking up the path.
        QVERIFY(QDir().mkpath(QFileInfo(currentPicturePath(type, QStringLiteral("2"))).path()));
        QVERIFY(picture.save(currentPicturePath(type, QStringLiteral("2")), "BMP"));
        QVERIFY(mgr->writeImageToMouse(QStringLiteral("2"), 5, 1));
        QByteArray expected(384, '\0');
        expected[3] = 0x04;                 // page 0, column 3, row 2
        expected[5 * 64 + 63] = char(0x80); // page 5, column 63, row 47
        // Picture slot 5 is written at 0x1000 × (5 + 34).
        QCOMPARE(fw->memory(0x1000 * (5 + 34), 384), expected);
        // Writing an own picture sets 0x8A0 and the screen parameter to 8, mirrored in the file
        // and in GetOLEDScreenParameter.
        QCOMPARE(word(0x8A0), DWORD(8));
        QCOMPARE(int(byteAt(0x8AD)), 8);
        QCOMPARE(mgr->GetOLEDScreenParameter(), 8);
        QCOMPARE(int(FamilyA::getMouseData_Dizov(json, type, 1)[60 + 0x20]), 8);
        QImage back;
        // Reading slot 5 back gives the lit dot at (3, 2) and a black (0, 0).
        QVERIFY(mgr->ReadImageFromMouse(5, &back));
        QCOMPARE(back.pixel(3, 2), qRgb(255, 255, 255));
        QCOMPARE(back.pixel(0, 0), qRgb(0, 0, 0));

        // "0": no own picture any more; the configuration's picture file goes.
        const QString own = currentPicturePath(type, QStringLiteral("1"));
        QVERIFY(QDir().mkpath(QFileInfo(own).path()));
        QVERIFY(picture.save(own, "BMP"));
        // "0" sets 0x8A0 to 7 and the screen parameter to 1. It deletes the configuration's own
        // picture file.
        QVERIFY(mgr->writeImageToMouse(QStringLiteral("0"), 0, 1));
        QCOMPARE(word(0x8A0), DWORD(7));
        QCOMPARE(int(byteAt(0x8AD)), 1);
        QVERIFY(!QFile::exists(own));
        // A name without a picture file fails.
        QVERIFY(!mgr->writeImageToMouse(QStringLiteral("missing"), 0, 1));
    }

    void versionBatteryAndPid()
    {
        openAndRead();
        // The version reads back as 32 (0x20), the first byte set.
        fw->setFirmwareVersion(hex("20010203"));
        DWORD version = 0;
        QVERIFY(mgr->GetFirmwareVersion(&version));
        QCOMPARE(version, DWORD(32));
        DWORD level = 0;
        // Two battery readings, each turned into the level the manager reports.
        fw->setBattery(541);
        QVERIFY(mgr->GetBatteryPower(&level));
        QCOMPARE(level, DWORD(2));
        fw->setBattery(0x01000000);
        QVERIFY(mgr->GetBatteryPower(&level));
        QCOMPARE(level, DWORD(101));
        BYTE low = 0, high = 0;
        QVERIFY(mgr->GetMousePid(&low, &high));
        // The id comes as low and high bytes and must equal the cable id.
        QCOMPARE(int(low | high << 8), int(PID_KX520_CABLE));
    }

    // ---- older text files ----

    void oldTextFilesRoundTrip()
    {
        openAndRead();
        MouseDataDizov rec = FamilyA::createAOriginalMouseDataFile_Dizov(type);
        rec[60] = 2;
        auto macros = std::make_unique<MacroBlocksDizov>();
        (*macros)[0] = makeBlock(7, 1);
        (*macros)[11] = makeBlock(2, 4);
        // File 2 holds a changed rate and macros at positions 0 and 11.
        QVERIFY(FamilyA::saveProfile_Dizov(json, rec, *macros, type, 2));

        // Converting writes a text file for every configuration, 1 to 5.
        mgr->TurnNewFileToOldFile();
        const QString txt2 = currentConfigMouseLocalFilePath(type) + QStringLiteral("/Config2.txt");
        for (int n = 1; n <= 5; ++n)
            QVERIFY(QFile::exists(currentConfigMouseLocalFilePath(type) + QStringLiteral("/Config%1.txt").arg(n)));
        // Config2.txt: 128 record bytes, then 56 more, then the two macros of 25 (4 + 3 × 7) and
        // 10 (4 + 3 × 2) bytes.
        QCOMPARE(QFileInfo(txt2).size(), qint64(128 + 56 + 25 + 10));

        // With JSON file 2 gone, converting back must rebuild it from Config2.txt alone and remove
        // that text file.
        QVERIFY(QFile::remove(JsonHandle::currentConfigJsonFilePath(type, 2)));
        mgr->TurnOldTxtFileToNewJsonFile();
        QVERIFY(!QFile::exists(txt2));
        QCOMPARE(FamilyA::getMouseData_Dizov(json, type, 2), rec);
        QCOMPARE(macroBytes(FamilyA::getMacroData_Dizov(json, type, 2, 0)), macroBytes((*macros)[0]));
        QCOMPARE(macroBytes(FamilyA::getMacroData_Dizov(json, type, 2, 11)), macroBytes((*macros)[11]));

        mgr->TurnNewFileToOldFile();
        // RemoveConfigFiles deletes the text files but leaves the JSON files.
        mgr->RemoveConfigFiles();
        for (int n = 1; n <= 5; ++n)
            QVERIFY(!QFile::exists(currentConfigMouseLocalFilePath(type) + QStringLiteral("/Config%1.txt").arg(n)));
        QVERIFY(QFile::exists(JsonHandle::currentConfigJsonFilePath(type, 2)));
    }
};

// Runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestUsbDriverManger520)
#include "tst_usbdrivermanger520.moc"
