#pragma once
// Abstract mouse driver: one vendor HID protocol. The interface holds only what
// is asked of a driver without knowing its family: opening and closing, and
// the 2.4 GHz receiver channel. Everything else a family's manager asks of its
// own driver class.
#include "platform/wintypes.h"

#include <QObject>

class DizovUSBDriver : public QObject
{
    Q_OBJECT
    // clang-format off
public:
    explicit DizovUSBDriver(QObject *parent = nullptr) : QObject(parent) {}
    ~DizovUSBDriver() override = default;

    virtual bool InitDevice() = 0;
    virtual void UnInitDevice() = 0;

    // A command to the 2.4 GHz receiver itself, and a read of its reply. A
    // family without a receiver does not have them: both fail, and
    // hasReceiverChannel() tells that apart from a failed exchange.
    virtual bool hasReceiverChannel() const { return false; }
    virtual bool SendReceiverCommand(const BYTE *payload, DWORD length)
    { Q_UNUSED(payload) Q_UNUSED(length) return false; }
    virtual bool ReadReceiverReply(BYTE *reply, DWORD length) { Q_UNUSED(reply) Q_UNUSED(length) return false; }
    // clang-format on
};
