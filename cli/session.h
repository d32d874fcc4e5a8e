#pragma once
// kxctl's connection to a mouse: the device session the window stands on, in
// its blocking mode (the coordinator on a device thread of its own, every call
// waited for). Each call runs one coordinator slot to its end and collects what
// the coordinator reported on the way.
#include "device/dcdatahandle.h"
#include "device/devicesession.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct SessionReport {
    bool openResult = false;
    int mouseType = 0;
    bool wireless = false;
    int firmware = -1;
    int configuration = 0;
    QList<DWORD> cpi;
    int reportRate = -1;
    int liftHeight = -1; // silent height
    std::optional<LightColorParam> light;
    std::optional<DWORD> battery;
    QList<QList<int>> buttons; // button, changeType, trueValue, modifier
    QList<int> warnings;
    QStringList fileProblems;       // files refused or found damaged: what and why
    QMap<QString, bool> operations; // operation -> ok (last result)
    bool pairingStarted = false;
    std::optional<bool> pairingFinished;
    QImage screen; // the screen's picture, once read
};

class Session
{
public:
    Session();
    ~Session();

    // Runs fn on the device thread with the coordinator and waits for it.
    void run(const std::function<void(DCDataHandle *)> &fn);
    // Scans once and opens the mouse the window would open (the same rules):
    // the session's state once it is settled.
    const DeviceState &openChosen();
    SessionReport &report() { return m_report; }
    DCDataHandle *handle() const { return m_handle; }
    DeviceSession &device() { return *m_device; }
    // True when the named operation ran and went through, with no warning shown.
    bool succeeded(const QString &operation) const;

private:
    std::unique_ptr<DeviceSession> m_device;
    DCDataHandle *m_handle = nullptr;
    SessionReport m_report;
};
