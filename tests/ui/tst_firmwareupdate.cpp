// The firmware update as the user meets it: the dialog flashes the emulated
// KX520 through the window and the device coordinator; a failed flash ends in
// warning 7 and the need-device cover's repair button retries it; the presence
// scan's reports are held while a flash runs; one update at a time; models the
// maker's own tool updates get their folder opened, never a process; the tiles.
//
// The presence scan is stepped by hand; the boot loader's appearance and its
// faults are the emulator's, and every bound of the flashing is shortened.
#include "app/mainwindow.h"
#include "app/needdevicedialog.h"
#include "app/warningdialog.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "emulator/emulate.h"
#include "emulator/familyafirmware.h"
#include "emulator/nuc123bootloader.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "nuc123image.h"
#include "pages/mousewidget.h"
#include "pages/updatemousedialog.h"
#include "platform/hid.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"
#include "storage/macronode.h"
#include "storage/paths.h"
#include "transport/familyatransport.h"
#include "update/fwupdate.h"
#include "update/versioncheck.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

static void initPictures()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(kxpictures);
}

namespace {
constexpr int kKx520 = 11;
constexpr int kBoundMs = 300; // every bound of the flashing in these tests

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void flashesTheImageEndToEnd();
    void failedFlashEndsInWarning7AndTheRepairButtonRetries();
    void mousePulledOutDuringTheFlash();
    void aLocalFileThatIsNoImageIsRefusedBeforeAnythingIsSent_data();
    void aLocalFileThatIsNoImageIsRefusedBeforeAnythingIsSent();
    void makersToolModelsOpenTheirFolder_data();
    void makersToolModelsOpenTheirFolder();
    void tilesGreyTheOthers();
    void screenEditorsUpdateButtonLeadsToTheDialog();

private:
    void makeWindow();
    void scan();
    void openMouse();
    QString writeImage(const QByteArray &image);
    WarningDialog *warning(int type) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<VirtualHidBus> m_bus;
    std::unique_ptr<HidBackendScope> m_backend;
    std::shared_ptr<VirtualFamilyAMouse> m_mouse;
    std::shared_ptr<VirtualNuc123Flasher> m_flasher;
    std::unique_ptr<MainWindow> m_window;
    QList<QUrl> m_opened;
    QStringList m_started;
    QList<int> m_percents;
    QList<int> m_versions;
    int m_openedAgain = 0;
    int m_appearBoundMs = 3000; // the tests plug the boot loader themselves
    int m_flashesStarted = 0;   // the coordinator paused the scan for them
    // The window of the test function running: a signal the previous window's
    // coordinator sent while it closed may still be queued here, and is not counted.
    int m_windowNumber = 0;
};

void TestFirmwareUpdate::initTestCase()
{
    initPictures();
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
    loadLanguage(1);
}

void TestFirmwareUpdate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    KxPaths::setDataRootOverride(m_dir->path());
    m_bus = std::make_shared<VirtualHidBus>();
    m_backend = std::make_unique<HidBackendScope>(m_bus);
    QString error;
    m_mouse = std::dynamic_pointer_cast<VirtualFamilyAMouse>(emulate(QStringLiteral("kx520"), &error));
    QVERIFY2(m_mouse, qPrintable(error));
    m_flasher = VirtualNuc123Flasher::attach(m_bus, m_mouse, 0);
    m_opened.clear();
    m_started.clear();
    m_percents.clear();
    m_versions.clear();
    m_openedAgain = 0;
    m_appearBoundMs = 3000;
    m_flashesStarted = 0;
    makeWindow();
}

void TestFirmwareUpdate::cleanup()
{
    m_window.reset();
    m_bus->unplugAll();
    m_flasher.reset();
    m_mouse.reset();
    m_backend.reset();
    m_bus.reset();
    KxPaths::setDataRootOverride(QString());
    m_dir.reset();
    QVERIFY(!FwUpdate::isRunning());
}

