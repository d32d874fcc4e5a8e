/*
 * Holds the family A model data the profile manager works from and the conversions built on it. It
 * covers per-group button layouts and macro slots, per-encoding CPI scales, a validation of stored
 * profile records, and the path from a macro file to a FamilyA::MacroSource. Model lookups go
 * through modelByType and are refused for models outside family A. CPI values pass through a
 * CpiRule chosen by the model's encoding, whose toRaw/toCpi pair does the scaling. Macro sizing
 * reuses sourceFromFile and FamilyA::measureMacro without logging.
 */
#include "protocol/familya/managerdata.h"

#include "platform/keymap.h"

#include <QDebug>

#include <algorithm>

namespace FamilyAManager {
namespace {

constexpr DWORD kNone = FamilyA::kNoButtonWord;

// Offsets of the button words, indexed by page button id (4..14).
#define KX_ID_OFFSETS(o4, o5, o6, o7, o8, o9, o10, o11, o12, o13, o14)                                                 \
    {                                                                                                                  \
        0, 0, 0, 0, o4, o5, o6, o7, o8, o9, o10, o11, o12, o13, o14                                                    \
    }

// Each layout holds eleven default button words, then the word offsets indexed by page button id
// with ids 0..3 left zero. RA440 uses the same eleven offsets as the KX groups, assigned to other
// ids.
const ButtonLayout kKX520Layout = {
    {0x00010003, 0x00040003, 0x00020003, 0x00050008, 0x00060008, 0x00100003, 0x00080003, 0x00100003, 0x00080003, kNone,
     kNone},
    KX_ID_OFFSETS(0x200, 0x204, 0x208, 0x214, 0x218, 0x21C, 0x220, 0x224, 0x228, 0x20C, 0x210)};

const ButtonLayout kKX530Layout = {
    {0x00010003, 0x00040003, 0x00020003, 0x00030008, 0x01010003, 0x00100003, 0x00080003, 0x00100003, 0x00080003, kNone,
     kNone},
    KX_ID_OFFSETS(0x200, 0x204, 0x208, 0x214, 0x218, 0x21C, 0x220, 0x224, 0x228, 0x20C, 0x210)};

const ButtonLayout kRA440Layout = {
    {0x00100003, 0x00060008, 0x00050008, 0x001E0000, 0x00010003, 0x00200000, 0x00080003, 0x00040003, 0x00020003, kNone,
     kNone},
    KX_ID_OFFSETS(0x210, 0x21C, 0x220, 0x200, 0x218, 0x20C, 0x214, 0x224, 0x228, 0x208, 0x204)};

#undef KX_ID_OFFSETS

struct LayoutRow {
    ButtonGroup group;
    const ButtonLayout *layout;
};
// Matched against the model's button group in buttonLayoutForType; a group not listed gets no
// layout.
const LayoutRow kLayouts[] = {
    {ButtonGroup::KX520, &kKX520Layout},
    {ButtonGroup::KX530, &kKX530Layout},
    {ButtonGroup::RA440, &kRA440Layout},
};

// Macro slot of page button ids 4..14.
constexpr int kMacroSlotById[kLastButtonId + 1] = {0, 0, 0, 0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// ---- CPI rules per model group ------------------------------------------------
// Levels are stored as 16-bit raw values; each group has its own scale.
USHORT clampRaw(long long v) { return USHORT(qBound<long long>(0, v, 0xFFFF)); }

// (cpi - 200) / 100, the scale of the six-level models and of the RU520VO up to 5000.
USHORT rawHundreds(DWORD cpi) { return clampRaw((static_cast<long long>(cpi) - 200) / 100); }
// Inverse of rawHundreds: 800 CPI gives raw 6 and back 800. Values below 200 give a negative
// result, which clamps to raw 0 and reads back as 200.
DWORD cpiHundreds(USHORT raw) { return (DWORD(raw) + 2) * 100; }

// 1600 CPI gives raw 32; a value not divisible by 50 rounds down.
USHORT rawFifty(DWORD cpi) { return clampRaw(cpi / 50); }
DWORD cpiFifty(USHORT raw) { return DWORD(raw) * 50; }

// RU520VO: steps of 100 up to 5000 (raw 48), steps of 200 above (raw 49 = 5200).
USHORT rawRU520VO(DWORD cpi) { return cpi <= 5000 ? rawHundreds(cpi) : clampRaw(cpi / 200 + 23); }
DWORD cpiRU520VO(USHORT raw) { return raw < 49 ? cpiHundreds(raw) : DWORD(raw) * 200 - 4600; }

enum class LevelsRead {
    UpToHighestOfSix, // levels 0..5, a level above the highest reads as off
    AllSeven,         // the raw value alone decides
    UpToHighest,      // levels 0..highest
};

struct CpiRule {
    CpiEncoding encoding;
    int inputLevels; // entries of the page list taken into account
    BYTE currentCap; // current level = min(highest, currentCap)
    LevelsRead read;
    USHORT (*toRaw)(DWORD);
    DWORD (*toCpi)(USHORT);
};

// A function-local static, so the pointers cpiRuleFor hands out stay valid for the program's
// lifetime.
const QVector<CpiRule> &cpiRules()
{
    static const QVector<CpiRule> rules = {
        {CpiEncoding::Hundreds, 5, 2, LevelsRead::UpToHighestOfSix, rawHundreds, cpiHundreds},
        {CpiEncoding::Fifty, kCpiLevels, 3, LevelsRead::AllSeven, rawFifty, cpiFifty},
        {CpiEncoding::RU520VO, kCpiLevels, 3, LevelsRead::UpToHighest, rawRU520VO, cpiRU520VO},
    };
    return rules;
}

const CpiRule *cpiRuleFor(int mouseType)
{
    const ModelInfo *m = modelByType(mouseType);
    if (!m || m->family != Family::A)
        return nullptr;
    for (const CpiRule &r : cpiRules())
        if (r.encoding == m->cpiEncoding)
            return &r;
    return nullptr;
}

} // namespace

// The page's button order; ids 13 and 14 come right after 6.
const QVector<int> &buttonIdOrder()
{
    static const QVector<int> order = {4, 5, 6, 13, 14, 7, 8, 9, 10, 11, 12};
    return order;
}

const ButtonLayout *buttonLayoutForType(int mouseType)
{
    const ModelInfo *m = modelByType(mouseType);
    if (!m || m->family != Family::A)
        return nullptr;
    for (const LayoutRow &row : kLayouts)
        if (row.group == m->buttons)
            return row.layout;
    return nullptr;
}

int macroSlotForButton(int buttonId)
{
    if (buttonId < kFirstButtonId || buttonId > kLastButtonId)
        return 0;
    return kMacroSlotById[buttonId];
}

// Zero entries are skipped and the rest packed to the front. {800, 0, 1600} under Hundreds gives
// raw {6, 14}, highest 1 and current min(1, 2) = 1. Entries past inputLevels are ignored. On
// false, `out` is left untouched.
bool encodeCpiList(int mouseType, const QList<DWORD> &cpi, CpiWrite *out)
{
    const CpiRule *rule = cpiRuleFor(mouseType);
    if (!rule || !out)
        return false;
    CpiWrite w;
    int used = 0;
    for (int i = 0; i < cpi.size() && i < rule->inputLevels && used < kCpiLevels; ++i) {
        if (cpi.at(i) == 0)
            continue;
        w.raw[used++] = rule->toRaw(cpi.at(i));
    }
    // A list with no non-zero entry has no level to store.
    if (used == 0)
        return false;
    w.highest = BYTE(used - 1);
    w.current = std::min(w.highest, rule->currentCap);
    *out = w;
    return true;
}

int cpiLevelCount(int mouseType)
{
    const ModelInfo *m = modelByType(mouseType);
    // An unknown type falls back to kCpiLevels levels.
    return m ? std::min(m->cpiLevels, kCpiLevels) : kCpiLevels;
}

// Always returns kCpiLevels values, zero for levels not read. A model without a rule gives all
// zeros.
QList<DWORD> decodeCpiRaw(int mouseType, const USHORT raw[kCpiLevels], BYTE highest)
{
    QList<DWORD> out;
    const CpiRule *rule = cpiRuleFor(mouseType);
    for (int level = 0; level < kCpiLevels; ++level) {
        DWORD cpi = 0;
        if (rule) {
            switch (rule->read) {
            case LevelsRead::UpToHighestOfSix:
                if (level < 6 && level <= highest)
                    cpi = rule->toCpi(raw[level]);
                break;
            case LevelsRead::AllSeven:
                cpi = rule->toCpi(raw[level]);
                break;
            case LevelsRead::UpToHighest:
                if (level <= highest)
                    cpi = rule->toCpi(raw[level]);
                break;
            }
        }
        out << cpi;
    }
    return out;
}

QString recordProblem(int mouseType, const ProfileRecord &record)
{
    const ModelInfo *model = modelByType(mouseType);
    if (!model || model->family != Family::A)
        return QStringLiteral("no family A model");
    // Only the low byte of the report-rate field is checked.
    const int rate = record.settings.reportRate & 0xFF;
    if (rate != 1 && rate != 2 && rate != 4 && rate != 8)
        return QStringLiteral("report rate (byte 60): code %1 is not 1, 2, 4 or 8").arg(rate);
    const int highest = record.settings.cpiCount;
    // cpiCount is the index of the highest level, so the model allows at most cpiLevelCount − 1;
    // the message reports highest + 1 levels.
    if (highest >= cpiLevelCount(mouseType))
        return QStringLiteral("CPI levels (byte 82): %1 levels, the %2 has %3")
            .arg(highest + 1)
            .arg(QLatin1String(model->name))
            .arg(cpiLevelCount(mouseType));
    USHORT raw[kCpiLevels];
    // Each raw level is two little-endian bytes, matching the byte numbers 68 + 2 × level in the
    // message below.
    for (int i = 0; i < kCpiLevels; ++i)
        raw[i] = USHORT(record.settings.cpiRaw[2 * i] | (record.settings.cpiRaw[2 * i + 1] << 8));
    const QList<DWORD> cpi = decodeCpiRaw(mouseType, raw, BYTE(highest));
    for (int level = 0; level <= highest; ++level) {
        const DWORD v = cpi.value(level);
        if (v < DWORD(model->cpi.minimum) || v > DWORD(model->cpi.maximum))
            return QStringLiteral("CPI level %1 (bytes %2, %3): %4 CPI is outside %5..%6")
                .arg(level + 1)
                .arg(68 + 2 * level)
                .arg(69 + 2 * level)
                .arg(v)
                .arg(model->cpi.minimum)
                .arg(model->cpi.maximum);
    }
    // A record where no button keeps the left-click word fails, whatever the other checks found.
    if (std::find(std::begin(record.buttons), std::end(record.buttons), FamilyA::kLeftClickWord) ==
        std::end(record.buttons))
        return QStringLiteral("buttons (bytes 16..59): no button keeps the left click");
    // An empty string means no problem was found.
    return QString();
}

// Macro types 2 and 4 map to the two marker words; every other type stores its repeat count,
// clamped to 0..0xFFFD.
USHORT macroModeWord(int macroType, int repeatTimes)
{
    switch (macroType) {
    case 2:
        return 0xFFFE;
    case 4:
        return 0xFFFF;
    default:
        // 0xFFFE and 0xFFFF are the markers above, never repeat counts.
        return USHORT(qBound(0, repeatTimes, 0xFFFD));
    }
}

namespace {
FamilyA::MacroSource sourceFromFile(const MacroFileData &file, bool log)
{
    using FamilyA::MacroSource;
    MacroSource source;
    source.modeWord = macroModeWord(file.macroType, file.repeatTimes);
    // Any non-zero ignoreDelayTime drops every delay event, leaving only key and move events.
    const bool keepDelays = file.ignoreDelayTime == 0;
    if (log)
        qDebug() << "node len:" << file.nodes.size();
    for (const MacroNode &node : file.nodes) {
        if (node.ValueType == 3) {
            // State 0 is a press and State 1 a release, the mapping decodeMacroSlot produces when
            // reading back.
            if (node.State == 0)
                source.events << MacroSource::keyDown(DWORD(node.KeyValue));
            else if (node.State == 1)
                source.events << MacroSource::keyUp(DWORD(node.KeyValue));
            else
                continue; // neither pressed nor released: nothing to play
        } else if (node.ValueType == 6) {
            source.events << MacroSource::pointerMove(node.CoordinateX, node.CoordinateY);
            if (log) {
                qDebug() << "SpecialCoordinate" << node.CoordinateX << node.CoordinateY;
                qDebug() << "SpecialCoordinateDelayTime" << node.TimeLapse;
            }
        } else {
            continue;
        }
        // The delay follows its own event, so convert attaches it to that event's record. Skipped
        // nodes add no delay.
        if (keepDelays && node.TimeLapse > 0)
            source.events << MacroSource::delay(DWORD(node.TimeLapse));
    }
    if (log)
        qDebug() << "pMacro number:" << source.events.size();
    return source;
}
} // namespace

FamilyA::MacroSource macroSourceFromFile(const MacroFileData &file) { return sourceFromFile(file, true); }

int macroEncodedBytes(const QList<MacroNode> &nodes)
{
    MacroFileData file;
    file.valid = true;
    file.nodes = nodes; // shared; copied only when a node must go
    // Key nodes whose VK has no HID are dropped, so measuring does not stop at UnknownKey as
    // convertMacro would.
    for (int i = file.nodes.size() - 1; i >= 0; --i)
        if (file.nodes.at(i).ValueType == 3 && FamilyA::vkToHid(DWORD(file.nodes.at(i).KeyValue)) == 0)
            file.nodes.removeAt(i);
    int bytes = 0;
    // Returns the slot length on Ok and 0 when nothing remains to encode. Any other failure, such
    // as more than 1364 records, gives -1.
    switch (FamilyA::measureMacro(sourceFromFile(file, false), &bytes)) {
    case FamilyA::MacroResult::Ok:
        return bytes;
    case FamilyA::MacroResult::Empty:
        return 0;
    default:
        return -1;
    }
}

int macroRecordedKey(int vk)
{
    // Keys outside 1..255 or absent from the key table are not recordable and give 0.
    if (vk <= 0 || vk > 0xFF)
        return 0;
    const BYTE hid = FamilyA::vkToHid(DWORD(vk));
    if (hid == 0)
        return 0;
    const bool mouseButton = vk == 1 || vk == 2 || vk == 4;
    // A key that shares its HID with a mouse button is replaced by KxKeyMap::leftKeyOf(vk). VK
    // 0xA3 maps to HID 0xF0, the same HID as VK 1, so it is replaced, while VK 1 itself stays.
    if (!mouseButton)
        for (int button : {1, 2, 4})
            if (FamilyA::vkToHid(DWORD(button)) == hid)
                return KxKeyMap::leftKeyOf(vk);
    return vk;
}

} // namespace FamilyAManager
