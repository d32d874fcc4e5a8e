// The record of which macro file sits on which button (MacroButtons.json).
#include "storage/jsonhandle.h"
#include "storage/macroassignments.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using MacroAssignments::Place;

Q_DECLARE_METATYPE(QList<Place>)

namespace {
// Mouse type numbers passed to every MacroAssignments call; having two distinct values lets the
// tests check that one type's record never answers for the other, as the kKX510 lookup in
// aButtonKeepsItsMacroFiles does.
constexpr int kKX520 = 11;
constexpr int kKX510 = 3;

// Gives an empty array when the file cannot be opened, so a missing record compares unequal to any
// written content instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first because init deletes the whole ConfigFiles tree; a failing
// QVERIFY here returns only from this helper, and the calling test then goes on.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Absolute path of a macro in the player macro folder; the record stores such a path relative to
// the macro folder, e.g. macro("a") is kept as "PlayerCustom/a.json".
QString macro(const QString &name) { return playerMacroDirPath() + "/" + name + ".json"; }

// Finds the set-aside copies of a record, named "<record file name>.damaged-*", looking only in
// the record's own folder.
QStringList damagedCopies(int mouseType)
{
    const QFileInfo record(MacroAssignments::recordFilePath(mouseType));
    return QDir(record.path()).entryList({record.fileName() + ".damaged-*"}, QDir::Files);
}
} // namespace

// Each test works on a shared temporary data root that init resets, so every test starts with no
// record and no stored configurations.
class TestMacroAssignments : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;

