/*
 * Turns Qt key events into Windows virtual-key codes by a route chosen per platform. On Windows
 * the event's native virtual key is used directly, and the scan code picks the side of Shift, Ctrl
 * and Alt. With XKB keycodes the evdev code indexes a US-layout table. Where neither applies or
 * they give nothing, the Qt key and the keypad modifier are looked up. sidedCode yields the sided
 * code, virtualKey folds sides back into generic codes, and the evdev table is built once on first
 * use.
 */
#include "platform/keymap.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <array>

namespace KxKeyMap {
namespace {

// clang-format off
enum Vk : int {
    // Letters and digits carry no names here; they use their upper-case ASCII characters as codes.
    VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
    VK_RMENU = 0xA5, VK_VOLUME_MUTE = 0xAD, VK_VOLUME_DOWN = 0xAE, VK_VOLUME_UP = 0xAF,
    VK_MEDIA_NEXT_TRACK = 0xB0, VK_MEDIA_PREV_TRACK = 0xB1, VK_MEDIA_STOP = 0xB2,
    VK_MEDIA_PLAY_PAUSE = 0xB3, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};
// clang-format on

// Linux evdev key code (index) -> Windows virtual key, US layout. Keypad keys
// that change meaning with Num Lock are resolved separately.
constexpr int kEvdevCount = 195;
// 195 entries cover evdev codes 0..194, the highest being F24 at 183 + 11. Codes never set stay 0,
// which callers read as no mapping.
std::array<int, kEvdevCount> buildEvdevTable()
{
    std::array<int, kEvdevCount> t{};
    // No bounds check; every code passed below is under kEvdevCount.
    const auto set = [&t](int code, int vk) { t[size_t(code)] = vk; };
    set(1, VK_ESCAPE);
    for (int i = 0; i < 9; ++i)
        set(2 + i, '1' + i);
    set(11, '0');
    set(12, VK_OEM_MINUS);
    set(13, VK_OEM_PLUS);
    set(14, VK_BACK);
    set(15, VK_TAB);
    // Evdev codes run along each letter row, so index i of the row maps to 16 + i, e.g. 'E' at
    // index 2 is code 18.
    const char row1[] = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i)
        set(16 + i, row1[i]);
    set(26, VK_OEM_4);
    set(27, VK_OEM_6);
    set(28, VK_RETURN);
    set(29, VK_LCONTROL);
    const char row2[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i)
        set(30 + i, row2[i]);
    set(39, VK_OEM_1);
    set(40, VK_OEM_7);
    set(41, VK_OEM_3);
    set(42, VK_LSHIFT);
    set(43, VK_OEM_5);
    const char row3[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i)
        set(44 + i, row3[i]);
    set(51, VK_OEM_COMMA);
    set(52, VK_OEM_PERIOD);
    set(53, VK_OEM_2);
    set(54, VK_RSHIFT);
    set(55, VK_MULTIPLY);
    set(56, VK_LMENU);
    set(57, VK_SPACE);
    set(58, VK_CAPITAL);
    // F1..F10 sit at 59..68; F11 and F12 are at 87 and 88 further down.
    for (int i = 0; i < 10; ++i)
        set(59 + i, VK_F1 + i);
    set(69, VK_NUMLOCK);
    set(70, VK_SCROLL);
    set(71, VK_NUMPAD0 + 7);
    set(72, VK_NUMPAD0 + 8);
    set(73, VK_NUMPAD0 + 9);
    set(74, VK_SUBTRACT);
    set(75, VK_NUMPAD0 + 4);
    set(76, VK_NUMPAD0 + 5);
    set(77, VK_NUMPAD0 + 6);
    set(78, VK_ADD);
    set(79, VK_NUMPAD0 + 1);
    set(80, VK_NUMPAD0 + 2);
    set(81, VK_NUMPAD0 + 3);
    set(82, VK_NUMPAD0);
    set(83, VK_DECIMAL);
    set(86, VK_OEM_102);
    set(87, VK_F1 + 10);
    set(88, VK_F1 + 11);
    set(96, VK_RETURN); // keypad Enter: Windows reports the main Enter code
    set(97, VK_RCONTROL);
    set(98, VK_DIVIDE);
    set(99, VK_SNAPSHOT);
    set(100, VK_RMENU);
    set(102, VK_HOME);
    set(103, VK_UP);
    set(104, VK_PRIOR);
    set(105, VK_LEFT);
    set(106, VK_RIGHT);
    set(107, VK_END);
    set(108, VK_DOWN);
    set(109, VK_NEXT);
    set(110, VK_INSERT);
    set(111, VK_DELETE);
    set(113, VK_VOLUME_MUTE);
    set(114, VK_VOLUME_DOWN);
    set(115, VK_VOLUME_UP);
    set(119, VK_PAUSE);
    set(125, VK_LWIN);
    set(126, VK_RWIN);
    set(127, VK_APPS);
    set(163, VK_MEDIA_NEXT_TRACK);
    set(164, VK_MEDIA_PLAY_PAUSE);
    set(165, VK_MEDIA_PREV_TRACK);
    set(166, VK_MEDIA_STOP);
    // E.g. code 183 gives VK_F1 + 12 = 0x7C (F13).
    for (int i = 0; i < 12; ++i)
        set(183 + i, VK_F1 + 12 + i); // F13..F24
    return t;
}

// Built once, on first call; the C++ static initialisation is thread-safe.
const std::array<int, kEvdevCount> &evdevTable()
{
    static const std::array<int, kEvdevCount> table = buildEvdevTable();
    return table;
}

// Codes 71-73, 75-77 and 79-83 are the keypad digits and decimal key; 74 and 78 (keypad minus and
// plus) are excluded because Num Lock does not change them.
bool isKeypadDigitKey(int evdev)
{
    return (evdev >= 71 && evdev <= 73) || (evdev >= 75 && evdev <= 77) || (evdev >= 79 && evdev <= 83);
}

// keypadVk is used only when the event has Qt::KeypadModifier.
struct QtRow {
    int qtKey;
    int vk;
    int keypadVk; // code when the key comes from the keypad, 0 = same as vk
};

// Qt key -> Windows virtual key for events without a physical code. Shifted
// symbols map to the key that produces them on a US keyboard, as Windows does.
// clang-format off
const QtRow kQtRows[] = {
    {Qt::Key_Escape, VK_ESCAPE, 0}, {Qt::Key_Tab, VK_TAB, 0}, {Qt::Key_Backtab, VK_TAB, 0},
    {Qt::Key_Backspace, VK_BACK, 0}, {Qt::Key_Return, VK_RETURN, 0}, {Qt::Key_Enter, VK_RETURN, 0},
    {Qt::Key_Insert, VK_INSERT, 0}, {Qt::Key_Delete, VK_DELETE, 0}, {Qt::Key_Pause, VK_PAUSE, 0},
    {Qt::Key_Print, VK_SNAPSHOT, 0}, {Qt::Key_SysReq, VK_SNAPSHOT, 0}, {Qt::Key_Clear, VK_CLEAR, 0},
    {Qt::Key_Home, VK_HOME, 0}, {Qt::Key_End, VK_END, 0}, {Qt::Key_Left, VK_LEFT, 0},
    {Qt::Key_Up, VK_UP, 0}, {Qt::Key_Right, VK_RIGHT, 0}, {Qt::Key_Down, VK_DOWN, 0},
    {Qt::Key_PageUp, VK_PRIOR, 0}, {Qt::Key_PageDown, VK_NEXT, 0},
    {Qt::Key_Shift, VK_SHIFT, 0}, {Qt::Key_Control, VK_CONTROL, 0}, {Qt::Key_Alt, VK_MENU, 0},
    {Qt::Key_AltGr, VK_MENU, 0}, {Qt::Key_Meta, VK_LWIN, 0}, {Qt::Key_Super_L, VK_LWIN, 0},
    {Qt::Key_Super_R, VK_RWIN, 0}, {Qt::Key_Menu, VK_APPS, 0},
    {Qt::Key_CapsLock, VK_CAPITAL, 0}, {Qt::Key_NumLock, VK_NUMLOCK, 0},
    {Qt::Key_ScrollLock, VK_SCROLL, 0}, {Qt::Key_Space, VK_SPACE, 0},
    {Qt::Key_Exclam, '1', 0}, {Qt::Key_At, '2', 0}, {Qt::Key_NumberSign, '3', 0},
    {Qt::Key_Dollar, '4', 0}, {Qt::Key_Percent, '5', 0}, {Qt::Key_AsciiCircum, '6', 0},
    {Qt::Key_Ampersand, '7', 0}, {Qt::Key_Asterisk, '8', VK_MULTIPLY}, {Qt::Key_ParenLeft, '9', 0},
    {Qt::Key_ParenRight, '0', 0}, {Qt::Key_Underscore, VK_OEM_MINUS, 0}, {Qt::Key_Minus, VK_OEM_MINUS, VK_SUBTRACT},
    {Qt::Key_Plus, VK_OEM_PLUS, VK_ADD}, {Qt::Key_Equal, VK_OEM_PLUS, 0},
    {Qt::Key_BracketLeft, VK_OEM_4, 0}, {Qt::Key_BraceLeft, VK_OEM_4, 0},
    {Qt::Key_BracketRight, VK_OEM_6, 0}, {Qt::Key_BraceRight, VK_OEM_6, 0},
    {Qt::Key_Backslash, VK_OEM_5, 0}, {Qt::Key_Bar, VK_OEM_5, 0},
    {Qt::Key_Semicolon, VK_OEM_1, 0}, {Qt::Key_Colon, VK_OEM_1, 0},
    {Qt::Key_Apostrophe, VK_OEM_7, 0}, {Qt::Key_QuoteDbl, VK_OEM_7, 0},
    {Qt::Key_QuoteLeft, VK_OEM_3, 0}, {Qt::Key_AsciiTilde, VK_OEM_3, 0},
    {Qt::Key_Comma, VK_OEM_COMMA, 0}, {Qt::Key_Less, VK_OEM_COMMA, 0},
    {Qt::Key_Period, VK_OEM_PERIOD, VK_DECIMAL}, {Qt::Key_Greater, VK_OEM_PERIOD, 0},
    {Qt::Key_Slash, VK_OEM_2, VK_DIVIDE}, {Qt::Key_Question, VK_OEM_2, 0},
    {Qt::Key_VolumeMute, VK_VOLUME_MUTE, 0}, {Qt::Key_VolumeDown, VK_VOLUME_DOWN, 0},
    {Qt::Key_VolumeUp, VK_VOLUME_UP, 0}, {Qt::Key_MediaPlay, VK_MEDIA_PLAY_PAUSE, 0},
    {Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE, 0}, {Qt::Key_MediaStop, VK_MEDIA_STOP, 0},
    {Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK, 0}, {Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK, 0},
};
// clang-format on

int fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Letters, digits and F-keys are contiguous in both Qt and Windows, so an offset suffices,
    // e.g. Qt::Key_7 on the keypad gives VK_NUMPAD0 + 7 = 0x67. Other keys are searched linearly
    // in kQtRows, and an unknown key gives 0.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (keypad ? int(VK_NUMPAD0) : int('0')) + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + (qtKey - Qt::Key_F1);
    for (const QtRow &row : kQtRows)
        if (row.qtKey == qtKey)
            return (keypad && row.keypadVk) ? row.keypadVk : row.vk;
    return 0;
}

