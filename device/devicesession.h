#pragma once
// The device session: the one place that decides which mouse is served and in
// what state it is, between the presence scan (CheckDevice, scan thread) and
// the coordinator (DCDataHandle, device thread). Every front end (kxconfig's
// window, kxctl, a bus service) stands on it and shows what it announces:
//
//   scan --sigFound/sigPresentDevices--> session --slot_OpenDevice--> coordinator
//   coordinator --open result, warnings, configuration, version, flash--> session
//   session --stateChanged(DeviceState)--> front ends
//
// Its rules: a present mouse is opened; a failed open is asked again every
// openRetryMs while the mouse stays, unless the attempt told the user why (a
// receiver paired with another model, no access, a model this build cannot
// configure); the 100th request gives up (the window's warning 47). A device in
// update mode, or the boot-loader device while the maker's updater does not
// run, is offered the firmware update instead of an open. While a flash runs
// the scan is paused and presence reports are held; when it ends the scan goes
// on from what the session holds, so that only what differs then is news.
//
// Lives on the thread that creates it (the window's main thread). Two modes:
//   - queued (the window): the scan and the coordinator each run on a thread of
//     their own and their reports reach the session queued;
//   - blocking (kxctl): the scan runs on the session's thread and every call
//     into the coordinator waits for it, so openChosen() returns with the
//     state settled; no event loop is needed and nothing is retried.
#include "platform/wintypes.h"

#include <QList>
#include <QMetaType>
#include <QObject>

#include <functional>

class CheckDevice;
class DCDataHandle;
class QThread;
class QTimer;

// What the session announces: one value with everything a front end shows.
struct DeviceState {
    enum class Presence {
        Absent,     // no supported mouse (a boot loader may wait: bootLoaderWaiting)
        Opening,    // present, an open was asked for
        Open,       // opened and read: model, link, configuration and firmware hold
        OpenFailed, // present but not open; asked again while openRetryPending
        Mismatch,   // a receiver paired with another model (warning 44): not asked again
        GaveUp,     // kMaxOpenAttempts requests without success (warning 47)
        UpdateMode, // a device in update mode or the boot-loader device: offer the update
    };
    enum class Link { None, Cable, Receiver };
    enum class Flash { None, Running };

    Presence presence = Presence::Absent;
    USHORT productId = 0; // the device reported (and open when presence is Open)
    USHORT vendorId = 0;
    int mouseType = 0; // model code of the open mouse, 0 when none is open
    Link link = Link::None;
    int configuration = 1;   // 1..5, the one active in the mouse
    int firmwareVersion = 0; // read after the open (the model's fallback when unreadable)
    Flash flash = Flash::None;
    int updateMouseType = 0;        // model of the update-mode or boot-loader device (0: unknown)
    bool bootLoaderWaiting = false; // a NUC123 boot loader waits for its firmware (offer the repair)
    bool openRetryPending = false;
    int openAttempts = 0;       // open requests since the last success
    int busyOperations = 0;     // coordinator operations running now (busy indicator)
    QList<uint> presentDevices; // every supported mouse present, in the scan's order

    bool isOpen() const { return presence == Presence::Open; }
    bool isPresent() const { return presence != Presence::Absent; }
    bool throughReceiver() const { return link == Link::Receiver; }
    // Open, no flash, no open or operation under way: a request runs at once.
    bool isFree() const { return isOpen() && flash == Flash::None && busyOperations == 0; }
    // For logs and front ends that print it ("absent", "open", ...).
    static const char *presenceName(Presence p);
};
Q_DECLARE_METATYPE(DeviceState)

