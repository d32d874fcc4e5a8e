// Key events to Windows virtual-key codes on every kind of platform.
#include "platform/keymap.h"

#include <QKeyEvent>
#include <QtTest>

using namespace KxKeyMap;

Q_DECLARE_METATYPE(KxKeyMap::NativeKind)
Q_DECLARE_METATYPE(KxKeyMap::KeyInput)

namespace {
// Builds a KeyInput holding only the Qt key and modifiers, with the native fields at KeyInput's
// defaults. These inputs carry no native codes, so only the Qt key can decide.
KeyInput qtKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    KeyInput k;
    k.qtKey = key;
    k.modifiers = mods;
    return k;
}
// An X11 / Wayland event: XKB keycode = evdev code + 8; the keysym is irrelevant.
KeyInput xkb(int evdev, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    KeyInput k = qtKey(key, mods);
    k.nativeScanCode = quint32(evdev + 8);
    // The expected results must therefore come from the scan code or the Qt key, never from this
    // field.
    k.nativeVirtualKey = 0xFFFFu; // a keysym, not a key code
    return k;
}
// Builds a Windows event with the given virtual-key and scan codes. The Qt key defaults to 0, so
// in most rows the native codes alone must give the answer.
KeyInput windows(int vk, int scan, int key = 0)
{
    KeyInput k = qtKey(key);
    k.nativeVirtualKey = quint32(vk);
    k.nativeScanCode = quint32(scan);
    return k;
}
} // namespace