// Generic code of a sided modifier; other codes unchanged.
int unsided(int vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// Sided code of a generic modifier, left when the side is unknown.
int sidedDefault(int vk, int qtKey)
{
    // AltGr is the right Alt key, so only it is sided right; any other generic modifier defaults
    // to left.
    switch (vk) {
    case VK_SHIFT:
        return VK_LSHIFT;
    case VK_CONTROL:
        return VK_LCONTROL;
    case VK_MENU:
        return qtKey == Qt::Key_AltGr ? VK_RMENU : VK_LMENU;
    default:
        return vk;
    }
}

// Windows: modifier sides from the scan code (bit 8 = extended key).
int sidedFromWindowsScanCode(int vk, quint32 scanCode)
{
    // 0x2A/0x36 are left/right Shift; 0x1D and 0x38 are Ctrl and Alt, with 0x100 added for the
    // right-hand key. Any other scan code returns vk as it came, generic modifier codes included.
    switch (scanCode) {
    case 0x2A:
        return VK_LSHIFT;
    case 0x36:
        return VK_RSHIFT;
    case 0x1D:
        return VK_LCONTROL;
    case 0x11D:
        return VK_RCONTROL;
    case 0x38:
        return VK_LMENU;
    case 0x138:
        return VK_RMENU;
    default:
        return vk;
    }
}

// The sided code from the physical key, or -1 when the physical code says nothing.
int fromXkbKeycode(const KeyInput &key)
{
    // XKB keycode = evdev + 8, so only keycodes 8..202 have an entry, e.g. keycode 38 is evdev 30,
    // 'A'.
    if (key.nativeScanCode < 8 || key.nativeScanCode - 8 >= quint32(kEvdevCount))
        return -1;
    const int evdev = int(key.nativeScanCode - 8);
    const int vk = evdevTable()[size_t(evdev)];
    if (vk == 0)
        return -1;
    // Keypad digits become navigation keys when Num Lock is off; the Qt key tells which.
    if (isKeypadDigitKey(evdev)) {
        // With Num Lock off, keypad 7 arrives as Qt::Key_Home, and fromQtKey gives VK_HOME.
        // NoModifier keeps the navigation code from being swapped for a keypad code. A digit,
        // period or comma keeps the table's keypad code.
        const bool digit = (key.qtKey >= Qt::Key_0 && key.qtKey <= Qt::Key_9) || key.qtKey == Qt::Key_Period ||
                           key.qtKey == Qt::Key_Comma;
        if (!digit && key.qtKey != 0) {
            const int nav = fromQtKey(key.qtKey, Qt::NoModifier);
            if (nav)
                return nav;
        }
    }
    return vk;
}

// Native codes that are missing, zero or outside one byte fall through to the Qt key, where
// sidedDefault makes generic modifiers left.
int sidedCode(const KeyInput &key, NativeKind kind)
{
    switch (kind) {
    case NativeKind::WindowsVirtualKey:
        if (key.nativeVirtualKey != 0 && key.nativeVirtualKey <= 0xFF)
            return sidedFromWindowsScanCode(int(key.nativeVirtualKey), key.nativeScanCode);
        break;
    case NativeKind::XkbKeycode: {
        const int vk = fromXkbKeycode(key);
        if (vk >= 0)
            return vk;
        break;
    }
    case NativeKind::None:
        break;
    }
    return sidedDefault(fromQtKey(key.qtKey, key.modifiers), key.qtKey);
}

} // namespace

