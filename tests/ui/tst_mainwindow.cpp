// The main window against emulated mice: found, opened and lost devices
// driving the need-device cover, the battery indicator and its timer; failed
// opens up to warning 47 and the restart; receiver pairing both ways; warnings
// and the key dialog going with the mouse; configuration buttons; a second
// instance; the start-up options of kxconfig.
//
// The presence scan is stepped by hand (scanOnce on its thread); the coordinator
// runs on its thread with the transport's pauses and the pairing tick shortened.
#include "analytics/analyticsconfig.h"
#include "analytics/gaevents.h"
#include "analytics/ganalytics.h"
#include "analytics/googleanalyticsadaptor.h"
#include "app/codewidget.h"
#include "app/loadmessagedialog.h"
#include "app/mainwindow.h"
#include "app/needdevicedialog.h"
#include "app/platformrestart.h"
#include "app/startup.h"
#include "app/titlewidget.h"
#include "app/warningdialog.h"
#include "cloud/cloudsync.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "emulator/emulate.h"
#include "emulator/familyafirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "pages/cloudsyncwidget.h"
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/keysettingdialog.h"
#include "pages/mainsettingwidget.h"
#include "pages/supportwidget.h"
#include "pages/userdialog.h"
#include "platform/hid.h"
#include "protocol/familya/profilefile.h"
#include "protocol/sharedtypes.h"
#include "storage/autostart.h"
#include "storage/gearhandle.h"
#include "storage/jsonhandle.h"
#include "storage/language.h"
#include "storage/macronode.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "transport/familyatransport.h"
#include "widgets/overlay.h"

#include "emulatedmouse.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

static void initPictures()
{
    // The resources live in the static UI library: register them here.
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(kxpictures);
}

namespace {
std::shared_ptr<VirtualHidDevice> device(const QString &name)
{
    QString error;
    auto d = emulate(name, &error);
    if (!d)
        qFatal("test device %s: %s", qPrintable(name), qPrintable(error));
    return d;
}

std::shared_ptr<FamilyAReceiverFirmware> receiverOf(const std::shared_ptr<VirtualHidDevice> &d)
{
    auto mouse = std::dynamic_pointer_cast<VirtualFamilyAMouse>(d);
    return mouse ? std::dynamic_pointer_cast<FamilyAReceiverFirmware>(mouse->receiverFirmware()) : nullptr;
}

// Records, on the main thread, what the coordinator answered.
class Recorder : public QObject
{
public:
    int openResults = 0;
    int startCodeResults = 0;
};

struct StartCall {
    QString program;
    QStringList arguments;
};
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void batteryTable_data();
    void batteryTable();
    void plugAndUnplug_data();
    void plugAndUnplug();
    void batteryIndicatorFollowsTheMouse();
    void batteryNotReadYetIsUnknownNotEmpty();
    void noSpinBoxHasTheFocus();
    void refusedKeyChoiceKeepsTheDialogOpen();
    void busySpinnerStaysUnderWarnings();
    void busySpinnerHasItsBackdrop();
    void unknownWarningTypeShowsNothing();
    void warningsOverTheKeyDialogOutliveIt();
    void pickerChoosesAmongSeveralMice();
    void pickOpensTheMouseWithoutAnotherScan_data();
    void pickOpensTheMouseWithoutAnotherScan();
    void quickClicksAllReachTheMouse();
    void switchedOffLevelStaysInItsPlace_data();
    void switchedOffLevelStaysInItsPlace();
    void cloudTabAppearsOnceAnAddressIsEntered();
    void headerLooksDisabledWhileRecording();
    void endedLoginShowsTheLoggedOutState();
    void pairingPageIsReachableForReceiverMice_data();
    void languageNamesInRegularWeight();
    void pairingPageIsReachableForReceiverMice();
    void failedOpensEndInWarning47AndRestart();
    void receiverOfAnotherModelIsNotAskedAgain();
    void permissionProblemIsShownOnce();
    void modelThisBuildCannotConfigureIsNamedOnce();
    void updateModeDevices_data();
    void updateModeDevices();
    void pairing_data();
    void pairing();
    void warningsAndKeyDialogGoWithTheMouse();
    void sameWarningIsNotStacked();
    void configurationButtons();
    void fileProblemsAreNamed();
    void secondInstanceRaisesTheWindow();
    void options_data();
    void options();
    void languageOption_data();
    void languageOption();
    void languagePickerStoresTheChoiceAndOffersTheRestart_data();
    void languagePickerStoresTheChoiceAndOffersTheRestart();
    void restartArgumentsLeaveOutDroppedOptions_data();
    void restartArgumentsLeaveOutDroppedOptions();
    void autostartFromTheTray();
    void usageStatisticsOnlyWithConsent();
    void everyPageReportsItsEventsToTheStatistics();
    void aConsentThatCannotBeStoredStaysOff();

private:
    std::unique_ptr<MainWindow> makeWindow(const std::function<void(MainWindow::Options &)> &adjust = {});
    void scan();
    bool openWarning(int type) const;
    WarningDialog *warning(int type) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<VirtualHidBus> m_bus;
    std::unique_ptr<HidBackendScope> m_backend;
    std::shared_ptr<std::atomic<qint64>> m_clock;
    QList<StartCall> m_started;
    std::unique_ptr<MainWindow> m_window;
    // A new one for each test function: a signal a closing window of the previous
    // function still had queued for the old one is dropped with it.
    std::unique_ptr<Recorder> m_recorder;
};

void TestMainWindow::initTestCase()
{
    initPictures();
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
    loadLanguage(1);
    QVERIFY(!uiText(189).isEmpty());
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    KxPaths::setDataRootOverride(m_dir->path());
    m_bus = std::make_shared<VirtualHidBus>();
    m_backend = std::make_unique<HidBackendScope>(m_bus);
    m_clock = std::make_shared<std::atomic<qint64>>(0);
    m_started.clear();
    m_recorder = std::make_unique<Recorder>();
}

void TestMainWindow::cleanup()
{
    m_window.reset();
    m_backend.reset();
    m_bus.reset();
    KxPaths::setDataRootOverride(QString());
    m_dir.reset();
}

std::unique_ptr<MainWindow> TestMainWindow::makeWindow(const std::function<void(MainWindow::Options &)> &adjust)
{
    MainWindow::Options o;
    o.batteryIntervalMs = 5;
    o.openRetryMs = 1;
    o.startScan = false;
    auto clock = m_clock;
    o.setupCoordinator = [clock](DCDataHandle *h) {
        FamilyAPacing fast;
        fast.pollDelayMs = 0;
        h->setFamilyAPacing(fast);
        h->setReceiverAckDelayMs(0);
        h->setPairingTickMs(1);
        h->setClock([clock] { return clock->load(); });
    };
    o.startDetached = [this](const QString &program, const QStringList &arguments) {
        m_started << StartCall{program, arguments};
        return true;
    };
    if (adjust)
        adjust(o);
    auto w = std::make_unique<MainWindow>(o);
    // Queued after the window's own slots: counts what the window has seen.
    connect(w->coordinator(), &DCDataHandle::sig_OpenDeviceResult, m_recorder.get(),
            [this] { ++m_recorder->openResults; });
    connect(w->coordinator(), &DCDataHandle::sig_startCode, m_recorder.get(),
            [this] { ++m_recorder->startCodeResults; });
    w->show();
    return w;
}

void TestMainWindow::scan()
{
    CheckDevice *s = m_window->presenceScan();
    QVERIFY(QMetaObject::invokeMethod(
        s, [s] { s->scanOnce(); }, Qt::BlockingQueuedConnection));
}

