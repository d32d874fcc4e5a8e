// The pointer speed and wheel scrolling kept by the platform layer: defaults,
// range checks, what survives a restart, damaged and unwritable settings files.
#include "platform/pointersettings.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

class TestPointerSettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    QTemporaryDir m_other;

    // What the next start would read: switching the data root away and back
    // makes the layer load the file again.
    void simulateRestart()
    {
        KxPaths::setDataRootOverride(m_other.path());
        PointerSettings::mouseSpeed();
        KxPaths::setDataRootOverride(m_root->path());
    }

    QVariant storedValue(const QString &key) const
    {
        QSettings ini(systemIniPath(), QSettings::IniFormat);
        return ini.value(key);
    }

private Q_SLOTS:
    void initTestCase()
    {
        PointerSettings::setStoreFile([] { return systemIniPath(); });
    }
    void init()
    {
        if (PointerSettings::isSystemSetting() && qstrcmp(QTest::currentTestFunction(), "systemWheelValues") != 0)
            QSKIP("the system keeps these values on this platform");
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        KxPaths::setDataRootOverride(m_root->path());
    }
    void cleanupTestCase() { KxPaths::setDataRootOverride(QString()); }

    void defaultsWithoutFile()
    {
        QCOMPARE(PointerSettings::mouseSpeed(), PointerSettings::kDefaultSpeed);
        QCOMPARE(PointerSettings::wheelScrollLines(), PointerSettings::kDefaultWheelLines);
        QVERIFY2(!QFile::exists(systemIniPath()), "reading must not create the file");
    }

    void valuesSurviveARestart()
    {
        QVERIFY(PointerSettings::setMouseSpeed(17));
        QVERIFY(PointerSettings::setWheelScrollLines(PointerSettings::kScreenPerNotch));
        QCOMPARE(storedValue("POINTER/mouseSpeed").toInt(), 17);
        QCOMPARE(storedValue("POINTER/wheelScrollLines").toInt(), -1);
        simulateRestart();
        QCOMPARE(PointerSettings::mouseSpeed(), 17);
        QCOMPARE(PointerSettings::wheelScrollLines(), PointerSettings::kScreenPerNotch);

        QVERIFY(PointerSettings::setWheelScrollLines(7));
        simulateRestart();
        QCOMPARE(PointerSettings::wheelScrollLines(), 7);
    }

    void outOfRangeChangesNothing_data()
    {
        QTest::addColumn<bool>("speed");
        QTest::addColumn<int>("value");
        QTest::newRow("speed 0") << true << 0;
        QTest::newRow("speed 21") << true << 21;
        QTest::newRow("speed -1") << true << -1;
        QTest::newRow("lines 0") << false << 0;
        QTest::newRow("lines 101") << false << 101;
        QTest::newRow("lines -2") << false << -2;
    }
    void outOfRangeChangesNothing()
    {
        QFETCH(bool, speed);
        QFETCH(int, value);
        QVERIFY(PointerSettings::setMouseSpeed(5));
        QVERIFY(PointerSettings::setWheelScrollLines(9));
        if (speed)
            QVERIFY(!PointerSettings::setMouseSpeed(value));
        else
            QVERIFY(!PointerSettings::setWheelScrollLines(value));
        QCOMPARE(PointerSettings::mouseSpeed(), 5);
        QCOMPARE(PointerSettings::wheelScrollLines(), 9);
        simulateRestart();
        QCOMPARE(PointerSettings::mouseSpeed(), 5);
        QCOMPARE(PointerSettings::wheelScrollLines(), 9);
    }

    void damagedValuesReadAsDefaults_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("lines");
        QTest::newRow("text") << "fast"
                              << "many";
        QTest::newRow("out of range") << "99"
                                      << "-7";
        QTest::newRow("empty") << ""
                               << "";
    }
    void damagedValuesReadAsDefaults()
    {
        QFETCH(QString, speed);
        QFETCH(QString, lines);
        {
            QVERIFY(QDir().mkpath(m_root->path() + "/system"));
            QSettings ini(systemIniPath(), QSettings::IniFormat);
            ini.setValue("POINTER/mouseSpeed", speed);
            ini.setValue("POINTER/wheelScrollLines", lines);
        }
        simulateRestart();
        QCOMPARE(PointerSettings::mouseSpeed(), PointerSettings::kDefaultSpeed);
        QCOMPARE(PointerSettings::wheelScrollLines(), PointerSettings::kDefaultWheelLines);
    }

    // The account details share the file; changing the pointer keeps them and
    // the file stays readable by its owner only.
    void sharesTheFileWithTheAccount()
    {
        OperateToken token;
        token.SetToken(QStringLiteral("secret-token"));
        QVERIFY(QFile::setPermissions(systemIniPath(), QFile::permissions(systemIniPath()) | QFileDevice::ReadOther));
        QVERIFY(PointerSettings::setMouseSpeed(12));
        QCOMPARE(token.GetToken(), QStringLiteral("secret-token"));
        QCOMPARE(QFile::permissions(systemIniPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    // "system" is a file here, so nothing can be stored: the call says so and
    // the value still holds for this run.
    void unwritableRootKeepsTheValueForThisRun()
    {
        QFile blocker(m_root->path() + "/system");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!PointerSettings::setMouseSpeed(4));
        QCOMPARE(PointerSettings::mouseSpeed(), 4);
        QVERIFY(!PointerSettings::setWheelScrollLines(PointerSettings::kScreenPerNotch));
        QCOMPARE(PointerSettings::wheelScrollLines(), PointerSettings::kScreenPerNotch);
    }

    // A pipe would block QSettings for good; a folder is no settings file.
    void nonRegularFileIsNeitherReadNorWritten_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("pipe") << true;
        QTest::newRow("folder") << false;
    }
    void nonRegularFileIsNeitherReadNorWritten()
    {
        QFETCH(bool, pipe);
        QVERIFY(QDir().mkpath(m_root->path() + "/system"));
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(systemIniPath()).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(systemIniPath()));
        QCOMPARE(PointerSettings::mouseSpeed(), PointerSettings::kDefaultSpeed);
        QVERIFY(!PointerSettings::setMouseSpeed(12));
        QCOMPARE(PointerSettings::mouseSpeed(), 12); // still holds for this run
        QVERIFY(!QFileInfo(systemIniPath()).isFile());
        QCOMPARE(QFileInfo(systemIniPath()).isDir(), !pipe);
    }

    // The program has the storage layer prepare each write: a link is refused
    // and the file is owner-only from its creation.
    void preparedWritesRefuseLinks()
    {
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("victim");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        PointerSettings::setStoreFile(
            [] { return systemIniPath(); },
            [](const QString &path) { return KxSafeFile::prepareWrite(path, KxSafeFile::Access::OwnerOnly); });
        QVERIFY(PointerSettings::setMouseSpeed(6));
        QCOMPARE(QFile::permissions(systemIniPath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(QFile::remove(systemIniPath()));
        QVERIFY(QFile::link(victim, systemIniPath()));
        QVERIFY(!PointerSettings::setMouseSpeed(7));
        PointerSettings::setStoreFile([] { return systemIniPath(); });
        QVERIFY(QFileInfo(systemIniPath()).isSymLink());
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious"));
    }

    void systemWheelValues_data()
    {
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<int>("lines");
        QTest::newRow("page scroll") << 0xFFFFFFFFu << -1;
        QTest::newRow("3 lines") << 3u << 3;
        QTest::newRow("100 lines") << 100u << 100;
    }
    void systemWheelValues()
    {
        QFETCH(quint32, raw);
        QFETCH(int, lines);
        QCOMPARE(PointerSettings::wheelLinesFromSystem(raw), lines);
        QCOMPARE(PointerSettings::wheelLinesToSystem(lines), raw);
    }
};

QTEST_GUILESS_MAIN(TestPointerSettings)
#include "tst_pointersettings.moc"
