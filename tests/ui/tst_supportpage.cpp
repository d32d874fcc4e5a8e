// The support page and the version checks as the user meets them, against
// kxservice on a loopback port (the operator's versions.json and images/):
// the firmware check's answers, the offered image checked before it replaces
// the stored one, the software check asked for and at start ("do not remind
// me" included), the minimum firmware of a model, and no service at all.
#include "app/mainwindow.h"
#include "app/warningdialog.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "emulator/virtualhidbus.h"
#include "model/mousetype.h"
#include "nuc123image.h"
#include "pages/supportwidget.h"
#include "platform/hid.h"
#include "service/kxservice.h"
#include "storage/language.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "update/versioncheck.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// Kept outside the anonymous namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
static void initPictures()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(kxpictures);
}

namespace {
// The support page reads its website address from /WEB/home in the system ini; an empty value
// hides the website button.
void setHomePage(const QString &url)
{
    OperateIni ini;
    ini.open(systemIniPath());
    QVERIFY(ini.setValue(QStringLiteral("/WEB/home"), url));
}
// Upper bound on waiting for any answer that goes through the loopback service.
constexpr int kWaitMs = 20000;
// The program's type codes for the models used below.
constexpr int kKx510 = 3;
constexpr int kVa440r = 7;
constexpr int kDu520v = 10;
constexpr int kKx520 = 11;
constexpr int kKx530 = 12;
const char kSoftwareUrl[] = "https://example.com/kx-9.9.9.deb";

// initTestCase replaces the language table so that text n reads "Tn", which lets shown texts be
// checked by number.
QString t(int n) { return QStringLiteral("T%1").arg(n); }

// Creates missing parent folders and overwrites any earlier content.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, so a comparison fails instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The path where the program keeps a model's downloaded firmware image: the folder from
// VersionCheck plus its file name.
QString imagePath(int type)
{
    return VersionCheck::imageFolder(type, false) + QLatin1Char('/') + VersionCheck::imageFileName(type);
}

// Opens nothing: records the addresses the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every address the program tried to open, in order; init clears it.
    QList<QUrl> urls;
public Q_SLOTS:
    // Registered with setUrlHandler by the name "open", so renaming this slot breaks the
    // registration.
    void open(const QUrl &url) { urls << url; }
};
} // namespace

