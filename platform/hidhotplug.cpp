/*
 * Gives two sources of hotplug notices behind HidHotplugMonitor. In the in-process broadcast, each
 * monitor owns a non-blocking pipe whose write end is registered in shared state, and notify()
 * writes one byte to each pipe. The udev monitor listens on netlink for hidraw events. A user
 * waits on fd() and then calls takeChanges(), which drains everything queued and says whether
 * anything relevant came. Both factories return null when pipes or udev are unavailable.
 */
#include "platform/hidhotplug.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef KX_HAVE_LIBUDEV
#include <libudev.h>

#include <cstring>
#endif

// Shared by the broadcast and its monitors, so a monitor that outlives the broadcast can still
// unregister.
struct HidChangeBroadcast::State {
    QMutex mutex;
    QVector<int> writeEnds;
};

#ifdef Q_OS_UNIX
namespace {
class PipeMonitor : public HidHotplugMonitor
{
public:
    PipeMonitor(std::shared_ptr<HidChangeBroadcast::State> state, int readEnd, int writeEnd)
        : m_state(std::move(state)), m_readEnd(readEnd), m_writeEnd(writeEnd)
    {
        // The monitor owns both descriptors and closes them in its destructor.
        QMutexLocker lock(&m_state->mutex);
        m_state->writeEnds.append(m_writeEnd);
    }
    ~PipeMonitor() override
    {
        {
            // The write end is unregistered under the lock before it is closed, so notify never
            // writes to a closed or reused descriptor number.
            QMutexLocker lock(&m_state->mutex);
            m_state->writeEnds.removeAll(m_writeEnd);
        }
        ::close(m_readEnd);
        ::close(m_writeEnd);
    }
    int fd() const override { return m_readEnd; }
    bool takeChanges() override
    {
        char buffer[64];
        bool any = false;
        // The read end is non-blocking, so the loop ends when the pipe is empty; any number of
        // notices collapses into one true.
        while (::read(m_readEnd, buffer, sizeof buffer) > 0)
            any = true;
        return any;
    }

private:
    std::shared_ptr<HidChangeBroadcast::State> m_state;
    int m_readEnd;
    int m_writeEnd;
};
} // namespace
#endif

HidChangeBroadcast::HidChangeBroadcast() : m_state(std::make_shared<State>()) {}
HidChangeBroadcast::~HidChangeBroadcast() = default;

std::unique_ptr<HidHotplugMonitor> HidChangeBroadcast::createMonitor()
{
#ifdef Q_OS_UNIX
    int ends[2];
    // O_NONBLOCK lets takeChanges drain without blocking and lets notify skip a full pipe instead
    // of blocking while it holds the mutex; O_CLOEXEC keeps the pipe out of child processes.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return nullptr;
    return std::make_unique<PipeMonitor>(m_state, ends[0], ends[1]);
#else
    return nullptr;
#endif
}

void HidChangeBroadcast::notify()
{
#ifdef Q_OS_UNIX
    // The lock is held across the writes so no monitor can close its pipe in the middle of the
    // loop.
    QMutexLocker lock(&m_state->mutex);
    const char one = 1;
    // A full pipe already holds a notice: dropping this one loses nothing.
    for (int end : qAsConst(m_state->writeEnds))
        [[maybe_unused]] const ssize_t written = ::write(end, &one, 1);
#endif
}

#ifdef KX_HAVE_LIBUDEV
namespace {
class UdevHidrawMonitor : public HidHotplugMonitor
{
public:
    UdevHidrawMonitor(udev *context, udev_monitor *monitor) : m_udev(context), m_monitor(monitor) {}
    ~UdevHidrawMonitor() override
    {
        // The monitor is released before the context it was created from.
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }
    int fd() const override { return udev_monitor_get_fd(m_monitor); }
    bool takeChanges() override
    {
        bool any = false;
        // The socket is non-blocking: this ends when nothing more is queued.
        while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
            const char *action = udev_device_get_action(device);
            // Other actions, such as "change", are drained and released but do not count as a
            // change.
            if (action && (!std::strcmp(action, "add") || !std::strcmp(action, "remove")))
                any = true;
            udev_device_unref(device);
        }
        return any;
    }

private:
    udev *m_udev;
    udev_monitor *m_monitor;
};
} // namespace

std::unique_ptr<HidHotplugMonitor> createUdevHidrawMonitor()
{
    // Without a running udev daemon (a container, a chroot) the monitor would
    // open fine and then never hear of anything.
    if (::access("/run/udev/control", F_OK) != 0)
        return nullptr;
    udev *context = udev_new();
    if (!context)
        return nullptr;
    // "udev" rather than "kernel" events: they come after the rules ran, so a
    // new node already carries the permissions that let us open it.
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    // Any failed step releases whatever was already created, and null tells the caller to
    // enumerate on a timer.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        qWarning() << "udev monitor unavailable, scanning for devices instead";
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevHidrawMonitor>(context, monitor);
}
#else
std::unique_ptr<HidHotplugMonitor> createUdevHidrawMonitor() { return nullptr; }
#endif
