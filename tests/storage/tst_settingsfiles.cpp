// Data root choice, path layout and the small INI files.
#include "model/mousetype.h"
#include "storage/autostart.h"
#include "storage/operateini.h"
#include "storage/paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Tests that all point at one temporary data root, which init reselects before every test.
class TestSettingsFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;

private Q_SLOTS:
    // Deleting system.ini before each test means the token and the settings read "NULL" until a
    // test writes them.
    void init()
    {
        QVERIFY(m_root.isValid());
        KxPaths::setDataRootOverride(m_root.path());
        QFile::remove(systemIniPath());
    }

    // resolveDataRoot takes the override, the program folder and the app data folder. A non-empty
    // override wins; otherwise the program folder is used unless it cannot be written or does not
    // exist, in which case app data is used.
    void dataRootChoice()
    {
        QTemporaryDir program, appData;
        QCOMPARE(KxPaths::resolveDataRoot(QString(), program.path(), appData.path()), program.path());
        QCOMPARE(KxPaths::resolveDataRoot(appData.path() + "/x", program.path(), appData.path()),
                 appData.path() + "/x");
        // A program folder that cannot be written (a packaged install) falls back;
        // /proc refuses new files even to root.
        QCOMPARE(KxPaths::resolveDataRoot(QString(), "/proc", appData.path()), appData.path());
        QCOMPARE(KxPaths::resolveDataRoot(QString(), program.path() + "/missing", appData.path()), appData.path());
        // Only a folder with the program's files beside it (build tree, copied
        // folder) may hold data; an installed /usr/bin is writable to root.
        QVERIFY(!KxPaths::hasFilesBeside(program.path()));
        // hasFilesBeside turns true as soon as a Language folder exists in the program folder; the
        // test binary's own folder must pass as well.
        QVERIFY(QDir(program.path()).mkdir("Language"));
        QVERIFY(KxPaths::hasFilesBeside(program.path()));
        QVERIFY(KxPaths::hasFilesBeside(QCoreApplication::applicationDirPath()));
    }

    // Both "--data-dir <dir>" and "--data-dir=<dir>" are accepted wherever they appear among other
    // arguments, and the returned folder also becomes dataRoot.
    void dataRootFromArguments()
    {
        const QString dir = m_root.path() + "/fromargs";
        QCOMPARE(KxPaths::applyDataRootFromArguments({"kxctl", "--data-dir", dir, "info"}), dir);
        QCOMPARE(KxPaths::dataRoot(), dir);
        QCOMPARE(KxPaths::applyDataRootFromArguments({"kxctl", "--data-dir=" + dir + "2"}), dir + "2");
        QCOMPARE(KxPaths::dataRoot(), dir + "2");
        // Choosing the folder creates nothing: only a write does.
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(!QFileInfo::exists(dir + "2"));
    }

    // Each model has its own folder below the data root, named by modelFolderName; the expected
    // strings fix the whole layout, including the page or picture number as a subfolder.
    void layoutLookupsCreateNothing()
    {
        // A root that does not exist yet stays so while paths are only looked up.
        const QString r = m_root.path() + "/fresh";
        KxPaths::setDataRootOverride(r);
        QCOMPARE(KxPaths::dataRoot(), r);
        QCOMPARE(currentConfigMouseLocalFilePath(11), r + "/ConfigFiles/MouseFile/kx520/AFile");
        QCOMPARE(currentFirmWareDate(14), r + "/Update/Clouds/za430/versiondate.txt");
        QCOMPARE(currentCpiSettingFilePath(11, 3),
                 r + "/ConfigFiles/MouseFile/kx520/AFile/CPIUIInterfaceFile/3/CpiSetting.json");
        QCOMPARE(currentDefaultPicturePath(12), r + "/ConfigFiles/RecoverFile/PictureFile/kx530/drawImage.BMP");
        QCOMPARE(currentPicturePath(11, "2"), r + "/ConfigFiles/MouseFile/kx520/AFile/PictureFile/2/drawImage.BMP");
        QCOMPARE(modelFolderName(17), QStringLiteral("kx510"));
        QCOMPARE(macroDirPath(), r + "/MacroFiles");
        QCOMPARE(playerMacroDirPath(), r + "/MacroFiles/PlayerCustom");
        QCOMPARE(systemIniPath(), r + "/system/system.ini");
        // Files shipped with the program are read beside it, not below the data root.
        QCOMPARE(languageFilePath(), QCoreApplication::applicationDirPath() + "/Language/translate.json");
        // Reading settings creates nothing either.
        OperateToken token;
        // "NULL" is what GetToken returns while no token is stored.
        QCOMPARE(token.GetToken(), QStringLiteral("NULL"));
        int function = 0;
        QString path;
        // A failed lookup of advanced functions does not create the root either, which the next
        // check confirms.
        QVERIFY(!readHighestFunction("MidKey", function, path));
        QVERIFY(!QFileInfo::exists(r));

        // The first write makes the folders it needs.
        QVERIFY(token.SetToken("t"));
        QVERIFY(QFileInfo(systemIniPath()).isFile());
        KxPaths::setDataRootOverride(m_root.path());
    }

    // Before open, value returns a fixed error text and setValue is ignored. After open, a missing
    // key reads "NULL". Non-ASCII text written by one instance is read back by a second, so
    // setValue reaches the file.
    void operateIni()
    {
        OperateIni ini;
        QCOMPARE(ini.value("a/b"), QStringLiteral("key error or unInit obj"));
        ini.setValue("a/b", "ignored"); // no file opened: nothing happens
        ini.open(m_root.path() + "/t.ini");
        QCOMPARE(ini.value("a/b"), QStringLiteral("NULL"));
        ini.setValue("a/b", QStringLiteral("wert äöü 中文"));
        OperateIni other;
        other.open(m_root.path() + "/t.ini");
        QCOMPARE(other.value("a/b"), QStringLiteral("wert äöü 中文"));
    }

    // Token and email share system.ini, so removing that file clears both and GetToken falls back
    // to "NULL".
    void tokenFileAndLogout()
    {
        OperateToken token;
        QCOMPARE(token.GetToken(), QStringLiteral("NULL"));
        token.SetToken("secret");
        token.SetEmail("a@b.c");
        QCOMPARE(token.GetToken(), QStringLiteral("secret"));
        QCOMPARE(token.GetEmail(), QStringLiteral("a@b.c"));
        // The token is a password equivalent: owner-only file.
        const auto perms = QFile::permissions(systemIniPath());
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
        // Logging out deletes the whole file.
        QVERIFY(QFile::remove(systemIniPath()));
        QCOMPARE(token.GetToken(), QStringLiteral("NULL"));
    }

    // readHighestFunction succeeds only for a key whose state is 1. For LeftKey (state 0) it
    // returns false and leaves function at -1; for MidKey it fills both function and path.
    void highestFunction()
    {
        int function = -1;
        QString path = "unchanged";
        QVERIFY(!readHighestFunction("MidKey", function, path));
        QVERIFY(!QFile::exists(highestFunctionIniPath())); // reading never creates it
        // QSettings does not create missing folders, so keysetting is made first; the block scope
        // ends the QSettings object so its values are written before they are read.
        QDir().mkpath(m_root.path() + "/keysetting");
        {
            QSettings s(highestFunctionIniPath(), QSettings::IniFormat);
            s.setValue("MidKey/state", 1);
            s.setValue("MidKey/function", 7);
            s.setValue("MidKey/path", "/tmp/app");
            s.setValue("LeftKey/state", 0);
            s.setValue("LeftKey/function", 3);
        }
        QVERIFY(!readHighestFunction("LeftKey", function, path));
        QCOMPARE(function, -1);
        QVERIFY(readHighestFunction("MidKey", function, path));
        QCOMPARE(function, 7);
        QCOMPARE(path, QStringLiteral("/tmp/app"));
        deleteHighestFile();
        QVERIFY(!QFile::exists(highestFunctionIniPath()));
    }

    // Exec quotes the path only when needed. Inside quotes, a reserved character gets a backslash,
    // which the file format then doubles, and % is doubled: "a$b" is written as "a\\$b", a quote
    // as \\\", and 100% as 100%%.
    void autostartEntry_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/kxconfig"
                               << "Exec=/usr/bin/kxconfig --minimized";
        QTest::newRow("space") << "/opt/KX tools/kxconfig"
                               << "Exec=\"/opt/KX tools/kxconfig\" --minimized";
        QTest::newRow("reserved") << "/home/a$b/100%/kx\"c"
                                  << "Exec=\"/home/a\\\\$b/100%%/kx\\\\\"c\" --minimized";
    }
    // TryExec names the program itself, so the entry is skipped once the program is removed.
    void autostartEntryIsSkippedWithoutTheProgram_data()
    {
        // TryExec is never quoted, even with spaces; only the backslash is doubled ("a\b" is
        // written as "a\\b") and % stays single.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("tryExec");
        QTest::newRow("plain") << "/usr/bin/kxconfig"
                               << "TryExec=/usr/bin/kxconfig";
        QTest::newRow("space, not quoted") << "/opt/KX tools/kxconfig"
                                           << "TryExec=/opt/KX tools/kxconfig";
        QTest::newRow("backslash and percent") << "/home/a\\b/100%/kx"
                                               << "TryExec=/home/a\\\\b/100%/kx";
    }
    // Looks for the exact TryExec line among the entry's lines; the entry text is printed if the
    // check fails.
    void autostartEntryIsSkippedWithoutTheProgram()
    {
        QFETCH(QString, program);
        QFETCH(QString, tryExec);
        const QList<QByteArray> lines = KxAutostart::entryText(program).split('\n');
        QVERIFY2(lines.contains(tryExec.toUtf8()), KxAutostart::entryText(program));
    }

    // XDG_CONFIG_HOME redirects the autostart folder into a temporary folder, so the entry lands
    // in <config>/autostart. Switching off removes the file, and switching off again still
    // succeeds.
    void autostartEntry()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QString error;
        QVERIFY(!KxAutostart::isEnabled());
        QVERIFY(KxAutostart::setEnabled(true, program, &error));
        QCOMPARE(KxAutostart::entryPath(), config.path() + "/autostart/org.kxconfig.KxConfig.desktop");
        QVERIFY(KxAutostart::isEnabled());
        QFile entry(KxAutostart::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(entry.readAll()).split('\n').contains(exec), qPrintable(exec));
        entry.close();
        QVERIFY(KxAutostart::setEnabled(false, program, &error));
        QVERIFY(!QFile::exists(KxAutostart::entryPath()));
        QVERIFY(KxAutostart::setEnabled(false, program, &error)); // already off
        qunsetenv("XDG_CONFIG_HOME");
    }

    // An entry ending in Hidden=true reads as disabled even though the file exists.
    void autostartSwitchedOffOrPlanted()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QString error;
        // The desktop's own switch (its settings write Hidden=true) counts as off.
        QVERIFY(KxAutostart::setEnabled(true, "/usr/bin/kxconfig", &error));
        QFile entry(KxAutostart::entryPath());
        QVERIFY(entry.open(QIODevice::Append));
        entry.write("Hidden=true\n");
        entry.close();
        QVERIFY(!KxAutostart::isEnabled());
        // A link planted where the entry goes is never written through.
        QVERIFY(QFile::remove(KxAutostart::entryPath()));
        const QString target = config.path() + "/target";
        QVERIFY(QFile::link(target, KxAutostart::entryPath()));
        // Enabling fails with an error message when the entry path is a link, and the file the
        // link points to is not created.
        QVERIFY(!KxAutostart::setEnabled(true, "/usr/bin/kxconfig", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(target));
        // Switching off removes the link, not what it points to.
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.close();
        QVERIFY(KxAutostart::setEnabled(false, "/usr/bin/kxconfig", &error));
        QVERIFY(!QFileInfo(KxAutostart::entryPath()).isSymLink());
        QVERIFY(QFile::exists(target));
        qunsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settingsfiles.moc"
