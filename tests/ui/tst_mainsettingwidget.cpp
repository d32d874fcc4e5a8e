// The main settings page: the model switch (pictures, hotspot captions and
// places), report-rate codes both ways, a changed button's caption and its
// way back, the last-enabled-CPI rule, the CPI gear state, and the pointer
// speed and wheel setting through the platform layer.
#include "model/mousetype.h"
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/mainsettingwidget.h"
#include "pages/moveslider.h"
#include "pages/mypushbutton.h"
#include "pages/uspinbox.h"
#include "platform/pointersettings.h"
#include "protocol/keycatalogue.h"
#include "storage/gearhandle.h"
#include "storage/language.h"
#include "storage/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "fakedesktopsettings.h"

namespace {
// A desktop with every pointer setting, kept in memory.
struct MemoryPointerBackend : PointerSettingsBackend {
    // Starts at the platform layer's default speed; pointerSettingsRoundTrip sets it before
    // installing the backend and reads it afterwards to see what the page wrote.
    int speedValue = PointerSettings::kDefaultSpeed;
    // The kept line count per wheel notch, starting at the default; the page's wheel requests end
    // up here through PointerSettings::setWheelScrollLines.
    int lines = PointerSettings::kDefaultWheelLines;
    QString name() const override { return QStringLiteral("memory"); }
    // PointerLimit::None on both speed and wheel, so every control the page has for them can be
    // turned on.
    PointerLimit speedLimit() const override { return PointerLimit::None; }
    PointerLimit wheelLimit() const override { return PointerLimit::None; }
    // Returning true makes the "screen per notch" choice available, which the round-trip test
    // clicks.
    bool offersScreenPerNotch() const override { return true; }
    int speed() override { return speedValue; }
    // Stores the value and reports success every time, so the QVERIFY in the test's connected
    // lambdas only fails if PointerSettings itself refuses.
    bool setSpeed(int v) override
    {
        speedValue = v;
        return true;
    }
    int wheelLines() override { return lines; }
    // Like setSpeed, it keeps whatever it gets, including the -1 the page sends for one screen per
    // notch.
    bool setWheelLines(int v) override
    {
        lines = v;
        return true;
    }
};
} // namespace

// Lets QList<DWORD> travel inside a QVariant, which QSignalSpy needs to record
// sig_ChangeCPIListValue and value<Cpi>() needs to read it back.
Q_DECLARE_METATYPE(QList<DWORD>)

