/*
 * Each read or write of one mouse runs as a transaction. It takes the device lock and, for a
 * virtual mouse with a state file, loads that memory first and saves it afterwards. Inside, Opened
 * opens a DeviceSession and connects the coordinator's signals with collect, so a Collector builds
 * a MouseState from what the mouse reports. read returns that state. write first applies, through
 * operate, only the fields the client changed from base that also differ on the mouse, then closes
 * that session and opens a fresh one to read back the result. operate turns each setter's refusals
 * and missing confirmation into error text.
 */
#include "kxratbagd/mouselink.h"

#include "device/dcdatahandle.h"
#include "device/devicesession.h"
#include "emulator/emulate.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "platform/devicelock.h"
#include "storage/warningcatalogue.h"

#include <QMap>
#include <QMetaObject>

namespace {
// The mouse's settings match none of the service's own configurations.
constexpr int kNoMatchingConfiguration = 38;

// What one coordinator call reported on the way.
struct Collector {
    bool opened = false;
    MouseState state;
    QList<int> warnings;
    QStringList fileProblems;
    // Keyed by operation name; true once the mouse confirmed that operation.
    QMap<QString, bool> done;
};

void collect(DCDataHandle *h, Collector *c)
{
    // Direct connections run each lambda inside the emitting call. Once a setter returns, the
    // collector already holds everything it reported, which is what operate inspects right after
    // call().
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        h, &DCDataHandle::sig_OpenDeviceResult, h,
        [c](bool ok, int type, bool) {
            c->opened = ok;
            c->state.mouseType = type;
        },
        direct);
    QObject::connect(
        h, &DCDataHandle::sig_VersionNumber, h, [c](int v) { c->state.firmware = v; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetCurrentCpiListValueOnPage, h, [c](QList<DWORD> cpi) { c->state.cpi = cpi; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetCurrentReportRate, h, [c](int v) { c->state.rateIndex = v; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_SetLightParameterOnPage, h, [c](LightColorParam p) { c->state.light = p; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_ShowWarningDialog, h, [c](int w) { c->warnings << w; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_AssignmentRefused, h, [c](int w) { c->warnings << w; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_ConfigurationRefused, h, [c](QString text) { c->fileProblems << text; }, direct);
    QObject::connect(
        h, &DCDataHandle::sig_OperationDone, h, [c](QString op, bool ok) { c->done[op] = ok; }, direct);
    // Keeps one row per button: a later report replaces the row, and a new button is appended.
    // operator== compares these lists in order, so two reads must report buttons in the same order
    // to compare equal.
    const auto setButton = [c](const ButtonChange &change) {
        for (ButtonChange &row : c->state.buttons)
            if (row.button == change.button) {
                row = change;
                return;
            }
        c->state.buttons.append(change);
    };
    QObject::connect(
        h, &DCDataHandle::sig_TrueMouseValue, h,
        [setButton](int b, int t, int v, int m) {
            setButton({b, t, v, m});
        },
        direct);
    // A button doing what it did from the factory is told without its assignment.
    QObject::connect(
        h, &DCDataHandle::sig_CurrentButtonIsOriginalButton, h,
        [setButton](bool original, int b) {
            // A false report adds nothing; that button's assignment comes through
            // sig_TrueMouseValue.
            if (original)
                setButton({b, CT_Restore, 0, 0});
        },
        direct);
}

// Example: if warning 12 has no catalogue text for this mouse type, the result is "the mouse
// refused the change (warning 12)".
QString warningText(int warning, int mouseType)
{
    const QString text = WarningCatalogue::warningText(warning, mouseType);
    return text.isEmpty() ? QStringLiteral("the mouse refused the change (warning %1)").arg(warning)
                          : QStringLiteral("%1 (warning %2)").arg(text).arg(warning);
}

// Runs one coordinator setter and says why it did not go through.
bool operate(Collector *c, const QString &operation, const std::function<void()> &call, QString *error)
{
    // Earlier reports are dropped, and this operation's done flag is removed, so that a setter
    // which emits nothing counts as failed. Checks run in order: file problems, then any warning
    // other than 37, then the done flag. Example: warnings {37} with done["set-cpi"] true returns
    // true.
    c->warnings.clear();
    c->fileProblems.clear();
    c->done.remove(operation);
    call();
    if (!c->fileProblems.isEmpty()) {
        *error = c->fileProblems.join(QStringLiteral("; "));
        return false;
    }
    for (int w : c->warnings)
        if (w != 37) { // 37: macros written, a notice
            *error = warningText(w, c->state.mouseType);
            return false;
        }
    if (!c->done.value(operation, false)) {
        *error = QStringLiteral("%1 failed on the mouse").arg(operation);
        return false;
    }
    return true;
}

bool sameZone(const LightZone &a, const LightZone &b)
{
    return a.lightMode == b.lightMode && a.breathSpeed == b.breathSpeed && a.lightDegree == b.lightDegree &&
           a.colors[0] == b.colors[0] && a.colors[1] == b.colors[1] && a.colors[2] == b.colors[2];
}
} // namespace

bool MouseState::operator==(const MouseState &o) const
{
    // Light must be present on both or on neither. When present, both zones are compared field by
    // field with sameZone.
    if (mouseType != o.mouseType || firmware != o.firmware || cpi != o.cpi || rateIndex != o.rateIndex ||
        buttons != o.buttons || light.has_value() != o.light.has_value())
        return false;
    return !light || (sameZone(light->zone[0], o.light->zone[0]) && sameZone(light->zone[1], o.light->zone[1]));
}

// device is null for a real mouse. stateFile is empty when a virtual mouse keeps no memory across
// processes.
MouseLink::MouseLink(USHORT productId, std::shared_ptr<VirtualHidDevice> device, QString stateFile)
    : m_pid(productId), m_device(std::move(device)), m_stateFile(std::move(stateFile))
{
}

MouseLink::~MouseLink() = default;

// The key for a state file lets a kxctl using the same file take the same lock.
QString MouseLink::lockKey() const
{
    // A virtual mouse without a state file is this process's alone.
    if (m_device)
        return m_stateFile.isEmpty() ? QString() : DeviceLock::keyForStateFile(m_stateFile);
    return DeviceLock::keyForProduct(VENDOR_ID, m_pid);
}

bool MouseLink::transaction(const std::function<bool(QString *)> &fn, QString *error)
{
    // The lock covers the load, the work and the save together.
    DeviceLockHold hold(lockKey());
    if (!hold.held()) {
        *error = hold.error();
        return false;
    }
    if (m_device && !m_stateFile.isEmpty()) {
        // The mouse is taken off the bus while its memory loads, and plugged back even when
        // loading fails.
        emulatorBus()->unplug(m_device);
        const bool loaded = loadEmulatorState(*m_device, m_stateFile, error);
        emulatorBus()->plug(m_device);
        if (!loaded)
            return false;
    }
    const bool ok = fn(error);
    // Saved even when fn failed, since the mouse may have been partly changed. A save error
    // replaces fn's error.
    if (m_device && !m_stateFile.isEmpty()) {
        QString saveError;
        if (!saveEmulatorState(*m_device, m_stateFile, &saveError)) {
            *error = saveError;
            return false;
        }
    }
    return ok;
}

namespace {
// Writes, with the coordinator's own setters, what the client changed from
// base to wanted, and only where the mouse (now) differs.
bool apply(DCDataHandle *h, Collector *c, const MouseState &base, const MouseState &wanted, QString *err)
{
    // A copy taken as the mouse was at opening. It is not refreshed between the steps below.
    const MouseState now = c->state;
    bool ok = true;
    // Only what the client changed, and only where the mouse differs.
    if (ok && wanted.rateIndex != base.rateIndex && wanted.rateIndex != now.rateIndex)
        ok = operate(
            c, QStringLiteral("set-rate"), [&] { h->slot_ChangeUsbReportRate(wanted.rateIndex); }, err);
    if (ok && wanted.cpi != base.cpi && wanted.cpi != now.cpi)
        ok = operate(
            c, QStringLiteral("set-cpi"), [&] { h->slot_setCPIListValueOnMouse(wanted.cpi); }, err);
    for (const ButtonChange &b : wanted.buttons) {
        if (!ok)
            break;
        // A button absent from the list counts as differing, so a button unknown to base or to the
        // mouse is always written.
        const auto differs = [&b](const QList<ButtonChange> &list) {
            for (const ButtonChange &o : list)
                if (o.button == b.button)
                    return !(o == b);
            return true;
        };
        if (differs(base.buttons) && differs(now.buttons))
            ok = operate(
                c, QStringLiteral("set-button"),
                [&] { h->slot_ChangeButtonToKey(b.button, uint(b.trueValue), b.modifyKey, b.changeType); }, err);
    }
    // Runs only when wanted, base and the mouse all carry light. Zone 0 is the wheel.
    for (int zone = 0; zone < 2 && ok && wanted.light && base.light && now.light; ++zone) {
        const bool wheel = zone == 0;
        const LightZone &w = wanted.light->zone[zone];
        const LightZone &b = base.light->zone[zone];
        const LightZone &n = now.light->zone[zone];
        if (ok && w.lightMode != b.lightMode && w.lightMode != n.lightMode)
            ok = operate(
                c, QStringLiteral("set-light-mode"), [&] { h->slot_setMouseLightMode(wheel, w.lightMode); }, err);
        if (ok && w.breathSpeed != b.breathSpeed && w.breathSpeed != n.breathSpeed)
            ok = operate(
                c, QStringLiteral("set-light-speed"), [&] { h->slot_MouseBreathSpeed(wheel, w.breathSpeed); }, err);
        if (ok && w.lightDegree != b.lightDegree && w.lightDegree != n.lightDegree)
            ok = operate(
                c, QStringLiteral("set-light-degree"), [&] { h->slot_MouseContinueLightDegree(wheel, w.lightDegree); },
                err);
        if (ok && w.colors[0] != b.colors[0] && w.colors[0] != n.colors[0])
            ok = operate(
                c, QStringLiteral("set-color"),
                [&] {
                    // Only the first colour is compared. The call sends the wanted first colour
                    // with the mouse's current second and third, so those two are kept.
                    h->slot_SetMouseColor(wheel, {w.colors[0], n.colors[1], n.colors[2]});
                },
                err);
    }
    return ok;
}

// A session of one transaction on the mouse: opened and read through the
// device session (the rules every front end shares), closed when it goes. A
// mouse matching none of the service's configurations is taken as it is (into
// the service's own folder, never the mouse).
struct Opened {
    std::unique_ptr<DeviceSession> session;
    Collector collector;

    bool open(USHORT pid, QString *error)
    {
        DeviceSession::Options o;
        o.blocking = true;
        // A single open attempt, so a busy mouse fails the transaction instead of blocking it.
        o.openRetryMs = -1; // one attempt per transaction; the client hears why
        session = std::make_unique<DeviceSession>(o);
        Collector *c = &collector;
        // Connected before choose and openChosen, so the open result, version and settings
        // reported while opening are caught.
        collect(session->coordinator(), c);
        session->choose(pid);
        const DeviceState &state = session->openChosen();
        // Opening another product than the chosen one also counts as a failure.
        if (!state.isOpen() || state.productId != pid) {
            *error = c->warnings.isEmpty() ? QStringLiteral("the mouse %1 cannot be opened now (%2)")
                                                 .arg(pid, 4, 16, QLatin1Char('0'))
                                                 .arg(QLatin1String(DeviceState::presenceName(state.presence)))
                                           : warningText(c->warnings.first(), c->state.mouseType);
            return false;
        }
        bool ok = true;
        session->runOnDevice([&](DCDataHandle *h) {
            // Needed so every button's assignment is reported into the collector before the state
            // is used.
            h->finishMacroReads();
            h->setMouseButtonOnPage(); // every button's assignment, as the page shows them
            // Warning 38 alone is not a failure. The mouse's current settings are then saved with
            // slot_SaveProfileToConfig1. Any other warning fails the open.
            const bool unmatched = c->warnings.contains(kNoMatchingConfiguration);
            for (int w : c->warnings)
                if (w != kNoMatchingConfiguration) {
                    *error = warningText(w, c->state.mouseType);
                    ok = false;
                    return;
                }
            if (unmatched)
                ok = operate(
                    c, QStringLiteral("save-config"), [h] { h->slot_SaveProfileToConfig1(); }, error);
            // Leaves no opening reports behind for the operations that follow.
            c->warnings.clear();
        });
        return ok;
    }
};
} // namespace

// The state is read fresh in its own transaction each time.
bool MouseLink::read(MouseState *state, QString *error)
{
    return transaction(
        [&](QString *err) {
            Opened o;
            if (!o.open(m_pid, err))
                return false;
            *state = o.collector.state;
            return true;
        },
        error);
}

// The first session lives in its own scope, so it closes before the read-back opens another. A
// read-back failure is reported only when applying succeeded; otherwise apply's error stays, and
// after is left unset.
bool MouseLink::write(const MouseState &base, const MouseState &wanted, MouseState *after, QString *error)
{
    return transaction(
        [&](QString *err) {
            bool ok = true;
            {
                Opened o;
                if (!o.open(m_pid, err))
                    return false;
                o.session->runOnDevice([&](DCDataHandle *h) { ok = apply(h, &o.collector, base, wanted, err); });
            }
            // What the mouse holds now, for the service to show.
            Opened back;
            QString readError;
            if (back.open(m_pid, &readError)) {
                *after = back.collector.state;
            } else if (ok) {
                *err = readError;
                ok = false;
            }
            return ok;
        },
        error);
}
