#pragma once
// kxratbagd's way to one mouse: the device session the window and kxctl
// stand on, in its blocking mode. Every call is one transaction
// under the mouse's lock: open, read (and write), close. Between calls the
// service holds nothing, so kxconfig and kxctl can use the mouse.
#include "platform/wintypes.h"
#include "protocol/sharedtypes.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class VirtualHidDevice;

// What the mouse holds, as the coordinator reports it after an open.
struct MouseState {
    int mouseType = 0;
    int firmware = -1;
    QList<DWORD> cpi;   // one entry per level, 0: level off
    int rateIndex = -1; // 0..3 = 125, 250, 500, 1000 Hz; -1: not reported
    std::optional<LightColorParam> light;
    QList<ButtonChange> buttons;

    bool operator==(const MouseState &o) const;
    bool operator!=(const MouseState &o) const { return !(*this == o); }
};

class MouseLink
{
public:
    // A mouse by product id; a virtual one may keep its memory in stateFile,
    // shared with kxctl --emulator-state.
    MouseLink(USHORT productId, std::shared_ptr<VirtualHidDevice> device = nullptr, QString stateFile = QString());
    ~MouseLink();
    MouseLink(const MouseLink &) = delete;
    MouseLink &operator=(const MouseLink &) = delete;

    USHORT productId() const { return m_pid; }
    // The key of the mouse's lock (empty for a virtual mouse of this process alone).
    QString lockKey() const;

    // Reads the mouse. False with *error set when it could not.
    bool read(MouseState *state, QString *error);
    // Writes what a client changed from `base` to `wanted`, only where the
    // mouse (read again under the lock) differs, then reads it back into
    // *after. False with *error the refusal or failure; what went through before
    // it stays written.
    bool write(const MouseState &base, const MouseState &wanted, MouseState *after, QString *error);

private:
    // One transaction: lock, load the virtual mouse's memory, open, fn, close, save.
    bool transaction(const std::function<bool(QString *)> &fn, QString *error);

    USHORT m_pid;
    std::shared_ptr<VirtualHidDevice> m_device;
    QString m_stateFile;
};
