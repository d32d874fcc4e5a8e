// Warning dialog catalogue and actions, text fitting, busy overlay, need-device
// cover and the receiver pairing page.
#include "app/codewidget.h"
#include "app/loadmessagedialog.h"
#include "app/needdevicedialog.h"
#include "app/warningdialog.h"
#include "model/mousetype.h"
#include "model/usbids.h"
#include "storage/language.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "storage/warningcatalogue.h"
#include "widgets/textfit.h"
#include "widgets/weblinks.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <memory>

namespace {
// Every text n of the test table reads "T<n>", so a shown text names its number.
QString t(int n) { return QStringLiteral("T%1").arg(n); }

// Builds a language table in which the text at index n reads "T<n>" and slot 0 holds an empty
// string, then installs it with setLanguageTable. Text 116, for example, shows as "T116". init
// calls this before every test function, so the real table that shippedTextsFit loads lasts only
// for that one test.
void useNumberedTexts()
{
    QJsonArray table;
    // Index 0 is filled so that the array position and the text number are the same. Without it
    // every text would sit one place too low, and t(n) would no longer match what the dialogs
    // show.
    table.append(QString());
    // The table goes up to 799, which covers every number the tests compare against. The highest
    // is 791, the message of type 80.
    for (int n = 1; n <= 799; ++n)
        table.append(t(n));
    setLanguageTable(table);
}

// Searches every descendant of w by object name. It returns null when no push button has that
// name, and shown() then counts the button as hidden.
QPushButton *button(QWidget *w, const char *name) { return w->findChild<QPushButton *>(QLatin1String(name)); }

// Uses isVisibleTo(dialog) rather than isVisible(), so the answer is right before the dialog is
// shown. It asks whether the child would be visible once the dialog is. A null child counts as not
// shown.
bool shown(QWidget *dialog, QWidget *child) { return child && child->isVisibleTo(dialog); }

// Which buttons show, as letters: O(K), C(ancel), L(ink to wake the mouse), W(ebsite), B(ox).
QString visibleButtons(WarningDialog *d)
{
    // The letters are always added in the fixed order O, C, L, W, B. Expectations such as "OCB" or
    // "OCL" can therefore be compared as exact strings, whatever order the widgets were laid out
    // in.
    QString s;
    if (shown(d, button(d, "OkButton")))
        s += QLatin1Char('O');
    if (shown(d, button(d, "Cancle_Button")))
        s += QLatin1Char('C');
    if (shown(d, button(d, "WakeUpMouseFailePushButton")))
        s += QLatin1Char('L');
    if (shown(d, button(d, "SupportButton")))
        s += QLatin1Char('W');
    // The no-longer-remind control is a QCheckBox, not a push button, so it is looked up directly
    // instead of through button().
    if (shown(d, d->findChild<QCheckBox *>(QStringLiteral("NoLongerRemindCheckBox"))))
        s += QLatin1Char('B');
    return s;
}

// Spies on every action signal of the dialog (all but the click report).
struct ActionSpies {
    // Walks only WarningDialog's own meta methods, starting at methodOffset(), so signals
    // inherited from QDialog or QWidget, such as finished, get no spy. Every remaining signal
    // except the analytics report gets one QSignalSpy.
    explicit ActionSpies(WarningDialog *d)
    {
        const QMetaObject &mo = WarningDialog::staticMetaObject;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            if (m.methodType() != QMetaMethod::Signal || m.name() == "sig_SendUIEventMessageToGA")
                continue;
            // The "2" prefix is the form Qt's SIGNAL macro produces. It lets QSignalSpy's string
            // constructor connect by method signature, since the signals are found at run time and
            // not named in code.
            spies.emplace_back(QString::fromLatin1(m.name()),
                               std::make_unique<QSignalSpy>(d, QByteArray("2") + m.methodSignature()));
        }
    }
    // Names of the signals emitted, each as often as it was emitted.
    QStringList emitted() const
    {
        // The names come out grouped by spy, in declaration order, not in emission order.
        // Comparing the result with a one-element list therefore checks that exactly one action
        // signal fired, and fired once.
        QStringList names;
        for (const auto &s : spies)
            for (int i = 0; i < s.second->count(); ++i)
                names << s.first;
        return names;
    }
    // Returns null when no spy carries that name. Callers only ask for a signal that the preceding
    // emitted() check has already shown was emitted.
    QSignalSpy *spy(const QString &name) const
    {
        for (const auto &s : spies)
            if (s.first == name)
                return s.second.get();
        return nullptr;
    }
    // QSignalSpy is a QObject and cannot be copied or moved. Each spy is therefore held through a
    // unique_ptr, so the vector can grow without relocating the spies.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
};
} // namespace

// Stands for the worker whose operation a progress dialog waits for.
class Operation : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Emitted by hand in progressVariant. It is connected to WarningDialog::closeWarning there,
    // the same way the owner ties the real operation's end to the dialog.
    void sig_closeUpdatingWidget();
};

// Receives the addresses the dialogs hand to the system browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Gathers every address that QDesktopServices::openUrl receives for the schemes registered in
    // initTestCase. No browser is started, and tests compare this list instead.
    QList<QUrl> urls;
public Q_SLOTS:
    // Must be a slot: setUrlHandler looks it up by the name "open" and calls it with the QUrl.
    void open(const QUrl &url) { urls << url; }
};