WarningDialog *TestMainWindow::warning(int type) const
{
    const auto shown = m_window->openWarnings();
    for (WarningDialog *d : shown)
        if (d->warningType() == type)
            return d;
    return nullptr;
}

bool TestMainWindow::openWarning(int type) const { return warning(type) != nullptr; }

// --- battery indicator table

void TestMainWindow::batteryTable_data()
{
    QTest::addColumn<uint>("level");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << "top_icon_battery0.png"
                       << "";
    QTest::newRow("1") << 1u << "top_icon_battery.png"
                       << "1%";
    QTest::newRow("20") << 20u << "top_icon_battery.png"
                        << "20%";
    QTest::newRow("21") << 21u << "top_icon_battery2.png"
                        << "21%";
    QTest::newRow("40") << 40u << "top_icon_battery2.png"
                        << "40%";
    QTest::newRow("41") << 41u << "top_icon_battery3.png"
                        << "41%";
    QTest::newRow("60") << 60u << "top_icon_battery3.png"
                        << "60%";
    QTest::newRow("61") << 61u << "top_icon_battery4.png"
                        << "61%";
    QTest::newRow("80") << 80u << "top_icon_battery4.png"
                        << "80%";
    QTest::newRow("81") << 81u << "top_icon_battery5.png"
                        << "81%";
    QTest::newRow("100") << 100u << "top_icon_battery5.png"
                         << "100%";
    QTest::newRow("charging") << 101u << "top_icon_charging.png"
                              << "";
    QTest::newRow("charged") << 102u << "top_icon_charging_full.png"
                             << "";
    QTest::newRow("no reading") << 103u << "top_icon_battery_unknown.png"
                                << "";
    QTest::newRow("out of range") << 250u << "top_icon_battery_unknown.png"
                                  << "";
}

void TestMainWindow::batteryTable()
{
    QFETCH(uint, level);
    QFETCH(QString, icon);
    QFETCH(QString, text);
    QCOMPARE(MainWindow::batteryIconFor(level), QStringLiteral(":/picture/picture/") + icon);
    QCOMPARE(MainWindow::batteryTextFor(level), text);
    QVERIFY(QFile::exists(MainWindow::batteryIconFor(level)));
}

// --- found, opened, lost

void TestMainWindow::plugAndUnplug_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mouseType");
    QTest::addColumn<bool>("wireless");
    QTest::addColumn<QString>("title");
    QTest::newRow("KX520 on its cable") << "kx520" << 11 << false << "KX520";
    QTest::newRow("KX520 through its receiver") << "kx520:receiver" << 11 << true << "KX520";
    QTest::newRow("RA440 on its cable") << "ra440" << 13 << false << "RA440";
    QTest::newRow("KX420 on its cable") << "kx420" << 2 << false << "KX420";
}

void TestMainWindow::plugAndUnplug()
{
    QFETCH(QString, name);
    QFETCH(int, mouseType);
    QFETCH(bool, wireless);
    QFETCH(QString, title);
    m_window = makeWindow();
    MainWindow *w = m_window.get();

    // Waiting: the cover, no battery timer, the program's name as the title.
    QVERIFY(w->needDeviceDialog()->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("kxconfig"));
    QVERIFY(!w->isBatteryTimerRunning());
    QVERIFY(!w->isDeviceOpen());

    auto mouse = m_bus->plug(device(name));
    for (int round = 0; round < 2; ++round) {
        scan();
        QTRY_VERIFY(w->isDeviceOpen());
        QVERIFY(!w->needDeviceDialog()->isVisible());
        QCOMPARE(w->isBatteryTimerRunning(), wireless); // a cable mouse has no battery to ask about
        QCOMPARE(w->isBatteryShown(), wireless);
        QCOMPARE(w->mainSettingWidget()->mouseType(), mouseType);
        QCOMPARE(w->stackedWidget()->currentIndex(), int(MainWindow::MainSettingPage));
        QCOMPARE(w->windowTitle(), title);

        m_bus->unplug(mouse);
        scan();
        QTRY_VERIFY(!w->isDeviceOpen());
        QVERIFY(w->needDeviceDialog()->isVisible());
        QVERIFY(!w->isBatteryTimerRunning());
        QVERIFY(!w->isBatteryShown());
        QCOMPARE(w->batteryIcon(), MainWindow::batteryUnknownIcon());
        QCOMPARE(w->batteryText(), QString());
        QCOMPARE(w->windowTitle(), QStringLiteral("kxconfig"));
        // That the coordinator closed the mouse is the session's rule (tst_devicesession).
        m_bus->plug(mouse);
    }
}

// Two mice: the title strip offers both, the picked one is opened, and when it
// is unplugged the window goes back to the other.
void TestMainWindow::pickerChoosesAmongSeveralMice()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    QComboBox *picker = w->titleWidget()->devicePicker();
    const auto kx520 = device(QStringLiteral("kx520"));
    const auto kx510 = device(QStringLiteral("kx510"));
    const auto typeOf = [](const std::shared_ptr<VirtualHidDevice> &d) {
        return modelByProductId(d->productId())->type;
    };

    m_bus->plug(kx520);
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QVERIFY(!picker->isVisible()); // one mouse: nothing to choose

    m_bus->plug(kx510);
    scan();
    QTRY_VERIFY(picker->isVisible());
    QCOMPARE(picker->count(), 2);
    // The language picker makes room for it.
    QVERIFY(!w->titleWidget()->languagePicker()->geometry().intersects(picker->geometry()));
    QVERIFY(picker->findText(QStringLiteral("KX520")) >= 0);
    QVERIFY(picker->findText(QStringLiteral("KX510")) >= 0);
    // The open mouse stays open and is the one selected.
    QVERIFY(w->isDeviceOpen());
    QCOMPARE(picker->currentText(), QStringLiteral("KX520"));

    // The user picks the second mouse: the first is closed, the second opened,
    // on the scan the pick itself runs.
    const int second = picker->findText(QStringLiteral("KX510"));
    picker->setCurrentIndex(second);
    Q_EMIT picker->activated(second);
    scan();
    QTRY_COMPARE(w->currentProductId(), kx510->productId());
    QTRY_VERIFY(w->isDeviceOpen());
    QTRY_COMPARE(MouseType.load(), typeOf(kx510));
    QCOMPARE(w->mainSettingWidget()->mouseType(), typeOf(kx510));
    QCOMPARE(picker->currentText(), QStringLiteral("KX510"));

    // The picked mouse is unplugged: the other one is opened again.
    m_bus->unplug(kx510);
    scan();
    QTRY_COMPARE(w->currentProductId(), kx520->productId());
    QTRY_VERIFY(!picker->isVisible());
    QTRY_VERIFY(w->isDeviceOpen());
    QTRY_COMPARE(MouseType.load(), typeOf(kx520));
    QCOMPARE(w->mainSettingWidget()->mouseType(), typeOf(kx520));
}

// The scan runs by itself here, as in the program: once at start, then only on
// device notices, so any open after the pick comes from the pick alone. The
// session's side (both scan modes, one open per pick) is in tst_devicesession;
// here what the window shows of it.
void TestMainWindow::pickOpensTheMouseWithoutAnotherScan_data()
{
    QTest::addColumn<bool>("pickTheOther");
    QTest::newRow("the other mouse") << true;
    QTest::newRow("the open mouse") << false;
}

