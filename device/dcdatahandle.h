#pragma once
// The device coordinator: owns the one open mouse (its profile manager and,
// through it, the driver) on the device thread. Pages and the main window talk
// to it only through queued signals; every blocking HID exchange runs here.
#include "device/batteryfilter.h"
#include "device/firmwareflasher.h"
#include "platform/wintypes.h"
#include "protocol/sharedtypes.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>

class USBDriverManger;
class DizovUSBDriver;
class JsonHandle;
class GearHandle;
class QTimer;
struct FamilyAPacing;
struct FamilyBPacing;
struct DeviceLink;
struct ModelInfo;

class DCDataHandle : public QObject
{
    Q_OBJECT
public:
    explicit DCDataHandle(QObject *parent = nullptr);
    ~DCDataHandle() override;

    // --- test and tool hooks (call before the object moves to its thread)
    // Pacing of the family A transport of every driver created from now on.
    void setFamilyAPacing(const FamilyAPacing &pacing);
    // Pauses of the family B transport and protocol, likewise.
    void setFamilyBPacing(const FamilyBPacing &pacing);
    // Pause between receiver acknowledgement reads (50 ms by default).
    void setReceiverAckDelayMs(int ms) { m_ackDelayMs = ms; }
    // Clock for the pairing time limit (milliseconds, monotonic).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Interval of the pairing timer (100 ms by default).
    void setPairingTickMs(int ms) { m_pairingTickMs = ms; }
    // What flashes firmware (slot_UpdateFirmwareDizov); without one every update fails.
    void setFirmwareFlasherFactory(FirmwareFlasherFactory factory) { m_flasherFactory = std::move(factory); }

    // --- state for the owner (read on the device thread, or when idle)
    bool isUpdating() const { return m_updating.load(); }
    int currentConfigure() const { return m_configNumber; }
    USHORT currentProductId() const { return m_currentPid; }
    DWORD firmwareVersion() const { return m_firmwareVersion; }
    bool isThroughReceiver() const { return m_throughReceiver; }
    USBDriverManger *manager() const { return m_manager; }
    bool isOpen() const { return m_manager && m_currentPid != 0; }
    int currentConfiguration() const { return m_configNumber; }

    static DWORD fallbackFirmwareVersion(int mouseType);
    static constexpr int kPairingLimitMs = 20000;
    // From this update in one run of the program on, updates are refused (warning 14).
    static constexpr int kMaxUpdatesPerRun = 36;

Q_SIGNALS:
    void sig_SetCurrentCpiListValueOnPage(QList<DWORD> cpi);
    void sig_SetCurrentReportRate(int value);
    void sig_SetSilentHeightOnPage(int value);
    void sig_SetLightParameterOnPage(LightColorParam param);
    void sig_ShowWarningDialog(int type);
    void sig_closeUpdatingWidget();
    void sig_VersionNumber(int version);
    void sig_SetCurrentConfigure(int number);
    void sig_CurrentButtonIsOriginalButton(bool state, int button);
    void sig_OpenDeviceResult(bool result, int mouseType, bool isWireless);
    void sig_RemoveReloadWidget();
    void sig_startTimer(int ms);
    void sig_stopTimer();
    void sig_startCode(bool started);
    void sig_finishCode(bool paired);
    void sig_BatteryPower(DWORD level);
    void sig_ProcessVaule(int percent);
    void sig_CloseUpdateMouseDialog();
    void sig_StartCheckDeviceTimer();
    void sig_StopCheckDeviceTimer();
    void sig_ShowLoadingDialog();
    void sig_EndLoadingDialog();
    void sig_TrueMouseValue(int currentButton, int changeType, int trueMouseValue, int modifyKey);
    void sig_StartToUploadFile();
    void sig_SendOperationEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);
    void sig_ResetSavePower(bool statu);
    // The CPI gear state of the current model and configuration, for the CPI page
    // (the page keeps it; this object only loads and hands it over).
    void sig_GearTableLoaded(QJsonObject gear);
    // The mouse is there but this user may not open it; the text names the fix.
    void sig_DevicePermissionProblem(QString text);
    // A model the table knows but this build cannot configure (its family has no driver yet).
    void sig_ModelNotConfigurable(QString modelName);
    // A configuration file was not written into the mouse because of what it
    // holds: "file: part: reason". The mouse was not touched.
    void sig_ConfigurationRefused(QString text);
    // A damaged configuration file was moved aside and defaults used instead;
    // reason says what was wrong and where the file is kept.
    void sig_DamagedFile(QString path, QString reason);
    // A result of the last operation for tools: true when it went through.
    void sig_OperationDone(QString operation, bool ok);
    // The profile manager refused a button or macro assignment (warning
    // `warningType` says why); the mouse keeps what it had. Comes before the
    // operation's sig_OperationDone.
    void sig_AssignmentRefused(int warningType);
    // The picture the mouse's screen holds (slot_ReadScreenPicture), lit dots white.
    void sig_ScreenPicture(QImage picture);

