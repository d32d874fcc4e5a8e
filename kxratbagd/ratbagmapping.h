#pragma once
// KX settings in the ratbag D-Bus vocabulary (API version 1) and back: report
// rates in Hz, button actions, LED modes, brightness and effect duration. What
// a KX mouse cannot do has no mapping; the callers report it absent or refuse it.
#include "protocol/sharedtypes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace RatbagMap {

// ---- report rate: the rate page's indexes 0..3
QList<uint> reportRates();
uint rateHz(int index); // 0 for an index without a rate
int rateIndex(uint hz); // -1 for a rate the mice do not take

// ---- buttons
enum ActionType : uint { ActionNone = 0, ActionButton = 1, ActionSpecial = 2, ActionMacro = 4, ActionUnknown = 1000 };
constexpr uint kSpecialBase = 1u << 30;
enum Special : uint {
    SpecialUnknown = kSpecialBase,
    SpecialResolutionCycleUp = kSpecialBase + 7,
    SpecialResolutionUp = kSpecialBase + 9,
    SpecialResolutionDown = kSpecialBase + 10,
    SpecialProfileCycleUp = kSpecialBase + 13,
};
enum MacroEvent : uint { MacroPress = 1, MacroRelease = 2, MacroWait = 3 };
using Event = QPair<uint, uint>; // (MacroEvent, key code or milliseconds)

// How a button's assignment reads: action type and its value (a button
// number, a special function, or key events with Linux key codes).
struct Action {
    uint type = ActionUnknown;
    uint value = 0;      // ActionButton, ActionSpecial
    QList<Event> events; // ActionMacro
};
// CT_Restore (the factory function) reads as the mouse button it is on the
// model where that is known.
Action actionOf(const ButtonChange &change, int mouseType);
// The assignment an action asks for on a button of a model; false with *error
// why the mice cannot do it.
bool changeFor(int button, int mouseType, const Action &action, ButtonChange *change, QString *error);

// Linux key codes and the Windows virtual-key codes the program uses (0 / -1: none).
int virtualKeyOfLinuxKey(uint code);
uint linuxKeyOfVirtualKey(int vk);

// ---- LEDs
enum LedMode : uint { LedOff = 0, LedOn = 1, LedCycle = 2, LedBreathing = 3 };
// The ratbag mode of a KX light mode (the APM breathing variant reads as
// breathing, both zones cycling together as cycle).
uint ledModeOf(int kxMode);
// The KX mode a ratbag mode asks for; -1 for one without a KX mode.
int kxModeOf(uint ledMode);
// The modes a model's zone takes.
QList<uint> ledModes(int mouseType);
// Brightness 0..255 and the KX light degree 0..9.
uint brightnessOf(int degree);
int degreeOf(uint brightness);
// Effect duration in ms and the KX breathing speed 0 (fastest)..4.
uint durationOf(int speed);
int speedOf(uint durationMs);

} // namespace RatbagMap
