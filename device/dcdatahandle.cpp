#include "device/dcdatahandle.h"

#include "analytics/gaevents.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/devicelock.h"
#include "platform/hid.h"
#include "protocol/devicefactory.h"
#include "protocol/keycatalogue.h"
#include "protocol/screenpicture.h"
#include "protocol/usbdrivermanger.h"
#include "storage/gearhandle.h"
#include "storage/jsonhandle.h"
#include "storage/macroassignments.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "transport/familyatransport.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <iterator>
#include <utility>

namespace {
// The lock every write to the mouse holds: one program writes to a mouse at a
// time (kxconfig, kxctl, kxratbagd). Virtual mice are the process's own; one
// shared through a state file is held by the program for its whole run.
QString writeLockKey(USHORT productId)
{
    const auto backend = hidBackend();
    if (backend && backend->name() == QLatin1String("emulator"))
        return QString();
    return DeviceLock::keyForProduct(VENDOR_ID, productId);
}
} // namespace

namespace {
// Busy indicator requests nest: every show is paired with an end on all paths.
// Every operation runs in one: damaged configuration files it came across are
// reported when it ends.
class BusyScope
{
public:
    explicit BusyScope(DCDataHandle *owner, bool active = true) : m_owner(owner), m_active(active)
    {
        if (m_active)
            Q_EMIT m_owner->sig_ShowLoadingDialog();
    }
    ~BusyScope()
    {
        for (const DamagedFileNotice &n : JsonHandle::takeDamagedFileNotices())
            Q_EMIT m_owner->sig_DamagedFile(n.path, QStringLiteral("%1; kept as %2").arg(n.reason, n.keptAs));
        if (m_active)
            Q_EMIT m_owner->sig_EndLoadingDialog();
    }

private:
    DCDataHandle *m_owner;
    bool m_active;
};
} // namespace

DCDataHandle::DCDataHandle(QObject *parent)
    : QObject(parent),
      m_jsonHandle(new JsonHandle(this)),
      m_gearHandle(new GearHandle(this)),
      m_link(std::make_unique<DeviceLink>())
{
    // A child, so it moves to the device thread with this object and its ticks
    // run there.
    m_pairingTimer = new QTimer(this);
    connect(m_pairingTimer, &QTimer::timeout, this, &DCDataHandle::slot_codetimerout);
    connect(this, &DCDataHandle::sig_startTimer, m_pairingTimer, qOverload<int>(&QTimer::start));
    connect(this, &DCDataHandle::sig_stopTimer, m_pairingTimer, &QTimer::stop);
}

DCDataHandle::~DCDataHandle() { closeDevice(true); }

void DCDataHandle::setFamilyAPacing(const FamilyAPacing &pacing) { m_link->familyAPacing = pacing; }

void DCDataHandle::setFamilyBPacing(const FamilyBPacing &pacing) { m_link->familyBPacing = pacing; }

DWORD DCDataHandle::fallbackFirmwareVersion(int mouseType)
{
    const ModelInfo *model = modelByType(mouseType);
    return model ? model->fallbackFirmware : 1;
}

qint64 DCDataHandle::now() const
{
    if (m_clock)
        return m_clock();
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    return since.elapsed();
}

namespace {
// Runs a change of one button with the record of its macro files set to paths
// first (the page asks for the names as soon as the mouse reports the button,
// which happens inside the change) and put back when the mouse did not take
// it: failed, or refused with a warning (which some refusals report as done).
bool withMacroNote(DCDataHandle *h, int button, const QStringList &paths, const std::function<bool()> &change)
{
    const int type = MouseType;
    const int configuration = h->currentConfigure();
    const QStringList before = MacroAssignments::macrosOn(type, configuration, button);
    MacroAssignments::setMacrosOn(type, configuration, button, paths);
    bool refusedNow = false;
    const QMetaObject::Connection watch = QObject::connect(
        h, &DCDataHandle::sig_AssignmentRefused, h, [&refusedNow] { refusedNow = true; }, Qt::DirectConnection);
    const bool ok = change();
    QObject::disconnect(watch);
    if (!ok || refusedNow || (h->manager() && h->manager()->hasRefusal()))
        MacroAssignments::setMacrosOn(type, configuration, button, before);
    return ok;
}

// Values the coordinator keeps per model between runs: system/system.ini,
// "GROUP/modelkey". Empty when never written.
QString modelSetting(const char *group, int mouseType)
{
    OperateIni ini;
    ini.open(systemIniPath());
    const QString value = ini.value(QLatin1String(group) + QLatin1Char('/') + modelKey(mouseType));
    return value == QLatin1String("NULL") ? QString() : value; // OperateIni's word for "not there"
}

void setModelSetting(const char *group, int mouseType, const QString &value)
{
    OperateIni ini;
    ini.open(systemIniPath());
    ini.setValue(QLatin1String(group) + QLatin1Char('/') + modelKey(mouseType), value);
}
} // namespace

