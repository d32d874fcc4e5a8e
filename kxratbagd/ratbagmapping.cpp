/*
 * Translates between the KX mouse settings (ButtonChange, light zone fields, rate indexes) and the
 * numbers of the ratbag D-Bus interface, in both directions. Reads go through actionOf, ledModeOf,
 * brightnessOf and durationOf. Writes go through changeFor, kxModeOf, degreeOf and speedOf, which
 * refuse or clamp what the mice cannot take. Button assignments are checked against KeyCatalogue's
 * basic-function rows for the button and model. Keys pass between Linux key codes and the
 * program's virtual-key codes through KxKeyMap, and LED modes are filtered by Lighting's refusals.
 */
#include "kxratbagd/ratbagmapping.h"

#include "model/mousetype.h"
#include "platform/keymap.h"
#include "protocol/keycatalogue.h"
#include "protocol/lightsettings.h"

#include <QHash>
#include <QSet>

namespace RatbagMap {

namespace {
// The rate page's index is the position in this list, so rateHz, rateIndex and reportRates all
// depend on this order.
const uint kRates[] = {125, 250, 500, 1000};

// Linux key codes of the modifiers, and the mask bit each stands for.
struct Modifier {
    uint code;
    int bit;
};
// The left and right key of each modifier set the same mask bit, so a macro using the right Ctrl
// stores the same mask as one using the left, and reads back with the left key.
const Modifier kModifiers[] = {
    {29, KeyCatalogue::ModCtrl},  {97, KeyCatalogue::ModCtrl}, {42, KeyCatalogue::ModShift},
    {54, KeyCatalogue::ModShift}, {56, KeyCatalogue::ModAlt},  {100, KeyCatalogue::ModAlt},
    {125, KeyCatalogue::ModWin},  {126, KeyCatalogue::ModWin},
};
// The left key of each mask bit, what a read assignment is shown with.
const Modifier kLeftModifiers[] = {
    {29, KeyCatalogue::ModCtrl}, {42, KeyCatalogue::ModShift}, {56, KeyCatalogue::ModAlt}, {125, KeyCatalogue::ModWin}};

// Returns 0 for any code that is not a modifier; changeFor relies on that zero to take the code as
// the played key.
int modifierBit(uint code)
{
    for (const Modifier &m : kModifiers)
        if (m.code == code)
            return m.bit;
    return 0;
}

// Mouse buttons 1..5 (left, right, middle, back, forward) as the basic function rows.
int buttonItem(uint number)
{
    // The values are KeyCatalogue item codes of basic-function rows; buttons 4 and 5 map to 11 and
    // 10, not in number order, and any other number gives -1, which changeFor turns into a
    // refusal.
    switch (number) {
    case 1:
        return 7;
    case 2:
        return 8;
    case 3:
        return 9;
    case 4:
        return 11;
    case 5:
        return 10;
    default:
        return -1;
    }
}

// Only the three special functions that have catalogue rows map; SpecialResolutionCycleUp and
// every other value give -1.
int specialItem(uint special)
{
    switch (special) {
    case SpecialResolutionUp:
        return 18;
    case SpecialResolutionDown:
        return 19;
    case SpecialProfileCycleUp:
        return 21;
    default:
        return -1;
    }
}

// Turns a catalogue row into the ButtonChange for this button, refusing when the row is unknown or
// not offered for this button on this model; on refusal *change is left untouched.
bool fromRow(int button, int mouseType, int item, ButtonChange *change, QString *error)
{
    const KeyCatalogue::BasicFunction *row = KeyCatalogue::basicFunctionByItemCode(item);
    if (!row || !KeyCatalogue::isBasicFunctionOffered(item, button, mouseType)) {
        *error = QStringLiteral("this function is not available for this button on this mouse");
        return false;
    }
    *change = KeyCatalogue::basicFunctionChange(button, *row);
    return true;
}
} // namespace

QList<uint> reportRates() { return {std::begin(kRates), std::end(kRates)}; }

// Any index outside 0..3, including -1 for a rate the mouse did not report, gives 0.
uint rateHz(int index) { return index >= 0 && index < 4 ? kRates[index] : 0; }

int rateIndex(uint hz)
{
    for (int i = 0; i < 4; ++i)
        if (kRates[i] == hz)
            return i;
    return -1;
}

// Only codes 1..247 are looked up; the caller treats a result of 0 or less as no virtual key.
int virtualKeyOfLinuxKey(uint code)
{
    if (code == 0 || code > 247)
        return 0;
    KxKeyMap::KeyInput key;
    key.nativeScanCode = code + 8; // XKB keycodes are Linux key codes + 8
    return KxKeyMap::virtualKey(key, KxKeyMap::NativeKind::XkbKeycode);
}

uint linuxKeyOfVirtualKey(int vk)
{
    // Built once, on first use, by asking virtualKeyOfLinuxKey for every code 1..247; when several
    // Linux codes give the same virtual key the lowest code is kept, and a virtual key that no
    // code gives maps to 0.
    static const QHash<int, uint> table = [] {
        QHash<int, uint> t;
        for (uint code = 1; code <= 247; ++code) {
            const int v = virtualKeyOfLinuxKey(code);
            if (v > 0 && !t.contains(v))
                t.insert(v, code);
        }
        return t;
    }();
    return table.value(vk, 0);
}

Action actionOf(const ButtonChange &c, int mouseType)
{
    // A default Action has type ActionUnknown, so every case that leaves it unassigned reads as
    // unknown.
    Action a;
    switch (c.changeType) {
    case CT_Restore: {
        // Left, middle, right, forward and back from the factory (the RA440
        // group's side buttons 7 and 8 are not these).
        const ModelInfo *model = modelByType(mouseType);
        const bool sideButtons = model && model->buttons == ButtonGroup::RA440;
        // Indexed by button minus 4: a restored button 5 reads kFactory[1], mouse button 3.
        // Buttons outside 4..8, and 7 and 8 on an RA440-group model, stay unknown.
        static const uint kFactory[] = {1, 3, 2, 5, 4}; // buttons 4..8
        if (c.button >= 4 && c.button <= 8 && !(sideButtons && c.button >= 7))
            a = {ActionButton, kFactory[c.button - 4], {}};
        break;
    }
    case CT_LeftClick:
        a = {ActionButton, 1, {}};
        break;
    case CT_RightClick:
        a = {ActionButton, 2, {}};
        break;
    case CT_MiddleClick:
        a = {ActionButton, 3, {}};
        break;
    case CT_BackClick:
        a = {ActionButton, 4, {}};
        break;
    case CT_ForwardClick:
        a = {ActionButton, 5, {}};
        break;
    case CT_Function:
        // A function as the mouse reports it: its code is the change type it was set with.
        if (c.trueValue != CT_Function)
            return actionOf({c.button, c.trueValue, 0, 0}, mouseType);
        // Reached when trueValue is CT_Function itself; that value is not followed again, so the
        // recursion above always ends, and the button reads as unknown.
        break;
    case CT_CpiUp:
    case CT_CpiCode:
        a = {ActionSpecial, SpecialResolutionUp, {}};
        break;
    case CT_CpiDown:
        a = {ActionSpecial, SpecialResolutionDown, {}};
        break;
    case CT_ProfileLoop:
        a = {ActionSpecial, SpecialProfileCycleUp, {}};
        break;
    case CT_Disabled:
        a = {ActionNone, 0, {}};
        break;
    case CT_Key:
    case CT_KeyCombination: {
        // A trueValue of 0 means modifiers only: the macro then holds just the modifier presses
        // and releases, and with no modifiers either it is an empty macro.
        const uint key = c.trueValue ? linuxKeyOfVirtualKey(c.trueValue) : 0;
        if (c.trueValue && !key)
            break; // a key Linux has no code for: unknown
        a.type = ActionMacro;
        // Events come out nested: modifiers pressed in the order Ctrl, Shift, Alt, Win, then the
        // key pressed and released, then the modifiers released in reverse. For example, mask
        // Ctrl|Shift gives press 29, press 42, key press, key release, release 42, release 29.
        for (const Modifier &m : kLeftModifiers)
            if (c.modifyKey & m.bit)
                a.events.append({MacroPress, m.code});
        if (key)
            a.events += {{MacroPress, key}, {MacroRelease, key}};
        for (int i = 3; i >= 0; --i)
            if (c.modifyKey & kLeftModifiers[i].bit)
                a.events.append({MacroRelease, kLeftModifiers[i].code});
        break;
    }
    default:
        break; // media keys, rapid fire, recorded macros: no ratbag word for them
    }
    return a;
}

bool changeFor(int button, int mouseType, const Action &action, ButtonChange *change, QString *error)
{
    switch (action.type) {
    // Disabling needs no catalogue check and is taken for any button.
    case ActionNone:
        *change = {button, CT_Disabled, 0, 0};
        return true;
    case ActionButton: {
        const int item = buttonItem(action.value);
        if (item < 0) {
            *error = QStringLiteral("the KX mice send mouse buttons 1..5, not button %1").arg(action.value);
            return false;
        }
        return fromRow(button, mouseType, item, change, error);
    }
    case ActionSpecial: {
        const int item = specialItem(action.value);
        if (item < 0) {
            *error = QStringLiteral(
                         "the KX mice have no such special function (%1); they offer resolution-up, "
                         "resolution-down and profile-cycle-up")
                         .arg(action.value);
            return false;
        }
        return fromRow(button, mouseType, item, change, error);
    }
    case ActionMacro: {
        // A key with modifiers held: what a KX button plays without a macro file.
        int mask = 0;
        uint key = 0;
        QSet<uint> down;
        for (const Event &e : action.events) {
            if (e.first == MacroWait) {
                *error = QStringLiteral(
                    "a button plays one key with modifiers here; record longer macros with "
                    "pauses in kxconfig's macro editor");
                return false;
            }
            if (e.first == MacroPress) {
                down.insert(e.second);
                // A modifier press only adds its bit. Pressing the same non-modifier key again is
                // accepted; a second, different key is refused.
                if (const int bit = modifierBit(e.second)) {
                    mask |= bit;
                } else if (key && key != e.second) {
                    *error = QStringLiteral(
                        "a button plays one key with modifiers here; record macros of several "
                        "keys in kxconfig's macro editor");
                    return false;
                } else {
                    key = e.second;
                }
            } else if (e.first == MacroRelease) {
                down.remove(e.second);
            } else {
                *error = QStringLiteral("unknown macro event type %1").arg(e.first);
                return false;
            }
        }
        // A release with no press before it is ignored by QSet::remove, but a press never released
        // refuses the macro.
        if (!down.isEmpty()) {
            *error = QStringLiteral("every key the macro presses must be released again");
            return false;
        }
        if (!key && !mask) {
            *error = QStringLiteral("the macro holds no key");
            return false;
        }
        // The key must also have a name in KeyCatalogue, so a virtual key the catalogue does not
        // list is refused even when KxKeyMap gives one.
        const int vk = key ? virtualKeyOfLinuxKey(key) : 0;
        if (key && (vk <= 0 || KeyCatalogue::keyName(vk).isEmpty())) {
            *error = QStringLiteral("the KX mice cannot send the key with Linux code %1").arg(key);
            return false;
        }
        *change = {button, CT_Key, vk, mask};
        return true;
    }
    default:
        *error = QStringLiteral("action type %1 is not one the KX mice take").arg(action.type);
        return false;
    }
}

uint ledModeOf(int kxMode)
{
    // Every KX mode other than off, steady and the two breathing ones reads as cycle.
    switch (kxMode) {
    case Lighting::ModeOff:
        return LedOff;
    case Lighting::ModeSteady:
        return LedOn;
    case Lighting::ModeBreathing:
    case Lighting::ModeApmBreathing:
        return LedBreathing;
    default:
        return LedCycle;
    }
}

int kxModeOf(uint ledMode)
{
    // Not the exact reverse of ledModeOf: LedCycle always asks for ModeColourCycle and
    // LedBreathing for ModeBreathing, and setProperty keeps a zone's own variant when its ratbag
    // mode does not change.
    switch (ledMode) {
    case LedOff:
        return Lighting::ModeOff;
    case LedOn:
        return Lighting::ModeSteady;
    case LedBreathing:
        return Lighting::ModeBreathing;
    case LedCycle:
        return Lighting::ModeColourCycle;
    default:
        return -1;
    }
}

QList<uint> ledModes(int mouseType)
{
    QList<uint> modes;
    // A ratbag mode is offered when Lighting has no refusal for the KX mode it asks for on this
    // model; the list keeps this order.
    for (uint m : {LedOff, LedOn, LedCycle, LedBreathing})
        if (Lighting::refusal(mouseType, Lighting::Property::Mode, kxModeOf(m)).isEmpty())
            modes << m;
    return modes;
}

uint brightnessOf(int degree)
{
    // Scales the clamped degree to 0..255, adding 4 before dividing to round; if kDegreeMax is 9,
    // degree 5 gives (1275 + 4) / 9 = 142.
    return uint((qBound(0, degree, Lighting::kDegreeMax) * 255 + 4) / Lighting::kDegreeMax);
}

// The inverse, capped at 255 and rounded to the nearest degree: with kDegreeMax 9, brightness 142
// gives (1278 + 127) / 255 = 5, the degree it came from.
int degreeOf(uint brightness) { return int((qMin(brightness, 255u) * Lighting::kDegreeMax + 127) / 255); }

// Each breathing speed step is one second: speed 0 gives 1000 ms and speed 2 gives 3000 ms.
uint durationOf(int speed) { return uint(qBound(0, speed, Lighting::kBreathSpeedMax) + 1) * 1000; }

// Rounds to the nearest second, subtracts one, then clamps: 2400 ms gives 2 - 1 = speed 1, and
// anything under 1500 ms gives speed 0.
int speedOf(uint durationMs) { return qBound(0, int((durationMs + 500) / 1000) - 1, Lighting::kBreathSpeedMax); }

} // namespace RatbagMap
