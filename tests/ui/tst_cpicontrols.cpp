// CPI level rows: per-model ranges and defaults, slider and spin-box commits,
// the last-level rule and the CPI list the column sends, the click-to-position slider.
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/cpislider.h"
#include "pages/moveslider.h"
#include "pages/uspinbox.h"
#include "protocol/cpiranges.h"
#include "storage/gearhandle.h"
#include "storage/language.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

// Lets QSignalSpy and QFETCH carry CPI lists as QVariant arguments; the registration in
// initTestCase names the same type for queued signal arguments.
Q_DECLARE_METATYPE(QList<DWORD>)

namespace {
using Cpi = QList<DWORD>;

// A row of `type` showing `value`, on or off.
std::unique_ptr<CPIForm> makeRow(int type, int level, int value, bool enabled)
{
    // The row has no parent, so the returned unique_ptr is its only owner and deletes it when a
    // test ends.
    auto form = std::make_unique<CPIForm>(nullptr, level);
    // The model type is set before the value so that the value is shown against that model's range
    // and step grid.
    form->setMouseType(type);
    form->setCPIValue(value, enabled);
    return form;
}

void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, int x)
{
    // The x coordinate is used unchanged, so tests can press or release beyond the widget's left
    // or right edge; y is always the vertical centre.
    const QPointF pos(x, w->height() / 2);
    // A release reports no buttons still held, while press and move report the acting button as
    // held, as a real mouse would.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, w->mapToGlobal(pos.toPoint()), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void drag(QWidget *w, int fromX, int toX, Qt::MouseButton button = Qt::LeftButton)
{
    // Press, one move and release: the slider sees a single jump straight to toX, with no
    // positions in between.
    sendMouse(w, QEvent::MouseButtonPress, button, fromX);
    sendMouse(w, QEvent::MouseMove, button, toX);
    sendMouse(w, QEvent::MouseButtonRelease, button, toX);
}

void wheel(QWidget *w, int delta)
{
    // The wheel is turned at the widget's centre; a delta of 120 is one notch of a standard mouse
    // wheel, negative for down.
    const QPointF pos(w->width() / 2, w->height() / 2);
    // Only the angle delta is set; the pixel delta is empty and there is no scroll phase, as for a
    // plain notched wheel.
    QWheelEvent event(pos, w->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Replaces the line edit's text by typing, as a user would.
void typeText(QLineEdit *edit, const QString &text)
{
    // Select all and Backspace empty the box first, so with an empty text the box is left cleared
    // and nothing is typed.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Keys go through the line edit's key handling one by one, so the box's input filter sees
    // every character.
    QTest::keyClicks(edit, text);
}

// Builds a CPI list inline, as in cpi({800, 0, 0, 0, 0, 0, 0}).
Cpi cpi(std::initializer_list<DWORD> values) { return Cpi(values); }
} // namespace

class TestCpiControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Registration is needed for QList<DWORD> to travel as a signal argument that a QSignalSpy
        // can record.
        qRegisterMetaType<QList<DWORD>>("QList<DWORD>");
        // Later checks compare against uiText(740) rather than a literal, so this first check pins
        // what that text is in the loaded language.
        loadLanguage(1);
        QCOMPARE(uiText(740), QStringLiteral("off"));
    }

    // ---- per-model data ----

    void ranges_data()
    {
        // Each row gives a model type, whether it uses two step sizes, and its six range numbers
        // in the order listed on the expected column.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("twoStep");
        QTest::addColumn<QList<int>>("expected"); // min, middle, max, small, large, threshold
        QTest::newRow("3") << 3 << false << QList<int>{50, 8000, 16000, 50, 50, 16000};
        QTest::newRow("5") << 5 << false << QList<int>{50, 8000, 16000, 50, 50, 16000};
        QTest::newRow("11") << 11 << false << QList<int>{50, 8000, 16000, 50, 50, 16000};
        QTest::newRow("12") << 12 << false << QList<int>{50, 8000, 16000, 50, 50, 16000};
        // Only the label of this row differs: its numbers are the same 50 to 16000 grid in steps
        // of 50 as types 3, 5, 11 and 12.
        QTest::newRow("10: the 16000-CPI sensor") << 10 << false << QList<int>{50, 8000, 16000, 50, 50, 16000};
        QTest::newRow("2") << 2 << false << QList<int>{200, 3000, 6200, 100, 100, 6200};
        QTest::newRow("14") << 14 << false << QList<int>{200, 3000, 6200, 100, 100, 6200};
        QTest::newRow("13") << 13 << false << QList<int>{200, 2500, 5000, 100, 100, 5000};
        QTest::newRow("7 (other)") << 7 << false << QList<int>{200, 2500, 5000, 100, 100, 5000};
        QTest::newRow("17 (one-step table)") << 17 << false << QList<int>{200, 2500, 5000, 100, 100, 5000};
        // A type with no mouse at all still gets a full range, the same 200 to 5000 grid as type 7
        // and 17.
        QTest::newRow("0 (no mouse)") << 0 << false << QList<int>{200, 2500, 5000, 100, 100, 5000};
        // The one two-step row: steps of 100 from 200 up to the 5000 threshold, and steps of 200
        // from there to 10000.
        QTest::newRow("15") << 15 << true << QList<int>{200, 5000, 10000, 100, 200, 5000};
    }
    void ranges()
    {
        QFETCH(int, type);
        QFETCH(bool, twoStep);
        QFETCH(QList<int>, expected);
        const CpiRange r = cpiRangeForType(type);
        QCOMPARE(r.twoStep, twoStep);
        // The braces build one list from the struct's fields so that a mismatch reports all six
        // numbers at once.
        QCOMPARE((QList<int>{r.minimum, r.middle, r.maximum, r.smallStep, r.largeStep, r.threshold}), expected);
    }

    // Only the RU520VO's grid has two step sizes; the large one starts at the middle label.
    void twoStepRows()
    {
        // Checks every known model, not only the rows listed in ranges_data.
        for (const ModelInfo &m : allModels()) {
            QCOMPARE(m.cpi.twoStep, m.type == 15);
            if (m.cpi.twoStep)
                QCOMPARE(m.cpi.threshold, m.cpi.middle);
            else
                QCOMPARE(m.cpi.largeStep, m.cpi.smallStep);
        }
    }

    void defaults_data()
    {
        // Seven defaults per type, one for each level index 0 to 6; 200 appears where the table
        // gives a level nothing better.
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("levels");
        QTest::newRow("11") << 11 << QList<int>{800, 1000, 1500, 2000, 3000, 8000, 16000};
        QTest::newRow("6") << 6 << QList<int>{800, 1000, 1500, 2000, 3000, 8000, 16000};
        QTest::newRow("10") << 10 << QList<int>{800, 1000, 1500, 2000, 3000, 8000, 16000};
        QTest::newRow("4") << 4 << QList<int>{400, 800, 1200, 1600, 2000, 2400, 3000};
        QTest::newRow("2") << 2 << QList<int>{800, 1200, 1800, 3000, 6200, 200, 200};
        QTest::newRow("5") << 5 << QList<int>{500, 800, 1600, 2000, 2500, 200, 200};
        QTest::newRow("13") << 13 << QList<int>{1000, 1500, 2000, 3000, 5000, 200, 200};
        QTest::newRow("14") << 14 << QList<int>{400, 800, 1200, 2000, 2500, 200, 200};
        QTest::newRow("15") << 15 << QList<int>{800, 1000, 1500, 2000, 3000, 4000, 5000};
        QTest::newRow("16") << 16 << QList<int>{800, 1000, 1500, 2000, 3000, 4000, 5000};
        QTest::newRow("17") << 17 << QList<int>{1000, 1500, 2000, 3000, 5000, 200, 200};
        // Type 7 has no table of its own, so every level falls back to 200.
        QTest::newRow("7 (none listed)") << 7 << QList<int>{200, 200, 200, 200, 200, 200, 200};
    }
    void defaults()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, levels);
        // Level indexes start at 0, so the row labelled "1" in the UI is index 0.
        for (int level = 0; level < 7; ++level)
            QCOMPARE(defaultCpiForLevel(type, level), levels.at(level));
        // Indexes outside 0..6 on either side do not fail; they give the same fallback of 200.
        QCOMPARE(defaultCpiForLevel(type, -1), 200);
        QCOMPARE(defaultCpiForLevel(type, 7), 200);
        // A default is what a level is switched on with: it must be a value the row can hold.
        const CpiRange r = cpiRangeForType(type);
        // snapCpi returning its input unchanged means the default already lies on the model's grid
        // and within its range; for type 2, the 200 at levels 5 and 6 is exactly its minimum.
        for (int v : qAsConst(levels))
            QCOMPARE(snapCpi(r, v), v);
    }

    // ---- step rules ----

    void snapping_data()
    {
        // The expected value is what a typed or computed CPI becomes once it is clamped to the
        // range and put on the grid.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // Values between grid points round down: 1234 on the 50-step grid of type 11 becomes 1200,
        // not 1250.
        QTest::newRow("11: 1234") << 11 << 1234 << 1200;
        QTest::newRow("11: 10 below range") << 11 << 10 << 50;
        QTest::newRow("11: 20000 above range") << 11 << 20000 << 16000;
        // A negative value is clamped to the minimum like any other value below the range.
        QTest::newRow("11: negative") << 11 << -300 << 50;
        // At or above the threshold the grid has steps of 200 counted from 5000: 5150 goes down to
        // 5000, and 5399 in the row below goes down to 5200.
        QTest::newRow("15: 5150 large step") << 15 << 5150 << 5000;
        // Below the threshold the step is 100, so 4950 goes down to 4900.
        QTest::newRow("15: 4950 small step") << 15 << 4950 << 4900;
        QTest::newRow("15: 5399") << 15 << 5399 << 5200;
        QTest::newRow("15: 10100") << 15 << 10100 << 10000;
        QTest::newRow("13: 4999") << 13 << 4999 << 4900;
        QTest::newRow("2: 6250") << 2 << 6250 << 6200;
    }
    void snapping()
    {
        QFETCH(int, type);
        QFETCH(int, value);
        QFETCH(int, expected);
        // The free function and the slider of a real row must agree, so the slider uses the same
        // rule as the range table.
        QCOMPARE(snapCpi(cpiRangeForType(type), value), expected);
        auto form = makeRow(type, 0, 800, true);
        // The row's start value of 800 plays no part; only its model type decides the grid.
        QCOMPARE(form->slider()->snapped(value), expected);
    }

    // ---- slider ----

    void sliderRelease_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("x");
        // x is where the mouse is released after a press at x 100 on a slider 200 pixels wide.
        QTest::addColumn<int>("expected");
        // Width 200: type 11 maps x to 50 + trunc(x / 200 * 15950).
        QTest::newRow("11: far right") << 11 << 200 << 16000;
        QTest::newRow("11: dragged past the end") << 11 << 260 << 16000;
        // 50 + trunc(15 / 200 * 15950) = 50 + 1196 = 1246, which rounds down on the 50-step grid
        // to 1200.
        QTest::newRow("11: x 15 is worth 1246") << 11 << 15 << 1200;
        QTest::newRow("11: far left") << 11 << 0 << 50;
        // A release left of the slider is clamped to the minimum, in the same way as a release
        // past the right end is clamped to the maximum.
        QTest::newRow("11: dragged past the start") << 11 << -40 << 50;
        // Type 15 maps x to 200 + trunc(x / 200 * 9800).
        QTest::newRow("15: 5149 takes the large step") << 15 << 101 << 5000;
        // 200 + 97 * 49 = 4953 lies below the threshold and goes down on the 100 grid to 4900.
        QTest::newRow("15: 4953 takes the small step") << 15 << 97 << 4900;
        QTest::newRow("15: far right") << 15 << 200 << 10000;
        // 200 + trunc(100 / 200 * 6000) = 3200, which already lies on type 2's 100-step grid.
        QTest::newRow("2: middle") << 2 << 100 << 3200;
    }
    void sliderRelease()
    {
        QFETCH(int, type);
        QFETCH(int, x);
        QFETCH(int, expected);
        // Level index 3 is checked in the emitted signal, so a wrong level would show up even when
        // the value is right.
        auto form = makeRow(type, 3, 800, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        QSignalSpy kinds(form.get(), &CPIForm::sig_CpiSliderChange);
        QSignalSpy moving(form->slider(), &CPISlider::sig_IsMovingSlider);
        // The press at x 100 itself does not commit; only the release does, which is why exactly
        // one value is counted.
        drag(form->slider(), 100, x);
        QCOMPARE(values.count(), 1);
        QCOMPARE(values.at(0).at(0).toInt(), 3);
        QCOMPARE(values.at(0).at(1).toInt(), expected);
        QCOMPARE(kinds.count(), 1);
        // true marks a change that came from the slider; spinTyped expects false for a change
        // typed in the spin box.
        QCOMPARE(kinds.at(0).at(0).toBool(), true);
        // The slider reports moving twice, which matches one start and one end of the drag.
        QCOMPARE(moving.count(), 2);
        QCOMPARE(form->slider()->value(), expected);
        QCOMPARE(form->spinBox()->lineEdit()->text(), QString::number(expected));
        // The snapped value is what the slider, the box text and returnValue all hold after the
        // commit.
        QCOMPARE(form->returnValue(), expected);
    }

    void sliderDragShowsWithoutCommitting()
    {
        auto form = makeRow(11, 0, 800, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        sendMouse(form->slider(), QEvent::MouseButtonPress, Qt::LeftButton, 100);
        // Mouse still held: the box shows the raw 1246 for x 15 while the drag is on, not the 1200
        // that a release would commit.
        sendMouse(form->slider(), QEvent::MouseMove, Qt::LeftButton, 15);
        QCOMPARE(form->spinBox()->lineEdit()->text(), QStringLiteral("1246"));
        QCOMPARE(values.count(), 0);
        // A right-button drag shows nothing and commits nothing.
        auto other = makeRow(11, 0, 800, true);
        QSignalSpy otherValues(other.get(), &CPIForm::sig_CurrentCPIValue);
        // Press, move and release all use the right button.
        drag(other->slider(), 10, 150, Qt::RightButton);
        // The slider still holds the row's 800, so the right button did not move it either.
        QCOMPARE(other->slider()->value(), 800);
        QCOMPARE(otherValues.count(), 0);
    }

    void wheelDoesNotChangeCpi_data()
    {
        QTest::addColumn<int>("delta");
        QTest::newRow("up") << 120;
        QTest::newRow("down") << -120;
    }
    void wheelDoesNotChangeCpi()
    {
        QFETCH(int, delta);
        auto form = makeRow(11, 0, 800, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        // Neither the wheel nor the arrow key below may change a CPI level; only a mouse drag or
        // the spin box commits.
        wheel(form->slider(), delta);
        QTest::keyClick(form->slider(), Qt::Key_Right);
        QCOMPARE(form->slider()->value(), 800);
        QCOMPARE(form->spinBox()->lineEdit()->text(), QStringLiteral("800"));
        QCOMPARE(values.count(), 0);
    }

    // ---- spin box ----

    void spinTyped_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");
        // Typed values are clamped and rounded down just as snapCpi does.
        QTest::newRow("11: 1234") << 11 << "1234" << 1200;
        QTest::newRow("11: 10") << 11 << "10" << 50;
        QTest::newRow("11: 20000") << 11 << "20000" << 16000;
        // 0 lies below type 11's minimum and becomes 50.
        QTest::newRow("11: 0") << 11 << "0" << 50;
        QTest::newRow("15: 5150") << 15 << "5150" << 5000;
        QTest::newRow("15: 4950") << 15 << "4950" << 4900;
        QTest::newRow("15: 5000") << 15 << "5000" << 5000;
        QTest::newRow("15: 99999") << 15 << "99999" << 10000;
        // Type 4 is not in ranges_data; 3333 going down to 3300 shows it uses a 100 step.
        QTest::newRow("4: 3333") << 4 << "3333" << 3300;
    }
    void spinTyped()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(int, expected);
        // Level index 2, starting at 800, on and changeable.
        auto form = makeRow(type, 2, 800, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        QSignalSpy kinds(form.get(), &CPIForm::sig_CpiSliderChange);
        QLineEdit *edit = form->spinBox()->lineEdit();
        typeText(edit, typed);
        // Typing alone sends nothing; only Return or the end of the edit commits.
        QCOMPARE(values.count(), 0);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(values.count(), 1);
        QCOMPARE(values.at(0).at(0).toInt(), 2);
        QCOMPARE(values.at(0).at(1).toInt(), expected);
        QCOMPARE(kinds.count(), 1);
        // false marks a change that came from the spin box.
        QCOMPARE(kinds.at(0).at(0).toBool(), false);
        QCOMPARE(edit->text(), QString::number(expected));
        QCOMPARE(form->slider()->value(), expected);
        // The focus leaving afterwards ends the edit again: nothing new to send.
        Q_EMIT edit->editingFinished();
        // The box now holds the value it just sent, so a second end of edit sends nothing more.
        QCOMPARE(values.count(), 1);
    }

    void spinButtons_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        // The button goes one step from start, using the step that applies at that value.
        QTest::addColumn<int>("expected"); // -1: nothing committed
        // Up from the threshold takes the large step of 200, while down from it takes the small
        // step of 100.
        QTest::newRow("15: up from 5000") << 15 << 5000 << true << 5200;
        QTest::newRow("15: down from 5000") << 15 << 5000 << false << 4900;
        QTest::newRow("15: up from 4900") << 15 << 4900 << true << 5000;
        QTest::newRow("15: down from 5200") << 15 << 5200 << false << 5000;
        // At the maximum or the minimum a button press sends nothing.
        QTest::newRow("15: up at the maximum") << 15 << 10000 << true << -1;
        QTest::newRow("11: up from 800") << 11 << 800 << true << 850;
        QTest::newRow("11: down at the minimum") << 11 << 50 << false << -1;
        // One step of 50 would give 16040, which is clamped to the 16000 maximum.
        QTest::newRow("11: up from 15990 stays in range") << 11 << 15990 << true << 16000;
        // A value read from the mouse may lie above the range; a step down clamps it to 16000
        // first and then steps to 15950.
        QTest::newRow("11: down from 20000 read from a mouse") << 11 << 20000 << false << 15950;
    }
    void spinButtons()
    {
        QFETCH(int, type);
        QFETCH(int, start);
        QFETCH(bool, up);
        QFETCH(int, expected);
        auto form = makeRow(type, 1, start, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        // The buttons are clicked with the mouse, so they go through their own click handling
        // rather than being called as slots.
        QToolButton *button = up ? form->spinBox()->upButton() : form->spinBox()->downButton();
        QTest::mouseClick(button, Qt::LeftButton);
        if (expected < 0) {
            QCOMPARE(values.count(), 0);
            return;
        }
        QCOMPARE(values.count(), 1);
        QCOMPARE(values.at(0).at(1).toInt(), expected);
        QCOMPARE(form->slider()->value(), expected);
        QCOMPARE(form->spinBox()->lineEdit()->text(), QString::number(expected));
    }

    void spinAcceptsDigitsOnly_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        // The box keeps digits only and drops every other key.
        QTest::newRow("letters and signs dropped") << "1a2-3"
                                                   << "123";
        QTest::newRow("no sign, no point, no space") << "-1.5 0"
                                                     << "150";
        // A sixth digit and any after it are refused, so at most five digits are kept.
        QTest::newRow("five digits at most") << "1234567"
                                             << "12345";
    }
    void spinAcceptsDigitsOnly()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        auto form = makeRow(11, 0, 800, true);
        QLineEdit *edit = form->spinBox()->lineEdit();
        typeText(edit, keys);
        QCOMPARE(edit->text(), shown);
        // Pasted text goes through the same check.
        edit->selectAll();
        // The pasted text contains a letter, so it is refused as a whole and the box keeps its
        // earlier text.
        edit->insert(QStringLiteral("4x00"));
        QCOMPARE(edit->text(), shown);
    }

    void spinLeaveWhileEditing_data()
    {
        QTest::addColumn<QString>("typed"); // "<none>": no typing
        QTest::addColumn<int>("committed"); // -1: nothing
        QTest::addColumn<QString>("shown");
        QTest::newRow("changed text commits") << "1234" << 1200 << "1200";
        // A box left empty goes back to the row's value of 800 and sends nothing.
        QTest::newRow("cleared text restores") << "" << -1 << "800";
        // Typing the value the row already holds counts as no change and sends nothing.
        QTest::newRow("same text again") << "800" << -1 << "800";
        QTest::newRow("not edited") << "<none>" << -1 << "800";
    }
    void spinLeaveWhileEditing()
    {
        QFETCH(QString, typed);
        QFETCH(int, committed);
        QFETCH(QString, shown);
        auto form = makeRow(11, 4, 800, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        QLineEdit *edit = form->spinBox()->lineEdit();
        if (typed != QLatin1String("<none>"))
            typeText(edit, typed);
        // A Leave event on the line edit ends the edit the same way Return does.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(edit, &leave);
        QCOMPARE(values.count(), committed < 0 ? 0 : 1);
        if (committed >= 0)
            QCOMPARE(values.at(0).at(1).toInt(), committed);
        QCOMPARE(edit->text(), shown);
        // After the Leave the box is out of edit mode in every case, whether or not it sent a
        // value.
        QVERIFY(!form->spinBox()->isEditing());
    }

    void enterOnClearedBoxRestores()
    {
        auto form = makeRow(11, 4, 800, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        QLineEdit *edit = form->spinBox()->lineEdit();
        // Clears the box without typing anything into it.
        typeText(edit, QString());
        QTest::keyClick(edit, Qt::Key_Return);
        // Return on an empty box sends nothing and puts back the row's value of 800.
        QCOMPARE(values.count(), 0);
        QCOMPARE(edit->text(), QStringLiteral("800"));
    }

    // ---- row ----

    void switchOnUsesDefaultWhenEmpty_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("level");
        // The level is an index: 5 is the level the UI shows as 6.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("expected");
        // A shown 0, an empty box or a value below the minimum all count as nothing to keep, so
        // switching the row on uses the level's default, here 8000 for type 11 at index 5.
        QTest::newRow("11 level 6 shows 0") << 11 << 5 << "0" << 8000;
        QTest::newRow("11 level 6 empty") << 11 << 5 << "" << 8000;
        QTest::newRow("11 level 6 below minimum") << 11 << 5 << "30" << 8000;
        // A valid shown value is kept instead of the default.
        QTest::newRow("11 level 3 keeps 1600") << 11 << 2 << "1600" << 1600;
        // Type 2's default at index 6 is the fallback of 200.
        QTest::newRow("2 level 7 falls back to 200") << 2 << 6 << "0" << 200;
        QTest::newRow("15 level 1 empty") << 15 << 0 << "" << 800;
        // An off-grid shown value is rounded down, 1234 to 1200, rather than replaced by the
        // default.
        QTest::newRow("11 off-grid 1234") << 11 << 0 << "1234" << 1200;
    }
    void switchOnUsesDefaultWhenEmpty()
    {
        QFETCH(int, type);
        QFETCH(int, level);
        QFETCH(QString, shown);
        QFETCH(int, expected);
        // The row starts off with the value 0, and the box text is then set directly as the test
        // case needs.
        auto form = makeRow(type, level, 0, false);
        form->spinBox()->lineEdit()->setText(shown);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        QSignalSpy last(form.get(), &CPIForm::sig_CheckIsLastOneCpi);
        form->checkBox()->click();
        QVERIFY(form->isCheckState());
        QVERIFY(form->slider()->isEnabled());
        // Switching a row on never asks the page about the last level; only switching a row off
        // does.
        QCOMPARE(last.count(), 0);
        QCOMPARE(values.count(), 1);
        QCOMPARE(values.at(0).at(0).toInt(), level);
        QCOMPARE(values.at(0).at(1).toInt(), expected);
        QCOMPARE(form->spinBox()->lineEdit()->text(), QString::number(expected));
        QCOMPARE(form->slider()->value(), expected);
    }

    void switchOffAsksThePage()
    {
        auto form = makeRow(11, 3, 2000, true);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        QSignalSpy last(form.get(), &CPIForm::sig_CheckIsLastOneCpi);
        // Switching a row off does not send a 0 by itself: the row asks the page by sending its
        // level and current value, and the page decides.
        form->checkBox()->click();
        QCOMPARE(values.count(), 0);
        QCOMPARE(last.count(), 1);
        QCOMPARE(last.at(0).at(0).toInt(), 3);
        QCOMPARE(last.at(0).at(1).toInt(), 2000);
        // The row disables its slider and spin box when it is switched off.
        QVERIFY(!form->slider()->isEnabled());
        QVERIFY(!form->spinBox()->isEnabled());
    }

    void inactiveRowEmitsNothing_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("changeable");
        // A row that is switched off, and a row that is on but locked, must both stay silent.
        QTest::newRow("switched off") << false << true;
        QTest::newRow("not changeable") << true << false;
    }
    void inactiveRowEmitsNothing()
    {
        QFETCH(bool, checked);
        QFETCH(bool, changeable);
        auto form = makeRow(11, 0, 1600, checked);
        form->setIsChangeable(changeable);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        QSignalSpy last(form.get(), &CPIForm::sig_CheckIsLastOneCpi);
        QSignalSpy kinds(form.get(), &CPIForm::sig_CpiSliderChange);
        QSignalSpy gear(form.get(), &CPIForm::sig_GearCurrentValueChanged);

        // Every input path is tried below, from mouse, keyboard and direct slot calls, and none
        // may emit any of the four signals.
        drag(form->slider(), 10, 190);
        QTest::mouseClick(form->spinBox()->upButton(), Qt::LeftButton);
        // The slots are also called directly, in case the buttons are disabled and the clicks
        // above never reach them.
        form->spinBox()->slot_UpButtonClicked();
        form->spinBox()->slot_DownButtonClicked();
        QLineEdit *edit = form->spinBox()->lineEdit();
        typeText(edit, QStringLiteral("3000"));
        QTest::keyClick(edit, Qt::Key_Return);
        form->slot_ToSigCPISliderValue(3000);
        form->slot_ToSigCPISpinboxValue(3000);
        // Skipped for the switched-off row, where the click slot is the way to switch the row on
        // and would emit.
        if (!changeable)
            form->on_CPICheckBox_clicked();

        QCOMPARE(values.count(), 0);
        QCOMPARE(last.count(), 0);
        QCOMPARE(kinds.count(), 0);
        QCOMPARE(gear.count(), 0);
        // The slider still holds 1600 afterwards, so none of the input above moved it either.
        QCOMPARE(form->slider()->value(), 1600);
    }

    void modelSwitchRebuilds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("twoStep");
        // The three labels show the minimum, middle and maximum of the new model's range.
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("15") << 15 << true << QStringList{"200", "5000", "10000"};
        QTest::newRow("11") << 11 << false << QStringList{"50", "8000", "16000"};
        QTest::newRow("4") << 4 << false << QStringList{"200", "3000", "6200"};
        QTest::newRow("13") << 13 << false << QStringList{"200", "2500", "5000"};
    }
    void modelSwitchRebuilds()
    {
        QFETCH(int, type);
        QFETCH(bool, twoStep);
        QFETCH(QStringList, labels);
        // The row starts on a model of the other kind, so each case changes the kind of its
        // controls, and the 11 to 11 case rebuilds as well.
        auto form = makeRow(type == 15 ? 11 : 15, 0, 800, true);
        form->setMouseType(type);
        // Type 15 gets the two-step slider and spin box; every other type gets the one-step
        // slider.
        QCOMPARE(qobject_cast<TwoKindStepCPISlider *>(form->slider()) != nullptr, twoStep);
        QCOMPARE(qobject_cast<TwoKindsStepUSpinBox *>(form->spinBox()) != nullptr, twoStep);
        QCOMPARE(qobject_cast<OneKindSingleStepCPISlider *>(form->slider()) != nullptr, !twoStep);
        QCOMPARE((QStringList{form->minimumLabel()->text(), form->middleLabel()->text(), form->maximumLabel()->text()}),
                 labels);
        // Exactly one slider and one spin box remain, so the old controls were removed rather than
        // left beside the new ones.
        QCOMPARE(form->findChildren<CPISlider *>().size(), 1);
        QCOMPARE(form->findChildren<USpinBox *>().size(), 1);
        // The new controls take the same fixed places and the row keeps its size after a rebuild.
        QCOMPARE(form->slider()->pos(), QPoint(37, 3));
        QCOMPARE(form->spinBox()->pos(), QPoint(252, 0));
        QCOMPARE(form->size(), QSize(316, 30));
        // The check box shows the level index plus one, here "1" for index 0.
        QCOMPARE(form->checkBox()->text(), QStringLiteral("1"));
        // The new controls are wired: a commit still reaches the row's signal.
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        // Starting at the middle label keeps the row's value on the grid and leaves room for one
        // step up.
        form->setCPIValue(labels.at(1).toInt(), true);
        QTest::mouseClick(form->spinBox()->upButton(), Qt::LeftButton);
        QCOMPARE(values.count(), 1);
    }

    void keptValueComesBack()
    {
        // The row starts off, at level index 2, with the value 0.
        auto form = makeRow(11, 2, 0, false);
        QSignalSpy gear(form.get(), &CPIForm::sig_GearCurrentValueChanged);
        // A kept value from the stored state is shown in the box without being sent back as a
        // change.
        form->setGearCurrentValue(1500);
        QCOMPARE(form->spinBox()->lineEdit()->text(), QStringLiteral("1500"));
        QCOMPARE(gear.count(), 0);
        QSignalSpy values(form.get(), &CPIForm::sig_CurrentCPIValue);
        form->checkBox()->click();
        // Switching the row on uses the kept 1500 rather than the level's default.
        QCOMPARE(values.at(0).at(1).toInt(), 1500);
        QCOMPARE(gear.count(), 0); // unchanged
        // A drag across the whole width commits 16000, and because the row is on, that change to
        // the kept value is reported.
        drag(form->slider(), 0, 200);
        QCOMPARE(gear.count(), 1);
        QCOMPARE(gear.at(0).at(1).toInt(), 16000);
        // Read back as off (0): the row shows the kept value, not 0.
        form->setCPIValue(0, false);
        QCOMPARE(form->spinBox()->lineEdit()->text(), QStringLiteral("16000"));
        // An out-of-range kept value is not shown: the row says it is off (not
        // "0", which lies below every range).
        auto fresh = makeRow(11, 5, 0, false);
        // 99999 is above type 11's maximum, so it is not kept for display.
        fresh->setGearCurrentValue(99999);
        QCOMPARE(fresh->spinBox()->lineEdit()->text(), uiText(740));
        // With nothing valid kept, returnValue gives the level's default, 8000 for type 11 at
        // index 5.
        QCOMPARE(fresh->returnValue(), 8000);
    }

    // ---- the column ----

    void lastLevelRule_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Cpi>("read");
        // level is the row whose check box is clicked, restored says whether the page puts it back
        // on, and sent is the list the page then sends.
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<Cpi>("sent");
        // A click that would leave no level on is undone, and no list is sent.
        QTest::newRow("only level back on") << 11 << cpi({800, 0, 0, 0, 0, 0, 0}) << 0 << true << Cpi();
        QTest::newRow("only level 4 back on") << 11 << cpi({0, 0, 0, 3000, 0, 0, 0}) << 3 << true << Cpi();
        QTest::newRow("one other stays on")
            << 11 << cpi({800, 1600, 0, 0, 0, 0, 0}) << 1 << false << cpi({800, 0, 0, 0, 0, 0, 0});
        QTest::newRow("several stay on") << 11 << cpi({800, 1600, 3200, 0, 0, 0, 0}) << 0 << false
                                         << cpi({0, 1600, 3200, 0, 0, 0, 0});
        QTest::newRow("an eighth level stays on")
            << 15 << cpi({800, 0, 0, 0, 0, 0, 0, 3000}) << 0 << false << cpi({0, 0, 0, 0, 0, 0, 0, 3000});
    }
    void lastLevelRule()
    {
        QFETCH(int, type);
        QFETCH(Cpi, read);
        QFETCH(int, level);
        QFETCH(bool, restored);
        QFETCH(Cpi, sent);
        CPIArea area;
        area.setMouseType(type);
        // The read list fills the rows before the spy is made, so the spy records only what the
        // click causes.
        area.slot_SetCpidListValueOnPage(read);
        QSignalSpy lists(&area, &CPIArea::sig_ChangeCPIListValue);
        CPIForm *form = area.form(level);
        form->checkBox()->click();
        QCOMPARE(form->isCheckState(), restored);
        QCOMPARE(form->checkBox()->isChecked(), restored);
        QCOMPARE(form->slider()->isEnabled(), restored);
        // The box keeps showing the value that was read, whether the level was switched off or put
        // back on.
        QCOMPARE(form->spinBox()->lineEdit()->text(), QString::number(read.at(level)));
        if (restored) {
            QCOMPARE(lists.count(), 0);
            return;
        }
        QCOMPARE(lists.count(), 1);
        QCOMPARE(lists.at(0).at(0).value<Cpi>(), sent);
        // cpiList returns the same list that was just sent.
        QCOMPARE(area.cpiList(), sent);
    }

    void columnSendsWholeList()
    {
        CPIArea area;
        area.setMouseType(15);
        // An eight-entry list: index 7 has no row of its own.
        area.slot_SetCpidListValueOnPage(cpi({800, 1000, 0, 0, 0, 0, 0, 3000}));
        QSignalSpy lists(&area, &CPIArea::sig_ChangeCPIListValue);
        // Slider on level 2.
        drag(area.form(1)->slider(), 0, 200);
        // Switching on level 3 with nothing in its box: its default.
        area.form(2)->checkBox()->click();
        // Each commit sends the whole list, not only the level that changed.
        QCOMPARE(lists.count(), 2);
        QCOMPARE(lists.at(0).at(0).value<Cpi>(), cpi({800, 10000, 0, 0, 0, 0, 0, 3000}));
        // Level index 2 comes on with type 15's default for that index, 1500, and the 10000 from
        // the drag is kept.
        QCOMPARE(lists.at(1).at(0).value<Cpi>(), cpi({800, 10000, 1500, 0, 0, 0, 0, 3000}));
    }

    // A level the page cannot show on its grid is shown as it is and goes back
    // unchanged when another level is touched.
    void untouchedLevelsGoBackAsRead()
    {
        CPIArea area;
        area.setMouseType(10);
        // 12345 is off the 50 grid and 30 lies below the minimum of 50; both are shown as read,
        // not snapped.
        area.slot_SetCpidListValueOnPage(cpi({6500, 16000, 12345, 30, 0, 0, 0}));
        QCOMPARE(area.form(2)->spinBox()->value(), 12345);
        QCOMPARE(area.form(3)->spinBox()->value(), 30);
        QSignalSpy lists(&area, &CPIArea::sig_ChangeCPIListValue);
        area.form(4)->checkBox()->click();
        QCOMPARE(lists.count(), 1);
        // Only index 4 changes, to type 10's default of 3000; the off-grid and out-of-range values
        // go back untouched.
        QCOMPARE(lists.at(0).at(0).value<Cpi>(), cpi({6500, 16000, 12345, 30, 3000, 0, 0}));
    }

    void shortListLocksMissingRows()
    {
        CPIArea area;
        // Type 13 with a six-entry list leaves the seventh row, index 6, with no entry to show.
        area.setMouseType(13);
        area.slot_SetCpidListValueOnPage(cpi({1000, 1500, 0, 0, 0, 0}));
        // The last row that has an entry stays changeable; the row past the end of the list is
        // locked and its check box disabled.
        QVERIFY(area.form(5)->isChangeable());
        QVERIFY(!area.form(6)->isChangeable());
        QVERIFY(!area.form(6)->checkBox()->isEnabled());
        QSignalSpy lists(&area, &CPIArea::sig_ChangeCPIListValue);
        area.form(2)->checkBox()->click();
        QCOMPARE(lists.count(), 1);
        // The sent list keeps the length it was read with, six entries, and index 2 gets type 13's
        // default of 2000.
        QCOMPARE(lists.at(0).at(0).value<Cpi>(), cpi({1000, 1500, 2000, 0, 0, 0}));
        // An empty read changes nothing.
        area.slot_SetCpidListValueOnPage(Cpi());
        QVERIFY(area.form(5)->isChangeable());
        QCOMPARE(area.cpiList(), cpi({1000, 1500, 2000, 0, 0, 0}));
    }

    void columnTakesGearState()
    {
        GearHandle handle;
        // Starts from the default stored state for type 11 and sets a kept value of 2400 for level
        // index 2.
        QJsonObject gear = handle.createDefault(11);
        QJsonArray data = gear.value(QStringLiteral("GearData")).toArray();
        QJsonObject third = data.at(2).toObject();
        third.insert(QStringLiteral("GearCurrentValue"), 2400);
        data.replace(2, third);
        gear.insert(QStringLiteral("GearData"), data);

        CPIArea area;
        area.setMouseType(11);
        area.slot_SetCpidListValueOnPage(cpi({800, 0, 0, 0, 0, 0, 0}));
        // The gear state is applied after the CPI list, so the off row at index 2 shows its kept
        // 2400.
        area.setGearState(gear);
        QCOMPARE(area.form(2)->spinBox()->lineEdit()->text(), QStringLiteral("2400"));
        QSignalSpy lists(&area, &CPIArea::sig_ChangeCPIListValue);
        QSignalSpy kept(&area, &CPIArea::sig_GearCurrentValueChanged);
        area.form(2)->checkBox()->click();
        // Switching on uses the kept 2400, and doing so is not reported as a change of the kept
        // value.
        QCOMPARE(lists.at(0).at(0).value<Cpi>(), cpi({800, 0, 2400, 0, 0, 0, 0}));
        QCOMPARE(kept.count(), 0);
        area.form(2)->spinBox()->upButton()->click();
        QCOMPARE(kept.count(), 1);
        QCOMPARE(kept.at(0).at(0).toInt(), 2);
        // One step up on the 50 grid gives 2450, reported together with the level index 2.
        QCOMPARE(kept.at(0).at(1).toInt(), 2450);
        // A damaged state (no "GearData") keeps nothing: rows show what the mouse has.
        area.setGearState(QJsonObject());
        QCOMPARE(area.form(3)->spinBox()->lineEdit()->text(), uiText(740));
    }

    // ---- click-to-position slider ----

    void moveSlider_data()
    {
        QTest::addColumn<int>("pressX");
        QTest::addColumn<int>("releaseX");
        QTest::addColumn<int>("button");
        // -1 stands for a case where nothing is committed.
        QTest::addColumn<int>("committed"); // -1: nothing
        // The slider is 200 pixels wide over the range 0 to 20, so x 100 becomes 100 / 200 * 20 =
        // 10.
        QTest::newRow("click in the middle") << 100 << 100 << int(Qt::LeftButton) << 10;
        // Releases past either end are clamped, to 20 here and to 0 in the row below.
        QTest::newRow("drag to the end") << 20 << 400 << int(Qt::LeftButton) << 20;
        QTest::newRow("drag before the start") << 120 << -10 << int(Qt::LeftButton) << 0;
        // The middle button commits the current value of 5 without moving the slider.
        QTest::newRow("middle button commits as is") << 150 << 150 << int(Qt::MiddleButton) << 5;
        QTest::newRow("right button does nothing") << 150 << 150 << int(Qt::RightButton) << -1;
    }
    void moveSlider()
    {
        QFETCH(int, pressX);
        QFETCH(int, releaseX);
        QFETCH(int, button);
        QFETCH(int, committed);
        MoveSlider slider;
        // Takes the minimum, maximum, width and height; the checks below show both steps set to 1
        // and the size set to 200 by 20.
        slider.setRange(0, 20, 200, 20);
        slider.setValue(5);
        QCOMPARE(slider.size(), QSize(200, 20));
        QCOMPARE(slider.singleStep(), 1);
        QCOMPARE(slider.pageStep(), 1);
        QSignalSpy spy(&slider, &MoveSlider::sig_ValueChange);
        drag(&slider, pressX, releaseX, Qt::MouseButton(button));
        // A click or drag sends at most one value, and sends it only on release.
        QCOMPARE(spy.count(), committed < 0 ? 0 : 1);
        if (committed >= 0) {
            QCOMPARE(spy.at(0).at(0).toInt(), committed);
            QCOMPARE(slider.value(), committed);
        }
        // The wheel and the arrow key must not add to the count already reached.
        wheel(&slider, 120);
        QTest::keyClick(&slider, Qt::Key_Right);
        QCOMPARE(spy.count(), committed < 0 ? 0 : 1);
    }

    // Developer aid: KX_CPI_SHOT=<folder> writes the column in a few states as PNG.
    void screenshot()
    {
        // The test is skipped unless the variable names a folder.
        const QString dir = qEnvironmentVariable("KX_CPI_SHOT");
        if (dir.isEmpty())
            QSKIP("set KX_CPI_SHOT to a folder to write pictures");
        // mkpath creates the folder along with any missing parents and does nothing if it already
        // exists.
        QDir().mkpath(dir);
        // Each shot gives a model type and the CPI list to show; the type 13 list has only six
        // entries.
        const QList<QPair<int, Cpi>> shots = {
            {11, cpi({800, 1600, 3200, 0, 8000, 0, 16000})},
            {15, cpi({800, 1000, 5200, 0, 0, 0, 0})},
            {13, cpi({1000, 1500, 2000, 0, 0, 0})},
        };
        for (const auto &shot : shots) {
            QWidget page;
            // The selector matches the page by its object name, so only the page is painted dark
            // and its child widgets keep their own style.
            page.setStyleSheet(QStringLiteral("QWidget#page { background: #15181d; }"));
            page.setObjectName(QStringLiteral("page"));
            page.setFixedSize(360, 280);
            auto *area = new CPIArea(&page);
            area->move(22, 22);
            area->setMouseType(shot.first);
            area->slot_SetCpidListValueOnPage(shot.second);
            page.show();
            // One file per model type, named after the type, written into the chosen folder.
            QVERIFY(page.grab().save(QStringLiteral("%1/cpi_type%2.png").arg(dir).arg(shot.first)));
        }
    }
};

// Creates the QApplication the tests need for widgets and events, and runs every private slot of
// the class as a test.
QTEST_MAIN(TestCpiControls)
#include "tst_cpicontrols.moc"
