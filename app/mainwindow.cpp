#include "app/mainwindow.h"

#include "analytics/analyticsconfig.h"
#include "analytics/gaevents.h"
#include "analytics/googleanalyticsadaptor.h"
#include "app/codewidget.h"
#include "app/loadmessagedialog.h"
#include "app/needdevicedialog.h"
#include "app/platformrestart.h"
#include "app/titlewidget.h"
#include "app/warningdialog.h"
#include "cloud/cloudsync.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "pages/cloudsyncwidget.h"
#include "pages/drawdialog.h"
#include "pages/keysettingdialog.h"
#include "pages/lightsettingwidget.h"
#include "pages/macroeditwidget.h"
#include "pages/mainsettingwidget.h"
#include "pages/supportwidget.h"
#include "pages/updatemousedialog.h"
#include "pages/userdialog.h"
#include "platform/externalupdater.h"
#include "platform/findprocess.h"
#include "platform/pointersettings.h"
#include "protocol/screenpicture.h"
#include "storage/autostart.h"
#include "storage/language.h"
#include "storage/macroassignments.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "update/fwupdate.h"
#include "update/versioncheck.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <utility>

namespace {
constexpr int kMargin = 28;
constexpr int kTitleHeight = 125;
constexpr int kTabY = 89;
constexpr int kTabWidth = 140;
constexpr int kTabHeight = 36;
constexpr int kConfigX = 300;
constexpr int kConfigY = 22;
constexpr int kConfigWidth = 90;
constexpr int kConfigMaxWidth = 96;
constexpr int kConfigHeight = 30;

// Battery indicator by level (sig_BatteryPower): 0..100 %, 101 charging,
// 102 charged, 103 no valid reading. Levels outside the table, and a level not
// read yet, show as unknown: never as an empty battery.
struct BatteryRow {
    DWORD from;
    DWORD to;
    const char *icon;
    bool showLevel;
};
const BatteryRow kBatteryTable[] = {
    {0, 0, "top_icon_battery0.png", false},          {103, 103, "top_icon_battery_unknown.png", false},
    {102, 102, "top_icon_charging_full.png", false}, {101, 101, "top_icon_charging.png", false},
    {81, 100, "top_icon_battery5.png", true},        {61, 80, "top_icon_battery4.png", true},
    {41, 60, "top_icon_battery3.png", true},         {21, 40, "top_icon_battery2.png", true},
    {1, 20, "top_icon_battery.png", true},
};
const char kPicturePrefix[] = ":/picture/picture/";

const BatteryRow &batteryRow(DWORD level)
{
    for (const BatteryRow &row : kBatteryTable)
        if (level >= row.from && level <= row.to)
            return row;
    return kBatteryTable[1];
}

// Page buttons: object name, caption (UI text, also the analytics screen), page, slot.
struct PageButtonRow {
    const char *name;
    int text;
    int page;
    void (MainWindow::*clicked)();
};
const PageButtonRow kPageButtons[] = {
    {"MainSettingButton", 189, MainWindow::MainSettingPage, &MainWindow::on_MainSettingButton_clicked},
    {"LightSettingButton", 190, MainWindow::LightSettingPage, &MainWindow::on_LightSettingButton_clicked},
    {"MacroEditButton", 191, MainWindow::MacroEditPage, &MainWindow::on_MacroEditButton_clicked},
    {"SupportButton", 192, MainWindow::SupportPage, &MainWindow::on_SupportButton_clicked},
    {"CloudSyncButton", 97, MainWindow::CloudSyncPage, &MainWindow::on_CloudSyncButton_clicked},
};

// Configuration buttons 1 to 5, in order.
void (MainWindow::*const kConfigButtonSlots[])() = {
    &MainWindow::on_ConfigureButton_1_clicked, &MainWindow::on_ConfigureButton_2_clicked,
    &MainWindow::on_ConfigureButton_3_clicked, &MainWindow::on_ConfigureButton_4_clicked,
    &MainWindow::on_ConfigureButton_5_clicked,
};

// A picture button: `image` with "_s" when chosen, else plain with "_hl" on hover.
QString pictureButtonStyle(const char *image, bool chosen)
{
    const QString base = QString::fromLatin1(kPicturePrefix) + QString::fromLatin1(image);
    if (chosen)
        return QStringLiteral("QPushButton { border-image: url(%1_s.png); color: #f2f5f8; }").arg(base);
    return QStringLiteral(
               "QPushButton { border-image: url(%1.png); color: #9aa4b1; }"
               "QPushButton:hover { border-image: url(%1_hl.png); color: #d7dde5; }")
        .arg(base);
}

QString tabStyle(bool first, bool chosen)
{
    return pictureButtonStyle(first ? "tab_btn_left" : "tab_btn_centre", chosen);
}

QString configStyle(int number, bool chosen)
{
    return pictureButtonStyle(number == 5 ? "set_btn_2" : "set_btn_1", chosen);
}

// The coordinator flashes through FwUpdate (it cannot name it: update/ sits
// beside the device layer). Made and used on the device thread.
class FwUpdateFlasher : public FirmwareFlasher
{
public:
    FwUpdateFlasher(int mouseType, const std::function<void(FwUpdate *)> &setup) : m_update(new FwUpdate(mouseType))
    {
        if (setup)
            setup(m_update);
    }
    // Never called from inside the update's own signals (the coordinator waits for its return).
    ~FwUpdateFlasher() override { delete m_update; }
    void start(const QString &path, std::function<void(uint)> percent,
               std::function<void(bool, const QString &)> done) override
    {
        FwUpdate *u = m_update;
        QObject::connect(u, &FwUpdate::sigPercent, u, [percent](uint p) { percent(p); });
        QObject::connect(u, &FwUpdate::sigUpdateResult, u, [u, done](bool ok) { done(ok, u->failureText()); });
        u->slotUpdate(path);
    }

private:
    FwUpdate *m_update;
};

QPushButton *makeButton(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : MainWindow(Options(), parent) {}

MainWindow::MainWindow(const Options &options, QWidget *parent) : QMainWindow(parent), m_options(options)
{
    // 1. User interface, process finder.
    buildShell();
    m_findProcess = new FindProcess(this);
    // Usage statistics: sent only with the user's consent and a configured
    // collection address and tracking id (AnalyticsConfig).
    m_analytics = new GoogleAnalyticsAdaptor(AnalyticsConfig::trackingId(), this);
    m_analytics->setSendInterval(kAnalyticsIntervalMs);

    // 2. Title and tray.
    buildTray();
    setTitleForModel(0);

    // 3. Busy indicator, coordinator on its thread.
    m_loadDialog = new LoadMessageDialog(centralWidget());
    m_loadDialog->move(0, 0);
    m_loadDialog->hide();
    initMouseDataHandle();

    // 4. Icon and frame.
    setWindowIcon(QIcon(QStringLiteral(":/icon/picture/48-icon.png")));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    // 5. Start on the main settings page with the configuration buttons shown.
    showPage(MainSettingPage);
    for (QPushButton *b : m_configButtons)
        b->show();
    showCurrentConfigButton(m_session->state().configuration);

    // 6. Pages, presence scan, need-device cover (shown until a mouse opens).
    connectPages();
    initVersionCheck();
    initSession();
    m_needDevice = new NeedDeviceDialog(centralWidget());
    m_needDevice->move(0, 0);
    connect(m_needDevice, &NeedDeviceDialog::sig_closeWindow, this, &MainWindow::slot_needDeviceDialogClienk);
    connect(m_needDevice, &NeedDeviceDialog::sig_ShowUpdateWidget, this, &MainWindow::slot_ShowUpdateFirmwareWidget);
    needDeviceDialogShow();

    // 7. Captions.
    setCaptions();

    // 8. A restart helper left from an earlier run; who is logged in.
    PlatformRestart::endLeftoverRestartHelper();
    checkTokenIsExit();
}

MainWindow::~MainWindow()
{
    // The workers are deleted on their own threads as the threads finish (the
    // session stops its own).
    delete m_session;
    m_session = nullptr;
    for (QThread *thread : {m_versionThread}) {
        if (!thread)
            continue;
        thread->quit();
        thread->wait();
    }
}

// --- building

void MainWindow::buildShell()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    setFixedSize(960, 640);

    m_title = new TitleWidget(central);
    m_title->move(0, 0);
    buildPages();
    buildHeader(central);
}

void MainWindow::buildHeader(QWidget *central)
{
    // The program's word mark until a mouse is open, then the model's logo.
    m_logo = new QLabel(m_title);
    m_logo->setObjectName(QStringLiteral("logoLabel"));
    m_logo->setGeometry(kMargin, 18, 220, 44);
    setModelLogo(0);

    for (int i = 0; i < 5; ++i) {
        const QRect at(kConfigX + i * kConfigWidth, kConfigY, kConfigWidth, kConfigHeight);
        m_configButtons[i] = makeButton(central, QStringLiteral("ConfigureButton_%1").arg(i + 1), at);
        connect(m_configButtons[i], &QPushButton::clicked, this, kConfigButtonSlots[i]);
    }

    // Battery: icon and level, shown while a mouse is reached through its receiver.
    m_batteryIcon = new QLabel(central);
    m_batteryIcon->setObjectName(QStringLiteral("batteryIconLabel"));
    m_batteryIcon->setGeometry(782, 29, 30, 16);
    m_batteryText = new QLabel(central);
    m_batteryText->setObjectName(QStringLiteral("batteryTextLabel"));
    m_batteryText->setGeometry(816, 24, 48, 26);
    m_batteryText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_batteryIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_batteryText->setAttribute(Qt::WA_TransparentForMouseEvents);
    setBattery(batteryUnknownIcon(), QString());
    m_batteryIcon->hide();
    m_batteryText->hide();

    m_minimumButton = makeButton(central, QStringLiteral("minimumButton"), QRect(880, 16, 32, 32));
    connect(m_minimumButton, &QPushButton::clicked, this, &MainWindow::on_minimumButton_clicked);
    m_quitButton = makeButton(central, QStringLiteral("quitButton"), QRect(916, 16, 32, 32));
    connect(m_quitButton, &QPushButton::clicked, this, &MainWindow::on_quitButton_clicked);

    // The hairline under the page buttons runs across the window.
    auto *rule = new QWidget(central);
    rule->setObjectName(QStringLiteral("tabRule"));
    rule->setGeometry(0, kTitleHeight - 1, 960, 1);
    rule->setAttribute(Qt::WA_StyledBackground);

    for (int i = 0; i < 5; ++i) {
        m_pageButtons[i] = makeButton(central, QString::fromLatin1(kPageButtons[i].name),
                                      QRect(kMargin + i * kTabWidth, kTabY, kTabWidth, kTabHeight));
        m_pageButtons[i]->setVisible(m_pages[kPageButtons[i].page] != nullptr);
        connect(m_pageButtons[i], &QPushButton::clicked, this, kPageButtons[i].clicked);
    }

    m_resetButton = makeButton(central, QStringLiteral("ResetButton"), QRect(0, kTabY + 3, 120, 28));
    connect(m_resetButton, &QPushButton::clicked, this, &MainWindow::on_ResetButton_clicked);
    buildAccountArea(central);
}

void MainWindow::buildAccountArea(QWidget *central)
{
    // Right-aligned between the configuration buttons and the page buttons:
    // "Log in" while logged out, the nickname and "Log out" while logged in.
    m_accountButton = makeButton(central, QStringLiteral("UserLoginButton"), QRect(0, 58, 100, 26));
    m_nickLabel = new QLabel(central);
    m_nickLabel->setObjectName(QStringLiteral("UserNameLabel"));
    m_nickLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_logoutButton = makeButton(central, QStringLiteral("QuitUserButton"), QRect(0, 58, 90, 26));
    const QString link = QStringLiteral(
        "QPushButton { background: transparent; border: 1px solid #3a4350; border-radius: 4px; color: #d7dde5;"
        " padding: 0 10px; font-size: 13px; }"
        "QPushButton:hover { border-color: #40C5DD; color: #40C5DD; }");
    m_accountButton->setStyleSheet(link);
    m_logoutButton->setStyleSheet(link);
    m_nickLabel->setStyleSheet(QStringLiteral("color: #40C5DD;"));
    connect(m_accountButton, &QPushButton::clicked, this, &MainWindow::slot_ShowUserDialog);
    connect(m_logoutButton, &QPushButton::clicked, this, [this] {
        reportButtonClick(uiText(198), uiText(198));
        // Asks first; its OK logs out (slot_quitUser).
        slot_showWarningDialog(3);
    });
}

void MainWindow::setAccountCaptions()
{
    constexpr int kRight = 960 - kMargin;
    const QString login = uiText(212);
    const int loginWidth = qMax(90, TextFit::buttonWidthFor(m_accountButton, login) + 24);
    m_accountButton->setGeometry(kRight - loginWidth, 58, loginWidth, 26);
    TextFit::setButtonText(m_accountButton, login);
    const bool noService = !ServiceUrl::problem(ServiceUrl::configured()).isEmpty();
    m_accountButton->setToolTip(noService ? uiText(476) : QString());

    const QString logout = uiText(198);
    const int logoutWidth = qMax(80, TextFit::buttonWidthFor(m_logoutButton, logout) + 24);
    m_logoutButton->setGeometry(kRight - logoutWidth, 58, logoutWidth, 26);
    TextFit::setButtonText(m_logoutButton, logout);
    m_nickLabel->setGeometry(kRight - logoutWidth - 8 - 220, 58, 220, 26);

    OperateToken store;
    const QString nick = m_loggedIn ? store.GetNickName() : QString();
    TextFit::setLabelText(m_nickLabel, nick == QLatin1String("NULL") ? QString() : nick);
    m_nickLabel->setToolTip(m_loggedIn ? uiText(477).arg(nick, store.GetEmail()) : QString());
    m_accountButton->setVisible(!m_loggedIn);
    m_nickLabel->setVisible(m_loggedIn);
    m_logoutButton->setVisible(m_loggedIn);
}

void MainWindow::buildPages()
{
    m_stack = new QStackedWidget(centralWidget());
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setGeometry(0, kTitleHeight, 960, 640 - kTitleHeight);

    m_mainSetting = new MainSettingWidget();
    m_pages[MainSettingPage] = m_mainSetting;
    m_lightSetting = new LightSettingWidget();
    m_pages[LightSettingPage] = m_lightSetting;
    m_macroEdit = new MacroEditWidget();
    m_pages[MacroEditPage] = m_macroEdit;
    m_codeWidget = new CodeWidget();
    m_pages[MatchCodePage] = m_codeWidget;
    m_support = new SupportWidget();
    m_pages[SupportPage] = m_support;
    // The cloud page needs an account service to talk to (ensureCloudPage
    // adds it later when an address is entered).
    if (!ServiceUrl::configured().isEmpty()) {
        m_cloudSync = new CloudSyncWidget();
        m_pages[CloudSyncPage] = m_cloudSync;
    }
    // Every index keeps its place; a page this version does not have stays an
    // empty slot that no button leads to.
    for (int i = 0; i < PageCount; ++i) {
        QWidget *p = m_pages[i];
        if (!p) {
            p = new QWidget();
            p->setObjectName(QStringLiteral("emptyPage%1").arg(i));
        }
        m_stack->addWidget(p);
    }
}

void MainWindow::buildTray()
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(QIcon(QStringLiteral(":/icon/picture/128-128.png")));
    connect(m_tray, &QSystemTrayIcon::activated, this, &MainWindow::on_activatedSysTrayIcon);

