// The lighting values the page and kxctl offer: each model's ranges, its zones,
// and why a value is refused.
#include "model/mousetype.h"
#include "protocol/lightsettings.h"

#include <QtTest>

namespace {
// The model type codes handed to the Lighting functions. The value 99 used below matches none of
// them and stands for a model the table does not know.
constexpr int KX420 = 2;
constexpr int KX410 = 4;
constexpr int VO410Z = 6;
constexpr int KX520 = 11;
constexpr int RA440 = 13;
} // namespace

class TestLightSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row names a model's type code, whether hasWheelLight should report a wheel light, and
    // the highest mode maxValue must give. Speed and degree are checked against the same shared
    // maxima in every row, so only the mode limit differs: 5 for KX410 and VO410Z, 4 for the rest.
    void rangesPerModel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("wheel");
        QTest::addColumn<int>("highestMode");
        QTest::newRow("KX420: two zones, modes 0..4") << KX420 << true << 4;
        QTest::newRow("KX410: two zones cycling together") << KX410 << true << 5;
        QTest::newRow("VO410Z: two zones cycling together") << VO410Z << true << 5;
        QTest::newRow("KX520: main light") << KX520 << false << 4;
        QTest::newRow("RA440: main light") << RA440 << false << 4;
        QTest::newRow("unknown code: nothing beyond the common") << 99 << false << 4;
    }
    void rangesPerModel()
    {
        QFETCH(int, type);
        QFETCH(bool, wheel);
        QFETCH(int, highestMode);
        QCOMPARE(Lighting::hasWheelLight(type), wheel);
        QCOMPARE(Lighting::maxValue(type, Lighting::Property::Mode), highestMode);
        QCOMPARE(Lighting::maxValue(type, Lighting::Property::Speed), Lighting::kBreathSpeedMax);
        QCOMPARE(Lighting::maxValue(type, Lighting::Property::Degree), Lighting::kDegreeMax);
    }

    // Only models that carry lightsTogether are checked. Each of them must have exactly two light
    // zones, and a failure prints the model's name.
    void togetherOnlyWhereBothZonesLight()
    {
        for (const ModelInfo &m : allModels())
            if (m.lightsTogether)
                QVERIFY2(m.lightZones == 2, m.name);
    }

    // refusal returns a reason text that is empty when the value is accepted. The column says
    // whether a reason is expected. Mode 5 passes on KX410 but not on KX420, matching their mode
    // limits. Speed 4 and degree 9 pass, while speed 5, degree 10 and a negative degree are
    // refused.
    void refusals_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("property");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("refused");
        // The properties are kept as ints so they fit the int column, and refusals casts them back
        // to Lighting::Property.
        const int mode = int(Lighting::Property::Mode), speed = int(Lighting::Property::Speed),
                  degree = int(Lighting::Property::Degree);
        QTest::newRow("mode 5 where it exists") << KX410 << mode << 5 << false;
        QTest::newRow("mode 5 where it does not") << KX420 << mode << 5 << true;
        QTest::newRow("negative") << KX420 << degree << -1 << true;
        QTest::newRow("slowest breathing") << KX520 << speed << 4 << false;
        QTest::newRow("family B's factory speed") << KX420 << speed << 5 << true;
        QTest::newRow("brightest") << KX520 << degree << 9 << false;
        QTest::newRow("past the brightest") << KX520 << degree << 10 << true;
    }
    void refusals()
    {
        QFETCH(int, type);
        QFETCH(int, property);
        QFETCH(int, value);
        QFETCH(bool, refused);
        QCOMPARE(!Lighting::refusal(type, Lighting::Property(property), value).isEmpty(), refused);
    }

    // speedForDisplay pulls a speed read from the mouse into the slider's range. A 2 stays 2,
    // while 5 and 255 both show as 4.
    void speedReadIsShownInTheSliderRange_data()
    {
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("shown");
        QTest::newRow("in range") << 2 << 2;
        QTest::newRow("family B's factory 5") << 5 << 4;
        QTest::newRow("a byte far out") << 255 << 4;
    }
    void speedReadIsShownInTheSliderRange()
    {
        QFETCH(int, read);
        QFETCH(int, shown);
        QCOMPARE(Lighting::speedForDisplay(read), shown);
    }

    // ranges writes the table's length through the pointer. rangeByName must hand back the table
    // entry itself, compared as a pointer, for each entry's own name, and null for an unknown name
    // such as "colour".
    void kxctlNamesEveryProperty()
    {
        int count = 0;
        const Lighting::Range *ranges = Lighting::ranges(&count);
        QCOMPARE(count, 3);
        for (int i = 0; i < count; ++i)
            QCOMPARE(Lighting::rangeByName(QLatin1String(ranges[i].name)), &ranges[i]);
        QVERIFY(!Lighting::rangeByName(QStringLiteral("colour")));
        QCOMPARE(Lighting::widestValue(Lighting::Property::Mode), int(Lighting::ModeTogether));
    }
};

QTEST_MAIN(TestLightSettings)
#include "tst_lightsettings.moc"
