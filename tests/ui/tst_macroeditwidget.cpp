// The macro page on its own, driven by synthesized key and mouse events with a
// clock of the test's own: what a recording and each edit leave in the event
// list and in the macro file, the exact length limit of each family, and the
// recording's end however it comes (Stop with keys held, another macro
// selected, the mouse gone).
#include "macronodes.h"
#include "pages/macroeditwidget.h"
#include "pages/macrorows.h"
#include "protocol/devicefactory.h"
#include "storage/jsonhandle.h"
#include "storage/language.h"
#include "storage/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Mouse type numbers; the family noted beside each decides which encoding and capacity the length
// limit uses.
constexpr int KX420 = 2;  // family B
constexpr int KX510 = 3;  // family B
constexpr int KX520 = 11; // family A
// Key values that recorded presses of Qt::Key_A and Qt::Key_B must produce in the rows and in the
// file.
constexpr int VK_A = 0x41, VK_B = 0x42;

using MacroRows::delayRow;
using MacroRows::keyRow;
using MacroRows::positionRow;
using MacroRows::Row;

// Sends a synthetic key event straight to the widget with sendEvent, so it is handled at once,
// without focus or a pass of the event loop; autoRepeat marks the repeats a held key produces.
void key(QWidget *w, QEvent::Type type, Qt::Key k, bool autoRepeat = false)
{
    QKeyEvent event(type, k, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(w, &event);
}
void press(QWidget *w, Qt::Key k) { key(w, QEvent::KeyPress, k); }
void release(QWidget *w, Qt::Key k) { key(w, QEvent::KeyRelease, k); }

// Returns an empty object if the file cannot be opened; otherwise the parsed object. Tests compare
// two reads to show a file was not rewritten.
QJsonObject readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}
} // namespace

