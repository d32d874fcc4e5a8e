// What the program stores stays in its data folder: writes refuse symbolic
// links (of the file or of a folder below the root), INI files that are not
// regular files are neither read nor written, settings files are owner-only
// from their creation, and temporary files of interrupted writes are swept.
#include "protocol/familya/profilefile.h"
#include "storage/gearhandle.h"
#include "storage/jsonhandle.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {
// Gives an empty array for a file that cannot be opened, so a missing file never equals expected
// content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Also checks that every byte was written, so a short write fails the test at the point of setup.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Creates the folders above the link, so a link can stand in for a folder below the root that does
// not exist yet.
void makeLink(const QString &target, const QString &link)
{
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(target, link));
}

// What is made in place of a settings file.
enum class Node { Pipe, Folder, LinkToPipe };

// elsewhere is used only for LinkToPipe, where the pipe lives outside the data root and the
// settings path is a link to it.
void makeNode(Node node, const QString &path, const QString &elsewhere)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    switch (node) {
    case Node::Pipe:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Node::Folder:
        QVERIFY(QDir().mkpath(path));
        break;
    case Node::LinkToPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(elsewhere).constData(), 0600), 0);
        QVERIFY(QFile::link(elsewhere, path));
        break;
    }
}

// lstat reports the link itself rather than its target; the mask keeps the permission, setuid,
// setgid and sticky bits, so 0600 compares exactly. A missing path gives -1.
int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The writers of the program's files, by the file they write.
enum class Writer { Profile, CpiPage, AccountToken, LaunchPath };

// AccountToken and LaunchPath both map to system.ini, so the settings-file tests cover two
// different writers of the same file.
QString fileOf(Writer w)
{
    switch (w) {
    case Writer::Profile:
        return JsonHandle::currentConfigJsonFilePath(11, 2);
    case Writer::CpiPage:
        return currentCpiSettingFilePath(11, 1);
    case Writer::AccountToken:
    case Writer::LaunchPath:
        return systemIniPath();
    }
    return QString();
}

// Each case runs one real writer and returns its success flag. The final return false is reached
// only for a value outside the enum.
bool write(Writer w)
{
    switch (w) {
    case Writer::Profile:
        return FamilyA::saveMouseData_Dizov(JsonHandle(), FamilyA::createAOriginalMouseDataFile_Dizov(11), 11, 2);
    case Writer::CpiPage:
        return GearHandle().write(11, 1, GearHandle().createDefault(11));
    case Writer::AccountToken:
        return OperateToken().SetToken(QStringLiteral("secret"));
    case Writer::LaunchPath: {
        OperateIni ini;
        ini.open(systemIniPath());
        return ini.setValue(QStringLiteral("PATH/mid_web_url"), QStringLiteral("https://example.org"));
    }
    }
    return false;
}
} // namespace

Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Node)

