// The coordinator tells a refusal by its own warning, never as "communication
// failed" (32): a change or macro the mouse cannot take, a profile failing its
// checksum, a configuration file that may not be written, a macro too long.
// An operation the mouse's family does not have is its own warning as well.
// Also the KX510's picture on a configuration switch.
#include "device/dcdatahandle.h"
#include "emulatedbusrig.h"
#include "emulatedmouse.h"
#include "logcapture.h"
#include "macronodes.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/familyb/codec.h"
#include "protocol/sharedtypes.h"
#include "protocol/usbdrivermanger.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestRefusals : public QObject, private EmulatedBusRig
{
    Q_OBJECT

    JsonHandle json;

    void openModel(const QString &model)
    {
        if (!dev)
            dev = hid->plug(model);
        h = std::make_unique<DCDataHandle>();
        h->setFamilyAPacing(noWaitPacing());
        h->setFamilyBPacing(noWaitPacingB());
        h->slot_OpenDevice(modelByType(mouseTypeForKey(model))->cablePid, VENDOR_ID);
        QVERIFY(h->isOpen());
        h->finishMacroReads();
    }
    QString macroFile(int events)
    {
        QList<MacroNode> nodes;
        for (int i = 0; i < events; ++i)
            nodes << keyNode(0x41 + (i / 2) % 26, i % 2, 1);
        const QString path = playerMacroDirPath() + QStringLiteral("/m%1.json").arg(events);
        json.setMacroName(path, QStringLiteral("m"));
        json.setMacroType(path, 0);
        json.setRepeatTimes(path, 1);
        json.setMacroNodeList(path, nodes);
        return path;
    }
    int dataWritesB() const
    {
        int n = 0;
        for (const auto &r : familyBMouseOf(dev)->received())
            n += r.first == FamilyBChannel::Data ? 1 : 0;
        return n;
    }
    int memoryWrites() const
    {
        if (const auto a = familyAMouseOf(dev))
            return int(a->writes().size());
        return dataWritesB();
    }

private Q_SLOTS:
    void initTestCase()
    {
        installLogCapture();
        registerSharedMetaTypes();
    }
    void init() { setUpRig(); }
    void cleanup() { tearDownRig(); }

    void refusalShowsItsOwnWarning_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("warning");
        QTest::newRow("KX510 change type 40") << "kx510"
                                              << "type40" << int(USBDriverManger::kWarningCannotEncode);
        QTest::newRow("KX510 change type 43") << "kx510"
                                              << "type43" << int(USBDriverManger::kWarningCannotEncode);
        QTest::newRow("KX510 profile fails its checksum") << "kx510"
                                                          << "checksum" << int(USBDriverManger::kWarningChecksum);
        QTest::newRow("KX510 macro too long") << "kx510"
                                              << "long" << int(USBDriverManger::kWarningMacroTooLong);
        QTest::newRow("KX520 macro too long") << "kx520"
                                              << "long" << int(USBDriverManger::kWarningMacroTooLong);
        QTest::newRow("KX520 macro file refused") << "kx520"
                                                  << "badfile" << int(USBDriverManger::kWarningCannotEncode);
        QTest::newRow("KX510 macro file refused") << "kx510"
                                                  << "badfile" << int(USBDriverManger::kWarningCannotEncode);
    }
    void refusalShowsItsOwnWarning()
    {
        QFETCH(QString, model);
        QFETCH(QString, what);
        QFETCH(int, warning);
        if (what == QLatin1String("checksum")) {
            dev = hid->plug(model);
            auto fw = familyBMouseOf(dev);
            QByteArray block = fw->profileBlock();
            block[1] = char(block.at(1) ^ 0x01); // first half: no longer matches its sum
            fw->setProfileBlock(block);
        }
        openModel(model);
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        if (familyAMouseOf(dev))
            familyAMouseOf(dev)->clearLog();
        else
            familyBMouseOf(dev)->clearLog();
        if (what == QLatin1String("type40"))
            h->slot_ChangeButtonToKey(6, 0, 0, 40);
        else if (what == QLatin1String("type43"))
            h->slot_ChangeButtonToKey(6, 0, 0, 43);
        else if (what == QLatin1String("checksum"))
            h->slot_ChangeUsbReportRate(2);
        else if (what == QLatin1String("long"))
            h->slot_WriteSingleMacro(6, macroFile(model == QLatin1String("kx520") ? 1400 : 600));
        else if (what == QLatin1String("badfile"))
            h->slot_WriteSingleMacro(6, root->filePath(QStringLiteral("missing.json")));
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), warning);
        QCOMPARE(memoryWrites(), 0);
    }

    // An operation the family does not have is warning 80 ("not available"),
    // never a silent success and never "communication failed".
    void unsupportedOperationIsWarning80_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("what");
        QTest::newRow("kx510 power saving") << "kx510"
                                            << "power-saving";
        QTest::newRow("kx510 screen mode") << "kx510"
                                           << "screen-mode";
        QTest::newRow("kx510 screen light") << "kx510"
                                            << "screen-light";
        QTest::newRow("kx520 macro by address") << "kx520"
                                                << "macro-by-address";
    }
    void unsupportedOperationIsWarning80()
    {
        QFETCH(QString, model);
        QFETCH(QString, what);
        openModel(model);
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QSignalSpy done(h.get(), &DCDataHandle::sig_OperationDone);
        if (familyAMouseOf(dev))
            familyAMouseOf(dev)->clearLog();
        else
            familyBMouseOf(dev)->clearLog();
        if (what == QLatin1String("power-saving"))
            h->slot_ChangePowerSaving(true);
        else if (what == QLatin1String("screen-mode"))
            h->slot_OLEDScreenpParameter(8);
        else if (what == QLatin1String("screen-light"))
            h->slot_SetOLEDScreenLightIntensity(2);
        else if (what == QLatin1String("macro-by-address"))
            h->slot_ChangeButtonToMacro(0, 6, 0x90);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), int(USBDriverManger::kWarningUnsupported));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(1).toBool(), false);
        QCOMPARE(memoryWrites(), 0);
    }

    // Opening restates the power-saving switch; a family without one says nothing.
    void openingAMouseWithoutPowerSavingWarnsNothing()
    {
        dev = hid->plug(QStringLiteral("kx510"));
        h = std::make_unique<DCDataHandle>();
        h->setFamilyBPacing(noWaitPacingB());
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        h->slot_OpenDevice(PID_KX510, VENDOR_ID);
        QVERIFY(h->isOpen());
        h->finishMacroReads();
        h->slot_ResetSavePower(1, true);
        QCOMPARE(warnings.size(), 0);
        QVERIFY(!h->manager()->hasRefusal());
    }

    // The configuration file is a link: the mouse took the change, the file is not written through it.
    void unwritableFileIsWarning62()
    {
        openModel(QStringLiteral("kx510"));
        h->slot_ChangeUsbReportRate(1);
        const QString path = JsonHandle::currentConfigJsonFilePath(3, 1);
        const QString elsewhere = root->filePath(QStringLiteral("elsewhere.json"));
        QVERIFY(QFile::copy(path, elsewhere));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(elsewhere, path));
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        h->slot_ChangeUsbReportRate(2);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.at(0).at(0).toInt(), int(USBDriverManger::kWarningCannotSave));
    }

    void modifierOnlyCombinationIsNoFailure()
    {
        openModel(QStringLiteral("kx510"));
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        h->slot_ChangeButtonToKey(6, 0, 1, 29);
        QCOMPARE(warnings.size(), 0);
    }

    // A KX510 switch shows the configuration's picture, or a blank screen.
    void kx510SwitchWritesTheConfigurationsPicture()
    {
        openModel(QStringLiteral("kx510"));
        const auto fw = familyBMouseOf(dev);
        // Configurations 1 and 2 equal; 2 has a picture of its own, 1 none.
        h->slot_SaveProfileToConfig1();
        QVERIFY(QFile::copy(JsonHandle::currentConfigJsonFilePath(3, 1), JsonHandle::currentConfigJsonFilePath(3, 2)));
        QImage picture(128, 32, QImage::Format_Mono);
        picture.fill(0);
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, x % 32, 1);
        const QString path = currentPicturePath(3, QStringLiteral("2"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(picture.save(path, "BMP"));
        h->slot_LoadLocalConfigFileAndWriteIntoMouse(2);
        QVERIFY(fw->systemBlock().left(FamilyB::kPictureBytes) != QByteArray(FamilyB::kPictureBytes, '\0'));
        h->slot_LoadLocalConfigFileAndWriteIntoMouse(1);
        QCOMPARE(fw->systemBlock().left(FamilyB::kPictureBytes), QByteArray(FamilyB::kPictureBytes, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestRefusals)
#include "tst_refusals.moc"
