#pragma once
// The numbered warnings: for each type its UI texts (title, message, buttons),
// its layout extras and what OK and Cancel do. One table for every front end:
// the window shows a row as a dialog, kxctl prints its title and message.
#include <QList>
#include <QString>

namespace WarningCatalogue {

// What OK does, by type.
enum class OkAction {
    None,
    ResetMouse,
    OpenDownloadLink,
    UploadConfig,
    QuitUser,
    StartDownload,
    UpdateButtonEnable,
    OpenMouseAgain,
    ExitSoftware,
    ShowUpdateWidget,
    GetProfileAgain,
    GoToMatchCodePage,
    DownloadAndUpdateFirmware,
    GoToSupport,
    SaveProfileToConfig1,
    UpdateFirmwareNow,
    UpdateFirmwareNowRoroz,
    RestartSoftware,
};

// What Cancel does besides closing, by type.
enum class CancelAction { None, SaveRemind, GetProfileAgain, RecoverConfig1 };

// How a warning is answered.
enum class Kind {
    Notice,   // information: one button (OK or Close); Escape answers it
    Question, // OK and a way to decline (Cancel, Later, Close); Escape declines
};

enum Extra : unsigned {
    RemindBox = 1u << 1,  // "don't remind me again" check box
    WakeUpLink = 1u << 2, // wake-up link when the mouse is reached through its receiver
    TitleHidden = 1u << 3,
    // OK leads into the firmware update: hidden while this version has none.
    OkNeedsFirmwareUpdate = 1u << 4,
    // The website button in place of OK, once the support page exists.
    WebsiteButton = 1u << 5,
};

// One catalogue row. Text fields are UI text numbers; 0 = keep the default
// (empty title or message, OK 116, Cancel 117).
struct WarningRow {
    int type;
    Kind kind;
    int title;
    int message;
    int ok;
    int cancel;
    unsigned extras;
    OkAction okAction;
    CancelAction cancelAction;
    int messageForTypes4And6; // replaces `message` while the mouse type is 4 or 6
    int messageWithoutOk;     // replaces `message` while OK is hidden (it names the button)
};

// The row of a type; null for a type the catalogue does not know.
const WarningRow *findRow(int type);
// Every type of the catalogue, in ascending order.
QList<int> allTypes();
// Whether the row's OK button, or its website button, leads anywhere in this
// version (see model/features.h).
bool okShown(const WarningRow &row);
bool websiteShown(const WarningRow &row);
// The message a row shows for the mouse type, in the button layout of this version.
// websiteAvailable false: there is no website to point to (none configured, or a
// front end without the website button), and a message that sends the user
// there says it without (the receiver mismatch).
int messageText(const WarningRow &row, int mouseType, bool websiteAvailable = true);
// "Title: message" of a type in the loaded language (the message variant of the
// mouse type where the row has one); empty for an unknown type.
QString warningText(int type, int mouseType = 0, bool websiteAvailable = true);

} // namespace WarningCatalogue
