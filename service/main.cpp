// kxservice: the reference account web service (see service/kxservice.h).
//
//   kxservice --data DIR [--listen ADDRESS] [--port N] [--tls-cert FILE --tls-key FILE]
//             [--public-url URL] [--hash-iterations N] [--hits-per-minute N]
//
// It prints "listening on URL" once it accepts requests, then runs until it is
// stopped (Ctrl+C, SIGTERM).
#include "service/kxservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Index 0 is the read end that the event loop watches and index 1 the write end that onSignal
// writes to. Both stay -1 unless pipe() succeeds, and the handlers are installed only in that
// case.
int g_signalPipe[2] = {-1, -1};

// Writing a single byte is enough to make the read end readable and wake the QSocketNotifier in
// main. The byte's value is never looked at. write() is usable inside a signal handler, while
// quitting the application directly is not.
void onSignal(int)
{
    const char c = 1;
    if (::write(g_signalPipe[1], &c, 1) < 0) {
        // Nothing more can be done inside a signal handler.
    }
}
} // namespace

// Exits with 2 on bad usage and 1 when the service cannot start. Otherwise it returns the event
// loop's code once a signal has stopped it.
int main(int argc, char **argv)
{
    // Everything it writes (database, log, archives) is its own only.
    ::umask(077);
    // The application object comes before the parser because process() reads its arguments, and it
    // provides the event loop that the signal notifier below needs.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxservice"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference account web service for kxconfig and kxctl."));
    parser.addHelpOption();
    parser.addVersionOption();
    // --data has no default. An empty value is rejected below, together with a bad port.
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("keep accounts and archives below DIR"),
                                  QStringLiteral("DIR"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("address to listen on (127.0.0.1)"),
                                    QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    // The default arrives as the text "8080" and is converted by toInt below, like any value given
    // on the command line.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("port (0: any free one; default 8080)"),
                                  QStringLiteral("N"), QStringLiteral("8080"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate: serve HTTPS"),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("PEM private key of the certificate"),
                                 QStringLiteral("FILE"));
    const QCommandLineOption publicUrl(QStringLiteral("public-url"),
                                       QStringLiteral("root of the download addresses it hands out"),
                                       QStringLiteral("URL"));
    // This option and --hits-per-minute have no parser default. They override the
    // AccountStore::Options defaults only when given.
    const QCommandLineOption iterations(QStringLiteral("hash-iterations"),
                                        QStringLiteral("PBKDF2 rounds for new passwords (default 310000)"),
                                        QStringLiteral("N"));
    const QCommandLineOption hitsPerMinute(QStringLiteral("hits-per-minute"),
                                           QStringLiteral("usage statistics hits taken per client address and minute "
                                                          "(default 600)"),
                                           QStringLiteral("N"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("keep accounts, tokens, codes, counters and statistics in this "
                                                     "PostgreSQL database (postgresql://...), shared by instances; "
                                                     "default: accounts.sqlite below --data"),
                                      QStringLiteral("URL"));
    const QCommandLineOption shared(QStringLiteral("shared"),
                                    QStringLiteral("keep archives (files/), versions.json and images/ below DIR, "
                                                   "one folder every instance reaches; default: --data"),
                                    QStringLiteral("DIR"));
    const QCommandLineOption proxy(QStringLiteral("trusted-proxy"),
                                   QStringLiteral("the address of a reverse proxy in front; only its "
                                                  "X-Forwarded-For names the client"),
                                   QStringLiteral("ADDRESS"));
    parser.addOptions({data, listen, port, cert, key, publicUrl, iterations, hitsPerMinute, database, shared, proxy});
    // Handles --help and --version, and rejects unknown options, before any of the checks below
    // run.
    parser.process(app);

    KxService::Options options;
    options.dataDir = parser.value(data);
    options.host = parser.value(listen);
    bool ok = true;
    // toInt clears ok for text that is not a whole number, such as "80a". 0 passes the range check
    // and means any free port.
    options.port = parser.value(port).toInt(&ok);
    if (options.dataDir.isEmpty() || !ok || options.port < 0 || options.port > 65535) {
        std::fprintf(stderr, "kxservice: give --data DIR and a port 0..65535 (see --help)\n");
        return 2;
    }
    // Comparing the two isSet results rejects exactly one of the pair. Giving neither means plain
    // HTTP.
    if (parser.isSet(cert) != parser.isSet(key)) {
        std::fprintf(stderr, "kxservice: HTTPS needs both --tls-cert and --tls-key\n");
        return 2;
    }
    options.certificate = parser.value(cert);
    options.privateKey = parser.value(key);
    options.publicUrl = parser.value(publicUrl);
    options.database = parser.value(database);
    options.sharedDir = parser.value(shared);
    options.trustedProxy = parser.value(proxy);
    if (parser.isSet(iterations)) {
        // toInt also clears ok on overflow, so "99999999999" is reported as not a positive number
        // rather than wrapping.
        options.store.hashIterations = parser.value(iterations).toInt(&ok);
        if (!ok || options.store.hashIterations < 1) {
            std::fprintf(stderr, "kxservice: --hash-iterations takes a positive number\n");
            return 2;
        }
    }
    if (parser.isSet(hitsPerMinute)) {
        options.store.limits.hitsPerAddressMinute = parser.value(hitsPerMinute).toInt(&ok);
        if (!ok || options.store.limits.hitsPerAddressMinute < 1) {
            std::fprintf(stderr, "kxservice: --hits-per-minute takes a positive number\n");
            return 2;
        }
    }
    // Every log line also goes to stderr. It is flushed so it shows at once when stderr is a pipe.
    options.logSink = [](const QString &line) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
    };

    KxService service(options);
    QString error;
    // start() opens the data and listens on its own thread, leaving this thread free for the event
    // loop.
    if (!service.start(&error)) {
        std::fprintf(stderr, "kxservice: %s\n", qPrintable(error));
        return 1;
    }
    // Printed only after start() has succeeded. The flush matters because stdout is buffered when
    // piped, and anyone waiting for this line would otherwise never see it.
    std::printf("listening on %s\n", qPrintable(service.rootUrl()));
    std::fflush(stdout);

    // Stop cleanly on Ctrl+C or SIGTERM: the signal only wakes the event loop.
    if (::pipe(g_signalPipe) == 0) {
        // If pipe() fails these handlers are not installed, and SIGINT or SIGTERM keep their
        // default action, ending the process without stop().
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // The notifier is parented to app, which deletes it. Its activated signal quits the loop
        // as soon as the handler's byte arrives.
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    const int rc = app.exec();
    // exec() returns after quit(). stop() then shuts the listener down while the service object is
    // still alive.
    service.stop();
    return rc;
}