void TestMainWindow::pickOpensTheMouseWithoutAnotherScan()
{
    QFETCH(bool, pickTheOther);
    const auto kx520 = m_bus->plug(device(QStringLiteral("kx520")));
    const auto kx510 = m_bus->plug(device(QStringLiteral("kx510")));
    m_window = makeWindow([](MainWindow::Options &o) {
        o.startScan = true;
        o.scanIntervalMs = 3600 * 1000;
    });
    MainWindow *w = m_window.get();
    CheckDevice *s = w->presenceScan();
    QTRY_VERIFY(w->isDeviceOpen());

    QComboBox *picker = w->titleWidget()->devicePicker();
    QTRY_COMPARE(picker->count(), 2);
    const USHORT open = w->currentProductId();
    const USHORT other = open == kx520->productId() ? kx510->productId() : kx520->productId();
    const USHORT wanted = pickTheOther ? other : open;
    const int opensBefore = m_recorder->openResults;
    const int index = picker->findData(uint(wanted));
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);

    if (pickTheOther) {
        QTRY_COMPARE(w->currentProductId(), wanted);
        QTRY_COMPARE(m_recorder->openResults, opensBefore + 1);
        QVERIFY(w->isDeviceOpen());
        QCOMPARE(w->mainSettingWidget()->mouseType(), modelByProductId(wanted)->type);
        QVERIFY(!w->needDeviceDialog()->isVisible());
    } else {
        // Whatever the scan might do, it has done once this call returns.
        QVERIFY(QMetaObject::invokeMethod(
            s, [] {}, Qt::BlockingQueuedConnection));
        QCoreApplication::processEvents();
        QCOMPARE(m_recorder->openResults, opensBefore);
        QVERIFY(w->isDeviceOpen());
    }
    QCOMPARE(picker->currentData().toUInt(), uint(wanted));

    // Should the cover show while both are present, the picker stays on top of it.
    w->needDeviceDialogShow();
    const QPoint centre = picker->mapTo(w->centralWidget(), picker->rect().center());
    QCOMPARE(w->centralWidget()->childAt(centre), static_cast<QWidget *>(picker));
    w->needDeviceDialogHide();
}

// Two report-rate clicks 100 ms apart, made where a user's pointer makes them
// (to whatever is on top at that spot): the first write is over long before the
// second click, and no cover is left over the page to swallow it.
void TestMainWindow::quickClicksAllReachTheMouse()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    const auto mouse = m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QTRY_VERIFY(!w->loadDialog()->isRequested());
    auto now = std::make_shared<qint64>(0);
    w->loadDialog()->setClock([now] { return *now; });
    const auto clickAsUser = [w](QWidget *target) {
        const QPoint spot = target->mapTo(w, target->rect().center());
        QWidget *top = w->childAt(spot);
        QVERIFY(top);
        QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(w, spot));
    };
    QSignalSpy ended(w->coordinator(), &DCDataHandle::sig_EndLoadingDialog);
    MainSettingWidget *page = w->mainSettingWidget();

    clickAsUser(page->reportRateButton(1)); // 250 Hz
    QTRY_COMPARE(ended.count(), 1);
    QCoreApplication::processEvents(); // the window has seen the start and the end
    *now += 100;
    clickAsUser(page->reportRateButton(3)); // 1000 Hz
    QTRY_COMPARE(ended.count(), 2);
    QCoreApplication::processEvents();

    QCOMPARE(BYTE(familyAMouseOf(mouse)->memory(0x880, 1).at(0)), BYTE(1)); // 1 ms: 1000 Hz
    QVERIFY(page->reportRateButton(3)->isChecked());
    QVERIFY(!w->loadDialog()->isVisible());
    w->loadDialog()->setClock(nullptr);
}

// Level 2 switched off, another profile and back: the level is still off in
// its place (family A mice keep only the levels that are on, packed), and the
// gear state file says so.
void TestMainWindow::switchedOffLevelStaysInItsPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("KX520, family A") << "kx520";
    QTest::newRow("KX510, family B") << "kx510";
}

void TestMainWindow::switchedOffLevelStaysInItsPlace()
{
    QFETCH(QString, name);
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    m_bus->plug(device(name));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QTRY_VERIFY(!w->loadDialog()->isRequested());
    const int type = w->mainSettingWidget()->mouseType();
    CPIArea *area = w->mainSettingWidget()->cpiArea();
    const QList<DWORD> before = area->cpiList();
    QVERIFY(before.size() >= 3);
    QVERIFY(before.at(0) && before.at(1) && before.at(2));
    QSignalSpy done(w->coordinator(), &DCDataHandle::sig_OperationDone);
    const auto waitFor = [&done](const QString &operation) {
        QTRY_VERIFY(std::any_of(done.cbegin(), done.cend(),
                                [&](const QList<QVariant> &a) { return a.at(0).toString() == operation; }));
        done.clear();
    };

    QCheckBox *second = area->form(1)->checkBox();
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(8, second->height() / 2));
    QVERIFY(!second->isChecked());
    waitFor(QStringLiteral("set-cpi"));
    GearHandle gear;
    QCOMPARE(GearHandle::isGearEnabled(gear.read(type, 1), 1), false);
    QCOMPARE(gear.read(type, 1).value("GearData").toArray().at(1).toObject().value("GearEnable"), QJsonValue(false));

    for (int n : {2, 1}) {
        w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_%1").arg(n))->click();
        QTRY_COMPARE(w->currentConfigure(), n);
        waitFor(QStringLiteral("load-config"));
        QCoreApplication::processEvents();
    }
    QList<DWORD> expected = before;
    expected[1] = 0;
    QTRY_COMPARE(area->cpiList(), expected);
    QVERIFY(!area->form(1)->checkBox()->isChecked());
    for (int level = 0; level < before.size() && level < CPIArea::LevelCount; ++level)
        QCOMPARE(area->form(level)->isCheckState(), expected.at(level) != 0);
    QVERIFY(!GearHandle::isGearEnabled(gear.read(type, 1), 1));
}

void TestMainWindow::cloudTabAppearsOnceAnAddressIsEntered()
{
    ServiceUrl::setOverride(QString());
    if (!ServiceUrl::configured().isEmpty())
        QSKIP("a service address is set for this build or in the environment");
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    auto *cloudButton = w->findChild<QPushButton *>(QStringLiteral("CloudSyncButton"));
    QVERIFY(cloudButton);
    QVERIFY(!cloudButton->isVisible());
    QVERIFY(!w->page(MainWindow::CloudSyncPage));

    w->slot_ShowUserDialog();
    UserDialog *d = w->userDialog();
    QVERIFY(d);
    d->findChild<QLineEdit *>(QStringLiteral("ServiceUrlEdit"))->setText(QStringLiteral("http://127.0.0.1:9"));
    d->findChild<QPushButton *>(QStringLiteral("UseServiceButton"))->click();

    // At once, in this session, while the dialog is still open for the login.
    QVERIFY(cloudButton->isVisible());
    QVERIFY(w->page(MainWindow::CloudSyncPage));
    QCOMPARE(w->stackedWidget()->widget(MainWindow::CloudSyncPage), w->page(MainWindow::CloudSyncPage));
    QCOMPARE(w->stackedWidget()->count(), int(MainWindow::PageCount));
    QCOMPARE(w->stackedWidget()->currentIndex(), int(MainWindow::MainSettingPage));
    // Its button sits after the others, not over one of them.
    auto *support = w->findChild<QPushButton *>(QStringLiteral("SupportButton"));
    if (support && support->isVisible())
        QVERIFY(cloudButton->geometry().left() >= support->geometry().right());
    d->close();
}

