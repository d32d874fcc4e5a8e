// What an idle kxconfig costs with a mouse open: CPU share and wake-ups
// (context switches of all its threads) per minute, once following the HID
// back end's notices and once with the once-a-second presence scan
// (KX_PRESENCE_POLL=1), for a cable mouse and a receiver mouse (whose battery
// timer reads the level every few seconds).
//
//   bench_idle [SECONDS]   (default 60 per run, after 5 s to settle)
//
// Runs the kxconfig beside this program on the offscreen platform against the
// emulator, with a data folder of its own.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {
struct Sample {
    qint64 cpuTicks = 0; // utime + stime of the whole process
    qint64 switches = 0; // voluntary + involuntary, every thread
};

bool sample(qint64 pid, Sample *out)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold spaces) start behind ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return false;
    out->cpuTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    out->switches = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &l : status.readAll().split('\n'))
            if (l.startsWith("voluntary_ctxt_switches:") || l.startsWith("nonvoluntary_ctxt_switches:"))
                out->switches += l.mid(l.indexOf(':') + 1).trimmed().toLongLong();
    }
    return true;
}

bool run(const QString &program, const QString &mouse, bool poll, int seconds)
{
    QTemporaryDir data;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KX_PRESENCE_POLL"), poll ? QStringLiteral("1") : QStringLiteral("0"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, {QStringLiteral("--data-dir"), data.path(), QStringLiteral("--emulate"), mouse});
    if (!p.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return false;
    }
    QThread::sleep(5); // open the mouse, read it, settle
    Sample before, after;
    if (!sample(p.processId(), &before)) {
        std::fprintf(stderr, "kxconfig ended early\n");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    const bool ok = sample(p.processId(), &after);
    const double elapsed = clock.elapsed() / 1000.0;
    p.terminate();
    if (!p.waitForFinished(5000))
        p.kill();
    if (!ok)
        return false;
    const double cpu = 100.0 * (after.cpuTicks - before.cpuTicks) / sysconf(_SC_CLK_TCK) / elapsed;
    const double wakeups = (after.switches - before.switches) * 60.0 / elapsed;
    std::printf("%-16s %-22s %8.3f %% CPU %10.0f wake-ups/min\n", qPrintable(mouse),
                poll ? "scan every second" : "udev / bus notices", cpu, wakeups);
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 60;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kxconfig");
    bool ok = true;
    for (const char *mouse : {"kx520", "kx520:receiver"})
        for (bool poll : {false, true})
            ok = run(program, QString::fromLatin1(mouse), poll, seconds) && ok;
    return ok ? 0 : 1;
}
