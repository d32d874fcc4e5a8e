#pragma once
// kxctl's connection to a mouse: the same device coordinator the window uses,
// on a device thread of its own. Each call runs one coordinator slot to its end
// and collects what the coordinator reported on the way.
#include "device/dcdatahandle.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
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
    // Opens the mouse with this product id and reads it.
    bool open(USHORT productId);
    SessionReport &report() { return m_report; }
    DCDataHandle *handle() const { return m_handle; }
    // True when the named operation ran and went through, with no warning shown.
    bool succeeded(const QString &operation) const;

private:
    QThread m_thread;
    DCDataHandle *m_handle = nullptr;
    SessionReport m_report;
};