public Q_SLOTS:
    void slot_removeOldTxtFile();
    void slot_TurnNewFileToOldFile();
    // One CPI action of the page: the list goes to the mouse, then the gear
    // state stores whether `level` is on (its entry not 0) and `keptValue`
    // (level -1: a list only, as kxctl sends it).
    void slot_setCPIListValueOnMouse(QList<DWORD> cpi, int level = -1, int keptValue = 0);
    void slot_OpenDevice(USHORT Pid, USHORT Vid);
    void slot_OpenDeviceAgain();
    void releaseObject();
    void setCPIValueOnPage();
    void SetSilentHeightOnPage();
    void slotSetMouseSilentHeigh(int value);
    void setUsbReportRateOnPage();
    void setLightParameterOnPage();
    void setMouseButtonOnPage();
    void setMouseSavePower();
    void slot_SetMouseColor(bool isWheelLightChange, QList<COLORREF> colors);
    void slot_ChangePowerSaving(bool on);
    void slot_ResetSavePower(int flag = 0, bool mSatu = false);
    void slot_ChangeUsbReportRate(int value);
    void slot_setMouseLightMode(bool isWheelLightChange, int mode);
    void slot_MouseContinueLightDegree(bool isWheelLightChange, int degree);
    void slot_MouseBreathSpeed(bool isWheelLightChange, int speed);
    void slot_ChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType);
    void slot_ChangeButtonToMacro(int macroType, int button, uint address);
    void slot_WriteSingleMacro(int button, QString path);
    void slot_WriteListMacro(QStringList paths);
    void slot_LoadLocalConfigFileAndWriteIntoMouse(int number);
    void slot_LoadOnlyLocalMouseConfigFileAndWriteIntoMouse(int number);
    void slot_SaveProfileToConfig1();
    void slot_GetBatteryPower();
    void slot_ResetConfigToOriginal();
    // Sends configuration n's picture to the screen: the new one the editor or
    // kxctl left waiting (ScreenPicture::savePending), else the one it has.
    void slot_WriteImageToMouse(QString configNumber);
    void slot_ReadScreenPicture();
    void connectSignal();
    void destroyUselessThings();
    // Flashes the image at path into the model named by its key (a NUC123
    // model), with the presence scan paused until the result is in.
    void slot_UpdateFirmwareDizov(QString path, QString mouseType);
    void slot_OLEDScreenpParameter(int behaviour);
    void slot_SetOLEDScreenLightIntensity(int intensity);
    void slot_startCode();
    void slot_stopCode();
    void slot_codetimerout();
    void slot_GetProfileFromMouse();
    void GetProfileFromMouse();
    void warningReadOrWriteError();
    // The CPI page's edits of the gear state; this object is its one owner.
    void slot_SetGearCurrentValue(int level, int value);
    void slot_SetGearEnable(int level, bool enabled);
    // Reads the rest of the bound macros now (kxctl, before it answers) and
    // withdraws the configuration claim when they differ from its file.
    void finishMacroReads();

