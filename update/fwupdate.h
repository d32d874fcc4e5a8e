#pragma once
// Flashing a NUC123 model through its boot loader, over our own HID layer.
//
// One FwUpdate runs one update, on a thread with an event loop (never the GUI
// thread): the mouse is switched into its boot loader (BA A8 on its vendor
// interface; skipped when the boot loader is already there), the image goes
// out in packet-numbered 64-byte packets, each answered with the checksum of
// what arrived, and the run command brings the application back. Every step
// has a bound (Timing); waits for a device to appear are timer polls, and the
// only blocking calls are single bounded reads on this thread.
//
// Success is reported only when the application device of the model is back
// after the run command. A failure leaves the mouse where it is (usually in
// its boot loader), from where a later update starts without the switch.
// Only one update runs in the process at a time: a second one fails at once.
#include "platform/hid.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class FwUpdate : public QObject
{
    Q_OBJECT
public:
    struct Timing {
        int appearBoundMs = 3000 + 5 * 2000; // boot loader after the switch
        int returnBoundMs = 10000;           // application after the run command
        int replyBoundMs = 20000;            // one reply of the boot loader
        int pollMs = 200;                    // looking for a device to appear
        int maxResends = 3;                  // of one rejected chunk
    };

    // mouseType: the model being flashed (its application id comes from the model table).
    explicit FwUpdate(int mouseType, QObject *parent = nullptr);
    ~FwUpdate() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    // Whether an update runs anywhere in this process (the presence scan and the
    // window leave the mouse alone meanwhile).
    static bool isRunning();
    // Why the last update failed; empty after a success.
    QString failureText() const { return m_failure; }

signals:
    void sigPercent(uint percent);
    void sigUpdateResult(bool ok);

public slots:
    // Flashes the image file at path.
    void slotUpdate(const QString &path);

private:
    void fail(const QString &text);
    void succeed();
    void finish();
    bool bootLoaderPresent() const;
    bool applicationPresent() const;
    bool openBootLoader();
    void waitForBootLoader();
    void transfer();
    void waitForApplication();

    // The exchange. Each returns false on failure and sets m_failure.
    bool send(quint32 command, const QByteArray &data);
    enum class Reply { Ok, Short, BadChecksum, Timeout, Failed };
    Reply receive();
    bool exchange(quint32 command, const QByteArray &data, const char *what);

    int m_mouseType;
    Timing m_timing;
    QByteArray m_image;
    std::unique_ptr<HidDevice> m_boot;
    quint32 m_packetNumber = 1;
    quint16 m_lastChecksum = 0;
    QElapsedTimer m_waiting;
    QString m_failure;
    bool m_owner = false; // this object holds the process-wide running flag
    uint m_lastPercent = 0;
};
