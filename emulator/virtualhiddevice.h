#pragma once
// A virtual HID device: what the virtual HID bus enumerates and opens. It has
// an identity (vendor, product, release number, product string), one or more
// interfaces, each with a real report descriptor (enumeration parses it just
// like the hidraw back end parses sysfs), a plug state and fault injection.
// Device kinds (virtualmice.h) override the on*() hooks to frame reports and
// hand them to their firmware.
//
// Thread-safe: transfers, plug/unplug and fault settings may come from any
// thread. One device lock serialises everything, so hooks and firmware run one
// call at a time.
#include "platform/hidreportdescriptor.h"
#include "platform/wintypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QWaitCondition>

#include <functional>

#include <memory>

struct VirtualInterface {
    int interfaceNumber = 0;
    QByteArray reportDescriptor;
    HidReportDescriptor parsed; // filled by the device from reportDescriptor
    bool missing = false;       // hidden from enumeration and open (fault: a missing interface)
};

// One transfer as the device saw it, for tests.
struct VirtualTransfer {
    enum Kind { Output, SetFeature, GetFeature, GetInputReport, Read } kind;
    int interfaceIndex;
    QByteArray bytes; // what the host sent (Output, SetFeature) or got back (others)
    bool ok;
};

class VirtualHidDevice : public std::enable_shared_from_this<VirtualHidDevice>
{
public:
    VirtualHidDevice(USHORT vendorId, USHORT productId, USHORT releaseNumber, const QString &productString,
                     const QVector<QByteArray> &interfaceDescriptors);
    virtual ~VirtualHidDevice();
    VirtualHidDevice(const VirtualHidDevice &) = delete;
    VirtualHidDevice &operator=(const VirtualHidDevice &) = delete;

    USHORT vendorId() const { return m_vendorId; }
    USHORT productId() const { return m_productId; }
    USHORT releaseNumber() const { return m_releaseNumber; }
    QString productString() const { return m_productString; }
    QString serialNumber() const { return m_serial; }
    int interfaceCount() const { return m_interfaces.size(); }
    // Copy of one interface (descriptor and parse result).
    VirtualInterface interfaceAt(int index) const;
    // The interface whose descriptor has a top-level collection with that usage, -1 if none.
    int findInterface(USHORT usagePage, USHORT usage) const;

    bool isPlugged() const;

    // --- fault injection -------------------------------------------------
    // Hides an interface, as if the device did not expose it (takes effect for
    // later enumerations and opens; open handles on it fail from now on).
    void setInterfaceMissing(int index, bool missing);
    // The next n host-to-device transfers (output reports, set feature) fail.
    void failNextWrites(int n);
    // The next n device-to-host transfers (input reports, get feature, reads) fail.
    void failNextReads(int n);
    // The device unplugs itself after n more transfers (0: off); the transfer that
    // reaches the count still completes, everything after it fails.
    void unplugAfterTransfers(int n);
    // Opening any interface fails with "permission denied" (an unreadable hidraw node).
    void setOpenDenied(bool denied);
    bool openDenied() const;

    // Queues an input report (report id first) for read(); wakes a waiting reader.
    void queueInputReport(int interfaceIndex, const QByteArray &report);

    // Everything the host did with this device, oldest first.
    QList<VirtualTransfer> transfers() const;
    void clearTransfers();
    // Just the output reports the host wrote on one interface.
    QList<QByteArray> outputReports(int interfaceIndex) const;

    // Firmware state, for keeping an emulated mouse between runs. The default has none.
    virtual QByteArray saveState() const { return QByteArray(); }
    virtual bool loadState(const QByteArray &state) { Q_UNUSED(state) return false; }

    // --- used by the bus and its handles -----------------------------------
    // Each plug starts a new generation; handles of an older one are dead, as a
    // hidraw descriptor stays dead after its device went away.
    quint64 generation() const;
    void setPlugged(bool plugged);
    // Called (with the device lock held: it must not call back) whenever the
    // device appears or goes, by the bus or by itself.
    void setPresenceObserver(std::function<void()> observer);
    enum class Result { Ok, Failed, Gone, TimedOut };
    Result transferOutput(int iface, quint64 generation, const QByteArray &report);
    Result transferSetFeature(int iface, quint64 generation, const QByteArray &report);
    Result transferGetFeature(int iface, quint64 generation, QByteArray *report);
    Result transferGetInputReport(int iface, quint64 generation, QByteArray *report);
    Result transferRead(int iface, quint64 generation, QByteArray *report, int timeoutMs);

protected:
    // Hooks for device kinds, called with the device lock held. Buffers follow the
    // HID layer's rule (report id first). For get calls *report arrives sized to the
    // host's buffer with the wanted id in byte 0; resize it to what the device sends.
    virtual bool onOutputReport(int iface, const QByteArray &report);
    virtual bool onSetFeature(int iface, const QByteArray &report);
    virtual bool onGetFeature(int iface, QByteArray *report);
    virtual bool onGetInputReport(int iface, QByteArray *report);

    // For subclasses: queue an input report while holding the lock (from a hook).
    void queueInputReportLocked(int iface, const QByteArray &report);
    // For subclasses, from a hook: the device leaves the bus once the current
    // transfer has completed (a mouse restarting into another mode).
    void unplugAfterThisTransferLocked() { m_unplugAfter = 1; }

    mutable QMutex m_mutex;

private:
    Result beginTransfer(int iface, quint64 generation, bool write);
    void endTransfer(VirtualTransfer::Kind kind, int iface, const QByteArray &bytes, bool ok);
    // One transfer under the device lock: the checks, the device kind's hook
    // (only when they pass) and the log entry. *bytes is what the host sent, or
    // for a read the buffer the hook fills (logged only when the read succeeds).
    template <typename Hook>
    Result transfer(VirtualTransfer::Kind kind, int iface, quint64 generation, const QByteArray *bytes, Hook hook);

    USHORT m_vendorId;
    USHORT m_productId;
    USHORT m_releaseNumber;
    QString m_productString;
    QString m_serial;
    QVector<VirtualInterface> m_interfaces;
    QVector<QList<QByteArray>> m_inputQueues;
    QWaitCondition m_inputArrived;
    bool m_plugged = false;
    quint64 m_generation = 0;
    int m_failWrites = 0;
    int m_failReads = 0;
    int m_unplugAfter = 0;
    bool m_openDenied = false;
    std::function<void()> m_presenceObserver;
    QList<VirtualTransfer> m_transfers;
};
