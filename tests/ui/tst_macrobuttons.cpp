// Macros on buttons, as the user meets them: a macro assigned in the key dialog
// gives its name to the button's caption (also after a restart, and after it
// is renamed); deleting a macro that is on buttons asks first and names them;
// configurations from before the record load and show the bare "macro".
// Screenshots of the question and of a named button in en and zh_CN go to
// <build>/screenshots (KX_SCREENSHOT_DIR elsewhere).
#include "app/mainwindow.h"
#include "app/warningdialog.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "macronodes.h"
#include "pages/keysettingdialog.h"
#include "pages/macroeditwidget.h"
#include "pages/mainsettingwidget.h"
#include "pages/mypushbutton.h"
#include "protocol/keycatalogue.h"
#include "storage/jsonhandle.h"
#include "storage/language.h"
#include "storage/macroassignments.h"
#include "storage/paths.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using MacroAssignments::Place;
// Lets QList<Place> serve as a QTest data column, which the delete table below reads with QFETCH.
Q_DECLARE_METATYPE(QList<Place>)

namespace {
// Mouse type given to MacroAssignments and KeyCatalogue; init plugs an emulated kx520, so
// assignments made through the window are recorded under this type.
constexpr int kKX520 = 11;
// Language indices for loadLanguage; the English strings expected in the tables hold only while
// kEnglish is loaded.
constexpr int kEnglish = 1;
constexpr int kSimplifiedChinese = 0;

// Writes a valid macro with one press and one release of key 0x41, 50 ms apart, into the player
// macro folder of the current data root, and returns its path, so a test can create macros before
// or after the window starts.
QString writeMacro(const QString &file, const QString &name)
{
    MacroFileData data;
    data.valid = true;
    data.name = name;
    data.nodes = {keyNode(0x41, 0, 50), keyNode(0x41, 1, 0)};
    const QString path = playerMacroDirPath() + "/" + file;
    JsonHandle json;
    json.updateMacroMembers(path, json.macroFileMembers(data));
    return path;
}

// KX_SCREENSHOT_DIR wins over the build-relative default; mkpath creates the folder before shoot
// saves into it.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("KX_SCREENSHOT_DIR", QStringLiteral(KX_BIN_DIR "/../screenshots"));
    QDir().mkpath(dir);
    return dir;
}
} // namespace