void TestMainWindow::headerLooksDisabledWhileRecording()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    const QList<QPushButton *> header{w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_2")),
                                      w->findChild<QPushButton *>(QStringLiteral("LightSettingButton"))};
    for (QPushButton *b : header)
        QVERIFY(b && b->isEnabled() && !b->graphicsEffect());
    w->slot_BanTopButtonClick(true, false);
    for (QPushButton *b : header) {
        QVERIFY(!b->isEnabled());
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(b->graphicsEffect());
        QVERIFY(fade);
        QVERIFY(fade->opacity() < 0.5);
    }
    w->slot_BanTopButtonClick(false, false);
    for (QPushButton *b : header)
        QVERIFY(b->isEnabled() && !b->graphicsEffect());
}

// The service no longer takes the stored login: the header shows the login
// button again, the password fields are empty, and the notice says why
// (not "check your network").
void TestMainWindow::endedLoginShowsTheLoggedOutState()
{
    ServiceUrl::setOverride(QStringLiteral("http://127.0.0.1:9")); // nothing listens: no request is answered
    const auto restore = qScopeGuard([] { ServiceUrl::setOverride(QString()); });
    OperateToken store;
    QVERIFY(store.SetToken(QStringLiteral("ended-token")));
    QVERIFY(store.SetNickName(QStringLiteral("Ada")));
    m_window = makeWindow([](MainWindow::Options &o) { o.checkSoftwareAtStart = false; });
    MainWindow *w = m_window.get();
    QVERIFY(w->isLoggedIn());
    auto *cloud = qobject_cast<CloudSyncWidget *>(w->page(MainWindow::CloudSyncPage));
    QVERIFY(cloud);
    cloud->oldPasswordEdit()->setText(QStringLiteral("old secret"));
    cloud->newPasswordEdit()->setText(QStringLiteral("new secret"));

    Q_EMIT cloud->sync()->runFinished(false, CloudSync::LoginExpired, QStringLiteral("not logged in"));

    QVERIFY(!w->isLoggedIn());
    QVERIFY(w->accountButton()->isVisible());
    QVERIFY(ZTAccountManage::storedToken().isEmpty());
    QVERIFY(cloud->oldPasswordEdit()->text().isEmpty());
    QVERIFY(cloud->newPasswordEdit()->text().isEmpty());
    WarningDialog *notice = warning(CloudSync::LoginExpired);
    QVERIFY(notice);
    QCOMPARE(notice->messageText(), uiText(741));
}

void TestMainWindow::pairingPageIsReachableForReceiverMice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("offered");
    QTest::newRow("through its receiver") << "kx520:receiver" << true;
    QTest::newRow("on its cable") << "kx520" << false;
}

void TestMainWindow::pairingPageIsReachableForReceiverMice()
{
    QFETCH(QString, name);
    QFETCH(bool, offered);
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    auto *support = qobject_cast<SupportWidget *>(w->page(MainWindow::SupportPage));
    if (!support)
        QSKIP("this build has no support page");
    m_bus->plug(device(name));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QVERIFY(w->selectPage(MainWindow::SupportPage));
    QCOMPARE(support->pairButton()->isVisible(), offered);
    if (!offered)
        return;
    support->pairButton()->click();
    QCOMPARE(w->stackedWidget()->currentIndex(), int(MainWindow::MatchCodePage));
}

// 简体中文 and 한국어 in the (English) picker: a regular sans face, not the
// bold or serif one a fallback may pick.
void TestMainWindow::languageNamesInRegularWeight()
{
    m_window = makeWindow();
    QComboBox *picker = m_window->titleWidget()->languagePicker();
    int checked = 0;
    for (int i = 0; i < picker->count(); ++i) {
        const QString name = picker->itemText(i);
        if (TitleWidget::regularFamilyFor(name).isEmpty())
            continue;
        const QVariant font = picker->itemData(i, Qt::FontRole);
        QVERIFY2(font.isValid(), qPrintable(name));
        const QFontInfo info(font.value<QFont>());
        QVERIFY2(!info.bold() && info.weight() <= QFont::Normal, qPrintable(name));
        QVERIFY2(!info.family().contains(QLatin1String("Serif")), qPrintable(info.family()));
        ++checked;
    }
    if (checked == 0)
        QSKIP("no font for Chinese or Korean on this system");
}

void TestMainWindow::batteryIndicatorFollowsTheMouse()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    auto dev = m_bus->plug(device(QStringLiteral("kx520:receiver")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QVERIFY(w->isBatteryShown());
    // The timer asks, the coordinator answers, the indicator shows a level.
    QTRY_VERIFY(w->batteryIcon() != MainWindow::batteryUnknownIcon());
    QVERIFY(w->batteryText().endsWith(QLatin1Char('%')));

    // A mouse that stops answering shows no reading.
    auto mouse = std::dynamic_pointer_cast<VirtualFamilyAMouse>(dev);
    mouse->setMouseLinked(false);
    QTRY_COMPARE(w->batteryIcon(), MainWindow::batteryIconFor(103));
    QCOMPARE(w->batteryText(), QString());
    mouse->setMouseLinked(true);
    QVERIFY(w->isBatteryTimerRunning());

    // The same mouse on its cable: nothing to ask, no timer waking the program.
    m_bus->unplugAll();
    scan();
    QTRY_VERIFY(!w->isDeviceOpen());
    m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QVERIFY(!w->isBatteryShown());
    QVERIFY(!w->isBatteryTimerRunning());
}

void TestMainWindow::batteryNotReadYetIsUnknownNotEmpty()
{
    // A flat battery and a battery nobody has read yet must not look the same.
    QVERIFY(MainWindow::batteryUnknownIcon() != MainWindow::batteryIconFor(0));
    QVERIFY(QFile::exists(MainWindow::batteryUnknownIcon()));
    MainWindow::Options o;
    o.startScan = false;
    o.batteryIntervalMs = 3600 * 1000; // no reading during the test
    m_window = std::make_unique<MainWindow>(o);
    MainWindow *w = m_window.get();
    QCOMPARE(w->batteryIcon(), MainWindow::batteryUnknownIcon());
    QCOMPARE(w->batteryToolTip(), uiText(380));
    // A reading replaces it, with no tool tip.
    w->slot_BatteryPower(0);
    QCOMPARE(w->batteryIcon(), MainWindow::batteryIconFor(0));
    QCOMPARE(w->batteryToolTip(), QString());
    w->slot_BatteryPower(55);
    QCOMPARE(w->batteryText(), QStringLiteral("55%"));
}

void TestMainWindow::noSpinBoxHasTheFocus()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    const auto spinBoxFocused = [w] {
        QWidget *f = QApplication::focusWidget();
        return f && w->isAncestorOf(f) &&
               (qobject_cast<QAbstractSpinBox *>(f) || qobject_cast<QAbstractSpinBox *>(f->parentWidget()) ||
                qobject_cast<QLineEdit *>(f));
    };
    QVERIFY(!spinBoxFocused());
    m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QVERIFY(!spinBoxFocused());
    w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_2"))->click();
    QTRY_COMPARE(w->currentConfigure(), 2);
    QTRY_VERIFY(!w->loadDialog()->isRequested());
    QVERIFY(!spinBoxFocused());
}

