#pragma once
// kxctl's account commands: login, logout, whoami, register. They drive the
// same client classes as the window's account dialog; a password is read from
// standard input (without echo on a terminal), never from the command line.
#include <QString>
#include <QStringList>

class Cli;

namespace AccountCommands {
// The usage error of each command's words, or empty.
QString checkLogin(const QStringList &words);
QString checkRegister(const QStringList &words);
int login(Cli &cli, const QStringList &words);
int logout(Cli &cli);
int whoami(Cli &cli);
int registerAccount(Cli &cli, const QStringList &words);
} // namespace AccountCommands
