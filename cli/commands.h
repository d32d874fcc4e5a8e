#pragma once
// kxctl's commands, one table row each. The dispatcher and --help both read the
// table, so a new command is one row plus the function that runs it.
#include <QString>
#include <QStringList>
#include <QVector>

class Cli;
struct CommandArgs;

// The one flag a command may take after its arguments: the wheel's light zone.
constexpr char kWheelFlag[] = "--wheel";

struct Command {
    // NoMouse: runs without opening the mouse. WhenUnmatched: may run while the
    // mouse's settings match none of the five configurations (it only reads,
    // or it replaces or keeps those settings).
    enum Flag { NoMouse = 1, TakesWheel = 2, WhenUnmatched = 4 };
    const char *name;
    const char *args;    // what follows the name; '\n' separates alternative forms
    const char *summary; // one line for --help
    // Checks and converts the arguments before any device is touched: the usage error, or empty.
    QString (*check)(CommandArgs &);
    int (*run)(Cli &, const CommandArgs &);
    int flags;

    // "name args [--wheel]", one per form.
    QStringList forms() const;
};

const QVector<Command> &commandTable();

// Runs the command the words name (name first, then its arguments); returns the exit code.
int runCommand(Cli &cli, const QStringList &words);