// The mouse refuses to give away its last left click: "Action not allowed"
// shows over the key dialog, which stays open with the choice on screen.
void TestMainWindow::refusedKeyChoiceKeepsTheDialogOpen()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QTRY_VERIFY(!w->loadDialog()->isRequested());
    w->slot_showKeySettingDialog(4, -1, -1, -1);
    QPointer<KeySettingDialog> d = w->keySettingDialog();
    QVERIFY(d);
    d->setPage(KeySettingDialog::BasicFunctionPage);
    QListWidget *list = d->basicFunctionList();
    QListWidgetItem *right = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == 8) // right button function
            right = list->item(i);
    QVERIFY(right);
    list->setCurrentItem(right);
    d->okButton()->click();

    QTRY_VERIFY(openWarning(6));
    QTRY_VERIFY(!d->isAwaitingAnswer());
    QVERIFY(d && d->isVisible());
    QCOMPARE(list->currentItem(), right);
    // The warning is on the key dialog, where it can be answered.
    WarningDialog *refusal = warning(6);
    QCOMPARE(refusal->parentWidget(), d.data());
    QTest::keyClick(refusal, Qt::Key_Escape);
    QTRY_VERIFY(!openWarning(6));
    QVERIFY(d && d->isVisible());

    // An allowed choice closes it.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == 7) // left button function
            list->setCurrentItem(list->item(i));
    d->okButton()->click();
    QTRY_VERIFY(!d);
    QVERIFY(!openWarning(6));
}

void TestMainWindow::busySpinnerStaysUnderWarnings()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    w->needDeviceDialog()->hideDialog();
    LoadMessageDialog *busy = w->loadDialog();
    busy->slot_StartLoadingDialog();
    QTRY_VERIFY(busy->isVisible());
    // A progress warning has its own spinner: one spinner on screen, not two.
    w->slot_showWarningDialog(12);
    QTRY_VERIFY(!busy->isVisible());
    QVERIFY(busy->isRequested());
    Q_EMIT w->sig_RemoveWarningWidget();
    QTRY_VERIFY(busy->isVisible());
    // Nor over a question.
    w->slot_showWarningDialog(0);
    QTRY_VERIFY(!busy->isVisible());
    warning(0)->findChild<QPushButton *>(QStringLiteral("Cancle_Button"))->click();
    QTRY_VERIFY(busy->isVisible());
    busy->slot_StopLoadingDialog();
    QTRY_VERIFY(!busy->isVisible());
}

void TestMainWindow::busySpinnerHasItsBackdrop()
{
    // The shipped picture is only the arcs: the dark disc behind them keeps the
    // spinner readable on light and busy pages.
    QVERIFY(QFile::exists(QStringLiteral(":/picture/picture/load.png")));
    const QImage spinner = Overlay::spinnerPixmap(26).toImage();
    const qreal dpr = spinner.devicePixelRatio();
    // Inside the disc, between the centre dot and the arcs.
    QVERIFY(spinner.pixelColor(int(13 * dpr), int(7 * dpr)).alpha() >= 150);
    // Outside the disc: transparent.
    QCOMPARE(spinner.pixelColor(0, 0).alpha(), 0);
}

void TestMainWindow::unknownWarningTypeShowsNothing()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    w->slot_showWarningDialog(21);
    w->slot_showWarningDialog(99);
    QVERIFY(w->openWarnings().isEmpty());
    w->slot_showWarningDialog(6);
    QCOMPARE(w->openWarnings().size(), 1);
}

void TestMainWindow::warningsOverTheKeyDialogOutliveIt()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    w->needDeviceDialog()->hideDialog();
    w->slot_showKeySettingDialog(4, -1, -1, -1);
    QPointer<KeySettingDialog> d = w->keySettingDialog();
    QVERIFY(d && d->isVisible());
    // Shown while the modal key dialog is up: on it, where it can be answered.
    w->slot_showWarningDialog(37);
    QVERIFY(openWarning(37));
    QCOMPARE(warning(37)->parentWidget(), d.data());
    d->cancelButton()->click();
    QTRY_VERIFY(!d);
    // The notice stays to be read, now on the window.
    QTRY_VERIFY(openWarning(37));
    QCOMPARE(warning(37)->parentWidget(), w->centralWidget());
    QTest::keyClick(warning(37), Qt::Key_Escape);
    QTRY_VERIFY(!openWarning(37));
}

void TestMainWindow::failedOpensEndInWarning47AndRestart()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    QSignalSpy opens(w, &MainWindow::sig_OpenDevice);
    QSignalSpy beforeRestart(w, &MainWindow::sig_BeforeRestart);
    QSignalSpy quit(w, &MainWindow::QuitTheApplication);

    auto dev = device(QStringLiteral("kx520"));
    // Present, but it never opens: its vendor interface does not answer.
    QVERIFY(dev->interfaceCount() > 1);
    dev->setInterfaceMissing(dev->findInterface(0xFF00, 0x0E), true);
    m_bus->plug(dev);
    scan();
    // Asked again after every failure, on the retry timer alone: one report only.
    // How often it is asked, and that it then stops, is the session's rule
    // (tst_devicesession); the window relays each request and shows the end.
    QTRY_VERIFY_WITH_TIMEOUT(openWarning(47), 30000);
    QCOMPARE(opens.count(), MainWindow::kMaxOpenAttempts - 1);
    QVERIFY(!w->needDeviceDialog()->isVisible());
    QVERIFY(!w->isBatteryTimerRunning());

    // OK restarts: state saved first, the copy started with our arguments, then quit.
    WarningDialog *d = warning(47);
    d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    QCOMPARE(beforeRestart.count(), 1);
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(m_started.first().program, QCoreApplication::applicationFilePath());
    QCOMPARE(m_started.first().arguments, QCoreApplication::arguments().mid(1));
    QCOMPARE(quit.count(), 1);
}

void TestMainWindow::receiverOfAnotherModelIsNotAskedAgain()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    // A KX520 receiver paired with an RA440.
    auto mouseFw = makeFamilyAMouseFirmware(13);
    auto dev = std::make_shared<VirtualFamilyAMouse>(PID_KX520_RECEIVER, VirtualFamilyAMouse::Kind::Receiver, mouseFw,
                                                     makeFamilyAReceiverFirmware(11, mouseFw));
    m_bus->plug(dev);
    scan();
    QTRY_VERIFY(openWarning(44));
    QTRY_COMPARE(m_recorder->openResults, 1);
    QVERIFY(!w->isDeviceOpen());
    // Not asked again: the session's rule (tst_devicesession).
    // The website button closes it.
    warning(44)->findChild<QPushButton *>(QStringLiteral("SupportButton"))->click();
    QVERIFY(!openWarning(44));
}

void TestMainWindow::modelThisBuildCannotConfigureIsNamedOnce()
{
    // Every model of the table opens today; the coordinator still names a
    // recognised model that has no driver pair, and the cover shows it.
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    DCDataHandle *h = w->coordinator();
    QMetaObject::invokeMethod(h, [h] {
        Q_EMIT h->sig_ModelNotConfigurable(QStringLiteral("KX999"));
        Q_EMIT h->sig_OpenDeviceResult(false, 0, false);
    });
    QTRY_COMPARE(w->needDeviceDialog()->notice(), uiText(375).arg(QStringLiteral("KX999")));
    QCOMPARE(w->needDeviceDialog()->findChild<QLabel *>(QStringLiteral("NeedDeviceLabel"))->text(), uiText(376));
    QVERIFY(w->needDeviceDialog()->isVisible());
    QVERIFY(!w->isOpenRetryPending());
    QVERIFY(w->openWarnings().isEmpty());

    // A mouse comes and goes: the cover explains as usual again.
    m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    m_bus->unplugAll();
    scan();
    QTRY_COMPARE(w->needDeviceDialog()->notice(), uiText(253));
}

void TestMainWindow::permissionProblemIsShownOnce()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    auto dev = device(QStringLiteral("kx520"));
    dev->setOpenDenied(true);
    m_bus->plug(dev);
    scan();
    QTRY_VERIFY(openWarning(32));
    QTRY_COMPARE(m_recorder->openResults, 1);
    // The message names the fix, and nothing is retried behind the user's back.
    QVERIFY(warning(32)->messageText().contains(udevRulesFileName()));
    QVERIFY(!w->isDeviceOpen());
    // Not retried: the session's rule (tst_devicesession).
}