void TestFirmwareUpdate::makeWindow()
{
    MainWindow::Options o;
    o.batteryIntervalMs = 5;
    o.openRetryMs = 1;
    o.startScan = false;
    o.setupCoordinator = [](DCDataHandle *h) {
        FamilyAPacing fast;
        fast.pollDelayMs = 0;
        h->setFamilyAPacing(fast);
        h->setReceiverAckDelayMs(0);
    };
    o.setupFirmwareUpdate = [this](FwUpdate *u) {
        FwUpdate::Timing t;
        t.appearBoundMs = m_appearBoundMs;
        t.returnBoundMs = kBoundMs;
        t.replyBoundMs = kBoundMs;
        t.pollMs = 5;
        u->setTiming(t);
    };
    o.openUrl = [this](const QUrl &url) {
        m_opened << url;
        return true;
    };
    o.startDetached = [this](const QString &program, const QStringList &) {
        m_started << program;
        return true;
    };
    m_window = std::make_unique<MainWindow>(o);
    m_window->needDeviceDialog()->setRepairDelay(1);
    DCDataHandle *h = m_window->coordinator();
    const int window = ++m_windowNumber;
    const auto current = [this, window] { return window == m_windowNumber; };
    connect(h, &DCDataHandle::sig_ProcessVaule, this, [this, current](int p) {
        if (current())
            m_percents << p;
    });
    connect(h, &DCDataHandle::sig_VersionNumber, this, [this, current](int v) {
        if (current())
            m_versions << v;
    });
    connect(h, &DCDataHandle::sig_OpenDeviceResult, this, [this, current](bool ok) {
        if (current())
            m_openedAgain += ok ? 1 : 0;
    });
    connect(h, &DCDataHandle::sig_StopCheckDeviceTimer, this, [this, current] {
        if (current())
            ++m_flashesStarted;
    });
    m_window->show();
}

void TestFirmwareUpdate::scan()
{
    CheckDevice *s = m_window->presenceScan();
    QVERIFY(QMetaObject::invokeMethod(
        s, [s] { s->scanOnce(); }, Qt::BlockingQueuedConnection));
}

void TestFirmwareUpdate::openMouse()
{
    m_bus->plug(m_mouse);
    scan();
    QTRY_VERIFY(m_window->isDeviceOpen());
    QTRY_COMPARE(m_versions.size(), 1);
    m_openedAgain = 0;
    m_versions.clear();
}

QString TestFirmwareUpdate::writeImage(const QByteArray &image)
{
    const QString folder = VersionCheck::imageFolder(kKx520, true);
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/Nuc123.bin"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(image) != image.size())
        qFatal("test image not written");
    return f.fileName();
}

WarningDialog *TestFirmwareUpdate::warning(int type) const
{
    for (WarningDialog *d : m_window->openWarnings())
        if (d->warningType() == type)
            return d;
    return nullptr;
}