// A single kxservice, started in initTestCase on m_serviceDir, serves every test. Each test gets a
// fresh virtual HID bus, MouseType set to 0, and the service address and software version
// restored.
class TestSupportPage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // The service's data folder: versions.json and images/.
    QTemporaryDir m_serviceDir;
    std::unique_ptr<KxService> m_service;
    std::shared_ptr<VirtualHidBus> m_bus;
    // While alive, this makes m_bus the HID backend; cleanup resets it before the bus itself.
    std::unique_ptr<HidBackendScope> m_backend;
    UrlCatcher m_urls;
    // The bytes served as kx520-41.bin, compared later with the stored image.
    const QByteArray m_image = nuc123Image(5000, 0x21, 0x11);

    // The operator's versions.json: the software entry as given (none when empty).
    void setVersions(const QString &software)
    {
        // Three firmware entries: KX520 with a valid image, VA440R with a 99-byte image and DU520V
        // with 300 bytes of 'x'. The KX530 has no entry, so the server does not know it.
        QJsonObject versions{
            {"kx520-firmware-ps",
             QJsonObject{{"version", "41"}, {"versionDate", "2026-11-30"}, {"image", "kx520-41.bin"}}},
            {"va440r-firmware-ps", QJsonObject{{"version", "6"}, {"versionDate", "2026-11-01"}, {"image", "tiny.bin"}}},
            {"du520v-firmware-ps",
             QJsonObject{{"version", "6"}, {"versionDate", "2026-11-02"}, {"image", "garbage.bin"}}},
        };
        // Leaving out kx-software makes the software check fail, which is what the empty-server
        // rows of softwareCheck test.
        if (!software.isEmpty())
            versions.insert("kx-software", QJsonObject{{"version", software},
                                                       {"downloadUrl", QString::fromLatin1(kSoftwareUrl)},
                                                       {"versionDate", "2026-12-01"}});
        writeFile(m_serviceDir.filePath("versions.json"), QJsonDocument(versions).toJson());
    }

    // Scanning stays off, the start check is on only when asked for, and startDetached is a stub
    // that reports success without starting anything.
    std::unique_ptr<MainWindow> makeWindow(bool checkAtStart)
    {
        MainWindow::Options o;
        o.startScan = false;
        o.checkSoftwareAtStart = checkAtStart;
        o.startDetached = [](const QString &, const QStringList &) { return true; };
        return std::make_unique<MainWindow>(o);
    }

    // The first open warning of the given type, or nullptr when none is shown.
    static WarningDialog *shownWarning(MainWindow *w, int type)
    {
        const QList<WarningDialog *> shown = w->openWarnings();
        for (WarningDialog *d : shown)
            if (d->warningType() == type)
                return d;
        return nullptr;
    }

    // Clicks the firmware check and waits for its one answer.
    struct Answer {
        // Warning types sent without a message, and the type-and-text pairs sent with one.
        QList<int> plain;
        QList<QPair<int, QString>> withMessage;
    };
    Answer checkFirmware(SupportWidget &page)
    {
        // The spies exist before the click so that an answer sent during the click itself is not
        // missed.
        QSignalSpy plain(&page, &SupportWidget::sig_ShowWarningWidgetOnSupportWidget);
        QSignalSpy message(&page, &SupportWidget::sig_ShowWarningWidgetWithSpecifyMessageOnSupportWidget);
        page.checkFirmwareButton()->click();
        // Disabled while a question is out; an answer comes for every question.
        if (!page.checkFirmwareButton()->isEnabled())
            (void)QTest::qWaitFor([&] { return plain.size() + message.size() > 0; }, kWaitMs);
        Answer a;
        for (const QList<QVariant> &args : plain)
            a.plain << args.at(0).toInt();
        for (const QList<QVariant> &args : message)
            a.withMessage << qMakePair(args.at(0).toInt(), args.at(1).toString());
        return a;
    }

