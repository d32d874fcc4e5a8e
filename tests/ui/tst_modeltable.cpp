// Every row of the model table fills what the program asks of it, so a model
// is added by one row plus its pictures: its family can be made by the
// factory, its button group has places and (family A) original words, its
// default record, CPI range and pictures exist. A model without them is refused
// at open, never given another model's layout.
#include "model/mousetype.h"
#include "model/usbids.h"
#include "pages/mainsettingwidget.h"
#include "pages/mypushbutton.h"
#include "protocol/cpiranges.h"
#include "protocol/devicefactory.h"
#include "protocol/familya/managerdata.h"
#include "protocol/familya/profilefile.h"
#include "protocol/familya/usbdrivermanger520.h"
#include "protocol/familyb/profilefile.h"
#include "storage/jsonhandle.h"

#include <QFile>
#include <QtTest>

class TestModelTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Q_INIT_RESOURCE(kxpictures); }
    void everyRowFillsItsColumns_data();
    void everyRowFillsItsColumns();
    void keysAndIdsAreUnique();
    void modelWithoutALayoutIsRefused();
};

void TestModelTable::everyRowFillsItsColumns_data()
{
    QTest::addColumn<int>("type");
    for (const ModelInfo &m : allModels())
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(m.type).arg(QLatin1String(m.name)))) << m.type;
}

void TestModelTable::everyRowFillsItsColumns()
{
    QFETCH(int, type);
    const ModelInfo &m = *modelByType(type);
    const QString key = QLatin1String(m.key);
    QVERIFY(!key.isEmpty() && key == key.toLower());
    QVERIFY(qstrlen(m.name) > 0 && qstrlen(m.resourceKey) > 0);
    QVERIFY(m.buttons != ButtonGroup::None);

    // CPI: a sane range, levels the page can show, defaults on the grid.
    const CpiRange &r = m.cpi;
    QVERIFY(r.minimum > 0 && r.minimum < r.middle && r.middle < r.maximum);
    QVERIFY(r.smallStep > 0 && r.largeStep >= r.smallStep);
    QVERIFY(r.threshold >= r.minimum && r.threshold <= r.maximum);
    QVERIFY(m.cpiLevels >= 1 && m.cpiLevels <= 7);
    QVERIFY(m.maxCpiLevelIndex >= 0 && m.maxCpiLevelIndex < m.cpiLevels);
    for (int level = 0; level < 7; ++level)
        QCOMPARE(snapCpi(r, defaultCpiForLevel(type, level)), defaultCpiForLevel(type, level));
    QVERIFY(m.lightZones == 1 || m.lightZones == 2);
    QCOMPARE(m.screenWidth > 0, m.screenHeight > 0);
    QVERIFY(m.fallbackFirmware > 0);

    if (m.family == Family::None) {
        // Firmware-only codes: never opened, no ids.
        QCOMPARE(m.cablePid, USHORT(0));
        QCOMPARE(m.receiverPid, USHORT(0));
        return;
    }
    QVERIFY(m.cablePid != 0);
    QCOMPARE(m.receiverPid != 0, m.family == Family::A); // family A mice come with a receiver
    QVERIFY(m.scanRank > 0);
    QVERIFY(scanPreferenceOrder().contains(m.cablePid));
    QVERIFY(m.defaultRecord != DefaultRecord::None);
    if (m.family == Family::A) {
        QVERIFY(hasDevicePair(m));
        QVERIFY(m.cpiEncoding != CpiEncoding::None);
        QVERIFY(FamilyAManager::buttonLayoutForType(type));
        QCOMPARE(m.lightZones, 1);
        const MouseDataDizov record = FamilyA::createAOriginalMouseDataFile_Dizov(type);
        QVERIFY(std::any_of(record.begin(), record.end(), [](BYTE b) { return b != 0; }));
    } else {
        QVERIFY(hasDevicePair(m));
        QVERIFY(m.cpiEncoding == CpiEncoding::GearMap || m.cpiEncoding == CpiEncoding::Gear23 ||
                m.cpiEncoding == CpiEncoding::Fifty);
        const MouseDataRoroz record = FamilyB::createAOriginalMouseDataFile_Roroz(type);
        QVERIFY(std::any_of(record.begin(), record.end(), [](BYTE b) { return b != 0; }));
    }

    // The page: hotspots with places, the mouse picture and the logo.
    QVERIFY(!MyPushButton::hotspotGroup(type).isEmpty());
    QVERIFY(!MainSettingWidget::buttonsForMouseType(type).isEmpty());
    const QString pictureKey = modelPictureKey(type);
    const QString folder = QStringLiteral(":/picture/%1/picture/%2/").arg(pictureKey, pictureKey.toUpper());
    QVERIFY2(QFile::exists(folder + QStringLiteral("bg_main_mouse.png")), qPrintable(folder));
    QVERIFY2(QFile::exists(folder + QStringLiteral("logo_dizov.png")), qPrintable(folder));
    QVERIFY(QFile::exists(
        QStringLiteral(":/picture/picture/hotspot/%1/key_btn.png").arg(MyPushButton::hotspotGroup(type))));
}

void TestModelTable::keysAndIdsAreUnique()
{
    QSet<QString> keys;
    for (const ModelInfo &m : allModels()) {
        if (m.family == Family::None)
            continue;
        QVERIFY2(!keys.contains(QLatin1String(m.key)), m.key);
        keys.insert(QLatin1String(m.key));
        QCOMPARE(mouseTypeForKey(QLatin1String(m.key)), m.type);
        for (const ModelInfo &other : allModels())
            QVERIFY(&other == &m || other.family == Family::None || other.scanRank != m.scanRank);
        bool receiver = true;
        QCOMPARE(modelByProductId(m.cablePid, &receiver), &m);
        QVERIFY(!receiver);
    }
}

void TestModelTable::modelWithoutALayoutIsRefused()
{
    // No family A layout for codes outside the table, for firmware-only codes or for family B.
    for (int type : {0, 1, 3, 16, 42})
        QVERIFY(!FamilyAManager::buttonLayoutForType(type));
    QVERIFY(MyPushButton::hotspotGroup(42).isEmpty());
    QVERIFY(MainSettingWidget::buttonsForMouseType(42).isEmpty());

    // A family A manager handed another family's product id does not open.
    MouseType = 0;
    UsbDriverManger520 manager;
    manager.SetMouseName(QStringLiteral("kx510"));
    manager.InitButtonLayout(PID_KX510, VENDOR_ID);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no button layout"));
    QVERIFY(!manager.OpenDevice());
}

QTEST_MAIN(TestModelTable)
#include "tst_modeltable.moc"
