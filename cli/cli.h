#pragma once
// One run of kxctl: the mouse it opened and how results reach the terminal,
// as plain text or, with --json, as one JSON object on stdout. Errors also get
// a line on stderr, where a person running a script sees them.
#include "cli/session.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct ModelInfo;

enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// The warning of a mouse whose settings match none of the five configurations.
constexpr int kNoMatchingConfiguration = 38;

// A supported device present on the bus, once per product id.
struct Present {
    USHORT pid;
    const ModelInfo *model;
    bool receiver;
};
QList<Present> presentDevices();

// Why no supported mouse is present: missing access to the HID nodes, or none there.
QString noDeviceText();
// "warning N: title: message", the texts of the warning catalogue the window shows.
QString warningMessage(int type);
// The language of the texts kxctl prints (warnings, account results): a code
// checked by the caller (--language), or empty for the stored choice, else the
// system's language.
void setWarningLanguage(const QString &code);
// Loads the texts in that language, the first time only.
void loadTextsOnce();

class Cli
{
public:
    explicit Cli(bool json) : m_json(json) {}

    bool json() const { return m_json; }
    void printJson(const QJsonObject &o) const;
    // The forms a usage error names, those of the command being run.
    void setUsageForms(const QStringList &forms) { m_usageForms = forms; }

    // Opens the mouse the window would open and reads it: ExitOk, or the exit code of the failure.
    int openMouse();
    // The mouse's settings match none of the five configurations (warning 38):
    // only commands that replace or keep them, or only read, may run.
    bool unmatched() const { return m_unmatched; }
    int failUnmatched();
    Session &session() { return *m_session; }
    SessionReport &report() { return m_session->report(); }

    int fail(const QString &message, int code = ExitFailed);
    // Fails with the warning's text; --json output names the warning number.
    int failWarning(int warning);
    int usage(const QString &message);
    // Runs one coordinator operation and ends the command with its outcome.
    int operate(const QString &operation, const std::function<void(DCDataHandle *)> &fn);
    // Ends a command that ran one coordinator operation.
    int finish(const QString &operation, const QJsonObject &extra = {});

private:
    int failOpen(const ModelInfo *model);

    bool m_json;
    QStringList m_usageForms;
    std::unique_ptr<Session> m_session;
    int m_warning = 0;
    bool m_unmatched = false;
};