namespace {
using Cpi = QList<DWORD>;
using Args = QList<QVariant>;

// Model codes as setMouseWidgetOnPage takes them; the tests compare them with mouseType() on the
// page, the hotspots and the CPI area.
constexpr int KX420 = 2;
constexpr int KX510 = 3;
constexpr int KX410 = 4;
constexpr int DU520V = 10;
constexpr int KX520 = 11;
constexpr int KX530 = 12;
constexpr int RA440 = 13;
constexpr int RU520VO = 15;

// Hotspot numbers each model group should show, in the order visibleHotspots lists them, because
// QCOMPARE on the string lists is order-sensitive.
const QList<int> kFamilyA = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
const QList<int> kFamilyB = {4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17};
// The KX420 and KX410 groups have no buttons 16 and 17.
const QList<int> kFamilyBShort = {4, 5, 6, 7, 8, 11, 12, 13, 14, 15};

// Sends one synthetic left-button event at height/2. A press reports the left button as held and a
// release reports none, as a real click would, so the slider sees a full click.
void sendMouse(QWidget *w, QEvent::Type type, int x)
{
    const QPointF pos(x, w->height() / 2);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The global position is mapped from the widget so code that reads globalPos agrees with the
    // local one.
    QMouseEvent event(type, pos, w->mapToGlobal(pos.toPoint()), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A click at the position worth `value` on a MoveSlider.
void clickSliderAt(MoveSlider *slider, int value)
{
    // Turns a value into an x offset in proportion to the slider's range; for a range 1 to 20 and
    // a width of 200, value 6 gives (6-1)/19*200 = 52.6, rounded up to 53.
    const double span = slider->maximum() - slider->minimum();
    // Rounding up keeps the click from landing a fraction short of the position worth `value`,
    // which could turn into the value below it.
    const int x = int(std::ceil((value - slider->minimum()) / span * slider->width()));
    sendMouse(slider, QEvent::MouseButtonPress, x);
    sendMouse(slider, QEvent::MouseButtonRelease, x);
}

// Collects, as strings, the keys of the hotspots that are visible right now, in the order
// hotspots() iterates them, so it can be compared with numbers().
QStringList visibleHotspots(const MainSettingWidget &page)
{
    QStringList shown;
    for (auto it = page.hotspots().cbegin(); it != page.hotspots().cend(); ++it)
        if (it.value()->isVisible())
            shown << QString::number(it.key());
    return shown;
}

// Formats a list of ints as strings so it can be compared with visibleHotspots without converting
// each item.
QStringList numbers(const QList<int> &list)
{
    QStringList out;
    for (int n : list)
        out << QString::number(n);
    return out;
}

// Builds the four arguments sig_SendEventMessageToGA is expected to carry: category, action and
// label as given, and "Normal" as the fourth.
Args gaEvent(const char *category, const char *action, const QString &label)
{
    return {QString::fromUtf8(category), QString::fromUtf8(action), label, QStringLiteral("Normal")};
}
} // namespace

class TestMainSettingWidget : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;

    // The page is shown because isVisible() is false for any child while its top-level widget is
    // hidden, and the hotspot and dot checks depend on it.
    std::unique_ptr<MainSettingWidget> makePage(int mouseType)
    {
        auto page = std::make_unique<MainSettingWidget>();
        page->setMouseWidgetOnPage(mouseType);
        page->show();
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registers the picture and style resources so the ":/picture/..." and ":/qss/..." paths
        // the tests open exist.
        Q_INIT_RESOURCE(kxpictures);
        Q_INIT_RESOURCE(resources);
        // Registers the type under its written name as well, so spies and queued calls that look
        // it up by that string find it.
        qRegisterMetaType<QList<DWORD>>("QList<DWORD>");
        // Language 1 is the one the screenshot test names "en"; every caption compared below is
        // read from it.
        loadLanguage(1);
        // Fails at once with a clear message if the translation file is missing, rather than
        // letting every caption comparison fail on empty text.
        QVERIFY2(!uiText(184).isEmpty(), "Language/translate.json was not built beside the program");
    }
    void init()
    {
        // A fresh temporary folder per test function, so files written by one test (gear state and
        // the like) never reach the next; replacing the pointer removes the old folder.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        KxPaths::setDataRootOverride(m_root->path());
    }
    // Clears the override so nothing after the tests writes into a folder that has already been
    // removed.
    void cleanupTestCase() { KxPaths::setDataRootOverride(QString()); }

    // ---- model switch ---------------------------------------------------------------

    void modelSwitch_data()
    {
        // Per model: the hotspot group its pictures come from, the hotspots it shows, whether it
        // has a screen, and the picture key.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("picture"); // the mouse picture's key
        QTest::newRow("KX520") << KX520 << "kx520" << kFamilyA << true << "kx520";
        QTest::newRow("DU520V") << DU520V << "kx520" << kFamilyA << true << "du520v";
        // The RU520VO has no screen: its own picture, not the KX520's.
        QTest::newRow("RU520VO") << RU520VO << "kx520" << kFamilyA << false << "ru520vo";
        QTest::newRow("KX530") << KX530 << "kx530" << kFamilyA << true << "kx530";
        QTest::newRow("RA440") << RA440 << "ra440" << kFamilyA << false << "ra440";
        QTest::newRow("KX420") << KX420 << "kx420" << kFamilyBShort << false << "kx420";
        QTest::newRow("KX510") << KX510 << "kx510" << kFamilyB << true << "kx510";
        QTest::newRow("KX410") << KX410 << "kx410" << kFamilyBShort << false << "kx410";
    }
    void modelSwitch()
    {
        // Each row goes through the picture, every hotspot's look, caption and place, the dots on
        // the picture, the draw button and the CPI area.
        QFETCH(int, type);
        QFETCH(QString, group);
        QFETCH(QList<int>, buttons);
        QFETCH(bool, screen);
        QFETCH(QString, picture);
        // Start from another group so every place really moves.
        auto page = makePage(type == RA440 ? KX420 : RA440);
        // Switching a page that already shows another group checks that the switch moves every
        // hotspot and dot, not just the first setup.
        page->setMouseWidgetOnPage(type);
        QCOMPARE(page->mouseType(), type);

        // The picture path repeats the key in lower case as a folder and in upper case as a
        // subfolder; for "kx520" it is :/picture/kx520/picture/KX520/bg_main_mouse.png.
        const QString file = ":/picture/" + picture + "/picture/" + picture.toUpper() + "/bg_main_mouse.png";
        QCOMPARE(page->mouseBackground()->styleSheet(), "border-image: url(" + file + ");");
        QVERIFY2(QFile::exists(file), qPrintable(file));

        // The hotspots shown must be exactly the model's list, so a button the model lacks (16 and
        // 17 on the short family) must be hidden.
        QCOMPARE(visibleHotspots(*page), numbers(buttons));
        // Captions must stay inside the left 604 pixels and within the page's height; picRect is
        // the 300 by 420 area where the mouse picture sits.
        const QRect zone(0, 0, 604, MainSettingWidget::kHeight);
        const QRect picRect(MainSettingWidget::kPictureX, MainSettingWidget::kPictureY, 300, 420);
        QList<QRect> taken;
        for (int button : buttons) {
            MyPushButton *h = page->hotspot(button);
            QCOMPARE(h->mouseType(), type);
            QCOMPARE(MyPushButton::hotspotGroup(type), group);
            const QString image = ":/picture/picture/hotspot/" + group + "/key_btn.png";
            // mid(1) drops the leading ':' because the style sheet names the resource without it,
            // while QFile::exists needs the full path.
            QVERIFY(h->styleSheet().contains(image.mid(1)));
            QVERIFY(QFile::exists(image));
            // Factory caption: the key dialog's title for the button, shown whole.
            QVERIFY(!h->caption().isEmpty());
            QCOMPARE(h->caption(), KeyCatalogue::buttonTitle(button, type));
            QCOMPARE(h->text(), h->caption());
            // Each caption is checked against all captions placed before it, so any two hotspots
            // that overlap fail with the button number in the message.
            QVERIFY2(zone.contains(h->geometry()), qPrintable(QString::number(button)));
            for (const QRect &r : qAsConst(taken))
                QVERIFY2(!r.intersects(h->geometry()), qPrintable(QString("overlap at %1").arg(button)));
            taken << h->geometry();

            QPoint point;
            QLabel *dot = page->keyLabel(button);
            // A button with a place on the picture must have its dot shown, centred on the
            // picture's top-left plus the returned point, and lying wholly inside the picture.
            if (MainSettingWidget::buttonPointOnPicture(type, button, &point)) {
                QVERIFY(dot->isVisible());
                QCOMPARE(QRectF(dot->geometry()).center(), QPointF(picRect.topLeft() + point));
                QVERIFY(picRect.contains(dot->geometry()));
            } else {
                // Every button the model has sits somewhere on its picture (the
                // KX510's side buttons 1 and 3 included).
                QFAIL(qPrintable(QString("button %1 has no place on the picture").arg(button)));
            }
        }
        // "Screen settings" only where there is a screen.
        QCOMPARE(page->drawButton()->isVisible(), screen);
        // The CPI area is switched together with the page, so its model must match too.
        QCOMPARE(page->cpiArea()->mouseType(), type);
    }

    // ---- report rate ------------------------------------------------------------------

    void reportRateClicks_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("label");
        // Report-rate codes 0 to 3 with the label each click must send in the GA event.
        QTest::newRow("125") << 0 << "Hz125";
        QTest::newRow("250") << 1 << "Hz250";
        QTest::newRow("500") << 2 << "Hz500";
        QTest::newRow("1000") << 3 << "Hz1000";
    }
    void reportRateClicks()
    {
        QFETCH(int, code);
        QFETCH(QString, label);
        auto page = makePage(KX520);
        // One click must give exactly one rate signal carrying the code and one GA event, with no
        // extra signals from the button being checked.
        QSignalSpy rate(page.get(), &MainSettingWidget::sig_ChangeUSBReportRate);
        QSignalSpy ga(page.get(), &MainSettingWidget::sig_SendEventMessageToGA);
        page->reportRateButton(code)->click();
        QCOMPARE(rate.count(), 1);
        QCOMPARE(rate.first().first().toInt(), code);
        QCOMPARE(ga.count(), 1);
        QCOMPARE(ga.first(), gaEvent("操作事件", "改USB报告率", label));
    }

