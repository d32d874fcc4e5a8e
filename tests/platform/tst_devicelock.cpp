// The per-mouse lock: one program at a time across processes, any number of
// nested holds within one. Another process is played by util-linux's flock(1)
// on the same lock file.
#include "platform/devicelock.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Every test uses m_dir as the lock directory, set through KX_LOCK_DIR before DeviceLock is first
// asked for it.
class TstDeviceLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_flock;

    // Where DeviceLock is expected to put a key's lock file; flock(1) must lock this same file for
    // its answer to say anything about the program's lock.
    QString lockFile(const QString &key) const { return m_dir.filePath(QStringLiteral("kxconfig-%1.lock").arg(key)); }

    // Whether another process could take the lock now.
    bool freeForOthers(const QString &key) const
    {
        QProcess p;
        // With -n flock gives up at once instead of waiting, and runs true only when it got the
        // lock, so exit code 0 means the lock was free.
        p.start(m_flock, {QStringLiteral("-n"), lockFile(key), QStringLiteral("true")});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("KX_LOCK_DIR", m_dir.path().toLocal8Bit());
        QCOMPARE(DeviceLock::directory(), m_dir.path());
        m_flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        // A skip in initTestCase skips every test of the class.
        if (m_flock.isEmpty())
            QSKIP("flock(1) from util-linux is not installed");
    }

    void keysNameTheDevice_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("one product") << DeviceLock::keyForProduct(0x1209, 0x0002)
                                     << DeviceLock::keyForProduct(0x1209, 0x0002) << true;
        QTest::newRow("cable and receiver")
            << DeviceLock::keyForProduct(0x1209, 0x0002) << DeviceLock::keyForProduct(0x1209, 0x0003) << false;
        // An absolute and a relative spelling of one file must give the same key.
        QTest::newRow("state file, two spellings")
            << DeviceLock::keyForStateFile(QDir::current().filePath(QStringLiteral("m.state")))
            << DeviceLock::keyForStateFile(QStringLiteral("./m.state")) << true;
        QTest::newRow("two state files") << DeviceLock::keyForStateFile(QStringLiteral("a.state"))
                                         << DeviceLock::keyForStateFile(QStringLiteral("b.state")) << false;
    }
    void keysNameTheDevice()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(a == b, same);
    }

    void aHoldKeepsOtherProgramsOutUntilItEnds()
    {
        const QString key = DeviceLock::keyForProduct(0x1209, 0x0002);
        {
            DeviceLockHold hold(key);
            QVERIFY(hold.held());
            QVERIFY(!freeForOthers(key));
            // A transaction inside the program's own goes straight through and
            // does not end the outer one.
            {
                // A second hold on the same key in the same process succeeds at once, and its end
                // leaves the outer hold in place.
                DeviceLockHold inner(key, 0);
                QVERIFY(inner.held());
            }
            QVERIFY(!freeForOthers(key));
        }
        QVERIFY(freeForOthers(key));
    }

    void aMouseAnotherProgramHoldsIsRefusedAfterTheWait()
    {
        const QString key = DeviceLock::keyForProduct(0x1209, 0x0020);
        // The other program holds the lock until its input closes.
        QProcess other;
        // Without -n flock waits for the lock and holds it while cat runs; cat ends when its input
        // is closed further down.
        other.start(m_flock, {lockFile(key), QStringLiteral("cat")});
        QVERIFY(other.waitForStarted());
        // Polled, since flock may not yet have the lock right after it starts.
        QTRY_VERIFY(!freeForOthers(key));
        {
            DeviceLockHold hold(key, 0);
            QVERIFY(!hold.held());
            QVERIFY2(hold.error().contains(QLatin1String("busy with another program")), qPrintable(hold.error()));
        }
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(60000));
        // Once the other process has ended, the same key can be held again.
        DeviceLockHold hold(key, 0);
        QVERIFY(hold.held());
    }

    void anEmptyKeyHoldsNothing()
    {
        // An empty key still reports held().
        DeviceLockHold hold(QString(), 0);
        QVERIFY(hold.held());
    }
};

QTEST_GUILESS_MAIN(TstDeviceLock)
#include "tst_devicelock.moc"
