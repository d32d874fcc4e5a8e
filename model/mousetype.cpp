#include "model/mousetype.h"

#include "model/usbids.h"

#include <algorithm>

std::atomic_int MouseType{0};

namespace {
const std::vector<ModelInfo> kModels = {
    {2, "KX420", "kx420", Family::B, PID_KX420, 0, false},
    {3, "KX510", "kx510", Family::B, PID_KX510, 0, false},
    {4, "KX410", "kx410", Family::B, PID_KX410, 0, false},
    {5, "DE420V", "de420v", Family::B, PID_DE420V, 0, false},
    {6, "VO410Z", "vo410z", Family::B, PID_VO410Z, 0, false},
    {7, "VA440R", "va440r", Family::A, PID_VA440R_CABLE, PID_VA440R_RECEIVER, false},
    {8, "VO440R", "vo440r", Family::A, PID_VO440R_CABLE, PID_VO440R_RECEIVER, false},
    {9, "VU520Z", "vu520z", Family::A, PID_VU520Z_CABLE, PID_VU520Z_RECEIVER, false},
    {10, "DU520V", "du520v", Family::A, PID_DU520V_CABLE, PID_DU520V_RECEIVER, false},
    {11, "KX520", "kx520", Family::A, PID_KX520_CABLE, PID_KX520_RECEIVER, false},
    {12, "KX530", "kx530", Family::A, PID_KX530_CABLE, PID_KX530_RECEIVER, false},
    {13, "RA440", "ra440", Family::A, PID_RA440_CABLE, PID_RA440_RECEIVER, false},
    {14, "ZA430", "za430", Family::B, PID_ZA430, 0, true},
    {15, "RU520VO", "ru520vo", Family::A, PID_RU520VO_CABLE, PID_RU520VO_RECEIVER, false},
    // Codes that only name firmware images; no device is opened with them.
    {16, "KX510", "kx510", Family::None, 0, 0, false},
    {17, "KX420", "kx420", Family::None, 0, 0, false},
};

bool in(int t, std::initializer_list<int> set)
{
    for (int v : set)
        if (v == t)
            return true;
    return false;
}
} // namespace

const std::vector<ModelInfo> &allModels() { return kModels; }

const ModelInfo *modelByType(int type)
{
    for (const auto &m : kModels)
        if (m.type == type)
            return &m;
    return nullptr;
}

const ModelInfo *modelByProductId(USHORT pid, bool *isReceiver)
{
    if (pid == 0)
        return nullptr;
    for (const auto &m : kModels) {
        if (m.family == Family::None)
            continue;
        if (m.cablePid == pid || m.receiverPid == pid) {
            if (isReceiver)
                *isReceiver = (m.receiverPid == pid);
            return &m;
        }
    }
    return nullptr;
}

QString modelKey(int type)
{
    const ModelInfo *m = modelByType(type);
    return QString::fromLatin1(m ? m->key : "kx510");
}

QString modelResourceKey(int type)
{
    if (type == 15)
        return QStringLiteral("kx520");
    return modelKey(type);
}

int mouseTypeForKey(const QString &key)
{
    for (const auto &m : kModels)
        if (m.family != Family::None && key.compare(QLatin1String(m.key), Qt::CaseInsensitive) == 0)
            return m.type;
    return 0;
}

QString deviceIdString(USHORT vid, USHORT pid)
{
    return QStringLiteral("VID_%1&PID_%2")
        .arg(QString::number(vid, 16).rightJustified(4, QLatin1Char('0')).toUpper())
        .arg(QString::number(pid, 16).rightJustified(4, QLatin1Char('0')).toLower());
}

bool isReceiverProductId(USHORT pid)
{
    bool receiver = false;
    const ModelInfo *m = modelByProductId(pid, &receiver);
    return m && m->family == Family::A && receiver;
}

int maxCPILevelIndex(int type) { return type == 13 ? 2 : 3; }

bool hasBatteryReport(int type, int firmwareVersion)
{
    if (type == 10 || type == 15)
        return true;
    if (type == 11)
        return firmwareVersion > 29;
    if (type == 12)
        return firmwareVersion >= 1;
    return false;
}

bool isFamilyA(int type)
{
    const ModelInfo *m = modelByType(type);
    return m && m->family == Family::A;
}
int usesCPIGearCodes(int type) { return in(type, {2, 4, 14}) ? 1 : 0; }
bool hasCPIStep50(int type) { return in(type, {3, 5, 6, 11, 12}); }
bool hasScreen(int type) { return in(type, {10, 11, 12}); }
bool isKX520Series(int type) { return in(type, {9, 10, 11, 12, 15}); }
bool isRA440Series(int type) { return in(type, {7, 8, 13}); }
bool isVO410Zeries(int type) { return in(type, {4, 6}); }
bool isType3Or10To12(int type) { return in(type, {3, 10, 11, 12}); }
bool isType3_6_11_12(int type) { return in(type, {3, 6, 11, 12}); }
bool isLightingFamilyA(int type) { return in(type, {7, 8, 9, 10, 11, 12, 13, 15, 16, 17}); }
bool isNotRU520VO(int type) { return type != 15; }
bool isRU520VOOr17(int type) { return type == 15 || type == 17; }

QVector<UdevDeviceId> openableDeviceIds()
{
    QVector<UdevDeviceId> ids;
    auto add = [&ids](USHORT vid, USHORT pid, const QString &what) {
        if (!pid)
            return;
        for (const UdevDeviceId &i : ids)
            if (i.vendorId == vid && i.productId == pid)
                return;
        ids.append(UdevDeviceId{vid, pid, what});
    };
    for (const ModelInfo &m : allModels()) {
        if (m.family == Family::None)
            continue;
        const QString name = QLatin1String(m.name);
        add(VENDOR_ID, m.cablePid, m.receiverPid ? name + QStringLiteral(" (cable)") : name);
        add(VENDOR_ID, m.receiverPid, name + QStringLiteral(" (receiver)"));
    }
    add(VENDOR_ID, PID_UPDATE_MODE, QStringLiteral("mouse in firmware-update mode"));
    add(BOOT_VENDOR_ID, BOOT_PRODUCT_ID, QStringLiteral("boot loader"));
    std::sort(ids.begin(), ids.end(), [](const UdevDeviceId &a, const UdevDeviceId &b) {
        return a.vendorId != b.vendorId ? a.vendorId < b.vendorId : a.productId < b.productId;
    });
    return ids;
}

bool isOpenableDevice(USHORT vendorId, USHORT productId)
{
    for (const UdevDeviceId &id : openableDeviceIds())
        if (id.vendorId == vendorId && id.productId == productId)
            return true;
    return false;
}
