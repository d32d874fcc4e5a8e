#pragma once
// The one top-level window: frameless 960 x 640, dragged by its title strip,
// hidden to the tray by its close button. It owns the long-lived workers (the
// device coordinator and the presence scan, each on a thread of its own), the
// overlays (busy spinner, need-device cover, warnings) and the pages, and
// relays everything between them:
//
//   device session (scan + coordinator) --stateChanged--> window: pages switched, cover shown
//   pages --signals--> window/coordinator (queued) --results--> pages
//
// The window keeps no presence, open, retry or flash state: the device session
// (device/devicesession.h) decides which mouse is served, opens, retries and
// pauses during a flash; the window shows each announcement and forwards the
// user's actions. What it shows: waiting (need-device cover, no battery timer)
// -> opening -> open (pages switched, battery timer running for a receiver) ->
// lost (back to waiting); after 100 failed requests warning 47 (restart).
#include "device/devicesession.h"
#include "platform/wintypes.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>

class CheckDevice;
class CloudSyncWidget;
class CodeWidget;
class DrawDialog;
class DCDataHandle;
class LastVersion;
class FindProcess;
class GoogleAnalyticsAdaptor;
class FwUpdate;
class KeySettingDialog;
class LoadMessageDialog;
class LightSettingWidget;
class MacroEditWidget;
class MainSettingWidget;
class NeedDeviceDialog;
class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QThread;
class QTimer;
class SupportWidget;
class TitleWidget;
class UpdateMouseDialog;
class UserDialog;
class WarningDialog;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Pages of the stacked area, by index. Pages not built into this version
    // leave their index empty and their page button hidden.
    enum Page {
        MainSettingPage = 0,
        LightSettingPage = 1,
        MacroEditPage = 2,
        SupportPage = 3,
        CloudSyncPage = 4,
        MatchCodePage = 5,
        PageCount = 6
    };

    static constexpr int kBatteryIntervalMs = 3000;
    static constexpr int kOpenRetryMs = DeviceSession::kOpenRetryMs;
    static constexpr int kScanIntervalMs = DeviceSession::kScanIntervalMs;
    static constexpr int kPictureSentNotice = 74;      // warning type: the screen picture arrived
    static constexpr int kDiscardDrawingQuestion = 75; // warning type: close the screen editor unsent?
    static constexpr int kMaxOpenAttempts = DeviceSession::kMaxOpenAttempts;
    // "Operation failed", with a message of the moment.
    static constexpr int kOperationFailedWarning = 5;
    // The analytics client sends its queue this often.
    static constexpr int kAnalyticsIntervalMs = 5000;
    // "Change language": restart now or later.
    static constexpr int kLanguageRestartWarning = 55;
    // The results of a flash.
    static constexpr int kFlashFailedWarning = 7;
    static constexpr int kFlashSucceededWarning = 8;

    // Pacing and hooks; the program runs with the defaults, tests shorten them.
    struct Options {
        int batteryIntervalMs = kBatteryIntervalMs;
        int openRetryMs = kOpenRetryMs;
        // false: the scan does not run by itself (tests call CheckDevice::scanOnce).
        bool startScan = true;
        // Pace of the presence scan where it polls (no device notices).
        int scanIntervalMs = kScanIntervalMs;
        // Called with the coordinator before it moves to its thread.
        std::function<void(DCDataHandle *)> setupCoordinator;
        // Starts a program detached (restart); default QProcess::startDetached.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
        // Ask the version service for a newer software once the window is up
        // (only with a service address; silent unless there is one).
        bool checkSoftwareAtStart = true;
        // Called with every firmware update before it starts (on the device thread).
        std::function<void(FwUpdate *)> setupFirmwareUpdate;
        // Opens a folder for the user (the maker's updater); default QDesktopServices.
        std::function<bool(const QUrl &)> openUrl;
    };

    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(const Options &options, QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- for the start-up code and tests
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    TitleWidget *titleWidget() const { return m_title; }
    DeviceSession *deviceSession() const { return m_session; }
    DCDataHandle *coordinator() const { return m_handle; }
    QThread *deviceThread() const { return m_session->deviceThread(); }
    CheckDevice *presenceScan() const { return m_scan; }
    QThread *scanThread() const { return m_session->scanThread(); }
    NeedDeviceDialog *needDeviceDialog() const { return m_needDevice; }
    LoadMessageDialog *loadDialog() const { return m_loadDialog; }
    CodeWidget *codeWidget() const { return m_codeWidget; }
    MainSettingWidget *mainSettingWidget() const { return m_mainSetting; }
    LightSettingWidget *lightSettingWidget() const { return m_lightSetting; }
    MacroEditWidget *macroEditWidget() const { return m_macroEdit; }
    SupportWidget *supportWidget() const { return m_support; }
    // The software check's client and its thread.
    LastVersion *softwareVersionClient() const { return m_softwareVersion; }
    QThread *versionThread() const { return m_versionThread; }
    // The address of the newer software the last check found, for warnings 1 and 52.
    QString downloadLink() const { return m_downloadLink; }
    bool isManualSoftwareCheck() const { return m_manualCheck; }
    // The check at start has been made, or left out for want of a service address.
    bool isStartCheckDone() const { return m_startCheckDone; }
    // Shows a page as its button does; false when no button leads to it.
    bool selectPage(int index);
    QStackedWidget *stackedWidget() const { return m_stack; }
    QWidget *page(int index) const;
    // The warnings shown now, oldest first.
    QList<WarningDialog *> openWarnings() const;
    KeySettingDialog *keySettingDialog() const;
    UserDialog *userDialog() const;
    bool isLoggedIn() const { return m_loggedIn; }
    QPushButton *accountButton() const { return m_accountButton; }
    QPushButton *logoutButton() const { return m_logoutButton; }
    QLabel *nicknameLabel() const { return m_nickLabel; }
    DrawDialog *drawDialog() const;
    GoogleAnalyticsAdaptor *analyticsAdaptor() const { return m_analytics; }
    // The user's choice on usage statistics ("Share anonymous usage statistics"):
    // stored and applied at once; off drops what is queued. False when it
    // could not be stored.
    bool setAnalyticsConsent(bool on);
    bool analyticsConsent() const;
    // The firmware update dialog while it is open.
    UpdateMouseDialog *updateDialog() const;
    // From the dialog's request to the coordinator's end of a flash.
    bool isFlashRunning() const { return m_session->state().flash == DeviceState::Flash::Running; }

    // What the device session announced last.
    int openAttempts() const { return m_session->state().openAttempts; }
    int currentConfigure() const { return m_session->state().configuration; }
    USHORT currentProductId() const { return m_session->state().productId; }
    bool isDeviceOpen() const { return m_session->state().isOpen(); }
    bool isBatteryTimerRunning() const { return m_batteryTimerId != 0; }
    bool isOpenRetryPending() const;
    // The battery indicator: resource of its icon and its text.
    QString batteryIcon() const { return m_batteryIconPath; }
    QString batteryText() const;
    QString batteryToolTip() const;
    bool isBatteryShown() const;
    // Style sheet of the support page's connection picture (cable or receiver).
    QString connectionPictureStyle() const { return m_connectionStyle; }

    // Battery level (sig_BatteryPower) to icon resource and text.
    static QString batteryIconFor(DWORD level);
    static QString batteryTextFor(DWORD level);
    // The level the mouse reports when it has none; the indicator shows it
    // (batteryUnknownIcon) also while the level has not been read yet.
    static constexpr DWORD kBatteryNoReading = 103;
    static QString batteryUnknownIcon();
    // The executable the firmware updater runs as; a boot-loader device is
    // repaired here only while it does not run.
    static QString firmwareUpdaterName();

Q_SIGNALS:
    void QuitTheApplication();
    void sig_WarningTypeOnMainWindow(int warningType);
    void sig_LoadFileAndeWriteIntoMouse(int configNumber);
    void sig_LoadOnlyMouseFileIntoMouse(int configNumber);
    void sig_LoadCurrentConfigImage(QString number);
    void sig_ChangeCurrentPageFile(int configNumber);
    void sig_CheckLastSoftwareVersion(QString versionType);
    void sig_UpdateFirmwareNow();
    void sig_UpdateFirmwareNow_Roroz();
    void sig_RemoveReloadWidget();
    void sig_RemoveWarningWidget();
    void sig_ConstructAllThings();
    void sig_DissMissAllThings();
    void sig_ResetAllConfigFile();
    void sig_LoadSpecificConfigFileWithoutWriteIntoMouse(int configNumber);
    void sig_startCode();
    void sig_stopCode();
    // The coordinator takes 16-bit ids; the scan's 32-bit ones are narrowed here.
    void sig_OpenDevice(USHORT Pid, USHORT Vid);
    void sig_GetBatteryPower();
    void sig_GetDPIValue();
    void sig_CloseUpdateMouseDialog();
    void sig_UpdateButtonEnable();
    void sig_ShowWarningWidgetWithSpecifyMessage(int type, QString message);
    void sig_CloseKeySettingDialog();
    // A message from a second instance made the window show its notice.
    void sig_SecondInstanceNotice(const QString &message);
    // Usage events of the pages, as passed to the analytics client.
    void sig_UsageEvent(QString category, QString action, QString label, QString viewScreen);
    // A page switch, as passed to the analytics client.
    void sig_ScreenView(QString screenName);
    // The firmware update dialog is asked for (it hooks in here).
    void sig_FirmwareUpdateRequested(bool isChangeable, bool isLocalUpdateState, int mouseType, bool isUpdateNow);
    // Emitted right before the program starts a copy of itself to restart.
    void sig_BeforeRestart();
    // The user logged in or out (the cloud page refreshes on it).
    void sig_AccountChanged(bool loggedIn);
    // A software check was answered: the warning it gave (0: none).
    void sig_SoftwareCheckAnswered(int warning);

public Q_SLOTS:
    void slotMessageReceived(const QString &msg);
    void on_minimumButton_clicked();
    void on_quitButton_clicked();
    void on_MainSettingButton_clicked();
    void on_LightSettingButton_clicked();
    void on_MacroEditButton_clicked();
    void on_SupportButton_clicked();
    void on_CloudSyncButton_clicked();
    void on_ConfigureButton_1_clicked();
    void on_ConfigureButton_2_clicked();
    void on_ConfigureButton_3_clicked();
    void on_ConfigureButton_4_clicked();
    void on_ConfigureButton_5_clicked();
    void on_ResetButton_clicked();
    void setCurrentConfigure(int number);
    void showCurrentConfigButton(int number);
    void slot_WarningDeviceNotInsert(bool isfind, uint Pid, uint Vid);
    void slot_OpenDeviceResult(bool result, int mouseType, bool isWirelessState);
    void slot_BatteryPower(DWORD level);
    void slot_SetDizovMouseBooltDescriptor(int mouseType);
    bool checkIsInsertMoreThan6Times();
    void needDeviceDialogShow();
    void needDeviceDialogHide();
    // The title strip's mouse picker stays above the no-mouse cover while it shows.
    void keepPickerReachable();
    // Adds the Cloud tab once a service address is configured (also mid-session).
    void ensureCloudPage();
    // The service no longer accepts the stored login.
    void loginEnded();
    void slot_needDeviceDialogClienk();
    void slot_GoToMatchCodePage();
    void slot_startCode(bool started);
    void slot_finishCode(bool paired);
    void slot_stopCode();
    void slot_SetSysPointSpeed(int value);
    void slot_SetSysTrolleyValue(int value);
    void wiredMouseOnSupportPage(bool isWireless);
    void on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void on_showMainAction();
    void on_exitAppAction();
    void slot_startWattingProcess();
    // The title strip's language picker: stores the choice and offers the restart.
    void slot_LanguageChosen(const QString &code);
    void SetCurrentPid(USHORT pid);
    // Warnings (every page's and worker's warning signal ends here).
    void slot_showWarningDialog(int warningType);
    // While a macro is recorded the header offers nothing that could leave the page.
    void slot_BanTopButtonClick(bool state, bool isTransparent);
    void slot_showWarningDialogWithSpecifyMessage(int warningType, QString warningMessage);
    void slot_showKeySettingDialog(int changedButton, int buttonChangeType, int buttonTrueValue, int modifyKeyValue);
    void slot_ShowUpdateFirmwareWidget(bool isChangeable, bool isLocalUpdateState, int mouseType, bool isUpdateNow);
    void slot_SendMessageToGA(QString category, QString action, QString label, QString viewScreen);
    // A screen view: the user switched to the screen so named.
    void sendScreenViewToGA(const QString &screenName);
    void slot_ResetMouseToOriginal();
    void slot_GoToSupportWidget();
    void showDrawBorder();
    // Brings the window to the front, as a second start or the tray does.
    void raiseToFront();
    // Account: the dialog (log in, register, recover), the header's nickname and log-out.
    void slot_ShowUserDialog();
    void slot_loginSucced();
    // After a cloud download: the current configuration again from its (new) files.
    void slot_LoadConfigFileAfterDownloadSucced(int i);
    void slot_quitUser();
    void checkTokenIsExit();
    // Version checks: the support page's software button, the software answer,
    // the firmware version the mouse reported and the minimum it must have.
    void slot_SoftwareUpdateArrowsBySupprotWidget();
    void slot_LastSoftWareVersionRet(int rCode, QString rMsg, QString version, QString path, QString versionDate);
    void slot_GetCurrentFirmVersion(int version);
    void compareFirmWareVersion();

protected:
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildShell();
    void buildHeader(QWidget *central);
    void buildPages();
    void buildTray();
    void buildAccountArea(QWidget *central);
    void setAccountCaptions();
    void initMouseDataHandle();
    void initSession();
    void initVersionCheck();
    // Sends the software question (false: no service address, nothing sent).
    bool askSoftwareVersion();
    void connectPages();
    void connectCloudPage();
    void setCaptions();
    void showPage(int index);
    // A page button's click: report it and show its page (row of the page-button table).
    void pageButtonClicked(int row);
    void SetMenuButtonStyleSheet(int index);
    void setCoverShown(bool shown);
    void startBatteryTimer();
    void stopBatteryTimer();
    void setBattery(const QString &icon, const QString &text);
    // Window title and tray tool tip: the connected model, or the program.
    void setTitleForModel(int mouseType);
    void setModelLogo(int mouseType);
    WarningDialog *createWarning(int type);
    // A click on a header button, reported on the main settings screen.
    void reportButtonClick(const QString &caption, const QString &label);
    bool isWarningShown(int type) const;
    // The message of an update offer naming its version; empty: the row's own.
    QString offerMessage(int warningType) const;
    // While a flash runs the presence reports are not acted on; at its end
    // (the coordinator's sig_StartCheckDeviceTimer) the scan resumes.
    void flashStarted();
    // Shows one announcement of the device session.
    void showDeviceState(const DeviceState &state, const DeviceState &before);
    void showDeviceOpen(const DeviceState &state);
    void showDeviceLost();
    void compareFirmware(int mouseType, int version);
    // A mouse waits in its NUC123 boot loader: the cover offers the repair at once.
    void endProgram();

    Options m_options;

    TitleWidget *m_title = nullptr;
    QLabel *m_logo = nullptr;
    QPushButton *m_minimumButton = nullptr;
    QPushButton *m_quitButton = nullptr;
    QPushButton *m_pageButtons[5] = {};
    QPushButton *m_configButtons[5] = {};
    QPushButton *m_resetButton = nullptr;
    QWidget *m_cover = nullptr;
    QLabel *m_batteryIcon = nullptr;
    QLabel *m_batteryText = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_pages[PageCount] = {};
    MainSettingWidget *m_mainSetting = nullptr;
    LightSettingWidget *m_lightSetting = nullptr;
    MacroEditWidget *m_macroEdit = nullptr;
    CodeWidget *m_codeWidget = nullptr;
    CloudSyncWidget *m_cloudSync = nullptr; // only with a service address
    SupportWidget *m_support = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_showAction = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_autostartAction = nullptr;

    LoadMessageDialog *m_loadDialog = nullptr;
    NeedDeviceDialog *m_needDevice = nullptr;
    QPointer<KeySettingDialog> m_keyDialog;
    QPointer<UserDialog> m_userDialog;
    bool m_pictureSendPending = false; // the screen editor sent a picture, not yet answered
    QPushButton *m_accountButton = nullptr;
    QPushButton *m_logoutButton = nullptr;
    QLabel *m_nickLabel = nullptr;
    bool m_loggedIn = false;
    QPointer<DrawDialog> m_drawDialog;
    QPointer<UpdateMouseDialog> m_updateDialog;
    FindProcess *m_findProcess = nullptr;
    GoogleAnalyticsAdaptor *m_analytics = nullptr;

    DeviceSession *m_session = nullptr;
    DCDataHandle *m_handle = nullptr; // the session's coordinator
    CheckDevice *m_scan = nullptr;    // the session's presence scan
    LastVersion *m_softwareVersion = nullptr;
    QThread *m_versionThread = nullptr;
    bool m_manualCheck = false;
    int m_softwareChecksPending = 0;
    bool m_startCheckDone = false;
    QString m_downloadLink;
    QString m_offeredSoftwareVersion; // of the last check that offered one

    int m_batteryTimerId = 0;
    int m_currentPage = MainSettingPage;
    bool m_languageChosen = false; // a restart then drops --language: the choice must show
    QString m_batteryIconPath;
    QString m_connectionStyle;
};
