// The lighting page on its own: which controls each model gets, what the mouse
// holds as the page shows it, and every choice as the signal the coordinator
// receives (zone flag first, then the value).
#include "model/mousetype.h"
#include "pages/colorwheel.h"
#include "pages/lightsettingwidget.h"
#include "pages/moveslider.h"
#include "protocol/lightsettings.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
using Args = QList<QVariant>;

// Mouse type numbers as given to setMouseType; the data rows below choose each model's controls by
// these values.
constexpr int KX420 = 2;
constexpr int KX410 = 4;
constexpr int VO410Z = 6;
constexpr int KX520 = 11;
constexpr int RA440 = 13;

// Builds one zone's record, narrowing each value through BYTE. For example, zoneOf(2, 1, 3,
// RGBColor(10, 20, 30)) gives mode 2, speed 1, degree 3 and that colour.
LightZone zoneOf(int mode, int speed, int degree, COLORREF color)
{
    // Value-initialised, so any field not set below is zero.
    LightZone z{};
    z.lightMode = BYTE(mode);
    z.breathSpeed = BYTE(speed);
    z.lightDegree = BYTE(degree);
    // All three colour slots get the same colour, so the tests can read any of them.
    for (int i = 0; i < 3; ++i)
        z.colors[i] = color;
    return z;
}

// zone[0] is the wheel zone, whose signals carry the flag true; zone[1] is the main light, with
// the flag false, as the tests below confirm.
LightColorParam record(const LightZone &wheel, const LightZone &main)
{
    LightColorParam p{};
    p.zone[0] = wheel;
    p.zone[1] = main;
    return p;
}

// Sends the press synchronously and without a release; the button is given as both the changed
// button and the held buttons. pos is in the widget's own coordinates.
void pressAt(QWidget *w, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Every signal toward the coordinator, in the order they were sent.
struct Spies {
    // Built only after makePage has shown the record, so the set-up itself is never counted.
    explicit Spies(LightSettingWidget *page)
        : color(page, &LightSettingWidget::sig_MouseColor),
          mode(page, &LightSettingWidget::sig_MouseLightMode),
          degree(page, &LightSettingWidget::sig_MouseContinueLightDegree),
          speed(page, &LightSettingWidget::sig_MouseBreathSpeed),
          power(page, &LightSettingWidget::sig_powerSaving)
    {
    }
    // Includes power saving, unlike zoneSignals.
    int count() const { return color.count() + mode.count() + degree.count() + speed.count() + power.count(); }
    // Grouped by kind rather than kept in sending order; every list's first argument is the zone
    // flag. Power is left out because its only argument is the switch state.
    QList<Args> zoneSignals() const { return color + mode + degree + speed; }
    // Declared in the same order as the initialiser list, so each spy is built on the signal named
    // for it.
    QSignalSpy color, mode, degree, speed, power;
};
} // namespace

// Lets value<QList<COLORREF>>() unpack the colour argument that the spies record.
Q_DECLARE_METATYPE(QList<COLORREF>)

class TestLightSettingWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<LightSettingWidget> makePage(int mouseType, const LightColorParam &param = LightColorParam{})
    {
        // The type is set first so the right controls exist before the record is shown, and show()
        // comes last so isVisible() reports each control's real visibility.
        auto page = std::make_unique<LightSettingWidget>();
        page->setMouseType(mouseType);
        page->slot_SetLightParameter(param);
        page->show();
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Loads the pictures and style resources the page's buttons draw from.
        Q_INIT_RESOURCE(kxpictures);
        Q_INIT_RESOURCE(resources);
        // Registers the shared types that the signals carry, so QSignalSpy can record them.
        registerSharedMetaTypes();
        loadLanguage(1);
        // Stops early with a clear message if the translation texts are missing, because the power
        // switch texts are compared against them.
        QVERIFY2(!uiText(382).isEmpty(), "Language/translate.json was not built beside the program");
    }

    // ---- controls per model -----------------------------------------------------------

    void modelDecidesWhichControlsShow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("zones");
        QTest::addColumn<bool>("together");
        QTest::addColumn<bool>("power");
        // Columns: zone buttons shown, together box shown, power switch shown.
        QTest::newRow("KX420: two zones") << KX420 << true << false << false;
        QTest::newRow("KX410: two zones cycling together") << KX410 << true << true << false;
        QTest::newRow("VO410Z: two zones cycling together") << VO410Z << true << true << false;
        QTest::newRow("KX520: main light and power saving") << KX520 << false << false << true;
        QTest::newRow("RA440: main light only") << RA440 << false << false << false;
    }
    // Also checks that a two-zone page opens on the wheel zone, with its button checked.
    void modelDecidesWhichControlsShow()
    {
        QFETCH(int, type);
        QFETCH(bool, zones);
        QFETCH(bool, together);
        QFETCH(bool, power);
        auto page = makePage(type);
        QCOMPARE(page->wheelZoneButton()->isVisible(), zones);
        QCOMPARE(page->logoZoneButton()->isVisible(), zones);
        QCOMPARE(page->togetherBox()->isVisible(), together);
        QCOMPARE(page->powerSwitch()->isVisible(), power);
        // Two zones open on the wheel's; one zone is the main light.
        QCOMPARE(page->currentZoneIsWheel(), zones);
        QCOMPARE(page->wheelZoneButton()->isChecked(), zones);
    }

    // ---- showing what the mouse holds ---------------------------------------------------

    void showsTheZoneItIsOn()
    {
        // The wheel zone is mode 2, speed 1, degree 3, colour 10/20/30; the main light is mode 1,
        // speed 4, degree 7, colour 200/100/0.
        const LightColorParam p = record(zoneOf(2, 1, 3, RGBColor(10, 20, 30)), zoneOf(1, 4, 7, RGBColor(200, 100, 0)));
        auto page = makePage(KX420, p);
        Spies spies(page.get());
        QVERIFY(page->modeButton(2)->isChecked());
        // The breath slider runs against the speed: slider = 4 − speed, so speed 1 shows as 3.
        QCOMPARE(page->breathSlider()->value(), 3);
        QCOMPARE(page->degreeSlider()->value(), 3);
        QCOMPARE(page->rgbSlider(0)->value(), 10);
        QCOMPARE(page->rgbValueLabel(2)->text(), QStringLiteral("30"));

        // Switching zones reloads every control from zone[1]: speed 4 shows as slider 0 and green
        // shows as 100.
        page->logoZoneButton()->click();
        QVERIFY(!page->currentZoneIsWheel());
        QVERIFY(page->logoZoneButton()->isChecked());
        QVERIFY(!page->wheelZoneButton()->isChecked());
        QVERIFY(page->modeButton(1)->isChecked());
        QCOMPARE(page->breathSlider()->value(), 0);
        QCOMPARE(page->degreeSlider()->value(), 7);
        QCOMPARE(page->degreeValueLabel()->text(), QStringLiteral("7"));
        QCOMPARE(page->rgbSlider(1)->value(), 100);
        // Showing is not choosing: nothing goes to the mouse.
        QCOMPARE(spies.count(), 0);
    }

    void unknownModeShowsNoModeChosen()
    {
        // First shows a known mode, so a mode button is checked before the unknown mode 0x40 has
        // to clear it.
        auto page = makePage(KX520, record(LightZone{}, zoneOf(2, 0, 0, 0)));
        page->slot_SetLightParameter(record(LightZone{}, zoneOf(0x40, 0, 0, 0)));
        for (int mode = Lighting::ModeOff; mode <= Lighting::ModeColourCycle; ++mode)
            QVERIFY(!page->modeButton(mode)->isChecked());
    }

    // Speed 5 would put the slider at 4 − 5 = −1, so it is shown at 0. Switching zones back and
    // forth must not write that clamped value into the record.
    void speedOutsideTheSliderIsShownClampedAndNotWritten()
    {
        // Family B's factory records hold speed 5, slower than the slider goes.
        auto page = makePage(KX420, record(zoneOf(2, 5, 9, 0), zoneOf(2, 5, 9, 0)));
        Spies spies(page.get());
        QCOMPARE(page->breathSlider()->value(), 0);
        page->logoZoneButton()->click();
        page->wheelZoneButton()->click();
        QCOMPARE(spies.count(), 0);
        QCOMPARE(int(page->lightParameter().zone[0].breathSpeed), 5);
    }

    // ---- modes --------------------------------------------------------------------------

    void eachModeButtonSendsItsMode_data()
    {
        QTest::addColumn<int>("mode");
        for (int mode = Lighting::ModeOff; mode <= Lighting::ModeColourCycle; ++mode)
            QTest::newRow(qPrintable(QStringLiteral("mode %1").arg(mode))) << mode;
    }
    void eachModeButtonSendsItsMode()
    {
        QFETCH(int, mode);
        auto page = makePage(KX420);
        Spies spies(page.get());
        // The main light is chosen first, so the sent flag is false and zone[1] holds the mode.
        page->logoZoneButton()->click();
        page->modeButton(mode)->click();
        QCOMPARE(spies.mode.count(), 1);
        QCOMPARE(spies.mode.at(0), (Args{false, mode}));
        QCOMPARE(int(page->lightParameter().zone[1].lightMode), mode);
    }

    // Both zones in mode 5 opens with the together box checked. Choosing a single mode sends the
    // main zone first, then the wheel, and the box unchecks.
    void kx410LeavesCyclingTogetherMainZoneFirst()
    {
        auto page = makePage(KX410, record(zoneOf(5, 0, 0, 0), zoneOf(5, 0, 0, 0)));
        QVERIFY(page->togetherBox()->isChecked());
        QVERIFY(page->currentZoneIsWheel());
        Spies spies(page.get());
        page->modeButton(Lighting::ModeSteady)->click();
        QCOMPARE(spies.mode.count(), 2);
        QCOMPARE(spies.mode.at(0), (Args{false, 1}));
        QCOMPARE(spies.mode.at(1), (Args{true, 1}));
        QVERIFY(!page->togetherBox()->isChecked());
        QCOMPARE(int(page->lightParameter().zone[0].lightMode), 1);
        QCOMPARE(int(page->lightParameter().zone[1].lightMode), 1);
    }

    void togetherBoxSetsBothZones_data()
    {
        QTest::addColumn<bool>("check");
        QTest::addColumn<int>("mode");
        QTest::newRow("checked: together") << true << 5;
        QTest::newRow("unchecked: each cycles on its own") << false << 4;
    }
    void togetherBoxSetsBothZones()
    {
        QFETCH(bool, check);
        QFETCH(int, mode);
        // Starts from the opposite state, so one click on the box checks it (both zones to 5) or
        // unchecks it (both zones to 4).
        const int before = check ? 4 : 5;
        auto page = makePage(KX410, record(zoneOf(before, 0, 0, 0), zoneOf(before, 0, 0, 0)));
        Spies spies(page.get());
        page->togetherBox()->click();
        QCOMPARE(page->togetherBox()->isChecked(), check);
        QCOMPARE(spies.mode.count(), 2);
        // Here the wheel is sent first, then the main zone: the reverse of leaving cycling through
        // a mode button.
        QCOMPARE(spies.mode.at(0), (Args{true, mode}));
        QCOMPARE(spies.mode.at(1), (Args{false, mode}));
        // The colour-cycle button stays checked whether the zones get 5 or 4.
        QVERIFY(page->modeButton(Lighting::ModeColourCycle)->isChecked());
    }

    // ---- one-zone models ----------------------------------------------------------------

    void familyAEverySignalIsForTheMainLight()
    {
        // On a model with one zone, each of the five changes below must carry the main-light flag
        // false.
        auto page = makePage(KX520, record(zoneOf(0, 0, 0, 0), zoneOf(1, 2, 5, RGBColor(1, 2, 3))));
        QVERIFY(page->wheelZoneButton()->isHidden());
        QVERIFY(page->logoZoneButton()->isHidden());
        Spies spies(page.get());
        page->modeButton(Lighting::ModeBreathing)->click();
        page->paletteButton(3)->click();
        page->breathSlider()->setValue(1);
        // setValue alone sends nothing; the release handler is called directly to send the change.
        page->breathSlider()->slot_MoveSliderValueChange();
        page->degreeSlider()->setValue(6);
        page->degreeSlider()->slot_MoveSliderValueChange();
        page->rgbSlider(1)->slot_MoveSliderValueChange();
        // Five signals: mode, palette colour, speed, degree and the slider colour.
        QCOMPARE(spies.zoneSignals().size(), 5);
        for (const Args &a : spies.zoneSignals())
            QCOMPARE(a.at(0).toBool(), false);
    }

    // ---- colour -------------------------------------------------------------------------

    void paletteButtonSendsItsColour_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<uint>("color");
        // Expected values put red in the low byte, green in the next and blue in the third, as the
        // row names give: 124 + 252·256 is red 124, green 252.
        QTest::newRow("1: lawn green") << 1 << uint(124 + 252 * 256);
        QTest::newRow("12: blue") << 12 << uint(255 * 65536);
        QTest::newRow("19: deep sky blue") << 19 << uint(191 * 256 + 255 * 65536);
        QTest::newRow("25: red") << 25 << 255u;
    }
    void paletteButtonSendsItsColour()
    {
        QFETCH(int, button);
        QFETCH(uint, color);
        auto page = makePage(KX420);
        Spies spies(page.get());
        page->paletteButton(button)->click();
        QCOMPARE(spies.color.count(), 1);
        // The flag is true because a KX420 page opens on the wheel zone.
        QCOMPARE(spies.color.at(0).at(0).toBool(), true);
        // A colour goes out as a one-element list.
        QCOMPARE(spies.color.at(0).at(1).value<QList<COLORREF>>(), QList<COLORREF>{color});
        QCOMPARE(uint(page->lightParameter().zone[0].colors[0]), color);
    }

    void colourWheelClickGivesTheColourThere_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("expected");
        // Hue by angle counter-clockwise from three o'clock, saturation 222 at radius 60.
        QTest::newRow("centre: white") << QPoint(69, 69) << QColor(255, 255, 255);
        QTest::newRow("three o'clock: red") << QPoint(129, 69) << QColor(255, 33, 33);
        QTest::newRow("240 degrees: blue") << QPoint(39, 121) << QColor(33, 33, 255);
    }
    void colourWheelClickGivesTheColourThere()
    {
        QFETCH(QPoint, point);
        QFETCH(QColor, expected);
        auto page = makePage(KX520);
        Spies spies(page.get());
        pressAt(page->colorWheel(), point);
        QCOMPARE(spies.color.count(), 1);
        // The expected colour is packed the same way the page sends it.
        const COLORREF sent = RGBColor(BYTE(expected.red()), BYTE(expected.green()), BYTE(expected.blue()));
        QCOMPARE(spies.color.at(0).at(1).value<QList<COLORREF>>(), QList<COLORREF>{sent});
        QCOMPARE(page->rgbSlider(0)->value(), expected.red());
        QCOMPARE(page->rgbSlider(2)->value(), expected.blue());
    }

    void colourWheelIgnoresOutsideAndOtherButtons()
    {
        auto page = makePage(KX520);
        Spies spies(page.get());
        // (2, 2) lies about 95 px from the centre, outside the wheel's radius of 60.
        pressAt(page->colorWheel(), QPoint(2, 2));
        pressAt(page->colorWheel(), QPoint(69, 69), Qt::RightButton);
        QCOMPARE(spies.color.count(), 0);
    }

    void rgbSlidersSendAllThreeOnRelease()
    {
        auto page = makePage(KX520);
        Spies spies(page.get());
        // Moving the sliders only updates the number labels; the colour is sent once, on release,
        // as the three values together.
        page->rgbSlider(0)->setValue(10);
        page->rgbSlider(1)->setValue(20);
        page->rgbSlider(2)->setValue(30);
        // Moving only updates the number.
        QCOMPARE(page->rgbValueLabel(1)->text(), QStringLiteral("20"));
        QCOMPARE(spies.color.count(), 0);
        page->rgbSlider(2)->slot_MoveSliderValueChange();
        QCOMPARE(spies.color.count(), 1);
        QCOMPARE(spies.color.at(0).at(1).value<QList<COLORREF>>(), QList<COLORREF>{RGBColor(10, 20, 30)});
    }

    // ---- speed and brightness -----------------------------------------------------------

    void breathingSliderRunsAgainstTheMouseSpeed_data()
    {
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("speed");
        QTest::newRow("slowest end sends the mouse's slowest") << 0 << 4;
        QTest::newRow("middle") << 2 << 2;
        QTest::newRow("fastest end sends 0") << 4 << 0;
        // −3 is clamped to the slider's end at 0, so 4 − 0 = 4 is sent.
        QTest::newRow("past the end is kept in range") << -3 << 4;
    }
    void breathingSliderRunsAgainstTheMouseSpeed()
    {
        QFETCH(int, slider);
        QFETCH(int, speed);
        auto page = makePage(KX420);
        Spies spies(page.get());
        page->slot_BreathSliderChange(slider);
        QCOMPARE(spies.speed.count(), 1);
        // The flag is true because the page opens on the KX420's wheel zone.
        QCOMPARE(spies.speed.at(0), (Args{true, speed}));
        QCOMPARE(int(page->lightParameter().zone[0].breathSpeed), speed);
    }

    void brightnessIsKeptInRange_data()
    {
        QTest::addColumn<int>("released");
        QTest::addColumn<int>("sent");
        // Brightness is clamped to 0..9 before it is sent.
        QTest::newRow("12 sends 9") << 12 << 9;
        QTest::newRow("below 0 sends 0") << -1 << 0;
        QTest::newRow("in range as it is") << 6 << 6;
    }
    void brightnessIsKeptInRange()
    {
        QFETCH(int, released);
        QFETCH(int, sent);
        auto page = makePage(KX520);
        Spies spies(page.get());
        page->slot_ContinueLightSliderChange(released);
        QCOMPARE(spies.degree.count(), 1);
        QCOMPARE(spies.degree.at(0), (Args{false, sent}));
    }

    void keyboardChangesAreSent_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("degree");
        QTest::newRow("right arrow") << int(Qt::Key_Right) << 6;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 4;
        QTest::newRow("end") << int(Qt::Key_End) << 9;
    }
    void keyboardChangesAreSent()
    {
        QFETCH(int, key);
        QFETCH(int, degree);
        // Starting from degree 5, Right gives 6, PageDown 4 and End the top value 9. A keyboard
        // change is sent at once, with no release needed.
        auto page = makePage(KX520, record(LightZone{}, zoneOf(1, 0, 5, 0)));
        Spies spies(page.get());
        QTest::keyClick(page->degreeSlider(), Qt::Key(key));
        QCOMPARE(spies.degree.count(), 1);
        QCOMPARE(spies.degree.at(0), (Args{false, degree}));

        // Speed 0 sits at slider 4; Left moves it to 3, which sends speed 4 − 3 = 1.
        QTest::keyClick(page->breathSlider(), Qt::Key_Left);
        QCOMPARE(spies.speed.count(), 1);
        QCOMPARE(spies.speed.at(0), (Args{false, 1}));
    }

    // ---- power saving -------------------------------------------------------------------

    void powerSwitchSendsAndShowsItsState()
    {
        auto page = makePage(KX520);
        Spies spies(page.get());
        // A click sends the new state and switches the label to its checked text.
        page->powerSwitch()->click();
        QCOMPARE(spies.power.count(), 1);
        QCOMPARE(spies.power.at(0), (Args{true}));
        QCOMPARE(page->powerSwitch()->text(), uiText(388));
        // The mouse's state is shown, not sent back.
        page->slot_ChangePowerButton(false);
        QVERIFY(!page->powerSwitch()->isChecked());
        QCOMPARE(page->powerSwitch()->text(), uiText(389));
        QCOMPARE(spies.power.count(), 1);
    }
};

// Creates the application the widgets need and runs each private slot as a test, with its _data
// rows.
QTEST_MAIN(TestLightSettingWidget)
#include "tst_lightsettingwidget.moc"
