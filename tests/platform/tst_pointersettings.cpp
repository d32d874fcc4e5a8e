// The system pointer speed and wheel scrolling: the back end chosen per desktop,
// values set and read back through the desktop's own tools (a fake of them
// here), range checks, missing or broken tools, and no desktop at all.
#include "platform/pointersettings.h"

#include <QtTest>

#include "fakedesktopsettings.h"

#include <memory>

namespace {
// The keys as the fake stores them: a gsettings schema and key, and a KDE config file, group and
// key.
const char kGnomeSpeed[] = "org.gnome.desktop.peripherals.mouse/speed";
const char kKdeSpeed[] = "kcminputrc/Mouse/XLbInptPointerAcceleration";
const char kKdeWheel[] = "kdeglobals/KDE/WheelScrollLines";
} // namespace

Q_DECLARE_METATYPE(PointerLimit)

class TestPointerSettings : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeDesktopSettings> m_desktop;

    // A session of that desktop with those tools installed.
    void session(const QString &currentDesktop, const QStringList &tools)
    {
        // Each call makes a fresh fake with only the named tools installed. It then installs, as
        // the global backend, the one chosen for that desktop string, and every PointerSettings
        // call afterwards runs through this fake.
        m_desktop = std::make_shared<FakeDesktopSettings>(tools);
        PointerSettings::setBackend(PointerSettings::backendFor(currentDesktop, m_desktop));
    }
    // Keeps only the recorded commands that change a value (kwriteconfig and "gsettings set"), so
    // reads do not count as writes.
    QStringList writes() const
    {
        QStringList w;
        for (const QString &c : m_desktop->calls)
            if (c.startsWith("kwriteconfig") || c.startsWith("gsettings set"))
                w << c;
        return w;
    }

