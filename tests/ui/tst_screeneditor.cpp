// The screen editor in the whole program against a virtual KX520: opened from
// the main settings page, its drawing reaches the mouse's screen and the
// configuration, its mode and brightness reach the mouse, and an old firmware
// gets warning 48 over the editor instead.
#include "app/mainwindow.h"
#include "app/warningdialog.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "pages/drawborderwidget.h"
#include "pages/drawdialog.h"
#include "pages/mainsettingwidget.h"
#include "pages/moveslider.h"
#include "protocol/screenpicture.h"
#include "storage/language.h"
#include "storage/paths.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

// Each test gets a fresh temporary data root and an emulated HID with a KX520 plugged in. It then
// builds a main window with scanning off and waits for the first read, so every test begins with
// the mouse already opened and read.
class TestScreenEditor : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset after the window in cleanup, so the window is gone before the emulated devices it
    // talks to.
    std::unique_ptr<EmulatedHid> m_hid;
    std::shared_ptr<VirtualHidDevice> m_device;
    std::unique_ptr<MainWindow> m_window;
    // Entries only accumulate, so a test clears the list before an operation it will wait for;
    // otherwise an earlier "read:ok" would satisfy the wait at once.
    QStringList m_done; // "operation:ok" as the coordinator reported them

    // The emulated firmware behind the plugged device; tests read its memory and screen directly
    // to see what the program actually wrote.
    std::shared_ptr<FamilyAMouseFirmware> mouse() const { return familyAMouseOf(m_device); }
    bool waitFor(const QString &entry)
    {
        QElapsedTimer t;
        t.start();
        // Polls every 5 ms for at most 20 seconds; the result is whether the entry arrived, so a
        // timeout shows up as a failed QVERIFY in the caller.
        while (!m_done.contains(entry) && t.elapsed() < 20000)
            QTest::qWait(5);
        return m_done.contains(entry);
    }
    void scan()
    {
        CheckDevice *scan = m_window->presenceScan();
        // BlockingQueuedConnection runs scanOnce in the scan object's thread and returns only
        // after it finishes, so the caller can rely on the scan being over.
        QVERIFY(QMetaObject::invokeMethod(
            scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection));
    }
    DrawDialog *openEditor()
    {
        QPushButton *draw = m_window->mainSettingWidget()->drawButton();
        // The draw button is hidden until the mouse is ready; returning nullptr lets callers retry
        // under QTRY_VERIFY instead of failing at once.
        if (!draw->isVisible())
            return nullptr;
        draw->click();
        DrawDialog *d = m_window->drawDialog();
        // A dialog that exists but is not visible also counts as not opened.
        return d && d->isVisible() ? d : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(kxpictures);
        registerSharedMetaTypes();
        // Resources and the language are loaded once for all tests.
        loadLanguage(1);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Pointing the data root at a new temporary folder keeps saved configurations and pictures
        // from one test out of the next.
        KxPaths::setDataRootOverride(m_dir->path());
        m_hid = std::make_unique<EmulatedHid>();
        m_device = m_hid->plug(QStringLiteral("kx520"));
        MainWindow::Options o;
        // With the automatic scan off, the mouse is found only when a test calls scan(), so the
        // order of events stays under the test's control.
        o.startScan = false;
        // The hook runs on the coordinator before the window uses it, replacing the family A
        // pacing with noWaitPacing.
        o.setupCoordinator = [](DCDataHandle *h) { h->setFamilyAPacing(noWaitPacing()); };
        m_window = std::make_unique<MainWindow>(o);
        m_done.clear();
        // Records every finished coordinator operation as "name:ok" or "name:failed" for waitFor.
        connect(m_window->coordinator(), &DCDataHandle::sig_OperationDone, this,
                [this](const QString &op, bool ok) { m_done << op + (ok ? ":ok" : ":failed"); });
        m_window->show();
        scan();
        // The test body starts only once the whole first read has succeeded.
        QVERIFY(waitFor("read:ok"));
    }

    void cleanup()
    {
        // The window goes first so it stops using the device before the emulated HID is destroyed;
        // then the data root override is cleared.
        m_window.reset();
        m_hid.reset();
        KxPaths::setDataRootOverride(QString());
    }

    // Escape with a drawing not sent: warning 75 over the editor; Discard closes
    // the editor and sends nothing, Cancel leaves it open with the drawing.
    void escapeWithADrawingAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("editorOpen");
        // The object names of the warning's two buttons, plus whether the editor should still be
        // open after each one is clicked.
        QTest::newRow("discard") << "OkButton" << false;
        QTest::newRow("cancel") << "Cancle_Button" << true;
    }
    void escapeWithADrawingAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, editorOpen);
        DrawDialog *d = nullptr;
        QTRY_VERIFY((d = openEditor()) != nullptr);
        d->brushButton()->click();
        // With the brush selected, a press at (0,72) and a release at (191,72) make one horizontal
        // stroke, which the cancel row later counts.
        QTest::mousePress(d->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 72));
        QTest::mouseRelease(d->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(191, 72));
        // The spy starts after the drawing, so it catches only a send caused by Escape or by the
        // answer; it must stay empty in both rows.
        QSignalSpy send(d, &DrawDialog::sig_SetImageOnMouse);
        QTest::keyClick(d, Qt::Key_Escape);
        QList<WarningDialog *> shown = m_window->openWarnings();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->warningType(), MainWindow::kDiscardDrawingQuestion);
        QCOMPARE(shown.first()->parentWidget(), d); // over the editor, where it can be answered
        QVERIFY(d->isVisible());
        // A second Escape while the question is open asks nothing more.
        QTest::keyClick(d, Qt::Key_Escape);
        // Still one warning: the question is not stacked a second time.
        QCOMPARE(m_window->openWarnings().size(), 1);

        auto *button = shown.first()->findChild<QPushButton *>(answer);
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(m_window->openWarnings().isEmpty());
        if (editorOpen) {
            QVERIFY(m_window->drawDialog() && m_window->drawDialog()->isVisible());
            QCOMPARE(d->canvas()->strokes().size(), 1);
        } else {
            // QTRY because the window drops its dialog only after the discard has been handled.
            QTRY_VERIFY(!m_window->drawDialog());
        }
        QVERIFY(send.isEmpty());
    }

    void drawingReachesTheScreen()
    {
        DrawDialog *d = nullptr;
        QTRY_VERIFY((d = openEditor()) != nullptr);
        // 11 is the type code of the KX520 plugged in init.
        QCOMPARE(d->mouseType(), 11);
        QCOMPARE(d->configNumber(), m_window->currentConfigure());
        d->brushButton()->click();
        DrawBorderWidget *canvas = d->canvas();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(0, 72));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(191, 72));
        m_done.clear();
        // OK sends the drawing; the wait below needs the list cleared just before.
        d->okButton()->click();
        QVERIFY(waitFor("write-image:ok"));
        // A line across the middle of the screen, nothing at the top.
        const QImage screen = mouse()->screenPicture(0);
        // The stroke drawn at canvas height 72 shows as a white pixel on screen row 24, while row
        // 2 stays black.
        QCOMPARE(qGray(screen.pixel(32, 24)), 255);
        QCOMPARE(qGray(screen.pixel(32, 2)), 0);
        // The picture is also saved under the model and the current configuration.
        QVERIFY(QFile::exists(ScreenPicture::picturePath(11, m_window->currentConfigure())));
        QCOMPARE(mouse()->memory(0x8AD, 1), QByteArray(1, char(8))); // the screen shows the picture
        // The editor has closed: the window says the picture arrived.
        const auto sentShown = [this] {
            const QList<WarningDialog *> shown = m_window->openWarnings();
            return std::any_of(shown.cbegin(), shown.cend(),
                               [](WarningDialog *w) { return w->warningType() == MainWindow::kPictureSentNotice; });
        };
        // QTRY because the notice comes only after the editor has closed.
        QTRY_VERIFY(sentShown());
    }

    void modeAndBrightnessReachTheMouse()
    {
        DrawDialog *d = nullptr;
        QTRY_VERIFY((d = openEditor()) != nullptr);
        m_done.clear();
        d->apmButton()->click();
        QVERIFY(waitFor("set-screen:ok"));
        // The APM button writes mode 2 to the same byte that reads 8 after a picture is sent.
        QCOMPARE(mouse()->memory(0x8AD, 1), QByteArray(1, char(2)));
        m_done.clear();
        // Home moves the slider to its lowest position, which reaches the mouse as the value 5 at
        // 0x89C.
        QTest::keyClick(d->brightnessSlider(), Qt::Key_Home);
        QVERIFY(waitFor("set-screen-light:ok"));
        QCOMPARE(mouse()->memory(0x89C, 1), QByteArray(1, char(5)));
    }

    void oldFirmwareIsToldOverTheEditor()
    {
        mouse()->setFirmwareVersion(QByteArray("\x1c\0\0\0", 4)); // 28
        // Unplug and scan so the window sees the mouse leave, then plug and scan so it opens again
        // and reads the new version.
        m_hid->bus()->unplug(m_device);
        scan();
        m_done.clear();
        m_hid->bus()->plug(m_device);
        scan();
        QVERIFY(waitFor("read:ok"));
        // 28 is below the KX520's minimum: the window says so as the mouse opens.
        QTRY_COMPARE(m_window->openWarnings().size(), 1);
        // Warning 26 is the one for a firmware below the model's minimum, shown when the mouse
        // opens.
        QCOMPARE(m_window->openWarnings().first()->warningType(), 26);
        m_window->openWarnings().first()->closeWarning();
        QTRY_VERIFY(m_window->openWarnings().isEmpty());
        DrawDialog *d = nullptr;
        QTRY_VERIFY((d = openEditor()) != nullptr);
        // These four bytes include the mode byte at 0x8AD; if they are unchanged, the refused
        // button wrote nothing to the mouse.
        const QByteArray before = mouse()->memory(0x8AC, 4);
        d->cpiButton()->click();
        QTRY_COMPARE(m_window->openWarnings().size(), 1);
        WarningDialog *w = m_window->openWarnings().first();
        QCOMPARE(w->warningType(), 48);
        QCOMPARE(w->parentWidget(), d); // over the editor, where it can be answered
        QCOMPARE(mouse()->memory(0x8AC, 4), before);
    }
};

QTEST_MAIN(TestScreenEditor)
#include "tst_screeneditor.moc"
