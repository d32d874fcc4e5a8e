#pragma once
// Our own HID access "library" for family A and the firmware update, with the
// three calls the drivers were built around: OpenHidDevice, GetInputReport and
// FindHidDevice. It sits on the HID layer (platform/hid.h); "loading" it takes
// hold of the current HID back end and fails when there is none, the way a
// missing library would.
//
// Device-id texts ("VID_1209&PID_0002", any case, possibly inside a longer
// path fragment) are matched by their vendor and product id, never against a
// device path: hidraw paths carry no ids.
#include "platform/hid.h"

#include <QString>

#include <memory>

class HidParse
{
public:
    HidParse() = default;
    ~HidParse() = default;
    HidParse(const HidParse &) = delete;
    HidParse &operator=(const HidParse &) = delete;

    // Takes hold of the current back end; false when there is none.
    bool load();
    // Lets go of it; returns the "free library" result (true).
    bool unload();
    bool isLoaded() const { return bool(m_backend); }

    // The first interface whose ids match deviceId and whose top-level collection
    // has that usage page and usage (0 and 0: any interface), opened by its path.
    // Null when none is found or it cannot be opened (see lastOpenError()).
    // The two trailing arguments are kept from the library's signature and must be 0.
    std::unique_ptr<HidDevice> OpenHidDevice(USHORT usagePage, USHORT usage, const QString &deviceId, int = 0, int = 0);
    // Asks for the interface's current input report. On entry buffer[0] holds the
    // report id; on return buffer holds the report's bytes after the id (so byte 0
    // is the first data byte), zero-filled up to length. False on failure; the
    // reason is handle->lastErrorCode().
    bool GetInputReport(HidDevice *handle, BYTE *buffer, DWORD length);
    // True when a device with the ids of the fragment is present.
    bool FindHidDevice(const QString &deviceIdFragment);

    HidOpenError lastOpenError() const { return m_lastOpenError; }
    QString lastOpenErrorText() const { return m_lastOpenErrorText; }

    // Parses "VID_xxxx&PID_xxxx" (hex, any case) out of a text.
    static bool parseDeviceId(const QString &text, USHORT *vendorId, USHORT *productId);

private:
    std::shared_ptr<HidBackend> m_backend;
    HidOpenError m_lastOpenError = HidOpenError::None;
    QString m_lastOpenErrorText;
};