private Q_SLOTS:
    void init()
    {
#ifdef Q_OS_WIN
        // init runs before every test function, so on Windows each one is skipped.
        QSKIP("the system keeps these values on this platform");
#endif
    }
    // Drops the global backend after the last test, which releases the fake it holds.
    void cleanupTestCase() { PointerSettings::setBackend(nullptr); }

    // Rows with GNOME as an entry of the colon-separated list get the GNOME backend, which has a
    // speed but no wheel setting. KDE gets both settings. Xfce and an empty string get a backend
    // named "" whose limits both say NoDesktop.
    void backendChosenPerDesktop_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<PointerLimit>("speed");
        QTest::addColumn<PointerLimit>("wheel");
        QTest::newRow("GNOME") << "GNOME"
                               << "GNOME" << PointerLimit::None << PointerLimit::NotOnThisDesktop;
        QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME"
                                        << "GNOME" << PointerLimit::None << PointerLimit::NotOnThisDesktop;
        QTest::newRow("GNOME Classic") << "GNOME-Classic:GNOME"
                                       << "GNOME" << PointerLimit::None << PointerLimit::NotOnThisDesktop;
        QTest::newRow("KDE Plasma") << "KDE"
                                    << "KDE" << PointerLimit::None << PointerLimit::None;
        QTest::newRow("Xfce") << "XFCE"
                              << "" << PointerLimit::NoDesktop << PointerLimit::NoDesktop;
        QTest::newRow("none set") << ""
                                  << "" << PointerLimit::NoDesktop << PointerLimit::NoDesktop;
    }
    void backendChosenPerDesktop()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(QString, backend);
        QFETCH(PointerLimit, speed);
        QFETCH(PointerLimit, wheel);
        // Every tool is installed, so the limits depend on the desktop alone.
        session(currentDesktop, {"gsettings", "kreadconfig5", "kwriteconfig5"});
        // backend() is dereferenced even for Xfce and the empty string, so a backend object must
        // exist there too.
        QCOMPARE(PointerSettings::backend()->name(), backend);
        QCOMPARE(PointerSettings::speedLimit(), speed);
        QCOMPARE(PointerSettings::wheelLimit(), wheel);
        // Only Windows scrolls a screen per notch.
        QVERIFY(!PointerSettings::offersScreenPerNotch());
    }

    // The 1 to 20 speed scale maps onto GNOME's -1 to 1: speed 20 stores 1.0 and speed 1 stores
    // -1.0. Reading the speed converts back through speedFromDesktop.
    void gnomeSpeedSetAndReadBack()
    {
        session("ubuntu:GNOME", {"gsettings"});
        m_desktop->values[kGnomeSpeed] = "-0.5";
        // The fake holds the value as the string "-0.5", so mouseSpeed must parse it before
        // converting.
        QCOMPARE(PointerSettings::mouseSpeed(), PointerSettings::speedFromDesktop(-0.5));
        QVERIFY(PointerSettings::setMouseSpeed(20));
        QCOMPARE(m_desktop->values[kGnomeSpeed].toDouble(), 1.0);
        QCOMPARE(PointerSettings::mouseSpeed(), 20);
        QVERIFY(PointerSettings::setMouseSpeed(1));
        QCOMPARE(m_desktop->values[kGnomeSpeed].toDouble(), -1.0);
        QCOMPARE(PointerSettings::mouseSpeed(), 1);
        // Another program (the desktop's own settings) changed it: we show that.
        m_desktop->values[kGnomeSpeed] = "0.0";
        QCOMPARE(PointerSettings::mouseSpeed(), PointerSettings::speedFromDesktop(0.0));

        // GNOME keeps no lines per notch: nothing is read or written for it.
        m_desktop->calls.clear();
        // 0 is what wheelScrollLines gives where the desktop keeps no lines per notch.
        QCOMPARE(PointerSettings::wheelScrollLines(), 0);
        QVERIFY(!PointerSettings::setWheelScrollLines(5));
        QVERIFY(!PointerSettings::setWheelScrollLines(PointerSettings::kScreenPerNotch));
        QCOMPARE(m_desktop->calls, QStringList());
    }

    // The installed tools decide which kwriteconfig runs. With both 5 and 6 present, the 6 tools
    // must be used.
    void kdeSetAndReadBack_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("writer");
        QTest::newRow("Plasma 5") << QStringList{"kreadconfig5", "kwriteconfig5"} << "kwriteconfig5";
        QTest::newRow("Plasma 6") << QStringList{"kreadconfig6", "kwriteconfig6"} << "kwriteconfig6";
        QTest::newRow("both: the newer") << QStringList{"kreadconfig5", "kwriteconfig5", "kreadconfig6",
                                                        "kwriteconfig6"}
                                         << "kwriteconfig6";
    }
    void kdeSetAndReadBack()
    {
        QFETCH(QStringList, tools);
        QFETCH(QString, writer);
        session("KDE", tools);
        // Never set: the desktop's defaults (middle speed, three lines).
        QCOMPARE(PointerSettings::mouseSpeed(), PointerSettings::speedFromDesktop(0.0));
        QCOMPARE(PointerSettings::wheelScrollLines(), 3);

        // Speed 5 lies below the middle of the 1 to 20 scale, so KDE's acceleration value must
        // come out negative.
        QVERIFY(PointerSettings::setMouseSpeed(5));
        QVERIFY(m_desktop->values[kKdeSpeed].toDouble() < 0);
        QCOMPARE(PointerSettings::mouseSpeed(), 5);
        QVERIFY(PointerSettings::setWheelScrollLines(7));
        QCOMPARE(m_desktop->values[kKdeWheel], QString("7"));
        QCOMPARE(PointerSettings::wheelScrollLines(), 7);
        // The first write command must begin with the expected tool name and a space, which proves
        // which version ran.
        QVERIFY(writes().first().startsWith(writer + " "));
        // Plasma scrolls by lines only.
        QVERIFY(!PointerSettings::setWheelScrollLines(PointerSettings::kScreenPerNotch));
        QCOMPARE(PointerSettings::wheelScrollLines(), 7);
    }

    // Xfce has no backend. Reads give -1 for speed and 0 lines, both sets fail, and the fake sees
    // no command at all, reads included.
    void noDesktopChangesNothing()
    {
        session("XFCE", {"gsettings", "kreadconfig5", "kwriteconfig5"});
        QCOMPARE(PointerSettings::mouseSpeed(), -1);
        QCOMPARE(PointerSettings::wheelScrollLines(), 0);
        QVERIFY(!PointerSettings::setMouseSpeed(10));
        QVERIFY(!PointerSettings::setWheelScrollLines(3));
        // Not even stored somewhere for show.
        QCOMPARE(m_desktop->calls, QStringList());
        QCOMPARE(PointerSettings::mouseSpeed(), -1);
    }

    // Speeds 0, 21 and -1 lie outside the 1 to 20 range and are tried on both desktops. Line
    // counts 0, 101 and -2 are tried on KDE, which accepts 3 and 7 elsewhere.
    void outOfRangeChangesNothing_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<bool>("speed");
        QTest::addColumn<int>("value");
        for (const char *desktop : {"GNOME", "KDE"}) {
            for (int v : {0, 21, -1})
                QTest::addRow("%s speed %d", desktop, v) << desktop << true << v;
        }
        for (int v : {0, 101, -2})
            QTest::addRow("KDE lines %d", v) << "KDE" << false << v;
    }
    void outOfRangeChangesNothing()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(bool, speed);
        QFETCH(int, value);
        session(currentDesktop, {"gsettings", "kreadconfig5", "kwriteconfig5"});
        // The GNOME speed is made readable, so a refusal there can only come from the range check.
        m_desktop->values[kGnomeSpeed] = "0.25";
        if (speed)
            QVERIFY(!PointerSettings::setMouseSpeed(value));
        else
            QVERIFY(!PointerSettings::setWheelScrollLines(value));
        // Reads may happen, but no write command may reach the fake.
        QCOMPARE(writes(), QStringList());
    }

    // A tool that is missing, broken, or prints what is no number: the value is
    // unknown (and the page says so) rather than a made-up default.
    void unreadableSettings_data()
    {
        // When the tool is missing, the limit is Unreadable. When the tool fails, the key is
        // absent or the value is not a number, the limit stays None but the speed reads as -1.
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<PointerLimit>("limit");
        QTest::newRow("GNOME without gsettings") << "GNOME" << QStringList{} << false << "" << PointerLimit::Unreadable;
        QTest::newRow("GNOME, gsettings fails")
            << "GNOME" << QStringList{"gsettings"} << true << "0.0" << PointerLimit::None;
        QTest::newRow("GNOME, no such key") << "GNOME" << QStringList{"gsettings"} << false << "" << PointerLimit::None;
        QTest::newRow("KDE without its tools")
            << "KDE" << QStringList{"kreadconfig5"} << false << "" << PointerLimit::Unreadable;
        QTest::newRow("KDE, tool fails") << "KDE" << QStringList{"kreadconfig5", "kwriteconfig5"} << true << ""
                                         << PointerLimit::None;
        QTest::newRow("KDE, damaged value")
            << "KDE" << QStringList{"kreadconfig5", "kwriteconfig5"} << false << "fast" << PointerLimit::None;
    }
    void unreadableSettings()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(QStringList, tools);
        QFETCH(bool, failing);
        QFETCH(QString, stored);
        QFETCH(PointerLimit, limit);
        session(currentDesktop, tools);
        m_desktop->failing = failing;
        // The same text goes under both desktops' keys, so one row layout serves GNOME and KDE. An
        // empty string leaves both keys unset.
        if (!stored.isEmpty()) {
            m_desktop->values[kGnomeSpeed] = stored;
            m_desktop->values[kKdeSpeed] = stored;
        }
        QCOMPARE(PointerSettings::speedLimit(), limit);
        QCOMPARE(PointerSettings::mouseSpeed(), -1);
        // The set is checked only when the limit is not None or the tool fails. Rows with working
        // tools and a missing or damaged value leave setMouseSpeed unchecked.
        if (limit != PointerLimit::None || failing)
            QVERIFY(!PointerSettings::setMouseSpeed(10));
    }

    // A desktop value of -1 gives speed 1 and 1 gives 20. Values beyond either end clamp to that
    // end.
    void speedScale_data()
    {
        QTest::addColumn<double>("desktop");
        QTest::addColumn<int>("speed");
        QTest::newRow("slowest") << -1.0 << 1;
        QTest::newRow("fastest") << 1.0 << 20;
        QTest::newRow("below the range") << -3.0 << 1;
        QTest::newRow("above the range") << 7.0 << 20;
    }
    void speedScale()
    {
        QFETCH(double, desktop);
        QFETCH(int, speed);
        // Every value in kMinSpeed..kMaxSpeed is then sent to the desktop scale and back and must
        // land on the same step.
        QCOMPARE(PointerSettings::speedFromDesktop(desktop), speed);
        // Every step of ours survives the trip through the desktop's scale.
        for (int s = PointerSettings::kMinSpeed; s <= PointerSettings::kMaxSpeed; ++s)
            QCOMPARE(PointerSettings::speedFromDesktop(PointerSettings::speedToDesktop(s)), s);
    }

    void systemWheelValues_data()
    {
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<int>("lines");
        // The all-ones system value is the page scroll and maps to -1 lines. Ordinary counts pass
        // through unchanged.
        QTest::newRow("page scroll") << 0xFFFFFFFFu << -1;
        QTest::newRow("3 lines") << 3u << 3;
        QTest::newRow("100 lines") << 100u << 100;
    }
    void systemWheelValues()
    {
        QFETCH(quint32, raw);
        QFETCH(int, lines);
        QCOMPARE(PointerSettings::wheelLinesFromSystem(raw), lines);
        // The conversion must also be exact the other way: -1 goes back to 0xFFFFFFFF.
        QCOMPARE(PointerSettings::wheelLinesToSystem(lines), raw);
    }
};

QTEST_GUILESS_MAIN(TestPointerSettings)
#include "tst_pointersettings.moc"