    // Codes coming from the mouse check the matching button without echoing a change back.
    void reportRateFromTheMouse()
    {
        auto page = makePage(KX520);
        QSignalSpy rate(page.get(), &MainSettingWidget::sig_ChangeUSBReportRate);
        for (int code = 0; code < 4; ++code) {
            page->slot_SetUSBReportRateOnPage(code);
            QVERIFY(page->reportRateButton(code)->isChecked());
        }
        // Sets a known rate first, so the bad codes below can be seen to leave it unchanged.
        page->slot_SetUSBReportRateOnPage(2);
        // Out-of-range codes (-1, 4 and 255) are ignored: code 2 stays checked and the other three
        // stay unchecked.
        for (int bad : {-1, 4, 255}) {
            page->slot_SetUSBReportRateOnPage(bad);
            QVERIFY(page->reportRateButton(2)->isChecked());
            for (int other : {0, 1, 3})
                QVERIFY(!page->reportRateButton(other)->isChecked());
        }
        // Showing values from the mouse must not emit sig_ChangeUSBReportRate, otherwise the value
        // read from the mouse would be written back to it.
        QCOMPARE(rate.count(), 0); // showing a value sends nothing back
    }

    // ---- buttons ---------------------------------------------------------------------------

    void changedButtonShowsItsAssignment_data()
    {
        QTest::addColumn<int>("changeType");
        QTest::addColumn<int>("trueValue");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("caption");
        // Columns: the change type and value as the coordinator reports them, the modifier, and
        // the caption the hotspot must then show.
        QTest::newRow("key with CTRL") << 29 << 0x41 << 1 << "Key: CTRL + A";
        QTest::newRow("key alone") << 29 << 0x0D << 0 << "Key: Enter";
        QTest::newRow("function") << 31 << 45 << 0 << "Function: CPI up";
        QTest::newRow("macro") << 33 << 0 << 0 << uiText(292);
        QTest::newRow("disabled") << 41 << -1 << 0 << uiText(291);
    }
    void changedButtonShowsItsAssignment()
    {
        QFETCH(int, changeType);
        QFETCH(int, trueValue);
        QFETCH(int, modifier);
        QFETCH(QString, caption);
        auto page = makePage(KX520);
        MyPushButton *h = page->hotspot(7);
        QSignalSpy open(page.get(), &MainSettingWidget::sig_showKeySettingDialog);

        // As the coordinator reports a changed button: "not original" first, then the value.
        page->slot_SetMouseButtonStyleSheetIsOriginal(false, 7);
        QVERIFY(!h->isUnchanged());
        QVERIFY(h->styleSheet().contains("hotspot/kx520/key_btn_changed.png"));
        page->slot_SetKeyTrueValue(7, changeType, trueValue, modifier);
        QCOMPARE(h->caption(), caption);
        // The caption is the catalogue's assignment text with runs of whitespace collapsed by
        // simplified().
        QCOMPARE(h->caption(), KeyCatalogue::assignmentText(changeType, trueValue, modifier).simplified());
        // While changed, the button's factory title moves into the tooltip so the caption can show
        // the assignment.
        QVERIFY(h->toolTip().contains(KeyCatalogue::buttonTitle(7, KX520)));
        h->click();
        QCOMPARE(open.count(), 1);
        // Clicking a changed hotspot opens the key dialog with its number and current assignment.
        QCOMPARE(open.takeFirst(), (Args{7, changeType, trueValue, modifier}));

        // Back to its factory function.
        page->slot_SetMouseButtonStyleSheetIsOriginal(true, 7);
        // Going back to the factory state restores the plain picture and the factory caption.
        QVERIFY(h->isUnchanged());
        QVERIFY(!h->styleSheet().contains("key_btn_changed"));
        QCOMPARE(h->caption(), KeyCatalogue::buttonTitle(7, KX520));
        h->click();
        // In the factory state the dialog gets -1 for type, value and modifier, meaning no
        // assignment.
        QCOMPARE(open.takeFirst(), (Args{7, -1, -1, -1}));
    }