    auto *menu = new QMenu(this);
    m_showAction = menu->addAction(uiText(297));
    // Many users only want the tray: the mouse keeps its settings by itself.
    m_autostartAction = menu->addAction(uiText(490));
    m_autostartAction->setObjectName(QStringLiteral("autostartAction"));
    m_autostartAction->setCheckable(true);
    m_autostartAction->setChecked(KxAutostart::isEnabled());
    connect(m_autostartAction, &QAction::toggled, this, [this](bool on) {
        QString error;
        if (!KxAutostart::setEnabled(on, QCoreApplication::applicationFilePath(), &error)) {
            qWarning() << "autostart:" << error;
            const QSignalBlocker blocker(m_autostartAction);
            m_autostartAction->setChecked(KxAutostart::isEnabled());
        }
    });
    menu->addSeparator();
    m_exitAction = menu->addAction(uiText(298));
    connect(m_showAction, &QAction::triggered, this, &MainWindow::on_showMainAction);
    connect(m_exitAction, &QAction::triggered, this, &MainWindow::on_exitAppAction);
    m_tray->setContextMenu(menu);
    m_tray->show();
}

void MainWindow::initMouseDataHandle()
{
    // The device session: the coordinator and the presence scan on threads of
    // their own, and every rule about which mouse is served and in what state.
    DeviceSession::Options so;
    so.openRetryMs = m_options.openRetryMs;
    so.startScan = false; // started once the window is wired (initSession)
    so.scanIntervalMs = m_options.scanIntervalMs;
    so.setupCoordinator = [setup = m_options.setupFirmwareUpdate, more = m_options.setupCoordinator](DCDataHandle *h) {
        h->setFirmwareFlasherFactory([setup](int mouseType) {
            return std::unique_ptr<FirmwareFlasher>(std::make_unique<FwUpdateFlasher>(mouseType, setup));
        });
        if (more)
            more(h);
    };
    FindProcess *finder = m_findProcess;
    so.isUpdaterRunning = [finder] { return finder->isRunning(firmwareUpdaterName()); };
    m_session = new DeviceSession(so);
    m_handle = m_session->coordinator();
    m_scan = m_session->presenceScan();

    DCDataHandle *h = m_handle;
    MainSettingWidget *page = m_mainSetting;
    connect(h, &DCDataHandle::sig_ShowWarningDialog, this, &MainWindow::slot_showWarningDialog, Qt::QueuedConnection);
    // A damaged configuration file was kept aside and defaults used: say which and why.
    connect(
        h, &DCDataHandle::sig_DamagedFile, this,
        [this](const QString &path, const QString &reason) {
            qWarning("configuration file %s was damaged: %s", qUtf8Printable(path), qUtf8Printable(reason));
            slot_showWarningDialogWithSpecifyMessage(kOperationFailedWarning, uiText(377).arg(path, reason));
        },
        Qt::QueuedConnection);
    // A mouse this user may not open: say why and how to fix it, once, instead of
    // retrying in silence until warning 47 (the session does not ask again).
    connect(
        h, &DCDataHandle::sig_DevicePermissionProblem, this,
        [this](const QString &text) {
            if (!isWarningShown(32))
                slot_showWarningDialogWithSpecifyMessage(32, text);
        },
        Qt::QueuedConnection);
    // A configuration file the mouse must not get: say which and why ("Operation failed").
    connect(
        h, &DCDataHandle::sig_ConfigurationRefused, this,
        [this](const QString &text) { slot_showWarningDialogWithSpecifyMessage(kOperationFailedWarning, text); },
        Qt::QueuedConnection);
    // A model this build cannot configure: the cover says so, and nothing is retried.
    connect(
        h, &DCDataHandle::sig_ModelNotConfigurable, this,
        [this](const QString &name) { m_needDevice->setNotice(uiText(375).arg(name)); }, Qt::QueuedConnection);
    connect(h, &DCDataHandle::sig_SetCurrentCpiListValueOnPage, page, &MainSettingWidget::slot_SetCpidListValueOnPage);
    connect(h, &DCDataHandle::sig_SetCurrentReportRate, page, &MainSettingWidget::slot_SetUSBReportRateOnPage);
    connect(h, &DCDataHandle::sig_GearTableLoaded, page, &MainSettingWidget::setGearState);
    connect(page, &MainSettingWidget::sig_GearCurrentValueChanged, h, &DCDataHandle::slot_SetGearCurrentValue);
    connect(page, &MainSettingWidget::sig_ChangeCPIListValue, h, &DCDataHandle::slot_setCPIListValueOnMouse);
    connect(this, &MainWindow::sig_LoadFileAndeWriteIntoMouse, h,
            &DCDataHandle::slot_LoadLocalConfigFileAndWriteIntoMouse, Qt::QueuedConnection);
    connect(this, &MainWindow::sig_LoadOnlyMouseFileIntoMouse, h,
            &DCDataHandle::slot_LoadOnlyLocalMouseConfigFileAndWriteIntoMouse, Qt::QueuedConnection);
    connect(this, &MainWindow::sig_LoadCurrentConfigImage, h, &DCDataHandle::slot_WriteImageToMouse);
    connect(page, &MainSettingWidget::sig_ChangeUSBReportRate, h, &DCDataHandle::slot_ChangeUsbReportRate);
    LightSettingWidget *light = m_lightSetting;
    connect(h, &DCDataHandle::sig_SetLightParameterOnPage, light, &LightSettingWidget::slot_SetLightParameter);
    connect(h, &DCDataHandle::sig_ResetSavePower, light, &LightSettingWidget::slot_ChangePowerButton);
    connect(light, &LightSettingWidget::sig_MouseColor, h, &DCDataHandle::slot_SetMouseColor);
    connect(light, &LightSettingWidget::sig_MouseLightMode, h, &DCDataHandle::slot_setMouseLightMode);
    connect(light, &LightSettingWidget::sig_MouseContinueLightDegree, h, &DCDataHandle::slot_MouseContinueLightDegree);
    connect(light, &LightSettingWidget::sig_MouseBreathSpeed, h, &DCDataHandle::slot_MouseBreathSpeed);
    connect(light, &LightSettingWidget::sig_powerSaving, h, &DCDataHandle::slot_ChangePowerSaving);
    connect(h, &DCDataHandle::sig_CurrentButtonIsOriginalButton, page,
            &MainSettingWidget::slot_SetMouseButtonStyleSheetIsOriginal);
    connect(h, &DCDataHandle::sig_startCode, this, &MainWindow::slot_startCode);
    connect(h, &DCDataHandle::sig_finishCode, this, &MainWindow::slot_finishCode);
    connect(this, &MainWindow::sig_startCode, h, &DCDataHandle::slot_startCode);
    connect(this, &MainWindow::sig_stopCode, h, &DCDataHandle::slot_stopCode);
    connect(h, &DCDataHandle::sig_VersionNumber, this, &MainWindow::slot_GetCurrentFirmVersion);
    if (m_support)
        connect(h, &DCDataHandle::sig_VersionNumber, m_support, &SupportWidget::setVersionNumber);
    connect(this, &MainWindow::sig_ResetAllConfigFile, h, &DCDataHandle::slot_ResetConfigToOriginal);
    connect(this, &MainWindow::sig_GetBatteryPower, h, &DCDataHandle::slot_GetBatteryPower);
    connect(h, &DCDataHandle::sig_BatteryPower, this, &MainWindow::slot_BatteryPower);
    connect(h, &DCDataHandle::sig_ShowLoadingDialog, m_loadDialog, &LoadMessageDialog::slot_StartLoadingDialog);
    connect(h, &DCDataHandle::sig_EndLoadingDialog, m_loadDialog, &LoadMessageDialog::slot_StopLoadingDialog);
    connect(h, &DCDataHandle::sig_TrueMouseValue, page, &MainSettingWidget::slot_SetKeyTrueValue);
    connect(h, &DCDataHandle::sig_SendOperationEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    connect(this, &MainWindow::sig_ConstructAllThings, h, &DCDataHandle::connectSignal);
    connect(h, &DCDataHandle::sig_RemoveReloadWidget, this, &MainWindow::sig_RemoveReloadWidget);
    // The editor closes when it sends: the window tells that the picture arrived
    // (a failure is told by the coordinator's own warning).
    connect(h, &DCDataHandle::sig_OperationDone, this, [this](const QString &operation, bool ok) {
        if (operation == QLatin1String("write-image") && std::exchange(m_pictureSendPending, false) && ok)
            slot_showWarningDialog(kPictureSentNotice);
    });
}

void MainWindow::initSession()
{
    DeviceSession *s = m_session;
    connect(s, &DeviceSession::stateChanged, this, &MainWindow::showDeviceState);
    // Each open request, as the window's own signal tells it.
    connect(s, &DeviceSession::openRequested, this, &MainWindow::sig_OpenDevice);
    connect(s, &DeviceSession::updateOffered, this,
            [this](int mouseType) { slot_ShowUpdateFirmwareWidget(true, true, mouseType, true); });
    connect(s, &DeviceSession::reopenedForPairing, this, [this] { setCurrentConfigure(1); });
    // Several mice: the picked one is the one the session serves (the usual
    // close-then-open follows).
    connect(m_title, &TitleWidget::deviceChosen, s, &DeviceSession::choose);
    connect(m_title, &TitleWidget::languageChosen, this, &MainWindow::slot_LanguageChosen);
    if (m_options.startScan)
        QMetaObject::invokeMethod(m_scan, &CheckDevice::startTheTimer, Qt::QueuedConnection);
}

void MainWindow::connectPages()
{
    MainSettingWidget *page = m_mainSetting;
    connect(page, &MainSettingWidget::sig_showDrawDialog, this, &MainWindow::showDrawBorder);
    connect(page, &MainSettingWidget::sig_showKeySettingDialog, this, &MainWindow::slot_showKeySettingDialog);
    connect(page, &MainSettingWidget::sig_SetPointSpeed, this, &MainWindow::slot_SetSysPointSpeed);
    connect(page, &MainSettingWidget::sig_SetTrolleySpeed, this, &MainWindow::slot_SetSysTrolleyValue);
    connect(page, &MainSettingWidget::sig_SendEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    connect(this, &MainWindow::sig_WarningTypeOnMainWindow, this, &MainWindow::slot_showWarningDialog);
    connect(this, &MainWindow::sig_ShowWarningWidgetWithSpecifyMessage, this,
            &MainWindow::slot_showWarningDialogWithSpecifyMessage);

    connect(m_macroEdit, &MacroEditWidget::sig_ShowWarningWidgetOnMacroEditWidget, this,
            &MainWindow::slot_showWarningDialog);
    connect(m_macroEdit, &MacroEditWidget::sig_BanClickTopButton, this, &MainWindow::slot_BanTopButtonClick);
    connect(m_macroEdit, &MacroEditWidget::sig_SendEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    // A macro on a button is deleted only on a yes (the question names the buttons).
    connect(m_macroEdit, &MacroEditWidget::sig_AskBeforeDeletingMacro, this,
            [this](const QString &path, const QString &message) {
                WarningDialog *w = createWarning(MacroEditWidget::kWarningDeleteAssigned);
                w->applyType(MacroEditWidget::kWarningDeleteAssigned);
                w->replaceMessage(message);
                connect(w, &QDialog::accepted, m_macroEdit, [this, path] { m_macroEdit->deleteMacro(path); });
                w->open();
                w->raise();
            });
    connect(m_lightSetting, &LightSettingWidget::sig_SendEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);

    connectCloudPage();
    if (SupportWidget *support = m_support) {
        connect(support, &SupportWidget::sig_ShowWarningWidgetOnSupportWidget, this,
                &MainWindow::slot_showWarningDialog);
        connect(support, &SupportWidget::sig_ShowWarningWidgetWithSpecifyMessageOnSupportWidget, this,
                &MainWindow::slot_showWarningDialogWithSpecifyMessage);
        connect(support, &SupportWidget::sig_CheckSoftwareIsLastVersion, this,
                &MainWindow::slot_SoftwareUpdateArrowsBySupprotWidget);
        // A stored image goes on to the firmware update dialog.
        connect(support, &SupportWidget::sig_ShowUpdateWidget, this, &MainWindow::slot_ShowUpdateFirmwareWidget);
        connect(support, &SupportWidget::sig_SendUIEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
        connect(support, &SupportWidget::sig_PairReceiver, this, &MainWindow::slot_GoToMatchCodePage);
        support->setAnalyticsConsent(analyticsConsent());
        connect(support, &SupportWidget::sig_AnalyticsConsentChanged, this, [this, support](bool on) {
            // A choice that could not be stored is not pretended: the box shows what holds.
            if (!setAnalyticsConsent(on))
                support->setAnalyticsConsent(analyticsConsent());
        });
    }
    connect(m_codeWidget, &CodeWidget::sig_startCode, this, &MainWindow::sig_startCode);
    connect(m_codeWidget, &CodeWidget::sig_stopCode, this, &MainWindow::slot_stopCode);
    connect(m_codeWidget, &CodeWidget::sig_SendUIEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
}

void MainWindow::connectCloudPage()
{
    CloudSyncWidget *cloud = m_cloudSync;
    if (!cloud)
        return;
    DCDataHandle *h = m_handle; // made before the pages are connected
    connect(cloud, &CloudSyncWidget::sig_ShowWarningDialogOnCloudSyncWidget, this, &MainWindow::slot_showWarningDialog);
    connect(cloud, &CloudSyncWidget::sig_ShowWarningDialogWithSpecifyMessageOnCloudSyncWidget, this,
            &MainWindow::slot_showWarningDialogWithSpecifyMessage);
    connect(cloud, &CloudSyncWidget::sig_ShowLoadingDialog, m_loadDialog, &LoadMessageDialog::slot_StartLoadingDialog);
    connect(cloud, &CloudSyncWidget::sig_EndLoadingDialog, m_loadDialog, &LoadMessageDialog::slot_StopLoadingDialog);
    connect(cloud, &CloudSyncWidget::sig_LoadConfigFileAfterDownloadSucced, this,
            &MainWindow::slot_LoadConfigFileAfterDownloadSucced);
    connect(cloud, &CloudSyncWidget::sig_LoadMacroFile, m_macroEdit, &MacroEditWidget::slot_reLoadMacroNamelist);
    connect(cloud, &CloudSyncWidget::setMouseSavePower, h, &DCDataHandle::setMouseSavePower, Qt::QueuedConnection);
    connect(cloud, &CloudSyncWidget::sig_RemoveOldFile, h, &DCDataHandle::slot_removeOldTxtFile, Qt::QueuedConnection);
    connect(h, &DCDataHandle::sig_StartToUploadFile, cloud, &CloudSyncWidget::slot_startToUploadConfigFiles,
            Qt::QueuedConnection);
    connect(cloud, &CloudSyncWidget::sig_SendUIEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    connect(cloud, &CloudSyncWidget::sig_LoginEnded, this, &MainWindow::loginEnded);
}

void MainWindow::setCaptions()
{
    // The shown page buttons sit side by side from the left, each wide enough
    // for its caption.
    // They give up their spare width before they would run into the reset
    // button (five tabs in a long language).
    const QString reset = uiText(199);
    const int resetLeft = 960 - kMargin - qMax(120, TextFit::buttonWidthFor(m_resetButton, reset) + 24);
    int needed = 0; // the captions alone
    int spare = 0;  // what the minimum tab width adds to them
    for (int i = 0; i < 5; ++i) {
        if (!m_pages[kPageButtons[i].page])
            continue;
        const int textWidth = TextFit::buttonWidthFor(m_pageButtons[i], uiText(kPageButtons[i].text)) + 16;
        needed += textWidth;
        spare += qMax(0, kTabWidth - textWidth);
    }
    const int room = resetLeft - 8 - kMargin;
    // The share of the spare width that fits (all of it, usually).
    const double keep = spare > 0 && needed + spare > room ? qBound(0.0, double(room - needed) / spare, 1.0) : 1.0;
    int x = kMargin;
    for (int i = 0; i < 5; ++i) {
        QPushButton *b = m_pageButtons[i];
        const QString text = uiText(kPageButtons[i].text);
        const bool exists = m_pages[kPageButtons[i].page] != nullptr;
        const int textWidth = TextFit::buttonWidthFor(b, text) + 16;
        const int width = textWidth + int(qMax(0, kTabWidth - textWidth) * keep);
        b->setGeometry(x, kTabY, width, kTabHeight);
        TextFit::setButtonText(b, text);
        if (exists)
            x += width;
    }
    // The configuration buttons share one width, wider where a language's word
    // for "profile" is longer; the battery indicator bounds them at 96.
    int configWidth = kConfigWidth;
    for (int i = 0; i < 5; ++i)
        configWidth = qMax(configWidth, TextFit::buttonWidthFor(m_configButtons[i], uiText(193 + i)));
    configWidth = qMin(configWidth, kConfigMaxWidth);
    for (int i = 0; i < 5; ++i) {
        m_configButtons[i]->setGeometry(kConfigX + i * configWidth, kConfigY, configWidth, kConfigHeight);
        TextFit::setButtonText(m_configButtons[i], uiText(193 + i));
    }

    setAccountCaptions();

    const int width = qMax(120, TextFit::buttonWidthFor(m_resetButton, reset) + 24);
    m_resetButton->setGeometry(960 - kMargin - width, kTabY + 3, width, 28);
    TextFit::setButtonText(m_resetButton, reset);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The style sheet decides the fonts: fit the captions again with them.
    if (event->type() == QEvent::StyleChange && m_resetButton)
        setCaptions();
}

// --- pages and buttons

QWidget *MainWindow::page(int index) const { return index >= 0 && index < PageCount ? m_pages[index] : nullptr; }

void MainWindow::showPage(int index)
{
    if (!page(index))
        return;
    m_currentPage = index;
    if (index <= CloudSyncPage)
        SetMenuButtonStyleSheet(index);
    setCoverShown(index == MatchCodePage);
    m_stack->setCurrentIndex(index);
}

void MainWindow::SetMenuButtonStyleSheet(int index)
{
    bool first = true;
    for (int i = 0; i < 5; ++i) {
        QPushButton *b = m_pageButtons[i];
        if (b->isHidden() && m_pages[kPageButtons[i].page] == nullptr)
            continue;
        b->setStyleSheet(tabStyle(first, kPageButtons[i].page == index));
        first = false;
    }
}

void MainWindow::setCoverShown(bool shown)
{
    // While the pairing page is up, the header offers nothing that could
    // switch the page or the configuration underneath it.
    for (QPushButton *b : m_configButtons)
        b->setVisible(!shown);
    for (int i = 0; i < 5; ++i)
        m_pageButtons[i]->setVisible(!shown && m_pages[kPageButtons[i].page] != nullptr);
    m_resetButton->setVisible(!shown);
}

void MainWindow::slot_BanTopButtonClick(bool state, bool isTransparent)
{
    Q_UNUSED(isTransparent) // the page stays visible under the header either way
    // Picture buttons look the same disabled: they fade, so a click that does
    // nothing while a macro is recorded is not a surprise.
    const auto ban = [state](QPushButton *b) {
        b->setEnabled(!state);
        if (state) {
            auto *fade = new QGraphicsOpacityEffect(b);
            fade->setOpacity(0.35);
            b->setGraphicsEffect(fade);
        } else {
            b->setGraphicsEffect(nullptr);
        }
    };
    for (QPushButton *b : m_configButtons)
        ban(b);
    for (QPushButton *b : m_pageButtons)
        ban(b);
    ban(m_resetButton);
}

void MainWindow::pageButtonClicked(int row)
{
    // The page's caption names the screen.
    sendScreenViewToGA(uiText(kPageButtons[row].text));
    showPage(kPageButtons[row].page);
}

bool MainWindow::selectPage(int index)
{
    for (int row = 0; row < int(std::size(kPageButtons)); ++row)
        if (kPageButtons[row].page == index && m_pages[index]) {
            pageButtonClicked(row);
            return true;
        }
    return false;
}

void MainWindow::on_MainSettingButton_clicked() { pageButtonClicked(0); }
void MainWindow::on_LightSettingButton_clicked() { pageButtonClicked(1); }
void MainWindow::on_MacroEditButton_clicked() { pageButtonClicked(2); }
void MainWindow::on_SupportButton_clicked() { pageButtonClicked(3); }
void MainWindow::on_CloudSyncButton_clicked()
{
    // The cloud page is for a logged-in user only.
    if (!m_loggedIn) {
        slot_showWarningDialog(10);
        return;
    }
    pageButtonClicked(4);
}

void MainWindow::on_ConfigureButton_1_clicked() { setCurrentConfigure(1); }
void MainWindow::on_ConfigureButton_2_clicked() { setCurrentConfigure(2); }
void MainWindow::on_ConfigureButton_3_clicked() { setCurrentConfigure(3); }
void MainWindow::on_ConfigureButton_4_clicked() { setCurrentConfigure(4); }
void MainWindow::on_ConfigureButton_5_clicked() { setCurrentConfigure(5); }

void MainWindow::on_ResetButton_clicked()
{
    reportButtonClick(uiText(199), uiText(199));
    // Asks first; its OK resets (slot_ResetMouseToOriginal).
    slot_showWarningDialog(0);
}

void MainWindow::setCurrentConfigure(int number)
{
    if (number < 1 || number > 5)
        return;
    reportButtonClick(uiText(192 + number), uiText(192 + number));
    // A request: the button lights up when the coordinator announces the switch.
    Q_EMIT sig_LoadFileAndeWriteIntoMouse(number);
}

void MainWindow::showCurrentConfigButton(int number)
{
    if (number < 1 || number > 5)
        return;
    for (int i = 0; i < 5; ++i)
        m_configButtons[i]->setStyleSheet(configStyle(i + 1, i + 1 == number));
    m_mainSetting->setCurrentConfigure(number);
}

// --- device found, opened, lost

// The Part's device slots are forwarders now: the session holds the state.
void MainWindow::SetCurrentPid(USHORT pid) { m_session->setCurrentProductId(pid); }

void MainWindow::slot_SetDizovMouseBooltDescriptor(int mouseType) { m_session->setUpdateMouseType(mouseType); }

void MainWindow::slot_WarningDeviceNotInsert(bool isfind, uint Pid, uint Vid)
{
    m_session->presenceReport(isfind, Pid, Vid);
}

void MainWindow::slot_OpenDeviceResult(bool result, int mouseType, bool isWirelessState)
{
    m_session->openResult(result, mouseType, isWirelessState);
}

bool MainWindow::checkIsInsertMoreThan6Times() { return m_session->countOpenAttempt(); }

bool MainWindow::isOpenRetryPending() const { return m_session->isOpenRetryPending(); }

KeySettingDialog *MainWindow::keySettingDialog() const { return m_keyDialog.data(); }

DrawDialog *MainWindow::drawDialog() const { return m_drawDialog.data(); }

void MainWindow::showDeviceState(const DeviceState &state, const DeviceState &before)
{
    if (state.presentDevices != before.presentDevices) {
        // Several mice: the title strip's picker lists them.
        m_title->setDevices(state.presentDevices);
        keepPickerReachable();
    }
    if (state.configuration != before.configuration)
        showCurrentConfigButton(state.configuration);
    if (state.bootLoaderWaiting && !before.bootLoaderWaiting && state.flash == DeviceState::Flash::None &&
        !state.isOpen() && m_needDevice && m_needDevice->isVisible())
        m_needDevice->slot_TimeOut(); // no need to wait for the repair
    if (state.presence == before.presence)
        return;
    switch (state.presence) {
    case DeviceState::Presence::Open:
        showDeviceOpen(state);
        break;
    case DeviceState::Presence::Absent:
        showDeviceLost();
        break;
    case DeviceState::Presence::OpenFailed:
    case DeviceState::Presence::Mismatch:
        stopBatteryTimer();
        break;
    case DeviceState::Presence::GaveUp:
        stopBatteryTimer();
        needDeviceDialogHide();
        Q_EMIT sig_WarningTypeOnMainWindow(47);
        break;
    case DeviceState::Presence::Opening:
    case DeviceState::Presence::UpdateMode:
        break;
    }
}

void MainWindow::showDeviceLost()
{
    if (m_currentPage == MatchCodePage) {
        Q_EMIT sig_stopCode();
        m_codeWidget->showInstructionPage();
        showPage(page(SupportPage) ? SupportPage : MainSettingPage);
    }
    // A recording ends (and is kept) when its mouse goes; the page then
    // measures macros for every family.
    m_macroEdit->EditArrayEditable(false);
    m_macroEdit->setMouseType(0);
    if (m_support)
        m_support->setMouseType(0);
    if (m_cloudSync)
        m_cloudSync->setMouseType(0);
    needDeviceDialogShow();
    setTitleForModel(0);
    // The session has closed the mouse; the signal stays for those who follow it.
    Q_EMIT sig_DissMissAllThings();
    Q_EMIT sig_RemoveWarningWidget();
    Q_EMIT sig_CloseKeySettingDialog();
    stopBatteryTimer();
    m_batteryIcon->hide();
    m_batteryText->hide();
}

void MainWindow::showDeviceOpen(const DeviceState &state)
{
    const int mouseType = state.mouseType;
    const bool isWirelessState = state.throughReceiver();
    m_manualCheck = false;
    m_title->setCurrentDevice(state.productId);
    needDeviceDialogHide();
    wiredMouseOnSupportPage(isWirelessState);
    if (m_support)
        m_support->setMouseType(mouseType);
    if (m_cloudSync)
        m_cloudSync->setMouseType(mouseType);
    showPage(MainSettingPage);
    m_mainSetting->setMouseWidgetOnPage(mouseType);
    m_lightSetting->setMouseType(mouseType);
    m_macroEdit->setMouseType(mouseType);
    setModelLogo(mouseType);
    setTitleForModel(mouseType);
    // The battery is only known for a mouse reached through its receiver, and
    // only once it has been read.
    setBattery(batteryUnknownIcon(), QString());
    m_batteryIcon->setVisible(isWirelessState);
    m_batteryText->setVisible(isWirelessState);
    // A mouse on its cable has no battery to ask about: no timer, no requests.
    if (isWirelessState) {
        startBatteryTimer();
        Q_EMIT sig_GetBatteryPower(); // the first level now, not one interval later
    } else {
        stopBatteryTimer();
    }
}

void MainWindow::wiredMouseOnSupportPage(bool isWireless)
{
    m_connectionStyle = QStringLiteral("background:transparent;border-image: url(:/picture/picture/KX520/%1);")
                            .arg(isWireless ? QStringLiteral("wireless.png") : QStringLiteral("wire.png"));
    if (m_support)
        m_support->setConnectionStyle(m_connectionStyle);
}

void MainWindow::setTitleForModel(int mouseType)
{
    const ModelInfo *model = modelByType(mouseType);
    const QString title = model ? QString::fromLatin1(model->name) : QStringLiteral("kxconfig");
    setWindowTitle(title);
    m_tray->setToolTip(title);
}

void MainWindow::setModelLogo(int mouseType)
{
    if (mouseType == 0) {
        m_logo->setStyleSheet(QString());
        m_logo->setText(QStringLiteral("KX<span style='color:#40C5DD'>&#8202;CONFIG</span>"));
        return;
    }
    // The model's own logo; its picture key is the fallback for models without one.
    QString key = modelKey(mouseType);
    if (!QFile::exists(QStringLiteral(":/picture/%1/picture/%2/logo_dizov.png").arg(key, key.toUpper())))
        key = modelPictureKey(mouseType);
    m_logo->setText(QString());
    m_logo->setStyleSheet(
        QStringLiteral("border-image: url(:/picture/%1/picture/%2/logo_dizov.png);").arg(key, key.toUpper()));
}

void MainWindow::needDeviceDialogShow()
{
    m_needDevice->setNotice(QString());
    Q_EMIT sig_RemoveReloadWidget();
    m_needDevice->showDialog();
    keepPickerReachable();
    if (m_session->state().bootLoaderWaiting)
        m_needDevice->slot_TimeOut(); // no need to wait for the repair
    // A flash's result stays readable above it.
    for (WarningDialog *w : openWarnings())
        w->raise();
    setBattery(batteryUnknownIcon(), QString());
}

void MainWindow::needDeviceDialogHide() { m_needDevice->hideDialog(); }

void MainWindow::keepPickerReachable()
{
    // With two mice present the cover may stand for the one that failed to
    // open: the title strip with its picker stays above it, so the user can
    // pick the other.
    if (!m_needDevice)
        return;
    if (m_title->devicePicker()->isVisibleTo(m_title))
        m_title->raise();
    else
        m_title->stackUnder(m_needDevice);
}

void MainWindow::slot_needDeviceDialogClienk() { endProgram(); }

// --- battery

QString MainWindow::batteryIconFor(DWORD level)
{
    return QString::fromLatin1(kPicturePrefix) + QString::fromLatin1(batteryRow(level).icon);
}

QString MainWindow::batteryUnknownIcon() { return batteryIconFor(kBatteryNoReading); }

QString MainWindow::batteryTextFor(DWORD level)
{
    return batteryRow(level).showLevel ? QStringLiteral("%1%").arg(level) : QString();
}

QString MainWindow::batteryText() const { return m_batteryText->text(); }

QString MainWindow::batteryToolTip() const { return m_batteryIcon->toolTip(); }

bool MainWindow::isBatteryShown() const { return m_batteryIcon->isVisibleTo(this); }

void MainWindow::setBattery(const QString &icon, const QString &text)
{
    m_batteryIconPath = icon;
    // A style sheet picks the @2x picture on high-density screens.
    m_batteryIcon->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(icon));
    m_batteryText->setText(text);
    const QString tip = icon == batteryUnknownIcon() ? uiText(380) : QString();
    m_batteryIcon->setToolTip(tip);
    m_batteryText->setToolTip(tip);
}

void MainWindow::slot_BatteryPower(DWORD level)
{
    qDebug() << "slot_BatteryPower" << level;
    setBattery(batteryIconFor(level), batteryTextFor(level));
}

void MainWindow::startBatteryTimer()
{
    if (m_batteryTimerId)
        return;
    m_batteryTimerId = startTimer(m_options.batteryIntervalMs, Qt::CoarseTimer);
    qDebug() << "MainWindow::startTimeCount" << m_batteryTimerId;
}

void MainWindow::stopBatteryTimer()
{
    if (!m_batteryTimerId)
        return;
    killTimer(m_batteryTimerId);
    m_batteryTimerId = 0;
    qDebug() << "MainWindow::stopTimeCount";
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_batteryTimerId) {
        Q_EMIT sig_GetBatteryPower();
        return;
    }
    QMainWindow::timerEvent(event);
}

// --- receiver pairing

void MainWindow::slot_GoToMatchCodePage()
{
    m_codeWidget->showInstructionPage();
    showPage(MatchCodePage);
}

void MainWindow::slot_stopCode()
{
    Q_EMIT sig_stopCode();
    m_codeWidget->showInstructionPage();
    showPage(MainSettingPage);
}

void MainWindow::slot_startCode(bool started)
{
    if (started) {
        m_codeWidget->showRunningPage();
        return;
    }
    m_codeWidget->showInstructionPage();
    showPage(MainSettingPage);
    slot_showWarningDialog(31);
}

void MainWindow::slot_finishCode(bool paired)
{
    m_codeWidget->showInstructionPage();
    showPage(MainSettingPage);
    if (!paired) {
        slot_showWarningDialog(31);
        return;
    }
    slot_showWarningDialog(30);
    // Open the paired mouse again; configuration 1 goes into it only once it is
    // open (another model may answer behind the receiver now).
    m_session->reopenAfterPairing();
}

// --- system pointer settings

void MainWindow::slot_SetSysPointSpeed(int value)
{
    if (!PointerSettings::setMouseSpeed(value))
        m_mainSetting->loadSystemPointerSettings();
}

void MainWindow::slot_SetSysTrolleyValue(int value)
{
    if (!PointerSettings::setWheelScrollLines(value))
        m_mainSetting->loadSystemPointerSettings();
}

// --- warnings and dialogs

QList<WarningDialog *> MainWindow::openWarnings() const
{
    QList<WarningDialog *> shown;
    auto all = centralWidget()->findChildren<WarningDialog *>(QString(), Qt::FindDirectChildrenOnly);
    if (m_keyDialog)
        all += m_keyDialog->findChildren<WarningDialog *>(QString(), Qt::FindDirectChildrenOnly);
    if (m_drawDialog)
        all += m_drawDialog->findChildren<WarningDialog *>(QString(), Qt::FindDirectChildrenOnly);
    for (WarningDialog *d : all)
        if (d->isVisible())
            shown << d;
    return shown;
}

bool MainWindow::isWarningShown(int type) const
{
    const auto shown = openWarnings();
    for (WarningDialog *d : shown)
        if (d->warningType() == type)
            return true;
    return false;
}

WarningDialog *MainWindow::createWarning(int type)
{
    if (isHidden() || isMinimized())
        showNormal();
    raise();
    // Over the key dialog while it is open: it is modal, so a warning under it
    // (its refused choice, say) could be neither read nor answered.
    QWidget *host = centralWidget();
    if (m_keyDialog && m_keyDialog->isVisible())
        host = m_keyDialog;
    if (m_drawDialog && m_drawDialog->isVisible())
        host = m_drawDialog;
    auto *d = new WarningDialog(host);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->move((host->width() - d->width()) / 2, (host->height() - d->height()) / 2);
    d->SetPid(m_session->state().productId);
    d->setLink(m_downloadLink);
    // Every warning goes when the mouse does, but for a flash's result: a failed
    // flash leaves the mouse in its boot loader, which the scan does not see.
    if (type != kFlashFailedWarning && type != kFlashSucceededWarning)
        connect(this, &MainWindow::sig_RemoveWarningWidget, d, &WarningDialog::closeWarning);
    connect(d, &WarningDialog::sig_SendUIEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    if (type == 47) {
        // Not restarting now: without an open mouse the need-device cover comes back.
        connect(d, &QDialog::finished, this, [this] {
            if (!m_session->state().isOpen())
                m_needDevice->showDialog();
        });
    }
    return d;
}

void MainWindow::slot_showWarningDialog(int warningType)
{
    if (!WarningDialog::isKnownType(warningType)) {
        // Nothing to say for it: an empty card would only puzzle the user.
        qWarning("warning type %d is not known; nothing shown", warningType);
        return;
    }
    if (warningType == 32)
        Q_EMIT sig_RemoveReloadWidget();
    else if (isWarningShown(warningType))
        return; // the same notice is on screen already
    WarningDialog *d = createWarning(warningType);
    DCDataHandle *h = m_handle;
    connect(d, &WarningDialog::sig_ResetMouseToOriginal, this, &MainWindow::slot_ResetMouseToOriginal);
    connect(d, &WarningDialog::sig_QuitUser, this, &MainWindow::slot_quitUser);
    if (warningType == 12 || warningType == 13)
        connect(h, &DCDataHandle::sig_closeUpdatingWidget, d, &WarningDialog::closeWarning);
    if (warningType == 32)
        connect(this, &MainWindow::sig_RemoveReloadWidget, d, &WarningDialog::closeWarning);
    if (m_support) {
        // Only the download's progress ends with the download: an answer shown
        // meanwhile (or the failure that follows) stays.
        if (warningType == 12)
            connect(m_support, &SupportWidget::sig_closeUpdateWidget, d, &WarningDialog::closeWarning);
        connect(d, &WarningDialog::sig_DownloadAndUpdateFirmwareNow, m_support,
                &SupportWidget::slot_StartUpdateFirmWare);
    }
    connect(d, &WarningDialog::sig_ChangeConfiFileBeforeStartToUploadFile, h, &DCDataHandle::slot_TurnNewFileToOldFile,
            Qt::QueuedConnection);
    connect(d, &WarningDialog::sig_GetMouseProfileAgain, h, &DCDataHandle::slot_GetProfileFromMouse,
            Qt::QueuedConnection);
    if (m_cloudSync)
        connect(d, &WarningDialog::sig_StarToDownloadFile, m_cloudSync, &CloudSyncWidget::slot_startToDownLoadFiles);
    connect(d, &WarningDialog::sig_SaveCurrentProfileFileToConfig1, h, &DCDataHandle::slot_SaveProfileToConfig1,
            Qt::QueuedConnection);
    connect(d, &WarningDialog::sig_OpenMouseAgain, h, &DCDataHandle::slot_OpenDeviceAgain, Qt::QueuedConnection);
    connect(d, &WarningDialog::sig_UpdateFirmwareNow, this, &MainWindow::sig_UpdateFirmwareNow);
    connect(d, &WarningDialog::sig_UpdateFirmwareNow_Roroz, this, &MainWindow::sig_UpdateFirmwareNow_Roroz);
    connect(d, &WarningDialog::sig_UpdateButtonEnable, this, &MainWindow::sig_UpdateButtonEnable);
    connect(d, &WarningDialog::sig_ConfigRevcover, this, &MainWindow::setCurrentConfigure);
    connect(d, &WarningDialog::sig_GoToMatchCodePage, this, &MainWindow::slot_GoToMatchCodePage);
    connect(d, &WarningDialog::sig_GoToSupportWidget, this, &MainWindow::slot_GoToSupportWidget);
    connect(d, &WarningDialog::sig_ShowUpdateWidget, this, &MainWindow::slot_ShowUpdateFirmwareWidget);
    connect(d, &WarningDialog::sig_RestartSoftware, this, &MainWindow::slot_startWattingProcess);
    connect(d, &WarningDialog::sig_exitSoftware, this, &MainWindow::endProgram);

    d->applyType(warningType);
    const QString offer = offerMessage(warningType);
    if (!offer.isEmpty())
        d->replaceMessage(offer);
    d->open();
    d->raise();
}

QString MainWindow::offerMessage(int warningType) const
{
    // An offer says what it offers, once the check has told us.
    if ((warningType == VersionCheck::kSoftwareUpdateOffered || warningType == VersionCheck::kSoftwareUpdateAsked) &&
        !m_offeredSoftwareVersion.isEmpty())
        return uiText(753).arg(m_offeredSoftwareVersion);
    if (warningType == VersionCheck::kFirmwareUpdateOffered && m_support &&
        !m_support->offeredFirmwareVersion().isEmpty())
        return uiText(754).arg(m_support->offeredFirmwareVersion());
    return QString();
}

void MainWindow::slot_showWarningDialogWithSpecifyMessage(int warningType, QString warningMessage)
{
    WarningDialog *d = createWarning(warningType);
    d->setWarningMessage(warningMessage, warningType);
    d->open();
    d->raise();
}

void MainWindow::slot_showKeySettingDialog(int changedButton, int buttonChangeType, int buttonTrueValue,
                                           int modifyKeyValue)
{
    if (m_keyDialog)
        m_keyDialog->close();
    auto *d = new KeySettingDialog(this);
    m_keyDialog = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setMouseType(m_session->state().mouseType);
    d->setButton(changedButton);
    d->setTrueMouseValue(buttonChangeType, buttonTrueValue, modifyKeyValue);
    if (buttonChangeType == CT_Macro)
        d->setCurrentMacros(
            MacroAssignments::macrosOn(m_session->state().mouseType, m_mainSetting->currentConfigure(), changedButton));

    DCDataHandle *h = m_handle;
    // The dialog carries the modifier as uint, the coordinator takes int: the
    // value range (a modifier bit mask) is the same, so convert on the way.
    connect(d, &KeySettingDialog::sig_ButtonChangeToKey, h, [h](int button, uint value, uint modifier, int changeType) {
        h->slot_ChangeButtonToKey(button, value, int(modifier), changeType);
    });
    connect(d, &KeySettingDialog::sig_WriteSingleMacro, h, &DCDataHandle::slot_WriteSingleMacro);
    connect(d, &KeySettingDialog::sig_WriteListMacro, h, &DCDataHandle::slot_WriteListMacro);
    connect(d, &KeySettingDialog::sig_ShowWarningDialog, this, &MainWindow::slot_showWarningDialog);
    connect(d, &KeySettingDialog::sig_SendEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    connect(this, &MainWindow::sig_CloseKeySettingDialog, d, &QWidget::close);
    // The dialog stays open until the mouse has taken the choice; a refused
    // one (the last left click, say) stays on screen to be changed.
    // Warnings shown over it that are still open when it goes ("Macros
    // written", say) stay, on the window.
    connect(d, &QDialog::finished, this, [this, d] {
        const auto held = d->findChildren<WarningDialog *>(QString(), Qt::FindDirectChildrenOnly);
        for (WarningDialog *w : held) {
            if (!w->isVisibleTo(d)) // the dialog itself is hidden by now
                continue;
            w->setParent(centralWidget());
            w->move(0, 0);
            w->show();
            w->raise();
        }
    });
    // (The refusal comes first; the operation's own answer then finds nothing to answer.)
    d->setWaitForAnswer(true);
    connect(h, &DCDataHandle::sig_AssignmentRefused, d, [d] { d->answerChoice(false); });
    connect(h, &DCDataHandle::sig_OperationDone, d, [d](const QString &operation, bool ok) {
        if (operation == QLatin1String("set-button") || operation == QLatin1String("write-macro") ||
            operation == QLatin1String("write-macros"))
            d->answerChoice(ok);
    });

    d->move(geometry().center() - d->rect().center());
    d->open();
}

void MainWindow::slot_ShowUpdateFirmwareWidget(bool isChangeable, bool isLocalUpdateState, int mouseType,
                                               bool isUpdateNow)
{
    qDebug() << "slot_ShowUpdateFirmwareWidget" << isChangeable << isLocalUpdateState << mouseType << isUpdateNow;
    Q_EMIT sig_FirmwareUpdateRequested(isChangeable, isLocalUpdateState, mouseType, isUpdateNow);
    // One update at a time: the dialog that flashes stays as it is.
    if (isFlashRunning() || m_session->isUpdating())
        return;
    if (m_updateDialog)
        m_updateDialog->close();
    needDeviceDialogHide();
    // The screen editor's "Update firmware" leads here: it makes way.
    if (m_drawDialog)
        m_drawDialog->discard();

    // The window under the dialog is dimmed and takes no clicks: nothing there
    // may start while the mouse is being flashed.
    auto *backdrop = new QWidget(centralWidget());
    backdrop->setObjectName(QStringLiteral("UpdateBackdrop"));
    backdrop->setAttribute(Qt::WA_StyledBackground);
    backdrop->setStyleSheet(QStringLiteral("QWidget#UpdateBackdrop { background: rgba(8, 10, 13, 150); }"));
    backdrop->setGeometry(centralWidget()->rect());
    backdrop->show();
    backdrop->raise();
    auto *d = new UpdateMouseDialog(isChangeable, isLocalUpdateState, centralWidget());
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QObject::destroyed, backdrop, &QObject::deleteLater);
    m_updateDialog = d;
    if (m_options.openUrl)
        d->setUrlOpener(m_options.openUrl);
    DCDataHandle *h = m_handle;
    connect(d, &UpdateMouseDialog::sig_UpdateFirmwareDizov, this, &MainWindow::flashStarted);
    connect(d, &UpdateMouseDialog::sig_UpdateFirmwareDizov, h, &DCDataHandle::slot_UpdateFirmwareDizov,
            Qt::QueuedConnection);
    connect(h, &DCDataHandle::sig_ProcessVaule, d, &UpdateMouseDialog::slot_ProcessValue);
    connect(h, &DCDataHandle::sig_closeUpdatingWidget, d, &UpdateMouseDialog::slot_closeUpdatingWidget);
    connect(h, &DCDataHandle::sig_CloseUpdateMouseDialog, d, &QWidget::close);
    connect(d, &UpdateMouseDialog::sig_ShowWarningDialog, this, &MainWindow::slot_showWarningDialog);
    connect(d, &UpdateMouseDialog::sig_SendUIEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    // The answers of its warnings: 39 (model confirmed), 41 (start the maker's
    // updater), 7 (failed); only for the dialog shown now, not one closed and
    // still on its way out.
    auto current = [this, d] { return m_updateDialog == d && d->isVisible(); };
    connect(this, &MainWindow::sig_UpdateFirmwareNow, d, [d, current] {
        if (current())
            d->slot_UpdateFirmware();
    });
    connect(this, &MainWindow::sig_UpdateFirmwareNow_Roroz, d, [d, current] {
        if (current())
            d->slot_runUpdateExe();
    });
    connect(this, &MainWindow::sig_UpdateButtonEnable, d, &UpdateMouseDialog::slot_UpdateButtonEnable);
    connect(d, &QDialog::finished, this, [this] {
        if (!m_session->state().isOpen())
            needDeviceDialogShow();
    });
    if (mouseType) {
        d->setMouseType(mouseType);
        const DeviceState &state = m_session->state();
        if (state.isOpen() && mouseType == state.mouseType)
            d->setFirmwareVersion(state.firmwareVersion);
    }
    d->open();
    d->raise();
    if (mouseType && isUpdateNow)
        d->slot_runUpdateExe();
}

UpdateMouseDialog *MainWindow::updateDialog() const { return m_updateDialog.data(); }

void MainWindow::flashStarted() { m_session->flashStarting(); }

void MainWindow::slot_SendMessageToGA(QString category, QString action, QString label, QString viewScreen)
{
    Q_EMIT sig_UsageEvent(category, action, label, viewScreen);
    m_analytics->sendEvent(viewScreen, category, action, label);
}

void MainWindow::sendScreenViewToGA(const QString &screenName)
{
    Q_EMIT sig_ScreenView(screenName);
    m_analytics->sendScreenView(screenName, screenName);
}

bool MainWindow::setAnalyticsConsent(bool on) { return m_analytics->setConsent(on); }

bool MainWindow::analyticsConsent() const { return m_analytics->consent(); }

void MainWindow::reportButtonClick(const QString &caption, const QString &label)
{
    slot_SendMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption), label, uiText(189));
}

void MainWindow::slot_ResetMouseToOriginal() { Q_EMIT sig_ResetAllConfigFile(); }

void MainWindow::slot_GoToSupportWidget() { showPage(SupportPage); }

void MainWindow::showDrawBorder()
{
    qDebug() << "showDrawBorder";
    const DeviceState &state = m_session->state();
    if (!state.isOpen() || !ScreenPicture::geometry(state.mouseType).hasScreen)
        return;
    if (m_drawDialog)
        m_drawDialog->discard();
    // Built for the model, firmware and configuration in use now.
    auto *d = new DrawDialog(state.mouseType, state.firmwareVersion, state.configuration, this);
    m_drawDialog = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    DCDataHandle *h = m_handle;
    connect(d, &DrawDialog::sig_SetImageOnMouse, this, [this] { m_pictureSendPending = true; });
    connect(d, &DrawDialog::sig_SetImageOnMouse, h, &DCDataHandle::slot_WriteImageToMouse);
    connect(d, &DrawDialog::sig_OLEDScreenParameter, h, &DCDataHandle::slot_OLEDScreenpParameter);
    connect(d, &DrawDialog::sig_OLEDScreenLightIntensity, h, &DCDataHandle::slot_SetOLEDScreenLightIntensity);
    connect(d, &DrawDialog::sig_WarningTypeOnMainWindow, this, &MainWindow::slot_showWarningDialog);
    connect(d, &DrawDialog::sig_ShowWarningWithMessage, this, &MainWindow::slot_showWarningDialogWithSpecifyMessage);
    connect(d, &DrawDialog::sig_SendEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    // A drawing not sent yet is thrown away only on a yes.
    connect(d, &DrawDialog::sig_AskBeforeDiscarding, this, [this, d] {
        if (isWarningShown(kDiscardDrawingQuestion))
            return;
        WarningDialog *w = createWarning(kDiscardDrawingQuestion);
        w->applyType(kDiscardDrawingQuestion);
        connect(w, &QDialog::accepted, d, &DrawDialog::discard);
        w->open();
        w->raise();
    });
    // The mouse is gone: nothing could be sent any more.
    connect(this, &MainWindow::sig_RemoveWarningWidget, d, &DrawDialog::discard);
    d->move(geometry().center() - d->rect().center());
    d->open();
}

// --- window, tray, second instance, restart

void MainWindow::raiseToFront()
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    show();
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::slotMessageReceived(const QString &msg)
{
    raiseToFront();
    qDebug() << msg;
    if (msg == QCoreApplication::applicationFilePath())
        return;
    Q_EMIT sig_SecondInstanceNotice(msg);
    // Window-modal so the event loop (and the device threads' signals) keep running.
    auto *box = new QMessageBox(QMessageBox::Warning, uiText(343), uiText(342), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("secondInstanceBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::on_minimumButton_clicked()
{
    reportButtonClick(Ga::text(Ga::Minimise), QString());
    showMinimized();
}

void MainWindow::on_quitButton_clicked()
{
    reportButtonClick(Ga::text(Ga::Close), QString());
    // Without a system tray a hidden window could never come back: quit instead.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        endProgram();
}

void MainWindow::on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        raiseToFront();
}

void MainWindow::on_showMainAction() { raiseToFront(); }

void MainWindow::on_exitAppAction() { endProgram(); }

void MainWindow::endProgram()
{
    // The start-up code answers with quit (exit code 0); the window's
    // destructor then stops the workers.
    Q_EMIT QuitTheApplication();
}

QString MainWindow::firmwareUpdaterName() { return ExternalUpdater::fileName(); }

void MainWindow::slot_startWattingProcess()
{
    needDeviceDialogShow();
    Q_EMIT sig_BeforeRestart();
    auto start = m_options.startDetached ? m_options.startDetached : PlatformRestart::startDetached;
    const QStringList drop = m_languageChosen ? QStringList{QStringLiteral("--language")} : QStringList();
    if (PlatformRestart::restart(start, drop) == PlatformRestart::Outcome::QuitNow)
        endProgram();
}

void MainWindow::slot_LanguageChosen(const QString &code)
{
    if (!storeLanguageCode(code)) {
        slot_showWarningDialog(kOperationFailedWarning);
        return;
    }
    m_languageChosen = true;
    slot_showWarningDialog(kLanguageRestartWarning);
}

// --- account

UserDialog *MainWindow::userDialog() const { return m_userDialog.data(); }

void MainWindow::ensureCloudPage()
{
    if (!m_cloudSync && !ServiceUrl::configured().isEmpty()) {
        m_cloudSync = new CloudSyncWidget();
        m_cloudSync->setMouseType(m_session->state().mouseType);
        m_pages[CloudSyncPage] = m_cloudSync;
        // Into the slot that held its place; the page shown stays shown.
        QWidget *placeholder = m_stack->widget(CloudSyncPage);
        m_stack->insertWidget(CloudSyncPage, m_cloudSync);
        m_stack->removeWidget(placeholder);
        delete placeholder;
        connectCloudPage();
        setCaptions();
        setCoverShown(m_currentPage == MatchCodePage);
        SetMenuButtonStyleSheet(m_currentPage);
        checkTokenIsExit();
    }
    setAccountCaptions();
}

void MainWindow::slot_ShowUserDialog()
{
    reportButtonClick(uiText(212), uiText(212));
    if (m_userDialog) {
        m_userDialog->raise();
        return;
    }
    auto *d = new UserDialog(this);
    m_userDialog = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &UserDialog::loginSucced, this, &MainWindow::slot_loginSucced);
    connect(d, &UserDialog::sig_ShowWarningDialog, this, &MainWindow::slot_showWarningDialog);
    connect(d, &UserDialog::sig_SendUIEventMessageToGA, this, &MainWindow::slot_SendMessageToGA);
    // A service address entered in the dialog brings the Cloud tab at once and
    // changes what the account button says.
    connect(d, &UserDialog::serviceAddressChanged, this, &MainWindow::ensureCloudPage);
    connect(d, &QDialog::finished, this, [this] { setAccountCaptions(); });
    d->move(geometry().center() - d->rect().center());
    // Window-modal and asynchronous: the window's event loop keeps running.
    d->open();
}

void MainWindow::slot_loginSucced() { checkTokenIsExit(); }

void MainWindow::slot_LoadConfigFileAfterDownloadSucced(int i)
{
    Q_UNUSED(i) // the configuration shown now is the one reloaded
    // The coordinator reads the replaced files and writes them into the mouse.
    if (m_session->state().isOpen())
        Q_EMIT sig_LoadFileAndeWriteIntoMouse(m_session->state().configuration);
}

void MainWindow::checkTokenIsExit()
{
    m_loggedIn = !ZTAccountManage::storedToken().isEmpty();
    setAccountCaptions();
    if (m_cloudSync && m_loggedIn) {
        m_cloudSync->setUserNameLineEdit(m_nickLabel->text());
        m_cloudSync->refreshAvailability();
    }
    if (m_cloudSync && !m_loggedIn)
        m_cloudSync->clearPasswordFields();
    Q_EMIT sig_AccountChanged(m_loggedIn);
}

void MainWindow::loginEnded()
{
    // The service ended the login: forget it here too, show the logged-out
    // header, and say why instead of blaming the network.
    ZTAccountManage::logOut();
    if (m_currentPage == CloudSyncPage)
        showPage(MainSettingPage);
    checkTokenIsExit();
    slot_showWarningDialogWithSpecifyMessage(CloudSync::LoginExpired, uiText(741));
}

void MainWindow::slot_quitUser()
{
    // The service is asked to end the token, in the background; the login is
    // forgotten here at once, whatever the service answers (or when).
    auto *logout = new LogoutAccount(this);
    connect(logout, &LogoutAccount::sigLogoutRet, logout, [logout](int code, const QString &msg) {
        if (code != 0)
            qDebug().noquote() << "logout not confirmed by the service:" << code << msg;
        logout->deleteLater();
    });
    if (!logout->ZtLogoutJson())
        slot_showWarningDialogWithSpecifyMessage(kOperationFailedWarning, uiText(10));
    if (m_currentPage == CloudSyncPage)
        showPage(MainSettingPage);
    checkTokenIsExit();
}

// --- version checks

void MainWindow::initVersionCheck()
{
    // The software question has a client (and thread) of its own, apart from
    // the support page's firmware one.
    m_softwareVersion = new LastVersion();
    m_versionThread = new QThread(this);
    m_versionThread->setObjectName(QStringLiteral("softwareVersion"));
    m_softwareVersion->moveToThread(m_versionThread);
    connect(m_versionThread, &QThread::finished, m_softwareVersion, &QObject::deleteLater);
    connect(this, &MainWindow::sig_CheckLastSoftwareVersion, m_softwareVersion, &LastVersion::ZtLastSoftwareVersionJson,
            Qt::QueuedConnection);
    connect(m_softwareVersion, &LastVersion::sigLastVersionRet, this, &MainWindow::slot_LastSoftWareVersionRet,
            Qt::QueuedConnection);
    m_versionThread->start();
    if (m_options.checkSoftwareAtStart) {
        // Once the window is up; the answer comes whenever it comes.
        QTimer::singleShot(0, this, [this] {
            // Not twice: a question the user asked meanwhile answers this one too.
            if (m_softwareChecksPending == 0)
                askSoftwareVersion();
            m_startCheckDone = true;
        });
    }
}

bool MainWindow::askSoftwareVersion()
{
    const QString url = ServiceUrl::configured();
    if (!ServiceUrl::problem(url).isEmpty())
        return false;
    // The address may have been entered since the client was made; queued, so it comes first.
    LastVersion *client = m_softwareVersion;
    QMetaObject::invokeMethod(
        client, [client, url] { client->setBaseUrl(url); }, Qt::QueuedConnection);
    ++m_softwareChecksPending;
    Q_EMIT sig_CheckLastSoftwareVersion(QStringLiteral("kx"));
    return true;
}

void MainWindow::slot_SoftwareUpdateArrowsBySupprotWidget()
{
    m_manualCheck = true;
    // A question still out (the one at start) is answered as the user's: one answer, one warning.
    if (m_softwareChecksPending > 0 || askSoftwareVersion())
        return;
    // Nothing to ask: say why rather than wait for nothing.
    m_manualCheck = false;
    if (m_support)
        m_support->setSoftwareCheckEnabled(true);
    slot_showWarningDialogWithSpecifyMessage(VersionCheck::kSoftwareCheckFailed, uiText(537));
}

void MainWindow::slot_LastSoftWareVersionRet(int rCode, QString rMsg, QString version, QString path,
                                             QString versionDate)
{
    qDebug() << "slot_LastSoftWareVersionRet" << rCode << rMsg << version << path << versionDate;
    m_softwareChecksPending = qMax(0, m_softwareChecksPending - 1);
    if (m_support)
        m_support->setSoftwareCheckEnabled(true);
    const bool asked = std::exchange(m_manualCheck, false);
    OperateIni remind;
    remind.open(noLongerRemindIniPath());
    const bool notRemind = remind.value(QStringLiteral("NotRemind")).trimmed() == QLatin1String("1");
    const int warning =
        VersionCheck::softwareWarning(rCode, version, SupportWidget::softwareVersion(), asked, notRemind);
    if (warning == VersionCheck::kSoftwareUpdateOffered || warning == VersionCheck::kSoftwareUpdateAsked) {
        m_downloadLink = path;
        m_offeredSoftwareVersion = version.trimmed().left(32); // a server's word, bounded
    }
    if (warning == VersionCheck::kSoftwareCheckFailed) {
        const QString reason = rCode > 0 && !rMsg.trimmed().isEmpty() ? rMsg.trimmed() : uiText(resultCodeText(rCode));
        slot_showWarningDialogWithSpecifyMessage(warning, reason);
    } else if (warning) {
        slot_showWarningDialog(warning);
    }
    Q_EMIT sig_SoftwareCheckAnswered(warning);
}

// The version the coordinator read (the session holds it too). The model is
// the process-wide one, set with it by the coordinator.
void MainWindow::slot_GetCurrentFirmVersion(int version) { compareFirmware(MouseType.load(), version); }

void MainWindow::compareFirmWareVersion() { compareFirmware(MouseType.load(), m_session->state().firmwareVersion); }

void MainWindow::compareFirmware(int mouseType, int version)
{
    // A notice about the firmware is no reason to stop retrying an open: the
    // session counts only the coordinator's warnings during an open.
    if (const int warning = outdatedFirmwareWarning(mouseType, version))
        slot_showWarningDialog(warning);
}