class TestStoredFiles : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    // m_victim is a file with known content outside the data root; the tests check that it and the
    // folder's listing stay unchanged.
    std::unique_ptr<QTemporaryDir> m_elsewhere; // outside the data folder
    QString m_victim;

    QString root() const { return m_root->path(); }
    // Includes System entries so that a pipe or a broken link created by a write that escaped the
    // root would show up in the listing.
    QStringList elsewhereEntries() const
    {
        return QDir(m_elsewhere->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

private Q_SLOTS:
    // Fresh folders per test through unique_ptr, so links or pipes left by one test cannot affect
    // the next.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_elsewhere = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid() && m_elsewhere->isValid());
        KxPaths::setDataRootOverride(root());
        m_victim = m_elsewhere->filePath("victim");
        writeRaw(m_victim, "precious");
        // Settings files are created owner-only whatever the umask says.
        ::umask(022);
    }
    // Clears the override once all tests are done, so nothing later uses a deleted temporary root.
    void cleanupTestCase() { KxPaths::setDataRootOverride(QString()); }

    // --- links

    void writeThroughLinkedFileIsRefused_data()
    {
        QTest::addColumn<Writer>("writer");
        // dangling points the link at a file that does not exist yet, so a write that followed it
        // would create a new entry elsewhere.
        QTest::addColumn<bool>("dangling");
        QTest::newRow("profile") << Writer::Profile << false;
        QTest::newRow("profile, link to nothing yet") << Writer::Profile << true;
        QTest::newRow("CPI page") << Writer::CpiPage << false;
        QTest::newRow("account token") << Writer::AccountToken << false;
        QTest::newRow("account token, link to nothing yet") << Writer::AccountToken << true;
        QTest::newRow("launch path") << Writer::LaunchPath << false;
    }
    // After the refused write, the link must still exist with the same target, the victim keeps
    // its bytes, and nothing new appears outside the root.
    void writeThroughLinkedFileIsRefused()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, dangling);
        const QString target = dangling ? m_elsewhere->filePath("new") : m_victim;
        makeLink(target, fileOf(writer));

        QVERIFY(!write(writer));

        QVERIFY(QFileInfo(fileOf(writer)).isSymLink());
        QCOMPARE(QFileInfo(fileOf(writer)).symLinkTarget(), target);
        QCOMPARE(readAll(m_victim), QByteArray("precious"));
        QCOMPARE(elsewhereEntries(), QStringList{"victim"});
    }

    void writeBelowLinkedFolderIsRefused_data()
    {
        QTest::addColumn<Writer>("writer");
        // The folder, relative to the root, becomes a link to the outside folder, so any write
        // that followed it would leave a file there.
        QTest::addColumn<QString>("folder"); // below the root, made a link to a folder elsewhere
        QTest::newRow("profile, linked ConfigFiles") << Writer::Profile << "ConfigFiles";
        QTest::newRow("profile, linked model folder") << Writer::Profile << "ConfigFiles/MouseFile/kx520";
        QTest::newRow("CPI page, linked page folder")
            << Writer::CpiPage << "ConfigFiles/MouseFile/kx520/AFile/CPIUIInterfaceFile";
        QTest::newRow("account token, linked system") << Writer::AccountToken << "system";
    }
    void writeBelowLinkedFolderIsRefused()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, folder);
        makeLink(m_elsewhere->path(), root() + "/" + folder);

        QVERIFY(!write(writer));

        QCOMPARE(elsewhereEntries(), QStringList{"victim"});
        QCOMPARE(readAll(m_victim), QByteArray("precious"));
    }

    // The root itself may be a link (a data folder kept on another disk).
    void linkedDataRootIsUsed()
    {
        // The link is the root itself, and writes go through it into m_elsewhere; only links below
        // the root are refused.
        const QString linkedRoot = m_root->filePath("linked-root");
        makeLink(m_elsewhere->path(), linkedRoot);
        KxPaths::setDataRootOverride(linkedRoot);
        QVERIFY(write(Writer::Profile));
        QVERIFY(write(Writer::AccountToken));
        QVERIFY(QFileInfo(m_elsewhere->filePath("system/system.ini")).isFile());
    }

    // --- INI files that are not regular files

    void settingsFileThatIsNoRegularFileIsLeftAlone_data()
    {
        QTest::addColumn<Node>("node");
        QTest::newRow("pipe") << Node::Pipe;
        QTest::newRow("folder") << Node::Folder;
        QTest::newRow("link to a pipe") << Node::LinkToPipe;
    }
    // Puts a pipe, a folder or a link to a pipe at both system.ini and HighestFunction.ini. Reads
    // must return defaults without opening them.
    void settingsFileThatIsNoRegularFileIsLeftAlone()
    {
        QFETCH(Node, node);
        makeNode(node, systemIniPath(), m_elsewhere->filePath("pipe"));
        makeNode(node, highestFunctionIniPath(), m_elsewhere->filePath("pipe2"));

        // Reads give nothing (and return: a pipe would block them for good).
        OperateToken token;
        QCOMPARE(token.GetToken(), QStringLiteral("NULL"));
        OperateIni settings;
        settings.open(systemIniPath());
        QCOMPARE(settings.value(QStringLiteral("PATH/mid_web_url")), QStringLiteral("NULL"));
        int function = 0;
        QString path;
        QVERIFY(!readHighestFunction("MidKey", function, path));
        // isSafeIniFile accepts a path that does not exist yet (the reminders file is never
        // created here) and rejects the special node at system.ini.
        QVERIFY(KxSafeFile::isSafeIniFile(noLongerRemindIniPath()));
        QVERIFY(!KxSafeFile::isSafeIniFile(systemIniPath()));

        // Writes are refused and say so.
        QVERIFY(!token.SetToken("secret"));
        QVERIFY(!write(Writer::LaunchPath));
        // setValue refuses quietly; reopening the file still reads "NULL", which shows that
        // nothing was written.
        settings.setValue(QStringLiteral("PATH/mid_web_url"), QStringLiteral("https://example.org"));
        settings.open(systemIniPath());
        QCOMPARE(settings.value(QStringLiteral("PATH/mid_web_url")), QStringLiteral("NULL"));

        // The node is left as it was: still a link or a folder, and never replaced by a regular
        // file.
        const QFileInfo after(systemIniPath());
        QCOMPARE(after.isSymLink(), node == Node::LinkToPipe);
        QCOMPARE(after.isDir(), node == Node::Folder);
        QVERIFY(!after.isFile());
    }

    // --- owner-only settings files

    // The file holds the account token whoever writes it first.
    void settingsFileIsOwnerOnlyWhoeverCreatesIt_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::newRow("account token") << Writer::AccountToken;
        QTest::newRow("launch path") << Writer::LaunchPath;
    }
    // Whichever writer creates system.ini first, its mode is exactly 0600 despite the umask of
    // 022.
    void settingsFileIsOwnerOnlyWhoeverCreatesIt()
    {
        QFETCH(Writer, writer);
        QVERIFY(write(writer));
        QVERIFY(QFileInfo(systemIniPath()).isFile());
        QCOMPARE(modeOf(systemIniPath()), 0600);
    }

    // prepareWrite creates a new file empty with mode 0600. An existing world-readable file is
    // narrowed to 0600 with its content kept, and a later SetToken keeps both the mode and the
    // existing keys.
    void ownerOnlyFileIsRestrictedBeforeAnyContent()
    {
        // A new file exists, empty and owner-only, before a writer puts anything in it.
        const QString fresh = root() + "/system/fresh.ini";
        QVERIFY(KxSafeFile::prepareWrite(fresh, KxSafeFile::Access::OwnerOnly));
        QVERIFY(QFileInfo(fresh).isFile());
        QCOMPARE(QFileInfo(fresh).size(), qint64(0));
        QCOMPARE(modeOf(fresh), 0600);
        // A file an older release left readable by all is restricted first; its content stays.
        writeRaw(systemIniPath(), "[PATH]\nmid_web_url=x\n");
        QVERIFY(QFile::setPermissions(systemIniPath(), QFile::permissions(systemIniPath()) | QFileDevice::ReadOther));
        QVERIFY(KxSafeFile::prepareWrite(systemIniPath(), KxSafeFile::Access::OwnerOnly));
        QCOMPARE(modeOf(systemIniPath()), 0600);
        QCOMPARE(readAll(systemIniPath()), QByteArray("[PATH]\nmid_web_url=x\n"));
        QVERIFY(OperateToken().SetToken("secret"));
        QCOMPARE(modeOf(systemIniPath()), 0600);
        OperateIni settings;
        settings.open(systemIniPath());
        QCOMPARE(settings.value(QStringLiteral("PATH/mid_web_url")), QStringLiteral("x"));
    }

    // --- temporary files of interrupted writes

    void staleTemporaryFilesAreRemoved_data()
    {
        // Each row is a file below the root and whether the sweep must remove it. Counted as
        // temporary is a known file name plus a dot and exactly six letters or digits, in a known
        // folder. Rows with five or seven characters, a dash, a damaged-copy suffix, the bare
        // file, a BMP, another root file or the Language folder are kept.
        QTest::addColumn<QString>("file"); // below the root
        QTest::addColumn<bool>("removed");
        const QString profiles = "ConfigFiles/MouseFile/kx520/AFile/ConfigJsonFile/";
        QTest::newRow("profile") << profiles + "Config1.json.AbCdEf" << true;
        QTest::newRow("profile, digits") << profiles + "Config3.json.x2Yz9Q" << true;
        QTest::newRow("factory profile") << "ConfigFiles/MouseFile/kx520/OriginalFile/Config0.json.QwErTy" << true;
        QTest::newRow("CPI page") << "ConfigFiles/MouseFile/kx520/AFile/CPIUIInterfaceFile/2/CpiSetting.json.aaaaaa"
                                  << true;
        QTest::newRow("macro") << "MacroFiles/PlayerCustom/my macro.json.ZZZZZZ" << true;
        QTest::newRow("settings") << "system/system.ini.Ab1Cd2" << true;
        QTest::newRow("advanced functions") << "keysetting/HighestFunction.ini.Ab1Cd2" << true;
        QTest::newRow("reminders, at the root") << "NoLongerRemind.ini.AbCdEf" << true;
        QTest::newRow("five characters") << profiles + "Config1.json.AbCdE" << false;
        QTest::newRow("seven characters") << profiles + "Config1.json.AbCdEfG" << false;
        QTest::newRow("not letters or digits") << profiles + "Config1.json.Ab-dEf" << false;
        QTest::newRow("damaged copy") << profiles + "Config1.json.damaged-20240102-030405" << false;
        QTest::newRow("the file itself") << profiles + "Config1.json" << false;
        QTest::newRow("file for an older release") << "ConfigFiles/MouseFile/kx520/AFile/Config1.txt.AbCdEf" << true;
        QTest::newRow("other kind of file")
            << "ConfigFiles/MouseFile/kx520/AFile/PictureFile/1/drawImage.BMP.AbCdEf" << false;
        QTest::newRow("other file at the root") << "translate.json.AbCdEf" << false;
        QTest::newRow("folder not ours") << "Language/translate.json.AbCdEf" << false;
    }
    // The sweep returns how many files it removed: 1 for a removed row, 0 for a kept one.
    void staleTemporaryFilesAreRemoved()
    {
        QFETCH(QString, file);
        QFETCH(bool, removed);
        const QString path = root() + "/" + file;
        writeRaw(path, "half written");
        QCOMPARE(KxSafeFile::removeStaleTemporaryFiles(), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), !removed);
    }

    // Neither a link named like a temporary file nor a linked ra440 or system folder is entered,
    // so the count is 0 and the outside file keeps its bytes.
    void staleTemporaryFilesBehindLinksAreKept()
    {
        // A link named like a temporary file, and a linked folder holding one.
        writeRaw(m_elsewhere->filePath("Config1.json.AbCdEf"), "not ours");
        const QString link = root() + "/ConfigFiles/MouseFile/kx520/AFile/ConfigJsonFile/Config2.json.AbCdEf";
        makeLink(m_elsewhere->filePath("Config1.json.AbCdEf"), link);
        makeLink(m_elsewhere->path(), root() + "/ConfigFiles/MouseFile/ra440");
        makeLink(m_elsewhere->path(), root() + "/system");

        QCOMPARE(KxSafeFile::removeStaleTemporaryFiles(), 0);

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(m_elsewhere->filePath("Config1.json.AbCdEf")), QByteArray("not ours"));
    }

    // A data root that does not exist makes the sweep return 0 without creating the folder.
    void sweepOfMissingRootCreatesNothing()
    {
        KxPaths::setDataRootOverride(root() + "/missing");
        QCOMPARE(KxSafeFile::removeStaleTemporaryFiles(), 0);
        QVERIFY(!QFileInfo::exists(root() + "/missing"));
    }
};

QTEST_GUILESS_MAIN(TestStoredFiles)
#include "tst_storedfiles.moc"
