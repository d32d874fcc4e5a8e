/*
 * Wraps the shared HID back end behind load and unload, finds interfaces by a vendor/product id
 * text and optionally a usage pair, and reads input reports with the report id stripped. load must
 * succeed before OpenHidDevice or FindHidDevice can find anything. Each open attempt records its
 * error and text for lastOpenError() and lastOpenErrorText().
 */
#include "transport/hidparse.h"

#include <QRegularExpression>

#include <cstring>

bool HidParse::load()
{
    m_backend = hidBackend();
    return bool(m_backend);
}

bool HidParse::unload()
{
    m_backend.reset();
    return true;
}

bool HidParse::parseDeviceId(const QString &text, USHORT *vendorId, USHORT *productId)
{
    // Example: "vid_1209&pid_0002" inside a longer text gives vendor 0x1209 and product 0x0002;
    // each id needs exactly four hex digits.
    static const QRegularExpression re(QStringLiteral("VID_([0-9A-F]{4})&PID_([0-9A-F]{4})"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    if (vendorId)
        *vendorId = USHORT(m.captured(1).toUShort(nullptr, 16));
    if (productId)
        *productId = USHORT(m.captured(2).toUShort(nullptr, 16));
    return true;
}

std::unique_ptr<HidDevice> HidParse::OpenHidDevice(USHORT usagePage, USHORT usage, const QString &deviceId, int, int)
{
    // NotFound is preset, so a run in which no interface matches reports it without any later
    // assignment.
    m_lastOpenError = HidOpenError::NotFound;
    m_lastOpenErrorText.clear();
    USHORT vid = 0, pid = 0;
    if (!m_backend || !parseDeviceId(deviceId, &vid, &pid)) {
        m_lastOpenError = m_backend ? HidOpenError::NotFound : HidOpenError::NoBackend;
        return nullptr;
    }
    const bool anyInterface = usagePage == 0 && usage == 0;
    // The enumeration is already narrowed to the ids, but they are checked again before the usage
    // pair is compared.
    for (const HidInterfaceInfo &info : m_backend->enumerate(vid, pid)) {
        if (info.vendorId != vid || info.productId != pid)
            continue;
        if (!anyInterface && (info.usagePage != usagePage || info.usage != usage))
            continue;
        HidOpenResult r = openHidPath(info.path);
        m_lastOpenError = r.error;
        m_lastOpenErrorText = r.errorText;
        if (r.device)
            return std::move(r.device);
        // A node we may not open stays the answer; the next match would be no better.
        return nullptr;
    }
    return nullptr;
}

bool HidParse::GetInputReport(HidDevice *handle, BYTE *buffer, DWORD length)
{
    if (!handle || !buffer || length == 0 || length > 0xFFFF)
        return false;
    QByteArray report(int(length) + 1, '\0'); // room for the report id in front
    BYTE *raw = reinterpret_cast<BYTE *>(report.data());
    raw[0] = buffer[0];
    const int n = handle->getInputReport(raw, report.size());
    if (n < 0)
        return false;
    // Example: for length 32 and a 33-byte report, bytes 1..32 are copied. A report holding only
    // the id leaves buffer all zeros and still returns true.
    memset(buffer, 0, length);
    if (n > 1)
        memcpy(buffer, raw + 1, size_t(qMin<int>(n - 1, int(length))));
    return true;
}

bool HidParse::FindHidDevice(const QString &deviceIdFragment)
{
    USHORT vid = 0, pid = 0;
    // Without a loaded back end, no device is ever reported present; this check opens nothing.
    if (!m_backend || !parseDeviceId(deviceIdFragment, &vid, &pid))
        return false;
    for (const HidInterfaceInfo &info : m_backend->enumerate(vid, pid))
        if (info.vendorId == vid && info.productId == pid)
            return true;
    return false;
}