    // A configuration load reports changed buttons by value only; another
    // configuration or model starts every hotspot from its factory state.
    void reportsWithoutNoticeAndResets()
    {
        auto page = makePage(KX520);
        // A value alone, with no "not original" notice first, is enough to mark the hotspot
        // changed and give it the new caption.
        page->slot_SetKeyTrueValue(8, 41, -1, 0);
        QVERIFY(!page->hotspot(8)->isUnchanged());
        QCOMPARE(page->hotspot(8)->caption(), uiText(291));
        // Hotspot 99 does not exist on the KX520; the call must neither crash nor change another
        // button.
        page->slot_SetKeyTrueValue(99, 29, 0x41, 0); // no such hotspot: ignored
        page->slot_SetMouseButtonStyleSheetIsOriginal(false, 3);

        // Choosing another configuration must clear both the value-only change on 8 and the
        // notice-only change on 3.
        page->setCurrentConfigure(3);
        QCOMPARE(page->currentConfigure(), 3);
        for (MyPushButton *h : page->hotspots()) {
            QVERIFY(h->isUnchanged());
            // After the reset every hotspot has change type -1, the same state the factory click
            // in the previous test reports.
            QCOMPARE(h->changeType(), -1);
        }
        page->slot_SetKeyTrueValue(8, 41, -1, 0);
        // A model switch also resets: hotspot 8 gets the RA440's factory title, not the KX520
        // caption or the old assignment.
        page->setMouseWidgetOnPage(RA440);
        QVERIFY(page->hotspot(8)->isUnchanged());
        QCOMPARE(page->hotspot(8)->caption(), KeyCatalogue::buttonTitle(8, RA440));
    }

