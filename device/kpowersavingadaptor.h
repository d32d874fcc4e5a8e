#pragma once
// The process-wide power-saving state of the open mouse, and the driver to
// ask for it (through the driver interface, whatever its family).
//
// The driver belongs to the device coordinator and lives on the device
// thread. The adaptor never talks to the mouse from another thread: refresh()
// called elsewhere posts the exchange to the device thread, where it runs
// between the coordinator's own exchanges, and the result comes back through
// sig_Refreshed. Called on the device thread, refresh() does the exchange at
// once.
//
// The coordinator gives the driver with setDriver() when it creates one and
// takes it back with clearDriver() before deleting it. A driver deleted
// without that is let go of as well, so refresh() never reaches a deleted
// driver.
#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <atomic>

class DizovUSBDriver;

class KPowerSavingAdaptor : public QObject
{
    Q_OBJECT
public:
    // Created on first use; lives until the process ends.
    static KPowerSavingAdaptor *instance();

    // The driver to ask (not owned); null clears it. deviceContext is
    // the object whose thread runs the exchange, by default the driver itself
    // (it is created on the device thread). A context deleted before a posted
    // refresh ran cancels that refresh.
    void setDriver(DizovUSBDriver *driver, QObject *deviceContext = nullptr);
    void clearDriver();
    // Clears only if driver is the one held (a late call for an old driver
    // leaves a newer one alone).
    void clearDriver(DizovUSBDriver *driver);
    bool hasDriver() const;

    // The last known power-saving state (true: power saving on).
    bool state() const { return m_state.load(); }
    // For the coordinator: the state it wrote into the mouse or read itself.
    void setState(bool on) { m_state.store(on); }

    // Re-reads the state from the mouse. Returns false when no driver is set
    // (the state stays as it was). On the device thread: true when the read
    // succeeded, the state is updated. From any other thread: true when the
    // read was handed to the device thread; sig_Refreshed tells the outcome.
    bool refresh();

Q_SIGNALS:
    void DeviceChange();
    // After every refresh exchange: ok false when the mouse did not answer
    // (on is then the unchanged state).
    void sig_Refreshed(bool ok, bool on);

private:
    KPowerSavingAdaptor();
    ~KPowerSavingAdaptor() override;

    // Runs on the device thread: the exchange for the driver of that generation.
    bool refreshOnDeviceThread(quint64 generation);
    void clearDriverLocked();

    mutable QMutex m_mutex; // guards the driver, its context and generation
    DizovUSBDriver *m_driver = nullptr;
    QObject *m_context = nullptr;
    quint64 m_generation = 0;
    QMetaObject::Connection m_driverGone;
    QMetaObject::Connection m_contextGone;
    std::atomic_bool m_state{false};
    std::atomic_bool m_refreshQueued{false};
};
