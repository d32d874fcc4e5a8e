// CPI page state files (CpiSetting.json).
#include "storage/gearhandle.h"
#include "storage/jsonhandle.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A missing or unopenable file reads as an empty array, so a test cannot tell it apart from an
// empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folder first, because init removes ConfigFiles. A failing QVERIFY here only
// returns from this helper, although QTest still records the failure.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A missing or non-array "GearData" yields an empty array, which is why the size checks below
// catch damaged level lists.
QJsonArray levels(const QJsonObject &o) { return o.value("GearData").toArray(); }
} // namespace

// All tests share one temporary root. init wipes ConfigFiles before each test function and each
// data row, so no test sees another's files.
class TestGearHandle : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // A single GearHandle is reused across tests; each call is given its mouse type and profile
    // number explicitly.
    GearHandle m_gear;

private Q_SLOTS:
    // Redirects every storage path into the temporary root. Draining the damaged-file notices left
    // by earlier tests lets the notice counts below start at zero.
    void init()
    {
        QVERIFY(m_root.isValid());
        KxPaths::setDataRootOverride(m_root.path());
        QDir(m_root.path() + "/ConfigFiles").removeRecursively();
        JsonHandle::takeDamagedFileNotices();
    }

    // Rows give a mouse type number and the "GearVariable" flag its defaults must carry; types 14
    // and 3 are the ones stored as false.
    void defaults_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("gearVariable");
        QTest::newRow("KX520") << 11 << true;
        QTest::newRow("RU520VO") << 15 << true;
        QTest::newRow("VA440R") << 7 << true;
        QTest::newRow("ZA430") << 14 << false;
        QTest::newRow("KX510") << 3 << false;
    }
    void defaults()
    {
        QFETCH(int, type);
        QFETCH(bool, gearVariable);
        // writeDefault returns the object it wrote. The checks confirm that the file parses back
        // to the same object and is written compactly, with no spaces.
        const QJsonObject o = m_gear.writeDefault(type, 2);
        const QString path = currentCpiSettingFilePath(type, 2);
        QCOMPARE(QJsonDocument::fromJson(readAll(path)).object(), o);
        QVERIFY(!readAll(path).contains(' '));
        QCOMPARE(o.value("GearVariable"), QJsonValue(gearVariable));
        QCOMPARE(levels(o).size(), 7);
        for (int i = 0; i < 7; ++i) {
            const QJsonObject level = levels(o).at(i).toObject();
            // Defaults have seven levels with positions counted from 1, so index i holds position
            // i + 1, value 0 and enable as the integer 1, not a boolean.
            QCOMPARE(level, (QJsonObject{{"GearPosition", i + 1}, {"GearCurrentValue", 0}, {"GearEnable", 1}}));
            QCOMPARE(GearHandle::getGearCurrentValue(o, i), 0);
        }
        QCOMPARE(m_gear.read(type, 2), o);
    }

    void setValueRewritesWholeFile()
    {
        // The object passed by reference is updated in place, and the whole file is rewritten from
        // it. Disabling level 0 first makes "before" differ from the plain defaults, so an
        // untouched level that got reset would show up.
        QJsonObject shared = m_gear.writeDefault(11, 1);
        QVERIFY(m_gear.setGearEnable(11, 1, shared, 0, false));
        const QJsonObject before = m_gear.read(11, 1);
        QVERIFY(m_gear.setGearCurrentValue(11, 1, shared, 3, 5));
        const QJsonObject after = m_gear.read(11, 1);
        QCOMPARE(after, shared);
        QCOMPARE(GearHandle::getGearCurrentValue(after, 3), 5);
        for (int i = 0; i < 7; ++i)
            if (i != 3)
                QCOMPARE(levels(after).at(i), levels(before).at(i));
        // Changing a value leaves that level's enable as the integer 1 from the defaults; only
        // setGearEnable turns it into a boolean.
        QCOMPARE(levels(after).at(3).toObject().value("GearEnable"), QJsonValue(1));
        QCOMPARE(after.value("GearVariable"), QJsonValue(true));
    }

    void enableIsStoredAsBoolean()
    {
        QJsonObject shared = m_gear.writeDefault(14, 3);
        // setGearEnable stores a JSON boolean, true or false, while level 4, never touched, keeps
        // the integer 1 from the defaults.
        QVERIFY(m_gear.setGearEnable(14, 3, shared, 6, false));
        QVERIFY(m_gear.setGearEnable(14, 3, shared, 5, true));
        const QJsonArray stored = levels(m_gear.read(14, 3));
        QCOMPARE(stored.at(6).toObject().value("GearEnable"), QJsonValue(false));
        QCOMPARE(stored.at(5).toObject().value("GearEnable"), QJsonValue(true));
        QCOMPARE(stored.at(4).toObject().value("GearEnable"), QJsonValue(1));
    }

    void outOfRangeLevelChangesNothing()
    {
        QJsonObject shared = m_gear.writeDefault(11, 1);
        const QJsonObject copy = shared;
        const QByteArray file = readAll(currentCpiSettingFilePath(11, 1));
        // Indices run from 0 to 6, so 7 is one past the end and -1 is below it. Both calls are
        // refused and leave the object and the file bytes exactly as they were. The getter answers
        // 0 for index 9 instead of failing.
        QVERIFY(!m_gear.setGearCurrentValue(11, 1, shared, 7, 5));
        QVERIFY(!m_gear.setGearEnable(11, 1, shared, -1, false));
        QCOMPARE(shared, copy);
        QCOMPARE(readAll(currentCpiSettingFilePath(11, 1)), file);
        QCOMPARE(GearHandle::getGearCurrentValue(shared, 9), 0);
    }

    void unreadableFileIsEmptyObject_data()
    {
        QTest::addColumn<QByteArray>("content");
        // These three rows give a document that does not parse, a valid array that is not an
        // object, and raw bytes that are not text.
        QTest::newRow("unparsable") << QByteArray("{\"GearData\":[");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("binary") << QByteArray("\x01\x02\xff\x00", 4);
    }
    void unreadableFileIsEmptyObject()
    {
        QFETCH(QByteArray, content);
        const QString path = currentCpiSettingFilePath(11, 4);
        writeRaw(path, content);
        // read returns an empty object for every row, and every level value then reads as 0.
        QJsonObject shared = m_gear.read(11, 4);
        QVERIFY(shared.isEmpty());
        for (int i = 0; i < 7; ++i)
            QCOMPARE(GearHandle::getGearCurrentValue(shared, i), 0);
        // Without "GearData" enabling a level does nothing at all.
        QVERIFY(!m_gear.setGearEnable(11, 4, shared, 2, false));
        QCOMPARE(readAll(path), content);
        // Setting a value recreates the defaults first.
        QVERIFY(m_gear.setGearCurrentValue(11, 4, shared, 2, 1600));
        const QJsonObject stored = m_gear.read(11, 4);
        QCOMPARE(stored, shared);
        QCOMPARE(levels(stored).size(), 7);
        QCOMPARE(GearHandle::getGearCurrentValue(stored, 2), 1600);
        QCOMPARE(levels(stored).at(1).toObject().value("GearPosition"), QJsonValue(2));
    }

    void damagedGearDataIsRecreated()
    {
        // The "GearData" list here has only one level. Enabling index 4 still succeeds because the
        // list is recreated at seven levels first. An object with no "GearData" at all, as above,
        // is refused instead.
        QJsonObject shared{{"GearVariable", true}, {"GearData", QJsonArray{QJsonObject{{"GearPosition", 1}}}}};
        QVERIFY(m_gear.setGearEnable(11, 5, shared, 4, false));
        QCOMPARE(levels(shared).size(), 7);
        QCOMPARE(levels(m_gear.read(11, 5)).at(4).toObject().value("GearEnable"), QJsonValue(false));
    }

    // read has no side effects, while load with the same arguments writes defaults for a missing
    // or damaged file and reports success through ok.
    void readCreatesNothingAndLoadRecreates()
    {
        const QString path = currentCpiSettingFilePath(12, 1);
        QVERIFY(m_gear.read(12, 1).isEmpty());
        QVERIFY(!QFileInfo::exists(path));

        // Selecting the profile: a missing file is replaced by the defaults.
        bool ok = false;
        QJsonObject shared = m_gear.load(12, 1, &ok);
        QVERIFY(ok);
        QCOMPARE(shared, m_gear.createDefault(12));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(m_gear.setGearCurrentValue(12, 1, shared, 0, 800));
        QCOMPARE(GearHandle::getGearCurrentValue(m_gear.load(12, 1), 0), 800);

        // Deleted again: selecting the profile recreates the defaults.
        QVERIFY(QFile::remove(path));
        // After load recreates the file, read returns the defaults from disk, which proves load
        // wrote them and did not only return them.
        QCOMPARE(m_gear.load(12, 1), m_gear.createDefault(12));
        QCOMPARE(m_gear.read(12, 1), m_gear.createDefault(12));

        // Damaged: recreated as well.
        writeRaw(path, "{\"GearData\":7}");
        QCOMPARE(m_gear.load(12, 1), m_gear.createDefault(12));
        QCOMPARE(m_gear.read(12, 1), m_gear.createDefault(12));
    }

    void damagedFileIsKeptAsideBeforeDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // Each row pairs damaged content with a fragment of the reason its notice must give.
        QTest::newRow("not JSON") << QByteArray("{\"GearData\":[") << "not valid JSON";
        QTest::newRow("array") << QByteArray("[1,2]") << "not a JSON object";
        QTest::newRow("levels are a number") << QByteArray(R"({"GearData":7})") << "GearData";
        QTest::newRow("one level") << QByteArray(R"({"GearData":[{"GearPosition":1}]})") << "GearData";
        // The padding alone is kMaxJsonFileBytes long, so together with the wrapper the file is
        // larger than the limit. It is refused before parsing even though it is valid JSON.
        QByteArray big = "{\"GearData\":[],\"Pad\":\"";
        big.append(QByteArray(int(KxSafeFile::kMaxJsonFileBytes), 'x'));
        big.append("\"}");
        QTest::newRow("over the size limit") << big << "larger than";
    }
    void damagedFileIsKeptAsideBeforeDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = currentCpiSettingFilePath(11, 2);
        writeRaw(path, content);
        bool ok = false;
        // Every kind of damage ends the same way: load returns the defaults, sets ok, and leaves
        // them on disk for read.
        QCOMPARE(m_gear.load(11, 2, &ok), m_gear.createDefault(11));
        QVERIFY(ok);
        QCOMPARE(m_gear.read(11, 2), m_gear.createDefault(11));

        const QList<DamagedFileNotice> notices = JsonHandle::takeDamagedFileNotices();
        // There is exactly one notice per damaged file. Its kept copy is named after
        // CpiSetting.json with an 8-digit and a 6-digit stamp, and it holds the damaged bytes
        // unchanged.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().path, path);
        QVERIFY2(notices.first().reason.contains(reason), qPrintable(notices.first().reason));
        QVERIFY(
            QRegularExpression("/CpiSetting\\.json\\.damaged-\\d{8}-\\d{6}$").match(notices.first().keptAs).hasMatch());
        QCOMPARE(readAll(notices.first().keptAs), content);
        // Two files remain in the folder: the new default file and the kept copy. No temporary
        // file is left behind.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files).size(), 2);
    }

    void failedWriteIsReported()
    {
        // A folder where the file should be cannot be replaced.
        QVERIFY(QDir().mkpath(currentCpiSettingFilePath(11, 6)));
        bool ok = true;
        m_gear.writeDefault(11, 6, &ok);
        QVERIFY(!ok);
        QVERIFY(!m_gear.write(11, 6, QJsonObject{{"a", 1}}));
        QVERIFY(QFileInfo(currentCpiSettingFilePath(11, 6)).isDir());
    }
};

// Runs without a GUI; the .moc include is needed for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestGearHandle)
#include "tst_gearhandle.moc"
