// The key assignment dialog: key capture, the pages' OK, the macro page's
// check limits and warnings, and what the dialog shows.
#include "pages/keysettingdialog.h"
#include "protocol/keycatalogue.h"
#include "storage/language.h"
#include "storage/paths.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace KeyCatalogue;

namespace {
constexpr int KX420 = 2;  // family B
constexpr int KX520 = 11; // family A

// Reads each row's Qt::UserRole value as an int, in list order, so a whole list can be compared
// with one QCOMPARE. An empty list gives an empty QList.
QList<int> itemCodes(const QListWidget *list)
{
    QList<int> codes;
    for (int i = 0; i < list->count(); ++i)
        codes << list->item(i)->data(Qt::UserRole).toInt();
    return codes;
}

// Returns the first row whose Qt::UserRole code equals code, or nullptr when no row has it.
// Callers pass the result straight to setCurrentItem, so they count on the code being offered for
// that button and model.
QListWidgetItem *rowWithCode(QListWidget *list, int code)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == code)
            return list->item(i);
    return nullptr;
}

// A macro file as the macro editor writes it.
void writeMacro(const QString &path, const QString &name, int macroType, int events)
{
    // Each node is the same key, 0x41, with State alternating 0, 1, 0, 1 through i % 2. With
    // events 0 the Macro array stays empty, which gives the "empty" fixture.
    QJsonArray nodes;
    for (int i = 0; i < events; ++i)
        nodes.append(QJsonObject{{"ValueType", 3},
                                 {"MouseValue", -1},
                                 {"KeyValue", 0x41},
                                 {"TimeLapse", 10},
                                 {"CoordinateX", -1},
                                 {"CoordinateY", -1},
                                 {"State", i % 2},
                                 {"Text", "A"}});
    // MacroLength is six per event: two events give 12, four give 24 and none gives 0.
    const QJsonObject o{{"Name", name},         {"MacroType", macroType},
                        {"RepeatTimes", 1},     {"MacroLength", 6 * events},
                        {"IgnoreDelayTime", 0}, {"Macro", nodes}};
    // Creates the parent folder first, so open() does not fail on a fresh temporary root.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // On failure QVERIFY returns only from this helper. The test is marked failed, but
    // initTestCase goes on to the next file.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

// Each slot builds its own dialogs through open(). All macro files live under m_root, which is set
// as the data root for the whole run, so path lookups never reach real user data.
class TestKeySetting : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // The player macro folder under the overridden root, filled once in initTestCase.
    QString m_player;

    // A shown dialog for a button on a model.
    std::unique_ptr<KeySettingDialog> open(int button, int mouseType)
    {
        // The mouse type is set before the button in every test. The dialog is shown because the
        // isVisible() checks, and the visibility of its child widgets, only read true on a shown
        // window. The unique_ptr deletes the dialog at the end of each slot.
        auto d = std::make_unique<KeySettingDialog>();
        d->setMouseType(mouseType);
        d->setButton(button);
        d->show();
        return d;
    }

private Q_SLOTS:
    // Runs once before every slot. It builds five readable player macros, one unreadable file and
    // one macro in a second folder.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The override must come before any path lookup, so that playerMacroDirPath and
        // macroDirPath resolve inside the temporary directory.
        KxPaths::setDataRootOverride(m_root.path());
        loadLanguage(1);
        // Without loaded translations every uiText would be empty, and text comparisons between
        // two empty strings would pass without testing anything. This check stops the run early
        // instead.
        QVERIFY2(!uiText(263).isEmpty(), "Language/translate.json was not built beside the program");
        m_player = playerMacroDirPath();
        // The tests address these files by row: 01 is row 0 through 06 as row 5, as
        // macroFoldersAndRows and macroOk expect.
        writeMacro(m_player + "/01.json", "one", 0, 2);
        writeMacro(m_player + "/02.json", "two", 2, 2);
        // The kMacroTypeWhileHeld file is row 2, the one macroOk expects warning 43 for on some
        // buttons.
        writeMacro(m_player + "/03.json", "held", kMacroTypeWhileHeld, 2);
        // No events: row 3, which macroOk expects to give warnings 50 and 51.
        writeMacro(m_player + "/04.json", "empty", 0, 0);
        writeMacro(m_player + "/05.json", "five", 0, 4);
        // A second folder, so the folder list holds two entries and switching between folders can
        // be tested.
        QVERIFY(QDir().mkpath(macroDirPath() + "/Other"));
        writeMacro(macroDirPath() + "/Other/x.json", "other", 0, 2);
        // Not valid JSON. It still appears as row 5 with the name "ErrorName", and choosing it
        // gives warning 50.
        QFile broken(m_player + "/06.json");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
    }
    // Clears the override so no later path lookup points into the temporary directory, which is
    // removed with the test object.
    void cleanupTestCase() { KxPaths::setDataRootOverride(QString()); }

    // ---- key page -------------------------------------------------------------

    void shiftTwiceLeavesShiftOffAndKeyUnchanged()
    {
        // The captured key must survive modifier toggles: Shift changes only its box, and the
        // field still reads "A".
        auto d = open(7, KX520);
        QTest::keyClick(d.get(), Qt::Key_A);
        QCOMPARE(d->capturedKey(), 0x41);
        // Shift works as a toggle. The second press unchecks the box instead of leaving it on.
        QTest::keyClick(d.get(), Qt::Key_Shift);
        QVERIFY(d->modifierBox(ModShift)->isChecked());
        QTest::keyClick(d.get(), Qt::Key_Shift);
        QVERIFY(!d->modifierBox(ModShift)->isChecked());
        QCOMPARE(d->capturedKey(), 0x41);
        QCOMPARE(d->keyField()->text(), QStringLiteral("A"));
    }

    void modifierKeysToggleTheirBoxes_data()
    {
        // Each modifier key on its own checks only its own box and captures no key.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("bit");
        QTest::newRow("control") << int(Qt::Key_Control) << int(ModCtrl);
        QTest::newRow("alt") << int(Qt::Key_Alt) << int(ModAlt);
        QTest::newRow("meta is the Windows key") << int(Qt::Key_Meta) << int(ModWin);
    }
    void modifierKeysToggleTheirBoxes()
    {
        QFETCH(int, qtKey);
        QFETCH(int, bit);
        auto d = open(7, KX520);
        QTest::keyClick(d.get(), Qt::Key(qtKey));
        // With a single box checked, countModifyValue equals that box's bit.
        QCOMPARE(d->countModifyValue(), bit);
        QCOMPARE(d->capturedKey(), 0);
    }

    void aThenBWithCtrlEmitsB()
    {
        // A later key replaces the earlier one, so after A then B the key sent is 0x42.
        auto d = open(7, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        QTest::keyClick(d.get(), Qt::Key_A);
        QTest::keyClick(d.get(), Qt::Key_B);
        d->modifierBox(ModCtrl)->click();
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        // The values are, in order: button, key code, modifier mask and a type value. Ctrl alone
        // gives the mask 1, and a key assignment carries 29.
        QCOMPARE(spy.at(0), (QVariantList{7, 0x42u, 1u, 29}));
        QVERIFY(!d->isVisible());
        // OK both hides the dialog and accepts it.
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }

    // Dialog keys are keys to capture on the key page, wherever the focus is
    // (Escape excepted: it cancels, see below).
    void dialogKeysReachTheCapture_data()
    {
        // QtTest pairs this data with dialogKeysReachTheCapture by name, so the test declared in
        // between does not see these rows.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("vk");
        QTest::addColumn<QString>("shown");
        QTest::newRow("return") << int(Qt::Key_Return) << 0x0D << "Enter";
        QTest::newRow("tab") << int(Qt::Key_Tab) << 0x09 << "Tab";
    }

    // Opened again on a button with a key combination: the controls hold it.
    void reopenedDialogShowsTheAssignmentInItsControls()
    {
        // The dialog is put on another page first, to show that loading a key combination switches
        // it back to KeyPage.
        auto d = open(7, KX520);
        d->setPage(KeySettingDialog::BasicFunctionPage);
        d->setTrueMouseValue(CT_KeyCombination, 0x41, ModCtrl | ModShift);
        QCOMPARE(d->currentPage(), int(KeySettingDialog::KeyPage));
        QCOMPARE(d->capturedKey(), 0x41);
        QCOMPARE(d->keyField()->text(), QStringLiteral("A"));
        QVERIFY(d->modifierBox(ModCtrl)->isChecked());
        QVERIFY(d->modifierBox(ModShift)->isChecked());
        QVERIFY(!d->modifierBox(ModAlt)->isChecked());
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        // OK resends the loaded assignment unchanged: key 0x41 with the Ctrl and Shift bits.
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).toUInt(), 0x41u);
        QCOMPARE(spy.at(0).at(2).toUInt(), uint(ModCtrl | ModShift));

        // A second dialog, opened while the first is still alive. A disabled assignment shows as a
        // checked disable box.
        auto off = open(7, KX520);
        off->setTrueMouseValue(CT_Disabled, 0, 0);
        QVERIFY(off->disableBox()->isChecked());
    }

    // Escape drops the key taken so far; with none taken it closes the dialog.
    void escapeCancelsTheCapture()
    {
        // Escape is sent to a child checkbox, yet the dialog still handles it. The first press
        // only clears the capture and the field goes back to uiText(149). The second press, with
        // nothing captured, rejects the dialog without emitting.
        auto d = open(7, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        QTest::keyClick(d.get(), Qt::Key_A);
        QCOMPARE(d->capturedKey(), 0x41);
        QTest::keyClick(d->modifierBox(ModAlt), Qt::Key_Escape);
        QVERIFY(d->isVisible());
        QCOMPARE(d->capturedKey(), 0);
        QCOMPARE(d->keyField()->text(), uiText(149));
        QTest::keyClick(d.get(), Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(spy.count(), 0);
    }
    void dialogKeysReachTheCapture()
    {
        QFETCH(int, qtKey);
        QFETCH(int, vk);
        QFETCH(QString, shown);
        // Each key is sent twice: once to the dialog and once to a child checkbox. Return and Tab
        // would normally press the default button or move focus. Here the dialog stays open,
        // nothing is emitted, the Alt box is not toggled, and the key is captured with its name
        // shown.
        for (bool toChild : {false, true}) {
            auto d = open(7, KX520);
            QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
            QWidget *target = toChild ? static_cast<QWidget *>(d->modifierBox(ModAlt)) : d.get();
            QTest::keyClick(target, Qt::Key(qtKey));
            QVERIFY2(d->isVisible(), toChild ? "child" : "dialog");
            QCOMPARE(d->capturedKey(), vk);
            QCOMPARE(d->keyField()->text(), shown);
            QCOMPARE(spy.count(), 0);
            QVERIFY(!d->modifierBox(ModAlt)->isChecked());
        }
    }

    void keysOnOtherPagesAreIgnored()
    {
        // Capture works only on KeyPage. Neither a letter sent to the list nor Shift sent to the
        // dialog changes the key or the modifier mask.
        auto d = open(7, KX520);
        d->setPage(KeySettingDialog::BasicFunctionPage);
        QTest::keyClick(d->basicFunctionList(), Qt::Key_A);
        QTest::keyClick(d.get(), Qt::Key_Shift);
        QCOMPARE(d->capturedKey(), 0);
        QCOMPARE(d->countModifyValue(), 0);
    }

    void keyWithoutANameIsNotCaptured()
    {
        // A key with no name in the table keeps the previous capture, 0x43, and sets the note to
        // uiText(742).
        auto d = open(7, KX520);
        QTest::keyClick(d.get(), Qt::Key_C);
        QVERIFY(d->keyNote()->text().isEmpty());
        QTest::keyClick(d.get(), Qt::Key_F20); // no name in the key table
        QCOMPARE(d->capturedKey(), 0x43);
        QCOMPARE(d->keyField()->text(), QStringLiteral("C"));
        // Said, not silently dropped; the next key clears the note.
        QCOMPARE(d->keyNote()->text(), uiText(742));
        QTest::keyClick(d.get(), Qt::Key_D);
        QVERIFY(d->keyNote()->text().isEmpty());
    }

    void okWithNothingChosenEmitsNothingAndStaysOpen_data()
    {
        // One row for each page, each with nothing chosen.
        QTest::addColumn<int>("page");
        QTest::newRow("key page") << int(KeySettingDialog::KeyPage);
        QTest::newRow("macro page") << int(KeySettingDialog::MacroPage);
        QTest::newRow("basic page") << int(KeySettingDialog::BasicFunctionPage);
    }
    void okWithNothingChosenEmitsNothingAndStaysOpen()
    {
        QFETCH(int, page);
        auto d = open(7, KX520);
        QSignalSpy change(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        QSignalSpy single(d.get(), &KeySettingDialog::sig_WriteSingleMacro);
        d->setPage(page);
        // Clears the basic list's selection, so the basic page has no choice. On the key page
        // nothing was typed and on the macro page nothing was checked.
        d->basicFunctionList()->setCurrentItem(nullptr);
        d->okButton()->click();
        // Neither signal may fire, so their counts are added and checked once.
        QCOMPARE(change.count() + single.count(), 0);
        QVERIFY(d->isVisible());
    }

    void modifierAloneIsAnAssignment()
    {
        // Modifiers with no key still count as an assignment: key 0, mask 12 from Alt plus Win,
        // type 29.
        auto d = open(5, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        d->modifierBox(ModAlt)->click();
        d->modifierBox(ModWin)->click();
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList{5, 0u, 12u, 29}));
    }

    void disableBoxWinsOnEveryPage()
    {
        // The disable box overrides the key typed before it: the dialog sends key 0, mask 0 and
        // type 41, so the captured A is dropped.
        auto d = open(8, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        QTest::keyClick(d.get(), Qt::Key_A);
        d->disableBox()->click();
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList{8, 0u, 0u, 41}));
        QVERIFY(!d->isVisible());
    }

    void restoreDefaultIsAChoiceConfirmedWithOk()
    {
        // Restore default sends type 32 for button 6 and, on OK, fires sig_SendEventMessageToGA
        // twice.
        auto d = open(6, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        QSignalSpy ga(d.get(), &KeySettingDialog::sig_SendEventMessageToGA);
        d->restoreButton()->click();
        // Chosen, not applied: like every other choice it waits for OK.
        QVERIFY(d->isRestoreChosen());
        QCOMPARE(spy.count(), 0);
        QVERIFY(d->isVisible());
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 6);
        QCOMPARE(spy.at(0).at(3).toInt(), 32);
        QCOMPARE(ga.count(), 2);
        QVERIFY(!d->isVisible());
    }

    void anotherChoiceReplacesRestoreDefault()
    {
        // A key typed after restore clears the restore choice, so OK sends key 0x42 with type 29
        // instead of 32.
        auto d = open(6, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        d->restoreButton()->click();
        QTest::keyClick(d.get(), Qt::Key_B);
        QVERIFY(!d->isRestoreChosen());
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).toUInt(), 0x42u);
        QCOMPARE(spy.at(0).at(3).toInt(), 29);
    }

    void cancelBesideOkEmitsNoAssignment()
    {
        // Cancel shows uiText(278). It rejects the dialog even though a key was captured, and
        // emits nothing.
        auto d = open(6, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        QVERIFY(d->cancelButton()->isVisible());
        QCOMPARE(d->cancelButton()->text(), uiText(278));
        QTest::keyClick(d.get(), Qt::Key_A);
        d->cancelButton()->click();
        QCOMPARE(spy.count(), 0);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }

    void refusedChoiceKeepsTheDialogAndTheChoice()
    {
        // With setWaitForAnswer(true), OK emits but the dialog stays open until answerChoice. A
        // second OK while an answer is awaited sends nothing. A refusal keeps the page and the
        // selected row. A later answerChoice(true) with no new OK changes nothing, because nothing
        // is awaited. A new choice followed by OK and answerChoice(true) then accepts and closes.
        auto d = open(4, KX520);
        d->setWaitForAnswer(true);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        d->setPage(KeySettingDialog::BasicFunctionPage);
        QListWidgetItem *right = rowWithCode(d->basicFunctionList(), 8);
        d->basicFunctionList()->setCurrentItem(right);
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        // On its way: open, and not sent twice.
        QVERIFY(d->isVisible());
        QVERIFY(d->isAwaitingAnswer());
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);

        d->answerChoice(false);
        QVERIFY(d->isVisible());
        QVERIFY(!d->isAwaitingAnswer());
        QCOMPARE(d->basicFunctionList()->currentItem(), right);
        QCOMPARE(d->currentPage(), int(KeySettingDialog::BasicFunctionPage));
        // The operation's own answer after the refusal changes nothing.
        d->answerChoice(true);
        QVERIFY(d->isVisible());

        // Another choice, applied this time.
        d->basicFunctionList()->setCurrentItem(rowWithCode(d->basicFunctionList(), 7));
        d->okButton()->click();
        QCOMPARE(spy.count(), 2);
        d->answerChoice(true);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }

    void macroPageWithoutMacrosSaysHowToGetOne()
    {
        // The empty root is in place only while open() runs, and the real root is back before
        // setPage. The page still shows the "no macros" label, so the dialog's macro lists reflect
        // the root it was opened with.
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        KxPaths::setDataRootOverride(empty.path());
        auto d = open(6, KX520);
        KxPaths::setDataRootOverride(m_root.path());
        d->setPage(KeySettingDialog::MacroPage);
        QVERIFY(d->noMacroLabel()->isVisible());
        QVERIFY(!d->macroFolderList()->isVisible());
        QVERIFY(!d->macroList()->isVisible());
        // The label names the empty root in native separator form.
        QVERIFY(d->noMacroLabel()->text().contains(QDir::toNativeSeparators(empty.path())));

        // With macros the lists are there instead.
        auto withMacros = open(6, KX520);
        withMacros->setPage(KeySettingDialog::MacroPage);
        QVERIFY(!withMacros->noMacroLabel()->isVisible());
        QVERIFY(withMacros->macroList()->isVisible());
    }

    void closeButtonEmitsNoAssignment()
    {
        // The close slot is called directly. It rejects the dialog and drops the captured A
        // without sending it.
        auto d = open(6, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        QTest::keyClick(d.get(), Qt::Key_A);
        d->on_CloseBattaryButton_clicked();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }

    // ---- basic function page ----------------------------------------------------

    void wheelListIsFilteredByItemCode()
    {
        // The list for button 11 on family A has no row with code 16 and matches
        // offeredBasicFunctions row for row. Choosing row 18, shown as uiText(290), sends key 0,
        // mask 0 and type 45.
        auto d = open(11, KX520);
        const QList<int> codes = itemCodes(d->basicFunctionList());
        QVERIFY(!codes.contains(16));
        QCOMPARE(codes, offeredBasicFunctions(11, KX520));
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        d->setPage(KeySettingDialog::BasicFunctionPage);
        QListWidgetItem *dpiUp = rowWithCode(d->basicFunctionList(), 18);
        QVERIFY(dpiUp);
        QCOMPARE(dpiUp->text(), uiText(290));
        d->basicFunctionList()->setCurrentItem(dpiUp);
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList{11, 0u, 0u, 45}));
    }

    void listEnds_data()
    {
        // Per button and model, the number of rows and the last row's code. For button 7, family B
        // has 22 rows ending at code 21, while family A has 21 rows ending at 20.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<int>("lastCode");
        QTest::addColumn<int>("count");
        QTest::newRow("family B ends with profile cycle") << 7 << KX420 << 21 << 22;
        QTest::newRow("family A has no profile cycle") << 7 << KX520 << 20 << 21;
        QTest::newRow("left button, family A") << 4 << KX520 << 19 << 20;
        QTest::newRow("left button, family B") << 4 << KX420 << 21 << 21;
        QTest::newRow("CPI+ on family A") << 13 << KX520 << 20 << 20;
    }
    void listEnds()
    {
        QFETCH(int, button);
        QFETCH(int, mouseType);
        QFETCH(int, lastCode);
        QFETCH(int, count);
        auto d = open(button, mouseType);
        QListWidget *list = d->basicFunctionList();
        QCOMPARE(list->count(), count);
        QCOMPARE(list->item(list->count() - 1)->data(Qt::UserRole).toInt(), lastCode);
        // Only code 21 gets a text check, against uiText(238).
        if (lastCode == 21)
            QCOMPARE(list->item(list->count() - 1)->text(), uiText(238));
    }

    void shortcutRowEmitsItsValues()
    {
        // A shortcut row sends fixed values rather than a captured key: row 1 on button 9 sends
        // key 0x4C, mask 8 and type 30.
        auto d = open(9, KX520);
        QSignalSpy spy(d.get(), &KeySettingDialog::sig_ButtonChangeToKey);
        d->setPage(KeySettingDialog::BasicFunctionPage);
        d->basicFunctionList()->setCurrentItem(rowWithCode(d->basicFunctionList(), 1));
        d->okButton()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList{9, 0x4Cu, 8u, 30}));
    }

    // ---- what the dialog shows ----------------------------------------------------

    void currentAssignmentLabel()
    {
        // Type 31 with value 45 reads as uiText(123), ": " and uiText(290). Type 29 with key 0x0D
        // reads as uiText(293) followed by " Enter". With mask 1 it is uiText(293) directly
        // followed by "CTRL + Enter". Type -1 hides the label, and type 41 shows uiText(291).
        auto d = open(7, KX520);
        d->setTrueMouseValue(31, 45, 0);
        QVERIFY(d->currentAssignmentLabel()->isVisible());
        QCOMPARE(d->currentAssignmentLabel()->text(), uiText(123) + ": " + uiText(290));
        d->setTrueMouseValue(29, 0x0D, 0);
        QCOMPARE(d->currentAssignmentLabel()->text(), uiText(293) + " Enter");
        d->setTrueMouseValue(29, 0x0D, 1);
        QCOMPARE(d->currentAssignmentLabel()->text(), uiText(293) + "CTRL + Enter");
        d->setTrueMouseValue(-1, 0, 0);
        QVERIFY(!d->currentAssignmentLabel()->isVisible());
        d->setTrueMouseValue(41, 0, 0);
        QCOMPARE(d->currentAssignmentLabel()->text(), uiText(291));
    }

    void titleFollowsTheModelGroup()
    {
        // The title depends on the model and, for model 13, on the button too: button 7 gives
        // uiText(371) and button 9 gives uiText(373).
        auto a = open(7, KX520);
        QCOMPARE(a->windowTitle(), uiText(266));
        auto b = open(7, 13);
        QCOMPARE(b->windowTitle(), uiText(371));
        auto c = open(9, 13);
        QCOMPARE(c->windowTitle(), uiText(373));
    }

    // ---- macro page -------------------------------------------------------------------

    void macroFoldersAndRows()
    {
        // Folder names are read in list order: "Other" comes first, then the player folder under
        // uiText(743).
        auto d = open(7, KX520);
        QListWidget *folders = d->macroFolderList();
        QStringList names;
        for (int i = 0; i < folders->count(); ++i)
            names << folders->item(i)->text();
        // The editor's own folder by a readable name, not its folder name.
        QCOMPARE(names, (QStringList{"Other", uiText(743)}));
        // The player folder opens by itself.
        QCOMPARE(d->macroList()->count(), 6);
        // The player folder lists all six files, the unreadable one included. Each row has a
        // checkbox, and row 5's label reads "ErrorName".
        QVERIFY(d->macroRowCheckBox(0));
        QCOMPARE(d->macroList()->itemWidget(d->macroList()->item(5))->findChild<QLabel *>()->text(),
                 QStringLiteral("ErrorName"));
    }

    void macroCheckLimits_data()
    {
        // How many macros may be checked at once: 3 for the left button on family A, 4 on family
        // B, and 1 for other buttons.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<int>("limit");
        QTest::newRow("left, family A") << 4 << KX520 << 3;
        QTest::newRow("left, family B") << 4 << KX420 << 4;
        QTest::newRow("other button") << 7 << KX520 << 1;
    }
    void macroCheckLimits()
    {
        QFETCH(int, button);
        QFETCH(int, mouseType);
        QFETCH(int, limit);
        auto d = open(button, mouseType);
        d->setPage(KeySettingDialog::MacroPage);
        QCOMPARE(d->maxMacroChecked(), limit);
        QSignalSpy firstOff(d.get(), &KeySettingDialog::sig_SetFirstOneUnchecked);
        // Clicks rows 0 through limit, one more than allowed. For example, with limit 1 rows 0 and
        // 1 are clicked, row 0 is unchecked again and row 1 stays checked.
        for (int row = 0; row <= limit; ++row)
            d->macroRowCheckBox(row)->click();
        // One more than allowed: the first one checked gave way.
        QCOMPARE(d->countMacroCheckedNumber(), limit);
        QVERIFY(!d->macroRowCheckBox(0)->isChecked());
        QVERIFY(d->macroRowCheckBox(limit)->isChecked());
        // The row that gave way is announced once through sig_SetFirstOneUnchecked.
        QCOMPARE(firstOff.count(), 1);
        // Clicking a row's text at the limit does nothing; on a checked row it unchecks.
        QListWidget *list = d->macroList();
        // At the limit, clicking row limit+1's text does nothing. Clicking the checked row limit
        // unchecks it, leaving limit-1, so the next click on row limit+1 checks it. With limit 4
        // that row is 5, the unreadable file.
        d->on_MacroNameListWidget_itemClicked(list->item(limit + 1));
        QVERIFY(!d->macroRowCheckBox(limit + 1)->isChecked());
        d->on_MacroNameListWidget_itemClicked(list->item(limit));
        QVERIFY(!d->macroRowCheckBox(limit)->isChecked());
        QCOMPARE(d->countMacroCheckedNumber(), limit - 1);
        d->on_MacroNameListWidget_itemClicked(list->item(limit + 1));
        QVERIFY(d->macroRowCheckBox(limit + 1)->isChecked());
    }

    void switchingFoldersForgetsTheCheckOrder()
    {
        // One macro is checked in the player folder before switching to "Other", which holds one
        // row. Checking that row leaves a count of 1 and a single path in "Other", so the earlier
        // check does not count against button 7's limit of 1.
        auto d = open(7, KX520);
        d->macroRowCheckBox(0)->click();
        QListWidget *folders = d->macroFolderList();
        d->on_MacroTitleListWidget_itemClicked(folders->item(0)); // "Other"
        QCOMPARE(d->macroList()->count(), 1);
        d->macroRowCheckBox(0)->click();
        QCOMPARE(d->countMacroCheckedNumber(), 1);
        QCOMPARE(d->getMacroSinglePath(), macroDirPath() + "/Other/x.json");
    }

    void macroOk_data()
    {
        // Warning 43 comes from a while-held macro on button 11 and on button 13 for family A, but
        // not for family B or on button 7. Warning 50 comes from an empty or unreadable macro, and
        // 51 from a list that includes an empty one. On the left button, one macro is sent as a
        // single and three as a list.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("warning"); // 0 = none
        QTest::addColumn<int>("written"); // 1 single, 2 list, 0 nothing
        QTest::newRow("single macro") << 7 << KX520 << QList<int>{0} << 0 << 1;
        QTest::newRow("held macro on the wheel: 43") << 11 << KX520 << QList<int>{2} << 43 << 0;
        QTest::newRow("held macro on 13, family A: 43") << 13 << KX520 << QList<int>{2} << 43 << 0;
        QTest::newRow("held macro on 13, family B") << 13 << KX420 << QList<int>{2} << 0 << 1;
        QTest::newRow("held macro on a side button") << 7 << KX520 << QList<int>{2} << 0 << 1;
        QTest::newRow("empty macro: 50") << 7 << KX520 << QList<int>{3} << 50 << 0;
        QTest::newRow("unreadable macro: 50") << 7 << KX520 << QList<int>{5} << 50 << 0;
        QTest::newRow("left button, one macro is a single") << 4 << KX520 << QList<int>{1} << 0 << 1;
        QTest::newRow("left button, list") << 4 << KX520 << QList<int>{0, 1, 4} << 0 << 2;
        QTest::newRow("left button, list with an empty one: 51") << 4 << KX520 << QList<int>{0, 3} << 51 << 0;
    }
    void macroOk()
    {
        QFETCH(int, button);
        QFETCH(int, mouseType);
        QFETCH(QList<int>, rows);
        QFETCH(int, warning);
        QFETCH(int, written);
        auto d = open(button, mouseType);
        d->setPage(KeySettingDialog::MacroPage);
        QSignalSpy warnings(d.get(), &KeySettingDialog::sig_ShowWarningDialog);
        QSignalSpy single(d.get(), &KeySettingDialog::sig_WriteSingleMacro);
        QSignalSpy list(d.get(), &KeySettingDialog::sig_WriteListMacro);
        QStringList paths;
        for (int row : rows) {
            d->macroRowCheckBox(row)->click();
            // Paths are taken from each row's Qt::UserRole in click order, the order the list
            // emission is compared in.
            paths << d->macroList()->item(row)->data(Qt::UserRole).toString();
        }
        d->okButton()->click();
        QCOMPARE(warnings.count(), warning ? 1 : 0);
        if (warning)
            QCOMPARE(warnings.at(0).at(0).toInt(), warning);
        QCOMPARE(single.count(), written == 1 ? 1 : 0);
        QCOMPARE(list.count(), written == 2 ? 1 : 0);
        if (written == 1)
            QCOMPARE(single.at(0), (QVariantList{button, paths.first()}));
        if (written == 2)
            QCOMPARE(list.at(0).at(0).toStringList(), paths);
        // Only an emitted choice closes the dialog.
        QCOMPARE(d->isVisible(), written == 0);
    }
};

// QTEST_MAIN creates the application and runs the slots in declaration order. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestKeySetting)
#include "tst_keysetting.moc"
