/*
 * Holds one table row per mouse model and answers each model question by searching that table, by
 * type code, USB product id, model key, an update-mode product string or a boot loader's release
 * number. Family::None rows only name firmware images: the lookups by product id and by key, the
 * scan order and the udev id list skip them, while the lookups by type still find them. The scan
 * order and the openable id list are rebuilt from the table on each call. MouseType starts at 0, a
 * type no row has, so lookups with it find no model.
 */
#include "model/mousetype.h"

#include "model/usbids.h"

#include <algorithm>

std::atomic_int MouseType{0};

namespace {
using BG = ButtonGroup;
using DR = DefaultRecord;
using CE = CpiEncoding;

// CPI ranges of the CPI controls.
constexpr CpiRange kCpi16000 = {50, 8000, 16000, 50, 50, 16000, false};
constexpr CpiRange kCpi6200 = {200, 3000, 6200, 100, 100, 6200, false};
constexpr CpiRange kCpi5000 = {200, 2500, 5000, 100, 100, 5000, false};
// The only range whose last member is true; only the RU520VO row uses it.
constexpr CpiRange kCpi10000TwoStep = {200, 5000, 10000, 100, 200, 5000, true};

// Expands to its arguments in braces, so a row's default levels form a single initializer; it is
// undefined again right after the table.
#define KX_LEVELS(...)                                                                                                 \
    {                                                                                                                  \
        __VA_ARGS__                                                                                                    \
    }

// One row per model. Columns: code, name, key, firmware key, picture key, family, family
// variant, cable and receiver ids; CPI range, page levels, highest direct level,
// raw encoding, default levels; button group, default
// record, light zones, screen size, firmware needed for the screen modes, battery report
// from firmware, fallback firmware;
// scan preference, boot-loader release number, update-mode name; lights cycle
// together (light mode 5), power-saving switch on the lighting page; flashed by the
// program through the NUC123 boot loader, the oldest firmware without the update
// warning (0: none) and a version that gets the repair prompt instead (-1: none).
// clang-format off
const std::vector<ModelInfo> kModels = {
    {2, "KX420", "kx420", "kx420", "kx420", Family::B, false, PID_KX420, 0,
     kCpi6200, 7, 3, CE::GearMap, KX_LEVELS(800, 1200, 1800, 3000, 6200),
     BG::KX420, DR::KX420Group, 2, 0, 0, 0, -1, 8,
     2, true, nullptr,
     false, false, false, 8, -1},
    {3, "KX510", "kx510", "kx510", "kx510", Family::B, false, PID_KX510, 0,
     kCpi16000, 7, 3, CE::Fifty, KX_LEVELS(800, 1000, 1500, 2000, 3000, 8000, 16000),
     BG::KX510, DR::KX510, 2, 128, 32, 0, -1, 10,
     1, true, nullptr,
     false, false, false, 10, 3},
    {4, "KX410", "kx410", "kx410", "kx410", Family::B, false, PID_KX410, 0,
     kCpi6200, 7, 3, CE::Gear23, KX_LEVELS(400, 800, 1200, 1600, 2000, 2400, 3000),
     BG::KX410, DR::KX410, 2, 0, 0, 0, -1, 4,
     6, true, nullptr,
     true, false, false, 4, -1},
    {5, "DE420V", "de420v", "de420v", "de420v", Family::B, false, PID_DE420V, 0,
     kCpi16000, 7, 3, CE::Fifty, KX_LEVELS(500, 800, 1600, 2000, 2500),
     BG::KX420, DR::DE420V, 2, 0, 0, 0, -1, 3,
     7, true, nullptr,
     false, false, false, 3, -1},
    {6, "VO410Z", "vo410z", "vo410z", "vo410z", Family::B, false, PID_VO410Z, 0,
     kCpi16000, 7, 3, CE::Fifty, KX_LEVELS(800, 1000, 1500, 2000, 3000, 8000, 16000),
     BG::KX410, DR::VO410Z, 2, 0, 0, 0, -1, 4,
     8, true, nullptr,
     true, false, false, 4, -1},
    {7, "VA440R", "va440r", "va440r", "va440r", Family::A, false, PID_VA440R_CABLE, PID_VA440R_RECEIVER,
     kCpi5000, 6, 3, CE::Hundreds, KX_LEVELS(0),
     BG::RA440, DR::RA440Group, 1, 0, 0, 0, -1, 5,
     13, false, nullptr,
     false, false, true, 0, -1},
    {8, "VO440R", "vo440r", "vo440r", "vo440r", Family::A, false, PID_VO440R_CABLE, PID_VO440R_RECEIVER,
     kCpi5000, 6, 3, CE::Hundreds, KX_LEVELS(0),
     BG::RA440, DR::RA440Group, 1, 0, 0, 0, -1, 5,
     14, false, nullptr,
     false, false, true, 0, -1},
    {9, "VU520Z", "vu520z", "vu520z", "vu520z", Family::A, false, PID_VU520Z_CABLE, PID_VU520Z_RECEIVER,
     kCpi5000, 6, 3, CE::Hundreds, KX_LEVELS(0),
     BG::KX520, DR::VU520Z, 1, 0, 0, 0, -1, 5,
     10, false, nullptr,
     false, false, true, 0, -1},
    {10, "DU520V", "du520v", "du520v", "du520v", Family::A, false, PID_DU520V_CABLE, PID_DU520V_RECEIVER,
     kCpi16000, 7, 3, CE::Fifty, KX_LEVELS(800, 1000, 1500, 2000, 3000, 8000, 16000),
     BG::KX520, DR::KX520Group, 1, 64, 48, 0, 0, 5,
     11, false, nullptr,
     false, false, true, 0, -1},
    {11, "KX520", "kx520", "kx520", "kx520", Family::A, false, PID_KX520_CABLE, PID_KX520_RECEIVER,
     kCpi16000, 7, 3, CE::Fifty, KX_LEVELS(800, 1000, 1500, 2000, 3000, 8000, 16000),
     BG::KX520, DR::KX520Group, 1, 64, 48, 29, 30, 32,
     4, false, nullptr,
     false, true, true, 32, -1},
    {12, "KX530", "kx530", "kx530", "kx530", Family::A, false, PID_KX530_CABLE, PID_KX530_RECEIVER,
     kCpi16000, 7, 3, CE::Fifty, KX_LEVELS(800, 1000, 1500, 2000, 3000, 8000, 16000),
     BG::KX530, DR::KX530, 1, 64, 48, 0, 1, 1,
     3, true, nullptr,
     false, false, true, 1, -1},
    {13, "RA440", "ra440", "ra440", "ra440", Family::A, false, PID_RA440_CABLE, PID_RA440_RECEIVER,
     kCpi5000, 6, 2, CE::Hundreds, KX_LEVELS(1000, 1500, 2000, 3000, 5000),
     BG::RA440, DR::RA440Group, 1, 0, 0, 0, -1, 13,
     5, false, "RA440",
     false, false, true, 13, -1},
    {14, "ZA430", "za430", "za430", "za430", Family::B, true, PID_ZA430, 0,
     kCpi6200, 7, 3, CE::GearMap, KX_LEVELS(400, 800, 1200, 2000, 2500),
     BG::KX420, DR::KX420Group, 2, 0, 0, 0, -1, 2,
     9, true, nullptr,
     false, false, false, 0, -1},
    // The RU520VO shares the KX520's firmware look-ups; its pictures are its own (it has no screen).
    {15, "RU520VO", "ru520vo", "kx520", "ru520vo", Family::A, false, PID_RU520VO_CABLE, PID_RU520VO_RECEIVER,
     kCpi10000TwoStep, 7, 3, CE::RU520VO, KX_LEVELS(800, 1000, 1500, 2000, 3000, 4000, 5000),
     BG::KX520, DR::RU520VO, 1, 0, 0, 0, 0, 1,
     12, false, "RU520VO",
     false, false, true, 0, -1},
    // Codes that only name firmware images; no device is opened with them.
    {16, "KX510", "kx510", "kx510", "kx510", Family::None, false, 0, 0,
     kCpi5000, 7, 3, CE::None, KX_LEVELS(800, 1000, 1500, 2000, 3000, 4000, 5000),
     BG::KX510, DR::None, 1, 0, 0, 0, -1, 1,
     0, false, nullptr,
     false, false, false, 0, -1},
    {17, "KX420", "kx420", "kx420", "kx420", Family::None, false, 0, 0,
     kCpi5000, 7, 3, CE::None, KX_LEVELS(1000, 1500, 2000, 3000, 5000),
     BG::KX420, DR::None, 1, 0, 0, 0, -1, 1,
     0, false, nullptr,
     false, false, false, 0, -1},
};
// clang-format on
#undef KX_LEVELS
} // namespace

