// The screen of a mouse: which models have one, how a picture becomes its
// one-bit image, each family's page layout, bounded picture files and the
// pending picture that replaces a configuration's only once the mouse has it.
#include "protocol/screenpicture.h"
#include "storage/paths.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace ScreenPicture;

namespace {
// Builds an opaque RGB32 picture of one colour, the input most cases start from.
QImage filled(const QSize &size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A dot counts as lit when its grey level is at least 128, the same cut toScreenImage is expected
// to make.
bool lit(const QImage &screen, int x, int y) { return qGray(screen.pixel(x, y)) >= 128; }

// Gives an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestScreenPicture : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;

private Q_SLOTS:
    // Runs before every test function. Each one gets a fresh temporary data root, so pictures
    // saved by one test never appear in another.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_root->path());
    }

    // An empty size in a row means geometry must report no screen and a null size. Only codes 3,
    // 10, 11 and 12 have a screen: 128 by 32 for KX510 and 64 by 48 for the others.
    void geometryOfEveryModel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QSize>("size"); // empty: no screen
        QTest::newRow("KX510") << 3 << QSize(128, 32);
        QTest::newRow("DU520V") << 10 << QSize(64, 48);
        QTest::newRow("KX520") << 11 << QSize(64, 48);
        QTest::newRow("KX530") << 12 << QSize(64, 48);
        QTest::newRow("KX420") << 2 << QSize();
        QTest::newRow("VU520Z") << 9 << QSize();
        QTest::newRow("RA440") << 13 << QSize();
        QTest::newRow("ZA430") << 14 << QSize();
        QTest::newRow("RU520VO: a KX520 without a screen") << 15 << QSize();
        QTest::newRow("firmware-only code") << 16 << QSize();
        QTest::newRow("unknown") << 99 << QSize();
    }
    void geometryOfEveryModel()
    {
        QFETCH(int, type);
        QFETCH(QSize, size);
        const Geometry g = geometry(type);
        QCOMPARE(g.hasScreen, !size.isEmpty());
        QCOMPARE(g.size, size.isEmpty() ? QSize() : size);
    }

    // Only KX520 is expected to need newer firmware, below 29. That includes 0, a version not yet
    // read. DU520V at 0 and KX530 at 1 are not held back.
    void screenModesNeedTheirFirmware_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<bool>("tooOld");
        QTest::newRow("KX520, 28") << 11 << 28 << true;
        QTest::newRow("KX520, 29") << 11 << 29 << false;
        QTest::newRow("KX520, unread (0)") << 11 << 0 << true;
        QTest::newRow("DU520V, 0") << 10 << 0 << false;
        QTest::newRow("KX530, 1") << 12 << 1 << false;
        QTest::newRow("KX510, 10") << 3 << 10 << false;
    }
    void screenModesNeedTheirFirmware()
    {
        QFETCH(int, type);
        QFETCH(int, firmware);
        QFETCH(bool, tooOld);
        QCOMPARE(modeNeedsNewerFirmware(type, firmware), tooOld);
    }

    // Grey cut at the middle; transparent is unlit; the result is one bit, white lit.
    void conversionCutsAtTheMiddle()
    {
        QImage source(4, 1, QImage::Format_ARGB32);
        source.setPixel(0, 0, qRgba(127, 127, 127, 255));
        source.setPixel(1, 0, qRgba(128, 128, 128, 255));
        source.setPixel(2, 0, qRgba(255, 255, 255, 0)); // fully transparent white
        source.setPixel(3, 0, qRgba(255, 255, 255, 255));
        const QImage screen = toScreenImage(source, QSize(4, 1));
        QCOMPARE(screen.depth(), 1);
        QCOMPARE(screen.size(), QSize(4, 1));
        QVERIFY(!lit(screen, 0, 0));
        QVERIFY(lit(screen, 1, 0));
        QVERIFY(!lit(screen, 2, 0));
        QVERIFY(lit(screen, 3, 0));
        // A null source gives a null image rather than a blank screen.
        QVERIFY(toScreenImage(QImage(), QSize(64, 48)).isNull());
    }

    // Any size is stretched over the whole screen; a screen-sized picture passes unchanged.
    void conversionScalesToTheScreen()
    {
        // A 640 by 96 picture whose left half is white shrinks by five across to 128 by 32.
        // Columns below 64 come out lit and those from 64 on come out dark, so (10,5) and (60,30)
        // are lit while (70,5) and (127,31) are not.
        QImage big = filled(QSize(640, 96), Qt::black);
        QPainter(&big).fillRect(0, 0, 320, 96, Qt::white); // left half lit
        const QImage screen = toScreenImage(big, QSize(128, 32));
        QCOMPARE(screen.size(), QSize(128, 32));
        QVERIFY(lit(screen, 10, 5) && lit(screen, 60, 30));
        QVERIFY(!lit(screen, 70, 5) && !lit(screen, 127, 31));
        // Converting a picture that is already screen-sized and one-bit must return it unchanged.
        QCOMPARE(toScreenImage(screen, QSize(128, 32)), screen);
    }

    // Pages of eight rows, a byte per column, bit 0 the top row: both families.
    void pageLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("dot");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("bit");
        QTest::newRow("A: first dot") << QSize(64, 48) << QPoint(0, 0) << 0 << 0;
        QTest::newRow("A: column 3, row 2") << QSize(64, 48) << QPoint(3, 2) << 3 << 2;
        // A 64 by 48 screen has six pages of eight rows. Row 47 is bit 7 of page 5, and column 63
        // of that page is byte 5*64+63 = 383, the last of 384.
        QTest::newRow("A: last dot") << QSize(64, 48) << QPoint(63, 47) << 5 * 64 + 63 << 7;
        // On a 128 by 32 screen, row 8 begins page 1, whose first byte sits at 128.
        QTest::newRow("B: row 8 starts page 1") << QSize(128, 32) << QPoint(0, 8) << 128 << 0;
        QTest::newRow("B: last dot") << QSize(128, 32) << QPoint(127, 31) << 3 * 128 + 127 << 7;
    }
    void pageLayout()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, dot);
        QFETCH(int, byte);
        QFETCH(int, bit);
        // A black picture with a single white dot must encode to exactly one set bit. Decoding
        // those bytes must light that dot and no other.
        QImage picture = filled(size, Qt::black);
        picture.setPixel(dot, qRgb(255, 255, 255));
        const QByteArray bytes = pageBytes(picture, size);
        // The expected length is width times height over eight: 384 bytes for 64 by 48, and 512
        // for 128 by 32.
        QByteArray expected(size.width() * size.height() / 8, '\0');
        expected[byte] = char(1 << bit);
        QCOMPARE(bytes, expected);
        const QImage back = fromPageBytes(bytes, size);
        QCOMPARE(back.size(), size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                QCOMPARE(lit(back, x, y), QPoint(x, y) == dot);
    }

    // 383 bytes is one short for 64 by 48, and 384 bytes does not match 64 by 47. Both decode to
    // null, and encoding into a 64 by 47 screen gives no bytes.
    void layoutRefusesWrongSizes()
    {
        QVERIFY(fromPageBytes(QByteArray(383, '\0'), QSize(64, 48)).isNull());
        QVERIFY(fromPageBytes(QByteArray(384, '\0'), QSize(64, 47)).isNull());
        QVERIFY(pageBytes(filled(QSize(64, 48), Qt::white), QSize(64, 47)).isEmpty());
    }

    // load returns false and fills the reason text. A missing file, a folder, and a text file
    // named .png are all refused. The missing file's reason must mention "no such file".
    void loadIsBounded()
    {
        QTemporaryDir dir;
        QImage picture;
        QString why;
        QVERIFY(!load(dir.filePath("missing.png"), &picture, &why));
        QVERIFY(why.contains("no such file"));
        QVERIFY(!load(dir.path(), &picture, &why)); // a folder
        const QString text = dir.filePath("text.png");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        QVERIFY(!load(text, &picture, &why));
        // Refused from its header: the pixels are never decoded.
        const QString wide = dir.filePath("wide.png");
        // One pixel wider than kMaxSide is refused, with a reason that mentions pixels.
        QVERIFY(filled(QSize(kMaxSide + 1, 2), Qt::white).save(wide));
        QVERIFY(!load(wide, &picture, &why));
        QVERIFY(why.contains("pixels"));
        const QString fine = dir.filePath("fine.bmp");
        // A 30 by 20 BMP loads at its own size and is not scaled to any screen.
        QVERIFY(filled(QSize(30, 20), Qt::white).save(fine));
        QVERIFY(load(fine, &picture, &why));
        QCOMPARE(picture.size(), QSize(30, 20));
    }

    // The configuration's picture changes only when the pending one is committed.
    void pendingPictureReplacesOnlyOnCommit()
    {
        const QImage first = toScreenImage(filled(QSize(64, 48), Qt::white), QSize(64, 48));
        const QImage second = toScreenImage(filled(QSize(64, 48), Qt::black), QSize(64, 48));
        // Uses type 11, configuration 2. savePending writes only the pending file, so the
        // configuration has no picture until commitPending. After the commit the pending file is
        // gone and the picture file holds data.
        QVERIFY(savePending(first, 11, 2));
        QVERIFY(!QFile::exists(picturePath(11, 2)));
        QVERIFY(commitPending(11, 2));
        QVERIFY(!QFile::exists(pendingPath(11, 2)));
        const QByteArray kept = fileBytes(picturePath(11, 2));
        QVERIFY(!kept.isEmpty());

        // A second pending picture thrown away with dropPending leaves the committed file byte for
        // byte as it was.
        QVERIFY(savePending(second, 11, 2));
        dropPending(11, 2);
        QVERIFY(!QFile::exists(pendingPath(11, 2)));
        QCOMPARE(fileBytes(picturePath(11, 2)), kept);

        // The kept file loads and converts back to exactly the first screen image.
        QImage saved;
        QVERIFY(load(picturePath(11, 2), &saved));
        QCOMPARE(toScreenImage(saved, QSize(64, 48)), first);
    }
};

QTEST_GUILESS_MAIN(TestScreenPicture)
#include "tst_screenpicture.moc"
