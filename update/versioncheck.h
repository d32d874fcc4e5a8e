#pragma once
// What the answers of the version service mean, apart from how they travel
// (cloud/ asks, the support page, the main window and kxctl act): whether a
// software or firmware update is offered, which warning says so, and whether a
// downloaded firmware image may replace the one on disk.
#include <QByteArray>
#include <QString>

namespace VersionCheck {
// Warnings of the version check.
constexpr int kSoftwareUpdateOffered = 1; // unrequested check
constexpr int kFirmwareCheckFailed = 9;   // also a refused download
constexpr int kFirmwareUpToDate = 11;
constexpr int kFirmwareUpdateOffered = 34;
constexpr int kSoftwareUpdateAsked = 52; // the user asked
constexpr int kSoftwareUpToDate = 53;
constexpr int kSoftwareCheckFailed = 54;
// A download smaller than this is an error page, not an image.
constexpr int kMinImageBytes = 100;

// A software version on the server that is not empty and differs from ours.
bool softwareUpdateAvailable(const QString &serverVersion, const QString &ourVersion);
// The warning after a software check (0: none). "Do not remind me" silences
// only the check the user did not ask for.
int softwareWarning(int code, const QString &serverVersion, const QString &ourVersion, bool asked, bool notRemind);
// The warning after a firmware check: any difference from the mouse's version
// offers the image (also an older one: the server's is the one to run).
int firmwareWarning(int code, const QString &serverVersion, int mouseVersion);
// A firmware version as users see it wherever it is shown: 5 reads "0.0.5".
QString firmwareVersionText(int version);

// What the server says about an image; size -1 and an empty hash: not said.
struct Expected {
    qint64 size = -1;
    QString sha256;
};
// Largest image for a model the maker's tool updates (its format is not ours to read).
constexpr qint64 kMaxToolImageBytes = 8 * 1024 * 1024;
// Why a download must not replace the image on disk; empty when it may. A
// NUC123 model's image must look like one; any other model's must match the
// size and SHA-256 the server announced (both required) and stay under the cap.
QString downloadProblem(int mouseType, int httpStatus, const QByteArray &body, const Expected &expected);

// Where a model's downloaded image, its date and its updater live:
// <data root>/Update/Clouds/<firmware key>/ (Local/ for images the user put there).
QString imageFolder(int mouseType, bool local);
// "Nuc123.bin" for the models the program flashes, else the maker's "UpdateCodeTool.mtp".
QString imageFileName(int mouseType);
// Checks and stores a download atomically with its date; the old image stays
// when anything is wrong. Returns the problem, empty on success.
QString storeDownload(int mouseType, int httpStatus, const QByteArray &body, const Expected &expected,
                      const QString &versionDate);
} // namespace VersionCheck