private:
    // One bound macro per turn of the event loop after an open, so a change
    // from the window never waits behind all of them.
    void readMacrosStep(int generation);
    void checkMacrosAgainstConfiguration();
    // The manager refused the last operation (see USBDriverManger::takeRefusal).
    bool refused() const;
    // Creates the model's driver and manager pair (the family factory); false
    // when this build has none for its family.
    bool createDevicePair(const ModelInfo &model, bool throughReceiver);
    // One close routine for every path: closes the device, deletes the manager
    // (and its driver) and forgets every pointer into them.
    void closeDevice(bool callCloseDevice);
    bool receiverCheck(USHORT pid);
    bool receiverCommand(const BYTE *payload, DWORD length, BYTE *ack = nullptr);
    // The one place the current configuration number changes: the manager, the
    // remembered choice, the gear state and the window (sig_SetCurrentConfigure) follow.
    void setCurrentConfiguration(int number);
    void loadGear(int number);
    // Writes configuration n into the mouse and, when that worked, makes it
    // current; on failure the current number stays.
    bool loadConfiguration(int number, bool mousePartOnly);
    // What the mouse holds, to the pages; loadValuesOntoPages() also restates
    // the power-saving state into the mouse and the current configuration.
    void showMouseValuesOnPages();
    void loadValuesOntoPages();
    bool requireManager(const char *operation);
    // Runs one setter with the busy indicator and the warning on failure.
    void runSetter(const char *operation, const std::function<bool()> &call, bool warnOnFailure = true,
                   bool busy = true);
    void finishPairing(bool paired);
    void report(const QString &action, const QString &label = QString());
    static int lastConfiguration(int mouseType, int fallback);
    // Records a switch of the current model's configuration ("1".."5", "reset"); empty: none.
    void markSwitchInProgress(const QString &what);
    static void rememberConfiguration(int mouseType, int number);
    qint64 now() const;
    void firmwareUpdateDone(int mouseType, bool ok, const QString &failure);

    USBDriverManger *m_manager = nullptr;
    DizovUSBDriver *m_driver = nullptr; // owned by the manager
    bool m_throughReceiver = false;
    USHORT m_currentPid = 0;
    int m_openCount = 0;
    int m_configNumber = 1;
    bool m_switchPending = false;     // a switch of the open model is recorded as unfinished
    int m_macroReadGeneration = 0;    // a newer open or read ends the older background read
    bool m_macroCheckPending = false; // the open's claim waits for the macros to be read
    DWORD m_firmwareVersion = 0;
    std::atomic_bool m_updating{false}; // read by the window from the main thread
    int m_pairingTicks = 0;
    bool m_pairingActive = false;
    qint64 m_pairingStart = 0;
    QTimer *m_pairingTimer = nullptr;
    BatteryFilter m_batteryFilter;
    LightColorParam m_lightBuffer{};
    JsonHandle *m_jsonHandle = nullptr;
    GearHandle *m_gearHandle = nullptr;
    QJsonObject m_gear; // gear state of the current model and configuration
    QList<QMetaObject::Connection> m_managerConnections;

    std::unique_ptr<DeviceLink> m_link; // the pacing every new driver gets
    int m_ackDelayMs = 50;
    int m_pairingTickMs = 100;
    std::function<qint64()> m_clock;
    FirmwareFlasherFactory m_flasherFactory;
    std::unique_ptr<FirmwareFlasher> m_flasher; // the update running now
    // The update that just ended: it reported from inside its own call, so it
    // goes on the next turn of the loop, or with the coordinator.
    std::unique_ptr<FirmwareFlasher> m_endedFlasher;
    int m_updateCount = 0; // updates asked for in this run
};
