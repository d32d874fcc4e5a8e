// The mouse cache file: what it keeps comes back as it was, and anything that
// is not exactly such a file (cut short, garbled, past its caps) reads as no
// cache at all, so it can never vouch for bytes it does not hold.
#include "storage/mousecache.h"
#include "storage/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestMouseCache : public QObject
{
    Q_OBJECT

    static MouseMemoryCache sample()
    {
        MouseMemoryCache c;
        c.identity = QByteArray("\x01identity", 9);
        c.entries.insert(0, QByteArray(4096, '\x15'));
        c.entries.insert(13, QByteArray(2, '\0'));
        return c;
    }

private Q_SLOTS:
    void roundTrip()
    {
        QTemporaryDir root;
        KxPaths::setDataRootOverride(root.path());
        QVERIFY(MouseCache::save(QStringLiteral("kx520"), sample()));
        const auto back = MouseCache::load(QStringLiteral("kx520"));
        QVERIFY(back);
        QCOMPARE(back->identity, sample().identity);
        QCOMPARE(back->entries, sample().entries);
        MouseCache::remove(QStringLiteral("kx520"));
        QVERIFY(!MouseCache::load(QStringLiteral("kx520")));
        KxPaths::setDataRootOverride(QString());
    }

    void damagedFilesReadAsNoCache_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray good = MouseCache::encode(sample());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << good.left(good.size() - 1);
        QTest::newRow("trailing bytes") << good + '\0';
        QTest::newRow("wrong magic") << QByteArray("XXXX") + good.mid(4);
        QByteArray version = good;
        version[4] = 9;
        QTest::newRow("other version") << version;
        QByteArray hugeIdentity = good;
        hugeIdentity[6] = char(0xFF); // identity length far past its cap
        hugeIdentity[7] = char(0xFF);
        QTest::newRow("identity past its cap") << hugeIdentity;
        MouseMemoryCache twice = sample();
        QByteArray dup = MouseCache::encode(twice);
        // Entry count says one more than there is.
        const int countAt = 4 + 2 + 4 + twice.identity.size();
        dup[countAt] = char(dup.at(countAt) + 1);
        QTest::newRow("count past the entries") << dup;
    }
    void damagedFilesReadAsNoCache()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!MouseCache::decode(data));
    }
};

QTEST_GUILESS_MAIN(TestMouseCache)
#include "tst_mousecache.moc"