// The configuration last made current, per model: when several files match the
// mouse (fresh configurations are all equal) it is the one the user chose.
int DCDataHandle::lastConfiguration(int mouseType, int fallback)
{
    bool ok = false;
    const int n = modelSetting("CURRENT", mouseType).toInt(&ok);
    return ok && n >= 1 && n <= 5 ? n : fallback;
}

void DCDataHandle::rememberConfiguration(int mouseType, int number)
{
    setModelSetting("CURRENT", mouseType, QString::number(number));
}

// A switch writes the mouse in many steps: until it completes, the mouse may
// hold part of the new configuration and part of the old, whatever its first
// block says. Kept in the settings file so that a cut (unplug, kill) is still
// known at the next open; the file is read once per open.
void DCDataHandle::markSwitchInProgress(const QString &what)
{
    setModelSetting("SWITCHING", MouseType, what);
    m_switchPending = !what.isEmpty();
}

void DCDataHandle::report(const QString &action, const QString &label)
{
    Q_EMIT sig_SendOperationEventMessageToGA(Ga::text(Ga::OperationCategory), action, label, QString());
}

// --- opening and closing

void DCDataHandle::closeDevice(bool callCloseDevice)
{
    if (m_pairingActive)
        slot_stopCode();
    for (const auto &c : std::as_const(m_managerConnections))
        disconnect(c);
    m_managerConnections.clear();
    m_driver = nullptr;
    if (m_manager) {
        if (callCloseDevice)
            m_manager->CloseDevice();
        delete m_manager; // deletes its driver
        m_manager = nullptr;
    }
    m_currentPid = 0;
}

void DCDataHandle::slot_OpenDevice(USHORT Pid, USHORT Vid)
{
    if (Pid == PID_UPDATE_MODE)
        return;
    if (m_updating) {
        // The flash owns the mouse; it is opened again when the result is in.
        qDebug() << "openDevice refused: a firmware update runs";
        return;
    }
    m_throughReceiver = false;
    MouseType = 0;
    closeDevice(true);
    qDebug().noquote() << QStringLiteral("openDevice Pid 0x%1").arg(Pid, 0, 16);
    ++m_openCount;
    qDebug() << "openDevice Count" << m_openCount;

    bool receiver = false;
    const ModelInfo *model = modelByProductId(Pid, &receiver);
    if (!model || !createDevicePair(*model, receiver)) {
        // Unknown, or recognised but without a driver in this build.
        if (model)
            Q_EMIT sig_ModelNotConfigurable(QString::fromLatin1(model->name));
        Q_EMIT sig_OpenDeviceResult(false, int(MouseType), m_throughReceiver);
        Q_EMIT sig_OperationDone(QStringLiteral("open"), false);
        return;
    }

    const QString key = modelKey(model->type);
    m_manager->SetMouseName(key);
    m_manager->InitButtonLayout(Pid, Vid);
    qDebug() << "openDevice" << key;
    report(Ga::text(Ga::DeviceOpen), key);

    clearHidPermissionProblem();
    if (!m_manager->OpenDevice()) {
        report(Ga::text(Ga::DeviceOpenFailed), key);
        const QString permission = hidPermissionProblem();
        if (!permission.isEmpty())
            Q_EMIT sig_DevicePermissionProblem(permission);
        Q_EMIT sig_OpenDeviceResult(false, model->type, m_throughReceiver);
        Q_EMIT sig_OperationDone(QStringLiteral("open"), false);
        return;
    }
    // The configuration last made current is the first candidate when the
    // mouse is matched against the files (GetProfileFromMouse announces the result).
    m_configNumber = lastConfiguration(model->type, m_configNumber);
    m_manager->SetCurrentConfigureNumber(m_configNumber);
    if (!receiverCheck(Pid)) {
        // The window must leave its opening state too.
        Q_EMIT sig_OpenDeviceResult(false, model->type, m_throughReceiver);
        Q_EMIT sig_OperationDone(QStringLiteral("open"), false);
        return;
    }
    connectSignal();
    m_currentPid = Pid;
    Q_EMIT sig_OpenDeviceResult(true, model->type, m_throughReceiver);
    report(Ga::text(Ga::DeviceOpened), key);
    GetProfileFromMouse();
}

bool DCDataHandle::createDevicePair(const ModelInfo &model, bool throughReceiver)
{
    DeviceLink link = *m_link;
    link.throughReceiver = throughReceiver;
    const DevicePair pair = ::createDevicePair(model, link);
    if (!pair.manager)
        return false;
    m_manager = pair.manager;
    m_driver = pair.driver;
    m_throughReceiver = throughReceiver;
    MouseType = model.type;
    return true;
}

