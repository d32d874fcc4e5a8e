#include "device/kpowersavingadaptor.h"

#include "protocol/dizovusbdriver.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

KPowerSavingAdaptor *KPowerSavingAdaptor::instance()
{
    // Never deleted: drivers on other threads may still tell it they are gone
    // while the process winds down.
    static KPowerSavingAdaptor *const adaptor = new KPowerSavingAdaptor;
    return adaptor;
}

KPowerSavingAdaptor::KPowerSavingAdaptor() : QObject(nullptr) {}

KPowerSavingAdaptor::~KPowerSavingAdaptor() = default;

void KPowerSavingAdaptor::setDriver(DizovUSBDriver *driver, QObject *deviceContext)
{
    QMutexLocker lock(&m_mutex);
    clearDriverLocked();
    if (!driver)
        return;
    m_driver = driver;
    m_context = deviceContext ? deviceContext : driver;
    ++m_generation;
    // Direct: runs in the thread that deletes them, before the memory is gone.
    m_driverGone = connect(
        driver, &QObject::destroyed, this, [this, driver] { clearDriver(driver); }, Qt::DirectConnection);
    if (m_context != driver)
        m_contextGone = connect(
            m_context, &QObject::destroyed, this, [this, driver] { clearDriver(driver); }, Qt::DirectConnection);
}

void KPowerSavingAdaptor::clearDriver()
{
    QMutexLocker lock(&m_mutex);
    clearDriverLocked();
}

void KPowerSavingAdaptor::clearDriver(DizovUSBDriver *driver)
{
    QMutexLocker lock(&m_mutex);
    if (driver && driver == m_driver)
        clearDriverLocked();
}

void KPowerSavingAdaptor::clearDriverLocked()
{
    if (m_driverGone)
        disconnect(m_driverGone);
    if (m_contextGone)
        disconnect(m_contextGone);
    m_driverGone = {};
    m_contextGone = {};
    m_driver = nullptr;
    m_context = nullptr;
    ++m_generation;               // refreshes already posted for the old driver do nothing
    m_refreshQueued.store(false); // and may never run: the next one must be posted anew
}

bool KPowerSavingAdaptor::hasDriver() const
{
    QMutexLocker lock(&m_mutex);
    return m_driver != nullptr;
}

bool KPowerSavingAdaptor::refresh()
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_driver)
            return false;
        generation = m_generation;
        if (QThread::currentThread() != m_context->thread()) {
            // One pending refresh is enough: the later one would read the same.
            if (m_refreshQueued.exchange(true))
                return true;
            // Posted while the lock keeps the context alive; a context deleted
            // before the event runs takes the event with it.
            QMetaObject::invokeMethod(
                m_context,
                [this, generation] {
                    m_refreshQueued.store(false);
                    refreshOnDeviceThread(generation);
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    return refreshOnDeviceThread(generation);
}

bool KPowerSavingAdaptor::refreshOnDeviceThread(quint64 generation)
{
    DizovUSBDriver *driver = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_driver || m_generation != generation)
            return false; // the driver changed or went away meanwhile
        driver = m_driver;
    }
    // The driver is deleted only on this thread, so it stays valid here
    // without holding the lock through the exchange.
    bool on = false;
    const bool ok = driver->GetPowerSavingState(&on);
    if (ok)
        m_state.store(on);
    Q_EMIT sig_Refreshed(ok, m_state.load());
    return ok;
}
