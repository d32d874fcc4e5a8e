/*
 * Wraps another HID back end and runs scripted actions just before or just after a chosen
 * enumeration, forwarding enumerate and open to the inner back end. Each enumerate call takes the
 * next number and runs and removes the BeforeEnumerate actions for it. It then asks the inner back
 * end, and afterwards runs and removes the AfterEnumerate actions.
 */
#include "emulator/scriptedbackend.h"

#include "emulator/virtualhidbus.h"

#include <QMutexLocker>

ScriptedHidBackend::ScriptedHidBackend(std::shared_ptr<HidBackend> inner) : m_inner(std::move(inner)) {}

QString ScriptedHidBackend::name() const
{
    return m_inner ? QStringLiteral("scripted %1").arg(m_inner->name()) : QStringLiteral("scripted");
}

QVector<ScriptedHidBackend::Action> ScriptedHidBackend::takeDue(int n, When when)
{
    QMutexLocker lock(&m_mutex);
    QVector<Action> due;
    // i advances only when nothing is removed, since remove(i) shifts the next step into slot i.
    for (int i = 0; i < m_steps.size();) {
        if (m_steps[i].enumeration == n && m_steps[i].when == when) {
            due.append(std::move(m_steps[i].action));
            m_steps.remove(i);
        } else {
            ++i;
        }
    }
    return due;
}

QVector<HidInterfaceInfo> ScriptedHidBackend::enumerate(USHORT vendorId, USHORT productId)
{
    int n = 0;
    {
        QMutexLocker lock(&m_mutex);
        // The number is taken under the lock, but actions run after it is released, so an action
        // may itself enumerate or add steps.
        n = ++m_enumerations;
    }
    for (const Action &a : takeDue(n, When::BeforeEnumerate))
        if (a)
            a();
    QVector<HidInterfaceInfo> result;
    // Without an inner back end, enumeration returns an empty list, though the actions still run.
    if (m_inner)
        result = m_inner->enumerate(vendorId, productId);
    for (const Action &a : takeDue(n, When::AfterEnumerate))
        if (a)
            a();
    return result;
}

HidOpenResult ScriptedHidBackend::open(const QString &path)
{
    if (m_inner)
        return m_inner->open(path);
    // Without an inner back end every open fails with NoBackend.
    HidOpenResult r;
    r.error = HidOpenError::NoBackend;
    r.errorText = QStringLiteral("no HID back end");
    return r;
}

void ScriptedHidBackend::at(int enumeration, When when, Action action)
{
    QMutexLocker lock(&m_mutex);
    m_steps.append(Step{enumeration, when, std::move(action)});
}

void ScriptedHidBackend::plugAt(int enumeration, When when, const std::shared_ptr<VirtualHidBus> &bus,
                                const std::shared_ptr<VirtualHidDevice> &device)
{
    at(enumeration, when, [bus, device] { bus->plug(device); });
}

void ScriptedHidBackend::unplugAt(int enumeration, When when, const std::shared_ptr<VirtualHidBus> &bus,
                                  const std::shared_ptr<VirtualHidDevice> &device)
{
    at(enumeration, when, [bus, device] { bus->unplug(device); });
}

int ScriptedHidBackend::enumerationCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_enumerations;
}
