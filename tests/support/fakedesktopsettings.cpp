/*
 * Plays gsettings and the KDE kreadconfig/kwriteconfig tools in memory. run() records every call,
 * then fails when the tool is not listed as installed or failing is set. Otherwise it reads or
 * writes the values map under a key built from the arguments, and hands back what was read with a
 * trailing newline, as the tool would print it.
 */
#include "fakedesktopsettings.h"

namespace {
// The value after "--name" in a KDE tool's arguments.
QString option(const QStringList &arguments, const QString &name)
{
    // Empty when the option is absent or is the last argument, e.g. {"--key"} gives "".
    const int i = arguments.indexOf(name);
    return i >= 0 && i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
}
} // namespace

bool FakeDesktopSettings::run(const QString &program, const QStringList &arguments, QString *output)
{
    // Recorded before any check, so refused and failing calls also show up in calls.
    calls << (QStringList{program} + arguments).join(QLatin1Char(' '));
    if (!has(program) || failing)
        return false;
    QString out;
    if (program == QLatin1String("gsettings")) {
        if (arguments.size() < 3)
            return false;
        // "get schema key" is stored and looked up as "schema/key".
        const QString key = arguments.at(1) + QLatin1Char('/') + arguments.at(2);
        if (arguments.at(0) == QLatin1String("get")) {
            if (!values.contains(key))
                return false; // no such schema or key
            out = values.value(key) + QLatin1Char('\n');
        } else if (arguments.at(0) == QLatin1String("set") && arguments.size() == 4) {
            bool ok = false;
            const double v = arguments.at(3).toDouble(&ok);
            // Only numbers within [-1, 1] are kept: "-0.5" is stored, while "1.5" or "fast" is
            // refused.
            if (!ok || v < -1.0 || v > 1.0)
                return false; // outside the key's range
            values.insert(key, arguments.at(3));
        } else {
            return false;
        }
    } else if (program.startsWith(QLatin1String("kreadconfig"))) {
        const QString key = option(arguments, QStringLiteral("--file")) + QLatin1Char('/') +
                            option(arguments, QStringLiteral("--group")) + QLatin1Char('/') +
                            option(arguments, QStringLiteral("--key"));
        // An unknown key prints the --default value, or an empty line when none is given.
        out = values.value(key, option(arguments, QStringLiteral("--default"))) + QLatin1Char('\n');
    } else if (program.startsWith(QLatin1String("kwriteconfig"))) {
        const QString key = option(arguments, QStringLiteral("--file")) + QLatin1Char('/') +
                            option(arguments, QStringLiteral("--group")) + QLatin1Char('/') +
                            option(arguments, QStringLiteral("--key"));
        // The value comes last, after "--" so that a negative number is no option.
        if (arguments.size() < 2 || arguments.at(arguments.size() - 2) != QLatin1String("--"))
            return false;
        values.insert(key, arguments.last());
    } else {
        return false;
    }
    // The output is written only on success; a failed call leaves *output as it was.
    if (output)
        *output = out;
    return true;
}
