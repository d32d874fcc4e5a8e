#include "storage/warningcatalogue.h"

#include "model/features.h"
#include "model/mousetype.h"
#include "storage/language.h"

namespace WarningCatalogue {
namespace {

// clang-format off
// The last two columns: the message on mouse types 4 and 6, and the message
// while OK is hidden (0: the usual one).
const WarningRow kCatalogue[] = {
    // type kind         title msg  ok   cancel extras                     OK action                            Cancel action
    {0,   Kind::Question, 1,   2,   0,   0,   0,                          OkAction::ResetMouse,                CancelAction::None, 0, 0},
    {1,   Kind::Question, 40,  41,  42,  43,  RemindBox,                  OkAction::OpenDownloadLink,          CancelAction::SaveRemind, 0, 0},
    {2,   Kind::Question, 3,   4,   0,   0,   0,                          OkAction::UploadConfig,              CancelAction::None, 0, 0},
    {3,   Kind::Question, 5,   6,   0,   0,   0,                          OkAction::QuitUser,                  CancelAction::None, 0, 0},
    {4,   Kind::Question, 7,   8,   0,   0,   0,                          OkAction::StartDownload,             CancelAction::None, 0, 0},
    {5,   Kind::Notice,   9,   10,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {6,   Kind::Notice,   13,  14,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {7,   Kind::Notice,   35,  36,  0,   0,   0,                          OkAction::UpdateButtonEnable,        CancelAction::None, 0, 0},
    {8,   Kind::Notice,   37,  38,  39,  0,   0,                          OkAction::OpenMouseAgain,            CancelAction::None, 0, 0},
    {9,   Kind::Notice,   25,  26,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {10,  Kind::Notice,   11,  12,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {11,  Kind::Notice,   15,  16,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {14,  Kind::Notice,   83,  84,  277, 0,   0,                          OkAction::ExitSoftware,              CancelAction::None, 0, 0},
    {15,  Kind::Notice,   17,  18,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {16,  Kind::Notice,   19,  20,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {17,  Kind::Notice,   21,  22,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {18,  Kind::Notice,   87,  88,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {19,  Kind::Notice,   23,  24,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {20,  Kind::Notice,   29,  30,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {22,  Kind::Notice,   27,  28,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {23,  Kind::Notice,   31,  32,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {24,  Kind::Notice,   33,  34,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {25,  Kind::Question, 44,  45,  116, 0,   0,                          OkAction::ShowUpdateWidget,          CancelAction::None, 0, 0},
    {26,  Kind::Question, 46,  47,  277, 278, 0,                          OkAction::ShowUpdateWidget,          CancelAction::None, 0, 0},
    {27,  Kind::Notice,   48,  49,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {28,  Kind::Notice,   50,  51,  0,   0,   0,                          OkAction::QuitUser,                  CancelAction::None, 0, 0},
    {29,  Kind::Notice,   52,  53,  279, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {30,  Kind::Notice,   54,  55,  279, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // Pairing failed: closing returns to the main settings page; the program goes on.
    {31,  Kind::Notice,   56,  57,  279, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // Communication failed: Retry reads the profile again; Close leaves it.
    {32,  Kind::Question, 58,  59,  60,  279, WakeUpLink,                OkAction::GetProfileAgain,           CancelAction::None, 0, 0},
    {33,  Kind::Question, 63,  64,  65,  279, 0,                          OkAction::GoToMatchCodePage,         CancelAction::GetProfileAgain, 0, 0},
    {34,  Kind::Question, 73,  74,  277, 278, 0,                          OkAction::DownloadAndUpdateFirmware, CancelAction::None, 0, 0},
    {35,  Kind::Question, 75,  76,  277, 278, 0,                          OkAction::GoToSupport,               CancelAction::None, 0, 0},
    // The mouse has to be reconnected by hand; the only answer is Close.
    {36,  Kind::Notice,   61,  62,  279, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {37,  Kind::Notice,   67,  346, 279, 0,   0,                          OkAction::None,                      CancelAction::None, 68, 0},
    {38,  Kind::Question, 69,  70,  71,  72,  0,                          OkAction::SaveProfileToConfig1,      CancelAction::RecoverConfig1, 0, 0},
    {39,  Kind::Question, 77,  78,  79,  80,  0,                          OkAction::UpdateFirmwareNow,         CancelAction::None, 0, 0},
    {40,  Kind::Notice,   81,  82,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // Before a firmware update; Close declines it.
    {41,  Kind::Question, 0,   85,  86,  279, TitleHidden | OkNeedsFirmwareUpdate,
                                                          OkAction::UpdateFirmwareNowRoroz,    CancelAction::None, 0, 381},
    {43,  Kind::Notice,   95,  96,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // Receiver mismatch: the website button once the support page exists, else Close.
    {44,  Kind::Notice,   89,  90,  279, 0,   WebsiteButton,              OkAction::None,                      CancelAction::None, 0, 0},
    {45,  Kind::Notice,   91,  92,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {46,  Kind::Notice,   93,  94,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // Close: the need-device cover comes back instead of a restart.
    {47,  Kind::Question, 347, 348, 347, 279, 0,                          OkAction::RestartSoftware,           CancelAction::None, 0, 0},
    // Screen mode on too old a firmware: Update leads into the firmware update, once there is one.
    {48,  Kind::Question, 353, 354, 353, 355, OkNeedsFirmwareUpdate,      OkAction::ShowUpdateWidget,          CancelAction::None, 0, 430},
    {49,  Kind::Notice,   349, 350, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {50,  Kind::Notice,   351, 352, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {51,  Kind::Notice,   351, 360, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // The manual software check: Cancel keeps the box's choice as type 1 does.
    {52,  Kind::Question, 40,  41,  42,  43,  RemindBox,                  OkAction::OpenDownloadLink,          CancelAction::SaveRemind, 0, 0},
    {53,  Kind::Notice,   369, 370, 116, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // Another language was chosen: it is loaded at start, so offer the restart.
    {55,  Kind::Question, 582, 583, 584, 355, 0,                          OkAction::RestartSoftware,           CancelAction::None, 0, 0},
    // Refusals, not wire failures: a change the family has no word for, a
    // record that fails its checksum (not sent), a configuration file that may
    // not be written.
    {60,  Kind::Notice,   610, 611, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {61,  Kind::Notice,   612, 613, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    {62,  Kind::Notice,   614, 615, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // The screen editor's picture is on the mouse (the editor has closed by then).
    {74,  Kind::Notice,   744, 745, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0, 0},
    // Closing the screen editor with a drawing not sent: OK throws it away (the editor acts on it).
    {75,  Kind::Question, 750, 751, 752, 278, 0,                          OkAction::None,                      CancelAction::None, 0, 0},
};
// clang-format on

} // namespace

QList<int> allTypes()
{
    QList<int> types;
    for (const WarningRow &row : kCatalogue)
        types << row.type;
    return types;
}

bool okShown(const WarningRow &row)
{
    if ((row.extras & OkNeedsFirmwareUpdate) && !Features::kFirmwareUpdate)
        return false;
    return !websiteShown(row);
}

int messageText(const WarningRow &row, int mouseType, bool websiteAvailable)
{
    // The receiver-mismatch text points to the website: not where there is none.
    constexpr int kReceiverMismatch = 44;
    constexpr int kReceiverMismatchWithoutWebsite = 747;
    if (row.type == kReceiverMismatch && !websiteAvailable)
        return kReceiverMismatchWithoutWebsite;
    if (row.messageWithoutOk && !okShown(row))
        return row.messageWithoutOk;
    if (row.messageForTypes4And6 && isVO410Zeries(mouseType))
        return row.messageForTypes4And6;
    return row.message;
}

bool websiteShown(const WarningRow &row) { return (row.extras & WebsiteButton) && Features::kSupportPage; }

const WarningRow *findRow(int type)
{
    for (const WarningRow &row : kCatalogue)
        if (row.type == type)
            return &row;
    return nullptr;
}

QString warningText(int type, int mouseType, bool websiteAvailable)
{
    const WarningRow *row = findRow(type);
    if (!row)
        return QString();
    const int message = messageText(*row, mouseType, websiteAvailable);
    const QString title = row->title ? uiText(row->title) : QString();
    const QString text = message ? uiText(message) : QString();
    if (title.isEmpty() || text.isEmpty())
        return title + text;
    return title + QStringLiteral(": ") + text;
}

} // namespace WarningCatalogue
