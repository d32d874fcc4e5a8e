#pragma once
// The program's start-up sequence (kxconfig's main).
#include <QString>
#include <QStringList>

// True when "-d" (exact) is among the arguments, argument 0 included.
bool hasLogSwitch(const QStringList &arguments);
// Registers every font file in the folder; returns how many were added.
int installFonts(const QString &fontDir);

// Options for developers and demonstrations; every other argument is ignored.
//   --emulate MODEL[:receiver]   a virtual mouse instead of the HID devices (repeatable)
//   --emulator-state FILE        keeps the first virtual mouse's memory in FILE
//   --hid-trace FILE             records every HID report in FILE
//   --screenshot FILE [--screenshot-delay MS]  saves the window after MS ms, then quits
//   --show-warning TYPE          shows warning TYPE once the window is up
//   --screenshot-account PAGE    the screenshot shows the account dialog's page (login, register,
//                                identify, code, notice, newpassword, or register-error)
//   --service-url URL            the account service's root address
//   --screenshot-page N          the screenshot shows page N (0 main settings, 1 lighting, 2 macros)
//   --screenshot-dialog update   the screenshot shows the firmware update dialog for the open mouse;
//                                update-progress and update-done flash a sample image into it
//                                (halfway, and after the result)
//   --screenshot-dialog draw     the screenshot shows the screen editor with a sample drawing,
//                                which is then sent to the mouse before the program quits
//   --language CODE              the language of this run (over system.ini and the locale)
// (--data-dir DIR is read by KxPaths::applyDataRootFromArguments.) Each may
// also be written "--name=value"; an empty value is an error.
struct KxConfigOptions {
    QStringList emulate;
    QString emulatorState;
    QString hidTrace;
    QString screenshot;
    int screenshotDelayMs = 2500;
    int showWarning = -1;
    int screenshotPage = -1;
    QString screenshotAccount;
    QString serviceUrl;
    QString screenshotDialog;
    QString language;       // a known code (checked when parsed), or empty
    bool minimized = false; // start hidden in the tray (where there is one)
};
// False with *error set when an option lacks its value or has a bad one.
bool parseKxConfigOptions(const QStringList &arguments, KxConfigOptions *options, QString *error);

// What "--help" / "-h" prints: the options above, one a line.
QString kxConfigUsage();
// Answers "--help"/"-h" and "--version" on standard output: true (with *exitCode
// set) when one was asked, so the caller stops before any display is opened.
bool answerInformationRequest(const QStringList &arguments, int *exitCode);

int runKxConfig(int argc, char **argv);
