// Running processes by executable name: a made-up /proc tree for the rules
// (what counts as a process, what is left out, exact matching), and the real
// one for this test program and a child it starts.
#include "platform/findprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "logcapture.h"

namespace {
} // namespace

class TestFindProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void namesFromAFakeProcTree();
    void isRunning_data();
    void isRunning();
    void missingProcFolder();
    void realProcesses();

private:
    QTemporaryDir m_proc;
};

void TestFindProcess::initTestCase()
{
    installLogCapture();
    QVERIFY(m_proc.isValid());
    const QDir root(m_proc.path());
    // pid -> target of its "exe" link; an empty target: no link (a kernel
    // thread, or a process whose executable this user may not read).
    const QList<QPair<QString, QString>> processes{
        {"100", "/opt/vendor/VorerOradadErav.exe"},
        {"101", "/usr/lib/kxconfig/kxconfig (deleted)"},
        {"102", ""},
        {"103", "/home/u/bin/Tool Name"},
        {"104", "relative"},
        {"abc", "/usr/bin/not-a-process"},
    };
    for (const auto &p : processes) {
        QVERIFY(root.mkpath(p.first));
        if (!p.second.isEmpty())
            QVERIFY(QFile::link(p.second, root.filePath(p.first + "/exe")));
    }
    QVERIFY(QFile::link(root.filePath("100"), root.filePath("self"))); // an alias, not another process
    QFile plain(root.filePath("105"));
    QVERIFY(plain.open(QIODevice::WriteOnly)); // a file, not a process folder
}

void TestFindProcess::namesFromAFakeProcTree()
{
    FindProcess finder(m_proc.path());
    QStringList names = finder.processNames();
    names.sort();
    QCOMPARE(names, (QStringList{"Tool Name", "VorerOradadErav.exe", "kxconfig", "relative"}));
}

void TestFindProcess::isRunning_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("running");
    QTest::newRow("exact") << "VorerOradadErav.exe" << true;
    QTest::newRow("deleted executable") << "kxconfig" << true;
    QTest::newRow("with a space") << "Tool Name" << true;
    QTest::newRow("other case") << "vororadaderav.exe" << false;
    QTest::newRow("prefix only") << "VorerOradadErav" << false;
    QTest::newRow("whole path") << "/opt/vendor/VorerOradadErav.exe" << false;
    QTest::newRow("with the deleted mark") << "kxconfig (deleted)" << false;
    QTest::newRow("not a process folder") << "not-a-process" << false;
    QTest::newRow("empty") << "" << false;
}

void TestFindProcess::isRunning()
{
    QFETCH(QString, name);
    QFETCH(bool, running);
    FindProcess finder(m_proc.path());
    takeLog();
    QCOMPARE(finder.isRunning(name), running);
    const QStringList log = takeLog();
    if (!name.isEmpty())
        QVERIFY(!log.filter(QStringLiteral("processName")).isEmpty());
}

void TestFindProcess::missingProcFolder()
{
    FindProcess finder(m_proc.filePath("nothing-here"));
    QVERIFY(finder.processNames().isEmpty());
    QVERIFY(!finder.isRunning(QStringLiteral("kxconfig")));
}

void TestFindProcess::realProcesses()
{
    FindProcess finder;
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(finder.processNames().contains(self));
    QVERIFY(finder.isRunning(self));
    QVERIFY(!finder.isRunning(self.toUpper()));
    QVERIFY(!finder.isRunning(self + QStringLiteral("x")));

    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    QVERIFY(finder.isRunning(QStringLiteral("sleep")));
    child.kill();
    QVERIFY(child.waitForFinished());
}

QTEST_GUILESS_MAIN(TestFindProcess)
#include "tst_findprocess.moc"