void TestMainWindow::updateModeDevices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mouseType");
    QTest::newRow("RA440 in update mode") << "ra440:update" << 13;
    QTest::newRow("KX510 boot loader") << "kx510:boot" << 3;
}

void TestMainWindow::updateModeDevices()
{
    QFETCH(QString, name);
    QFETCH(int, mouseType);
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    QSignalSpy update(w, &MainWindow::sig_FirmwareUpdateRequested);
    m_bus->plug(device(name));
    scan();
    QTRY_COMPARE(update.count(), 1);
    QCOMPARE(update.first().at(2).toInt(), mouseType);
    QCOMPARE(update.first().at(3).toBool(), true);
    // Not opened: the session's rule (tst_devicesession).
    QVERIFY(!w->isBatteryTimerRunning());
}

// --- receiver pairing

void TestMainWindow::pairing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outcome"); // paired, cannot start, timed out
    QTest::newRow("paired") << "kx520:receiver"
                            << "paired";
    QTest::newRow("mouse on its cable") << "kx520"
                                        << "cannot start";
    QTest::newRow("no mouse within the limit") << "kx520:receiver"
                                               << "timed out";
}

void TestMainWindow::pairing()
{
    QFETCH(QString, name);
    QFETCH(QString, outcome);
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    auto dev = m_bus->plug(device(name));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QTRY_COMPARE(m_recorder->openResults, 1);
    if (auto receiver = receiverOf(dev))
        receiver->setWorkMode(1); // pairing until told otherwise

    w->setCurrentConfigure(3);
    QTRY_COMPARE(w->mainSettingWidget()->currentConfigure(), 3);
    w->slot_GoToMatchCodePage();
    QCOMPARE(w->stackedWidget()->currentIndex(), int(MainWindow::MatchCodePage));
    QVERIFY(w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_1"))->isHidden());
    QSignalSpy opens(w, &MainWindow::sig_OpenDevice);
    QSignalSpy loads(w, &MainWindow::sig_LoadFileAndeWriteIntoMouse);
    int reopensAtLoad = -1; // requests to open again made before the load went out
    QObject watcher;        // ends the connection with this test
    connect(w, &MainWindow::sig_LoadFileAndeWriteIntoMouse, &watcher, [&] { reopensAtLoad = opens.count(); });

    w->codeWidget()->on_pushButton_code_clicked();
    if (outcome == QLatin1String("cannot start")) {
        QTRY_VERIFY(openWarning(31));
    } else {
        QTRY_VERIFY(w->codeWidget()->isRunningPageShown());
        if (outcome == QLatin1String("paired"))
            receiverOf(dev)->setWorkMode(0);
        else
            m_clock->store(DCDataHandle::kPairingLimitMs + 1);
        QTRY_VERIFY(openWarning(outcome == QLatin1String("paired") ? 30 : 31));
    }
    QCOMPARE(w->stackedWidget()->currentIndex(), int(MainWindow::MainSettingPage));
    QVERIFY(!w->codeWidget()->isRunningPageShown());
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_1"))->isHidden());

    if (outcome == QLatin1String("paired")) {
        // The paired mouse opened again, then configuration 1 went into it.
        QCOMPARE(opens.count(), 1);
        QTRY_COMPARE(m_recorder->openResults, 2);
        QTRY_COMPARE(loads.count(), 1);
        QCOMPARE(loads.first().at(0).toInt(), 1);
        QCOMPARE(reopensAtLoad, 1);
        QTRY_COMPARE(w->currentConfigure(), 1);
        QVERIFY(w->isDeviceOpen());
    } else {
        QCOMPARE(loads.count(), 0);
        QCOMPARE(opens.count(), 0);
        QCOMPARE(w->currentConfigure(), 3);
        // Closing it leaves the program running on the main settings page.
        warning(31)->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
        QVERIFY(!openWarning(31));
        QVERIFY(w->isDeviceOpen());
    }
}

// --- warnings

void TestMainWindow::warningsAndKeyDialogGoWithTheMouse()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    auto dev = m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    w->slot_showWarningDialog(0);
    w->slot_showWarningDialog(32);
    w->slot_showWarningDialogWithSpecifyMessage(54, QStringLiteral("text from the server"));
    w->slot_showKeySettingDialog(4, -1, -1, -1);
    QCOMPARE(w->openWarnings().size(), 3);
    QVERIFY(w->keySettingDialog());
    QCOMPARE(w->keySettingDialog()->button(), 4);

    m_bus->unplug(dev);
    scan();
    QTRY_VERIFY(w->openWarnings().isEmpty());
    QTRY_VERIFY(!w->keySettingDialog());
    QVERIFY(w->needDeviceDialog()->isVisible());
}

void TestMainWindow::sameWarningIsNotStacked()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    w->slot_showWarningDialog(0);
    w->slot_showWarningDialog(0);
    QCOMPARE(w->openWarnings().size(), 1);
    // A newer type 32 replaces the older one.
    w->slot_showWarningDialog(32);
    WarningDialog *first = warning(32);
    QPointer<WarningDialog> older(first);
    w->slot_showWarningDialog(32);
    QTRY_VERIFY(!older);
    QCOMPARE(w->openWarnings().size(), 2);
    // Warnings sit above the need-device cover.
    QVERIFY(w->needDeviceDialog()->isVisible());
    const QWidget *top = w->centralWidget()->childAt(480, 320);
    while (top && !qobject_cast<const WarningDialog *>(top))
        top = top->parentWidget();
    QVERIFY(top);
}

