#pragma once
// The hidapi (hidraw) back end of the HID layer. Report lengths come from the
// interface's report descriptor, read from sysfs beside the hidraw node and
// parsed by HidReportDescriptor (hidapi 0.13 has no call for it).
#include "platform/hid.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <functional>

// Report descriptors by hidraw node, so a presence scan each second reads from
// sysfs only the nodes it has not met before. An entry is reused only while the
// node still belongs to the same device (ids, release, interface, serial) and
// is forgotten once a full listing no longer has the node: a mouse plugged in
// again is read afresh. Safe to use from several threads.
class HidDescriptorCache
{
public:
    // The descriptor of info's node: the cached one, or read() kept for next time.
    // An empty read (unreadable node) is not kept, so it is tried again.
    QByteArray descriptor(const HidInterfaceInfo &info, const std::function<QByteArray()> &read);
    // After a listing of every device: forgets the nodes not in it.
    void retainOnly(const QSet<QString> &paths);
    int size() const;

private:
    struct Entry {
        QString identity;
        QByteArray bytes;
    };
    static QString identityOf(const HidInterfaceInfo &info);
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};

class HidapiBackend : public HidBackend
{
public:
    HidapiBackend();
    ~HidapiBackend() override; // never calls hid_exit: other threads may still enumerate

    QString name() const override { return QStringLiteral("hidapi"); }
    QVector<HidInterfaceInfo> enumerate(USHORT vendorId = 0, USHORT productId = 0) override;
    HidOpenResult open(const QString &path) override;
    // udev's hidraw events where udev runs.
    std::unique_ptr<HidHotplugMonitor> createHotplugMonitor() override { return createUdevHidrawMonitor(); }

    // Where the report descriptor of a hidraw node lives ("/dev/hidraw3" ->
    // "/sys/class/hidraw/hidraw3/device/report_descriptor"); empty for other paths.
    static QString reportDescriptorPath(const QString &devicePath);

private:
    static bool ensureInit();
    HidDescriptorCache m_descriptors;
};

// The process's hidapi back end (created on first use; hid_init runs once per process).
std::shared_ptr<HidBackend> hidapiBackend();
