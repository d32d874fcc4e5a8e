// The CPI page with the coordinator on its own thread, connected as the window
// connects them: whatever the order of edits, the kept value of a level
// ("GearCurrentValue") in the page and in the gear file is the last value set,
// and one action is one message.
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "logcapture.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/mainsettingwidget.h"
#include "pages/uspinbox.h"
#include "protocol/sharedtypes.h"
#include "storage/gearhandle.h"
#include "storage/language.h"
#include "storage/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

class TestCpiKeptValue : public QObject
{
    Q_OBJECT

    // Lets the coordinator finish everything queued so far, then the page take its answers.
    static void settle(DCDataHandle *h)
    {
        QMetaObject::invokeMethod(
            h, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(kxpictures);
        Q_INIT_RESOURCE(resources);
        installLogCapture();
        registerSharedMetaTypes();
        loadLanguage(1);
    }

    void keptValueIsTheLastEdit_data()
    {
        QTest::addColumn<QString>("steps"); // u: one step up, d: one step down
        QTest::newRow("up") << "u";
        QTest::newRow("up, down") << "ud";
        QTest::newRow("up, up, down") << "uud";
    }
    void keptValueIsTheLastEdit()
    {
        QFETCH(QString, steps);
        Rig rig;
        QVERIFY(rig.open());

        CPIForm *level = rig.page.cpiArea()->form(1);
        QVERIFY(level->isCheckState());
        for (QChar step : steps) {
            if (step == QLatin1Char('u'))
                level->spinBox()->slot_UpButtonClicked();
            else
                level->spinBox()->slot_DownButtonClicked();
            settle(rig.h);
        }
        const int last = level->returnValue();
        QCOMPARE(level->gearCurrentValue(), last);
        QCOMPARE(GearHandle::getGearCurrentValue(rig.storedGear(), 1), last);
    }

    // Each user action reaches the coordinator as exactly one message, which
    // carries the list, the level's on/off state and the value it keeps.
    void oneActionIsOneMessage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("on");
        QTest::newRow("step up") << "up" << true;
        QTest::newRow("switch off") << "off" << false;
        QTest::newRow("switch off, then on again") << "off,on" << true;
    }
    void oneActionIsOneMessage()
    {
        QFETCH(QString, action);
        QFETCH(bool, on);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy lists(&rig.page, &MainSettingWidget::sig_ChangeCPIListValue);
        QSignalSpy kept(&rig.page, &MainSettingWidget::sig_GearCurrentValueChanged);

        CPIForm *level = rig.page.cpiArea()->form(1);
        QVERIFY(level->isCheckState());
        for (const QString &step : action.split(QLatin1Char(','))) {
            const int before = lists.count() + kept.count();
            if (step == QLatin1String("up"))
                level->spinBox()->slot_UpButtonClicked();
            else
                level->checkBox()->click();
            QCOMPARE(lists.count() + kept.count() - before, 1);
            QCOMPARE(lists.last().at(1).toInt(), 1);
            QCOMPARE(lists.last().at(2).toInt(), level->gearCurrentValue());
            settle(rig.h);
            // The coordinator's answers start no message of the page's own.
            QCOMPARE(lists.count() + kept.count() - before, 1);
        }
        QCOMPARE(kept.count(), 0);
        QCOMPARE(level->isCheckState(), on);
        const QJsonObject gear = rig.storedGear();
        QCOMPARE(GearHandle::isGearEnabled(gear, 1), on);
        QCOMPARE(GearHandle::getGearCurrentValue(gear, 1), level->gearCurrentValue());
    }

private:
    // The page and the coordinator on its own thread, connected as the window
    // connects them; the coordinator and its thread end however a test ends.
    struct Rig {
        QTemporaryDir root;
        EmulatedHid hid;
        QThread thread;
        DCDataHandle *h = nullptr;
        MainSettingWidget page;

        Rig()
        {
            KxPaths::setDataRootOverride(root.path());
            hid.plug(QStringLiteral("kx520"));
            h = new DCDataHandle;
            h->setFamilyAPacing(noWaitPacing());
            h->moveToThread(&thread);
            thread.start();
            page.setMouseWidgetOnPage(modelByProductId(PID_KX520_CABLE)->type);
            connect(h, &DCDataHandle::sig_SetCurrentCpiListValueOnPage, &page,
                    &MainSettingWidget::slot_SetCpidListValueOnPage);
            connect(h, &DCDataHandle::sig_GearTableLoaded, &page, &MainSettingWidget::setGearState);
            connect(&page, &MainSettingWidget::sig_GearCurrentValueChanged, h, &DCDataHandle::slot_SetGearCurrentValue);
            connect(&page, &MainSettingWidget::sig_ChangeCPIListValue, h, &DCDataHandle::slot_setCPIListValueOnMouse);
        }
        ~Rig()
        {
            QMetaObject::invokeMethod(
                h, [h = h] { delete h; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
            KxPaths::setDataRootOverride(QString());
            MouseType = 0;
            takeLog();
        }
        bool open()
        {
            QMetaObject::invokeMethod(
                h, [h = h] { h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID); }, Qt::BlockingQueuedConnection);
            settle(h);
            bool open = false;
            QMetaObject::invokeMethod(
                h, [h = h, &open] { open = h->isOpen(); }, Qt::BlockingQueuedConnection);
            return open;
        }
        // The gear file of the configuration in use, as stored.
        QJsonObject storedGear()
        {
            int number = 0;
            QMetaObject::invokeMethod(
                h, [h = h, &number] { number = h->currentConfiguration(); }, Qt::BlockingQueuedConnection);
            return GearHandle().read(modelByProductId(PID_KX520_CABLE)->type, number);
        }
    };
};

QTEST_MAIN(TestCpiKeptValue)
#include "tst_cpikeptvalue.moc"