private Q_SLOTS:
    // Runs before every test. Deleting ConfigFiles removes records and configuration files alike,
    // and draining the damaged-file notices lets aDamagedRecordIsKeptAside count only the notice
    // its own read raises.
    void init()
    {
        QVERIFY(m_root.isValid());
        KxPaths::setDataRootOverride(m_root.path());
        QDir(m_root.path() + "/ConfigFiles").removeRecursively();
        JsonHandle::takeDamagedFileNotices();
    }
    // Clears the commit hook after each test, so a failure in the middle of
    // anInterruptedWriteLeavesTheRecordAsItWas cannot keep refusing the writes of later tests.
    void cleanup() { KxSafeFile::setBeforeCommitHookForTests(nullptr); }

    // Lookups are keyed by mouse type, configuration and button: the same button in configuration
    // 1, or the same slot on the other type, stays empty.
    void aButtonKeepsItsMacroFiles()
    {
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 2, 7, {macro("a")}));
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 2, 7), QStringList{macro("a")});
        QVERIFY(MacroAssignments::macrosOn(kKX520, 1, 7).isEmpty());
        QVERIFY(MacroAssignments::macrosOn(kKX510, 2, 7).isEmpty());
        // The left button's list, in play order.
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 2, 4, {macro("b"), macro("a")}));
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 2, 4), (QStringList{macro("b"), macro("a")}));
        // Stored relative to the macro folder, beside the configuration files.
        const QJsonObject record = QJsonDocument::fromJson(readAll(MacroAssignments::recordFilePath(kKX520))).object();
        QCOMPARE(record.value("Version").toInt(), 1);
        QCOMPARE(record.value("Configurations").toObject().value("2").toObject().value("7").toArray().at(0).toString(),
                 QStringLiteral("PlayerCustom/a.json"));
        // The record sits in the model's local configuration folder, next to that model's
        // configuration files.
        QCOMPARE(QFileInfo(MacroAssignments::recordFilePath(kKX520)).path(), currentConfigMouseLocalFilePath(kKX520));
    }

    // setMacrosOn replaces the button's whole list rather than appending, and clearButton removes
    // the entry, so placesOf no longer finds the macro anywhere.
    void anotherAssignmentReplacesOrClears()
    {
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 7, {macro("a")}));
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 7, {macro("b")}));
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 1, 7), QStringList{macro("b")});
        QVERIFY(MacroAssignments::clearButton(kKX520, 1, 7));
        QVERIFY(MacroAssignments::macrosOn(kKX520, 1, 7).isEmpty());
        QVERIFY(MacroAssignments::placesOf(macro("b")).isEmpty());
    }

    // Each row lists the places "mine" is put on. QCOMPARE checks order, so placesOf must return
    // them as listed; every row is ascending by type, then configuration, then button (3 before 11
    // in the "two models" row).
    void placesOfAMacro_data()
    {
        QTest::addColumn<QList<Place>>("assigned");
        QTest::newRow("not assigned") << QList<Place>{};
        QTest::newRow("one button") << QList<Place>{{kKX520, 1, 7}};
        QTest::newRow("two buttons in two configurations") << QList<Place>{{kKX520, 2, 5}, {kKX520, 4, 8}};
        QTest::newRow("two models") << QList<Place>{{kKX510, 1, 4}, {kKX520, 3, 6}};
    }
    void placesOfAMacro()
    {
        QFETCH(QList<Place>, assigned);
        // Another macro beside it, on buttons of its own.
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 5, 9, {macro("other")}));
        for (const Place &p : assigned)
            QVERIFY(MacroAssignments::setMacrosOn(p.mouseType, p.configuration, p.button, {macro("mine")}));
        QCOMPARE(MacroAssignments::placesOf(macro("mine")), assigned);
        QVERIFY(MacroAssignments::forgetMacro(macro("mine")));
        QVERIFY(MacroAssignments::placesOf(macro("mine")).isEmpty());
        QCOMPARE(MacroAssignments::placesOf(macro("other")), (QList<Place>{{kKX520, 5, 9}}));
    }

    // forgetMacro drops a single entry from a button's list and keeps the remaining entries in
    // their play order.
    void forgettingOneOfAListKeepsTheOthers()
    {
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 4, {macro("a"), macro("b"), macro("c")}));
        QVERIFY(MacroAssignments::forgetMacro(macro("b")));
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 1, 4), (QStringList{macro("a"), macro("c")}));
    }

    // macroKey is empty for a path outside the player macro folder; setMacrosOn still reports
    // success but stores nothing for it.
    void aMacroOutsideTheMacroFolderIsNotRecorded()
    {
        QVERIFY(MacroAssignments::macroKey(m_root.path() + "/elsewhere/x.json").isEmpty());
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 7, {m_root.path() + "/elsewhere/x.json"}));
        QVERIFY(MacroAssignments::macrosOn(kKX520, 1, 7).isEmpty());
    }

    // clearConfiguration removes every button of configuration 1 and leaves configuration 2 as it
    // was.
    void clearingAConfigurationLeavesTheOthers()
    {
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 7, {macro("a")}));
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 2, 7, {macro("a")}));
        QVERIFY(MacroAssignments::clearConfiguration(kKX520, 1));
        QCOMPARE(MacroAssignments::placesOf(macro("a")), (QList<Place>{{kKX520, 2, 7}}));
    }

    // A configuration file with no matching record entry makes hasUnrecordedConfigurations true,
    // and its buttons read as empty.
    void configurationsWithoutARecordAreNoticed()
    {
        // An older version's configuration: no record beside it.
        QVERIFY(!MacroAssignments::hasUnrecordedConfigurations());
        writeRaw(JsonHandle::currentConfigJsonFilePath(kKX520, 3), "{}");
        QVERIFY(MacroAssignments::hasUnrecordedConfigurations());
        QVERIFY(MacroAssignments::macrosOn(kKX520, 3, 7).isEmpty());
        // A record begun now still knows nothing of configuration 3's other buttons.
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 7, {macro("a")}));
        QVERIFY(MacroAssignments::hasUnrecordedConfigurations());
        // Until it holds factory buttons again.
        QVERIFY(MacroAssignments::clearConfiguration(kKX520, 3));
        QVERIFY(!MacroAssignments::hasUnrecordedConfigurations());
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 1, 7), QStringList{macro("a")});
        // Buttons taken from the mouse: not known again.
        QVERIFY(MacroAssignments::markUnnoted(kKX520, 1));
        QVERIFY(MacroAssignments::hasUnrecordedConfigurations());
        QVERIFY(MacroAssignments::macrosOn(kKX520, 1, 7).isEmpty());
    }

    // On a type with no stored configurations, startIfFresh writes a record at once, so a
    // configuration saved afterwards does not count as unrecorded.
    void aFirstStartNotesEveryConfiguration()
    {
        QVERIFY(MacroAssignments::startIfFresh(kKX520));
        QVERIFY(QFileInfo::exists(MacroAssignments::recordFilePath(kKX520)));
        writeRaw(JsonHandle::currentConfigJsonFilePath(kKX520, 1), "{}");
        QVERIFY(!MacroAssignments::hasUnrecordedConfigurations());
        // Configurations stored before: not a first start.
        writeRaw(JsonHandle::currentConfigJsonFilePath(kKX510, 1), "{}");
        QVERIFY(MacroAssignments::startIfFresh(kKX510));
        QVERIFY(!QFileInfo::exists(MacroAssignments::recordFilePath(kKX510)));
        QVERIFY(MacroAssignments::hasUnrecordedConfigurations());
    }

    // A record with a higher Version and an unknown member is still read, and the unknown member
    // survives when this code rewrites the file.
    void membersOfLaterVersionsAreKept()
    {
        writeRaw(MacroAssignments::recordFilePath(kKX520),
                 R"({"Version":2,"Later":[1],"Configurations":{"1":{"7":["PlayerCustom/a.json"]}}})");
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 1, 7), QStringList{macro("a")});
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 8, {macro("b")}));
        const QJsonObject record = QJsonDocument::fromJson(readAll(MacroAssignments::recordFilePath(kKX520))).object();
        QCOMPARE(record.value("Later").toArray().size(), 1);
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 1, 7), QStringList{macro("a")});
    }

    // Every row must make the record be set aside: text that is not JSON, a non-object top level,
    // Configurations that is not an object, configuration 6, a button value that is a string
    // instead of a list, a path climbing out of the macro folder, an absolute path, and an Unnoted
    // entry for 7.
    void aDamagedRecordIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"Configurations\":");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("configurations not an object") << QByteArray(R"({"Configurations":[]})");
        QTest::newRow("configuration 6") << QByteArray(R"({"Configurations":{"6":{}}})");
        QTest::newRow("button not a list") << QByteArray(R"({"Configurations":{"1":{"7":"PlayerCustom/a.json"}}})");
        QTest::newRow("a way out of the macro folder")
            << QByteArray(R"({"Configurations":{"1":{"7":["../../system/system.ini"]}}})");
        QTest::newRow("an absolute path") << QByteArray(R"({"Configurations":{"1":{"7":["/etc/passwd"]}}})");
        QTest::newRow("unnoted configuration 7") << QByteArray(R"({"Unnoted":[7]})");
    }
    // A damaged record is renamed rather than deleted. The original path disappears, exactly one
    // copy holds the same bytes, and one notice is raised. The next write then starts from an
    // empty record.
    void aDamagedRecordIsKeptAside()
    {
        QFETCH(QByteArray, content);
        const QString path = MacroAssignments::recordFilePath(kKX520);
        writeRaw(path, content);
        QVERIFY(MacroAssignments::macrosOn(kKX520, 1, 7).isEmpty());
        QVERIFY(!QFileInfo::exists(path));
        const QStringList kept = damagedCopies(kKX520);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(QFileInfo(path).path() + "/" + kept.first()), content);
        QCOMPARE(JsonHandle::takeDamagedFileNotices().size(), 1);
        // A new record starts from nothing.
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 7, {macro("a")}));
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 1, 7), QStringList{macro("a")});
    }

    // A hook returning false aborts the commit. setMacrosOn then reports failure, and both the
    // bytes on disk and what macrosOn returns stay as they were before.
    void anInterruptedWriteLeavesTheRecordAsItWas()
    {
        QVERIFY(MacroAssignments::setMacrosOn(kKX520, 1, 7, {macro("a")}));
        const QByteArray before = readAll(MacroAssignments::recordFilePath(kKX520));
        KxSafeFile::setBeforeCommitHookForTests([](const QString &) { return false; });
        QVERIFY(!MacroAssignments::setMacrosOn(kKX520, 1, 7, {macro("b")}));
        KxSafeFile::setBeforeCommitHookForTests(nullptr);
        QCOMPARE(readAll(MacroAssignments::recordFilePath(kKX520)), before);
        QCOMPARE(MacroAssignments::macrosOn(kKX520, 1, 7), QStringList{macro("a")});
    }
};

QTEST_GUILESS_MAIN(TestMacroAssignments)
#include "tst_macroassignments.moc"