// Names are Qt platform plugin names; the prefix test also accepts variants such as "wayland-egl".
NativeKind nativeKindForPlatform(const QString &platformName)
{
    if (platformName == QLatin1String("windows"))
        return NativeKind::WindowsVirtualKey;
    if (platformName == QLatin1String("xcb") || platformName.startsWith(QLatin1String("wayland")) ||
        platformName == QLatin1String("eglfs") || platformName == QLatin1String("linuxfb"))
        return NativeKind::XkbKeycode;
    return NativeKind::None;
}

NativeKind currentNativeKind() { return nativeKindForPlatform(QGuiApplication::platformName()); }

// A null event gives an all-zero KeyInput, which maps to 0 for every kind.
KeyInput keyInputFromEvent(const QKeyEvent *event)
{
    KeyInput key;
    if (!event)
        return key;
    key.qtKey = event->key();
    key.modifiers = event->modifiers();
    key.nativeScanCode = event->nativeScanCode();
    key.nativeVirtualKey = event->nativeVirtualKey();
    return key;
}

int sidedVirtualKey(const KeyInput &key, NativeKind kind) { return sidedCode(key, kind); }

// On Windows the native code is returned unchanged, so modifiers stay as Windows reported them.
// Other kinds fold sides back, e.g. evdev 54 gives VK_RSHIFT and then VK_SHIFT.
int virtualKey(const KeyInput &key, NativeKind kind)
{
    if (kind == NativeKind::WindowsVirtualKey && key.nativeVirtualKey != 0 && key.nativeVirtualKey <= 0xFF)
        return int(key.nativeVirtualKey);
    return unsided(sidedCode(key, kind));
}

// Unlike unsided, this also pairs the Windows keys and keeps the sided form.
int leftKeyOf(int vk)
{
    switch (vk) {
    case VK_RSHIFT:
        return VK_LSHIFT;
    case VK_RCONTROL:
        return VK_LCONTROL;
    case VK_RMENU:
        return VK_LMENU;
    case VK_RWIN:
        return VK_LWIN;
    default:
        return vk;
    }
}

// Each call queries the platform name again through currentNativeKind.
int virtualKey(const QKeyEvent *event) { return virtualKey(keyInputFromEvent(event), currentNativeKind()); }

int sidedVirtualKey(const QKeyEvent *event) { return sidedVirtualKey(keyInputFromEvent(event), currentNativeKind()); }

} // namespace KxKeyMap