bool DCDataHandle::receiverCheck(USHORT pid)
{
    bool receiver = false;
    const ModelInfo *model = modelByProductId(pid, &receiver);
    if (!model || !receiver)
        return true;
    BYTE low = 0, high = 0;
    m_manager->GetMousePid(&low, &high);
    const USHORT reported = USHORT(low | (high << 8));
    if (reported == 0 || reported == model->cablePid)
        return true;
    qDebug().noquote() << QStringLiteral("receiver paired with product 0x%1").arg(reported, 4, 16, QLatin1Char('0'));
    static const BYTE kA081[] = {0xA0, 0x81};
    static const BYTE kA181[] = {0xA1, 0x81};
    receiverCommand(kA081, sizeof kA081);
    receiverCommand(kA181, sizeof kA181);
    Q_EMIT sig_ShowWarningDialog(44);
    report(Ga::text(Ga::ReceiverMismatch), modelKey(model->type));
    return false;
}

bool DCDataHandle::receiverCommand(const BYTE *payload, DWORD length, BYTE *ack)
{
    // Only a mouse reached through its receiver has one to talk to.
    if (!m_driver || !m_throughReceiver)
        return false;
    if (!m_driver->SendReceiverCommand(payload, length)) {
        qDebug() << "SendCommandDONGLE write Failed";
        return false;
    }
    for (int i = 0; i < 5; ++i) {
        if (m_ackDelayMs > 0)
            QThread::msleep(ulong(m_ackDelayMs));
        BYTE reply[2] = {};
        if (m_driver->ReadReceiverReply(reply, sizeof reply) && reply[0] == 1) {
            qDebug() << "GetCommand ACK == 1 OK";
            if (ack) {
                ack[0] = reply[0];
                ack[1] = reply[1];
            }
            return true;
        }
    }
    qDebug() << "GetCommand ACK != 1 Failed";
    return false;
}

void DCDataHandle::slot_OpenDeviceAgain()
{
    slot_OpenDevice(m_currentPid, VENDOR_ID);
    setMouseSavePower();
}

void DCDataHandle::releaseObject() { closeDevice(false); }

void DCDataHandle::destroyUselessThings()
{
    Q_EMIT sig_RemoveReloadWidget();
    qDebug() << "DCDataHandle::destroyUselessThings()";
    if (m_updating || !m_manager)
        return;
    closeDevice(true);
    MouseType = 0;
    qDebug() << "DCDataHandle::destroyUselessThings() End";
}

void DCDataHandle::connectSignal()
{
    if (!m_manager || !m_managerConnections.isEmpty())
        return;
    m_managerConnections << connect(m_manager, &USBDriverManger::sig_CurrentButtonIsOriginalButton, this,
                                    &DCDataHandle::sig_CurrentButtonIsOriginalButton);
    m_managerConnections << connect(m_manager, &USBDriverManger::sig_WarningOnlyLeftButton, this,
                                    &DCDataHandle::sig_AssignmentRefused);
    m_managerConnections << connect(m_manager, &USBDriverManger::sig_WarningOnlyLeftButton, this,
                                    &DCDataHandle::sig_ShowWarningDialog);
    m_managerConnections << connect(m_manager, &USBDriverManger::sig_TrueMouseValue, this,
                                    &DCDataHandle::sig_TrueMouseValue);
}

bool DCDataHandle::requireManager(const char *operation)
{
    if (m_manager)
        return true;
    qDebug() << "no mouse open:" << operation;
    Q_EMIT sig_OperationDone(QString::fromLatin1(operation), false);
    return false;
}

// --- reading the mouse

void DCDataHandle::slot_GetProfileFromMouse() { GetProfileFromMouse(); }

void DCDataHandle::GetProfileFromMouse()
{
    BusyScope busy(this);
    qDebug() << "GetProfileFromMouse";
    if (!requireManager("read"))
        return;
    // On a first start every configuration's macros are noted from the beginning.
    MacroAssignments::startIfFresh(MouseType);
    if (!m_manager->GetProfileData()) {
        warningReadOrWriteError();
        Q_EMIT sig_VersionNumber(int(fallbackFirmwareVersion(MouseType)));
        qDebug() << "slot_GetProfileFromMouse failed";
        Q_EMIT sig_OperationDone(QStringLiteral("read"), false);
        return;
    }
    DWORD version = 0;
    m_manager->GetFirmwareVersion(&version);
    m_firmwareVersion = version;
    Q_EMIT sig_VersionNumber(int(version));
    qDebug() << "GetProfileFromMouse GetFwVersion" << version;
    m_manager->TurnOldTxtFileToNewJsonFile();
    int found = m_manager->CompareMouseAndLocalFileData();
    m_switchPending = !modelSetting("SWITCHING", MouseType).isEmpty();
    if (m_switchPending) {
        qDebug() << "a configuration switch was cut short: the mouse matches no configuration";
        found = 6;
    }
    bool ok = true;
    if (found < 1 || found > 5) {
        // Changes still go to the configuration held so far: the window shows that
        // one, and the pages show what the mouse holds while the user decides.
        Q_EMIT sig_SetCurrentConfigure(m_configNumber);
        showMouseValuesOnPages(); // nothing is written: no file is the mouse's yet
        Q_EMIT sig_ShowWarningDialog(38);
        ok = false;
    } else {
        setCurrentConfiguration(found);
        loadValuesOntoPages();
    }
    m_batteryFilter.reset();
    report(Ga::text(Ga::DeviceRead), modelKey(MouseType));
    // The claim above rests on buttons and settings; the macros they play
    // follow in the background and may still withdraw it.
    m_macroCheckPending = ok;
    const int generation = ++m_macroReadGeneration;
    QMetaObject::invokeMethod(
        this, [this, generation] { readMacrosStep(generation); }, Qt::QueuedConnection);
    Q_EMIT sig_OperationDone(QStringLiteral("read"), ok);
}

