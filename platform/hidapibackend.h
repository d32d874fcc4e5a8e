#pragma once
// The hidapi (hidraw) back end of the HID layer. Report lengths come from the
// interface's report descriptor, read from sysfs beside the hidraw node and
// parsed by HidReportDescriptor (hidapi 0.13 has no call for it).
#include "platform/hid.h"

class HidapiBackend : public HidBackend
{
public:
    HidapiBackend();
    ~HidapiBackend() override; // never calls hid_exit: other threads may still enumerate

    QString name() const override { return QStringLiteral("hidapi"); }
    QVector<HidInterfaceInfo> enumerate(USHORT vendorId = 0, USHORT productId = 0) override;
    HidOpenResult open(const QString &path) override;

    // Where the report descriptor of a hidraw node lives ("/dev/hidraw3" ->
    // "/sys/class/hidraw/hidraw3/device/report_descriptor"); empty for other paths.
    static QString reportDescriptorPath(const QString &devicePath);

private:
    static bool ensureInit();
};

// The process's hidapi back end (created on first use; hid_init runs once per process).
std::shared_ptr<HidBackend> hidapiBackend();