private Q_SLOTS:
    void initTestCase()
    {
        initPictures();
        // Text numbers stand in for the texts, so a shown text names its number.
        QJsonArray table;
        // Index 0 is empty, so the numbers line up: entry n is "Tn".
        table.append(QString());
        for (int n = 1; n <= 599; ++n)
            table.append(t(n));
        // The update offers up to theirs, with the version's place.
        for (int n = 600; n <= 754; ++n)
            table.append(n >= 753 ? t(n) + QStringLiteral(" %1") : t(n));
        setLanguageTable(table);
        KxPaths::setDataRootOverride(m_root.path());
        // The program's http and https opens go to m_urls, and no browser starts.
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
        setHomePage(QStringLiteral("https://kx.example.org/"));

        const QString images = m_serviceDir.filePath("images/");
        writeFile(images + "kx520-41.bin", m_image);
        writeFile(images + "tiny.bin", nuc123Image(99, 0x21, 0x22));
        // The images behind the three firmware entries in setVersions.
        writeFile(images + "garbage.bin", QByteArray(300, 'x'));
        setVersions(QStringLiteral("9.9.9"));
        KxService::Options o;
        o.dataDir = m_serviceDir.path();
        m_service = std::make_unique<KxService>(o);
        QString error;
        // On failure the service's own error is printed.
        QVERIFY2(m_service->start(&error), qPrintable(error));
    }
    void cleanupTestCase()
    {
        // Setup undone in reverse: the URL handlers, the service address, the service, then the
        // data root.
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        ServiceUrl::setOverride(QString());
        m_service.reset();
        KxPaths::setDataRootOverride(QString());
    }
    void init()
    {
        // Set again in each test because noServiceSendsNothingAndSaysSo clears it.
        ServiceUrl::setOverride(m_service->rootUrl());
        setVersions(QStringLiteral("9.9.9"));
        // Restores the software entry changed by softwareCheck and deletes the "do not remind me"
        // choice, so no row carries into the next.
        QFile::remove(noLongerRemindIniPath());
        m_urls.urls.clear();
        m_bus = std::make_shared<VirtualHidBus>();
        m_backend = std::make_unique<HidBackendScope>(m_bus);
        MouseType.store(0);
    }
    void cleanup()
    {
        m_backend.reset();
        m_bus.reset();
        MouseType.store(0);
    }

    void versionLines()
    {
        SupportWidget page;
        QCOMPARE(page.softwareVersionLabel()->text(), t(203) + ": " + QStringLiteral(KX_VERSION));
        // t(539) stands where there is no mouse and so no firmware version.
        QCOMPARE(page.firmwareVersionLabel()->text(), t(204) + ": " + t(539));
        QVERIFY(!page.checkFirmwareButton()->isEnabled()); // no mouse, nothing to ask about
        page.setMouseType(kKx520);
        page.setVersionNumber(5);
        // Version 5 is shown as "0.0.5", just as 41 is shown as "0.0.41" in the offer.
        QCOMPARE(page.firmwareVersionLabel()->text(), t(204) + ": 0.0.5");
        QVERIFY(page.checkFirmwareButton()->isEnabled());
        page.setMouseType(0);
        QCOMPARE(page.firmwareVersionLabel()->text(), t(204) + ": " + t(539));
        QVERIFY(!page.checkFirmwareButton()->isEnabled());
        // The usage-statistics switch: off, and setting it from the stored choice is silent.
        QCheckBox *consent = page.analyticsConsentBox();
        QCOMPARE(page.extraRowsLayout()->indexOf(consent), 0);
        QVERIFY(!consent->isChecked());
        QSignalSpy changed(&page, &SupportWidget::sig_AnalyticsConsentChanged);
        // Setting the box from the stored choice must not emit, or loading a setting would count
        // as the user changing it.
        page.setAnalyticsConsent(true);
        QVERIFY(consent->isChecked());
        QCOMPARE(changed.count(), 0);
        // The click turns the box from on to off, which gives one signal carrying false.
        consent->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
    }

    void websiteButtonOpensTheHomePage()
    {
        SupportWidget page;
        page.show();
        QVERIFY(page.websiteButton()->isVisible());
        page.websiteButton()->click();
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl(QStringLiteral("https://kx.example.org/"))});

        // None set up: no button that would open a stand-in address.
        setHomePage(QString());
        page.hide();
        // Hiding and showing again makes the page read the now-empty address; the address is
        // restored afterwards for later tests.
        page.show();
        QVERIFY(!page.websiteButton()->isVisible());
        setHomePage(QStringLiteral("https://kx.example.org/"));
    }

    void firmwareCheckAnswers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("mouse");
        QTest::addColumn<int>("warning");
        // The server has 41 for the KX520. The mouse's 41 gives 11, and 32 gives offer 34. 50 also
        // gives 34, so any difference is offered. The KX530 has no entry and gets 9.
        QTest::newRow("up to date") << kKx520 << 41 << 11;
        QTest::newRow("newer on the server") << kKx520 << 32 << 34;
        QTest::newRow("lower on the server is also offered") << kKx520 << 50 << 34;
        QTest::newRow("unknown to the server") << kKx530 << 1 << 9;
    }
    void firmwareCheckAnswers()
    {
        QFETCH(int, type);
        QFETCH(int, mouse);
        QFETCH(int, warning);
        SupportWidget page;
        page.setMouseType(type);
        page.setVersionNumber(mouse);
        QSignalSpy asked(&page, &SupportWidget::sig_CheckLastFirmVersion);
        const Answer a = checkFirmware(page);
        QCOMPARE(asked.size(), 1);
        // The request names the model by its firmware key.
        QCOMPARE(asked.first().first().toString(), modelFirmwareKey(type));
        QVERIFY(page.checkFirmwareButton()->isEnabled()); // again, once answered
        if (warning == 9) {
            QVERIFY(a.plain.isEmpty());
            QCOMPARE(a.withMessage.size(), 1);
            QCOMPARE(a.withMessage.first().first, 9);
            // The check's failure and the server's own words.
            QVERIFY2(a.withMessage.first().second.startsWith(t(26)), qPrintable(a.withMessage.first().second));
            QVERIFY2(a.withMessage.first().second.contains(QLatin1String("no version of this type")),
                     qPrintable(a.withMessage.first().second));
            QVERIFY(page.firmwareUrl().isEmpty());
            return;
        }
        QCOMPARE(a.plain, QList<int>{warning});
        QVERIFY(a.withMessage.isEmpty());
        // A download address is kept only when an update is offered.
        QCOMPARE(page.firmwareUrl().isEmpty(), warning != 34);
    }

    void offeredImageIsStoredAndHandedOver()
    {
        SupportWidget page;
        page.setMouseType(kKx520);
        page.setVersionNumber(32);
        // The check must run first: its offer gives the page the address that
        // slot_StartUpdateFirmWare downloads from.
        QCOMPARE(checkFirmware(page).plain, QList<int>{34});
        QSignalSpy plain(&page, &SupportWidget::sig_ShowWarningWidgetOnSupportWidget);
        QSignalSpy closed(&page, &SupportWidget::sig_closeUpdateWidget);
        QSignalSpy handed(&page, &SupportWidget::sig_ShowUpdateWidget);
        page.slot_StartUpdateFirmWare();
        QCOMPARE(plain.size(), 1);
        // Warning 12 is shown at once, and the check button stays off while the download runs.
        QCOMPARE(plain.first().first().toInt(), 12); // the progress
        QVERIFY(!page.checkFirmwareButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 1, kWaitMs);
        QCOMPARE(closed.size(), 1);
        // The arguments handed to the update widget, with the KX520 type in third place.
        QCOMPARE(handed.first(), (QList<QVariant>{false, false, kKx520, false}));
        QCOMPARE(readFile(imagePath(kKx520)), m_image);
        // The entry's versionDate is stored beside the image.
        QCOMPARE(readFile(VersionCheck::imageFolder(kKx520, false) + "/versiondate.txt"), QByteArray("2026-11-30"));
        QVERIFY(page.checkFirmwareButton()->isEnabled());
    }

    void refusedDownloadKeepsTheStoredImage_data()
    {
        QTest::addColumn<int>("type");
        // tiny.bin is a 99-byte image, and garbage.bin is not an image at all; both must be
        // refused.
        QTest::newRow("99 bytes") << kVa440r;
        QTest::newRow("not an image") << kDu520v;
    }
    void refusedDownloadKeepsTheStoredImage()
    {
        QFETCH(int, type);
        const QByteArray old = nuc123Image(200, 0x21, 0x33);
        // An earlier stored image that a refused download must leave untouched.
        writeFile(imagePath(type), old);
        SupportWidget page;
        page.setMouseType(type);
        // 5 is below the server's 6, so the check offers 34.
        page.setVersionNumber(5);
        QCOMPARE(checkFirmware(page).plain, QList<int>{34});
        // What the user sees, in order: the progress, its end, then why nothing changed.
        QStringList seen;
        connect(&page, &SupportWidget::sig_ShowWarningWidgetOnSupportWidget, this,
                [&seen](int type) { seen << QString::number(type); });
        connect(&page, &SupportWidget::sig_closeUpdateWidget, this, [&seen] { seen << "close"; });
        QString message;
        connect(&page, &SupportWidget::sig_ShowWarningWidgetWithSpecifyMessageOnSupportWidget, this,
                [&seen, &message](int type, const QString &text) {
                    seen << QString::number(type);
                    message = text;
                });
        QSignalSpy handed(&page, &SupportWidget::sig_ShowUpdateWidget);
        page.slot_StartUpdateFirmWare();
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, kWaitMs);
        // Progress 12, then its closing, then warning 9 with a message, in exactly this order.
        QCOMPARE(seen, (QStringList{"12", "close", "9"}));
        QVERIFY2(message.startsWith(t(538)), qPrintable(message));
        // Something after t(538): the reason for the refusal.
        QVERIFY(message.size() > t(538).size() + 1); // and the reason
        QCOMPARE(handed.size(), 0);
        QCOMPARE(readFile(imagePath(type)), old);
    }

    void noServiceSendsNothingAndSaysSo()
    {
        ServiceUrl::setOverride(QString());
        // Without any address there is nothing to test, so an address set up on the machine skips
        // the test.
        if (!ServiceUrl::configured().isEmpty())
            QSKIP("a service address is configured outside the test");
        SupportWidget page;
        page.setMouseType(kKx520);
        QSignalSpy asked(&page, &SupportWidget::sig_CheckLastFirmVersion);
        const Answer a = checkFirmware(page);
        QCOMPARE(asked.size(), 0);
        // No request is sent, and the answer comes at once as warning 9 with t(537).
        QCOMPARE(a.withMessage, (QList<QPair<int, QString>>{{9, t(537)}}));
        QVERIFY(page.checkFirmwareButton()->isEnabled());

        // The window: nothing at start, and the asked software check says why not.
        auto w = makeWindow(true);
        QSignalSpy software(w.get(), &MainWindow::sig_CheckLastSoftwareVersion);
        QTRY_VERIFY(w->isStartCheckDone());
        // A start check with no service asks nothing and shows nothing.
        QCOMPARE(software.size(), 0);
        QVERIFY(w->openWarnings().isEmpty());
        QPushButton *button = w->supportWidget()->checkSoftwareButton();
        button->click();
        QCOMPARE(software.size(), 0);
        // Asked by the user, the software check explains the missing service with warning 54.
        WarningDialog *d = shownWarning(w.get(), 54);
        QVERIFY(d);
        QCOMPARE(d->messageText(), t(537));
        QVERIFY(button->isEnabled());
    }

    void softwareCheck_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("notRemind");
        QTest::addColumn<QString>("server"); // empty: the service knows no software version
        QTest::addColumn<int>("warning");
        const QString newer = QStringLiteral("9.9.9");
        const QString same = QStringLiteral(KX_VERSION);
        // At start, "do not remind me" silences the offer, while asking by hand still shows it as
        // 52. A same version or a failure shows 53 or 54 only when asked; at start nothing is
        // shown.
        QTest::newRow("newer, at start") << false << false << newer << 1;
        QTest::newRow("newer, at start, not to be reminded") << false << true << newer << 0;
        QTest::newRow("newer, asked, not to be reminded") << true << true << newer << 52;
        QTest::newRow("same, asked") << true << false << same << 53;
        QTest::newRow("same, at start") << false << false << same << 0;
        QTest::newRow("failure, asked") << true << false << QString() << 54;
        QTest::newRow("failure, at start") << false << false << QString() << 0;
    }
    void softwareCheck()
    {
        QFETCH(bool, asked);
        QFETCH(bool, notRemind);
        QFETCH(QString, server);
        QFETCH(int, warning);
        setVersions(server);
        if (notRemind) {
            OperateIni ini;
            ini.open(noLongerRemindIniPath());
            // NotRemind=1 in the no-longer-remind ini is the stored "do not remind me" choice.
            QVERIFY(ini.setValue(QStringLiteral("NotRemind"), QStringLiteral("1")));
        }
        // The start check runs only for rows that do not click the button.
        auto w = makeWindow(!asked);
        QSignalSpy answered(w.get(), &MainWindow::sig_SoftwareCheckAnswered);
        QPushButton *button = w->supportWidget()->checkSoftwareButton();
        if (asked) {
            button->click();
            QVERIFY(!button->isEnabled()); // until the answer
        }
        QVERIFY(answered.wait(kWaitMs));
        // The signal's first argument is the warning type, and 0 when nothing was shown.
        QCOMPARE(answered.first().first().toInt(), warning);
        QVERIFY(button->isEnabled());
        QCOMPARE(w->openWarnings().size(), warning ? 1 : 0);
        if (!warning)
            return;
        WarningDialog *d = shownWarning(w.get(), warning);
        QVERIFY(d);
        // Warnings 1 and 52 both offer the download. Their OK opens the address, which m_urls
        // records instead.
        if (warning == 1 || warning == 52) {
            // The download address goes with the warning; its OK opens it.
            QCOMPARE(w->downloadLink(), QString::fromLatin1(kSoftwareUrl));
            QCOMPARE(d->link(), QString::fromLatin1(kSoftwareUrl));
            // The offer names the version offered.
            QCOMPARE(d->messageText(), t(753) + QLatin1Char(' ') + server);
            d->on_OkButton_clicked();
            QCOMPARE(m_urls.urls, QList<QUrl>{QUrl(QString::fromLatin1(kSoftwareUrl))});
        }
        if (warning == 54)
            QVERIFY2(d->messageText().contains(QLatin1String("no version of this type")), qPrintable(d->messageText()));
    }

    void askedBeforeTheCheckAtStartIsOneQuestion()
    {
        auto w = makeWindow(true);
        QSignalSpy asked(w.get(), &MainWindow::sig_CheckLastSoftwareVersion);
        QSignalSpy answered(w.get(), &MainWindow::sig_SoftwareCheckAnswered);
        // Clicked before the event loop runs the start check, so the two must merge into a single
        // request.
        w->supportWidget()->checkSoftwareButton()->click(); // before the window's first turn
        QTRY_VERIFY(w->isStartCheckDone());
        QVERIFY(answered.wait(kWaitMs));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(answered.first().first().toInt(), 52); // the user's answer, not the unasked prompt
        QCOMPARE(w->openWarnings().size(), 1);
    }

    void minimumFirmware_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("warning");
        // For the KX510, 3 gets warning 25 (repair), 9 gets 26 (update) and 10 nothing. For the
        // KX520, 31 gets 26 and 32 nothing; the VA440R has no minimum.
        QTest::newRow("KX510 with 3: repair") << kKx510 << 3 << 25;
        QTest::newRow("KX510 with 9: update") << kKx510 << 9 << 26;
        QTest::newRow("KX510 with 10: none") << kKx510 << 10 << 0;
        QTest::newRow("KX520 with 31") << kKx520 << 31 << 26;
        QTest::newRow("KX520 with 32") << kKx520 << 32 << 0;
        QTest::newRow("VA440R has no minimum") << kVa440r << 0 << 0;
    }
    void minimumFirmware()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(int, warning);
        auto w = makeWindow(false);
        // The slot reads the global MouseType, so it is set first; the warning is checked without
        // waiting.
        MouseType.store(type);
        w->slot_GetCurrentFirmVersion(version);
        const QList<WarningDialog *> shown = w->openWarnings();
        QCOMPARE(shown.size(), warning ? 1 : 0);
        if (warning)
            QCOMPARE(shown.first()->warningType(), warning);
    }

    void acceptedOfferDownloadsThroughTheWindow()
    {
        // Warning 34's OK starts the page's download; the progress closes when it ends.
        auto w = makeWindow(false);
        SupportWidget *page = w->supportWidget();
        QVERIFY(page);
        QVERIFY(w->selectPage(MainWindow::SupportPage));
        page->setMouseType(kKx520);
        page->setVersionNumber(32);
        QSignalSpy handed(page, &SupportWidget::sig_ShowUpdateWidget);
        page->checkFirmwareButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(shownWarning(w.get(), 34), kWaitMs);
        // The offer names the firmware offered, as the version lines read.
        QCOMPARE(page->offeredFirmwareVersion(), QStringLiteral("0.0.41"));
        QCOMPARE(shownWarning(w.get(), 34)->messageText(), t(754) + QStringLiteral(" 0.0.41"));
        // OK on the offer starts the page's download, so progress warning 12 is already open on
        // the next line.
        shownWarning(w.get(), 34)->on_OkButton_clicked();
        QVERIFY(shownWarning(w.get(), 12));
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 1, kWaitMs);
        // The progress closes once the image has been handed over.
        QTRY_VERIFY(!shownWarning(w.get(), 12));
    }
};

QTEST_MAIN(TestSupportPage)
#include "tst_supportpage.moc"
