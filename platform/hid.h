#pragma once
// The program's own HID access layer. One interface, two back ends: hidapi
// (hidraw) for real mice and the virtual HID bus of emulator/. Everything that
// talks to a mouse goes through here, so the HID trace sees every report.
//
// Buffers follow one rule in every call: byte 0 is the report id (0 for a
// device that does not number its reports), the report's data follows, and
// lengths count the report id byte.
//
// The process has one current back end, installed by the program at start:
// hidapi (hidapibackend.h) for real mice, the emulator's bus for "--emulate" and
// tests. A null back end behaves like a missing HID library.
#include "platform/hidhotplug.h"
#include "platform/hidreportdescriptor.h"
#include "platform/wintypes.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

// One HID interface (one top-level collection) as enumeration sees it.
struct HidInterfaceInfo {
    QString path; // what HidBackend::open() takes
    USHORT vendorId = 0;
    USHORT productId = 0;
    USHORT releaseNumber = 0; // version number of the device's HID attributes (bcdDevice)
    QString productString;
    QString serialNumber;
    int interfaceNumber = -1; // USB interface number when known
    USHORT usagePage = 0;     // of the top-level collection
    USHORT usage = 0;
    bool reportsKnown = false;         // false when the report descriptor could not be read or parsed
    QVector<HidReportInfo> reports[3]; // indexed by HidReportKind

    const QVector<HidReportInfo> &list(HidReportKind kind) const { return reports[int(kind)]; }
    // Longest report of a kind, report id byte included; 0 when there is none.
    int maxLength(HidReportKind kind) const;
    int featureLength() const { return maxLength(HidReportKind::Feature); }
    int inputLength() const { return maxLength(HidReportKind::Input); }
    int outputLength() const { return maxLength(HidReportKind::Output); }
    // Number of feature reports that carry values, and the id of the last of them.
    int featureValueReportCount() const;
    BYTE lastFeatureValueReportId() const;
    // "1209:0002"
    QString idText() const;
};

// Fills the report fields of an interface from its parsed descriptor (the
// collection with the interface's usage page and usage, else the first one).
void applyReportDescriptor(HidInterfaceInfo *info, const HidReportDescriptor &descriptor);
// One entry per top-level collection of the descriptor, each a copy of base with
// that collection's usage page, usage and reports (what enumeration lists for
// one node). Just base, with reportsKnown false, when the descriptor has none.
QVector<HidInterfaceInfo> interfaceInfosFromDescriptor(const HidInterfaceInfo &base,
                                                       const HidReportDescriptor &descriptor);

enum class HidOpenError {
    None,
    NotFound,         // no such path (unplugged in the meantime)
    PermissionDenied, // the node exists but this user may not open it
    Busy,
    NoBackend,
    Other
};

// An open HID interface. The public calls trace every report (hidtrace.h) and
// keep the last error; back ends implement the protected do* calls.
class HidDevice
{
public:
    explicit HidDevice(const HidInterfaceInfo &info);
    virtual ~HidDevice();
    HidDevice(const HidDevice &) = delete;
    HidDevice &operator=(const HidDevice &) = delete;

    // The enumerated interface this handle was opened on (for a node with several
    // top-level collections: its first one; reports and ids are per collection).
    const HidInterfaceInfo &info() const { return m_info; }

    // Sends a feature report (data[0] = report id). True when all bytes went out.
    bool setFeature(const BYTE *data, int length);
    // Reads a feature report; data[0] must hold the wanted report id on entry.
    // Returns the number of bytes read (report id included), -1 on failure.
    int getFeature(BYTE *data, int length);
    // Writes an output report (data[0] = report id). Returns bytes written, -1 on failure.
    int write(const BYTE *data, int length);
    // Waits up to timeoutMs (-1: forever) for the next input report. Returns the
    // bytes read (report id first), 0 on time-out, -1 on failure.
    int read(BYTE *data, int length, int timeoutMs);
    // Asks the device for its current input report (control transfer); data[0]
    // holds the wanted report id on entry. Returns bytes read (id first), -1 on failure.
    int getInputReport(BYTE *data, int length);
    void close();
    bool isOpen() const { return m_open; }

    // Platform error code of the last failure (errno for hidraw), 0 when none.
    int lastErrorCode() const { return m_lastErrorCode; }
    QString lastErrorText() const { return m_lastErrorText; }

protected:
    virtual bool doSetFeature(const BYTE *data, int length) = 0;
    virtual int doGetFeature(BYTE *data, int length) = 0;
    virtual int doWrite(const BYTE *data, int length) = 0;
    virtual int doRead(BYTE *data, int length, int timeoutMs) = 0;
    virtual int doGetInputReport(BYTE *data, int length) = 0;
    virtual void doClose() = 0;
    // Back ends report failures through this before returning them.
    void setError(int code, const QString &text);

private:
    bool checkArgs(const BYTE *data, int length);

    HidInterfaceInfo m_info;
    bool m_open = true;
    int m_lastErrorCode = 0;
    QString m_lastErrorText;
};

struct HidOpenResult {
    std::unique_ptr<HidDevice> device;
    HidOpenError error = HidOpenError::None;
    int errorCode = 0;
    QString errorText;
};

class HidBackend
{
public:
    virtual ~HidBackend() = default;
    virtual QString name() const = 0;
    // Every present HID interface; vendorId/productId 0 mean any.
    virtual QVector<HidInterfaceInfo> enumerate(USHORT vendorId = 0, USHORT productId = 0) = 0;
    // Opens one interface by its path. The result's info is the enumerated one when found.
    virtual HidOpenResult open(const QString &path) = 0;
    // Notice of devices coming and going; null when this back end cannot tell
    // (its users then enumerate on a timer).
    virtual std::unique_ptr<HidHotplugMonitor> createHotplugMonitor() { return nullptr; }
};

// The current back end, shared: a caller keeps it alive while it uses it, so
// swapping back ends never pulls one out from under a running transfer.
std::shared_ptr<HidBackend> hidBackend();
// Installs a back end (nullptr: none, every open fails as if the HID library were
// missing). Returns the previous one. None is installed until a program installs
// one: hidapiBackend() for real mice, the emulator's bus for virtual ones.
std::shared_ptr<HidBackend> setHidBackend(std::shared_ptr<HidBackend> backend);

// Installs a back end for the lifetime of the object and then puts the old one back.
class HidBackendScope
{
public:
    explicit HidBackendScope(std::shared_ptr<HidBackend> backend);
    ~HidBackendScope();
    HidBackendScope(const HidBackendScope &) = delete;
    HidBackendScope &operator=(const HidBackendScope &) = delete;

private:
    std::shared_ptr<HidBackend> m_previous;
};

// Opens a path with the current back end. A supported device that cannot be
// opened for lack of permission is logged with the fix and remembered for
// hidPermissionProblem().
HidOpenResult openHidPath(const QString &path);

// The last permission problem met while opening one of our devices: a
// user-readable text naming the udev rule fix; empty when there was none
// (or after clearHidPermissionProblem()).
QString hidPermissionProblem();
void clearHidPermissionProblem();
// The devices whose permission problems are ours to report (the program's own
// mice, from the model table); unset: every device.
void setHidPermissionScope(std::function<bool(USHORT vendorId, USHORT productId)> ours);
// The text shown for a permission problem on one device.
QString hidPermissionHelpText(const QString &path, USHORT vendorId, USHORT productId);
// Installed name of our udev rules file.
QString udevRulesFileName();