void DCDataHandle::readMacrosStep(int generation)
{
    if (generation != m_macroReadGeneration || !m_manager)
        return;
    const int left = m_manager->readNextBoundMacro();
    if (left < 0) {
        // Not fatal here: whatever needs the macros reads them again first.
        qDebug() << "DCDataHandle: a bound macro could not be read";
        m_macroCheckPending = false;
        return;
    }
    if (left > 0) {
        QMetaObject::invokeMethod(
            this, [this, generation] { readMacrosStep(generation); }, Qt::QueuedConnection);
        return;
    }
    checkMacrosAgainstConfiguration();
}

void DCDataHandle::finishMacroReads()
{
    ++m_macroReadGeneration; // the queued steps have nothing left to do
    if (!m_manager)
        return;
    int left = 1;
    while (left > 0)
        left = m_manager->readNextBoundMacro();
    if (left < 0) {
        m_macroCheckPending = false;
        warningReadOrWriteError();
        return;
    }
    checkMacrosAgainstConfiguration();
}

void DCDataHandle::checkMacrosAgainstConfiguration()
{
    if (!m_macroCheckPending || !m_manager)
        return;
    m_macroCheckPending = false;
    if (m_manager->boundMacrosEqualFile(m_configNumber))
        return;
    qDebug() << "the mouse plays other macros than configuration" << m_configNumber << ": it matches no configuration";
    Q_EMIT sig_SetCurrentConfigure(m_configNumber);
    Q_EMIT sig_ShowWarningDialog(38);
}

void DCDataHandle::setCurrentConfiguration(int number)
{
    // The mouse and configuration n agree from here on: no switch is in progress.
    if (m_switchPending)
        markSwitchInProgress(QString());
    m_configNumber = number;
    if (m_manager)
        m_manager->SetCurrentConfigureNumber(number);
    rememberConfiguration(MouseType, number);
    loadGear(number);
    Q_EMIT sig_SetCurrentConfigure(number);
}

void DCDataHandle::loadGear(int number)
{
    m_gear = m_gearHandle->load(MouseType, number);
    Q_EMIT sig_GearTableLoaded(m_gear);
}

void DCDataHandle::loadValuesOntoPages()
{
    showMouseValuesOnPages();
    setMouseSavePower();
}

void DCDataHandle::showMouseValuesOnPages()
{
    setCPIValueOnPage();
    setUsbReportRateOnPage();
    SetSilentHeightOnPage();
    {
        BusyScope busy(this);
        setLightParameterOnPage();
    }
    {
        BusyScope busy(this);
        setMouseButtonOnPage();
    }
}

void DCDataHandle::setCPIValueOnPage()
{
    if (!m_manager)
        return;
    // Room for the most levels any family reports; the page gets the model's count.
    DWORD cpi[8] = {};
    if (!m_manager->GetCPIStageMatrix(cpi, DWORD(m_configNumber)))
        return;
    const ModelInfo *model = modelByType(MouseType);
    const int levels = model ? qBound(0, model->cpiLevels, int(std::size(cpi))) : 0;
    QList<DWORD> list;
    for (int i = 0; i < levels; ++i)
        list << cpi[i];
    Q_EMIT sig_SetCurrentCpiListValueOnPage(GearHandle::placeLevels(list, m_gear));
}

void DCDataHandle::SetSilentHeightOnPage()
{
    if (!m_manager)
        return;
    int value = 0;
    if (m_manager->GetSilentHeight(&value))
        Q_EMIT sig_SetSilentHeightOnPage(value);
}

void DCDataHandle::setUsbReportRateOnPage()
{
    if (!m_manager)
        return;
    int index = 0;
    if (!m_manager->GetReportRate(&index, DWORD(m_configNumber))) {
        warningReadOrWriteError();
        return;
    }
    Q_EMIT sig_SetCurrentReportRate(index);
}

void DCDataHandle::setLightParameterOnPage()
{
    if (!m_manager)
        return;
    m_manager->GetLightParameter(&m_lightBuffer, DWORD(m_configNumber));
    Q_EMIT sig_SetLightParameterOnPage(m_lightBuffer);
}

void DCDataHandle::setMouseButtonOnPage()
{
    if (m_manager)
        m_manager->checkAllMouseButtonIsOriginalMouseButton();
}

