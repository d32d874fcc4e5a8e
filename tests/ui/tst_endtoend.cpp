// The whole program against a virtual KX520: what the user does on the main
// settings page and in the key dialog arrives in the mouse's memory and in the
// configuration file, and the page shows what the mouse now holds.
#include "app/mainwindow.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "model/usbids.h"
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/cpislider.h"
#include "pages/keysettingdialog.h"
#include "pages/mainsettingwidget.h"
#include "pages/mypushbutton.h"
#include "pages/uspinbox.h"
#include "protocol/familyb_codec.h"
#include "protocol/keycatalogue.h"
#include "storage/jsonhandle.h"
#include "storage/language.h"
#include "storage/macronode.h"
#include "storage/paths.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

static void initPictures()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(kxpictures);
}

class TestEndToEnd : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EmulatedHid> m_hid;
    std::shared_ptr<VirtualHidDevice> m_device;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_done; // "operation:ok" as the coordinator reported them

    std::shared_ptr<FamilyAMouseFirmware> mouse() const { return familyAMouseOf(m_device); }
    bool waitFor(const QString &entry)
    {
        QElapsedTimer t;
        t.start();
        while (!m_done.contains(entry) && t.elapsed() < 20000)
            QTest::qWait(5);
        return m_done.contains(entry);
    }

private Q_SLOTS:
    void initTestCase()
    {
        initPictures();
        registerSharedMetaTypes();
        registerMacroNodeMetaTypes();
        loadLanguage(1);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_dir->path());
        m_hid = std::make_unique<EmulatedHid>();
        m_device = m_hid->plug(QStringLiteral("kx520"));

        MainWindow::Options o;
        o.startScan = false;
        o.setupCoordinator = [](DCDataHandle *h) {
            h->setFamilyAPacing(noWaitPacing());
            h->setFamilyBPacing(noWaitPacingB());
        };
        m_window = std::make_unique<MainWindow>(o);
        m_done.clear();
        connect(m_window->coordinator(), &DCDataHandle::sig_OperationDone, this,
                [this](const QString &op, bool ok) { m_done << op + (ok ? ":ok" : ":failed"); });
        m_window->show();
        CheckDevice *scan = m_window->presenceScan();
        QVERIFY(QMetaObject::invokeMethod(
            scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection));
        QVERIFY(waitFor("read:ok"));
        // Let the page take what the read sent.
        QTRY_VERIFY(m_window->mainSettingWidget()->hotspot(5) &&
                    !m_window->mainSettingWidget()->cpiArea()->form(0)->spinBox()->lineEdit()->text().isEmpty());
    }

    void cleanup()
    {
        m_window.reset();
        m_hid.reset();
        KxPaths::setDataRootOverride(QString());
    }

    void keyDialogChoiceReachesMouseFileAndHotspot()
    {
        MainSettingWidget *page = m_window->mainSettingWidget();
        MyPushButton *hotspot = page->hotspot(5);
        QVERIFY(hotspot->isUnchanged());
        const QByteArray before = mouse()->memory(0x604, 4); // button 5's word in the user block

        hotspot->click();
        KeySettingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->keySettingDialog()) && dialog->isVisible());
        dialog->on_ConbinationKeyButton_clicked();
        dialog->modifierBox(KeyCatalogue::ModCtrl)->click();
        QTest::keyClick(dialog, Qt::Key_B);
        dialog->okButton()->click();
        QVERIFY(waitFor("set-button:ok"));

        const QByteArray after = mouse()->memory(0x604, 4);
        QVERIFY(after != before);
        // The configuration file holds the same word (record offset 16 + 4 x slot 1).
        const MouseDataDizov file = JsonHandle().getMouseData_Dizov(11, 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(file.data()) + 20, 4), after);
        // The page shows what the mouse reported back.
        QTRY_VERIFY(!hotspot->isUnchanged());
        QCOMPARE(hotspot->changeType(), 29);
        QCOMPARE(hotspot->trueMouseValue(), 0x42);
        QCOMPARE(hotspot->modifyKeyValue(), int(KeyCatalogue::ModCtrl));
    }

    void movingACpiSliderChangesTheMouse()
    {
        CPIForm *form = m_window->mainSettingWidget()->cpiArea()->form(1);
        CPISlider *slider = form->slider();
        const QByteArray before = mouse()->memory(0x888, 14); // CPI raw values of the user block
        const int oldValue = form->spinBox()->value();
        const QPoint target(slider->width() * 3 / 4, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(2, slider->height() / 2));
        QTest::mouseMove(slider, target);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, target);
        QVERIFY(waitFor("set-cpi:ok"));
        const int newValue = form->spinBox()->value();
        QVERIFY(newValue != oldValue);
        const QByteArray after = mouse()->memory(0x888, 14);
        QVERIFY(after != before);
        // KX520 levels are stored in units of 50 CPI, little endian; level 1 is the second value.
        const int raw = BYTE(after[2]) | (BYTE(after[3]) << 8);
        QCOMPARE(raw * 50, newValue);
    }

    // A family B mouse through the same window: the whole profile is rewritten
    // and the same bytes land in the configuration file.
    void familyBMouseThroughTheWindow()
    {
        CheckDevice *scan = m_window->presenceScan();
        m_hid->bus()->unplugAll();
        QVERIFY(QMetaObject::invokeMethod(
            scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection));
        m_done.clear();
        m_device = m_hid->plug(QStringLiteral("kx420"));
        QVERIFY(QMetaObject::invokeMethod(
            scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection));
        QVERIFY(waitFor("read:ok"));
        MainSettingWidget *page = m_window->mainSettingWidget();
        QTRY_VERIFY(page->hotspot(15) && page->hotspot(15)->isVisible());
        QVERIFY(!page->hotspot(9)->isVisible()); // a family A button

        auto fw = familyBMouseOf(m_device);
        QVERIFY(fw);
        page->hotspot(7)->click();
        KeySettingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->keySettingDialog()) && dialog->isVisible());
        dialog->on_ConbinationKeyButton_clicked();
        dialog->modifierBox(KeyCatalogue::ModCtrl)->click();
        QTest::keyClick(dialog, Qt::Key_B);
        dialog->okButton()->click();
        QVERIFY(waitFor("set-button:ok"));
        // Button 7's word at profile offset 348: keyboard, Ctrl, HID usage of B.
        QCOMPARE(fw->profileBlock().mid(348, 4), QByteArray("\x00\x01\x05\x00", 4));
        const MouseDataRoroz file = JsonHandle().getMouseData_Roroz(2, 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(file.data()), int(file.size())),
                 fw->profileBlock().mid(242, 234));
        QTRY_COMPARE(page->hotspot(7)->changeType(), 29);
        QCOMPARE(page->hotspot(7)->trueMouseValue(), 0x42);

        CPIForm *form = page->cpiArea()->form(1);
        CPISlider *slider = form->slider();
        const QPoint target(slider->width() * 3 / 4, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(2, slider->height() / 2));
        QTest::mouseMove(slider, target);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, target);
        QVERIFY(waitFor("set-cpi:ok"));
        // The level is stored as the gear code of the CPI the page shows.
        QCOMPARE(int(BYTE(fw->profileBlock().at(301))),
                 int(FamilyB::encodeCpi(2, DWORD(form->spinBox()->value())).low));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
