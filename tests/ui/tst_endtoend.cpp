// The whole program against a virtual KX520: what the user does on the main
// settings page, the lighting page and in the key dialog arrives in the mouse's
// memory and in the configuration file, and the page shows what the mouse now
// holds (for lighting, also after the mouse is opened again; a KX420 too). A
// macro recorded on the macro page and assigned in the key dialog is in the
// memory of a KX520 and a KX510 as their encoders give it.
#include "app/mainwindow.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "model/usbids.h"
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/cpislider.h"
#include "pages/keysettingdialog.h"
#include "pages/lightsettingwidget.h"
#include "pages/macroeditwidget.h"
#include "pages/mainsettingwidget.h"
#include "pages/moveslider.h"
#include "pages/mypushbutton.h"
#include "pages/uspinbox.h"
#include "protocol/devicefactory.h"
#include "protocol/familya/codec.h"
#include "protocol/familya/managerdata.h"
#include "protocol/familya/profilefile.h"
#include "protocol/familyb/codec.h"
#include "protocol/familyb/profilefile.h"
#include "protocol/keycatalogue.h"
#include "storage/jsonhandle.h"
#include "storage/language.h"
#include "storage/macronode.h"
#include "storage/paths.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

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

    qint64 m_now = 0; // the macro page's clock

    std::shared_ptr<FamilyAMouseFirmware> mouse() const { return familyAMouseOf(m_device); }
    bool waitFor(const QString &entry)
    {
        QElapsedTimer t;
        t.start();
        while (!m_done.contains(entry) && t.elapsed() < 20000)
            QTest::qWait(5);
        return m_done.contains(entry);
    }

    void scan()
    {
        CheckDevice *scan = m_window->presenceScan();
        QVERIFY(QMetaObject::invokeMethod(
            scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection));
    }
    // The mouse goes and comes back (the same device, its memory kept) and is read again.
    void reopen()
    {
        m_hid->bus()->unplug(m_device);
        scan();
        m_done.clear();
        m_hid->bus()->plug(m_device);
        scan();
        QVERIFY(waitFor("read:ok"));
    }
    // Another model in place of the one there.
    void replaceMouse(const QString &model)
    {
        m_hid->bus()->unplugAll();
        scan();
        m_done.clear();
        m_device = m_hid->plug(model);
        scan();
        QVERIFY(waitFor("read:ok"));
    }
    // Each lighting choice of the page, sent as the user makes it; true when the mouse took them all.
    bool chooseLighting(LightSettingWidget *light)
    {
        m_done.clear();
        light->modeButton(2)->click();     // breathing
        light->paletteButton(25)->click(); // red
        light->breathSlider()->setValue(3);
        light->breathSlider()->slot_MoveSliderValueChange(); // a release at 3: speed 1
        light->degreeSlider()->setValue(6);
        light->degreeSlider()->slot_MoveSliderValueChange();
        for (const char *op : {"set-light-mode:ok", "set-color:ok", "set-light-speed:ok", "set-light-degree:ok"})
            if (!waitFor(QLatin1String(op)))
                return false;
        return true;
    }
    // The page shows nothing of the choices, then the mouse is opened again and shows them.
    void reopenShowsTheChoices(LightSettingWidget *light)
    {
        light->slot_SetLightParameter(LightColorParam{});
        QVERIFY(!light->modeButton(2)->isChecked());
        reopen();
        QTRY_VERIFY(light->modeButton(2)->isChecked());
        QTRY_COMPARE(light->rgbSlider(0)->value(), 255);
        QCOMPARE(light->rgbSlider(1)->value(), 0);
        QCOMPARE(light->breathSlider()->value(), 3);
        QCOMPARE(light->degreeSlider()->value(), 6);
    }

    // A switch to configuration 2 shows what the mouse then holds (mouseMode: the
    // zone's mode as the page numbers it, read from the mouse); the switch back shows the choices again.
    void switchesShowWhatTheMouseHolds(LightSettingWidget *light, const std::function<int()> &mouseMode)
    {
        const bool wheel = light->currentZoneIsWheel();
        m_done.clear();
        m_window->findChild<QPushButton *>(QStringLiteral("ConfigureButton_2"))->click();
        QVERIFY(waitFor("load-config:ok"));
        QTRY_COMPARE(int(light->lightParameter().zone[wheel ? 0 : 1].lightMode), mouseMode());
        light->slot_SetLightParameter(LightColorParam{});
        m_done.clear();
        m_window->findChild<QPushButton *>(QStringLiteral("ConfigureButton_1"))->click();
        QVERIFY(waitFor("load-config:ok"));
        QTRY_VERIFY(light->modeButton(2)->isChecked());
        QTRY_COMPARE(light->rgbSlider(0)->value(), 255);
        QCOMPARE(light->degreeSlider()->value(), 6);
    }

    void sendKey(QEvent::Type type, Qt::Key key)
    {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(m_window->macroEditWidget(), &event);
    }
    // A macro recorded on the macro page (keys, a mouse button and a pointer
    // position), then assigned to button 5 in the key dialog; its file's path.
    QString recordAndAssignToButton5()
    {
        MacroEditWidget *page = m_window->macroEditWidget();
        page->setClock([this] { return m_now; });
        if (!m_window->selectPage(MainWindow::MacroEditPage))
            return QString();
        page->createButton()->click();
        const QString path = page->selectedMacroPath();
        page->recordButton()->click();
        QPushButton *mainPage = m_window->findChild<QPushButton *>(QStringLiteral("MainSettingButton"));
        const bool banned = !mainPage->isEnabled();
        sendKey(QEvent::KeyPress, Qt::Key_A);
        m_now += 50;
        sendKey(QEvent::KeyRelease, Qt::Key_A);
        m_now += 230;
        QTest::mousePress(page->mouseButton(1), Qt::LeftButton);
        m_now += 35;
        QTest::mouseRelease(page->mouseButton(1), Qt::LeftButton);
        m_now += 20;
        sendKey(QEvent::KeyPress, Qt::Key_AltGr);
        m_now += 1234;
        sendKey(QEvent::KeyRelease, Qt::Key_AltGr);
        page->recordButton()->click();
        if (!banned || !mainPage->isEnabled())
            return QString();
        // A pointer position after the first event.
        page->eventList()->setCurrentRow(0);
        page->addButton()->click();
        page->positionModeRadio()->click();
        page->xSpinBox()->setValue(-100); // one move in both families (family B moves by at most 127)
        page->ySpinBox()->setValue(45);
        page->confirmButton()->click();

        m_window->selectPage(MainWindow::MainSettingPage);
        m_window->mainSettingWidget()->hotspot(5)->click();
        KeySettingDialog *dialog = nullptr;
        QElapsedTimer t;
        t.start();
        while (!((dialog = m_window->keySettingDialog()) && dialog->isVisible()) && t.elapsed() < 20000)
            QTest::qWait(5);
        if (!dialog)
            return QString();
        dialog->on_MarcoEditButton_clicked();
        dialog->macroRowCheckBox(0)->click();
        m_done.clear();
        dialog->okButton()->click();
        return waitFor("write-macro:ok") ? path : QString();
    }
    static QList<MacroNode> played(QList<MacroNode> nodes)
    {
        // What is compared: the kind, key, state, position and delay of each event.
        for (MacroNode &n : nodes) {
            n.Text.clear();
            n.MouseValue = -1;
            if (n.ValueType == 6)
                n.KeyValue = n.State = -1;
            else
                n.CoordinateX = n.CoordinateY = -1;
        }
        return nodes;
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
        const MouseDataDizov file = FamilyA::getMouseData_Dizov(JsonHandle(), 11, 1);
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
        const MouseDataRoroz file = FamilyB::getMouseData_Roroz(JsonHandle(), 2, 1);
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

    // The bytes of a recorded macro are those the family A encoder gives, and
    // the slot reads back into the page's events.
    void aMacroRecordedOnThePageReachesTheKx520()
    {
        const QString path = recordAndAssignToButton5();
        QVERIFY(!path.isEmpty());
        const MacroFileData file = JsonHandle().getMacroFile(path);
        QCOMPARE(file.nodes.size(), 7);
        QCOMPARE(file.nodes.at(1).ValueType, 6);
        QByteArray slot;
        QCOMPARE(FamilyA::convertMacro(FamilyAManager::macroSourceFromFile(file), &slot), FamilyA::MacroResult::Ok);
        const int length = FamilyA::macroSlotLength(slot);
        QCOMPARE(length, MacroRules::encodedBytes(11, file.nodes));
        QCOMPARE(length, 4 + 6 * 3 + 6);
        const quint32 address = 0x1000 * quint32(FamilyAManager::macroSlotForButton(5) + 1);
        QCOMPARE(mouse()->memory(address, length), slot.left(length));
        QCOMPARE(memoryWord(*mouse(), 0x604), FamilyA::macroButtonWord(BYTE(FamilyAManager::macroSlotForButton(5))));
        QCOMPARE(played(FamilyA::decodeMacroSlot(mouse()->memory(address, length))), played(file.nodes));
    }

    // The same on a family B mouse: the block holds the family B encoding.
    void aMacroRecordedOnThePageReachesTheKx510()
    {
        replaceMouse(QStringLiteral("kx510"));
        const QString path = recordAndAssignToButton5();
        QVERIFY(!path.isEmpty());
        const MacroFileData file = JsonHandle().getMacroFile(path);
        MacroDataRoroz macro;
        QCOMPARE(FamilyB::encodeMacro(file.nodes, file.ignoreDelayTime, file.macroType, file.repeatTimes, &macro),
                 FamilyB::MacroResult::Ok);
        const QByteArray block = FamilyB::macroBlock(macro);
        QCOMPARE(2 + 2 * (macro.items.size() + 1), MacroRules::encodedBytes(3, file.nodes));
        auto fw = familyBMouseOf(m_device);
        QCOMPARE(fw->macroBlock(FamilyB::macroIndexOfButton(5)), block);
        MacroDataRoroz back;
        QVERIFY(FamilyB::parseMacroBlock(reinterpret_cast<const BYTE *>(block.constData()), &back));
        // The block holds no zero delay: an event without one plays after 1 ms.
        QList<MacroNode> expected = played(file.nodes);
        for (MacroNode &n : expected)
            if (n.ValueType == 3 && n.TimeLapse == 0)
                n.TimeLapse = 1;
        QCOMPARE(played(FamilyB::decodeMacroItems(back.items)), expected);
    }

    // The mouse going away ends a recording: it is kept, and the header works again.
    void theMouseLeavingEndsTheRecording()
    {
        MacroEditWidget *page = m_window->macroEditWidget();
        page->setClock([this] { return m_now; });
        QVERIFY(m_window->selectPage(MainWindow::MacroEditPage));
        page->createButton()->click();
        const QString path = page->selectedMacroPath();
        page->recordButton()->click();
        QPushButton *mainPage = m_window->findChild<QPushButton *>(QStringLiteral("MainSettingButton"));
        QVERIFY(!mainPage->isEnabled());
        sendKey(QEvent::KeyPress, Qt::Key_B);
        m_now += 80;
        m_hid->bus()->unplug(m_device);
        scan();
        QTRY_VERIFY(!page->isRecording()); // the loss report is queued to the window
        QVERIFY(mainPage->isEnabled());
        QCOMPARE(page->mouseType(), 0);
        const QList<MacroNode> nodes = JsonHandle().getMacroNodeList(path);
        QCOMPARE(nodes.size(), 2);
        QCOMPARE(nodes.at(0).TimeLapse, 80);
        QCOMPARE(nodes.at(1).State, 1);
    }

    void lightingChoicesReachTheKx520AndComeBack()
    {
        QVERIFY(m_window->selectPage(MainWindow::LightSettingPage));
        LightSettingWidget *light = m_window->lightSettingWidget();
        QVERIFY(light->isVisible());
        QVERIFY(!light->currentZoneIsWheel());
        QVERIFY(chooseLighting(light));
        // Light word of the user block: mode, speed, degree; then the three-colour table, all red.
        QCOMPARE(mouse()->memory(0x899, 3), QByteArray("\x02\x01\x06", 3));
        const QByteArray red("\xff\x00\x00\x00", 4);
        QCOMPARE(mouse()->memory(0x8B8, 12), red + red + red);
        const MouseDataDizov file = FamilyA::getMouseData_Dizov(JsonHandle(), 11, 1);
        const char *record = reinterpret_cast<const char *>(file.data());
        QCOMPARE(QByteArray(record + 60 + 0x19, 3), mouse()->memory(0x899, 3));
        QCOMPARE(QByteArray(record + 60 + 0x38, 12), mouse()->memory(0x8B8, 12));
        // Power saving: byte 3 of the behaviour word, 0 when on.
        QTRY_VERIFY(light->powerSwitch()->isVisible());
        const bool wasOn = light->powerSwitch()->isChecked();
        m_done.clear();
        light->powerSwitch()->click();
        QVERIFY(waitFor("set-power-saving:ok"));
        QCOMPARE(int(BYTE(mouse()->memory(0x8AF, 1).at(0))), wasOn ? 1 : 0);
        switchesShowWhatTheMouseHolds(light, [this] { return int(BYTE(mouse()->memory(0x899, 1).at(0))); });
        light->slot_ChangePowerButton(wasOn);
        reopenShowsTheChoices(light);
        QTRY_COMPARE(light->powerSwitch()->isChecked(), !wasOn);
    }

    void lightingChoicesReachTheKx420AndComeBack()
    {
        replaceMouse(QStringLiteral("kx420"));
        auto fw = familyBMouseOf(m_device);
        QVERIFY(fw);
        QVERIFY(m_window->selectPage(MainWindow::LightSettingPage));
        LightSettingWidget *light = m_window->lightSettingWidget();
        QTRY_VERIFY(light->wheelZoneButton()->isVisible());
        QVERIFY(light->currentZoneIsWheel());
        QVERIFY(chooseLighting(light));
        // The wheel zone: mode (device code of breathing), degree, colour, speed.
        const QByteArray profile = fw->profileBlock();
        QCOMPARE(int(BYTE(profile.at(259))), 0x82);
        QCOMPARE(int(BYTE(profile.at(260))), 6);
        QCOMPARE(profile.mid(281, 3), QByteArray("\xff\x00\x00", 3));
        QCOMPARE(int(BYTE(profile.at(287))), 1);
        const MouseDataRoroz file = FamilyB::getMouseData_Roroz(JsonHandle(), 2, 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(file.data()), int(file.size())), profile.mid(242, 234));
        switchesShowWhatTheMouseHolds(light, [fw] { return lightModeFromDevice(BYTE(fw->profileBlock().at(259))); });
        reopenShowsTheChoices(light);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