void DCDataHandle::slot_SetGearCurrentValue(int level, int value)
{
    if (MouseType == 0 || !m_gearHandle->setGearCurrentValue(MouseType, m_configNumber, m_gear, level, value))
        qDebug() << "gear value not stored" << level << value;
}

void DCDataHandle::slot_SetGearEnable(int level, bool enabled)
{
    qDebug() << "setGearHanlePositionEnable" << level << enabled;
    if (MouseType == 0 || !m_gearHandle->setGearEnable(MouseType, m_configNumber, m_gear, level, enabled))
        qDebug() << "gear state not stored" << level << enabled;
}

// --- writes from the pages

void DCDataHandle::runSetter(const char *operation, const std::function<bool()> &call, bool warnOnFailure, bool busy)
{
    BusyScope scope(this, busy);
    if (!requireManager(operation))
        return;
    DeviceLockHold hold(writeLockKey(m_currentPid));
    if (!hold.held()) {
        qWarning() << operation << "not written:" << hold.error();
        warningReadOrWriteError();
        Q_EMIT sig_OperationDone(QString::fromLatin1(operation), false);
        return;
    }
    m_macroCheckPending = false; // the change saves what the mouse holds
    m_manager->takeRefusal();
    const bool ok = call();
    if (!ok && (warnOnFailure || refused()))
        warningReadOrWriteError();
    Q_EMIT sig_OperationDone(QString::fromLatin1(operation), ok);
}

void DCDataHandle::slot_ChangeUsbReportRate(int value)
{
    runSetter("set-rate", [&] { return m_manager->SetReportRate(value, DWORD(m_configNumber)); });
}

void DCDataHandle::slot_setCPIListValueOnMouse(QList<DWORD> cpi, int level, int keptValue)
{
    // The page's kept values are its own, and they come with the action that
    // made them: stored here together, nothing is sent back that could
    // overwrite a newer edit still on its way.
    if (MouseType != 0 && level >= 0 && level < GearHandle::kLevelCount) {
        const bool on = level < cpi.size() && cpi.at(level) != 0;
        if (GearHandle::isGearEnabled(m_gear, level) != on)
            slot_SetGearEnable(level, on);
        if (keptValue > 0 && GearHandle::getGearCurrentValue(m_gear, level) != keptValue)
            slot_SetGearCurrentValue(level, keptValue);
    }
    runSetter("set-cpi", [&] {
        const bool ok = m_manager->setCPIListValueOnMouse(cpi);
        qDebug() << (ok ? "slot_setDPIValueOnMouse is True" : "slot_setDPIValueOnMouse is False");
        return ok;
    });
}

void DCDataHandle::slot_ChangeButtonToKey(int button, uint vkCode, int modifyKey, int changeType)
{
    runSetter("set-button", [&] {
        // The button no longer plays a macro file of the user's.
        return withMacroNote(this, button, {}, [&] {
            return m_manager->SetChangeButtonToKey(button, vkCode, modifyKey, changeType, DWORD(m_configNumber));
        });
    });
}

void DCDataHandle::slot_ChangeButtonToMacro(int macroType, int button, uint address)
{
    runSetter(
        "set-button-macro",
        [&] {
            // A macro by its place in the mouse: which file it came from is not known.
            const bool ok = m_manager->SetChangeButtonToMacro(macroType, button, address);
            if (ok)
                MacroAssignments::clearButton(MouseType, m_configNumber, button);
            return ok;
        },
        false);
}

void DCDataHandle::slot_MouseContinueLightDegree(bool isWheelLightChange, int degree)
{
    runSetter("set-light-degree", [&] {
        return m_manager->SetMouseContinueLightDegree(isWheelLightChange, degree, DWORD(m_configNumber));
    });
}

void DCDataHandle::slot_MouseBreathSpeed(bool isWheelLightChange, int speed)
{
    runSetter("set-light-speed",
              [&] { return m_manager->SetMouseBreathSpeed(isWheelLightChange, speed, DWORD(m_configNumber)); });
}

void DCDataHandle::slot_setMouseLightMode(bool isWheelLightChange, int mode)
{
    runSetter("set-light-mode",
              [&] { return m_manager->SetMouseLightMode(isWheelLightChange, mode, DWORD(m_configNumber)); });
}

void DCDataHandle::slot_SetMouseColor(bool isWheelLightChange, QList<COLORREF> colors)
{
    runSetter("set-color", [&] { return m_manager->SetMouseColor(isWheelLightChange, colors); });
}

void DCDataHandle::slot_ChangePowerSaving(bool on)
{
    runSetter("set-power-saving", [&] { return m_manager->SetPowerSaving(on); });
}

void DCDataHandle::slot_OLEDScreenpParameter(int behaviour)
{
    runSetter("set-screen", [&] { return m_manager->SetOLEDScreenParameter(behaviour); });
}

void DCDataHandle::slot_SetOLEDScreenLightIntensity(int intensity)
{
    runSetter("set-screen-light", [&] { return m_manager->SetOLEDScreenLightIntensity(intensity); });
}

