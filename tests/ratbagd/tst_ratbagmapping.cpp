// KX settings in the ratbag vocabulary and back, without a bus: what each
// button assignment reads as, what each ratbag action becomes, the key codes
// of both worlds, and the unit conversions of the lights.
#include "kxratbagd/ratbagmapping.h"
#include "model/mousetype.h"

#include <QtTest>

using namespace RatbagMap;

// Registers ButtonChange with the meta-type system so that QTest::addColumn<ButtonChange> and
// QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(ButtonChange)

class TstRatbagMapping : public QObject
{
    Q_OBJECT

    static int type(const char *key) { return mouseTypeForKey(QLatin1String(key)); }

private Q_SLOTS:
    // Each row pairs a Linux input key code with the virtual-key code it must map to. Both
    // directions are checked, so every row has to be a one-to-one pair; a code that two keys share
    // would fail one of the two comparisons.
    void linuxKeysAndVirtualKeysRoundTrip_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("vk");
        QTest::newRow("A") << 30u << 0x41;
        QTest::newRow("C") << 46u << 0x43;
        QTest::newRow("1") << 2u << 0x31;
        QTest::newRow("F5") << 63u << 0x74;
        QTest::newRow("Enter") << 28u << 0x0D;
        QTest::newRow("Space") << 57u << 0x20;
    }
    void linuxKeysAndVirtualKeysRoundTrip()
    {
        QFETCH(uint, code);
        QFETCH(int, vk);
        QCOMPARE(virtualKeyOfLinuxKey(code), vk);
        QCOMPARE(linuxKeyOfVirtualKey(vk), code);
    }

    // Every row uses a four-value ButtonChange and the expected ratbag action type, value and
    // number of macro events. All rows are read against the "kx520" mouse type.
    void assignmentsReadAsRatbagActions_data()
    {
        QTest::addColumn<ButtonChange>("change");
        QTest::addColumn<uint>("type");
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("events");
        // The restored result depends on the first value of the change: 4 gives ratbag button 1, 5
        // gives button 3, and 11 has no ratbag word at all.
        QTest::newRow("factory left") << ButtonChange{4, CT_Restore, 0, 0} << uint(ActionButton) << 1u << 0;
        QTest::newRow("factory middle") << ButtonChange{5, CT_Restore, 0, 0} << uint(ActionButton) << 3u << 0;
        QTest::newRow("factory wheel: no ratbag word")
            << ButtonChange{11, CT_Restore, 0, 0} << uint(ActionUnknown) << 0u << 0;
        QTest::newRow("right click") << ButtonChange{9, CT_RightClick, 0xF1, 0} << uint(ActionButton) << 2u << 0;
        // CT_CpiDown is passed as the value of a CT_Function change, which is how this row expects
        // the mouse to report it, and it reads as the resolution-down special.
        QTest::newRow("CPI down as the mouse reports it")
            << ButtonChange{9, CT_Function, CT_CpiDown, 0} << uint(ActionSpecial) << uint(SpecialResolutionDown) << 0;
        QTest::newRow("profile cycle") << ButtonChange{9, CT_ProfileLoop, 0, 0} << uint(ActionSpecial)
                                       << uint(SpecialProfileCycleUp) << 0;
        QTest::newRow("disabled") << ButtonChange{9, CT_Disabled, 0, 0} << uint(ActionNone) << 0u << 0;
        // Ctrl down, C down, C up, Ctrl up.
        QTest::newRow("ctrl+c") << ButtonChange{9, CT_Key, 0x43, 1} << uint(ActionMacro) << 0u << 4;
        // A media assignment has no ratbag equivalent, so it reads as ActionUnknown with no events
        // rather than being forced into a near match.
        QTest::newRow("media key: no ratbag word")
            << ButtonChange{9, CT_Mute, 0xE2, 0} << uint(ActionUnknown) << 0u << 0;
    }
    void assignmentsReadAsRatbagActions()
    {
        QFETCH(ButtonChange, change);
        QFETCH(uint, type);
        QFETCH(uint, value);
        QFETCH(int, events);
        // Here `this->` is required, because the fetched local `type` hides the static helper of
        // the same name.
        const Action a = actionOf(change, this->type("kx520"));
        QCOMPARE(a.type, type);
        QCOMPARE(a.value, value);
        QCOMPARE(a.events.size(), events);
    }

    // What is written back is what is read: every action a button reads as
    // becomes the same action again.
    void keyActionsBecomeTheSameAssignment()
    {
        // The change goes through actionOf and then back through changeFor for the same button 10
        // and mouse type. QCOMPARE then relies on ButtonChange equality, so every one of its
        // values must survive the trip.
        const ButtonChange ctrlC{10, CT_Key, 0x43, 1};
        ButtonChange back;
        QString error;
        QVERIFY2(changeFor(10, type("kx520"), actionOf(ctrlC, type("kx520")), &back, &error), qPrintable(error));
        QCOMPARE(back, ctrlC);
    }

    // Every row builds a raw Action and names a fragment that the refusal message must contain.
    // Only containment is checked, so the messages may word things more fully.
    void actionsTheMiceCannotTakeAreRefused_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<uint>("value");
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<QString>("why");
        QTest::newRow("button 9") << uint(ActionButton) << 9u << QList<Event>() << "not button 9";
        // kSpecialBase + 2 is a special value that this mapping has no assignment for.
        QTest::newRow("wheel left") << uint(ActionSpecial) << kSpecialBase + 2 << QList<Event>() << "no such special";
        QTest::newRow("pause") << uint(ActionMacro) << 0u
                               << QList<Event>{{MacroPress, 30}, {MacroRelease, 30}, {MacroWait, 100}} << "pauses";
        // Two separate key taps in a row are refused. The nested Ctrl+C form with four events that
        // actionOf produces is accepted, as keyActionsBecomeTheSameAssignment shows.
        QTest::newRow("two keys") << uint(ActionMacro) << 0u
                                  << QList<Event>{{MacroPress, 30},
                                                  {MacroRelease, 30},
                                                  {MacroPress, 48},
                                                  {MacroRelease, 48}}
                                  << "several keys";
        QTest::newRow("held key") << uint(ActionMacro) << 0u << QList<Event>{{MacroPress, 30}} << "released";
        QTest::newRow("empty macro") << uint(ActionMacro) << 0u << QList<Event>() << "no key";
        QTest::newRow("unknown type") << 7u << 0u << QList<Event>() << "action type 7";
    }
    void actionsTheMiceCannotTakeAreRefused()
    {
        QFETCH(uint, type);
        QFETCH(uint, value);
        QFETCH(QList<Event>, events);
        QFETCH(QString, why);
        Action a;
        a.type = type;
        a.value = value;
        a.events = events;
        ButtonChange change;
        QString error;
        // Every row asks for button 8 of the kx520. The call must return false, and the error text
        // is what tells the rows apart.
        QVERIFY(!changeFor(8, this->type("kx520"), a, &change, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    void reportRatesAreTheFourTheMiceTake()
    {
        // The list order fixes the indices: 500 Hz is index 2 and 1000 Hz is index 3. A rate
        // outside the list gives -1, and an index outside the list gives 0 Hz.
        QCOMPARE(reportRates(), (QList<uint>{125, 250, 500, 1000}));
        QCOMPARE(rateIndex(500), 2);
        QCOMPARE(rateIndex(333), -1);
        QCOMPARE(rateHz(3), 1000u);
        QCOMPARE(rateHz(-1), 0u);
    }

    void lightUnitsRoundTrip()
    {
        // Degrees 0 to 9 must come back unchanged through brightness, and the top degree 9 lands
        // on the full 255.
        for (int degree = 0; degree <= 9; ++degree)
            QCOMPARE(degreeOf(brightnessOf(degree)), degree);
        QCOMPARE(brightnessOf(9), 255u);
        for (int speed = 0; speed <= 4; ++speed)
            QCOMPARE(speedOf(durationOf(speed)), speed);
        // A duration far beyond any speed's still maps to the slowest end, speed 4, instead of
        // falling outside the 0 to 4 range.
        QCOMPARE(speedOf(100000), 4);
        for (uint mode : {uint(LedOff), uint(LedOn), uint(LedCycle), uint(LedBreathing)})
            QCOMPARE(ledModeOf(kxModeOf(mode)), mode);
        QVERIFY(ledModes(type("kx520")).contains(uint(LedBreathing)));
    }
};

// Runs the tests under a QCoreApplication without a GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstRatbagMapping)
#include "tst_ratbagmapping.moc"
