#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {
const char kUsage[] =
    "usage: kxctl [options] COMMAND [ARGS]\n"
    "\n"
    "Configures KX series mice from the command line.\n"
    "\n"
    "options:\n"
    "  --data-dir DIR      keep profiles and settings below DIR\n"
    "  -h, --help          show this text\n";
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    std::fprintf(stderr, "kxctl: unknown command '%s'\n", qPrintable(args.first()));
    return 2;
}