void TestMainWindow::configurationButtons()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QSignalSpy loads(w, &MainWindow::sig_LoadFileAndeWriteIntoMouse);

    w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_4"))->click();
    QCOMPARE(loads.count(), 1);
    QCOMPARE(loads.takeFirst().at(0).toInt(), 4);
    // The window shows what the coordinator announces, once the switch is done.
    QTRY_COMPARE(w->currentConfigure(), 4);
    QCOMPARE(w->mainSettingWidget()->currentConfigure(), 4);
    QVERIFY(w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_4"))->styleSheet().contains("set_btn_1_s"));
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_1"))->styleSheet().contains("_s.png"));
    QTRY_VERIFY(!w->loadDialog()->isVisible());
    QVERIFY(w->openWarnings().isEmpty());

    // A CPI gear edit of the page is stored by the coordinator, for the configuration in use.
    Q_EMIT w->mainSettingWidget()->sig_GearCurrentValueChanged(2, 4321);
    GearHandle gear;
    QTRY_COMPARE(GearHandle::getGearCurrentValue(gear.read(11, 4), 2), 4321);

    // Warning 38's Cancel goes back to configuration 1.
    w->slot_showWarningDialog(38);
    warning(38)->findChild<QPushButton *>(QStringLiteral("Cancle_Button"))->click();
    QCOMPARE(loads.count(), 1);
    QCOMPARE(loads.first().at(0).toInt(), 1);
    QTRY_VERIFY(w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_1"))->styleSheet().contains("set_btn_1_s"));
}

// A configuration file the mouse must not get, and a damaged one, are named in
// "Operation failed" with the file: never blamed on the mouse (warning 32).
void TestMainWindow::fileProblemsAreNamed()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    m_bus->plug(device(QStringLiteral("kx520")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    QTRY_VERIFY(!w->loadDialog()->isVisible());

    JsonHandle json;
    MouseDataDizov bad = FamilyA::getMouseData_Dizov(json, 11, 1);
    bad[60] = 3; // no report-rate code
    QVERIFY(FamilyA::saveMouseData_Dizov(json, bad, 11, 2));
    w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_2"))->click();
    QTRY_VERIFY(openWarning(MainWindow::kOperationFailedWarning));
    QVERIFY(warning(MainWindow::kOperationFailedWarning)->messageText().contains(QStringLiteral("Config2.json")));
    QVERIFY(!openWarning(32));
    QCOMPARE(w->currentConfigure(), 1);
    warning(MainWindow::kOperationFailedWarning)->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    QTRY_VERIFY(!openWarning(MainWindow::kOperationFailedWarning));

    QFile damaged(JsonHandle::currentConfigJsonFilePath(11, 3));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ not json");
    damaged.close();
    w->findChild<QPushButton *>(QStringLiteral("ConfigureButton_3"))->click();
    QTRY_VERIFY(openWarning(MainWindow::kOperationFailedWarning));
    QVERIFY(warning(MainWindow::kOperationFailedWarning)->messageText().contains(QStringLiteral("Config3.json")));
}

void TestMainWindow::secondInstanceRaisesTheWindow()
{
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    w->hide();
    QSignalSpy notice(w, &MainWindow::sig_SecondInstanceNotice);
    w->slotMessageReceived(QStringLiteral("KX510"));
    QVERIFY(w->isVisible());
    QCOMPARE(notice.count(), 1);
    auto *box = w->findChild<QMessageBox *>(QStringLiteral("secondInstanceBox"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), uiText(342));
    QCOMPARE(box->windowTitle(), uiText(343));
    box->accept();

    // Our own path as the message only raises the window.
    w->slotMessageReceived(QCoreApplication::applicationFilePath());
    QCOMPARE(notice.count(), 1);
}

// --- start-up options

void TestMainWindow::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("emulate");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("warning");
    QTest::newRow("nothing") << QStringList() << true << QStringList() << QString() << -1;
    QTest::newRow("two mice and a state")
        << QStringList{"--emulate", "kx520", "-d", "--emulate", "ra440:receiver", "--emulator-state", "s.bin"} << true
        << QStringList{"kx520", "ra440:receiver"} << "s.bin" << -1;
    QTest::newRow("unknown arguments are ignored")
        << QStringList{"--whatever", "-x", "--show-warning", "47"} << true << QStringList() << QString() << 47;
    QTest::newRow("data dir value is not an option")
        << QStringList{"--data-dir", "--emulate"} << true << QStringList() << QString() << -1;
    QTest::newRow("emulate without a model") << QStringList{"--emulate"} << false << QStringList() << QString() << -1;
    QTest::newRow("state without a mouse")
        << QStringList{"--emulator-state", "s.bin"} << false << QStringList() << QString() << -1;
    QTest::newRow("warning not a number")
        << QStringList{"--show-warning", "x"} << false << QStringList() << QString() << -1;
    QTest::newRow("joined values") << QStringList{"--emulate=kx520", "--emulator-state=s.bin", "--data-dir=/x"} << true
                                   << QStringList{"kx520"} << "s.bin" << -1;
    QTest::newRow("empty data dir") << QStringList{"--data-dir", ""} << false << QStringList() << QString() << -1;
    QTest::newRow("empty joined data dir") << QStringList{"--data-dir="} << false << QStringList() << QString() << -1;
    QTest::newRow("minimized") << QStringList{"--minimized", "--emulate", "kx520"} << true << QStringList{"kx520"}
                               << QString() << -1;
    QTest::newRow("negative delay") << QStringList{"--screenshot", "a.png", "--screenshot-delay", "-5"} << false
                                    << QStringList() << QString() << -1;
    for (const char *dialog : {"draw", "update", "update-progress", "update-done"})
        QTest::addRow("dialog %s", dialog)
            << QStringList{"--screenshot-dialog", dialog} << true << QStringList() << QString() << -1;
    QTest::newRow("no such dialog") << QStringList{"--screenshot-dialog", "updates"} << false << QStringList()
                                    << QString() << -1;
}

void TestMainWindow::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(QStringList, emulate);
    QFETCH(QString, state);
    QFETCH(int, warning);
    KxConfigOptions o;
    QString error;
    QCOMPARE(parseKxConfigOptions(QStringList{"kxconfig"} + arguments, &o, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        return;
    QCOMPARE(o.emulate, emulate);
    QCOMPARE(o.emulatorState, state);
    QCOMPARE(o.showWarning, warning);
    QCOMPARE(o.minimized, arguments.contains(QStringLiteral("--minimized")));
}

void TestMainWindow::languageOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("language");
    QTest::newRow("none") << QStringList() << true << QString();
    QTest::newRow("German") << QStringList{"--language", "de"} << true << "de";
    QTest::newRow("joined") << QStringList{"--language=zh_CN"} << true << "zh_CN";
    QTest::newRow("unknown") << QStringList{"--language", "xx"} << false << QString();
    QTest::newRow("index 5 has no code") << QStringList{"--language", "5"} << false << QString();
    QTest::newRow("missing") << QStringList{"--language"} << false << QString();
    QTest::newRow("empty") << QStringList{"--language="} << false << QString();
}

void TestMainWindow::languageOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(QString, language);
    KxConfigOptions o;
    QString error;
    QCOMPARE(parseKxConfigOptions(QStringList{"kxconfig"} + arguments, &o, &error), ok);
    QCOMPARE(o.language, language);
    if (!ok)
        QVERIFY2(error.contains("--language"), qPrintable(error));
}

void TestMainWindow::languagePickerStoresTheChoiceAndOffersTheRestart_data()
{
    QTest::addColumn<bool>("restartNow");
    QTest::newRow("restart now") << true;
    QTest::newRow("later") << false;
}

void TestMainWindow::languagePickerStoresTheChoiceAndOffersTheRestart()
{
    QFETCH(bool, restartNow);
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    QComboBox *picker = w->titleWidget()->languagePicker();
    QVERIFY(picker->isVisible());
    // The system's language first, then every language by its own name.
    QCOMPARE(picker->count(), offeredLanguages().size() + 1);
    QCOMPARE(picker->itemText(0), uiText(581));
    QCOMPARE(picker->currentIndex(), 0);
    // Clear of everything else in the header (account, configuration, page buttons).
    const QRect at(picker->mapTo(w, QPoint()), picker->size());
    QList<QWidget *> header;
    for (QWidget *other : w->centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QAbstractButton *>(other) || qobject_cast<QLabel *>(other))
            header << other;
    QVERIFY(header.size() > 10);
    for (QWidget *other : header)
        QVERIFY2(!at.intersects(QRect(other->mapTo(w, QPoint()), other->size())), qPrintable(other->objectName()));
    const int german = picker->findData(QStringLiteral("de"));
    QCOMPARE(picker->itemText(german), QStringLiteral("Deutsch"));
    QCOMPARE(picker->itemText(picker->findData(QStringLiteral("ko"))), QStringLiteral("한국어"));
    // Wide enough for the longest name: none is cut.
    for (int i = 0; i < picker->count(); ++i)
        QVERIFY2(picker->fontMetrics().horizontalAdvance(picker->itemText(i)) < picker->width() - 20,
                 qPrintable(picker->itemText(i)));

    QSignalSpy quit(w, &MainWindow::QuitTheApplication);
    picker->setCurrentIndex(german);
    Q_EMIT picker->activated(german);
    QCOMPARE(storedLanguageCode(), QStringLiteral("de"));
    QVERIFY(openWarning(MainWindow::kLanguageRestartWarning));
    WarningDialog *d = warning(MainWindow::kLanguageRestartWarning);
    if (!restartNow) {
        d->findChild<QPushButton *>(QStringLiteral("Cancle_Button"))->click();
        QVERIFY(m_started.isEmpty());
        QCOMPARE(quit.count(), 0);
        // The choice stays stored for the next start.
        QCOMPARE(storedLanguageCode(), QStringLiteral("de"));
        return;
    }
    d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(m_started.first().program, QCoreApplication::applicationFilePath());
    QCOMPARE(m_started.first().arguments,
             PlatformRestart::argumentsWithout(QCoreApplication::arguments().mid(1), {"--language"}));
    QCOMPARE(quit.count(), 1);
}

