#pragma once
// The presence scan. At start and then once a second it enumerates the HID interfaces (through
// the HID layer, so the emulator's bus works the same), decides which
// supported device is present and reports changes: the main window opens or
// closes the mouse in answer. It also tells which model a mouse in firmware
// update mode or a boot-loader device belongs to.
//
// Where the HID back end can tell when devices come and go (udev's hidraw
// events, the emulator's bus), the scan runs on each such notice instead of on
// the timer, so an idle program does not wake every second; elsewhere, or with
// KX_PRESENCE_POLL=1 in the environment, the timer stays.
//
// Lives on a thread of its own; its signals reach the window queued.
//
// Report rules, one scan at a time:
//   - nothing found, nothing reported before: no signal;
//   - a device appears: sigFound(true, pid, vid), once;
//   - it disappears: sigFound(false, pid of the lost device, vid), once;
//   - another supported device took its place (swapped between two scans, or
//     picked): sigFound(false, old pid, vid), then sigFound(true, new pid, vid),
//     both from the same scan, so no later scan is needed to open the new one.
// sigBlootDescriptor comes before sigFound in the same scan, and only when the
// model code of the update-mode or boot-loader device present changes.
//
// Several mice: sigPresentDevices lists every supported mouse present (in the
// scan's initial preference order, so a picker's entries do not move about)
// whenever that list changes. setPreferredProductId() names the one to report
// while it is present and scans at once; the switch follows the rules above
// (loss, then found, in that scan).
// When the preferred one goes, the scan falls back to another present mouse and
// forgets the preference.
#include "platform/wintypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class HidHotplugMonitor;
class QSocketNotifier;
class QTimerEvent;

class CheckDevice : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1000;

    // Starts scanning at once, every kDefaultIntervalMs.
    explicit CheckDevice(QObject *parent = nullptr);
    // For tests and tools: another pace, and whether to start now.
    CheckDevice(int intervalMs, bool startNow, QObject *parent = nullptr);
    ~CheckDevice() override;

    // One scan: enumerate, choose, report. The timer calls it; tests may call it
    // directly (on the object's thread) to step through the scan deterministically.
    void scanOnce();

    // Scan pace; a running timer is restarted with the new one.
    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    bool isScanning() const { return m_timerId != 0 || m_notifier; }
    // True while scans follow the back end's notices rather than the timer.
    bool isWatching() const { return m_notifier != nullptr; }

    USHORT vendorId() const { return USHORT(m_vendorId); }
    // The product ids the last scan saw from our vendor (and the boot loader).
    QList<DWORD> foundList() const { return m_foundList; }
    // Product ids that may be reported, most preferred first.
    QList<DWORD> supportedList() const { return m_supportedList; }
    // The product id the last scan chose, 0 when it found nothing.
    DWORD currentProductId() const { return m_currentPid; }
    // What the last sigFound said.
    bool lastReportedFound() const { return m_lastFound; }
    DWORD lastReportedProductId() const { return m_lastPid; }

    // The list the scan starts with: update mode, boot loader, then every model,
    // each model's cable id before its receiver id.
    static QList<DWORD> initialSupportedList();
    // Model code of a mouse in update mode, from its product string (0: unknown).
    static int updateModeMouseType(const QString &productString);
    // Model code of a boot-loader device, from its release number, which holds
    // the product id of the mouse it belongs to (0: unknown).
    static int bootLoaderMouseType(USHORT releaseNumber);
    // The cable id of a receiver id, 0 when pid is no receiver.
    static DWORD cablePartner(DWORD receiverPid);
    // The reorder after a device was reported: its ids move right behind the
    // first entry, the cable id before the receiver id.
    static void moveToFront(QList<DWORD> *list, DWORD foundPid);

    // The mouse chosen from several (0: none). Any thread; the next scan applies it.
    void setPreferredProductId(uint pid);
    DWORD preferredProductId() const { return m_preferredPid; }
    // What the last report is taken to have said: the next scan reports what
    // differs from it. On the object's thread (the window uses it after a flash).
    void setReportedState(bool found, uint pid);
    // The supported mice the last scan found (no update-mode or boot-loader device).
    QList<uint> presentDevices() const { return m_present; }

public Q_SLOTS:
    // Scans at once, then every interval.
    void startTheTimer();
    void stopTheTimer();

Q_SIGNALS:
    void sigFound(bool found, uint pid, uint vid);
    void sigBlootDescriptor(int mouseType);
    void sigPresentDevices(const QList<uint> &pids);
    // The NUC123 boot loader came or went: a mouse waits there for its firmware
    // (an update broke off). Not a mouse to open; the window offers the repair.
    void sigNuc123BootLoader(bool present);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Fills the found list; returns the model code of the update-mode or
    // boot-loader device present (update mode first), -1 when there is none.
    int findHidDevice();
    // Starts following the back end's notices; false when it gives none.
    bool startWatching();
    void stopWatching();
    void onHotplugNotice();

    DWORD m_vendorId;
    bool m_lastFound = false;
    bool m_found = false;
    QList<DWORD> m_foundList;
    QList<DWORD> m_supportedList;
    DWORD m_currentPid = 0;
    DWORD m_lastPid = 0;
    int m_timerId = 0;
    int m_intervalMs = kDefaultIntervalMs;
    int m_lastDescriptorType = -1; // -1: none reported yet
    bool m_backendMissingLogged = false;
    DWORD m_preferredPid = 0;
    QList<uint> m_present;
    bool m_nuc123Present = false;
    std::unique_ptr<HidHotplugMonitor> m_monitor;
    QSocketNotifier *m_notifier = nullptr;
};
