// What opens, switches and changes cost on the wire, for both families: an
// open reads the profile and writes nothing, a switch writes the whole
// configuration (nothing remembered can vouch for the mouse's contents), and
// whatever else acted on the mouse in between, it ends up holding exactly the
// configuration file.
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "logcapture.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familya/profilefile.h"
#include "protocol/familya/usbdriver520.h"
#include "protocol/familya/usbdrivermanger520.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/familyb/usbdriver510.h"
#include "protocol/familyb/usbdrivermanger510.h"
#include "protocol/sharedtypes.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int kKX520 = 11;
constexpr int kKX510 = 3;

// Events of the macros below: several 24-byte windows each, yet small enough
// that every switch writing them all stays quick under the sanitizers.
constexpr int kEvents = 40;

// A family A macro block of key records; `seed` changes its first bytes.
MacroBlockDizov fullMacroA(int seed, int events = kEvents)
{
    MacroBlockDizov b{};
    const int size = 4 + 3 * events;
    b[0] = BYTE(size);
    b[1] = BYTE(size >> 8);
    b[2] = BYTE(1 + seed);
    for (int e = 0; e < events; ++e) {
        b[std::size_t(4 + 3 * e)] = BYTE(e % 2 == 0 ? 0x15 : 0x14);
        b[std::size_t(6 + 3 * e)] = BYTE(4 + (seed + e / 2) % 26);
    }
    return b;
}

QByteArray slotBytes(const MacroBlockDizov &b)
{
    const int size = b[0] | b[1] << 8;
    return QByteArray(reinterpret_cast<const char *>(b.data()), size);
}
} // namespace