void TestMainWindow::restartArgumentsLeaveOutDroppedOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("nothing to drop") << QStringList{"--emulate", "kx520", "-d"}
                                     << QStringList{"--emulate", "kx520", "-d"};
    QTest::newRow("with its value") << QStringList{"--language", "de", "-d"} << QStringList{"-d"};
    QTest::newRow("joined") << QStringList{"--data-dir", "/x", "--language=ru"} << QStringList{"--data-dir", "/x"};
}

void TestMainWindow::restartArgumentsLeaveOutDroppedOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);
    QCOMPARE(PlatformRestart::argumentsWithout(arguments, {"--language"}), kept);
}

void TestMainWindow::autostartFromTheTray()
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    m_window = makeWindow();
    auto *action = m_window->findChild<QAction *>(QStringLiteral("autostartAction"));
    QVERIFY(action);
    QVERIFY(action->isCheckable());
    QVERIFY(!action->isChecked());
    action->trigger();
    QVERIFY(KxAutostart::isEnabled());
    QFile entry(KxAutostart::entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains(QCoreApplication::applicationFilePath().toUtf8() + " --minimized\n"));
    entry.close();
    action->trigger();
    QVERIFY(!QFile::exists(KxAutostart::entryPath()));

    // A planted link is refused; the menu then shows what is really there.
    QVERIFY(QDir().mkpath(config.path() + "/autostart"));
    QVERIFY(QFile::link(config.path() + "/elsewhere", KxAutostart::entryPath()));
    action->trigger();
    QVERIFY(!action->isChecked());
    QVERIFY(!QFile::exists(config.path() + "/elsewhere"));
    qunsetenv("XDG_CONFIG_HOME");
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

void TestMainWindow::usageStatisticsOnlyWithConsent()
{
    // Configured, but the user has not agreed yet.
    QVERIFY(AnalyticsIni::setEndpoint(QStringLiteral("http://127.0.0.1:9/collect")));
    QVERIFY(AnalyticsIni::setTrackingId(QStringLiteral("UA-1-1")));
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    GAnalytics *client = w->analyticsAdaptor()->client();
    QCOMPARE(client->sendInterval(), MainWindow::kAnalyticsIntervalMs);
    client->setSendInterval(3600 * 1000); // the test reads the queue; nothing goes out meanwhile
    QVERIFY(!w->analyticsConsent());
    QVERIFY(w->selectPage(MainWindow::LightSettingPage));
    w->on_minimumButton_clicked();
    QCOMPARE(client->queueSize(), 0);

    // The user agrees on the support page's switch, off until then.
    QCheckBox *box = w->findChild<SupportWidget *>()->analyticsConsentBox();
    QVERIFY(!box->isChecked());
    box->click();
    QVERIFY(w->analyticsConsent());
    QVERIFY(AnalyticsConfig::consent());
    // A page switch is a screen view named by the page's caption; a button a UI event.
    QVERIFY(w->selectPage(MainWindow::MacroEditPage));
    w->on_minimumButton_clicked();
    const QStringList hits = client->queuedHits();
    QCOMPARE(hits.size(), 2);
    const QUrlQuery view(hits.at(0)), click(hits.at(1));
    QCOMPARE(view.queryItemValue(QStringLiteral("t")), QStringLiteral("pageview"));
    QCOMPARE(view.queryItemValue(QStringLiteral("cd"), QUrl::FullyDecoded), uiText(191));
    QCOMPARE(click.queryItemValue(QStringLiteral("t")), QStringLiteral("event"));
    QCOMPARE(click.queryItemValue(QStringLiteral("ec"), QUrl::FullyDecoded), QStringLiteral("UI事件"));
    QCOMPARE(click.queryItemValue(QStringLiteral("ea"), QUrl::FullyDecoded), QStringLiteral("最小化按钮"));

    QVERIFY(w->setAnalyticsConsent(false));
    QCOMPARE(client->queueSize(), 0);
    QVERIFY(!AnalyticsConfig::consent());
}

void TestMainWindow::everyPageReportsItsEventsToTheStatistics()
{
    // Every page that reports events does so through a "...MessageToGA" signal;
    // each such signal must reach the queue (a page left unconnected sends nothing).
    QVERIFY(AnalyticsIni::setEndpoint(QStringLiteral("http://127.0.0.1:9/collect")));
    QVERIFY(AnalyticsIni::setTrackingId(QStringLiteral("UA-1-1")));
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    GAnalytics *client = w->analyticsAdaptor()->client();
    client->setSendInterval(3600 * 1000);
    QVERIFY(w->setAnalyticsConsent(true));
    int pagesWithEvents = 0;
    for (int i = 0; i < MainWindow::PageCount; ++i) {
        QWidget *page = w->page(i);
        if (!page)
            continue;
        const QMetaObject *meta = page->metaObject();
        for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
            const QMetaMethod method = meta->method(m);
            if (method.methodType() != QMetaMethod::Signal || !method.name().endsWith("MessageToGA"))
                continue;
            ++pagesWithEvents;
            const QString action = QStringLiteral("probe-%1-%2").arg(i).arg(QString::fromLatin1(method.name()));
            const int before = client->queueSize();
            QVERIFY(method.invoke(page, Qt::DirectConnection, Q_ARG(QString, Ga::text(Ga::OperationCategory)),
                                  Q_ARG(QString, action), Q_ARG(QString, QStringLiteral("label")),
                                  Q_ARG(QString, QString())));
            QVERIFY2(
                client->queueSize() == before + 1,
                qPrintable(QStringLiteral("no hit from page %1 (%2)").arg(i).arg(QLatin1String(meta->className()))));
            QVERIFY(client->queuedHits().last().contains(action));
        }
    }
    QVERIFY(pagesWithEvents >= 4); // main settings, lighting, macros, cloud, support
    QVERIFY(w->setAnalyticsConsent(false));
}

void TestMainWindow::aConsentThatCannotBeStoredStaysOff()
{
    QVERIFY(AnalyticsIni::setEndpoint(QStringLiteral("http://127.0.0.1:9/collect")));
    QVERIFY(AnalyticsIni::setTrackingId(QStringLiteral("UA-1-1")));
    m_window = makeWindow();
    MainWindow *w = m_window.get();
    GAnalytics *client = w->analyticsAdaptor()->client();
    client->setSendInterval(3600 * 1000);
    // A folder where the settings file should be: no choice can be stored.
    QVERIFY(QFile::remove(systemIniPath()));
    QVERIFY(QDir().mkpath(systemIniPath()));
    QCheckBox *box = w->findChild<SupportWidget *>()->analyticsConsentBox();
    box->click();
    QVERIFY(!box->isChecked()); // shown as what was stored
    QVERIFY(!w->analyticsConsent());
    w->on_minimumButton_clicked();
    QCOMPARE(client->queueSize(), 0);
    QVERIFY(QDir(systemIniPath()).removeRecursively());
}
