// Screen pictures through the coordinator to emulated mice and back: what the
// mouse's own memory shows, what is read back, and a write the mouse refuses.
#include "device/dcdatahandle.h"
#include "emulatedmouse.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "protocol/screenpicture.h"
#include "storage/paths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A picture no two screens' layouts could confuse: a diagonal, a frame and a dot.
QImage pattern(const QSize &size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int x = 0; x < size.width(); ++x) {
        image.setPixel(x, 0, qRgb(255, 255, 255));
        image.setPixel(x, (x * seed) % size.height(), qRgb(255, 255, 255));
    }
    for (int y = 0; y < size.height(); ++y)
        image.setPixel(size.width() - 1, y, qRgb(255, 255, 255));
    image.setPixel(seed % size.width(), size.height() - 1, qRgb(255, 255, 255));
    return image;
}

// Lit dots as text rows, so a difference shows where it is.
QStringList dots(const QImage &image)
{
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x)
            row += qGray(image.pixel(x, y)) >= 128 ? QLatin1Char('#') : QLatin1Char('.');
        rows << row;
    }
    return rows;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestScreenPictureDevice : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<EmulatedHid> m_hid;
    std::shared_ptr<VirtualHidDevice> m_device;

    std::unique_ptr<DCDataHandle> open(const QString &name, USHORT pid)
    {
        m_device = m_hid->plug(name);
        auto h = std::make_unique<DCDataHandle>();
        h->setFamilyAPacing(noWaitPacing());
        h->setFamilyBPacing(noWaitPacingB());
        h->slot_OpenDevice(pid, VENDOR_ID);
        return h;
    }
    QImage mouseScreen() const
    {
        if (auto a = familyAMouseOf(m_device))
            return a->screenPicture(0);
        return familyBMouseOf(m_device)->screenPicture();
    }
    // Sends a picture as the editor and kxctl do: waiting beside the configuration's, then the slot.
    static bool send(DCDataHandle *h, const QImage &picture, int type)
    {
        const QImage screen = ScreenPicture::toScreenImage(picture, ScreenPicture::geometry(type).size);
        if (!ScreenPicture::savePending(screen, type, h->currentConfigure()))
            return false;
        QSignalSpy done(h, &DCDataHandle::sig_OperationDone);
        h->slot_WriteImageToMouse(QString::number(h->currentConfigure()));
        return done.size() == 1 && done.first().at(0).toString() == QLatin1String("write-image") &&
               done.first().at(1).toBool();
    }

private Q_SLOTS:
    void initTestCase() { registerSharedMetaTypes(); }
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        KxPaths::setDataRootOverride(m_root->path());
        m_hid = std::make_unique<EmulatedHid>();
        MouseType = 0;
    }
    void cleanup()
    {
        m_device.reset();
        m_hid.reset();
    }

    void pictureRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("type");
        QTest::newRow("KX520 (family A)") << "kx520" << int(PID_KX520_CABLE) << 11;
        QTest::newRow("KX530 (family A)") << "kx530" << int(PID_KX530_CABLE) << 12;
        QTest::newRow("KX510 (family B)") << "kx510" << int(PID_KX510) << 3;
    }
    void pictureRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(int, pid);
        QFETCH(int, type);
        auto h = open(name, USHORT(pid));
        QVERIFY(h->isOpen());
        const QSize size = ScreenPicture::geometry(type).size;
        const QImage picture = pattern(size, 5);
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QVERIFY(send(h.get(), picture, type));
        QVERIFY(warnings.isEmpty());
        // The mouse's memory, read by the emulator's own decoding, shows the picture.
        QCOMPARE(dots(mouseScreen()), dots(picture));
        // Read back through the program.
        QSignalSpy shown(h.get(), &DCDataHandle::sig_ScreenPicture);
        h->slot_ReadScreenPicture();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(dots(shown.first().first().value<QImage>()), dots(picture));
        // The configuration keeps it; nothing is left waiting.
        const int n = h->currentConfigure();
        QVERIFY(QFile::exists(ScreenPicture::picturePath(type, n)));
        QVERIFY(!QFile::exists(ScreenPicture::pendingPath(type, n)));
    }

    // The mouse refuses the picture: its screen and the configuration's file keep the old one.
    void failedWriteKeepsOldPictureAndFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("type");
        QTest::newRow("KX520 (family A)") << "kx520" << int(PID_KX520_CABLE) << 11;
        QTest::newRow("KX510 (family B)") << "kx510" << int(PID_KX510) << 3;
    }
    void failedWriteKeepsOldPictureAndFile()
    {
        QFETCH(QString, name);
        QFETCH(int, pid);
        QFETCH(int, type);
        auto h = open(name, USHORT(pid));
        const QSize size = ScreenPicture::geometry(type).size;
        const QImage old = pattern(size, 3);
        QVERIFY(send(h.get(), old, type));
        const int n = h->currentConfigure();
        const QByteArray oldFile = fileBytes(ScreenPicture::picturePath(type, n));

        if (auto a = familyAMouseOf(m_device))
            a->failAccessTo(0x1000 * 34, 384); // the picture memory
        else
            m_device->failNextWrites(1); // the system block write
        QSignalSpy warnings(h.get(), &DCDataHandle::sig_ShowWarningDialog);
        QVERIFY(!send(h.get(), pattern(size, 7), type));
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().first().toInt(), 32);
        QCOMPARE(dots(mouseScreen()), dots(old));
        QCOMPARE(fileBytes(ScreenPicture::picturePath(type, n)), oldFile);
        QVERIFY(!QFile::exists(ScreenPicture::pendingPath(type, n)));
    }

    // Switching configurations shows each one's own picture again.
    void configurationSwitchSendsItsPicture()
    {
        auto h = open("kx520", PID_KX520_CABLE);
        const QImage first = pattern(QSize(64, 48), 3);
        QVERIFY(send(h.get(), first, 11));
        h->slot_LoadLocalConfigFileAndWriteIntoMouse(2);
        QCOMPARE(h->currentConfigure(), 2);
        const QImage second = pattern(QSize(64, 48), 9);
        QVERIFY(send(h.get(), second, 11));
        QCOMPARE(dots(mouseScreen()), dots(second));
        h->slot_LoadLocalConfigFileAndWriteIntoMouse(1);
        QCOMPARE(dots(mouseScreen()), dots(first));
    }

    void modelWithoutScreenTakesNoPicture()
    {
        auto h = open("kx420", PID_KX420);
        QSignalSpy done(h.get(), &DCDataHandle::sig_OperationDone);
        QSignalSpy shown(h.get(), &DCDataHandle::sig_ScreenPicture);
        h->slot_ReadScreenPicture();
        QVERIFY(shown.isEmpty());
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(1).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestScreenPictureDevice)
#include "tst_screenpicture_device.moc"
