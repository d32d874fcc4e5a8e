/*
 * Runs kxctl's account commands through the account client classes, turning each asynchronous
 * request into a blocking call. A command starts the request, then await spins a local event loop
 * until the client's result signal delivers a code and a message, with 0 meaning success.
 * Passwords come from standard input, with terminal echo off while they are typed. login and
 * register first require a configured service URL, while whoami reads only the stored login.
 * Failures go through cli.fail, whose message joins the service's words with the program's own
 * text for the code.
 */
#include "cli/accountcommands.h"

#include "cli/cli.h"
#include "cloud/accountchecks.h"
#include "cloud/servicetext.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "storage/language.h"

#include <QEventLoop>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
// A password line from standard input; on a terminal it is asked for without echo.
QString readPassword(const char *prompt)
{
    // Without a terminal there is no prompt and the echo settings are left alone, so a piped
    // password is read as a plain line.
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream in(stdin);
    // At most 1024 characters of the line are read.
    const QString line = in.readLine(1024);
    // The saved settings are restored before returning, and a newline stands in for the Enter that
    // was not echoed.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    return line;
}

// The service's words and the program's text of the result code.
QString failureText(const QString &what, int code, const QString &msg)
{
    loadTextsOnce();
    // Example: "login", code 3 and message "bad" give "login failed (code 3): bad", followed by
    // the program's text for code 3 in parentheses unless that text is empty or the same as the
    // message.
    QString text = QStringLiteral("%1 failed (code %2)").arg(what).arg(code);
    if (!msg.isEmpty())
        text += QStringLiteral(": ") + msg;
    const QString ui = uiText(resultCodeText(code));
    if (!ui.isEmpty() && ui != msg)
        text += QStringLiteral(" (%1)").arg(ui);
    return text;
}

QString localCheckText(int uiNumber)
{
    loadTextsOnce();
    return uiText(uiNumber);
}

// Runs until the client's result signal has come; the client's own timeout bounds the wait.
template <typename Client, typename Signal, typename Handler> void await(Client *client, Signal signal, Handler handler)
{
    QEventLoop loop;
    // The loop is the connection's context, so the connection goes when the loop does; the handler
    // is copied in and runs before the loop quits.
    QObject::connect(client, signal, &loop, [&loop, handler](auto... args) {
        handler(args...);
        loop.quit();
    });
    loop.exec();
}

int noService(Cli &cli)
{
    return cli.fail(ServiceUrl::problem(ServiceUrl::configured()) +
                    QStringLiteral(" (give --service-url URL, or set KX_SERVICE_URL)"));
}

// How long kxctl logout waits for the service: it only confirms what is done here.
constexpr int kLogoutTimeoutMs = 5000;

// An empty problem text means a usable service URL is configured.
bool serviceSet() { return ServiceUrl::problem(ServiceUrl::configured()).isEmpty(); }
} // namespace

namespace AccountCommands {
QString checkLogin(const QStringList &words)
{
    return words.size() == 1 ? QString()
                             : QStringLiteral("login takes an e-mail address (the password comes on standard input)");
}

QString checkRegister(const QStringList &words)
{
    return words.size() == 2 ? QString()
                             : QStringLiteral(
                                   "register takes a nickname and an e-mail address (the password comes on "
                                   "standard input)");
}

int login(Cli &cli, const QStringList &words)
{
    if (!serviceSet())
        return noService(cli);
    const QString password = readPassword("Password: ");
    LoginAccount client;
    int code = -1;
    QString msg;
    client.ZtPostLoginJson(words.at(0), password);
    await(&client, &LoginAccount::sigLoginRet, [&](int c, const QString &m) {
        code = c;
        msg = m;
    });
    // On success the service's message is the nickname that is printed.
    if (code != 0)
        return cli.fail(failureText(QStringLiteral("login"), code, msg));
    if (cli.json())
        cli.printJson({{"ok", true}, {"email", words.at(0)}, {"nickname", msg}});
    else
        std::printf("logged in as %s\n", qPrintable(msg));
    return ExitOk;
}

int logout(Cli &cli)
{
    // The service is told to end the token (best effort, a short wait at
    // most); the login is forgotten here whatever it answers.
    LogoutAccount client;
    client.setTimeoutMs(kLogoutTimeoutMs);
    // The local result of removing the stored login, kept apart from the service's answer, which
    // only adds a line on standard error.
    const bool forgotten = client.ZtLogoutJson();
    int code = -1;
    QString msg;
    await(&client, &LogoutAccount::sigLogoutRet, [&](int c, const QString &m) {
        code = c;
        msg = m;
    });
    if (code != 0)
        std::fprintf(stderr, "kxctl: the service was not told: %s\n",
                     qPrintable(failureText(QStringLiteral("logout"), code, msg)));
    if (!forgotten)
        return cli.fail(QStringLiteral("the account details could not be removed"));
    if (cli.json())
        cli.printJson({{"ok", true}, {"serviceEnded", code == 0}});
    else
        std::printf("logged out\n");
    return ExitOk;
}

int whoami(Cli &cli)
{
    // An empty stored token counts as not logged in, whatever else is stored.
    if (ZTAccountManage::storedToken().isEmpty())
        return cli.fail(QStringLiteral("not logged in"));
    OperateToken store;
    const QString email = store.GetEmail();
    const QString nickname = store.GetNickName();
    if (cli.json())
        cli.printJson({{"ok", true}, {"email", email}, {"nickname", nickname}});
    else
        std::printf("%s (%s)\n", qPrintable(ServiceText::printable(nickname, ServiceText::kMaxName)),
                    qPrintable(ServiceText::printable(email, ServiceText::kMaxAddress)));
    return ExitOk;
}

int registerAccount(Cli &cli, const QStringList &words)
{
    if (!serviceSet())
        return noService(cli);
    const QString password = readPassword("Password: ");
    // A script gives the password once; a person types it twice.
    const QString again = ::isatty(STDIN_FILENO) ? readPassword("Password again: ") : password;
    // Local checks run before anything is sent; a nonzero result is the number of the interface
    // text that is shown.
    if (const int problem = AccountChecks::registration(words.at(0), words.at(1), password, again))
        return cli.fail(localCheckText(problem));
    RegisterAccount client;
    int code = -1;
    QString msg;
    client.ZtPostRegisiterJson(words.at(0), words.at(1), password, again);
    await(&client, &RegisterAccount::sigRegisterRet, [&](int c, const QString &m) {
        code = c;
        msg = m;
    });
    if (code != 0)
        return cli.fail(failureText(QStringLiteral("register"), code, msg));
    if (cli.json())
        cli.printJson({{"ok", true}});
    else
        std::printf("registered %s; log in with kxctl login %s\n", qPrintable(words.at(1)), qPrintable(words.at(1)));
    return ExitOk;
}
} // namespace AccountCommands
