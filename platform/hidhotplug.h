#pragma once
// Notice of HID devices coming and going, so the presence scan can sleep until
// something changes instead of enumerating every second. A back end that can
// tell offers a monitor; one that cannot offers none and the scan keeps its
// timer.
#include <memory>

class HidHotplugMonitor
{
public:
    virtual ~HidHotplugMonitor() = default;
    // A descriptor that is readable while a notice is pending (for a QSocketNotifier).
    virtual int fd() const = 0;
    // Takes every pending notice; true when a HID device came or went.
    virtual bool takeChanges() = 0;
};

// Fans "something changed" out to any number of monitors, each with a pipe of
// its own: for back ends that learn of changes themselves (the emulator's bus).
// Monitors may outlive the broadcast and the other way round.
class HidChangeBroadcast
{
public:
    HidChangeBroadcast();
    ~HidChangeBroadcast();
    HidChangeBroadcast(const HidChangeBroadcast &) = delete;
    HidChangeBroadcast &operator=(const HidChangeBroadcast &) = delete;

    // Null when the system has no pipe to spare.
    std::unique_ptr<HidHotplugMonitor> createMonitor();
    // Wakes every monitor. Any thread; never blocks.
    void notify();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// A udev monitor of hidraw nodes (Linux); null where udev is not available.
std::unique_ptr<HidHotplugMonitor> createUdevHidrawMonitor();