void DCDataHandle::slotSetMouseSilentHeigh(int value)
{
    runSetter(
        "set-lift-off", [&] { return m_manager->SetSilentHeight(value); }, true, false);
}

void DCDataHandle::slot_WriteListMacro(QStringList paths)
{
    runSetter(
        "write-macros",
        [&] {
            const bool ok =
                withMacroNote(this, KeyCatalogue::kLeftButton, paths, [&] { return m_manager->WriteListMacro(paths); });
            if (ok)
                Q_EMIT sig_ShowWarningDialog(37);
            return ok;
        },
        false);
}

void DCDataHandle::slot_WriteSingleMacro(int button, QString path)
{
    BusyScope scope(this, false);
    if (!requireManager("write-macro"))
        return;
    m_manager->takeRefusal();
    const bool ok = withMacroNote(this, button, {path}, [&] { return m_manager->WriteSingleMacro(button, path); });
    if (ok) {
        qDebug() << "slot_WriteSingleMacro True";
    } else {
        warningReadOrWriteError();
        qDebug() << "slot_WriteSingleMacro False";
    }
    Q_EMIT sig_OperationDone(QStringLiteral("write-macro"), ok);
}

void DCDataHandle::setMouseSavePower() { slot_ResetSavePower(0, false); }

void DCDataHandle::slot_ResetSavePower(int flag, bool mSatu)
{
    BusyScope busy(this);
    if (!m_manager)
        return;
    m_manager->takeRefusal();
    const bool state = flag == 0 ? m_manager->GetPowerSaving() : mSatu;
    // Restating a switch the family does not have is nothing to warn about.
    if (!m_manager->SetPowerSaving(state) && !m_manager->lastWasUnsupported())
        warningReadOrWriteError();
    m_manager->takeRefusal();
    Q_EMIT sig_ResetSavePower(state);
}

// --- configurations

bool DCDataHandle::loadConfiguration(int number, bool mousePartOnly)
{
    BusyScope busy(this);
    if (!requireManager("load-config"))
        return false;
    DeviceLockHold hold(writeLockKey(m_currentPid));
    if (!hold.held()) {
        qWarning() << "configuration" << number << "not written:" << hold.error();
        Q_EMIT sig_SetCurrentConfigure(m_configNumber);
        warningReadOrWriteError();
        return false;
    }
    m_macroCheckPending = false;
    m_manager->takeRefusal();
    markSwitchInProgress(QString::number(number));
    const bool ok = mousePartOnly ? m_manager->LoadOnlyMouseConfigFileByNumber(number)
                                  : m_manager->LoadConfigFileByNumber(number);
    if (!ok) {
        // The configuration in use stays the current one; the window asked, it never changed.
        Q_EMIT sig_SetCurrentConfigure(m_configNumber);
        const QString refused = m_manager->lastFileProblem();
        if (refused.isEmpty()) {
            warningReadOrWriteError();
        } else {
            // The file, not the mouse, is at fault: nothing was written.
            markSwitchInProgress(QString());
            Q_EMIT sig_ConfigurationRefused(refused);
        }
        Q_EMIT sig_OperationDone(QStringLiteral("load-config"), false);
        return false;
    }
    setCurrentConfiguration(number);
    loadValuesOntoPages();
    return true;
}

void DCDataHandle::slot_LoadLocalConfigFileAndWriteIntoMouse(int number)
{
    qDebug() << "slot_LoadLocalConfigFileAndWriteIntoMouse m_configNumber" << number;
    if (!loadConfiguration(number, false))
        return;
    if (ScreenPicture::geometry(MouseType).hasScreen && m_manager->GetOLEDScreenParameter() == 8 &&
        !m_manager->writeImageToMouse(QString::number(number), 0, 1))
        qDebug() << "slot_LoadLocalConfigFileAndWriteIntoMouse: the configuration's picture was not written";
    Q_EMIT sig_OperationDone(QStringLiteral("load-config"), true);
}

void DCDataHandle::slot_LoadOnlyLocalMouseConfigFileAndWriteIntoMouse(int number)
{
    qDebug() << "slot_LoadOnlyLocalMouseConfigFileAndWriteIntoMouse m_configNumber" << number;
    if (loadConfiguration(number, true))
        Q_EMIT sig_OperationDone(QStringLiteral("load-config"), true);
}

