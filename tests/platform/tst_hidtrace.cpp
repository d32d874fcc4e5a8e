// The HID trace: line format, every report kind across the HID layer, failed
// transfers, and appends from several threads at once.
#include "emulator/minimalfirmware.h"
#include "emulator/virtualhidbus.h"
#include "emulator/virtualmice.h"
#include "model/usbids.h"
#include "platform/hidtrace.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

namespace {
// Reads the whole trace file as Latin-1 and splits it at newlines, dropping empty pieces, so the
// final newline adds no line. A file that cannot be opened gives an empty list, so size checks
// then fail instead of crashing.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Drops the leading milliseconds.
QString body(const QString &line) { return line.section(QLatin1Char(' '), 1); }
} // namespace

// Qt Test runs the private slots in declaration order and calls cleanup after each one. The
// environment test is therefore declared first.
class TestHidTrace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void environmentVariableTurnsTracingOn();
    // Passing an empty path stops tracing and closes the file. A test's trace file sits in a
    // QTemporaryDir that is removed when the test returns, so no test keeps writing into a file
    // left by another.
    void cleanup() { setHidTraceFile(QString()); }
    void lineFormat_data();
    void lineFormat();
    void tracesEveryKindThroughTheHidLayer();
    void concurrentAppendsStayWholeLines();
    void unwritableFileTurnsTracingOff();
};

// Runs first, before anything in the process has looked at the trace settings.
void TestHidTrace::environmentVariableTurnsTracingOn()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("env-trace.txt"));
    // The variable alone must switch tracing on. No setHidTraceFile call comes before
    // hidTraceEnabled here.
    qputenv("KX_HID_TRACE", QFile::encodeName(file));
    QVERIFY(hidTraceEnabled());
    QCOMPARE(hidTraceFile(), file);
    const BYTE report[2] = {0xBA, 0x01};
    // The Input kind shows as "rx in". The ids follow as four hex digits each, then every byte as
    // two lowercase hex digits.
    hidTrace(HidTraceKind::Input, 0x1209, 0x0003, report, 2);
    // value(0) gives an empty string when the file has no lines, so a missing trace fails this
    // compare rather than crashing.
    QCOMPARE(body(readLines(file).value(0)), QStringLiteral("rx in 1209:0003 ba 01"));
    // Empties the variable again. cleanup then stops the trace that the variable started.
    qputenv("KX_HID_TRACE", QByteArray());
}

// Each row gives a kind, the report bytes, whether the transfer failed, and the full line
// hidTraceLine must build for stamp 15 and ids 1209:0002. Output and SetFeature give "tx"; Input
// and GetFeature give "rx". A short kind name follows the direction.
void TestHidTrace::lineFormat_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("output") << int(HidTraceKind::Output) << QByteArray::fromHex("baffa404800400") << false
                            << "15 tx out 1209:0002 ba ff a4 04 80 04 00";
    QTest::newRow("set feature") << int(HidTraceKind::SetFeature) << QByteArray::fromHex("0582000000") << false
                                 << "15 tx setf 1209:0002 05 82 00 00 00";
    QTest::newRow("input") << int(HidTraceKind::Input) << QByteArray::fromHex("ba01") << false
                           << "15 rx in 1209:0002 ba 01";
    // A failed transfer is passed as a null buffer, and the line ends in "!" where the bytes would
    // be.
    QTest::newRow("get feature failed") << int(HidTraceKind::GetFeature) << QByteArray() << true
                                        << "15 rx getf 1209:0002 !";
}

void TestHidTrace::lineFormat()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, failed);
    QFETCH(QString, expected);
    // The kind goes through the table as an int and is cast back here. A failed row passes nullptr
    // with the empty array's size of 0.
    const QString line = hidTraceLine(15, HidTraceKind(kind), 0x1209, 0x0002,
                                      failed ? nullptr : reinterpret_cast<const BYTE *>(bytes.constData()),
                                      bytes.size());
    QCOMPARE(line, expected);
}