// The warning dialog, busy overlay, need-device cover and pairing page are built fresh in each
// test. State shared across tests is limited to the data root override, the registered URL
// handlers, the home page in the system ini, and what init resets.
class TestDialogs : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object, so the data root override set in initTestCase stays valid
    // for every test and is removed with the object.
    QTemporaryDir m_root;
    UrlCatcher m_urls;

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before use, since a directory that failed to be created would give an empty path
        // as the override.
        QVERIFY(m_root.isValid());
        KxPaths::setDataRootOverride(m_root.path());
        // Registers handlers even for schemes the dialog must not open. Any attempt to open them
        // would then land in m_urls too, and downloadLink would see it as an extra address.
        for (const char *scheme : {"http", "https", "file", "ftp", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
        // The operator's home page (none is built in).
        OperateIni ini;
        // Writes the home page once for the whole run. noHomePageNoWebsiteButton overwrites it and
        // puts the same value back through a scope guard.
        ini.open(systemIniPath());
        QVERIFY(ini.setValue(QStringLiteral("/WEB/home"), QStringLiteral("https://kx.example.org/")));
    }

    void init()
    {
        // init runs before each test function and each data row. Reinstalling the numbered table
        // undoes shippedTextsFit's loadLanguage. Resetting MouseType undoes okAction's 12 and
        // message37DependsOnMouseType's values. Removing the remind file lets noLongerRemind
        // observe whether a click created it.
        useNumberedTexts();
        MouseType = 0;
        m_urls.urls.clear();
        QFile::remove(noLongerRemindIniPath());
    }

    // ---- warning catalogue -------------------------------------------------

    void catalogue_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("buttons");

        // A row holds text numbers, not strings. The loop below turns them into expected texts
        // with t(), so the table stays short.
        struct Row {
            int type, title, message, ok, cancel;
            const char *buttons;
        };
        // 0 in a text column: empty title/message; captions default to 116/117.
        // clang-format off
        // Notices have one button, questions OK and a way to decline. 41 and 48
        // offer the firmware update (below).
        // 44's one button is the website's.
        const Row rows[] = {
            {0, 1, 2, 116, 117, "OC"},      {1, 40, 41, 42, 43, "OCB"},     {2, 3, 4, 116, 117, "OC"},
            {3, 5, 6, 116, 117, "OC"},      {4, 7, 8, 116, 117, "OC"},      {5, 9, 10, 116, 117, "O"},
            {6, 13, 14, 116, 117, "O"},    {7, 35, 36, 116, 117, "O"},    {8, 37, 38, 39, 117, "O"},
            {9, 25, 26, 116, 117, "O"},    {10, 11, 12, 116, 117, "O"},   {11, 15, 16, 116, 117, "O"},
            {14, 83, 84, 277, 117, "O"},   {15, 17, 18, 116, 117, "O"},   {16, 19, 20, 116, 117, "O"},
            {17, 21, 22, 116, 117, "O"},   {18, 87, 88, 277, 117, "O"},   {19, 23, 24, 116, 117, "O"},
            {20, 29, 30, 116, 117, "O"},   {22, 27, 28, 116, 117, "O"},   {23, 31, 32, 116, 117, "O"},
            {24, 33, 34, 116, 117, "O"},   {25, 44, 45, 116, 117, "OC"},   {26, 46, 47, 277, 278, "OC"},
            {27, 48, 49, 116, 117, "O"},   {28, 50, 51, 116, 117, "O"},   {29, 52, 53, 279, 117, "O"},
            {30, 54, 55, 279, 117, "O"},   {31, 56, 57, 279, 117, "O"},   {32, 58, 59, 60, 279, "OC"},
            {33, 63, 64, 65, 279, "OC"},    {34, 73, 74, 277, 278, "OC"},   {35, 75, 76, 277, 278, "OC"},
            {36, 61, 62, 279, 117, "O"},    {37, 67, 346, 279, 117, "O"},  {38, 69, 70, 71, 72, "OC"},
            {39, 77, 78, 79, 80, "OC"},     {40, 81, 82, 277, 117, "O"},   {41, 0, 85, 86, 279, "OC"},
            {43, 95, 96, 277, 117, "O"},   {44, 89, 90, 279, 117, "W"},    {45, 91, 92, 277, 117, "O"},
            {46, 93, 94, 277, 117, "O"},   {47, 347, 348, 347, 279, "OC"}, {48, 353, 354, 353, 355, "OC"},
            {49, 349, 350, 277, 117, "O"}, {50, 351, 352, 277, 117, "O"}, {51, 351, 360, 277, 117, "O"},
            {52, 40, 41, 42, 43, "OCB"},    {53, 369, 370, 116, 117, "O"},
            {80, 790, 791, 277, 117, "O"},
            // Not in the catalogue: default captions, empty texts.
            {21, 0, 0, 116, 117, "OC"},     {54, 0, 0, 116, 117, "OC"},     {99, 0, 0, 116, 117, "OC"},
        };
        // clang-format on
        for (const Row &r : rows) {
            // Titles and messages of 0 become an empty QString. Captions are always converted,
            // because every row names one.
            QTest::addRow("type %d", r.type)
                << r.type << (r.title ? t(r.title) : QString()) << (r.message ? t(r.message) : QString()) << t(r.ok)
                << t(r.cancel) << QString::fromLatin1(r.buttons);
        }
    }
    void catalogue()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        QFETCH(QString, buttons);

        // With the cable product id, type 32 shows no wake-up link. This is why its row expects
        // "OC" and not the "OCL" that wakeUpLinkTurnsIntoType33 sees with the receiver.
        WarningDialog d;
        d.SetPid(PID_KX520_CABLE);
        d.setWarningType(type);
        QCOMPARE(d.warningType(), type);
        QCOMPARE(d.titleText(), title);
        QCOMPARE(d.messageText(), message);
        // Checks the text edit's plain text as well as messageText(), so the accessor and what is
        // on screen cannot drift apart.
        QCOMPARE(d.findChild<QTextEdit *>(QStringLiteral("MessageTextEdit"))->toPlainText(), message);
        QCOMPARE(d.okCaption(), ok);
        QCOMPARE(d.cancelCaption(), cancel);
        QCOMPARE(button(&d, "OkButton")->text(), ok);
        QCOMPARE(button(&d, "Cancle_Button")->text(), cancel);
        QCOMPARE(visibleButtons(&d), buttons);
        QLabel *titleLabel = d.findChild<QLabel *>(QStringLiteral("TitleLabel"));
        // Rows 21, 54 and 99 also have an empty title, yet their label stays visible. Hiding the
        // title label therefore follows type 41 itself, not the empty text.
        QCOMPARE(titleLabel->isVisibleTo(&d), type != 41);
        if (type != 41)
            QCOMPARE(titleLabel->text(), title);
        QVERIFY(d.findChild<QWidget *>(QStringLiteral("WarningContainer"))->isVisibleTo(&d));
    }

    // Pins pixel positions: the container sits at (314, 229) in the dialog, and the single OK
    // button at (125, 135) inside it. Type 44 must put its website button in exactly that spot.
    void layoutGeometry()
    {
        WarningDialog d;
        d.setWarningType(51); // single button
        QWidget *container = d.findChild<QWidget *>(QStringLiteral("WarningContainer"));
        QCOMPARE(container->pos(), QPoint(314, 229));
        QCOMPARE(button(&d, "OkButton")->pos(), QPoint(125, 135));
        d.setWarningType(44);
        QCOMPARE(button(&d, "SupportButton")->pos(), QPoint(125, 135)); // the website button in OK's place
    }

    void everyWarningSharesOneTextStyle()
    {
        // 41 (no title, long message) once had a larger, left-aligned text of its own.
        WarningDialog plain;
        // Type 2 serves as the reference: an ordinary warning with a title, a message and two
        // buttons.
        plain.setWarningType(2);
        const auto *plainText = plain.findChild<QTextEdit *>(QStringLiteral("MessageTextEdit"));
        WarningDialog d;
        d.setWarningType(41);
        const auto *text = d.findChild<QTextEdit *>(QStringLiteral("MessageTextEdit"));
        // Compares against the reference dialog rather than fixed values, so the test holds
        // whatever the shared style is.
        QCOMPARE(text->font(), plainText->font());
        QCOMPARE(text->document()->defaultTextOption().alignment(),
                 plainText->document()->defaultTextOption().alignment());
        // Even without a title and with a long message, the container keeps the common width.
        QCOMPARE(d.findChild<QWidget *>(QStringLiteral("WarningContainer"))->width(), WarningDialog::kContainerWidth);
        // Without a title the message takes the title's place.
        QVERIFY(text->y() < plainText->y());
    }

    // Mouse types 4 and 6 get text 68. Any other type, including 0 for no mouse, gets 346, which
    // is also what catalogue row 37 expects after init set MouseType to 0.
    void message37DependsOnMouseType_data()
    {
        QTest::addColumn<int>("mouseType");
        QTest::addColumn<QString>("message");
        QTest::newRow("type 4") << 4 << t(68);
        QTest::newRow("type 6") << 6 << t(68);
        QTest::newRow("type 2") << 2 << t(346);
        QTest::newRow("no mouse") << 0 << t(346);
    }
    void message37DependsOnMouseType()
    {
        QFETCH(int, mouseType);
        QFETCH(QString, message);
        MouseType = mouseType;
        WarningDialog d;
        d.setWarningType(37);
        QCOMPARE(d.messageText(), message);
    }

    // Each pair first sets a type with an unusual layout, then a plain one, and checks that
    // nothing is left over. The layouts tested are 44's website button, 41's hidden title and
    // container size, 1's check box, and progress 12's hidden buttons.
    void everyTypeStartsFromTheDefaultLayout()
    {
        WarningDialog d;
        d.setWarningType(44);
        d.setWarningType(0);
        QCOMPARE(visibleButtons(&d), QStringLiteral("OC"));
        d.setWarningType(41);
        d.setWarningType(2);
        QVERIFY(d.findChild<QLabel *>(QStringLiteral("TitleLabel"))->isVisibleTo(&d));
        QCOMPARE(d.findChild<QWidget *>(QStringLiteral("WarningContainer"))->size(),
                 QSize(WarningDialog::kContainerWidth, WarningDialog::kContainerHeight));
        // Type 1 shows the no-longer-remind box ("OCB"). Type 3 must come out as plain "OC"
        // without it.
        d.setWarningType(1);
        d.setWarningType(3);
        QCOMPARE(visibleButtons(&d), QStringLiteral("OC"));
        // A progress type hides every button and the message (progressVariant expects no buttons).
        // The following setWarningType(3) must bring back O, C and the message.
        d.setProgressType(12);
        d.setWarningType(3);
        QCOMPARE(visibleButtons(&d), QStringLiteral("OC"));
        QVERIFY(d.findChild<QTextEdit *>(QStringLiteral("MessageTextEdit"))->isVisibleTo(&d));
    }

    // ---- OK and Cancel ------------------------------------------------------

    void okAction_data()
    {
        // An empty signal name means OK closes without any action signal. For type 1, OK opens the
        // download link instead, as downloadLink checks.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("signal"); // empty: no action signal
        const std::pair<int, const char *> rows[] = {
            {0, "sig_ResetMouseToOriginal"},
            {2, "sig_ChangeConfiFileBeforeStartToUploadFile"},
            {3, "sig_QuitUser"},
            {28, "sig_QuitUser"},
            {4, "sig_StarToDownloadFile"},
            {7, "sig_UpdateButtonEnable"},
            {8, "sig_OpenMouseAgain"},
            {14, "sig_exitSoftware"},
            {25, "sig_ShowUpdateWidget"},
            {26, "sig_ShowUpdateWidget"},
            {48, "sig_ShowUpdateWidget"},
            {32, "sig_GetMouseProfileAgain"},
            {33, "sig_GoToMatchCodePage"},
            {34, "sig_DownloadAndUpdateFirmwareNow"},
            {35, "sig_GoToSupportWidget"},
            {38, "sig_SaveCurrentProfileFileToConfig1"},
            {39, "sig_UpdateFirmwareNow"},
            {41, "sig_UpdateFirmwareNow_Roroz"},
            {47, "sig_RestartSoftware"},
            // Pairing failed only closes: the program goes on.
            {31, ""},
            {1, ""},
            {5, ""},
            {30, ""},
            {53, ""},
            {99, ""},
        };
        // Names each row "type N" so a failing row is found in the catalogue at once.
        for (const auto &r : rows)
            QTest::addRow("type %d", r.first) << r.first << QString::fromLatin1(r.second);
    }
    // Sets MouseType to 12, a value sig_ShowUpdateWidget then carries as its third argument. This
    // tells it apart from the 0 that init leaves and that needDeviceButtons sees.
    void okAction()
    {
        QFETCH(int, type);
        QFETCH(QString, signal);
        MouseType = 12;
        WarningDialog d;
        ActionSpies spies(&d);
        QSignalSpy report(&d, &WarningDialog::sig_SendUIEventMessageToGA);
        QSignalSpy finished(&d, &QDialog::finished);
        d.setWarningType(type);
        d.show();
        // A row whose OK is hidden (the website in its place) still has its action.
        if (button(&d, "OkButton")->isVisible())
            QTest::mouseClick(button(&d, "OkButton"), Qt::LeftButton);
        else
            d.on_OkButton_clicked();

        // Whichever way OK is reached, the dialog finishes exactly once and is hidden.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!d.isVisible());
        // The exact-list comparison also fails if OK fires any second action signal besides the
        // expected one.
        QCOMPARE(spies.emitted(), signal.isEmpty() ? QStringList() : QStringList{signal});
        if (signal == QLatin1String("sig_ShowUpdateWidget")) {
            const QList<QVariant> args = spies.spy(signal)->first();
            QCOMPARE(args, (QList<QVariant>{false, true, 12, false}));
        }
        // One report per click. It carries the event kind, the OK caption with a fixed suffix,
        // "Warning_" plus the title, and a fixed category.
        QCOMPARE(report.count(), 1);
        QCOMPARE(report.first(), (QList<QVariant>{QStringLiteral("UI事件"), d.okCaption() + QStringLiteral("按钮"),
                                                  QStringLiteral("Warning_") + d.titleText(), QStringLiteral("提示")}));
    }

    void cancelAction_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("signal");
        QTest::newRow("33 reads the profile again") << 33 << QStringLiteral("sig_GetMouseProfileAgain");
        QTest::newRow("38 restores configuration 1") << 38 << QStringLiteral("sig_ConfigRevcover");
        QTest::newRow("0 only closes") << 0 << QString();
        QTest::newRow("41 only closes") << 41 << QString();
        QTest::newRow("32 only closes") << 32 << QString();
        QTest::newRow("47 only closes") << 47 << QString();
    }
    // Cancel on type 38 emits sig_ConfigRevcover with argument 1. On 33 it reads the profile
    // again. Every other listed type only closes.
    void cancelAction()
    {
        QFETCH(int, type);
        QFETCH(QString, signal);
        WarningDialog d;
        ActionSpies spies(&d);
        QSignalSpy report(&d, &WarningDialog::sig_SendUIEventMessageToGA);
        d.setWarningType(type);
        d.show();
        QTest::mouseClick(button(&d, "Cancle_Button"), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(spies.emitted(), signal.isEmpty() ? QStringList() : QStringList{signal});
        // Only type 38's declining signal carries an argument, the configuration number 1.
        if (type == 38)
            QCOMPARE(spies.spy(signal)->first().first().toInt(), 1);
        QCOMPARE(report.count(), 1);
        // Checks only the caption field. It must be the Cancel caption with the same suffix the OK
        // report uses.
        QCOMPARE(report.first().at(1).toString(), d.cancelCaption() + QStringLiteral("按钮"));
    }

    // Escape on type 38 must behave exactly like Cancel, including sig_ConfigRevcover.
    void escapeAnswersLikeCancel()
    {
        WarningDialog d;
        ActionSpies spies(&d);
        d.setWarningType(38);
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(spies.emitted(), QStringList{QStringLiteral("sig_ConfigRevcover")});

        // A ready text with one button: Escape closes it without its OK action.
        WarningDialog single;
        ActionSpies singleSpies(&single);
        // setWarningMessage gives a one-button layout (warningMessage expects "O"). Here type 32
        // has no Cancel, and Escape must not fall back to OK's sig_GetMouseProfileAgain.
        single.setWarningMessage(QStringLiteral("no access"), 32);
        single.show();
        QTest::keyClick(&single, Qt::Key_Escape);
        QVERIFY(!single.isVisible());
        QVERIFY(singleSpies.emitted().isEmpty());
    }

    void escapeClosesEveryCatalogueType_data()
    {
        QTest::addColumn<int>("type");
        for (int type : WarningCatalogue::allTypes())
            QTest::addRow("type %d", type) << type;
    }
    // Runs every catalogue type as the program does: as a child of a 960 × 640 window, opened with
    // open(), with the receiver product id.
    void escapeClosesEveryCatalogueType()
    {
        QFETCH(int, type);
        const WarningCatalogue::WarningRow *row = WarningCatalogue::findRow(type);
        QVERIFY(row);
        QWidget window;
        window.resize(960, 640);
        // The window owns the dialog, so it is deleted with the window when the test function
        // returns.
        auto *d = new WarningDialog(&window);
        ActionSpies spies(d);
        QSignalSpy finished(d, &QDialog::finished);
        // The receiver product id makes type 32 show its wake-up link too, so that layout is
        // covered as well.
        d->SetPid(PID_KX520_RECEIVER);
        d->setWarningType(type);
        window.show();
        d->open();
        QVERIFY(d->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QCOMPARE(finished.count(), 1);
        // A question is declined: none of its OK actions happens.
        if (row->kind == WarningCatalogue::Kind::Question && row->okAction != WarningCatalogue::OkAction::None) {
            const QStringList emitted = spies.emitted();
            // Only these five OK signals are searched for in what Escape emitted.
            for (const char *okSignal : {"sig_ResetMouseToOriginal", "sig_QuitUser", "sig_RestartSoftware",
                                         "sig_UpdateFirmwareNow_Roroz", "sig_GoToMatchCodePage"})
                QVERIFY2(!emitted.contains(QLatin1String(okSignal)), okSignal);
        }
    }

    // The notice types are not listed by hand. They are taken from the catalogue, so a newly added
    // notice is tested without editing this list.
    void noticesHaveOneButton_data()
    {
        QTest::addColumn<int>("type");
        // Pairing succeeded, Upload complete, Firmware up to date, Operation
        // failed, Action not allowed, and every other notice.
        for (int type : WarningCatalogue::allTypes())
            if (WarningCatalogue::findRow(type)->kind == WarningCatalogue::Kind::Notice)
                QTest::addRow("type %d", type) << type;
    }
    void noticesHaveOneButton()
    {
        QFETCH(int, type);
        WarningDialog d;
        d.SetPid(PID_KX520_RECEIVER);
        d.setWarningType(type);
        // The one button: OK, or the website's where it takes OK's place.
        const bool website = WarningCatalogue::websiteShown(*WarningCatalogue::findRow(type));
        QCOMPARE(visibleButtons(&d), website ? QStringLiteral("W") : QStringLiteral("O"));
    }

    void questionsOfferAWayToDecline_data()
    {
        QTest::addColumn<int>("type");
        for (int type : WarningCatalogue::allTypes())
            if (WarningCatalogue::findRow(type)->kind == WarningCatalogue::Kind::Question)
                QTest::addRow("type %d", type) << type;
    }
    // A question may show more than OK and Cancel. The test only requires that Cancel is among its
    // buttons.
    void questionsOfferAWayToDecline()
    {
        QFETCH(int, type);
        WarningDialog d;
        d.setWarningType(type);
        QVERIFY(visibleButtons(&d).contains(QLatin1Char('C')));
    }

    // Type 41's OK leads into the firmware update (sig_UpdateFirmwareNow_Roroz in okAction). It
    // must stay visible even though the title is hidden.
    void buttonsLeadIntoUpdateAndWebsite()
    {
        WarningDialog update;
        update.setWarningType(41);
        QVERIFY(shown(&update, button(&update, "OkButton")));
        WarningDialog mismatch;
        mismatch.setWarningType(44);
        // The receiver mismatch leads to the website instead of a bare Close.
        QVERIFY(shown(&mismatch, button(&mismatch, "SupportButton")));
        QVERIFY(!shown(&mismatch, button(&mismatch, "OkButton")));
    }

    // Types 1 and 52 show the box. Checking it writes the file whether the dialog is left with OK
    // or with Cancel; leaving it unchecked writes nothing.
    void noLongerRemind_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("written");
        for (int type : {1, 52}) {
            QTest::addRow("%d OK checked", type) << type << true << true << true;
            QTest::addRow("%d Cancel checked", type) << type << false << true << true;
            QTest::addRow("%d OK unchecked", type) << type << true << false << false;
            QTest::addRow("%d Cancel unchecked", type) << type << false << false << false;
        }
    }
    void noLongerRemind()
    {
        QFETCH(int, type);
        QFETCH(bool, ok);
        QFETCH(bool, checked);
        QFETCH(bool, written);
        WarningDialog d;
        d.setWarningType(type);
        d.show();
        auto *box = d.findChild<QCheckBox *>(QStringLiteral("NoLongerRemindCheckBox"));
        QVERIFY(!box->isChecked());
        if (checked)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(box->isChecked(), checked);
        QTest::mouseClick(button(&d, ok ? "OkButton" : "Cancle_Button"), Qt::LeftButton);
        // init removed the file before the test, so its existence proves that this click wrote it.
        QCOMPARE(QFile::exists(noLongerRemindIniPath()), written);
        if (written) {
            QSettings ini(noLongerRemindIniPath(), QSettings::IniFormat);
            QCOMPARE(ini.value(QStringLiteral("NotRemind")).toInt(), 1);
        }
    }

    // Only http and https links are opened as given. Empty, blank, file, local path, javascript
    // and ftp links fall back to defaultDownloadPage.
    void downloadLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened");
        // The fallback is read from the dialog, not written out. In noHomePageNoWebsiteButton it
        // turns out empty once no home page is configured, so it depends on the system ini.
        const QString fallback = WarningDialog::defaultDownloadPage();
        QTest::newRow("empty") << QString() << fallback;
        QTest::newRow("https") << "https://dl.example.com/kx/setup.exe"
                               << "https://dl.example.com/kx/setup.exe";
        QTest::newRow("http") << "http://dl.example.com/kx"
                              << "http://dl.example.com/kx";
        QTest::newRow("file") << "file:///etc/passwd" << fallback;
        QTest::newRow("local path") << "/usr/bin/xterm" << fallback;
        QTest::newRow("javascript") << "javascript:alert(1)" << fallback;
        QTest::newRow("ftp") << "ftp://dl.example.com/kx" << fallback;
        QTest::newRow("blank") << "   " << fallback;
    }
    void downloadLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        WarningDialog d;
        // The link is set before the type. Pressing OK on type 1 is what hands it to the system
        // browser.
        d.setLink(link);
        d.setWarningType(1);
        d.show();
        QTest::mouseClick(button(&d, "OkButton"), Qt::LeftButton);
        // Exactly one address: a refused link is replaced by the fallback and is not opened in
        // addition.
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl(opened)});
    }

    // The wake-up link appears for type 32 only with the receiver product id. With the cable the
    // dialog shows plain OK and Cancel.
    void wakeUpLinkTurnsIntoType33()
    {
        WarningDialog cable;
        cable.SetPid(PID_KX520_CABLE);
        cable.setWarningType(32);
        QCOMPARE(visibleButtons(&cable), QStringLiteral("OC"));

        WarningDialog d;
        ActionSpies spies(&d);
        QSignalSpy report(&d, &WarningDialog::sig_SendUIEventMessageToGA);
        d.SetPid(PID_KX520_RECEIVER);
        d.setWarningType(32);
        d.show();
        QCOMPARE(visibleButtons(&d), QStringLiteral("OCL"));
        // The link turns the same dialog into type 33 without closing it. The report names the
        // link's caption t(223) and the title t(58) of type 32, so it is sent before the type
        // changes.
        QTest::mouseClick(button(&d, "WakeUpMouseFailePushButton"), Qt::LeftButton);
        QVERIFY(d.isVisible());
        QCOMPARE(d.warningType(), 33);
        QCOMPARE(visibleButtons(&d), QStringLiteral("OC"));
        QCOMPARE(d.titleText(), t(63));
        QCOMPARE(report.count(), 1);
        QCOMPARE(report.first().at(1).toString(), t(223) + QStringLiteral("按钮"));
        QCOMPARE(report.first().at(2).toString(), QStringLiteral("Warning_") + t(58));
        // After the switch, OK carries type 33's action, going to the pairing page.
        QTest::mouseClick(button(&d, "OkButton"), Qt::LeftButton);
        QCOMPARE(spies.emitted(), QStringList{QStringLiteral("sig_GoToMatchCodePage")});
    }

    // Type 44's website button opens the home page written in initTestCase, closes the dialog, and
    // sends one report.
    void websiteButtonOpensHomePageAndCloses()
    {
        WarningDialog d;
        QSignalSpy report(&d, &WarningDialog::sig_SendUIEventMessageToGA);
        d.setWarningType(44);
        d.show();
        QVERIFY(shown(&d, button(&d, "SupportButton")));
        QTest::mouseClick(button(&d, "SupportButton"), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl(QStringLiteral("https://kx.example.org/"))});
        QCOMPARE(report.count(), 1);
    }

    // No home page set up (or one that is not https): no website button, the
    // warning closes with its plain answer instead.
    void noHomePageNoWebsiteButton_data()
    {
        QTest::addColumn<QString>("home");
        QTest::newRow("none") << QString();
        QTest::newRow("plain http to another host") << "http://kx.example.org/";
        QTest::newRow("not a web address") << "file:///etc/passwd";
    }
    // Rows with an empty, plain-http or file home page all leave WebLinks::homePage empty. Only an
    // https address counts.
    void noHomePageNoWebsiteButton()
    {
        QFETCH(QString, home);
        OperateIni ini;
        ini.open(systemIniPath());
        QVERIFY(ini.setValue(QStringLiteral("/WEB/home"), home));
        // A failing QCOMPARE returns from the function early. The scope guard still restores the
        // https home page that later tests rely on.
        const auto restore = qScopeGuard([] {
            OperateIni again;
            again.open(systemIniPath());
            again.setValue(QStringLiteral("/WEB/home"), QStringLiteral("https://kx.example.org/"));
        });
        QCOMPARE(WebLinks::homePage(), QString());
        WarningDialog d;
        d.setWarningType(44);
        d.show();
        QVERIFY(!button(&d, "SupportButton")->isVisible());
        QVERIFY(shown(&d, button(&d, "OkButton")));
        // Without a website, the OK button shows caption 279 and the message becomes text 747 in
        // place of the usual text 90.
        QCOMPARE(button(&d, "OkButton")->text(), t(279));
        QCOMPARE(d.messageText(), t(747)); // no "visit our website"
        // A software update without its own link opens nothing rather than a stand-in.
        QCOMPARE(WarningDialog::defaultDownloadPage(), QString());
    }

    // ---- progress variant ---------------------------------------------------

    void progressVariant_data()
    {
        // Progress types 12 and 13 have titles, and only 13's title wraps. Type 42 has none.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("wrap");
        QTest::newRow("12 download") << 12 << t(280) << false;
        QTest::newRow("13 update") << 13 << t(281) << true;
        QTest::newRow("42") << 42 << QString() << false;
    }
    void progressVariant()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(bool, wrap);
        QVERIFY(WarningDialog::isProgressType(type));
        WarningDialog d;
        // applyType sets a progress type directly. isProgressType above confirms the row is one.
        d.applyType(type);
        QCOMPARE(d.titleText(), title);
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("TitleLabel"))->wordWrap(), wrap);
        QCOMPARE(visibleButtons(&d), QString());
        QVERIFY(d.findChild<QWidget *>(QStringLiteral("WarningContainer"))->isVisibleTo(&d));

        // No button and no Escape: only the end of the operation closes it.
        Operation operation;
        connect(&operation, &Operation::sig_closeUpdatingWidget, &d, &WarningDialog::closeWarning);
        QSignalSpy finished(&d, &QDialog::finished);
        d.open();
        // Escape is ignored, since the dialog must not close before its operation ends.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        // The end of the operation alone hides the dialog and finishes it exactly once.
        Q_EMIT operation.sig_closeUpdatingWidget();
        QVERIFY(!d.isVisible());
        QCOMPARE(finished.count(), 1);
    }

    // The zero-delay timer fires inside exec()'s own event loop, so closeWarning must end a modal
    // run. WA_DeleteOnClose then destroys the dialog. QTRY_VERIFY waits for the QPointer to go
    // null because that deletion may be deferred.
    void closeSignalEndsAModalRun()
    {
        // The owner runs the dialog with exec() and connects the operation's end to closeWarning.
        QWidget window;
        window.resize(960, 640);
        auto *d = new WarningDialog(&window);
        d->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<WarningDialog> guard(d);
        d->applyType(12);
        window.show();
        QTimer::singleShot(0, d, &WarningDialog::closeWarning);
        d->exec();
        QTRY_VERIFY(guard.isNull());
    }

    // ---- message from the web service --------------------------------------

    void warningMessage_data()
    {
        // A non-empty given text replaces the catalogue message. An empty one keeps it, as in the
        // second row's t(26). Type 120, outside the catalogue, takes title 343.
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString server = QStringLiteral("Firmware 1.4 is out of date on the server.");
        QTest::newRow("9 with text") << server << 9 << t(25) << server;
        QTest::newRow("9 without text") << QString() << 9 << t(25) << t(26);
        QTest::newRow("16 with text") << server << 16 << t(19) << server;
        QTest::newRow("19 with text") << server << 19 << t(23) << server;
        QTest::newRow("54 with text") << server << 54 << t(205) << server;
        // Only this exact, capitalised network error text is swapped for text 359. The next row
        // differs only in case and is shown as given, so the comparison is case-sensitive.
        QTest::newRow("network error") << QStringLiteral("Network Error, please try again later") << 19 << t(23)
                                       << t(359);
        QTest::newRow("network error, other case") << QStringLiteral("network error, please try again later") << 19
                                                   << t(23) << QStringLiteral("network error, please try again later");
        QTest::newRow("unknown type") << server << 120 << t(343) << server;
        // Markup is shown literally: the text edit's plain text still contains the tags.
        QTest::newRow("markup stays text")
            << QStringLiteral("<b>bold</b>") << 54 << t(205) << QStringLiteral("<b>bold</b>");
    }
    void warningMessage()
    {
        QFETCH(QString, given);
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, message);
        WarningDialog d;
        // Starting from type 38's two-button layout shows that setWarningMessage rebuilds the
        // layout. Otherwise Cancel would still be listed.
        d.setWarningType(38); // a two-button layout before
        d.setWarningMessage(given, type);
        QCOMPARE(d.warningType(), type);
        QCOMPARE(d.titleText(), title);
        QCOMPARE(d.messageText(), message);
        QCOMPARE(d.findChild<QTextEdit *>(QStringLiteral("MessageTextEdit"))->toPlainText(), message);
        QCOMPARE(visibleButtons(&d), QStringLiteral("O"));
        // Even from a two-button layout, the OK button lands in the single-button place that
        // layoutGeometry pins.
        QCOMPARE(button(&d, "OkButton")->pos(), QPoint(125, 135));
    }

    // Each overlay is a plain child widget, not a window, and covers its parent's full 960 × 640.
    void overlaysAreChildrenOfTheWindow()
    {
        QWidget window;
        window.resize(960, 640);
        const QList<QWidget *> overlays{new WarningDialog(&window), new LoadMessageDialog(&window),
                                        new NeedDeviceDialog(&window)};
        for (QWidget *w : overlays) {
            QVERIFY(!w->isWindow());
            QCOMPARE(w->parentWidget(), &window);
            QCOMPARE(w->size(), QSize(960, 640));
        }
    }

    void tabStaysInsideTheOverlay()
    {
        QWidget window;
        window.resize(960, 640);
        auto *behind = new QPushButton(QStringLiteral("behind"), &window);
        behind->setFocusPolicy(Qt::StrongFocus);
        auto *d = new WarningDialog(&window);
        d->setWarningType(0);
        window.show();
        // Focus widgets are only set in an active window, so the test waits for activation before
        // showing the dialog.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        d->show();
        // Showing the dialog moves focus onto its OK button, away from the push button behind it.
        QCOMPARE(QApplication::focusWidget(), button(d, "OkButton"));
        // Focus never leaves the dialog. After five Tab presses from OK it stands on Cancel, so
        // the chain wraps inside the overlay.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(d->isAncestorOf(QApplication::focusWidget()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(d, "Cancle_Button"));
    }

    // ---- text fitting -------------------------------------------------------

    void textFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << QStringLiteral("OK") << false;
        QTest::newRow("long") << QStringLiteral("A caption far too long for the widget it is put into") << true;
        QTest::newRow("empty") << QString() << false;
    }
    // Each widget is 120 px wide. The short and empty texts must come through unchanged, and the
    // long one must be cut, with the full text always in the tool tip.
    void textFit()
    {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        QWidget host;
        auto *label = new QLabel(&host);
        label->resize(120, 24);
        auto *push = new QPushButton(&host);
        push->resize(120, 30);
        auto *edit = new QLineEdit(&host);
        edit->resize(120, 24);
        auto *textEdit = new QTextEdit(&host);
        textEdit->resize(120, 60);

        TextFit::setLabelText(label, text);
        TextFit::setButtonText(push, text);
        TextFit::setPlaceholderText(edit, text);
        const QStringList shown{label->text(), push->text(), edit->placeholderText()};
        const QList<QWidget *> widgets{label, push, edit};
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(widgets[i]->toolTip(), text);
            QCOMPARE(shown[i] != text, elided);
            // 96 px is four fifths of the 120 px widgets. Only elided texts are held to it, hence
            // the "|| !elided".
            QVERIFY(widgets[i]->fontMetrics().horizontalAdvance(shown[i]) <= 96 || !elided);
            if (elided)
                QVERIFY(shown[i].endsWith(QChar(0x2026)));
        }

        // A wrapping text edit keeps everything; a single-line one is cut like a label.
        TextFit::setTextEditText(textEdit, text);
        QCOMPARE(textEdit->toPlainText(), text);
        QCOMPARE(textEdit->toolTip(), text);
        // With wrapping off, the same text must now be cut exactly when the label, button and
        // placeholder were.
        textEdit->setLineWrapMode(QTextEdit::NoWrap);
        TextFit::setTextEditText(textEdit, text);
        QCOMPARE(textEdit->toPlainText() != text, elided);
    }

    void textFitButtonFactorAndWrappingLabel()
    {
        // The text is narrower than 320 px, four fifths of the 400 px button, so it fits at factor
        // 1.0.
        const QString text = QStringLiteral("Repair firmware now");
        QPushButton push;
        push.resize(400, 30);
        const int advance = push.fontMetrics().horizontalAdvance(text);
        QVERIFY(advance < 320);
        // A factor equal to advance/400 leaves the text just short of room, so it gets cut. A
        // factor of 1.0 restores it unchanged.
        TextFit::setButtonText(&push, text, double(advance) / 400.0); // just too narrow
        QVERIFY(push.text() != text);
        TextFit::setButtonText(&push, text, 1.0);
        QCOMPARE(push.text(), text);
        // buttonWidthFor gives a width whose kWidthShare portion exceeds the text's advance, i.e.
        // wide enough to show it whole.
        QVERIFY(TextFit::buttonWidthFor(&push, text) * TextFit::kWidthShare > advance);

        QLabel wrapping;
        wrapping.setWordWrap(true);
        // A word-wrapping label only 40 px wide keeps the whole text, since it can break across
        // lines instead.
        wrapping.resize(40, 200);
        TextFit::setLabelText(&wrapping, text);
        QCOMPARE(wrapping.text(), text);
    }

    // A command-line option in a message is never cut at a line end.
    void optionsStayOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // U+2011 is the non-breaking hyphen. Each hyphen of a "--option" word becomes one,
        // including those inside the name: "--service-url" gets three.
        const QString nb(QChar(0x2011));
        QTest::newRow("in a sentence") << "or start the program with --service-url."
                                       << "or start the program with " + nb + nb + "service" + nb + "url.";
        QTest::newRow("at the start") << "--language de" << nb + nb + "language de";
        QTest::newRow("ordinary hyphens stay") << "a well-known re-try"
                                               << "a well-known re-try";
        // A double hyphen standing alone between spaces is no option and stays as typed, as do
        // single hyphens inside words.
        QTest::newRow("a dash between words stays") << "this -- that"
                                                    << "this -- that";
    }
    void optionsStayOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(WarningDialog::unbrokenOptions(text), shown);
        WarningDialog d;
        d.setWarningMessage(text, 5);
        // Only the text edit shows the replaced hyphens. messageText keeps the given string for
        // any caller that reads it.
        QCOMPARE(d.messageText(), text); // what it says, as given
        QCOMPARE(d.findChild<QTextEdit *>(QStringLiteral("MessageTextEdit"))->toPlainText(), shown);
    }

    // ---- busy overlay -------------------------------------------------------

    void busyOverlayFinishesItsTurn()
    {
        LoadMessageDialog busy;
        // The spinner steps every 180 ms by default.
        QCOMPARE(busy.stepInterval(), 180);
        // An hour between steps keeps the timer from ever firing during the test, so only the
        // transform() calls below advance it.
        busy.setStepInterval(3600 * 1000); // the test turns it by hand
        // A show delay of zero makes the start show the overlay at once, with no clock involved.
        busy.setShowDelay(0);
        busy.slot_StartLoadingDialog();
        QVERIFY(busy.isVisible());
        busy.transform(); // one step drawn (~180 ms)
        // A stop after one step only marks a pending stop. The overlay stays up until its turn is
        // complete.
        busy.slot_StopLoadingDialog();
        QVERIFY(busy.isStopPending());
        QVERIFY(busy.isVisible());
        busy.transform();
        busy.transform();
        busy.transform();
        // Traced: one step before the stop and three after make stepCount 4. The fifth transform()
        // is the one that hides.
        QCOMPARE(busy.stepCount(), 4);
        QVERIFY(busy.isVisible()); // the fourth quarter is on screen
        busy.transform();
        QVERIFY(!busy.isVisible());
        QVERIFY(!busy.isTurning());
        QVERIFY(!busy.isStopPending());
    }

    void busyOverlayStopsAtOnceAfterAFullTurn()
    {
        LoadMessageDialog busy;
        busy.setStepInterval(3600 * 1000);
        busy.setShowDelay(0);
        busy.slot_StartLoadingDialog();
        for (int i = 0; i < 4; ++i)
            busy.transform();
        // A stop that arrives after exactly four steps, a whole turn, hides at once with nothing
        // pending.
        busy.slot_StopLoadingDialog();
        QVERIFY(!busy.isVisible());

        // A new start clears an old stop request and turns from the beginning.
        busy.slot_StartLoadingDialog();
        busy.slot_StopLoadingDialog();
        busy.slot_StartLoadingDialog();
        QVERIFY(!busy.isStopPending());
        // After start, stop, start, six steps pass and the overlay is still shown, so the earlier
        // stop request did not survive the second start.
        for (int i = 0; i < 6; ++i)
            busy.transform();
        QVERIFY(busy.isVisible());

        // Stop without a start hides and leaves nothing pending.
        LoadMessageDialog idle;
        // A stop with no start before it hides nothing visible and leaves no pending stop.
        idle.slot_StopLoadingDialog();
        QVERIFY(!idle.isVisible());
        QVERIFY(!idle.isStopPending());
    }

    void busyOverlayTurnsOnItsTimer()
    {
        LoadMessageDialog busy;
        // A 1 ms step lets the real timer finish the turn, and QTRY_VERIFY polls until the overlay
        // hides.
        busy.setStepInterval(1);
        busy.setShowDelay(0);
        busy.slot_StartLoadingDialog();
        busy.slot_StopLoadingDialog();
        QVERIFY(busy.isVisible());
        QTRY_VERIFY(!busy.isVisible());
    }

    // A write of a few tens of milliseconds never puts the cover over the
    // window (it would swallow the next click); a long one does, after the delay.
    void busyOverlayShowsOnlyForLongWork()
    {
        LoadMessageDialog busy;
        QCOMPARE(busy.showDelay(), LoadMessageDialog::kShowDelayMs);
        // The injected clock starts at an arbitrary 1000 ms. Each "now +=" below stands in for
        // time passing, without waiting.
        qint64 now = 1000;
        busy.setClock([&now] { return now; });
        busy.setStepInterval(3600 * 1000);

        busy.slot_StartLoadingDialog();
        QVERIFY(busy.isRequested());
        QVERIFY(busy.isWaitingToShow());
        QVERIFY(!busy.isVisible());
        now += 36;
        busy.showIfDue(); // a tick before the delay is over shows nothing
        QVERIFY(!busy.isVisible());
        busy.slot_StopLoadingDialog();
        // A stop before the overlay appeared withdraws the request, so no later tick can show it.
        QVERIFY(!busy.isRequested());
        now += 1000;
        busy.showIfDue(); // nor one that comes after the work ended
        QVERIFY(!busy.isVisible());

        busy.slot_StartLoadingDialog();
        now += LoadMessageDialog::kShowDelayMs - 1;
        busy.showIfDue();
        QVERIFY(!busy.isVisible());
        // Traced: the wait began at the first start. With now one millisecond short of the delay,
        // a second start leaves that starting point, and the next millisecond reaches the delay
        // and shows the overlay.
        busy.slot_StartLoadingDialog(); // the next operation of a run: the wait is not restarted
        now += 1;
        busy.showIfDue();
        QVERIFY(busy.isVisible());
        QVERIFY(busy.isTurning());
        // Once shown, the spinner still finishes its turn.
        busy.slot_StopLoadingDialog();
        QVERIFY(busy.isVisible());
        for (int i = 0; i < LoadMessageDialog::kStepsPerTurn + 1; ++i)
            busy.transform();
        QVERIFY(!busy.isVisible());
    }

    // ---- need-device cover --------------------------------------------------

    void needDeviceRepairButtonAfterDelay()
    {
        NeedDeviceDialog d;
        // The default wait before the repair button is 3800 ms.
        QCOMPARE(d.repairDelay(), 3800);
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("NeedDeviceLabel"))->text(), t(252));
        // The explanation names the repair button only where it can appear.
        QVERIFY(d.isRepairAvailable());
        // When no firmware update is available, the explanation is text 378, which does not
        // mention a repair button.
        d.setRepairAvailable(false);
        QCOMPARE(d.findChild<QTextEdit *>(QStringLiteral("NeedDeviceTextEdit"))->toPlainText(), t(378));
        QCOMPARE(button(&d, "OkButton")->text(), t(201));
        QCOMPARE(button(&d, "FirmwareRepairPushButton")->text(), t(202));

        // Without a firmware update to repair with, no button ever leads nowhere.
        d.showDialog();
        // Calls the timer's slot by name, as the timer would. invokeMethod returns false if no
        // such slot exists.
        QVERIFY(QMetaObject::invokeMethod(&d, "slot_TimeOut")); // the wait is over
        QVERIFY(!d.isRepairButtonShown());
        d.hideDialog();

        // A 5 ms wait lets QTRY_VERIFY below see the button appear quickly.
        d.setRepairDelay(5);

        d.setRepairAvailable(true);
        // "click Repair firmware" only once there is such a button.
        QTextEdit *text = d.findChild<QTextEdit *>(QStringLiteral("NeedDeviceTextEdit"));
        QCOMPARE(text->toPlainText(), t(378));
        d.showDialog();
        QVERIFY(d.isVisible());
        QVERIFY(!d.isRepairButtonShown());
        QCOMPARE(text->toPlainText(), t(378));
        // Once the wait ends, the button appears and the explanation changes from text 378 to 253.
        QTRY_VERIFY(d.isRepairButtonShown());
        QCOMPARE(text->toPlainText(), t(253));

        // Hiding resets both the button and the explanation to their starting state.
        d.hideDialog();
        QVERIFY(!d.isVisible());
        QVERIFY(!d.isRepairButtonShown());
        QCOMPARE(text->toPlainText(), t(378));

        // Shown again: the wait starts over.
        d.setRepairDelay(3600 * 1000);
        d.showDialog();
        // The 20 ms wait gives any leftover 5 ms timer time to fire. The button must still be
        // hidden under the new hour-long wait.
        QTest::qWait(20);
        QVERIFY(!d.isRepairButtonShown());
    }

    void needDeviceButtons()
    {
        NeedDeviceDialog d;
        QSignalSpy close(&d, &NeedDeviceDialog::sig_closeWindow);
        QSignalSpy update(&d, &NeedDeviceDialog::sig_ShowUpdateWidget);
        d.showDialog();
        // Escape does not close the need-device cover.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QTest::mouseClick(button(&d, "OkButton"), Qt::LeftButton);
        QCOMPARE(close.count(), 1);
        // Calling slot_TimeOut directly brings up the repair button without waiting for the delay.
        d.slot_TimeOut();
        QTest::mouseClick(button(&d, "FirmwareRepairPushButton"), Qt::LeftButton);
        QCOMPARE(update.count(), 1);
        // The repair button asks for the update page with arguments {true, true, 0, false}. The 0
        // sits where okAction's MouseType 12 appeared, and init has left MouseType at 0 here.
        QCOMPARE(update.first(), (QList<QVariant>{true, true, 0, false}));
    }

    // ---- pairing page -------------------------------------------------------

    void codeWidgetPagesAndSignals()
    {
        CodeWidget w;
        w.show();
        QSignalSpy start(&w, &CodeWidget::sig_startCode);
        QSignalSpy stop(&w, &CodeWidget::sig_stopCode);
        QSignalSpy report(&w, &CodeWidget::sig_SendUIEventMessageToGA);
        QVERIFY(!w.isRunningPageShown());
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("label_step1"))->text(), t(107));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("label_step2"))->text(), t(108));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("label_step3"))->text(), t(109));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("label_running"))->text(), t(110));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("label_runningHint"))->text(), t(111));
        QCOMPARE(button(&w, "pushButton_code")->text(), t(65));
        QCOMPARE(button(&w, "pushButton_stopCode_3")->text(), t(106));

        // Pair: one start until the page is reset.
        QTest::mouseClick(button(&w, "pushButton_code"), Qt::LeftButton);
        QTest::mouseClick(button(&w, "pushButton_code"), Qt::LeftButton);
        QCOMPARE(start.count(), 1);
        QCOMPARE(report.count(), 1);
        QCOMPARE(report.first(), (QList<QVariant>{QStringLiteral("UI事件"), t(65) + QStringLiteral("按钮"),
                                                  QStringLiteral("MatchCode"), QStringLiteral("MatchCode")}));

        // showRunningPage is called as the window does once pairing is under way.
        w.showRunningPage();
        QVERIFY(w.isRunningPageShown());
        // Stop on the running page emits sig_stopCode, reports its caption, returns to the
        // instruction page and enables Pair again.
        QTest::mouseClick(button(&w, "pushButton_stopCode_3"), Qt::LeftButton);
        QCOMPARE(stop.count(), 1);
        QCOMPARE(report.count(), 2);
        QCOMPARE(report.last().at(1).toString(), t(106) + QStringLiteral("按钮"));
        QVERIFY(!w.isRunningPageShown());
        QVERIFY(button(&w, "pushButton_code")->isEnabled());

        // The close button of the instruction page stops without a report.
        QTest::mouseClick(button(&w, "pushButton_stopCode"), Qt::LeftButton);
        QCOMPARE(stop.count(), 2);
        QCOMPARE(report.count(), 2);

        // A failed start: the window resets the page and Pair works again.
        QTest::mouseClick(button(&w, "pushButton_code"), Qt::LeftButton);
        w.showInstructionPage();
        QTest::mouseClick(button(&w, "pushButton_code"), Qt::LeftButton);
        QCOMPARE(start.count(), 3);
    }

    // ---- the shipped texts fit ----------------------------------------------

    void shippedTextsFit_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << 0;
        QTest::newRow("English") << 1;
    }
    void shippedTextsFit()
    {
        QFETCH(int, language);
        // The test needs the assembled language file and is skipped where it is not present.
        if (!QFile::exists(languageFilePath()))
            QSKIP("no assembled language file");
        loadLanguage(language);
        // A non-empty text 116 proves the real table was loaded and not the numbered test table.
        QVERIFY(!uiText(116).isEmpty());
        // A visible button whose text equals its tool tip was not elided, since the tool tip holds
        // the full text.
        const auto checkButtons = [](WarningDialog &d) {
            for (const char *name : {"OkButton", "Cancle_Button", "SupportButton", "WakeUpMouseFailePushButton"}) {
                QPushButton *b = button(&d, name);
                if (b->isVisibleTo(&d))
                    QVERIFY2(b->text() == b->toolTip(), qPrintable(b->toolTip()));
            }
        };
        // Covers every number from 0 to 54, including those outside the catalogue. The dialog gets
        // the receiver product id so receiver-only buttons are measured too.
        for (int type = 0; type <= 54; ++type) {
            WarningDialog d;
            d.SetPid(PID_KX520_RECEIVER);
            d.applyType(type);
            auto *title = d.findChild<QLabel *>(QStringLiteral("TitleLabel"));
            // A title label equal to titleText() means the title was not elided.
            QVERIFY2(title->text() == d.titleText(),
                     qPrintable(QStringLiteral("type %1: %2").arg(type).arg(d.titleText())));
            checkButtons(d);
            auto *message = d.findChild<QTextEdit *>(QStringLiteral("MessageTextEdit"));
            // Scroll bars only get their visibility once the dialog is shown, so it is shown just
            // for this check and hidden again.
            if (message->isVisibleTo(&d)) {
                d.show();
                QVERIFY2(!message->verticalScrollBar()->isVisible(),
                         qPrintable(QStringLiteral("type %1 scrolls").arg(type)));
                d.hide();
            }
        }
        NeedDeviceDialog need;
        // slot_TimeOut brings up the repair button, so its caption is measured as well.
        need.slot_TimeOut();
        for (const char *name : {"OkButton", "FirmwareRepairPushButton"})
            QCOMPARE(button(&need, name)->text(), button(&need, name)->toolTip());
        CodeWidget code;
        for (const char *name : {"pushButton_code", "pushButton_stopCode_3"})
            QCOMPARE(button(&code, name)->text(), button(&code, name)->toolTip());
        // The running label must hold text 110 in full.
        QCOMPARE(code.findChild<QLabel *>(QStringLiteral("label_running"))->text(), uiText(110));
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot as a test, with
// its data rows.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
