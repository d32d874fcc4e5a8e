// After the open the coordinator reads the macros the buttons play, one per
// turn of its event loop: the open stays short, and a configuration whose
// buttons match but whose macros do not is no longer claimed as current.
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "logcapture.h"
#include "macronodes.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/sharedtypes.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestBackgroundRead : public QObject
{
    Q_OBJECT

    JsonHandle json;

    QString macroFile(int lastKey)
    {
        QList<MacroNode> nodes;
        for (int k = 0; k < 9; ++k)
            nodes << keyNode(0x41 + k, 0, 10) << keyNode(0x41 + k, 1, 10);
        nodes << keyNode(lastKey, 0, 10) << keyNode(lastKey, 1, 10);
        const QString path = playerMacroDirPath() + QStringLiteral("/m%1.json").arg(lastKey);
        json.setMacroName(path, QStringLiteral("m"));
        json.setMacroType(path, 0);
        json.setRepeatTimes(path, 1);
        json.setMacroNodeList(path, nodes);
        return path;
    }
    static std::unique_ptr<DCDataHandle> coordinator()
    {
        auto h = std::make_unique<DCDataHandle>();
        h->setFamilyAPacing(noWaitPacing());
        h->setFamilyBPacing(noWaitPacingB());
        return h;
    }
    // Button 6 plays a macro ending in lastKey, assigned under one data folder's configuration 1.
    void assignIn(const QString &root, const QString &model, int lastKey)
    {
        KxPaths::setDataRootOverride(root);
        auto h = coordinator();
        h->slot_OpenDevice(modelByType(mouseTypeForKey(model))->cablePid, VENDOR_ID);
        QVERIFY(h->isOpen());
        h->slot_WriteSingleMacro(6, macroFile(lastKey));
        h->destroyUselessThings();
    }

private Q_SLOTS:
    void initTestCase()
    {
        installLogCapture();
        registerSharedMetaTypes();
    }
    void cleanup()
    {
        KxPaths::setDataRootOverride(QString());
        MouseType = 0;
        takeLog();
    }

    void macrosReadAfterTheOpenWithdrawAWrongClaim_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("KX520") << "kx520";
        QTest::newRow("KX510") << "kx510";
    }
    void macrosReadAfterTheOpenWithdrawAWrongClaim()
    {
        QFETCH(QString, model);
        QTemporaryDir rootA, rootB;
        EmulatedHid hid;
        auto dev = hid.plug(model);
        assignIn(rootA.path(), model, 0x4A);
        assignIn(rootB.path(), model, 0x5A); // another computer, the same record

        KxPaths::setDataRootOverride(rootA.path());
        auto h = coordinator();
        QSignalSpy configuration(h.get(), &DCDataHandle::sig_SetCurrentConfigure);
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        if (const auto a = familyAMouseOf(dev))
            a->clearLog();
        h->slot_OpenDevice(modelByType(mouseTypeForKey(model))->cablePid, VENDOR_ID);
        QVERIFY(h->isOpen());
        if (const auto a = familyAMouseOf(dev))
            QVERIFY2(a->requests().size() <= 20, qPrintable(QString::number(a->requests().size())));
        // Buttons and settings match configuration 1: claimed until the macros are in.
        QCOMPARE(configuration.last().at(0).toInt(), 1);
        QVERIFY(warnings.isEmpty());
        QTRY_VERIFY(!warnings.isEmpty());
        QCOMPARE(warnings.last().at(0).toInt(), 38);
        h->destroyUselessThings();
    }
};

QTEST_GUILESS_MAIN(TestBackgroundRead)
#include "tst_backgroundread.moc"