void DCDataHandle::slot_ResetConfigToOriginal()
{
    BusyScope busy(this);
    if (!requireManager("reset"))
        return;
    DeviceLockHold hold(writeLockKey(m_currentPid));
    if (!hold.held()) {
        qWarning() << "reset not written:" << hold.error();
        warningReadOrWriteError();
        Q_EMIT sig_OperationDone(QStringLiteral("reset"), false);
        return;
    }
    report(Ga::text(Ga::DeviceReset), modelKey(MouseType));
    markSwitchInProgress(QStringLiteral("reset"));
    if (!m_manager->LoadConfigFileByNumber(0)) {
        warningReadOrWriteError();
        Q_EMIT sig_OperationDone(QStringLiteral("reset"), false);
        return;
    }
    bool ok = true;
    for (int n = 1; n <= 5; ++n) {
        ok = m_manager->SaveConfigFileByConfigureNumber(n) && ok;
        MacroAssignments::clearConfiguration(MouseType, n); // factory buttons play no macro file
        bool written = false;
        m_gearHandle->writeDefault(MouseType, n, &written);
        ok = ok && written;
        QFile::remove(currentPicturePath(MouseType, QString::number(n)));
    }
    if (MouseType == 3)
        m_manager->writeImageToMouse(QStringLiteral("0"), 0, 1);
    setCurrentConfiguration(1);
    loadValuesOntoPages();
    if (!ok)
        warningReadOrWriteError();
    Q_EMIT sig_OperationDone(QStringLiteral("reset"), ok);
}

void DCDataHandle::slot_SaveProfileToConfig1()
{
    BusyScope busy(this);
    if (!requireManager("save-config"))
        return;
    const bool ok = m_manager->SaveConfigFileByConfigureNumber(1);
    if (ok) // the mouse's macros: which files they came from is not known
        MacroAssignments::markUnnoted(MouseType, 1);
    if (ok)
        setCurrentConfiguration(1); // what the mouse holds is configuration 1 from now on
    else
        warningReadOrWriteError();
    loadValuesOntoPages();
    Q_EMIT sig_OperationDone(QStringLiteral("save-config"), ok);
}

void DCDataHandle::slot_WriteImageToMouse(QString configNumber)
{
    runSetter("write-image", [&] {
        // A new picture waits beside the configuration's own until the mouse has
        // taken it: a refused one leaves the mouse's picture and the file as they were.
        bool isNumber = false;
        const int number = configNumber.toInt(&isNumber);
        const int type = MouseType;
        if (!isNumber || !QFile::exists(ScreenPicture::pendingPath(type, number)))
            return m_manager->writeImageToMouse(configNumber, 0, 1);
        QImage picture;
        const bool ok = ScreenPicture::load(ScreenPicture::pendingPath(type, number), &picture) &&
                        m_manager->writeScreenPicture(picture) && ScreenPicture::commitPending(type, number);
        if (!ok)
            ScreenPicture::dropPending(type, number);
        return ok;
    });
}

void DCDataHandle::slot_ReadScreenPicture()
{
    runSetter(
        "get-screen",
        [&] {
            QImage picture;
            if (!m_manager->readScreenPicture(&picture))
                return false;
            Q_EMIT sig_ScreenPicture(picture);
            return true;
        },
        true, false);
}

void DCDataHandle::slot_TurnNewFileToOldFile()
{
    qDebug() << "slot_TurnNewFileToOldFile Start";
    BusyScope scope(this, false);
    if (m_manager)
        m_manager->TurnNewFileToOldFile();
    Q_EMIT sig_StartToUploadFile();
    qDebug() << "slot_TurnNewFileToOldFile End";
}

void DCDataHandle::slot_removeOldTxtFile()
{
    if (m_manager)
        m_manager->RemoveConfigFiles();
}

bool DCDataHandle::refused() const { return m_manager && m_manager->hasRefusal(); }

void DCDataHandle::warningReadOrWriteError()
{
    // Refused, not lost: the mouse and the wire are fine, the warning says why.
    if (const int refusal = m_manager ? m_manager->takeRefusal() : 0) {
        qDebug() << "refused, warning" << refusal;
        Q_EMIT sig_ShowWarningDialog(refusal);
        return;
    }
    m_batteryFilter.setSettling();
    Q_EMIT sig_ShowWarningDialog(32);
    // Family A managers never offer a firmware update from here.
    report(Ga::text(Ga::DeviceReadWriteError), modelKey(MouseType));
}

// --- battery

void DCDataHandle::slot_GetBatteryPower()
{
    if (!m_manager || !m_throughReceiver || m_currentPid == 0)
        return;
    DWORD level = 0;
    if (!m_manager->GetBatteryPower(&level)) {
        qDebug() << "GetBatteryPower failed";
        m_batteryFilter.setSettling();
        Q_EMIT sig_BatteryPower(BatteryFilter::kNoReading);
        return;
    }
    if (hasBatteryReport(MouseType, int(m_firmwareVersion))) {
        Q_EMIT sig_BatteryPower(level);
        return;
    }
    if (const auto shown = m_batteryFilter.feed(level))
        Q_EMIT sig_BatteryPower(*shown);
}

// --- receiver pairing