void TestFirmwareUpdate::flashesTheImageEndToEnd()
{
    openMouse();
    const QByteArray image = nuc123Image(40 * 1024 + 3, 0x27);
    const QString path = writeImage(image);
    // The boot loader comes only when the test plugs it: the flash waits for it.
    m_flasher->setAppearDelay(VirtualNuc123Flasher::kNever);

    m_window->slot_ShowUpdateFirmwareWidget(false, true, kKx520, false);
    UpdateMouseDialog *d = m_window->updateDialog();
    QVERIFY(d);
    QCOMPARE(d->geometry(), QRect(108, 144, 745, 340));
    QCOMPARE(d->imagePath(), path);
    QVERIFY(d->updateButton()->isEnabled());
    d->updateButton()->click(); // opened for this mouse: no model to confirm
    QVERIFY(d->isFlashing());
    QVERIFY(!d->updateButton()->isEnabled());
    QVERIFY(!d->closeButton()->isEnabled());
    QVERIFY(d->progressBar()->isVisible());
    QCOMPARE(d->statusText(), uiText(281));
    QTRY_VERIFY(!m_mouse->isPlugged()); // switched into its boot loader

    // The mouse has left: the scan says so, but the window does not act on it.
    scan();
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_window->isDeviceOpen());
    QVERIFY(!m_window->needDeviceDialog()->isVisible());
    QVERIFY(!m_window->presenceScan()->isScanning());

    // No second update while this one runs: neither a new dialog nor a second flash.
    m_window->slot_ShowUpdateFirmwareWidget(true, true, 0, false);
    QCOMPARE(m_window->updateDialog(), d);
    Q_EMIT d->sig_UpdateFirmwareDizov(path, QStringLiteral("kx520"));

    m_bus->plug(m_flasher->bootLoader());
    QTRY_VERIFY(warning(8));
    QTRY_VERIFY(!m_window->updateDialog());
    QCOMPARE(m_flasher->flash(), image);
    QCOMPARE(m_flasher->switchCount(), 1);
    QVERIFY(!warning(7));
    QCOMPARE(m_percents.last(), 100);
    for (int i = 1; i < m_percents.size(); ++i)
        QVERIFY(m_percents.at(i) >= m_percents.at(i - 1));

    // Opened and read again as after a plug-in, with the new firmware's version.
    QTRY_COMPARE(m_versions, QList<int>{0x27});
    QCOMPARE(m_openedAgain, 1);
    QVERIFY(m_window->isDeviceOpen());
    QCOMPARE(MouseType.load(), kKx520);
    QTRY_VERIFY(m_window->presenceScan()->isScanning());
    QVERIFY(!m_window->isFlashRunning());
    QVERIFY(!m_window->coordinator()->isUpdating());
    QCOMPARE(m_flashesStarted, 1);
    // The scan's report from during the flash changed nothing for good.
    QTRY_VERIFY(m_window->isDeviceOpen());
    QVERIFY(!m_window->needDeviceDialog()->isVisible());
}

void TestFirmwareUpdate::failedFlashEndsInWarning7AndTheRepairButtonRetries()
{
    m_window->needDeviceDialog()->setRepairDelay(3600 * 1000);
    openMouse();
    const QByteArray image = nuc123Image(4000, 0x31);
    writeImage(image);
    VirtualNuc123Flasher::Faults stall;
    stall.stallFromPacket = 20; // the boot loader falls silent mid-transfer
    m_flasher->setFaults(stall);

    m_window->slot_ShowUpdateFirmwareWidget(false, true, kKx520, false);
    UpdateMouseDialog *d = m_window->updateDialog();
    QVERIFY(d);
    d->updateButton()->click();
    QTRY_VERIFY(warning(7));
    QVERIFY(!warning(8));
    QVERIFY(!d->isFlashing());
    QVERIFY(d->closeButton()->isEnabled());
    QVERIFY(!d->progressBar()->isVisible());
    QTRY_VERIFY(m_window->presenceScan()->isScanning()); // reactions resume

    // The mouse waits in its boot loader: the scan sees none, the cover comes back
    // and offers the repair without the usual wait.
    QVERIFY(!m_mouse->isPlugged());
    QVERIFY(m_flasher->bootLoader()->isPlugged());
    warning(7)->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    QTRY_VERIFY(d->updateButton()->isEnabled());
    d->closeButton()->click();
    QTRY_VERIFY(!m_window->isDeviceOpen());
    QTRY_VERIFY(m_window->needDeviceDialog()->isVisible());

    // Repair: the model is picked and confirmed, and the flash starts from the boot loader.
    m_flasher->setFaults(VirtualNuc123Flasher::Faults());
    QTRY_VERIFY(m_window->needDeviceDialog()->isRepairButtonShown());
    QCOMPARE(m_window->needDeviceDialog()->repairDelay(), 3600 * 1000);
    m_window->needDeviceDialog()->findChild<QPushButton *>(QStringLiteral("FirmwareRepairPushButton"))->click();
    d = m_window->updateDialog();
    QVERIFY(d);
    QVERIFY(d->isChangeable());
    QVERIFY(!m_window->needDeviceDialog()->isVisible());
    QVERIFY(!d->updateButton()->isEnabled()); // no model yet
    QCOMPARE(d->statusText(), uiText(551));
    for (MouseWidget *tile : d->tiles())
        if (tile->mouseType() == kKx520)
            tile->selectButton()->click();
    QCOMPARE(d->mouseType(), kKx520);
    d->updateButton()->click();
    QTRY_VERIFY(warning(39)); // the picked model is confirmed first
    QVERIFY(!d->isFlashing());
    warning(39)->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    QVERIFY(d->isFlashing());
    QTRY_VERIFY(warning(8));
    QCOMPARE(m_flasher->flash(), image);
    QCOMPARE(m_flasher->switchCount(), 1); // no second switch: it was in its boot loader
    QTRY_VERIFY(m_window->isDeviceOpen());
    QTRY_VERIFY(m_versions.contains(0x31));
    QVERIFY(!m_window->needDeviceDialog()->isVisible());
    // The closed first dialog did not answer warning 39 as well.
    QCOMPARE(m_flashesStarted, 2);
}

