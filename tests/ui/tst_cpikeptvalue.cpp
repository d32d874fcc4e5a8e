// The CPI page with the coordinator on its own thread, connected as the window
// connects them: whatever the order of edits, the kept value of a level
// ("GearCurrentValue") in the page and in the gear file is the last value set.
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
        QTemporaryDir root;
        KxPaths::setDataRootOverride(root.path());
        EmulatedHid hid;
        hid.plug(QStringLiteral("kx520"));

        QThread thread;
        auto *h = new DCDataHandle;
        h->setFamilyAPacing(noWaitPacing());
        h->moveToThread(&thread);
        thread.start();
        // Ends the coordinator and its thread however the test ends.
        struct Stop {
            QThread &thread;
            DCDataHandle *h;
            ~Stop()
            {
                QMetaObject::invokeMethod(
                    h, [h = h] { delete h; }, Qt::BlockingQueuedConnection);
                thread.quit();
                thread.wait();
                KxPaths::setDataRootOverride(QString());
                MouseType = 0;
                takeLog();
            }
        } stop{thread, h};
        MainSettingWidget page;
        page.setMouseWidgetOnPage(modelByProductId(PID_KX520_CABLE)->type);
        connect(h, &DCDataHandle::sig_SetCurrentCpiListValueOnPage, &page,
                &MainSettingWidget::slot_SetCpidListValueOnPage);
        connect(h, &DCDataHandle::sig_GearTableLoaded, &page, &MainSettingWidget::setGearState);
        connect(&page, &MainSettingWidget::sig_GearCurrentValueChanged, h, &DCDataHandle::slot_SetGearCurrentValue);
        connect(&page, &MainSettingWidget::sig_ChangeCPIListValue, h, &DCDataHandle::slot_setCPIListValueOnMouse);
        QMetaObject::invokeMethod(
            h, [h] { h->slot_OpenDevice(PID_KX520_CABLE, VENDOR_ID); }, Qt::BlockingQueuedConnection);
        settle(h);

        CPIForm *level = page.cpiArea()->form(1);
        QVERIFY(level->isCheckState());
        for (QChar step : steps) {
            if (step == QLatin1Char('u'))
                level->spinBox()->slot_UpButtonClicked();
            else
                level->spinBox()->slot_DownButtonClicked();
            settle(h);
        }
        const int last = level->returnValue();
        QCOMPARE(level->gearCurrentValue(), last);
        const int type = modelByProductId(PID_KX520_CABLE)->type;
        GearHandle gear;
        int number = 0;
        QMetaObject::invokeMethod(
            h, [h, &number] { number = h->currentConfiguration(); }, Qt::BlockingQueuedConnection);
        QCOMPARE(GearHandle::getGearCurrentValue(gear.read(type, number), 1), last);
    }
};

QTEST_MAIN(TestCpiKeptValue)
#include "tst_cpikeptvalue.moc"