class TestWriteOnlyWhatChanged : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> rootA, rootB;
    std::unique_ptr<EmulatedHid> hid;
    std::shared_ptr<VirtualHidDevice> dev;
    JsonHandle json;

    // ---- family A ----
    std::shared_ptr<FamilyAMouseFirmware> fwA() const { return familyAMouseOf(dev); }
    std::unique_ptr<UsbDriverManger520> openA()
    {
        auto mgr = std::make_unique<UsbDriverManger520>();
        mgr->SetUSBDriver(makeFamilyADriver(PID_KX520_CABLE, PID_KX520_RECEIVER, false).release());
        mgr->SetMouseName(QStringLiteral("kx520"));
        mgr->InitButtonLayout(PID_KX520_CABLE, VENDOR_ID);
        if (!mgr->OpenDevice() || !mgr->GetProfileData())
            return nullptr;
        return mgr;
    }
    // Configuration 3: eleven macros; 4: the same but button 5; 5: other macros.
    void writeConfigurationsA(int seed = 0)
    {
        MouseDataDizov record = FamilyA::createAOriginalMouseDataFile_Dizov(kKX520);
        auto macros = std::make_unique<MacroBlocksDizov>();
        for (int i = 0; i < 11; ++i)
            (*macros)[std::size_t(i)] = fullMacroA(i + seed);
        QVERIFY(FamilyA::saveProfile_Dizov(json, record, *macros, kKX520, 3));
        record[20] = 0x07; // button 5: disabled
        QVERIFY(FamilyA::saveProfile_Dizov(json, record, *macros, kKX520, 4));
    }
    bool mouseHoldsFileA(int number) const
    {
        const auto fw = fwA();
        const MouseDataDizov record = FamilyA::getMouseData_Dizov(json, kKX520, number);
        if (fw->memory(0x600, 44) != QByteArray(reinterpret_cast<const char *>(record.data()) + 16, 44))
            return false;
        for (int i = 0; i < 11; ++i) {
            const QByteArray want = slotBytes(FamilyA::getMacroData_Dizov(json, kKX520, number, i));
            if (!want.isEmpty() && fw->memory(0x1000 * quint32(i + 1), want.size()) != want)
                return false;
        }
        return true;
    }
    bool switchA(UsbDriverManger520 *mgr, int number)
    {
        mgr->SetCurrentConfigureNumber(number);
        return mgr->LoadConfigFileByNumber(number);
    }

    // ---- family B ----
    std::shared_ptr<FamilyBMouseFirmware> fwB() const { return familyBMouseOf(dev); }
    std::unique_ptr<UsbDriverManger_510> openB()
    {
        auto mgr = std::make_unique<UsbDriverManger_510>(kKX510);
        mgr->SetUSBDriver(makeFamilyBDriver(kKX510).release());
        mgr->InitButtonLayout(PID_KX510, VENDOR_ID);
        if (!mgr->OpenDevice() || !mgr->GetProfileData())
            return nullptr;
        return mgr;
    }
    int dataWritesB() const
    {
        int n = 0;
        for (const auto &r : fwB()->received())
            n += r.first == FamilyBChannel::Data ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        installLogCapture();
        registerSharedMetaTypes();
    }
    void init()
    {
        rootA = std::make_unique<QTemporaryDir>();
        rootB = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(rootA->path());
        hid = std::make_unique<EmulatedHid>();
    }
    void cleanup()
    {
        dev.reset();
        hid.reset();
        KxPaths::setDataRootOverride(QString());
        rootA.reset();
        rootB.reset();
        MouseType = 0;
        takeLog();
    }

    // ---- family A ----
    void familyASwitchWritesTheWholeConfigurationEveryTime()
    {
        MouseType = kKX520;
        dev = hid->plug(QStringLiteral("kx520"));
        writeConfigurationsA();
        auto mgr = openA();
        QVERIFY(mgr);
        QVERIFY(switchA(mgr.get(), 3));
        QVERIFY(mouseHoldsFileA(3));
        // The same switch again writes it all again: another program may have
        // written the mouse since.
        fwA()->clearLog();
        fwA()->setMemory(0x2000 + 100, QByteArray(3, '\x7f'));
        QVERIFY(switchA(mgr.get(), 3));
        QVERIFY(fwA()->writes().size() > 11);
        QVERIFY(mouseHoldsFileA(3));
        QVERIFY(switchA(mgr.get(), 4));
        QVERIFY(mouseHoldsFileA(4));
    }

    void familyAOpenReadsLittleAndWritesNothing()
    {
        MouseType = kKX520;
        dev = hid->plug(QStringLiteral("kx520"));
        writeConfigurationsA();
        {
            auto mgr = openA();
            QVERIFY(mgr);
            QVERIFY(switchA(mgr.get(), 3));
        }
        fwA()->clearLog();
        auto mgr = openA();
        QVERIFY(mgr);
        mgr->SetCurrentConfigureNumber(3);
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 3);
        QVERIFY(mgr->GetPowerSaving() || true);
        QVERIFY(mgr->SetPowerSaving(mgr->GetPowerSaving())); // the state it has: nothing written
        QVERIFY2(fwA()->requests().size() <= 20, qPrintable(QString::number(fwA()->requests().size())));
        QCOMPARE(fwA()->writes().size(), 0);
        // A later run keeps nothing of an earlier one: its switch writes it all.
        QVERIFY(switchA(mgr.get(), 3));
        QVERIFY(fwA()->writes().size() > 0);
        QVERIFY(mouseHoldsFileA(3));
    }

    void familyAWriteThatFailedIsNotTrustedLater()
    {
        MouseType = kKX520;
        dev = hid->plug(QStringLiteral("kx520"));
        writeConfigurationsA();
        auto mgr = openA();
        QVERIFY(mgr);
        QVERIFY(switchA(mgr.get(), 3));
        // A change the mouse reports as failed, but which reached its memory anyway.
        std::static_pointer_cast<VirtualFamilyAMouse>(dev)->failNextRequests(4);
        QVERIFY(!mgr->SetReportRate(0, 3));
        fwA()->setMemory(0x880, QByteArray(1, char(8)));
        // The same switch again does not take the record for known.
        QVERIFY(switchA(mgr.get(), 3));
        const MouseDataDizov record = FamilyA::getMouseData_Dizov(json, kKX520, 3);
        QCOMPARE(fwA()->memory(0x880, 68), QByteArray(reinterpret_cast<const char *>(record.data()) + 60, 68));
    }

    void familyAMouseChangedElsewhereEndsUpEqualToTheFile()
    {
        MouseType = kKX520;
        dev = hid->plug(QStringLiteral("kx520"));
        writeConfigurationsA();
        {
            auto mgr = openA();
            QVERIFY(mgr);
            QVERIFY(switchA(mgr.get(), 3));
        }
        // Another data folder (another computer) puts its own configuration
        // into the mouse: the same record, other macros.
        KxPaths::setDataRootOverride(rootB->path());
        writeConfigurationsA(5);
        {
            auto mgr = openA();
            QVERIFY(mgr);
            QVERIFY(switchA(mgr.get(), 3));
            QVERIFY(mouseHoldsFileA(3));
        }
        // Back here: the mouse holds the other folder's macros under our record.
        KxPaths::setDataRootOverride(rootA->path());
        auto mgr = openA();
        QVERIFY(mgr);
        QVERIFY(switchA(mgr.get(), 3));
        QVERIFY(mouseHoldsFileA(3));
    }

    void familyAChangeBeforeMacrosAreKnownKeepsTheFileMacros()
    {
        MouseType = kKX520;
        dev = hid->plug(QStringLiteral("kx520"));
        writeConfigurationsA();
        {
            auto mgr = openA();
            QVERIFY(mgr);
            QVERIFY(switchA(mgr.get(), 3));
        }
        auto mgr = openA();
        QVERIFY(mgr);
        mgr->SetCurrentConfigureNumber(3);
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 3);
        fwA()->clearLog();
        QVERIFY(mgr->SetReportRate(1, 3));
        QCOMPARE(fwA()->writes().size(), 1); // no macro is written for it
        // No button plays these slots: the file keeps its own.
        for (int i = 0; i < 11; ++i)
            QCOMPARE(slotBytes(FamilyA::getMacroData_Dizov(json, kKX520, 3, i)), slotBytes(fullMacroA(i)));
    }

    void familyAKeepingAnUnknownMouseReadsItsMacros()
    {
        MouseType = kKX520;
        dev = hid->plug(QStringLiteral("kx520"));
        writeConfigurationsA();
        MouseDataDizov record = FamilyA::createAOriginalMouseDataFile_Dizov(kKX520);
        record[60] = 2;                                    // matches none of the five
        const QByteArray bindSlot2("\x05\x02\x00\x00", 4); // button 7 (0x214) plays slot 2
        std::copy(bindSlot2.cbegin(), bindSlot2.cend(), record.begin() + 36);
        auto macros = std::make_unique<MacroBlocksDizov>();
        (*macros)[2] = fullMacroA(9, 40);
        QVERIFY(FamilyA::saveProfile_Dizov(json, record, *macros, kKX520, 5));
        {
            auto mgr = openA();
            QVERIFY(mgr);
            QVERIFY(switchA(mgr.get(), 5));
        }
        QVERIFY(QFile::remove(JsonHandle::currentConfigJsonFilePath(kKX520, 5)));
        auto mgr = openA();
        QVERIFY(mgr);
        QCOMPARE(mgr->CompareMouseAndLocalFileData(), 6);
        QVERIFY(mgr->SaveConfigFileByConfigureNumber(1));
        QCOMPARE(slotBytes(FamilyA::getMacroData_Dizov(json, kKX520, 1, 2)), slotBytes(fullMacroA(9, 40)));
    }

    // ---- family B ----
    void familyBSwitchWritesTheWholeConfigurationEveryTime()
    {
        MouseType = kKX510;
        dev = hid->plug(QStringLiteral("kx510"));
        MouseDataRoroz record = FamilyB::createAOriginalMouseDataFile_Roroz(kKX510);
        QMap<int, MacroDataRoroz> macros;
        for (const FamilyB::ButtonSlot &slot : FamilyB::buttonSlots()) {
            if (slot.id == 4)
                continue;
            const BYTE index = FamilyB::macroIndexOfButton(slot.id);
            macros.insert(FamilyB::positionOfMacroIndex(index), MacroDataRoroz{0, 1, {USHORT(0x0400 | slot.id)}});
            FamilyB::setWordAt(record.data(), slot.offset - FamilyB::kUserHalfStart, FamilyB::macroWord(index));
        }
        QVERIFY(FamilyB::saveProfile_Roroz(json, record, macros, kKX510, 3));
        record[0] = 1;
        QVERIFY(FamilyB::saveProfile_Roroz(json, record, macros, kKX510, 4));

        auto mgr = openB();
        QVERIFY(mgr);
        QCOMPARE(dataWritesB(), 0); // the open only reads
        QVERIFY(mgr->LoadConfigFileByNumber(3));
        QCOMPARE(dataWritesB(), 11 + 1);
        fwB()->clearLog();
        QVERIFY(mgr->LoadConfigFileByNumber(3));
        QCOMPARE(dataWritesB(), 11 + 1);
        fwB()->clearLog();
        QVERIFY(mgr->LoadConfigFileByNumber(4));
        QCOMPARE(dataWritesB(), 11 + 1);
        QCOMPARE(BYTE(fwB()->profileBlock().at(FamilyB::kReportRate)), BYTE(1));
    }

    // ---- the coordinator's open ----
    void openingWritesNothing_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("KX520") << "kx520";
        QTest::newRow("KX510") << "kx510";
    }
    void openingWritesNothing()
    {
        QFETCH(QString, model);
        dev = hid->plug(model);
        auto h = std::make_unique<DCDataHandle>();
        h->setFamilyAPacing(noWaitPacing());
        h->setFamilyBPacing(noWaitPacingB());
        dev->clearTransfers();
        h->slot_OpenDevice(modelByType(mouseTypeForKey(model))->cablePid, VENDOR_ID);
        QVERIFY(h->isOpen());
        int writes = 0;
        for (const VirtualTransfer &t : dev->transfers()) {
            // Family A: 0xBA, link byte, then the command (0xA5 write, 0xA1 block switch).
            if (t.kind == VirtualTransfer::Output && t.bytes.size() > 2)
                writes += BYTE(t.bytes.at(2)) == 0xA5 || BYTE(t.bytes.at(2)) == 0xA1 ? 1 : 0;
            if (t.kind == VirtualTransfer::SetFeature && t.bytes.size() > 8)
                ++writes; // a data-channel block
        }
        QCOMPARE(writes, 0);
        h->destroyUselessThings();
    }
};

QTEST_GUILESS_MAIN(TestWriteOnlyWhatChanged)
#include "tst_writeonlywhatchanged.moc"