void TestFirmwareUpdate::mousePulledOutDuringTheFlash()
{
    openMouse();
    writeImage(nuc123Image(4000, 0x33));
    m_appearBoundMs = kBoundMs;
    // Switched away and then pulled out: no boot loader ever comes.
    m_flasher->setAppearDelay(VirtualNuc123Flasher::kNever);
    m_window->slot_ShowUpdateFirmwareWidget(false, true, kKx520, false);
    m_window->updateDialog()->updateButton()->click();
    QTRY_VERIFY(warning(7));
    QVERIFY(!m_window->isFlashRunning());
    QTRY_VERIFY(m_window->presenceScan()->isScanning());
    QTRY_VERIFY(!m_window->isDeviceOpen());
    QTRY_VERIFY(m_window->needDeviceDialog()->isVisible());
    QVERIFY(warning(7)); // the result stays readable over the cover

    // Plugged in again (in its old firmware): found and opened as usual.
    m_bus->plug(m_mouse);
    QTRY_VERIFY(m_window->isDeviceOpen());
    QVERIFY(!m_window->needDeviceDialog()->isVisible());
}

void TestFirmwareUpdate::aLocalFileThatIsNoImageIsRefusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QByteArray>("file");
    QByteArray text("Release notes\n");
    while (text.size() < 4096)
        text += "nothing but words in here\n";
    QTest::newRow("a text file") << text;
    QTest::newRow("too short for a vector table") << QByteArray(6, '\x20');
    QByteArray zeros(8192, '\0');
    QTest::newRow("zeros") << zeros;
}

void TestFirmwareUpdate::aLocalFileThatIsNoImageIsRefusedBeforeAnythingIsSent()
{
    QFETCH(QByteArray, file);
    openMouse();
    writeImage(file);
    m_window->slot_ShowUpdateFirmwareWidget(false, true, kKx520, false);
    UpdateMouseDialog *d = m_window->updateDialog();
    QVERIFY(d);
    QVERIFY(d->updateButton()->isEnabled());
    d->updateButton()->click();
    // Said in the dialog, with why; the mouse never left for its boot loader.
    QVERIFY(!d->isFlashing());
    const QString said = uiText(756).section(QStringLiteral("%1"), 0, 0);
    QVERIFY2(d->statusText().contains(said), qPrintable(d->statusText()));
    QCOMPARE(m_flashesStarted, 0);
    QCOMPARE(m_flasher->switchCount(), 0);
    QVERIFY(m_mouse->isPlugged());
    QVERIFY(m_window->isDeviceOpen());
    QVERIFY(!warning(7));
    // Another choice of image clears it.
    d->setLocalUpdateState(false);
    QVERIFY(!d->statusText().contains(said));
}

void TestFirmwareUpdate::makersToolModelsOpenTheirFolder_data()
{
    QTest::addColumn<int>("mouseType");
    for (const ModelInfo &m : allModels())
        if (openableModel(m.type))
            QTest::newRow(m.name) << m.type;
}