class TestMacroEditWidget : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // The page's clock: makePage hands setClock a lambda returning this value, so every recorded
    // delay is exactly the sum of after() calls. init restarts it at 1000.
    qint64 m_now = 0;
    JsonHandle m_json;

    // A page over the macros that the test wrote, with the first one selected.
    std::unique_ptr<MacroEditWidget> makePage(int mouseType = KX520)
    {
        // Each call builds a new page that loads the macro folder as it is at that moment; the 960
        // by 515 size matches the window width that
        // editNeedsARowAndReplacesPressAndReleaseTogether checks.
        auto page = std::make_unique<MacroEditWidget>();
        page->setMouseType(mouseType);
        page->setClock([this] { return m_now; });
        page->resize(960, 515);
        return page;
    }
    // Like the helper in the macro buttons test but with the nodes given; an empty list writes a
    // macro with no events.
    QString writeMacro(const QString &file, const QString &name, const QList<MacroNode> &nodes = {})
    {
        MacroFileData data;
        data.valid = true;
        data.name = name;
        data.nodes = nodes;
        const QString path = playerMacroDirPath() + "/" + file;
        m_json.updateMacroMembers(path, m_json.macroFileMembers(data));
        return path;
    }
    void after(int ms) { m_now += ms; }
    // A key pressed and released after ms milliseconds.
    void tap(QWidget *w, Qt::Key k, int ms = 10)
    {
        // With the default 10 ms a tap records press, a 10 ms delay and release, and leaves
        // another 10 ms as the delay before whatever comes next.
        press(w, k);
        after(ms);
        release(w, k);
        after(ms);
    }
    void insertDelay(MacroEditWidget *page, int afterRow, const QString &ms)
    {
        // Selects afterRow (-1 for none) and adds a delay of ms through the add panel; with no row
        // selected the delay goes first, as aLeadingDelayIsShownGreyAndNotStored shows.
        page->eventList()->setCurrentRow(afterRow);
        page->addButton()->click();
        page->delayModeRadio()->click();
        page->delayEdit()->setText(ms);
        page->confirmButton()->click();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(kxpictures);
        QVERIFY(m_root.isValid());
        // One temporary root serves the whole run, and init empties its macro folder instead; a
        // non-empty uiText(161) proves the translations were found.
        KxPaths::setDataRootOverride(m_root.path());
        loadLanguage(1);
        QVERIFY2(!uiText(161).isEmpty(), "Language/translate.json was not built beside the program");
    }
    void init()
    {
        // Removing the folder leaves each test no macros but the ones it writes.
        QDir(playerMacroDirPath()).removeRecursively();
        m_now = 1000;
    }
    void cleanupTestCase() { KxPaths::setDataRootOverride(QString()); }

    void keyDownDelayUpIsTwoNodesOfLengthTen()
    {
        // Starting a recording sends sig_BanClickTopButton with true, true, disables the macro
        // list, Delete and the loop choice, and shows the mouse buttons; Stop sends false, false.
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        QSignalSpy ban(page.get(), &MacroEditWidget::sig_BanClickTopButton);
        page->recordButton()->click();
        QVERIFY(page->isRecording());
        QCOMPARE(ban.takeFirst(), (QList<QVariant>{true, true}));
        QVERIFY(!page->macroList()->isEnabled());
        QVERIFY(!page->deleteButton()->isEnabled());
        QVERIFY(!page->loopRadio()->isEnabled());
        QVERIFY(page->mouseButton(1)->isVisibleTo(page.get()));
        press(page.get(), Qt::Key_A);
        after(200);
        release(page.get(), Qt::Key_A);
        page->recordButton()->click();
        QVERIFY(!page->isRecording());
        QCOMPARE(ban.takeFirst(), (QList<QVariant>{false, false}));
        // The page shows the 200 ms as a row of its own, yet the file holds only two nodes: the
        // delay is the press's TimeLapse and the release has 0.
        QCOMPARE(page->rows(), (QList<Row>{keyRow(VK_A, 0), delayRow(200), keyRow(VK_A, 1)}));
        QCOMPARE(page->eventList()->item(1)->text(), QStringLiteral("200ms"));
        const MacroFileData file = m_json.getMacroFile(path);
        QCOMPARE(file.nodes.size(), 2);
        QCOMPARE(file.nodes[0].TimeLapse, 200);
        QCOMPARE(file.nodes[0].State, 0);
        QCOMPARE(file.nodes[0].Text, QStringLiteral("A"));
        QCOMPARE(file.nodes[1].TimeLapse, 0);
        QCOMPARE(file.nodes[1].State, 1);
        QCOMPARE(file.macroLength, 10);
        QCOMPARE(file.name, QStringLiteral("a"));
    }

    void autoRepeatsAndRightAltAndMouseButtons()
    {
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        // The five auto-repeat presses add no events; their 5 × 30 = 150 ms becomes the first
        // press's TimeLapse. AltGr is stored as 0xA5 and mouse button 4 as key value 4, each as a
        // press and a release.
        page->recordButton()->click();
        press(page.get(), Qt::Key_A);
        for (int i = 0; i < 5; ++i) {
            after(30);
            key(page.get(), QEvent::KeyPress, Qt::Key_A, true);
        }
        release(page.get(), Qt::Key_A);
        tap(page.get(), Qt::Key_AltGr);
        QTest::mousePress(page->mouseButton(4), Qt::LeftButton);
        QTest::mouseRelease(page->mouseButton(4), Qt::LeftButton);
        page->recordButton()->click();
        QList<int> keys, states;
        for (const MacroNode &n : m_json.getMacroNodeList(path)) {
            keys << n.KeyValue;
            states << n.State;
        }
        QCOMPARE(keys, (QList<int>{VK_A, VK_A, 0xA5, 0xA5, 4, 4}));
        QCOMPARE(states, (QList<int>{0, 1, 0, 1, 0, 1}));
        QCOMPARE(m_json.getMacroNodeList(path).first().TimeLapse, 150);
    }

    void keysOutsideTheTableAreRefusedWithANote()
    {
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        page->recordButton()->click();
        // VolumeUp is not in the key table: it shows note uiText(175) and records nothing, so only
        // the later B tap appears.
        tap(page.get(), Qt::Key_VolumeUp);
        QVERIFY(page->noteLabel()->isVisibleTo(page.get()));
        QCOMPARE(page->noteLabel()->text(), uiText(175));
        tap(page.get(), Qt::Key_B);
        page->recordButton()->click();
        QCOMPARE(page->rows(), (QList<Row>{keyRow(VK_B, 0), delayRow(10), keyRow(VK_B, 1)}));
    }

    void rightCtrlAndShiftRecordTheirLeftKeysWhereTheTableMixesThemWithButtons()
    {
        // recordedKey must give the same answer for no mouse (type 0) and for both families in
        // each of these cases, with 0 for 0xAF.
        for (int type : {0, KX420, KX520}) {
            QCOMPARE(MacroRules::recordedKey(type, 0xA3), 0xA2);
            QCOMPARE(MacroRules::recordedKey(type, 0xA1), 0xA0);
            QCOMPARE(MacroRules::recordedKey(type, 0xA5), 0xA5);
            QCOMPARE(MacroRules::recordedKey(type, 1), 1);
            QCOMPARE(MacroRules::recordedKey(type, 0xAF), 0);
        }
    }

    void stopReleasesHeldKeys()
    {
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        page->recordButton()->click();
        // A is pressed, 40 ms later mouse button 2, and 60 ms after that Stop: the page appends
        // releases for both held inputs in press order, each with TimeLapse 0, and the result
        // passes macroFileProblem.
        press(page.get(), Qt::Key_A);
        after(40);
        QTest::mousePress(page->mouseButton(2), Qt::LeftButton);
        after(60);
        page->recordButton()->click();
        QList<int> keys, states, delays;
        for (const MacroNode &n : m_json.getMacroNodeList(path)) {
            keys << n.KeyValue;
            states << n.State;
            delays << n.TimeLapse;
        }
        QCOMPARE(keys, (QList<int>{VK_A, 2, VK_A, 2}));
        QCOMPARE(states, (QList<int>{0, 0, 1, 1}));
        QCOMPARE(delays, (QList<int>{40, 60, 0, 0}));
        QVERIFY(macroFileProblem(m_json.getMacroFile(path)).isEmpty());
    }

    void stopWithoutEventsKeepsTheMacro()
    {
        // A first recording leaves three rows; a second recording of 5 s with no events must
        // neither rewrite the file nor clear the rows.
        const QString path = writeMacro("a.json", "a", {});
        auto page = makePage();
        page->recordButton()->click();
        tap(page.get(), Qt::Key_A);
        page->recordButton()->click();
        const QJsonObject before = readFile(path);
        page->recordButton()->click();
        after(5000);
        page->recordButton()->click();
        QCOMPARE(readFile(path), before);
        QCOMPARE(page->rows().size(), 3);
    }

    void longPausesAreCutIntoRowsAndNeverWrap()
    {
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        page->recordButton()->click();
        // The 25000 ms hold is shown as rows of 9999 + 9999 + 5002 but stored as one TimeLapse of
        // 25000; the 100000 ms hold after B is stored as MacroRows::kMaxPause. A new page built
        // from the file shows the same rows.
        press(page.get(), Qt::Key_A);
        after(25000);
        release(page.get(), Qt::Key_A);
        press(page.get(), Qt::Key_B);
        after(100000);
        release(page.get(), Qt::Key_B);
        page->recordButton()->click();
        QCOMPARE(page->rows().mid(0, 5),
                 (QList<Row>{keyRow(VK_A, 0), delayRow(9999), delayRow(9999), delayRow(5002), keyRow(VK_A, 1)}));
        const QList<MacroNode> nodes = m_json.getMacroNodeList(path);
        QCOMPARE(nodes[0].TimeLapse, 25000);
        QCOMPARE(nodes[2].TimeLapse, MacroRows::kMaxPause);
        // Loaded again, the file shows the same rows.
        auto again = makePage();
        QCOMPARE(again->rows(), page->rows());
    }

    void delaysNextToEachOtherMerge()
    {
        const QString path = writeMacro("a.json", "a", {});
        auto page = makePage();
        page->recordButton()->click();
        // A press and release with no time between them give no delay row. Delays of 30 and 50 ms
        // inserted after rows 0 and 1 meet and merge into one 80 ms row, stored as the press's
        // TimeLapse.
        press(page.get(), Qt::Key_A);
        release(page.get(), Qt::Key_A);
        page->recordButton()->click();
        QCOMPARE(page->rows(), (QList<Row>{keyRow(VK_A, 0), keyRow(VK_A, 1)}));
        insertDelay(page.get(), 0, "30");
        insertDelay(page.get(), 1, "50");
        QCOMPARE(page->rows(), (QList<Row>{keyRow(VK_A, 0), delayRow(80), keyRow(VK_A, 1)}));
        QCOMPARE(m_json.getMacroNodeList(path).first().TimeLapse, 80);
        // Removing the event between two delays merges them too.
        insertDelay(page.get(), 2, "20");
        // Rows are now press, 80, release, 20; removing the press takes its release too, so 80 and
        // 20 meet and merge into 100.
        page->eventList()->setCurrentRow(0);
        page->removeButton()->click(); // the press goes with its release
        QCOMPARE(page->rows(), (QList<Row>{delayRow(100)}));
    }

    void aLeadingDelayIsShownGreyAndNotStored()
    {
        const QString path = writeMacro("a.json", "a", {});
        auto page = makePage();
        // A leading delay gets tooltip uiText(176) and is not in the file, since no event precedes
        // it to carry the time.
        insertDelay(page.get(), -1, "120");
        QCOMPARE(page->rows(), (QList<Row>{delayRow(120)}));
        QCOMPARE(page->eventList()->item(0)->toolTip(), uiText(176));
        QVERIFY(m_json.getMacroNodeList(path).isEmpty());
        page->eventList()->setCurrentRow(0);
        // Adding mouse button 1 after it keeps the grey delay first, gives the new rows no
        // tooltip, and stores just the two nodes.
        page->addButton()->click();
        QTest::mousePress(page->mouseButton(1), Qt::LeftButton);
        page->confirmButton()->click();
        QCOMPARE(page->rows(), (QList<Row>{delayRow(120), keyRow(1, 0), keyRow(1, 1)}));
        QVERIFY(!page->eventList()->item(0)->toolTip().isEmpty());
        QVERIFY(page->eventList()->item(1)->toolTip().isEmpty());
        QCOMPARE(m_json.getMacroNodeList(path).size(), 2);
    }

    void aPositionWithItsDelayCountsElevenBytes()
    {
        const QString path = writeMacro("a.json", "a", {});
        auto page = makePage();
        // The position (30, -40) followed by a 500 ms delay is stored as one node of ValueType 6
        // with TimeLapse 500, and the file's macroLength is 11.
        page->addButton()->click();
        page->positionModeRadio()->click();
        page->xSpinBox()->setValue(30);
        page->ySpinBox()->setValue(-40);
        page->confirmButton()->click();
        insertDelay(page.get(), 0, "500");
        QCOMPARE(page->rows(), (QList<Row>{positionRow(30, -40), delayRow(500)}));
        QCOMPARE(page->eventList()->item(0)->text(), QStringLiteral("(30,-40)"));
        const MacroFileData file = m_json.getMacroFile(path);
        QCOMPARE(file.nodes.size(), 1);
        QCOMPARE(file.nodes[0].ValueType, 6);
        QCOMPARE(file.nodes[0].TimeLapse, 500);
        QCOMPARE(file.macroLength, 11);
    }

    void editNeedsARowAndReplacesPressAndReleaseTogether()
    {
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        page->recordButton()->click();
        tap(page.get(), Qt::Key_A, 70);
        page->recordButton()->click();
        // With no current row, Edit leaves the panel closed. Row 2 is the release; pressing B in
        // the open panel and confirming replaces both the press and the release, keeping the 70 ms
        // between them.
        page->eventList()->setCurrentRow(-1);
        page->editButton()->click();
        QVERIFY(!page->isEditPanelOpen());
        page->eventList()->setCurrentRow(2);
        page->editButton()->click();
        QVERIFY(page->isEditPanelOpen());
        QVERIFY(page->keyModeRadio()->isChecked());
        QVERIFY(page->minimumSizeHint().width() <= 960); // the window's width
        press(page.get(), Qt::Key_B);
        QCOMPARE(page->keyField()->text(), QStringLiteral("B"));
        // Exactly one report follows the confirm, with the values compared below at positions 0, 1
        // and 3.
        QSignalSpy reports(page.get(), &MacroEditWidget::sig_SendEventMessageToGA);
        page->confirmButton()->click();
        QCOMPARE(page->rows(), (QList<Row>{keyRow(VK_B, 0), delayRow(70), keyRow(VK_B, 1)}));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().value(0).toString(), QStringLiteral("操作事件"));
        QCOMPARE(reports.first().value(1).toString(), QStringLiteral("修改宏事件_按键"));
        QCOMPARE(reports.first().value(3).toString(), QStringLiteral("Macro"));
        QCOMPARE(m_json.getMacroNodeList(path).first().KeyValue, VK_B);
        // A delay row in replace mode takes the new time.
        page->eventList()->setCurrentRow(1);
        page->editButton()->click();
        QVERIFY(page->delayModeRadio()->isChecked());
        // The panel opens in delay mode prefilled with the row's 70; confirming 90 rewrites the
        // press's TimeLapse.
        QCOMPARE(page->delayEdit()->text(), QStringLiteral("70"));
        page->delayEdit()->setText("90");
        page->confirmButton()->click();
        QCOMPARE(m_json.getMacroNodeList(path).first().TimeLapse, 90);
    }

    void playModeAndRepeatCountAreWrittenAtOnce()
    {
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        // The spin box clamps 70000 to its maximum of 65533, and that value is in the file at
        // once.
        QCOMPARE(page->repeatSpinBox()->maximum(), 65533);
        QCOMPARE(page->repeatSpinBox()->minimum(), 1);
        page->repeatSpinBox()->setValue(70000);
        QCOMPARE(m_json.getRepeatTimes(path), 65533);
        QSignalSpy reports(page.get(), &MacroEditWidget::sig_SendEventMessageToGA);
        // Each play mode is written on click: 2 for until pressed, which also disables the repeat
        // count, 4 for while held and 0 for loop; the ignore-delay box toggles the stored value
        // between 2 and 0.
        page->untilPressedRadio()->click();
        QCOMPARE(m_json.getMacroType(path), 2);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().value(1).toString(), QStringLiteral("选择宏播放类型"));
        QCOMPARE(reports.first().value(2).toString(), QStringLiteral("2"));
        QVERIFY(!page->repeatSpinBox()->isEnabled());
        page->whileHeldRadio()->click();
        QCOMPARE(m_json.getMacroType(path), 4);
        page->loopRadio()->click();
        QCOMPARE(m_json.getMacroType(path), 0);
        page->ignoreDelayBox()->click();
        QCOMPARE(m_json.getIgnoreDelayTime(path), 2);
        page->ignoreDelayBox()->click();
        QCOMPARE(m_json.getIgnoreDelayTime(path), 0);
    }

    void theLimitIsTheExactEncodedSize_data()
    {
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<int>("measuredAs"); // the family that limits
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("maxUnused");
        // Family A: 3 bytes a key event, 4096 bytes: 682 taps fill it exactly.
        QTest::newRow("KX520") << KX520 << KX520 << 4096 << 0;
        // Family B: 2 bytes an event with a short delay; a press keeps room
        // for its release after the longest pause (3 more items).
        QTest::newRow("KX510") << KX510 << KX510 << 1024 << 8;
        // With no mouse (type 0) the limit measured is that of KX510, the smaller capacity.
        QTest::newRow("no mouse: the smaller") << 0 << KX510 << 1024 << 8;
    }
    void theLimitIsTheExactEncodedSize()
    {
        QFETCH(int, mouseType);
        QFETCH(int, measuredAs);
        QFETCH(int, capacity);
        QFETCH(int, maxUnused);
        const QString path = writeMacro("a.json", "a");
        auto page = makePage(mouseType);
        QSignalSpy warnings(page.get(), &MacroEditWidget::sig_ShowWarningWidgetOnMacroEditWidget);
        page->recordButton()->click();
        int taps = 0;
        // Taps go on until the page stops recording by itself, with 2000 only bounding the loop if
        // it never does; each tap has no delay inside and 10 ms before the next.
        while (page->isRecording() && taps < 2000) {
            press(page.get(), Qt::Key_A);
            release(page.get(), Qt::Key_A);
            after(10);
            ++taps;
        }
        // The stop must bring exactly one warning, with code 27, and leave nodes that fit, measure
        // within maxUnused bytes below capacity as measuredAs, come in an even count and end on a
        // release.
        QVERIFY(!page->isRecording());
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().first().toInt(), 27);
        const QList<MacroNode> nodes = m_json.getMacroNodeList(path);
        const int bytes = MacroRules::encodedBytes(measuredAs, nodes);
        QVERIFY(MacroRules::fits(mouseType, nodes));
        QVERIFY2(bytes <= capacity && bytes >= capacity - maxUnused, qPrintable(QString::number(bytes)));
        QCOMPARE(nodes.size() % 2, 0);
        QCOMPARE(nodes.last().State, 1);
        // Add refuses too once nothing more fits.
        page->addButton()->click();
        QVERIFY(!page->isEditPanelOpen());
        QCOMPARE(warnings.size(), 2);
    }

    void switchingMacrosWhileRecordingRecordsIntoTheFirst()
    {
        const QString first = writeMacro("1.json", "one");
        const QString second = writeMacro("2.json", "two", {keyNode(VK_B, 0, 5), keyNode(VK_B, 1, 0)});
        const QJsonObject secondBefore = readFile(second);
        auto page = makePage();
        // "one" is selected first; a recording started on it goes on into it when row 1 is
        // selected mid-recording, so the A press, 20 ms and release reach "one" while "two" reads
        // back unchanged. After Stop the page shows "two"'s own rows.
        QCOMPARE(page->selectedMacroPath(), first);
        page->recordButton()->click();
        press(page.get(), Qt::Key_A);
        page->macroList()->setCurrentRow(1);
        after(20);
        release(page.get(), Qt::Key_A);
        QCOMPARE(page->rows().size(), 3);
        page->recordButton()->click();
        QCOMPARE(m_json.getMacroNodeList(first).size(), 2);
        QCOMPARE(readFile(second), secondBefore);
        QCOMPARE(page->selectedMacroPath(), second);
        QCOMPARE(page->rows(), (QList<Row>{keyRow(VK_B, 0), delayRow(5), keyRow(VK_B, 1)}));
    }

    void theMouseLeavingEndsAndKeepsTheRecording()
    {
        const QString path = writeMacro("a.json", "a");
        auto page = makePage();
        QSignalSpy ban(page.get(), &MacroEditWidget::sig_BanClickTopButton);
        page->recordButton()->click();
        press(page.get(), Qt::Key_A);
        after(30);
        // EditArrayEditable(false) ends the recording: the held A gets its release, both nodes are
        // saved and the top buttons are released from the ban; a later tap records nothing.
        page->EditArrayEditable(false);
        QVERIFY(!page->isRecording());
        QCOMPARE(ban.last(), (QList<QVariant>{false, false}));
        QCOMPARE(m_json.getMacroNodeList(path).size(), 2);
        // Keys typed now are not recorded anywhere.
        tap(page.get(), Qt::Key_B);
        QCOMPARE(m_json.getMacroNodeList(path).size(), 2);
    }

    void createRenameDelete()
    {
        auto page = makePage();
        // A new macro gets a 17-digit .json file name and the name uiText(294); a blank rename
        // stores uiText(295) instead. Delete removes the unassigned file at once, leaving an empty
        // list and no rows.
        page->createButton()->click();
        QCOMPARE(page->macroList()->count(), 1);
        const QString path = page->selectedMacroPath();
        QVERIFY(QFileInfo(path).fileName().contains(QRegularExpression("^\\d{17}\\.json$")));
        QCOMPARE(m_json.getMacroName(path), uiText(294));
        page->macroList()->currentItem()->setText("  ");
        QCOMPARE(m_json.getMacroName(path), uiText(295));
        page->macroList()->currentItem()->setText("Reload");
        QCOMPARE(m_json.getMacroName(path), QStringLiteral("Reload"));
        page->deleteButton()->click();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(page->macroList()->count(), 0);
        QVERIFY(page->rows().isEmpty());
    }

    void anUnreadableFileIsShownButNeverWritten()
    {
        // A file that is not JSON is listed as "ErrorName" with recording and adding disabled; a
        // rename, a repeat count and a play mode are all tried, updateMacroFile reports failure,
        // and the bytes on disk stay as written.
        QDir().mkpath(playerMacroDirPath());
        const QString path = playerMacroDirPath() + "/bad.json";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        f.close();
        auto page = makePage();
        QCOMPARE(page->macroList()->currentItem()->text(), QStringLiteral("ErrorName"));
        QVERIFY(!page->recordButton()->isEnabled());
        QVERIFY(!page->addButton()->isEnabled());
        page->macroList()->currentItem()->setText("x");
        page->on_RepeatTimesSpinBox_valueChanged(5);
        page->on_PlayUntilPressAgain_RadioButton_clicked();
        QVERIFY(!page->updateMacroFile());
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("{ not json"));
    }

    void aFileRemovedMeanwhileIsWrittenWhole()
    {
        const QString path = writeMacro("a.json", "kept name");
        auto page = makePage();
        page->recordButton()->click();
        // The file is deleted while recording; on Stop the page writes it again whole, keeping the
        // name it loaded and a repeat count of 1.
        QVERIFY(QFile::remove(path));
        tap(page.get(), Qt::Key_A);
        page->recordButton()->click();
        const MacroFileData file = m_json.getMacroFile(path);
        QVERIFY(file.valid);
        QCOMPARE(file.name, QStringLiteral("kept name"));
        QCOMPARE(file.nodes.size(), 2);
        QCOMPARE(file.repeatTimes, 1);
    }

    void screenshots()
    {
        // Only when asked: the page while recording and with the editing panel,
        // in English and in Chinese.
        const QString dir = qEnvironmentVariable("KX_MACRO_SCREENSHOTS");
        // QSKIP ends this test unless KX_MACRO_SCREENSHOTS names a folder.
        if (dir.isEmpty())
            QSKIP("set KX_MACRO_SCREENSHOTS to a folder to get the pictures");
        writeMacro("a.json", "Reload");
        // Language 1 gives the "en" pictures and 0 the "zh" ones; the recording picture has R
        // tapped, Shift held and a refused VolumeUp showing its note.
        for (int language : {1, 0}) {
            loadLanguage(language);
            const QString suffix = language == 1 ? "en" : "zh";
            auto page = makePage();
            page->show();
            page->recordButton()->click();
            tap(page.get(), Qt::Key_R, 40);
            press(page.get(), Qt::Key_Shift);
            after(120);
            tap(page.get(), Qt::Key_VolumeUp);
            QVERIFY(page->grab().save(dir + "/recording-" + suffix + ".png"));
            page->recordButton()->click();
            page->eventList()->setCurrentRow(1);
            page->editButton()->click();
            QVERIFY(page->grab().save(dir + "/editing-" + suffix + ".png"));
            page->keyModeRadio()->click();
            QVERIFY(page->grab().save(dir + "/editing-key-" + suffix + ".png"));
        }
        // English again for any test that runs after this one.
        loadLanguage(1);
    }
};

QTEST_MAIN(TestMacroEditWidget)
#include "tst_macroeditwidget.moc"
