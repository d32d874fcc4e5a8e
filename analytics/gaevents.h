#pragma once
// The words of the usage events: every category, action, screen and outcome a
// page reports is one entry here, so the statistics stay comparable however a
// page is reworded. The texts go out as they are (the collected data have
// always used them); the comment gives each one's meaning.
//
// Two kinds of events:
//   button   category UiCategory, action = caption + ButtonSuffix, label = the page's screen
//   outcome  category OperationCategory, action = operation [+ "_" + Success/Failure], label = detail
// Screen views (page switches) carry the page's caption, not one of these.
#include <QString>

namespace Ga {
enum Text {
    UiCategory,        // "UI事件": user-interface event
    OperationCategory, // "操作事件": operation event
    ButtonSuffix,      // "按钮": button (suffix of button actions)
    Success,           // "成功": success
    Failure,           // "失败": failure
    // screens (labels of button events)
    ScreenMouse,         // mouse page
    ScreenNormal,        // main settings
    ScreenComputer,      // computer
    ScreenMacro,         // macros
    ScreenCloud,         // cloud page
    ScreenMatchCode,     // receiver pairing
    ScreenWarningPrefix, // "Warning_" + the warning's title
    ScreenUser,          // account
    ScreenLight,         // lighting page
    ScreenDraw,          // screen image editor
    ScreenSupport,       // support page
    ScreenUpdate,        // firmware update dialog
    ScreenNotice,        // "提示": view of the warning dialogs
    // actions
    Login,                  // log in
    Register,               // register
    ChangePassword,         // change password
    SendCode,               // send verification code to e-mail
    VerifyRecovery,         // verify for password recovery
    Remap,                  // remap button
    RemapKey,               // remap button to an ordinary key
    RemapMacro,             // remap button to a macro
    RemapFunction,          // remap button to a basic function
    Key,                    // key
    CpiPrefix,              // change CPI (prefix)
    CpiSlider,              // change CPI with the slider
    CpiSpinBox,             // change CPI with the number box
    ReportRate,             // change USB report rate
    PointerSpeed,           // change pointer speed
    WheelSpeed,             // change wheel speed
    Colour,                 // change colour
    LightMode,              // change lighting mode
    LightBrightness,        // change steady-light brightness
    BreathSpeed,            // change breathing speed
    AddMacroEventPrefix,    // add macro event (prefix)
    ModifyMacroEventPrefix, // modify macro event (prefix)
    MacroPlayType,          // choose macro playback type
    Delay,                  // delay
    Coordinates,            // coordinates
    Drawing,                // drawing operation (screen image editor)
    SetScreen,              // set screen (image)
    NewMacro,               // create a macro
    DeleteMacro,            // delete a macro
    StartRecording,         // start recording a macro
    StopRecording,          // stop recording a macro
    Minimise,               // the window's minimise button
    Close,                  // a close button
    CheckUpdate,            // look for a newer firmware (support page)
    Website,                // open the maker's website (support page)
    UpdateFirmware,         // flash the firmware (update dialog)
    OpenUpdaterFolder,      // open the folder of the maker's updater (update dialog)
    CloudUpload,            // back up the configurations to the cloud
    CloudDownload,          // restore the configurations from the cloud
    // the device session's own events
    DeviceOpen,           // "Open": opening a mouse begins
    DeviceOpenFailed,     // "OpenFailed": it could not be opened
    DeviceOpened,         // "Opened": it is open
    ReceiverMismatch,     // "ReceiverMismatch": a receiver paired with another model
    DeviceRead,           // "Read": its configuration was read
    DeviceReset,          // "Reset": factory reset
    DeviceReadWriteError, // "ReadWriteError": a read or write failed
    Paired,               // "Paired": receiver pairing succeeded
    PairingFailed,        // "PairingFailed": receiver pairing failed
    Empty,                // no text
    TextCount
};

// The text of an entry.
QString text(Text id);
// A button event's action: the caption followed by ButtonSuffix.
QString buttonAction(const QString &caption);
// An operation with its outcome: "<operation>_成功" or "<operation>_失败".
QString outcomeAction(const QString &operation, bool ok);
// The outcome alone, as the label of an operation event.
QString outcome(bool ok);
} // namespace Ga