void TestFirmwareUpdate::makersToolModelsOpenTheirFolder()
{
    QFETCH(int, mouseType);
    m_window->slot_ShowUpdateFirmwareWidget(false, true, mouseType, false);
    UpdateMouseDialog *d = m_window->updateDialog();
    QVERIFY(d);
    const bool makersTool = !flashesThroughNuc123(mouseType);
    // Exactly the models the program does not flash go to the maker's tool.
    QCOMPARE(d->openFolderButton()->isVisible(), makersTool);
    QCOMPARE(d->updateButton()->isVisible(), !makersTool);
    if (!makersTool)
        return;
    const QString folder = VersionCheck::imageFolder(mouseType, true);
    QVERIFY(d->statusText().contains(QDir::toNativeSeparators(folder)));
    QVERIFY(QFileInfo(folder).isDir()); // the folder it names is there to be found
    d->openFolderButton()->click();
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QVERIFY(QFileInfo(folder).isDir());
    // What the warnings' answers would start leads nowhere on this system.
    d->slot_UpdateFirmware();
    d->slot_runUpdateExe();
    QVERIFY(m_started.isEmpty());
    QVERIFY(!warning(41));
    QVERIFY(!d->isFlashing());

    m_opened.clear();
    d->setUrlOpener([](const QUrl &) { return false; });
    d->openFolderButton()->click();
    QVERIFY(d->statusText().contains(uiText(559).arg(QDir::toNativeSeparators(folder))));
}

void TestFirmwareUpdate::tilesGreyTheOthers()
{
    m_window->slot_ShowUpdateFirmwareWidget(true, true, 0, false);
    UpdateMouseDialog *d = m_window->updateDialog();
    QVERIFY(d);
    const QList<MouseWidget *> tiles = d->tiles();
    QVERIFY(tiles.size() > UpdateMouseDialog::kVisibleTiles);
    for (MouseWidget *t : tiles)
        QVERIFY(!t->isGray() && !t->isSelected());

    // Paging: five at a time, the arrows stop at either end.
    QVERIFY(!d->leftButton()->isEnabled());
    for (int i = 0; i < tiles.size(); ++i)
        d->rightButton()->click();
    QCOMPARE(d->firstShownTile(), int(tiles.size()) - UpdateMouseDialog::kVisibleTiles);
    QVERIFY(!d->rightButton()->isEnabled());
    QVERIFY(tiles.last()->isVisible());
    QVERIFY(!tiles.first()->isVisible());
    d->leftButton()->click();
    QCOMPARE(d->firstShownTile(), int(tiles.size()) - UpdateMouseDialog::kVisibleTiles - 1);

    // Picking greys the others; another pick moves the choice while it may change.
    MouseWidget *last = tiles.last();
    last->selectButton()->click();
    QCOMPARE(d->mouseType(), last->mouseType());
    for (MouseWidget *t : tiles) {
        QCOMPARE(t->isSelected(), t == last);
        QCOMPARE(t->isGray(), t != last);
        QVERIFY(t->selectButton()->isEnabled());
    }
    tiles.at(tiles.size() - 2)->selectButton()->click();
    QCOMPARE(d->mouseType(), tiles.at(tiles.size() - 2)->mouseType());
    QVERIFY(last->isGray());
    d->close();
    QTRY_VERIFY(!m_window->updateDialog());

    // Opened for one mouse: it is picked and shown, the others grey and out of reach.
    m_window->slot_ShowUpdateFirmwareWidget(true, true, kKx520, false);
    d = m_window->updateDialog();
    QVERIFY(!d->isChangeable());
    for (MouseWidget *t : d->tiles()) {
        const bool it = t->mouseType() == kKx520;
        QCOMPARE(t->isSelected(), it);
        QCOMPARE(t->isGray(), !it);
        QCOMPARE(t->selectButton()->isEnabled(), it);
        if (it)
            QVERIFY(t->isVisible());
    }
    d->slot_OtherMouseBeGray(3);
    QCOMPARE(d->mouseType(), kKx520);
}

void TestFirmwareUpdate::screenEditorsUpdateButtonLeadsToTheDialog()
{
    openMouse();
    m_window->slot_showWarningDialog(48);
    WarningDialog *w = warning(48);
    QVERIFY(w);
    auto *ok = w->findChild<QPushButton *>(QStringLiteral("OkButton"));
    QVERIFY(ok->isVisible());
    ok->click();
    QTRY_VERIFY(m_window->updateDialog());
    QCOMPARE(m_window->updateDialog()->mouseType(), kKx520);
    QVERIFY(!m_window->updateDialog()->isChangeable());
}

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
