// What a manager takes for the mouse's contents comes from its own reads and
// writes to this unit: another unit of the same model, another data folder or
// another program writing the mouse meanwhile never leaves the mouse and the
// configuration files different. Both families, against the emulated mice.
#include "emulatedmouse.h"
#include "logcapture.h"
#include "macronodes.h"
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

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int kKX520 = 11;
constexpr int kKX510 = 3;
constexpr int kButton = 6; // family A slot 1, family B macro index 0x90

// Twenty events; `lastKey` is the key of the last press and release only, so
// two variants share size and every byte but the end.
QList<MacroNode> twentyEvents(int lastKey)
{
    QList<MacroNode> nodes;
    for (int k = 0; k < 9; ++k) {
        nodes << keyNode(0x41 + k, 0, 10) << keyNode(0x41 + k, 1, 10);
    }
    nodes << keyNode(lastKey, 0, 10) << keyNode(lastKey, 1, 10);
    return nodes;
}
} // namespace

class TestMouseKnowledge : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> rootA, rootB;
    std::unique_ptr<EmulatedHid> hid;
    JsonHandle json;

    static bool familyA(const QString &model) { return model == QLatin1String("kx520"); }

    std::unique_ptr<USBDriverManger> open(const QString &model)
    {
        std::unique_ptr<USBDriverManger> mgr;
        if (familyA(model)) {
            auto a = std::make_unique<UsbDriverManger520>();
            a->SetUSBDriver(makeFamilyADriver(PID_KX520_CABLE, PID_KX520_RECEIVER, false).release());
            a->SetMouseName(model);
            a->InitButtonLayout(PID_KX520_CABLE, VENDOR_ID);
            mgr = std::move(a);
        } else {
            auto b = std::make_unique<UsbDriverManger_510>(kKX510);
            b->SetUSBDriver(makeFamilyBDriver(kKX510).release());
            b->InitButtonLayout(PID_KX510, VENDOR_ID);
            mgr = std::move(b);
        }
        if (!mgr->OpenDevice() || !mgr->GetProfileData())
            return nullptr;
        return mgr;
    }
    QString macroFile(const QString &name, const QList<MacroNode> &nodes)
    {
        const QString path = playerMacroDirPath() + QLatin1Char('/') + name + QStringLiteral(".json");
        json.setMacroName(path, name);
        json.setMacroType(path, 0);
        json.setRepeatTimes(path, 1);
        json.setMacroNodeList(path, nodes);
        return path;
    }
    // Configuration 1 of the current data folder gets the macro on kButton, through the mouse.
    bool assign(USBDriverManger *mgr, int lastKey)
    {
        mgr->SetCurrentConfigureNumber(1);
        return mgr->WriteSingleMacro(kButton, macroFile(QStringLiteral("m%1").arg(lastKey), twentyEvents(lastKey)));
    }
    // Reads every bound macro, as the coordinator does after an open.
    static bool readAll(USBDriverManger *mgr)
    {
        int left = 1;
        while (left > 0)
            left = mgr->readNextBoundMacro();
        return left == 0;
    }
    // The mouse's buttons, settings and the macro kButton plays, against configuration n.
    bool mouseEqualsFile(const QString &model, const std::shared_ptr<VirtualHidDevice> &dev, int number) const
    {
        if (familyA(model)) {
            const auto fw = familyAMouseOf(dev);
            const MouseDataDizov record = FamilyA::getMouseData_Dizov(json, kKX520, number);
            if (fw->memory(0x600, 44) != QByteArray(reinterpret_cast<const char *>(record.data()) + 16, 44))
                return false;
            const MacroBlockDizov macro = FamilyA::getMacroData_Dizov(json, kKX520, number, 1);
            const int size = macro[0] | macro[1] << 8;
            return size > 0 &&
                   fw->memory(0x2000, size) == QByteArray(reinterpret_cast<const char *>(macro.data()), size);
        }
        const auto fw = familyBMouseOf(dev);
        const MouseDataRoroz record = FamilyB::getMouseData_Roroz(json, kKX510, number);
        const QByteArray user = fw->profileBlock().mid(FamilyB::kUserHalfStart, int(record.size()));
        if (user != QByteArray(reinterpret_cast<const char *>(record.data()), int(record.size())))
            return false;
        const int position = FamilyB::positionOfMacroIndex(FamilyB::macroIndexOfButton(kButton));
        return fw->macroBlock(0x90) == FamilyB::macroBlock(FamilyB::getMacroData_Roroz(json, kKX510, number, position));
    }

    // This data folder assigns one macro under record 1, a second folder
    // (another computer) then another under the same record; back here after.
    void assignHereThenElsewhere(const QString &model)
    {
        {
            auto mgr = open(model);
            QVERIFY(mgr);
            QVERIFY(assign(mgr.get(), 0x4A));
        }
        KxPaths::setDataRootOverride(rootB->path());
        {
            auto mgr = open(model);
            QVERIFY(mgr);
            QVERIFY(assign(mgr.get(), 0x5A));
        }
        KxPaths::setDataRootOverride(rootA->path());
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
        hid.reset();
        KxPaths::setDataRootOverride(QString());
        rootA.reset();
        rootB.reset();
        MouseType = 0;
        takeLog();
    }

    void families_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("KX520") << "kx520";
        QTest::newRow("KX510") << "kx510";
    }

    // Two units, one data folder: the macro differs only in its last event.
    void twoUnitsEachEndUpEqualToTheFile_data() { families_data(); }
    void twoUnitsEachEndUpEqualToTheFile()
    {
        QFETCH(QString, model);
        MouseType = mouseTypeForKey(model);
        auto unit2 = hid->plug(model);
        {
            auto mgr = open(model);
            QVERIFY(mgr);
            QVERIFY(assign(mgr.get(), 0x4A));
        }
        hid->bus()->unplug(unit2);
        auto unit1 = hid->plug(model);
        {
            auto mgr = open(model);
            QVERIFY(mgr);
            QVERIFY(assign(mgr.get(), 0x5A)); // the last key changed, same size
        }
        hid->bus()->unplug(unit1);
        hid->bus()->plug(unit2);
        auto mgr = open(model);
        QVERIFY(mgr);
        // Unit 2 plays the old macro: it is not configuration 1 any more.
        QVERIFY(readAll(mgr.get()));
        mgr->SetCurrentConfigureNumber(1);
        QVERIFY(mgr->CompareMouseAndLocalFileData() != 1);
        QVERIFY(!mouseEqualsFile(model, unit2, 1));
        QVERIFY(mgr->LoadConfigFileByNumber(1));
        QVERIFY(mouseEqualsFile(model, unit2, 1));
    }

    // Another data folder assigns another macro under the same record; the
    // next change saves what the mouse plays, whether the macros were read
    // before it ("info") or the save has to read them itself.
    void secondDataFolderNeverLeavesFileAndMouseDifferent_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("readFirst");
        for (const char *model : {"kx520", "kx510"}) {
            const QByteArray name = QByteArray(model).toUpper();
            QTest::newRow(name + " read, then a change") << model << true;
            QTest::newRow(name + " change before the background read") << model << false;
        }
    }
    void secondDataFolderNeverLeavesFileAndMouseDifferent()
    {
        QFETCH(QString, model);
        QFETCH(bool, readFirst);
        MouseType = mouseTypeForKey(model);
        auto dev = hid->plug(model);
        assignHereThenElsewhere(model);
        if (QTest::currentTestFailed())
            return;
        auto mgr = open(model);
        QVERIFY(mgr);
        mgr->SetCurrentConfigureNumber(1);
        if (readFirst) {
            QVERIFY(readAll(mgr.get()));
            // "info": not configuration 1.
            QVERIFY(mgr->CompareMouseAndLocalFileData() != 1);
        }
        QVERIFY(mgr->SetReportRate(2, 1));
        QVERIFY(mouseEqualsFile(model, dev, 1));
    }

    // A manager kept open while another program writes the mouse.
    void switchAfterAForeignWriteWritesTheWholeConfiguration_data() { families_data(); }
    void switchAfterAForeignWriteWritesTheWholeConfiguration()
    {
        QFETCH(QString, model);
        MouseType = mouseTypeForKey(model);
        auto dev = hid->plug(model);
        auto kept = open(model);
        QVERIFY(kept);
        QVERIFY(assign(kept.get(), 0x4A));
        KxPaths::setDataRootOverride(rootB->path());
        {
            auto other = open(model);
            QVERIFY(other);
            QVERIFY(assign(other.get(), 0x5A));
        }
        KxPaths::setDataRootOverride(rootA->path());
        QVERIFY(kept->LoadConfigFileByNumber(1));
        QVERIFY(mouseEqualsFile(model, dev, 1));
    }

    // ---- family B: the profile refused after new blocks went in ----
    void refusedProfileAfterNewBlocksLeavesTheFileEqualToWhatPlays_data()
    {
        QTest::addColumn<bool>("viaSwitch");
        QTest::newRow("single macro after a fresh open") << false;
        QTest::newRow("configuration switch") << true;
    }
    void refusedProfileAfterNewBlocksLeavesTheFileEqualToWhatPlays()
    {
        QFETCH(bool, viaSwitch);
        MouseType = kKX510;
        auto dev = hid->plug(QStringLiteral("kx510"));
        auto fw = familyBMouseOf(dev);
        {
            auto mgr = open(QStringLiteral("kx510"));
            QVERIFY(mgr);
            QVERIFY(assign(mgr.get(), 0x4A)); // configuration 1: button 6 plays the first macro
            if (viaSwitch) {
                // Configuration 2: the same button, another macro.
                mgr->SetCurrentConfigureNumber(2);
                QVERIFY(mgr->SaveConfigFileByConfigureNumber(2));
                QVERIFY(mgr->WriteSingleMacro(kButton, macroFile(QStringLiteral("n"), twentyEvents(0x5A))));
                mgr->SetCurrentConfigureNumber(1);
                QVERIFY(mgr->LoadConfigFileByNumber(1));
            }
        }
        auto mgr = open(QStringLiteral("kx510"));
        QVERIFY(mgr);
        mgr->SetCurrentConfigureNumber(1);
        fw->rejectNextProfileWrites(1);
        if (viaSwitch) {
            mgr->SetCurrentConfigureNumber(2);
            QVERIFY(!mgr->LoadConfigFileByNumber(2));
            mgr->SetCurrentConfigureNumber(1);
            QVERIFY(mgr->SaveConfigFileByConfigureNumber(1));
        } else {
            QVERIFY(!mgr->WriteSingleMacro(kButton, macroFile(QStringLiteral("o"), twentyEvents(0x5B))));
        }
        // The old profile still plays the block; the file says what it holds.
        QVERIFY(mouseEqualsFile(QStringLiteral("kx510"), dev, 1));
    }

    // A list on button 4 replaced after a fresh open, its profile refused: the
    // old list word plays the new blocks, and the file says so.
    void refusedListAfterAFreshOpenLeavesTheFileEqualToWhatPlays()
    {
        MouseType = kKX510;
        auto dev = hid->plug(QStringLiteral("kx510"));
        auto fw = familyBMouseOf(dev);
        const QStringList first{macroFile(QStringLiteral("a"), twentyEvents(0x4A)),
                                macroFile(QStringLiteral("b"), twentyEvents(0x4B))};
        const QStringList second{macroFile(QStringLiteral("c"), twentyEvents(0x4C)),
                                 macroFile(QStringLiteral("d"), twentyEvents(0x4D))};
        {
            auto mgr = open(QStringLiteral("kx510"));
            QVERIFY(mgr);
            mgr->SetCurrentConfigureNumber(1);
            QVERIFY(mgr->SetChangeButtonToKey(5, 0, 0, CT_LeftClick, 1)); // a second left click
            QVERIFY(mgr->WriteListMacro(first));
        }
        auto mgr = open(QStringLiteral("kx510"));
        QVERIFY(mgr);
        mgr->SetCurrentConfigureNumber(1);
        fw->rejectNextProfileWrites(1);
        QVERIFY(!mgr->WriteListMacro(second));
        for (int k = 0; k < 2; ++k) {
            const int position = FamilyB::kFirstListPosition + k;
            QCOMPARE(fw->macroBlock(FamilyB::macroIndexOfPosition(position)),
                     FamilyB::macroBlock(FamilyB::getMacroData_Roroz(json, kKX510, 1, position)));
        }
    }

    // ---- family B: modifiers alone ----
    void modifierOnlyCombinationRoundTrips()
    {
        MouseType = kKX510;
        auto dev = hid->plug(QStringLiteral("kx510"));
        auto mgr = open(QStringLiteral("kx510"));
        QVERIFY(mgr);
        QSignalSpy values(mgr.get(), &USBDriverManger::sig_TrueMouseValue);
        QVERIFY(mgr->SetChangeButtonToKey(kButton, 0, 1, CT_Key, 1));
        const int offset = 336; // button 6
        QCOMPARE(familyBMouseOf(dev)->profileBlock().mid(offset, 4), QByteArray("\x00\x01\x00\x00", 4));
        auto again = open(QStringLiteral("kx510"));
        QVERIFY(again);
        QSignalSpy readBack(again.get(), &USBDriverManger::sig_TrueMouseValue);
        again->checkAllMouseButtonIsOriginalMouseButton();
        bool seen = false;
        for (const QList<QVariant> &v : std::as_const(readBack))
            if (v.at(0).toInt() == kButton)
                seen = v.at(1).toInt() == CT_Key && v.at(2).toInt() == 0 && v.at(3).toInt() == 1;
        QVERIFY(seen);
    }

    // ---- family A: a macro too long for the mouse ----
    void familyAMacroTooLongIsWarning27AndWritesNothing()
    {
        MouseType = kKX520;
        auto dev = hid->plug(QStringLiteral("kx520"));
        auto mgr = open(QStringLiteral("kx520"));
        QVERIFY(mgr);
        QList<MacroNode> nodes;
        for (int i = 0; i < 1400; ++i)
            nodes << keyNode(0x41, i % 2, 1);
        QSignalSpy warnings(mgr.get(), &USBDriverManger::sig_WarningOnlyLeftButton);
        familyAMouseOf(dev)->clearLog();
        mgr->WriteSingleMacro(kButton, macroFile(QStringLiteral("long"), nodes));
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), 27);
        QCOMPARE(familyAMouseOf(dev)->writes().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMouseKnowledge)
#include "tst_mouseknowledge.moc"