// Drives one transfer of each kind through handles opened on a virtual bus. The trace must then
// hold exactly one line per finished or failed transfer, in call order, and nothing once tracing
// is stopped.
void TestHidTrace::tracesEveryKindThroughTheHidLayer()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("trace.txt"));
    // setHidTraceFile returns true only if the file could be opened.
    QVERIFY(setHidTraceFile(file));
    QCOMPARE(hidTraceFile(), file);

    auto bus = std::make_shared<VirtualHidBus>();
    // The expected lines show this family A cable mouse as 1209:0002 and the family B mouse below
    // as 1209:0020.
    auto a = bus->plug(std::make_shared<VirtualFamilyAMouse>(PID_KX520_CABLE, VirtualFamilyAMouse::Kind::Cable,
                                                             std::make_shared<EchoFamilyAFirmware>()));
    auto b = bus->plug(std::make_shared<VirtualFamilyBMouse>(PID_KX510, std::make_shared<EchoFamilyBFirmware>()));
    // Family A is opened on its vendor interface and family B on interface 1. The transfers below
    // go through these handles.
    HidOpenResult ra = bus->open(VirtualHidBus::pathFor(*a, VirtualFamilyAMouse::kVendorInterface));
    HidOpenResult rb = bus->open(VirtualHidBus::pathFor(*b, 1));
    QVERIFY(ra.device && rb.device);

    BYTE frame[32] = {0xBA, 0xFF, 0xA3};
    ra.device->write(frame, 32);
    BYTE in[32] = {0xBA};
    ra.device->getInputReport(in, 32);
    BYTE cmd[6] = {0x05, 0x82};
    rb.device->setFeature(cmd, 6);
    BYTE answer[6] = {0x05};
    // The getFeature line shows the bytes 05 82 that setFeature sent just before. It reads "rx
    // getf" with all six bytes.
    rb.device->getFeature(answer, 6);
    b->queueInputReport(1, QByteArray::fromHex("05aa"));
    BYTE rd[6];
    rb.device->read(rd, 6, 0);
    rb.device->read(rd, 6, 0); // time-out: nothing crossed, nothing traced
    a->failNextWrites(1);
    ra.device->write(frame, 32);

    const QStringList lines = readLines(file);
    // Six lines: the second read timed out and wrote nothing.
    QCOMPARE(lines.size(), 6);
    // Every line must open with decimal digits and a space, the stamp that body strips.
    QRegularExpression stamp(QStringLiteral("^\\d+ "));
    for (const QString &l : lines)
        QVERIFY2(stamp.match(l).hasMatch(), qPrintable(l));
    QCOMPARE(body(lines[0]), QStringLiteral("tx out 1209:0002 ba ff a3") + QString(" 00").repeated(29));
    QCOMPARE(body(lines[1]), QStringLiteral("rx in 1209:0002 ba 01 a3") + QString(" 00").repeated(29));
    QCOMPARE(body(lines[2]), QStringLiteral("tx setf 1209:0020 05 82 00 00 00 00"));
    QCOMPARE(body(lines[3]), QStringLiteral("rx getf 1209:0020 05 82 00 00 00 00"));
    QCOMPARE(body(lines[4]), QStringLiteral("rx in 1209:0020 05 aa"));
    QCOMPARE(body(lines[5]), QStringLiteral("tx out 1209:0002 !"));

    // Stopping closes the file; later transfers leave it alone.
    QVERIFY(setHidTraceFile(QString()));
    QVERIFY(!hidTraceEnabled());
    // The write itself still goes to the device. Only the trace file must stay at six lines.
    ra.device->write(frame, 32);
    QCOMPARE(readLines(file).size(), 6);
}

// Four threads append 500 lines each to the same trace. There must be exactly 2000 lines, and each
// one must be whole, so no line may be lost, cut or mixed with another.
void TestHidTrace::concurrentAppendsStayWholeLines()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("trace.txt"));
    QVERIFY(setHidTraceFile(file));
    const int threads = 4, perThread = 500;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            BYTE bytes[32];
            for (int i = 0; i < 32; ++i)
                bytes[i] = BYTE(t);
            for (int n = 0; n < perThread; ++n)
                hidTrace(HidTraceKind::Output, 0x1209, USHORT(t), bytes, 32);
        });
    for (auto &th : pool)
        th.join();
    const QStringList lines = readLines(file);
    QCOMPARE(lines.size(), threads * perThread);
    // The product id's last digit is captured, and every byte must be "0" followed by that same
    // digit. Thread 2 gives "1209:0002" then " 02" 32 times. A line built from two threads breaks
    // the backreference.
    QRegularExpression whole(QStringLiteral("^\\d+ tx out 1209:000(\\d)( 0\\1){32}$"));
    for (const QString &l : lines)
        QVERIFY2(whole.match(l).hasMatch(), qPrintable(l));
}

// A path under a directory that does not exist cannot be opened. setHidTraceFile must return
// false, log a warning and leave tracing off.
void TestHidTrace::unwritableFileTurnsTracingOff()
{
    // Must be called before the warning is logged. It swallows that warning, and Qt Test reports a
    // failure if no such message arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HID trace: cannot open"));
    QVERIFY(!setHidTraceFile(QStringLiteral("/nonexistent-dir/trace.txt")));
    QVERIFY(!hidTraceEnabled());
}

// Builds a main with a QCoreApplication and no GUI that runs every slot of TestHidTrace.
QTEST_GUILESS_MAIN(TestHidTrace)
#include "tst_hidtrace.moc"