// The table lives for the whole program, so this reference and every row pointer returned below
// stay valid.
const std::vector<ModelInfo> &allModels() { return kModels; }

const ModelInfo *modelByType(int type)
{
    // Linear search in table order; the first row with the type wins, and Family::None rows are
    // found too.
    for (const auto &m : kModels)
        if (m.type == type)
            return &m;
    return nullptr;
}

const ModelInfo *openableModel(int type)
{
    const ModelInfo *m = modelByType(type);
    // Filters out the Family::None rows, which name firmware images only.
    return m && m->family != Family::None ? m : nullptr;
}

const ModelInfo *modelByProductId(USHORT pid, bool *isReceiver)
{
    // Needed because many rows hold 0 as a receiver id; without it, 0 would match the first such
    // row.
    if (pid == 0)
        return nullptr;
    for (const auto &m : kModels) {
        if (m.family == Family::None)
            continue;
        if (m.cablePid == pid || m.receiverPid == pid) {
            // Written only on a match; the callers below preset it to false.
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
    // An unknown type falls back to "kx510" rather than an empty key; modelResourceKey does the
    // same.
    return QString::fromLatin1(m ? m->key : "kx510");
}

QString modelResourceKey(int type)
{
    const ModelInfo *m = modelByType(type);
    return QString::fromLatin1(m ? m->resourceKey : "kx510");
}

QString modelPictureKey(int type)
{
    const ModelInfo *m = modelByType(type);
    // Unlike the two key functions, an unknown type gives an empty QString here, not a fallback.
    return m ? QString::fromLatin1(m->pictureKey) : QString();
}

int mouseTypeForKey(const QString &key)
{
    // Case-insensitive, and Family::None rows are skipped, so "KX510" gives 3, never 16; no match
    // gives 0.
    for (const auto &m : kModels)
        if (m.family != Family::None && key.compare(QLatin1String(m.key), Qt::CaseInsensitive) == 0)
            return m.type;
    return 0;
}

QString deviceIdString(USHORT vid, USHORT pid)
{
    // Vendor hex in upper case, product hex in lower case, each zero-padded to four digits: vid
    // 0x1a2b with pid 0xC3 gives "VID_1A2B&PID_00c3".
    return QStringLiteral("VID_%1&PID_%2")
        .arg(QString::number(vid, 16).rightJustified(4, QLatin1Char('0')).toUpper())
        .arg(QString::number(pid, 16).rightJustified(4, QLatin1Char('0')).toLower());
}

bool isReceiverProductId(USHORT pid)
{
    bool receiver = false;
    const ModelInfo *m = modelByProductId(pid, &receiver);
    // A receiver id of a model outside Family A gives false.
    return m && m->family == Family::A && receiver;
}

USHORT cablePartnerOf(USHORT receiverPid)
{
    bool receiver = false;
    const ModelInfo *m = modelByProductId(receiverPid, &receiver);
    // A cable id or an unknown id gives 0.
    return m && receiver ? m->cablePid : 0;
}

QVector<USHORT> scanPreferenceOrder()
{
    std::vector<const ModelInfo *> rows;
    for (const ModelInfo &m : kModels)
        if (m.family != Family::None && m.scanRank > 0)
            rows.push_back(&m);
    // Stable, so rows with equal rank keep their table order; a rank of 0 or below leaves a model
    // out entirely.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ModelInfo *a, const ModelInfo *b) { return a->scanRank < b->scanRank; });
    // The update-mode and boot-loader ids always lead; each model then adds its cable id, followed
    // by its receiver id when it has one.
    QVector<USHORT> order{PID_UPDATE_MODE, BOOT_PRODUCT_ID};
    for (const ModelInfo *m : rows) {
        order << m->cablePid;
        if (m->receiverPid)
            order << m->receiverPid;
    }
    return order;
}

int updateModeMouseType(const QString &productString)
{
    // Longest name first: "RU520VO" must win over any shorter name it might contain.
    const ModelInfo *best = nullptr;
    // Substring match, case-sensitive; the strict comparison keeps the earlier row when two names
    // have equal length, and no match gives 0.
    for (const ModelInfo &m : kModels)
        if (m.updateModeName && productString.contains(QLatin1String(m.updateModeName), Qt::CaseSensitive) &&
            (!best || qstrlen(m.updateModeName) > qstrlen(best->updateModeName)))
            best = &m;
    return best ? best->type : 0;
}

int bootLoaderMouseType(USHORT releaseNumber)
{
    // The release number is compared with the cable product id, only on rows whose
    // bootLoaderNamesModel flag is set; the first such row in table order wins.
    for (const ModelInfo &m : kModels)
        if (m.bootLoaderNamesModel && m.cablePid == releaseNumber)
            return m.type;
    return 0;
}

bool flashesThroughNuc123(int type)
{
    const ModelInfo *m = modelByType(type);
    // An unknown type gives false.
    return m && m->nuc123Flash;
}

int outdatedFirmwareWarning(int type, int version)
{
    const ModelInfo *m = modelByType(type);
    if (!m)
        return 0;
    // Checked before the minimum, so for a model with minimum 10 and repair version 3, version 3
    // gives 25, version 9 gives 26 and version 10 gives 0. An unknown type gives 0.
    if (version == m->firmwareNeedingRepair)
        return 25;
    return version < m->minimumFirmware ? 26 : 0;
}

// Same result as modelKey, including its "kx510" fallback for an unknown type; the resourceKey
// member is not consulted.
QString modelFirmwareKey(int type)
{
    // The model key itself: the RU520VO's images are its own ("ru520vo"), not the KX520's.
    return modelKey(type);
}

int maxCPILevelIndex(int type)
{
    const ModelInfo *m = modelByType(type);
    // An unknown type gives 3.
    return m ? m->maxCpiLevelIndex : 3;
}

bool hasBatteryReport(int type, int firmwareVersion)
{
    const ModelInfo *m = modelByType(type);
    // A negative batteryFromFirmware means no firmware reports the battery; otherwise that version
    // and later do, so a value of 30 gives false for firmware 29 and true for 30.
    return m && m->batteryFromFirmware >= 0 && firmwareVersion >= m->batteryFromFirmware;
}

bool isFamilyA(int type)
{
    const ModelInfo *m = modelByType(type);
    return m && m->family == Family::A;
}

bool isVO410Zeries(int type)
{
    const ModelInfo *m = modelByType(type);
    // True for every model whose button group is KX410, not for one model only.
    return m && m->buttons == ButtonGroup::KX410;
}

QVector<UdevDeviceId> openableDeviceIds()
{
    QVector<UdevDeviceId> ids;
    // Skips a zero product id and any vendor and product pair already present, so the first label
    // given for a pair is the one kept.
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
        // The cable gets the " (cable)" suffix only when the model also has a receiver id.
        add(VENDOR_ID, m.cablePid, m.receiverPid ? name + QStringLiteral(" (cable)") : name);
        add(VENDOR_ID, m.receiverPid, name + QStringLiteral(" (receiver)"));
    }
    add(VENDOR_ID, PID_UPDATE_MODE, QStringLiteral("mouse in firmware-update mode"));
    add(BOOT_VENDOR_ID, BOOT_PRODUCT_ID, QStringLiteral("boot loader"));
    add(NUC123_BOOT_VENDOR_ID, NUC123_BOOT_PRODUCT_ID, QStringLiteral("NUC123 boot loader"));
    // Ordered by vendor id, then product id, whatever the table order.
    std::sort(ids.begin(), ids.end(), [](const UdevDeviceId &a, const UdevDeviceId &b) {
        return a.vendorId != b.vendorId ? a.vendorId < b.vendorId : a.productId < b.productId;
    });
    return ids;
}

bool isNuc123BootLoader(USHORT vendorId, USHORT productId)
{
    return vendorId == NUC123_BOOT_VENDOR_ID && productId == NUC123_BOOT_PRODUCT_ID;
}

bool isOpenableDevice(USHORT vendorId, USHORT productId)
{
    // Rebuilds the whole id list on each call, then searches it linearly.
    for (const UdevDeviceId &id : openableDeviceIds())
        if (id.vendorId == vendorId && id.productId == productId)
            return true;
    return false;
}