    // Pointing at a caption lights its dot on the mouse.
    void hoverLightsTheDot()
    {
        auto page = makePage(KX520);
        MyPushButton *h = page->hotspot(6);
        // The hotspot reports hover as (entered, button number); the page uses it to change the
        // style of the matching dot.
        QSignalSpy hover(h, &MyPushButton::sig_ShowMouseLeftLabel);
        const QString before = page->keyLabel(6)->styleSheet();
        // Plain Enter and Leave events are sent straight to the button, so no real cursor or
        // window focus is needed.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(h, &enter);
        QCOMPARE(hover.takeFirst(), (Args{true, 6}));
        QVERIFY(page->keyLabel(6)->styleSheet() != before);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(h, &leave);
        QCOMPARE(hover.takeFirst(), (Args{false, 6}));
        // Leaving must restore the dot's exact style sheet, so hover leaves no trace.
        QCOMPARE(page->keyLabel(6)->styleSheet(), before);
    }

    // ---- CPI -------------------------------------------------------------------------------

    void lastEnabledLevelStaysOn()
    {
        auto page = makePage(KX520);
        QSignalSpy list(page.get(), &MainSettingWidget::sig_ChangeCPIListValue);
        // Only level 0 holds a value, so it is the last enabled level.
        page->slot_SetCpidListValueOnPage(Cpi{800, 0, 0, 0, 0, 0, 0});
        CPIForm *level0 = page->cpiArea()->form(0);
        // Clicking its checkbox would turn the last level off; the page refuses, keeps it checked
        // and sends no list.
        level0->checkBox()->click(); // the only level on
        QVERIFY(level0->checkBox()->isChecked());
        QVERIFY(level0->isCheckState());
        QCOMPARE(level0->returnValue(), 800);
        QCOMPARE(list.count(), 0);

        // With a second level holding 1600, turning that one off is allowed and sends the list
        // with level 1 set to zero.
        page->slot_SetCpidListValueOnPage(Cpi{800, 1600, 0, 0, 0, 0, 0});
        page->cpiArea()->form(1)->checkBox()->click();
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.first().first().value<Cpi>(), (Cpi{800, 0, 0, 0, 0, 0, 0}));
    }

    // A committed CPI value reaches the coordinator, and the gear state's owner is told.
    void committedValueTravelsAndIsKept()
    {
        auto page = makePage(KX520);
        GearHandle gear;
        // The gear state is loaded for configuration 2 of the KX520 from the temporary data root,
        // so it starts as default.
        page->setCurrentConfigure(2);
        page->setGearState(gear.load(KX520, 2));
        page->slot_SetCpidListValueOnPage(Cpi{800, 1600, 0, 0, 0, 0, 0});
        QSignalSpy level(page.get(), &MainSettingWidget::sig_ChangeCPIValue);
        QSignalSpy list(page.get(), &MainSettingWidget::sig_ChangeCPIListValue);
        QSignalSpy ga(page.get(), &MainSettingWidget::sig_SendEventMessageToGA);
        QSignalSpy gearChange(page.get(), &MainSettingWidget::sig_GearCurrentValueChanged);

        // One up step on level 1 moves 1600 to 1650, a step of 50, and counts as a committed
        // value.
        page->cpiArea()->form(1)->spinBox()->slot_UpButtonClicked();
        QCOMPARE(level.count(), 1);
        // The per-level signal carries the level index and the new value.
        QCOMPARE(level.first(), (Args{1, 1650}));
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.first().first().value<Cpi>(), (Cpi{800, 1650, 0, 0, 0, 0, 0}));
        QCOMPARE(ga.count(), 1);
        QCOMPARE(ga.first(), gaEvent("操作事件", "改CPI_SpinBox", QString()));
        // The kept value travels with the list, in the same message only.
        QCOMPARE(list.first().at(1).toInt(), 1);
        QCOMPARE(list.first().at(2).toInt(), 1650);
        // The page sends no separate gear signal for this change.
        QCOMPARE(gearChange.count(), 0);
        // The page never writes the file itself.
        QCOMPARE(GearHandle::getGearCurrentValue(gear.read(KX520, 2), 1),
                 GearHandle::getGearCurrentValue(gear.createDefault(KX520), 1));
    }

    // ---- pointer speed and wheel ------------------------------------------------------------

    void pointerSettingsRoundTrip()
    {
        // A desktop that keeps a screen per notch too (as Windows does), in memory.
        auto system = std::make_shared<MemoryPointerBackend>();
        // Start values that differ from the defaults, so reading them back proves the page asks
        // the backend.
        system->speedValue = 14;
        system->lines = 5;
        PointerSettings::setBackend(system);
        {
            auto page = makePage(KX520);
            // The new page reads speed 14, the lines-per-notch mode and 5 lines straight from the
            // backend, and hides the reason label since nothing is limited.
            QCOMPARE(page->pointSpeedSlider()->value(), 14);
            QVERIFY(page->pointSpeedSlider()->isEnabled());
            QVERIFY(page->linesPerNotchButton()->isChecked());
            QVERIFY(page->wheelSpinBox()->isEnabled());
            QCOMPARE(page->wheelSpinBox()->value(), 5);
            QVERIFY(page->pointerReasonLabel()->isHidden());

            // What the main window does with the page's requests.
            connect(page.get(), &MainSettingWidget::sig_SetPointSpeed, this,
                    [](int v) { QVERIFY(PointerSettings::setMouseSpeed(v)); });
            connect(page.get(), &MainSettingWidget::sig_SetTrolleySpeed, this,
                    [](int v) { QVERIFY(PointerSettings::setWheelScrollLines(v)); });
            QSignalSpy speed(page.get(), &MainSettingWidget::sig_SetPointSpeed);
            QSignalSpy wheel(page.get(), &MainSettingWidget::sig_SetTrolleySpeed);
            QSignalSpy ga(page.get(), &MainSettingWidget::sig_SendEventMessageToGA);

            // A click at value 6 emits one speed request and one GA event whose label is the value
            // as text.
            clickSliderAt(page->pointSpeedSlider(), 6);
            QCOMPARE(speed.count(), 1);
            QCOMPARE(speed.first().first().toInt(), 6);
            QCOMPARE(ga.takeFirst(), gaEvent("操作事件", "改指针速度", "6"));

            page->screenPerNotchButton()->click();
            // The screen-per-notch choice is sent as -1 lines and disables the line-count box.
            QCOMPARE(wheel.takeFirst().first().toInt(), -1);
            QVERIFY(!page->wheelSpinBox()->isEnabled());
            QCOMPARE(ga.takeFirst(),
                     (Args{QString::fromUtf8("UI事件"), uiText(183) + QString::fromUtf8("按钮"), "Normal", "Normal"}));
        }
        {
            // A second page reads what the first one wrote: speed 6 and one screen per notch.
            auto page = makePage(KX520);
            QCOMPARE(page->pointSpeedSlider()->value(), 6);
            QVERIFY(page->screenPerNotchButton()->isChecked());
            QVERIFY(!page->wheelSpinBox()->isEnabled());

            QSignalSpy wheel(page.get(), &MainSettingWidget::sig_SetTrolleySpeed);
            connect(page.get(), &MainSettingWidget::sig_SetTrolleySpeed, this,
                    [](int v) { QVERIFY(PointerSettings::setWheelScrollLines(v)); });
            // One screen per notch keeps no line count: the usual one is offered.
            QCOMPARE(page->wheelSpinBox()->value(), PointerSettings::kDefaultWheelLines);
            page->linesPerNotchButton()->click(); // sends the number the box holds
            QCOMPARE(wheel.takeFirst().first().toInt(), PointerSettings::kDefaultWheelLines);
            QVERIFY(page->wheelSpinBox()->isEnabled());
            // Changing the box sends the new count at once; the backend ends with speed 6 and 9
            // lines.
            page->wheelSpinBox()->setValue(9);
            QCOMPARE(wheel.takeFirst().first().toInt(), 9);
        }
        QCOMPARE(system->speedValue, 6);
        QCOMPARE(system->lines, 9);
        // Drops the memory backend so later tests do not use it.
        PointerSettings::setBackend(nullptr);
    }

    // Each desktop as the page shows it: what can be changed, and one line
    // saying why the rest cannot.
    void pointerControlsPerDesktop_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<bool>("speedOn");
        QTest::addColumn<bool>("linesOn");
        QTest::addColumn<int>("reason");
        // Each row: the desktop name, the tools the fake reports as installed, which controls are
        // on, and the uiText number of the reason line.
        QTest::newRow("GNOME") << "GNOME" << QStringList{"gsettings"} << true << false << 393;
        QTest::newRow("KDE") << "KDE" << QStringList{"kreadconfig5", "kwriteconfig5"} << true << true << 395;
        QTest::newRow("no desktop") << "XFCE" << QStringList{"gsettings"} << false << false << 392;
        QTest::newRow("GNOME without its tool") << "GNOME" << QStringList{} << false << false << 394;
    }
    void pointerControlsPerDesktop()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(QStringList, tools);
        QFETCH(bool, speedOn);
        QFETCH(bool, linesOn);
        QFETCH(int, reason);
        auto desktop = std::make_shared<FakeDesktopSettings>(tools);
        // A stored GNOME speed, so the GNOME row has a value to read; the test expects the slider
        // at 20 for GNOME and at 11 otherwise.
        desktop->values["org.gnome.desktop.peripherals.mouse/speed"] = "1.0";
        // The page gets whatever backend PointerSettings::backendFor picks for that desktop and
        // tool set.
        PointerSettings::setBackend(PointerSettings::backendFor(currentDesktop, desktop));
        auto page = makePage(KX520);
        QCOMPARE(page->pointSpeedSlider()->isEnabled(), speedOn);
        if (speedOn)
            QCOMPARE(page->pointSpeedSlider()->value(), currentDesktop == "GNOME" ? 20 : 11);
        QCOMPARE(page->linesPerNotchButton()->isEnabled(), linesOn);
        QCOMPARE(page->wheelSpinBox()->isEnabled(), linesOn);
        // No row offers screen per notch, so that choice is disabled on every desktop here, and
        // the reason line is always shown.
        QVERIFY(!page->screenPerNotchButton()->isEnabled());
        QVERIFY(!page->pointerReasonLabel()->isHidden());
        QCOMPARE(page->pointerReasonLabel()->text(), uiText(reason));
        // The heading tells these apart from the configuration's settings.
        auto *heading = page->findChild<QLabel *>("SystemPointerHeading");
        QVERIFY(heading);
        QCOMPARE(heading->text(), uiText(390));

        // A speed chosen on the page reaches the desktop, and is read back from it.
        if (speedOn) {
            connect(page.get(), &MainSettingWidget::sig_SetPointSpeed, this,
                    [](int v) { QVERIFY(PointerSettings::setMouseSpeed(v)); });
            clickSliderAt(page->pointSpeedSlider(), 4);
            // Reloading from the backend after the click shows that the value went to the desktop
            // and comes back as 4.
            page->loadSystemPointerSettings();
            QCOMPARE(page->pointSpeedSlider()->value(), 4);
        }
        PointerSettings::setBackend(nullptr);
    }

    // ---- screen image -----------------------------------------------------------------------

    void dotOnThePictureOpensTheDialogLikeItsCaption()
    {
        auto page = makePage(KX520);
        page->show();
        QSignalSpy open(page.get(), &MainSettingWidget::sig_showKeySettingDialog);
        // Gives hotspot 7 an assignment so the dialog arguments can be told apart from the factory
        // -1 values.
        page->slot_SetKeyTrueValue(7, 29, 0x41, 1);
        QLabel *dot = page->keyLabel(7);
        QVERIFY(dot->isVisible());
        // A left click on the dot sends the same arguments as clicking hotspot 7's caption.
        QTest::mouseClick(dot, Qt::LeftButton);
        QCOMPARE(open.count(), 1);
        QCOMPARE(open.takeFirst(), (Args{7, 29, 0x41, 1}));
        // Only the left button opens it.
        QTest::mouseClick(dot, Qt::RightButton);
        QCOMPARE(open.count(), 0);
    }

    void drawButtonOpensTheEditor()
    {
        auto page = makePage(KX520);
        QSignalSpy draw(page.get(), &MainSettingWidget::sig_showDrawDialog);
        QSignalSpy ga(page.get(), &MainSettingWidget::sig_SendEventMessageToGA);
        // One click gives one draw-dialog signal; the GA action is the button's text from
        // uiText(112) followed by the suffix.
        page->drawButton()->click();
        QCOMPARE(draw.count(), 1);
        QCOMPARE(ga.first().at(1).toString(), uiText(112) + QString::fromUtf8("按钮"));
    }

    // Developer aid: KX_MAINPAGE_SHOT=<folder> writes the page for a KX520 and
    // an RA440 in English and Chinese, with the style sheet the window uses.
    void screenshot()
    {
        // Skipped unless the variable names a folder, so normal test runs write no files.
        const QString dir = qEnvironmentVariable("KX_MAINPAGE_SHOT");
        if (dir.isEmpty())
            QSKIP("set KX_MAINPAGE_SHOT to a folder to write pictures");
        QDir().mkpath(dir);
        QFile qss(":/qss/qss/myStyle.qss");
        QVERIFY(qss.open(QIODevice::ReadOnly));
        const QString style = QString::fromUtf8(qss.readAll());
        // Language 1 is written as "en" and 0 as "zh"; each of the three models is drawn in both.
        for (int language : {1, 0}) {
            loadLanguage(language);
            for (int type : {KX520, RA440, KX420}) {
                // A host named like the main window's central widget, with its style sheet and
                // fixed size, so selectors on that name apply to the page.
                QWidget host;
                host.setObjectName("centralWidget");
                host.setStyleSheet(style);
                host.setFixedSize(MainSettingWidget::kWidth, MainSettingWidget::kHeight);
                auto *page = new MainSettingWidget(&host);
                page->setMouseWidgetOnPage(type);
                page->setCurrentConfigure(1);
                // The CPI lists per model differ in length; the KX520 list has seven entries and
                // the other two five, each with a zero level left off.
                const QMap<int, Cpi> levels = {{KX520, Cpi{800, 1600, 3200, 0, 8000, 0, 16000}},
                                               {RA440, Cpi{1000, 1500, 2000, 0, 5000}},
                                               {KX420, Cpi{800, 1200, 0, 3000, 6200}}};
                page->slot_SetCpidListValueOnPage(levels.value(type));
                page->slot_SetUSBReportRateOnPage(3);
                // One changed key and one function assignment, so the pictures show both the
                // changed and the factory hotspot looks.
                page->slot_SetMouseButtonStyleSheetIsOriginal(false, 7);
                page->slot_SetKeyTrueValue(7, 29, 0x41, 1);
                page->slot_SetKeyTrueValue(13, 31, 45, 0);
                host.show();
                const QString name =
                    QString("%1/mainpage_%2_%3.png").arg(dir, modelKey(type), language == 1 ? "en" : "zh");
                QVERIFY(host.grab().save(name));
            }
        }
        // Switches back to language 1, which the other tests' captions rely on.
        loadLanguage(1);
    }
};

// Creates the QApplication the widgets need and runs every private slot as a test.
QTEST_MAIN(TestMainSettingWidget)
#include "tst_mainsettingwidget.moc"