class DeviceSession : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxOpenAttempts = 100;
    static constexpr int kOpenRetryMs = 3000;
    static constexpr int kScanIntervalMs = 1000;
    static constexpr int kMismatchWarning = 44;

    struct Options {
        // Blocking mode (see above); false: queued, with threads of its own.
        bool blocking = false;
        // Pause before a failed open is asked again; negative: never.
        int openRetryMs = kOpenRetryMs;
        // Queued mode: whether the scan starts by itself, and its pace where it polls.
        bool startScan = true;
        int scanIntervalMs = kScanIntervalMs;
        // Called with the coordinator before it moves to its thread.
        std::function<void(DCDataHandle *)> setupCoordinator;
        // Whether the maker's updater runs now (a boot-loader device is its own then).
        std::function<bool()> isUpdaterRunning;
    };

    explicit DeviceSession(QObject *parent = nullptr);
    explicit DeviceSession(const Options &options, QObject *parent = nullptr);
    // Stops and deletes the scan and the coordinator (on their own threads).
    ~DeviceSession() override;

    // --- what is announced
    const DeviceState &state() const { return m_state; }
    // The supported mice present (product ids, the scan's order).
    QList<uint> presentDevices() const { return m_state.presentDevices; }

    // --- the parts, for front ends that talk to the mouse (queued calls on
    // the device thread) and for tests
    DCDataHandle *coordinator() const { return m_handle; }
    QThread *deviceThread() const { return m_deviceThread; }
    CheckDevice *presenceScan() const { return m_scan; }
    QThread *scanThread() const { return m_scanThread; }
    // The coordinator's own flag, set for the whole of a flash (any thread).
    bool isUpdating() const;
    // A failed open waits for its retry now.
    bool isOpenRetryPending() const;

    // --- blocking mode
    // Scans once and opens the mouse chosen (the picker's choice if present):
    // returns with the state settled.
    const DeviceState &openChosen();
    // Runs fn on the device thread with the coordinator and waits for it.
    void runOnDevice(const std::function<void(DCDataHandle *)> &fn);

public Q_SLOTS:
    // The mouse to serve among several (the picker's choice); the scan applies it.
    void choose(uint productId);
    // Scans now (queued mode: on the scan thread; blocking: here).
    void scanNow();
    // What the scan reported (its sigFound); also the window's forwarder.
    void presenceReport(bool found, uint productId, uint vendorId);
    // The model of an update-mode or boot-loader device (the scan's sigBlootDescriptor).
    void setUpdateMouseType(int mouseType);
    // The coordinator's answer to an open (its sig_OpenDeviceResult).
    void openResult(bool ok, int mouseType, bool throughReceiver);
    // Counts one open request; true (and gave up) at kMaxOpenAttempts.
    bool countOpenAttempt();
    // After a pairing: the mouse behind the receiver is opened again, and
    // reopenedForPairing() follows its open.
    void reopenAfterPairing();
    // The user started a flash (the update dialog's request): reactions pause.
    void flashStarting();
    // Asks the coordinator to read the mouse again (after a warning's answer).
    void openAgain();
    // Sets the product id the session holds, as the window's SetCurrentPid does.
    void setCurrentProductId(USHORT productId);

Q_SIGNALS:
    // The one announcement: the state now and the one it replaced.
    void stateChanged(const DeviceState &state, const DeviceState &before);
    // An open is asked for (each attempt), as the window's sig_OpenDevice tells it.
    void openRequested(USHORT productId, USHORT vendorId);
    // A device that wants its firmware: offer the update for this model.
    void updateOffered(int mouseType);
    // The mouse reopened after a pairing is open (configuration 1 goes into it).
    void reopenedForPairing();

private:
    void build();
    void connectCoordinator();
    void connectScan();
    void announce(const DeviceState &next);
    void requestOpen();
    void onRetry();
    void stopRetry();
    void lost();
    void flashEnded();
    void noteOpenWarning(int warningType);
    void operationBusy(int delta);

    Options m_options;
    DeviceState m_state;
    DCDataHandle *m_handle = nullptr;
    QThread *m_deviceThread = nullptr;
    CheckDevice *m_scan = nullptr;
    QThread *m_scanThread = nullptr;
    QTimer *m_retryTimer = nullptr;
    bool m_openPending = false;
    bool m_openWarned = false; // the pending open told the user why it failed
    bool m_reopenForPairing = false;
};