class TestMacroButtons : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // cleanup resets m_window explicitly before this, so the window never outlives the emulated
    // device it reads.
    std::unique_ptr<EmulatedHid> m_hid;
    std::shared_ptr<VirtualHidDevice> m_device;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_done; // "operation:ok" as the coordinator reported them

    // Polls m_done every 5 ms while the event loop keeps running, and gives up after 60 seconds;
    // it returns whether the entry arrived, so callers wrap it in QVERIFY and clear m_done first
    // so that an older entry cannot satisfy it.
    bool waitFor(const QString &entry)
    {
        QElapsedTimer t;
        t.start();
        while (!m_done.contains(entry) && t.elapsed() < 60000)
            QTest::qWait(5);
        return m_done.contains(entry);
    }

    // The program starts (again) over the data folder and reads the mouse.
    void start()
    {
        // With startScan off the test decides when the device is read; both families get the
        // no-wait pacing so the coordinator's reads and writes finish without real delays.
        MainWindow::Options o;
        o.startScan = false;
        o.setupCoordinator = [](DCDataHandle *h) {
            h->setFamilyAPacing(noWaitPacing());
            h->setFamilyBPacing(noWaitPacingB());
        };
        m_window = std::make_unique<MainWindow>(o);
        // Entries from a previous window's coordinator are dropped, so a restart waits for its own
        // "read:ok".
        m_done.clear();
        connect(m_window->coordinator(), &DCDataHandle::sig_OperationDone, this,
                [this](const QString &op, bool ok) { m_done << op + (ok ? ":ok" : ":failed"); });
        m_window->show();
        CheckDevice *scan = m_window->presenceScan();
        // scanOnce runs in the scan object's thread while this call blocks until it returns;
        // invokeMethod yields false if the call could not be queued.
        QVERIFY(QMetaObject::invokeMethod(
            scan, [scan] { scan->scanOnce(); }, Qt::BlockingQueuedConnection));
        QVERIFY(waitFor("read:ok"));
        // The helpers below click and read hotspot 5, so start returns only once it exists.
        QTRY_VERIFY(m_window->mainSettingWidget()->hotspot(5));
    }

    // The macro (the only one of the folder) on button 5 through the key dialog.
    void assignToButton5()
    {
        // Opens the key dialog on button 5, switches to its macro page and ticks row 0, which is
        // the test's macro when the folder holds just one; m_done is cleared right before OK so
        // the wait sees only this write.
        QVERIFY(m_window->selectPage(MainWindow::MainSettingPage));
        m_window->mainSettingWidget()->hotspot(5)->click();
        KeySettingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->keySettingDialog()) && dialog->isVisible());
        dialog->on_MarcoEditButton_clicked();
        QVERIFY(dialog->macroRowCheckBox(0));
        dialog->macroRowCheckBox(0)->click();
        m_done.clear();
        dialog->okButton()->click();
        QVERIFY(waitFor("write-macro:ok"));
    }

    // Text on a button of the main settings page; tests compare it with "Macro: " followed by the
    // macro's name.
    QString caption(int button) const { return m_window->mainSettingWidget()->hotspot(button)->caption(); }

    // Returns the first open warning of the given type that is visible, or nullptr, so QTRY_VERIFY
    // can poll until the question appears.
    WarningDialog *warning(int type) const
    {
        const auto shown = m_window->openWarnings();
        for (WarningDialog *d : shown)
            if (d->warningType() == type && d->isVisible())
                return d;
        return nullptr;
    }

    // Delete pressed on the macro page with the macro of path selected.
    void pressDelete(const QString &path)
    {
        // The list is reloaded because the macro may have been written or renamed after the page
        // was built; the row is matched by the path under Qt::UserRole, and the QCOMPARE fails the
        // test if no row matched.
        MacroEditWidget *page = m_window->macroEditWidget();
        QVERIFY(m_window->selectPage(MainWindow::MacroEditPage));
        page->slot_reLoadMacroNamelist();
        for (int i = 0; i < page->macroList()->count(); ++i)
            if (page->macroList()->item(i)->data(Qt::UserRole).toString() == path)
                page->macroList()->setCurrentRow(i);
        QCOMPARE(page->selectedMacroPath(), path);
        page->deleteButton()->click();
    }

    void shoot(const QString &name)
    {
        // Grabs the whole main window into <name>.png inside screenshotDir.
        QVERIFY(m_window->grab().save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(kxpictures);
        registerSharedMetaTypes();
        registerMacroNodeMetaTypes();
        QVERIFY(loadLanguage(kEnglish)); // the tables below name buttons
    }

    void init()
    {
        // Each test gets an empty temporary data root and a freshly plugged emulated kx520, so
        // macro files and assignment records never carry over from one test to the next.
        QVERIFY(loadLanguage(kEnglish));
        m_dir = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_dir->path());
        m_hid = std::make_unique<EmulatedHid>();
        m_device = m_hid->plug(QStringLiteral("kx520"));
    }

    void cleanup()
    {
        // The window goes before the emulated device, and the override is cleared after both; the
        // language is reset because screenshots loads Chinese.
        m_window.reset();
        m_hid.reset();
        KxPaths::setDataRootOverride(QString());
        loadLanguage(kEnglish);
    }

    // The macro page on its own: which deletes ask, and what they name.
    void deletingAskesOnlyForAMacroOnButtons_data()
    {
        // Each Place is mouse type, configuration and button, in that order; lines holds the text
        // the question must contain, one line per configuration.
        QTest::addColumn<QList<Place>>("places");
        QTest::addColumn<QStringList>("lines");
        const QString side = KeyCatalogue::buttonTitle(7, kKX520);
        const QString right = KeyCatalogue::buttonTitle(6, kKX520);
        // No place means no question; two buttons in one configuration share a single line, joined
        // with ", " in the order button 6 then button 7.
        QTest::newRow("not assigned") << QList<Place>{} << QStringList{};
        QTest::newRow("one button") << QList<Place>{{kKX520, 1, 7}}
                                    << QStringList{QStringLiteral("KX520, configuration 1: ") + side};
        QTest::newRow("two buttons in two configurations")
            << QList<Place>{{kKX520, 2, 6}, {kKX520, 4, 7}}
            << QStringList{QStringLiteral("KX520, configuration 2: ") + right,
                           QStringLiteral("KX520, configuration 4: ") + side};
        QTest::newRow("two buttons in one configuration")
            << QList<Place>{{kKX520, 3, 6}, {kKX520, 3, 7}}
            << QStringList{QStringLiteral("KX520, configuration 3: ") + right + ", " + side};
    }
    void deletingAskesOnlyForAMacroOnButtons()
    {
        QFETCH(QList<Place>, places);
        QFETCH(QStringList, lines);
        // "Run" sits on configuration 5, button 8 in every row, to show that deleting "Jump"
        // leaves another macro's assignment alone.
        const QString path = writeMacro("20260101120000000.json", "Jump");
        const QString other = writeMacro("20260101120000001.json", "Run");
        for (const Place &p : places)
            QVERIFY(MacroAssignments::setMacrosOn(p.mouseType, p.configuration, p.button, {path}));
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 5, 8, {other}));

        MacroEditWidget page;
        page.setMouseType(kKX520);
        page.slot_reLoadMacroNamelist();
        QSignalSpy asked(&page, &MacroEditWidget::sig_AskBeforeDeletingMacro);
        // Row 0 must be "Jump"; the QCOMPARE checks that the list put the first-written file
        // first.
        page.macroList()->setCurrentRow(0);
        QCOMPARE(page.selectedMacroPath(), path);
        page.deleteButton()->click();
        // Without assignments the delete happens at once: no signal, the file is gone and only
        // "Run" stays listed.
        if (places.isEmpty()) {
            QCOMPARE(asked.count(), 0);
            QVERIFY(!QFile::exists(path));
            QCOMPARE(page.macroList()->count(), 1);
            return;
        }
        // Nothing is deleted before the answer.
        QCOMPARE(asked.count(), 1);
        QVERIFY(QFile::exists(path));
        // The signal carries the path first and the message second; the message opens with the
        // quoted name and holds each expected configuration line framed by line breaks.
        QCOMPARE(asked.first().at(0).toString(), path);
        const QString message = asked.first().at(1).toString();
        QVERIFY2(message.startsWith(QStringLiteral("“Jump” is on these buttons:\n")), qPrintable(message));
        QVERIFY2(message.contains("\n" + lines.join("\n") + "\n"), qPrintable(message));
        // Yes: the file goes, and with it the names on its buttons; the other macro keeps its own.
        page.deleteMacro(path);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(page.macroList()->count(), 1);
        // An empty placesOf shows that the delete also dropped every assignment of the file, while
        // "Run" keeps exactly its one place.
        QVERIFY(MacroAssignments::placesOf(path).isEmpty());
        QCOMPARE(MacroAssignments::placesOf(other), (QList<Place>{{kKX520, 5, 8}}));
    }

    void theNameIsOnTheButtonAfterAssigningAndAfterARestart()
    {
        // The caption and the tooltip are checked after the dialog's write; the restart builds a
        // new window and coordinator, which must find the name again from the files and the mouse.
        writeMacro("20260101120000000.json", "Jump");
        start();
        assignToButton5();
        QTRY_COMPARE(caption(5), QStringLiteral("Macro: Jump"));
        QVERIFY(m_window->mainSettingWidget()->hotspot(5)->toolTip().contains(QStringLiteral("Macro: Jump")));

        // Restart: the window and the coordinator again, reading files and mouse.
        m_window.reset();
        start();
        QTRY_COMPARE(caption(5), QStringLiteral("Macro: Jump"));
    }

    void aLongNameIsShownWithoutThePrefix()
    {
        // This name is shown on the caption without "Macro: ", while the tooltip still ends with
        // the full prefixed text.
        writeMacro("20260101120000000.json", "Jump and shoot twice");
        start();
        assignToButton5();
        QTRY_COMPARE(caption(5), QStringLiteral("Jump and shoot twice"));
        QVERIFY(m_window->mainSettingWidget()->hotspot(5)->toolTip().endsWith(
            QStringLiteral("Macro: Jump and shoot twice")));
    }

    void renamingTheMacroRenamesTheButton()
    {
        const QString path = writeMacro("20260101120000000.json", "Jump");
        start();
        assignToButton5();
        QTRY_COMPARE(caption(5), QStringLiteral("Macro: Jump"));

        // Committing an edit of the list item writes the new name into the macro file, as the
        // JsonHandle read confirms; the caption shows it once the main settings page is selected
        // again.
        MacroEditWidget *page = m_window->macroEditWidget();
        QVERIFY(m_window->selectPage(MainWindow::MacroEditPage));
        page->slot_reLoadMacroNamelist();
        QListWidgetItem *item = page->macroList()->item(0);
        QCOMPARE(item->data(Qt::UserRole).toString(), path);
        item->setText(QStringLiteral("Dash")); // an in-place edit, committed
        QCOMPARE(JsonHandle().getMacroName(path), QStringLiteral("Dash"));
        QVERIFY(m_window->selectPage(MainWindow::MainSettingPage));
        QCOMPARE(caption(5), QStringLiteral("Macro: Dash"));
    }

    void theKeyDialogOpensOnTheButtonsMacro()
    {
        // "Run" is row 0 and "Jump" row 1, so the reopened dialog must show the assigned macro
        // rather than the first one.
        writeMacro("20260101120000000.json", "Run");
        writeMacro("20260101120000001.json", "Jump");
        start();
        m_window->mainSettingWidget()->hotspot(5)->click();
        KeySettingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->keySettingDialog()) && dialog->isVisible());
        dialog->on_MarcoEditButton_clicked();
        dialog->macroRowCheckBox(1)->click(); // "Jump", the second file
        m_done.clear();
        dialog->okButton()->click();
        QVERIFY(waitFor("write-macro:ok"));
        QTRY_COMPARE(caption(5), QStringLiteral("Macro: Jump"));

        // Reopening the dialog on button 5 must land on the macro page, with the label naming
        // "Jump" and only row 1 ticked.
        m_window->mainSettingWidget()->hotspot(5)->click();
        QTRY_VERIFY((dialog = m_window->keySettingDialog()) && dialog->isVisible());
        QCOMPARE(dialog->currentAssignmentLabel()->text(), QStringLiteral("Macro: Jump"));
        QCOMPARE(dialog->currentPage(), int(KeySettingDialog::MacroPage));
        QVERIFY(!dialog->macroRowCheckBox(0)->isChecked());
        QVERIFY(dialog->macroRowCheckBox(1)->isChecked());
    }

    void anotherChoiceTakesTheNameAway()
    {
        writeMacro("20260101120000000.json", "Jump");
        start();
        assignToButton5();
        QTRY_COMPARE(caption(5), QStringLiteral("Macro: Jump"));
        m_window->mainSettingWidget()->hotspot(5)->click();
        KeySettingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->keySettingDialog()) && dialog->isVisible());
        // Choosing the combination key B and OK sends a set-button write instead of a macro write;
        // afterwards the record holds no macro for configuration 1, button 5, and the hotspot's
        // change type becomes 29.
        dialog->on_ConbinationKeyButton_clicked();
        QTest::keyClick(dialog, Qt::Key_B);
        m_done.clear();
        dialog->okButton()->click();
        QVERIFY(waitFor("set-button:ok"));
        QVERIFY(MacroAssignments::macrosOn(kKX520, 1, 5).isEmpty());
        QTRY_COMPARE(m_window->mainSettingWidget()->hotspot(5)->changeType(), 29);
    }

    // In the window: the question names the button; a yes deletes the file and
    // the button keeps the mouse's copy, without a name.
    void deletingAnAssignedMacroInTheWindowAsksFirst()
    {
        const QString path = writeMacro("20260101120000000.json", "Jump");
        start();
        assignToButton5();
        QTRY_COMPARE(caption(5), QStringLiteral("Macro: Jump"));
        // The question must name configuration 1 with button 5's title and carry uiText(760) on
        // its OK button; the file still exists until OK is clicked.
        pressDelete(path);
        WarningDialog *question = nullptr;
        QTRY_VERIFY((question = warning(MacroEditWidget::kWarningDeleteAssigned)));
        QVERIFY(question->messageText().contains(QStringLiteral("KX520, configuration 1: ") +
                                                 KeyCatalogue::buttonTitle(5, kKX520)));
        QCOMPARE(question->okCaption(), uiText(760));
        QVERIFY(QFile::exists(path));
        question->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
        // After OK the file and every assignment of it are gone; the hotspot keeps change type 33,
        // with the bare caption uiText(292) instead of a name.
        QTRY_VERIFY(!QFile::exists(path));
        QVERIFY(MacroAssignments::placesOf(path).isEmpty());
        QVERIFY(m_window->selectPage(MainWindow::MainSettingPage));
        QCOMPARE(m_window->mainSettingWidget()->hotspot(5)->changeType(), 33);
        QCOMPARE(caption(5), uiText(292));
    }

    void decliningKeepsTheMacro()
    {
        const QString path = writeMacro("20260101120000000.json", "Jump");
        start();
        assignToButton5();
        pressDelete(path);
        WarningDialog *question = nullptr;
        QTRY_VERIFY((question = warning(MacroEditWidget::kWarningDeleteAssigned)));
        // Cancel must leave both the file and its single recorded place.
        question->findChild<QPushButton *>(QStringLiteral("Cancle_Button"))->click();
        QTest::qWait(50); // nothing that could delete it is pending
        QVERIFY(QFile::exists(path));
        QCOMPARE(MacroAssignments::placesOf(path).size(), 1);
    }

    // Configurations saved before the record: they load, the button reads
    // "macro" without a name, and a delete says the macro may be in use.
    void configurationsWithoutTheRecordLoad()
    {
        // Removing the KX520 record file between two runs leaves a configuration with a macro but
        // no record of its file; the button then reads uiText(292), and the question is exactly
        // uiText(762) with the macro's name, listing no buttons.
        const QString path = writeMacro("20260101120000000.json", "Jump");
        start();
        assignToButton5();
        m_window.reset();
        QVERIFY(QFile::remove(MacroAssignments::recordFilePath(kKX520)));
        start();
        QTRY_COMPARE(m_window->mainSettingWidget()->hotspot(5)->changeType(), 33);
        QCOMPARE(caption(5), uiText(292));
        pressDelete(path);
        WarningDialog *question = nullptr;
        QTRY_VERIFY((question = warning(MacroEditWidget::kWarningDeleteAssigned)));
        QCOMPARE(question->messageText(), uiText(762).arg(QStringLiteral("Jump")));
    }

    void screenshots_data()
    {
        // Language index and file-name prefix; the zh_CN row also writes a Chinese macro name.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << kEnglish << QStringLiteral("en");
        QTest::newRow("zh_CN") << kSimplifiedChinese << QStringLiteral("zh_CN");
    }
    void screenshots()
    {
        QFETCH(int, language);
        QFETCH(QString, code);
        QVERIFY(loadLanguage(language));
        const QString path = writeMacro("20260101120000000.json", code == "en" ? "Jump and shoot" : "跳跃射击");
        start();
        assignToButton5();
        // Compares with the name read back from the file, so the same check serves both languages
        // whether or not the caption keeps a prefix.
        QTRY_VERIFY(caption(5).contains(JsonHandle().getMacroName(path)));
        // A second place written straight into the record, so the pictured question lists two
        // configurations.
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 3, 7, {path})); // a second place in the question
        QVERIFY(m_window->selectPage(MainWindow::MainSettingPage));
        shoot(code + "-macro-name-on-button");
        pressDelete(path);
        QTRY_VERIFY(warning(MacroEditWidget::kWarningDeleteAssigned));
        shoot(code + "-delete-assigned-macro");
    }
};

QTEST_MAIN(TestMacroButtons)
#include "tst_macrobuttons.moc"
