// The coordinator keeps the record of macros on buttons true: a macro the mouse
// took is noted, a refused one leaves the note as it was, a key, a factory
// reset or the mouse's own profile taken as configuration 1 take the note away
// (the last one marks the configuration as not known). Both families.
#include "device/dcdatahandle.h"
#include "emulatedbusrig.h"
#include "emulatedmouse.h"
#include "logcapture.h"
#include "macronodes.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "storage/jsonhandle.h"
#include "storage/macroassignments.h"
#include "storage/paths.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestMacroRecord : public QObject, private EmulatedBusRig
{
    Q_OBJECT

    JsonHandle json;
    int type = 0;

    void open()
    {
        QFETCH_GLOBAL(QString, model);
        type = mouseTypeForKey(model);
        dev = hid->plug(model);
        h = std::make_unique<DCDataHandle>();
        h->setFamilyAPacing(noWaitPacing());
        h->setFamilyBPacing(noWaitPacingB());
        h->slot_OpenDevice(modelByType(type)->cablePid, VENDOR_ID);
        QVERIFY(h->isOpen());
        h->finishMacroReads();
    }
    // A macro file of events key events (a press and a release each two).
    QString macroFile(const QString &name, int events)
    {
        QList<MacroNode> nodes;
        for (int i = 0; i < events; ++i)
            nodes << keyNode(0x41 + (i / 2) % 26, i % 2, 1);
        const QString path = playerMacroDirPath() + QStringLiteral("/%1.json").arg(name);
        json.setMacroName(path, name);
        json.setMacroType(path, 0);
        json.setRepeatTimes(path, 1);
        json.setMacroNodeList(path, nodes);
        return path;
    }
    QString tooLong() { return macroFile(QStringLiteral("long"), type == 11 ? 1400 : 600); }
    QStringList on6() const { return MacroAssignments::macrosOn(type, h->currentConfigure(), 6); }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("KX520") << QStringLiteral("kx520");
        QTest::newRow("KX510") << QStringLiteral("kx510");
    }
    void initTestCase()
    {
        installLogCapture();
        registerSharedMetaTypes();
    }
    void init() { setUpRig(); }
    void cleanup() { tearDownRig(); }

    void aFirstStartKnowsEveryConfiguration()
    {
        open();
        QVERIFY(QFileInfo::exists(MacroAssignments::recordFilePath(type)));
        QVERIFY(!MacroAssignments::hasUnrecordedConfigurations());
    }

    void aMacroTheMouseTookIsNoted()
    {
        open();
        const QString a = macroFile(QStringLiteral("a"), 4);
        h->slot_WriteSingleMacro(6, a);
        QCOMPARE(on6(), QStringList{a});
        // A list on the left button, in its order: refused while it is the only
        // left click, taken once another button clicks.
        const QString b = macroFile(QStringLiteral("b"), 2);
        h->slot_WriteListMacro({b, a});
        QVERIFY(MacroAssignments::macrosOn(type, h->currentConfigure(), 4).isEmpty());
        h->slot_ChangeButtonToKey(7, 0xF0, 0, 48);
        h->slot_WriteListMacro({b, a});
        QCOMPARE(MacroAssignments::macrosOn(type, h->currentConfigure(), 4), (QStringList{b, a}));
    }

    void aRefusedMacroLeavesTheNoteAsItWas()
    {
        open();
        const QString a = macroFile(QStringLiteral("a"), 4);
        h->slot_WriteSingleMacro(6, a);
        QCOMPARE(on6(), QStringList{a});
        h->slot_WriteSingleMacro(6, tooLong());
        QCOMPARE(on6(), QStringList{a});
        // Nothing noted before stays nothing.
        h->slot_WriteSingleMacro(7, tooLong());
        QVERIFY(MacroAssignments::macrosOn(type, h->currentConfigure(), 7).isEmpty());
    }

    void aKeyTakesTheNoteAway()
    {
        open();
        h->slot_WriteSingleMacro(6, macroFile(QStringLiteral("a"), 4));
        h->slot_ChangeButtonToKey(6, 0x42, 0, 29);
        QVERIFY(on6().isEmpty());
    }

    void aFactoryResetTakesEveryNoteAway()
    {
        open();
        const QString a = macroFile(QStringLiteral("a"), 4);
        h->slot_WriteSingleMacro(6, a);
        h->slot_ResetConfigToOriginal();
        QVERIFY(MacroAssignments::placesOf(a).isEmpty());
        QVERIFY(!MacroAssignments::hasUnrecordedConfigurations());
    }

    void theMousesProfileAsConfiguration1IsNotKnown()
    {
        open();
        h->slot_WriteSingleMacro(6, macroFile(QStringLiteral("a"), 4));
        h->slot_SaveProfileToConfig1();
        QCOMPARE(h->currentConfigure(), 1);
        QVERIFY(on6().isEmpty());
        QVERIFY(MacroAssignments::hasUnrecordedConfigurations());
    }
};

QTEST_GUILESS_MAIN(TestMacroRecord)
#include "tst_macrorecord.moc"
