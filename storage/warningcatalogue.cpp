#include "storage/warningcatalogue.h"

#include "model/mousetype.h"
#include "storage/language.h"

namespace WarningCatalogue {
namespace {

// clang-format off
const WarningRow kCatalogue[] = {
    // type title msg  ok   cancel extras                     OK action                            Cancel action
    {0,   1,   2,   0,   0,   0,                          OkAction::ResetMouse,                CancelAction::None, 0},
    {1,   40,  41,  42,  43,  RemindBox,                  OkAction::OpenDownloadLink,          CancelAction::SaveRemind, 0},
    {2,   3,   4,   0,   0,   0,                          OkAction::UploadConfig,              CancelAction::None, 0},
    {3,   5,   6,   0,   0,   0,                          OkAction::QuitUser,                  CancelAction::None, 0},
    {4,   7,   8,   0,   0,   0,                          OkAction::StartDownload,             CancelAction::None, 0},
    {5,   9,   10,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {6,   13,  14,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {7,   35,  36,  0,   0,   0,                          OkAction::UpdateButtonEnable,        CancelAction::None, 0},
    {8,   37,  38,  39,  0,   0,                          OkAction::OpenMouseAgain,            CancelAction::None, 0},
    {9,   25,  26,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {10,  11,  12,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {11,  15,  16,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {14,  83,  84,  277, 0,   0,                          OkAction::ExitSoftware,              CancelAction::None, 0},
    {15,  17,  18,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {16,  19,  20,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {17,  21,  22,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {18,  87,  88,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {19,  23,  24,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {20,  29,  30,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {22,  27,  28,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {23,  31,  32,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {24,  33,  34,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {25,  44,  45,  116, 0,   0,                          OkAction::ShowUpdateWidget,          CancelAction::None, 0},
    {26,  46,  47,  277, 278, 0,                          OkAction::ShowUpdateWidget,          CancelAction::None, 0},
    {27,  48,  49,  0,   0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {28,  50,  51,  0,   0,   0,                          OkAction::QuitUser,                  CancelAction::None, 0},
    {29,  52,  53,  279, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {30,  54,  55,  279, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    // Pairing failed: closing returns to the main settings page; the program goes on.
    {31,  56,  57,  279, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {32,  58,  59,  60,  0,   SingleButton | WakeUpLink,  OkAction::GetProfileAgain,           CancelAction::None, 0},
    {33,  63,  64,  65,  279, 0,                          OkAction::GoToMatchCodePage,         CancelAction::GetProfileAgain, 0},
    {34,  73,  74,  277, 278, 0,                          OkAction::DownloadAndUpdateFirmware, CancelAction::None, 0},
    {35,  75,  76,  277, 278, 0,                          OkAction::GoToSupport,               CancelAction::None, 0},
    {36,  61,  62,  60,  0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {37,  67,  346, 279, 0,   0,                          OkAction::None,                      CancelAction::None, 68},
    {38,  69,  70,  71,  72,  0,                          OkAction::SaveProfileToConfig1,      CancelAction::RecoverConfig1, 0},
    {39,  77,  78,  79,  80,  0,                          OkAction::UpdateFirmwareNow,         CancelAction::None, 0},
    {40,  81,  82,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {41,  0,   85,  86,  0,   TitleHidden | WideMessage | SingleButton,
                                                          OkAction::UpdateFirmwareNowRoroz,    CancelAction::None, 0},
    {43,  95,  96,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {44,  89,  90,  0,   0,   WebsiteOnly,                OkAction::None,                      CancelAction::None, 0},
    {45,  91,  92,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {46,  93,  94,  277, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {47,  347, 348, 347, 0,   0,                          OkAction::RestartSoftware,           CancelAction::None, 0},
    {48,  353, 354, 353, 355, 0,                          OkAction::ShowUpdateWidget,          CancelAction::None, 0},
    {49,  349, 350, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {50,  351, 352, 277, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
    {51,  351, 360, 277, 0,   SingleButton,               OkAction::None,                      CancelAction::None, 0},
    // The manual software check: Cancel keeps the box's choice as type 1 does.
    {52,  40,  41,  42,  43,  RemindBox,                  OkAction::OpenDownloadLink,          CancelAction::SaveRemind, 0},
    {53,  369, 370, 116, 0,   0,                          OkAction::None,                      CancelAction::None, 0},
};
// clang-format on

} // namespace

const WarningRow *findRow(int type)
{
    for (const WarningRow &row : kCatalogue)
        if (row.type == type)
            return &row;
    return nullptr;
}

QString warningText(int type, int mouseType)
{
    const WarningRow *row = findRow(type);
    if (!row)
        return QString();
    const int message = row->messageForTypes4And6 && isVO410Zeries(mouseType) ? row->messageForTypes4And6
                                                                              : row->message;
    const QString title = row->title ? uiText(row->title) : QString();
    const QString text = message ? uiText(message) : QString();
    if (title.isEmpty() || text.isEmpty())
        return title + text;
    return title + QStringLiteral(": ") + text;
}

} // namespace WarningCatalogue