class TestKeyMap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The platform plugin name decides which native field is read. "windows" uses virtual keys,
    // while "xcb" and "wayland-egl" use XKB keycodes. "offscreen" and "cocoa" give None, so only
    // the Qt key counts there.
    void platformKinds()
    {
        QCOMPARE(nativeKindForPlatform("windows"), NativeKind::WindowsVirtualKey);
        QCOMPARE(nativeKindForPlatform("xcb"), NativeKind::XkbKeycode);
        QCOMPARE(nativeKindForPlatform("wayland-egl"), NativeKind::XkbKeycode);
        QCOMPARE(nativeKindForPlatform("offscreen"), NativeKind::None);
        QCOMPARE(nativeKindForPlatform("cocoa"), NativeKind::None);
    }

    // Each row gives an input, the native kind to read it with, the expected virtualKey result and
    // the expected sidedVirtualKey result. The two differ only for Shift, Ctrl, Alt and AltGr.
    // There virtualKey gives the shared code 0x10, 0x11 or 0x12, and sidedVirtualKey gives the
    // left or right code from 0xA0 to 0xA5.
    void codes_data()
    {
        QTest::addColumn<KeyInput>("input");
        QTest::addColumn<NativeKind>("kind");
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("sided");

        const auto none = NativeKind::None;
        QTest::newRow("qt A") << qtKey(Qt::Key_A) << none << 0x41 << 0x41;
        QTest::newRow("qt 7") << qtKey(Qt::Key_7) << none << 0x37 << 0x37;
        // The keypad modifier picks the keypad codes: keypad 7 is 0x67 instead of 0x37, and keypad
        // minus is 0x6D instead of 0xBD.
        QTest::newRow("qt keypad 7") << qtKey(Qt::Key_7, Qt::KeypadModifier) << none << 0x67 << 0x67;
        // A shifted symbol maps back to the key that typed it: '!' with Shift is the 1 key, 0x31.
        QTest::newRow("qt shifted 1 is the 1 key") << qtKey(Qt::Key_Exclam, Qt::ShiftModifier) << none << 0x31 << 0x31;
        QTest::newRow("qt keypad minus") << qtKey(Qt::Key_Minus, Qt::KeypadModifier) << none << 0x6D << 0x6D;
        QTest::newRow("qt minus") << qtKey(Qt::Key_Minus) << none << 0xBD << 0xBD;
        QTest::newRow("qt return") << qtKey(Qt::Key_Return) << none << 0x0D << 0x0D;
        QTest::newRow("qt escape") << qtKey(Qt::Key_Escape) << none << 0x1B << 0x1B;
        QTest::newRow("qt tab") << qtKey(Qt::Key_Tab) << none << 0x09 << 0x09;
        // Backtab, which Qt reports for Shift+Tab, is still the Tab key 0x09.
        QTest::newRow("qt backtab") << qtKey(Qt::Key_Backtab, Qt::ShiftModifier) << none << 0x09 << 0x09;
        QTest::newRow("qt shift") << qtKey(Qt::Key_Shift) << none << 0x10 << 0xA0;
        QTest::newRow("qt control") << qtKey(Qt::Key_Control) << none << 0x11 << 0xA2;
        QTest::newRow("qt alt") << qtKey(Qt::Key_Alt) << none << 0x12 << 0xA4;
        // Even with no native code, AltGr gives the right Alt code 0xA5 as its sided value.
        QTest::newRow("qt altgr") << qtKey(Qt::Key_AltGr) << none << 0x12 << 0xA5;
        QTest::newRow("qt meta") << qtKey(Qt::Key_Meta) << none << 0x5B << 0x5B;
        QTest::newRow("qt F12") << qtKey(Qt::Key_F12) << none << 0x7B << 0x7B;
        QTest::newRow("qt page down") << qtKey(Qt::Key_PageDown) << none << 0x22 << 0x22;
        // A Qt key with no mapping gives 0 from both functions.
        QTest::newRow("qt unknown") << qtKey(Qt::Key_Launch0) << none << 0 << 0;

        const auto x = NativeKind::XkbKeycode;
        // The scan code 38 (evdev 30) picks the key, since the virtual-key field holds only a
        // keysym.
        QTest::newRow("x11 A") << xkb(30, Qt::Key_A) << x << 0x41 << 0x41;
        QTest::newRow("x11 shift+1 still the 1 key") << xkb(2, Qt::Key_Exclam, Qt::ShiftModifier) << x << 0x31 << 0x31;
        // The side comes from the keycode. Evdev 42 is left Shift and 54 right Shift; likewise 29
        // and 97 for Ctrl, 56 and 100 for Alt, and 125 and 126 for the Windows keys.
        QTest::newRow("x11 left shift") << xkb(42, Qt::Key_Shift) << x << 0x10 << 0xA0;
        QTest::newRow("x11 left ctrl") << xkb(29, Qt::Key_Control) << x << 0x11 << 0xA2;
        QTest::newRow("x11 left alt") << xkb(56, Qt::Key_Alt) << x << 0x12 << 0xA4;
        QTest::newRow("x11 keypad plus apart from the main plus")
            << xkb(78, Qt::Key_Plus, Qt::KeypadModifier) << x << 0x6B << 0x6B;
        QTest::newRow("x11 F5") << xkb(63, Qt::Key_F5) << x << 0x74 << 0x74;
        QTest::newRow("x11 home") << xkb(102, Qt::Key_Home) << x << 0x24 << 0x24;
        // Without a key code (Wayland's synthetic keys) no side is known: the left key.
        QTest::newRow("no key code: right ctrl counts as left") << qtKey(Qt::Key_Control) << x << 0x11 << 0xA2;
        QTest::newRow("x11 right shift") << xkb(54, Qt::Key_Shift) << x << 0x10 << 0xA1;
        QTest::newRow("x11 right ctrl") << xkb(97, Qt::Key_Control) << x << 0x11 << 0xA3;
        QTest::newRow("x11 right alt") << xkb(100, Qt::Key_AltGr) << x << 0x12 << 0xA5;
        QTest::newRow("x11 left win") << xkb(125, Qt::Key_Meta) << x << 0x5B << 0x5B;
        QTest::newRow("x11 right win") << xkb(126, Qt::Key_Meta) << x << 0x5C << 0x5C;
        QTest::newRow("x11 return") << xkb(28, Qt::Key_Return) << x << 0x0D << 0x0D;
        // Keypad Enter shares 0x0D with the main Return key.
        QTest::newRow("x11 keypad enter") << xkb(96, Qt::Key_Enter, Qt::KeypadModifier) << x << 0x0D << 0x0D;
        // The same keycode 79 gives 0x61 with Key_1 and 0x23 with Key_End. The Qt key therefore
        // decides here, and the Num Lock state shows through.
        QTest::newRow("x11 keypad 1, num lock on") << xkb(79, Qt::Key_1, Qt::KeypadModifier) << x << 0x61 << 0x61;
        QTest::newRow("x11 keypad 1, num lock off") << xkb(79, Qt::Key_End, Qt::KeypadModifier) << x << 0x23 << 0x23;
        QTest::newRow("x11 keypad dot, num lock off")
            << xkb(83, Qt::Key_Delete, Qt::KeypadModifier) << x << 0x2E << 0x2E;
        QTest::newRow("x11 grave") << xkb(41, Qt::Key_QuoteLeft) << x << 0xC0 << 0xC0;
        QTest::newRow("x11 apostrophe") << xkb(40, Qt::Key_Apostrophe) << x << 0xDE << 0xDE;
        QTest::newRow("x11 print") << xkb(99, Qt::Key_Print) << x << 0x2C << 0x2C;
        QTest::newRow("x11 F11") << xkb(87, Qt::Key_F11) << x << 0x7A << 0x7A;
        // A keycode outside the known set falls back to the Qt key, so 240 with Key_B gives 0x42.
        QTest::newRow("x11 unknown keycode falls back to Qt key") << xkb(240, Qt::Key_B) << x << 0x42 << 0x42;
        QTest::newRow("x11 synthetic event without keycode") << qtKey(Qt::Key_C) << x << 0x43 << 0x43;

        const auto w = NativeKind::WindowsVirtualKey;
        // On Windows the virtual key is used as it comes. Only the sided code needs the scan code:
        // 0x2A against 0x36 for Shift, and 0x11D and 0x138 for the right Ctrl and right Alt.
        QTest::newRow("win A") << windows(0x41, 0x1E) << w << 0x41 << 0x41;
        QTest::newRow("win left shift") << windows(0x10, 0x2A) << w << 0x10 << 0xA0;
        QTest::newRow("win right shift") << windows(0x10, 0x36) << w << 0x10 << 0xA1;
        QTest::newRow("win right ctrl (extended)") << windows(0x11, 0x11D) << w << 0x11 << 0xA3;
        QTest::newRow("win right alt (extended)") << windows(0x12, 0x138) << w << 0x12 << 0xA5;
        // Zero in both native fields means no native data, so Key_D decides and gives 0x44.
        QTest::newRow("win no native code") << windows(0, 0, Qt::Key_D) << w << 0x44 << 0x44;
    }
    void codes()
    {
        QFETCH(KeyInput, input);
        QFETCH(NativeKind, kind);
        QFETCH(int, vk);
        QFETCH(int, sided);
        QCOMPARE(virtualKey(input, kind), vk);
        QCOMPARE(sidedVirtualKey(input, kind), sided);
    }

    // leftKeyOf turns each right-side code into its left partner: 0xA1 to 0xA0, 0xA3 to 0xA2, 0xA5
    // to 0xA4 and 0x5C to 0x5B. Left keys and ordinary keys come back unchanged.
    void leftKeys()
    {
        QCOMPARE(leftKeyOf(0xA1), 0xA0);
        QCOMPARE(leftKeyOf(0xA3), 0xA2);
        QCOMPARE(leftKeyOf(0xA5), 0xA4);
        QCOMPARE(leftKeyOf(0x5C), 0x5B);
        QCOMPARE(leftKeyOf(0xA2), 0xA2);
        QCOMPARE(leftKeyOf(0x41), 0x41);
    }

    void liveEventOnThisPlatform()
    {
        // Offscreen events carry no native codes: the Qt key decides.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // These overloads take a QKeyEvent and read the native codes from the event. The
        // constructor used here sets none.
        QCOMPARE(virtualKey(&e), 0x09);
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(virtualKey(&shift), 0x10);
        // With no native code to give a side, Shift counts as the left key, 0xA0.
        QCOMPARE(sidedVirtualKey(&shift), 0xA0);
    }
};

// QTEST_MAIN creates a GUI application rather than a bare core one, so the key events are built
// inside a running GUI application.
QTEST_MAIN(TestKeyMap)
#include "tst_keymap.moc"
