// The smoothing of battery readings from a wireless mouse.
#include "device/batteryfilter.h"

#include <QtTest>

class TestBatteryFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row feeds its readings one at a time. The filter first needs three close readings to
    // settle. After that, a change is shown only when five readings in a row stand apart from the
    // shown value, as the rows below trace.
    void sequences_data()
    {
        // Readings in, and what is shown after each (-1: nothing).
        QTest::addColumn<QList<int>>("readings");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("settles on three close readings") << QList<int>{50, 51, 50} << QList<int>{-1, -1, 50};
        // Zeros never settle the filter, yet each one gives the same fixed value at once, so a
        // lost reading is never shown as an empty battery.
        QTest::newRow("three zeros: no valid reading") << QList<int>{0, 0, 0} << QList<int>{103, 103, 103};
        // From 50, the readings 60 to 64 are five outliers. Their four highest are 64, 63, 62 and
        // 61, so 61 is shown on the fifth.
        QTest::newRow("five outliers: the fourth highest wins")
            << QList<int>{50, 51, 50, 60, 61, 62, 63, 64} << QList<int>{-1, -1, 50, -1, -1, -1, -1, 61};
        QTest::newRow("small steps are ignored")
            << QList<int>{70, 70, 70, 72, 68, 71} << QList<int>{-1, -1, 70, -1, -1, -1};
        // The 40 between the outliers restarts their count, so the four that follow never reach
        // five.
        QTest::newRow("a steady reading clears the outliers")
            << QList<int>{40, 40, 40, 45, 46, 40, 47, 48, 49, 50} << QList<int>{-1, -1, 40, -1, -1, -1, -1, -1, -1, -1};
        QTest::newRow("falling level, signed difference")
            << QList<int>{80, 80, 80, 70, 69, 68, 67, 66} << QList<int>{-1, -1, 80, -1, -1, -1, -1, 67};
        QTest::newRow("scattered readings never settle") << QList<int>{10, 20, 30, 40} << QList<int>{-1, -1, -1, -1};
        // Values above 100 are shown at once, with no settling and no outlier count.
        QTest::newRow("charging states pass through")
            << QList<int>{50, 50, 50, 101, 102, 101} << QList<int>{-1, -1, 50, 101, 102, 101};
    }
    void sequences()
    {
        QFETCH(QList<int>, readings);
        QFETCH(QList<int>, shown);
        BatteryFilter filter;
        for (int i = 0; i < readings.size(); ++i) {
            const auto out = filter.feed(DWORD(readings[i]));
            // A feed with nothing to show maps to -1, the marker used in the row's column.
            QCOMPARE(out ? int(*out) : -1, shown[i]);
        }
    }

    void settlingAgainAfterAFailure()
    {
        BatteryFilter filter;
        for (int v : {50, 50, 50})
            filter.feed(DWORD(v));
        QVERIFY(!filter.isSettling());
        // After setSettling the filter needs three close readings again. The last two 50s still
        // count, so the third 20 is the first to be shown.
        filter.setSettling();
        QVERIFY(!filter.feed(20)); // (50, 50, 20): not yet
        QVERIFY(!filter.feed(20));
        QCOMPARE(*filter.feed(20), DWORD(20));
    }
};

QTEST_GUILESS_MAIN(TestBatteryFilter)
#include "tst_batteryfilter.moc"
