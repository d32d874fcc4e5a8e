#pragma once
// Keyboard events to Windows virtual-key codes. Keys travel through the whole
// program (key assignments, macros, the device tables) as Windows virtual-key
// codes, but only Windows hands them to us directly: on X11 and Wayland the
// "native virtual key" of a Qt key event is an X keysym, and synthetic events
// carry no native codes at all. Every place that reads a key from the keyboard
// goes through this one mapping.
//
// Where a physical key code is available (XKB keycode = Linux evdev code + 8)
// the key is mapped by its position on a US keyboard, as the mouse itself
// sends keyboard usages by position; otherwise the Qt key is mapped.
#include <QString>
#include <Qt>

class QKeyEvent;

namespace KxKeyMap {

// What the native codes of a key event mean on a platform.
enum class NativeKind {
    WindowsVirtualKey, // nativeVirtualKey() is the Windows code, nativeScanCode() the scan code (+0x100 extended)
    XkbKeycode,        // nativeScanCode() is an XKB keycode (evdev code + 8)
    None,              // no usable native codes (offscreen, synthetic events, other systems)
};

NativeKind nativeKindForPlatform(const QString &platformName);
// The kind of the running GUI platform.
NativeKind currentNativeKind();

struct KeyInput {
    int qtKey = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    quint32 nativeScanCode = 0;
    quint32 nativeVirtualKey = 0;
};

KeyInput keyInputFromEvent(const QKeyEvent *event);

// The code a Windows key-down message would carry: generic 0x10 / 0x11 / 0x12
// for Shift, Ctrl and Alt, 0x5B / 0x5C for the Windows keys. 0 = no code.
int virtualKey(const KeyInput &key, NativeKind kind);
// As above, but Shift, Ctrl and Alt told apart by side (0xA0..0xA5), as
// recorded macros store them. A side that cannot be known counts as left.
int sidedVirtualKey(const KeyInput &key, NativeKind kind);

// The left key of a sided modifier (0xA1 -> 0xA0, 0xA3 -> 0xA2, 0xA5 -> 0xA4,
// 0x5C -> 0x5B); other codes unchanged.
int leftKeyOf(int vk);

// Shorthands for a live event on the running platform.
int virtualKey(const QKeyEvent *event);
int sidedVirtualKey(const QKeyEvent *event);

} // namespace KxKeyMap
