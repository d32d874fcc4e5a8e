#pragma once
// A HID back end in front of another (usually a VirtualHidBus) that runs
// scripted actions around enumeration: plug or unplug a device right before
// or right after the n-th enumeration. A scan that enumerates through it sees
// the bus change in the middle of its work (an interface listed that is gone
// by the time it is used, a device that arrives between two scans), with no
// timing involved.
#include "platform/hid.h"

#include <QMutex>
#include <QVector>

#include <functional>
#include <memory>

class VirtualHidBus;
class VirtualHidDevice;

class ScriptedHidBackend : public HidBackend
{
public:
    enum class When {
        BeforeEnumerate, // the enumeration already sees the change
        AfterEnumerate   // the enumeration's result is stale when it is returned
    };
    using Action = std::function<void()>;

    explicit ScriptedHidBackend(std::shared_ptr<HidBackend> inner);

    QString name() const override;
    QVector<HidInterfaceInfo> enumerate(USHORT vendorId = 0, USHORT productId = 0) override;
    HidOpenResult open(const QString &path) override;

    // Runs action once, at enumeration number n (counted from 1 since this
    // back end was made; an n already past never runs). Actions run on the
    // enumerating thread, without any lock of this object held.
    void at(int enumeration, When when, Action action);
    void plugAt(int enumeration, When when, const std::shared_ptr<VirtualHidBus> &bus,
                const std::shared_ptr<VirtualHidDevice> &device);
    void unplugAt(int enumeration, When when, const std::shared_ptr<VirtualHidBus> &bus,
                  const std::shared_ptr<VirtualHidDevice> &device);

    // Enumerations so far.
    int enumerationCount() const;
    std::shared_ptr<HidBackend> inner() const { return m_inner; }

private:
    struct Step {
        int enumeration;
        When when;
        Action action;
    };
    // Removes and returns the actions due at (n, when), in the order they were added.
    QVector<Action> takeDue(int n, When when);

    std::shared_ptr<HidBackend> m_inner;
    mutable QMutex m_mutex;
    QVector<Step> m_steps;
    int m_enumerations = 0;
};