void DCDataHandle::slot_startCode()
{
    m_pairingTicks = 0;
    if (!m_driver || !m_throughReceiver) {
        Q_EMIT sig_startCode(false);
        return;
    }
    static const BYTE kA081[] = {0xA0, 0x81};
    const bool first = receiverCommand(kA081, sizeof kA081);
    // 0..32767: the address always fits in its two low bytes.
    const quint32 seed = quint32(QTime::currentTime().msecsSinceStartOfDay() / 1000);
    const quint32 r = QRandomGenerator(seed).generate() & 0x7FFF;
    qDebug().noquote() << QStringLiteral("addr: %1").arg(r, 0, 16);
    const BYTE pair[] = {0xA1, 0x8F, BYTE(r), BYTE(r >> 8), BYTE(r >> 16), BYTE(r >> 24)};
    const bool second = first && receiverCommand(pair, sizeof pair);
    if (!second) {
        Q_EMIT sig_startCode(false);
        return;
    }
    m_pairingActive = true;
    m_pairingStart = now();
    Q_EMIT sig_startTimer(m_pairingTickMs);
    Q_EMIT sig_startCode(true);
}

void DCDataHandle::finishPairing(bool paired)
{
    m_pairingActive = false;
    Q_EMIT sig_stopTimer();
    report(Ga::text(paired ? Ga::Paired : Ga::PairingFailed));
    Q_EMIT sig_finishCode(paired);
}

void DCDataHandle::slot_codetimerout()
{
    // A tick queued before the result was reached does nothing.
    if (!m_pairingActive)
        return;
    ++m_pairingTicks;
    const bool timedOut = now() - m_pairingStart >= kPairingLimitMs;
    static const BYTE kA7[] = {0xA7};
    BYTE ack[2] = {};
    const bool read = receiverCommand(kA7, sizeof kA7, ack);
    if (!read) {
        qDebug() << "readWorkModel failed";
        finishPairing(false);
        return;
    }
    if (ack[1] == 0) {
        finishPairing(true);
        return;
    }
    if (timedOut)
        finishPairing(false);
}

void DCDataHandle::slot_stopCode()
{
    m_pairingActive = false;
    Q_EMIT sig_stopTimer();
    qDebug() << "slot_stopCode";
}

// --- firmware update

void DCDataHandle::slot_UpdateFirmwareDizov(QString path, QString mouseType)
{
    qDebug() << "slot_UpdateFirmwareDizov" << path << mouseType;
    if (m_updating) {
        // One update at a time; the running one answers for itself.
        qDebug() << "slot_UpdateFirmwareDizov: an update runs already";
        return;
    }
    const int type = mouseTypeForKey(mouseType);
    if (++m_updateCount >= kMaxUpdatesPerRun) {
        Q_EMIT sig_closeUpdatingWidget();
        Q_EMIT sig_ShowWarningDialog(14);
        Q_EMIT sig_StartCheckDeviceTimer(); // every way out ends with it
        return;
    }
    Q_EMIT sig_StopCheckDeviceTimer();
    if (m_manager && m_throughReceiver) {
        // The boot loader exchange needs the cable; the receiver cannot carry it.
        Q_EMIT sig_closeUpdatingWidget();
        Q_EMIT sig_StartCheckDeviceTimer();
        Q_EMIT sig_CloseUpdateMouseDialog();
        Q_EMIT sig_ShowWarningDialog(40);
        return;
    }
    std::unique_ptr<FirmwareFlasher> flasher;
    if (m_flasherFactory && flashesThroughNuc123(type))
        flasher = m_flasherFactory(type);
    if (!flasher) {
        firmwareUpdateDone(type, false, QStringLiteral("the program does not flash this model"));
        return;
    }
    m_updating = true;
    // The mouse leaves the bus for its boot loader: nothing may talk to it
    // meanwhile, and the handles of the open device would go stale anyway.
    closeDevice(true);
    m_flasher = std::move(flasher);
    m_flasher->start(
        path, [this](uint percent) { Q_EMIT sig_ProcessVaule(int(qMin(percent, 100u))); },
        [this, type](bool ok, const QString &failure) { firmwareUpdateDone(type, ok, failure); });
}

void DCDataHandle::firmwareUpdateDone(int mouseType, bool ok, const QString &failure)
{
    qDebug() << "firmware update" << modelKey(mouseType) << (ok ? "succeeded" : "failed") << failure;
    // Called from inside the flasher: it goes once the call has returned.
    if (m_flasher) {
        m_endedFlasher = std::move(m_flasher);
        QTimer::singleShot(0, this, [this] { m_endedFlasher.reset(); });
    }
    m_updating = false;
    Q_EMIT sig_closeUpdatingWidget();
    const QString key = modelKey(mouseType);
    if (ok) {
        Q_EMIT sig_ShowWarningDialog(8);
        Q_EMIT sig_CloseUpdateMouseDialog();
        report(Ga::outcomeAction(key, true));
        // Read as after a fresh plug-in: the new firmware may answer differently.
        if (const ModelInfo *model = modelByType(mouseType))
            slot_OpenDevice(model->cablePid, VENDOR_ID);
    } else {
        Q_EMIT sig_ShowWarningDialog(7);
        report(Ga::outcomeAction(key, false), failure);
    }
    Q_EMIT sig_StartCheckDeviceTimer();
}
