// Every language's texts in the window as it is drawn: the longest languages
// (German, Russian, Dutch) and Korean on the main settings page, the lighting,
// macro, support and pairing pages, the key dialog, warnings, the account dialog and the
// screen editor.
// For every visible text: each character has a glyph in the font it is drawn
// with, it was not cut short (the text-fitting tool tip holds more), it fits
// its widget's width (and height, when it wraps), and it does not run into the
// text of a sibling. Each state is also saved as a picture, for people to look
// at: <build>/screenshots/<language>-<state>.png (KX_SCREENSHOT_DIR elsewhere).
// KX_FIT_LANGUAGES=all checks every language rather than the five above.
#include "app/codewidget.h"
#include "app/loadmessagedialog.h"
#include "app/mainwindow.h"
#include "app/titlewidget.h"
#include "app/warningdialog.h"
#include "cloud/serviceurl.h"
#include "device/checkdevice.h"
#include "device/dcdatahandle.h"
#include "emulator/emulate.h"
#include "emulator/virtualhidbus.h"
#include "model/mousetype.h"
#include "pages/cpiarea.h"
#include "pages/cpiform.h"
#include "pages/drawdialog.h"
#include "pages/keysettingdialog.h"
#include "pages/macroeditwidget.h"
#include "pages/mainsettingwidget.h"
#include "pages/updatemousedialog.h"
#include "pages/userdialog.h"
#include "pages/uspinbox.h"
#include "platform/hid.h"
#include "protocol/keycatalogue.h"
#include "protocol/sharedtypes.h"
#include "storage/language.h"
#include "storage/macronode.h"
#include "storage/paths.h"
#include "transport/familyatransport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

static void initPictures()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(kxpictures);
}

namespace {
// A text as drawn on a widget, and the rectangle it takes there.
struct Shown {
    QWidget *widget = nullptr;
    QString text;
    QRect rect; // in the parent's coordinates
};

QString plain(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString describe(QWidget *w)
{
    const QString name = w->objectName().isEmpty() ? QStringLiteral("(unnamed)") : w->objectName();
    return QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), name);
}

// The text a widget shows, empty for one that shows none (or only a picture).
QString shownText(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->pixmap(Qt::ReturnByValue).isNull() ? plain(l->text()) : QString();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text().isEmpty() ? e->placeholderText() : e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return QString();
}

// Pixels a text needs beside it in its widget: what the widget's size hint
// adds to the text (padding, indicator, icon).
int framing(QWidget *w, const QFontMetrics &fm, const QString &text)
{
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
        return qMax(0, w->sizeHint().width() - fm.horizontalAdvance(text));
    return 0;
}

class FitCheck
{
public:
    explicit FitCheck(const QString &where) : m_where(where) {}

    void widget(QWidget *w)
    {
        const QString text = shownText(w);
        if (text.trimmed().isEmpty())
            return;
        const QFontMetrics fm(w->font());
        glyphs(w, fm, text);
        const QString full = plain(w->toolTip());
        if (text.contains(QChar(0x2026)) && !full.isEmpty() && full != text)
            problem(w, QStringLiteral("cut short: \"%1\" of \"%2\"").arg(text, full));
        if (auto *l = qobject_cast<QLabel *>(w)) {
            label(l, fm, text);
            return;
        }
        const QRect room = w->contentsRect();
        const int needs = fm.horizontalAdvance(text) + framing(w, fm, text);
        if (!qobject_cast<QLineEdit *>(w) && !qobject_cast<QComboBox *>(w) && needs > room.width())
            problem(w, QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(needs).arg(room.width()));
        m_shown.append({w, text, w->geometry()});
    }

    // Texts of siblings that run into each other, or into a slider or spin box beside them.
    void overlaps()
    {
        for (const Shown &a : m_shown) {
            QWidget *parent = a.widget->parentWidget();
            if (!parent)
                continue;
            for (QWidget *control : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                const bool isControl = qobject_cast<QAbstractSlider *>(control) ||
                                       qobject_cast<QAbstractSpinBox *>(control);
                if (isControl && control->isVisible() && a.rect.intersects(control->geometry()))
                    problem(a.widget, QStringLiteral("\"%1\" runs into %2").arg(a.text, describe(control)));
            }
        }
        for (int i = 0; i < m_shown.size(); ++i) {
            for (int j = i + 1; j < m_shown.size(); ++j) {
                const Shown &a = m_shown.at(i);
                const Shown &b = m_shown.at(j);
                if (a.widget->parentWidget() != b.widget->parentWidget() || !a.rect.intersects(b.rect))
                    continue;
                problem(a.widget, QStringLiteral("\"%1\" runs into %2 \"%3\"").arg(a.text, describe(b.widget), b.text));
            }
        }
    }

    QStringList problems() const { return m_problems; }

private:
    void glyphs(QWidget *w, const QFontMetrics &fm, const QString &text)
    {
        for (uint u : text.toUcs4()) {
            if (QChar::isSpace(u) || QChar::category(u) == QChar::Other_Format)
                continue;
            if (!fm.inFontUcs4(u)) {
                problem(w, QStringLiteral("no glyph for U+%1 in \"%2\"").arg(u, 4, 16, QLatin1Char('0')).arg(text));
                return;
            }
        }
    }

    void label(QLabel *l, const QFontMetrics &fm, const QString &text)
    {
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        QRect drawn;
        if (l->wordWrap()) {
            const int height = l->heightForWidth(l->width());
            if (height > l->height())
                problem(l, QStringLiteral("\"%1\" needs %2 px high, has %3").arg(text).arg(height).arg(l->height()));
            drawn = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                        QSize(room.width(), qMin(height, room.height())), room);
        } else {
            // Widest line of the text; every line must fit.
            int width = 0;
            for (const QString &line : text.split(QLatin1Char('\n')))
                width = qMax(width, fm.horizontalAdvance(line));
            const int lines = text.count(QLatin1Char('\n')) + 1;
            if (width > room.width())
                problem(l, QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(width).arg(room.width()));
            if (lines * fm.height() > room.height() + fm.descent())
                problem(l, QStringLiteral("\"%1\" needs %2 px high, has %3")
                               .arg(text)
                               .arg(lines * fm.height())
                               .arg(room.height()));
            drawn = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                        QSize(qMin(width, room.width()), qMin(lines * fm.height(), room.height())),
                                        room);
        }
        m_shown.append({l, text, drawn.translated(l->pos())});
    }

    void problem(QWidget *w, const QString &what)
    {
        m_problems << QStringLiteral("%1: %2: %3").arg(m_where, describe(w), what);
    }

    QString m_where;
    QList<Shown> m_shown;
    QStringList m_problems;
};

// Every visible widget below `top` (itself included).
QStringList checkTexts(QWidget *top, const QString &where)
{
    FitCheck check(where);
    QList<QWidget *> widgets{top};
    widgets += top->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        if (w->isVisible() && !w->visibleRegion().isEmpty())
            check.widget(w);
    check.overlaps();
    return check.problems();
}

QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("KX_SCREENSHOT_DIR", QStringLiteral(KX_BIN_DIR "/../screenshots"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

std::shared_ptr<VirtualHidDevice> device(const QString &name)
{
    QString error;
    auto d = emulate(name, &error);
    if (!d)
        qFatal("test device %s: %s", qPrintable(name), qPrintable(error));
    return d;
}
} // namespace

class TestLanguageFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void everyTextFits_data();
    void everyTextFits();

private:
    // The window and its dialogs as they are shown, saved and checked.
    void capture(const QString &state, QWidget *checked = nullptr);
    void scan();

    QString m_language;
    QStringList m_problems;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HidBackendScope> m_backend;
    std::unique_ptr<MainWindow> m_window;
};

void TestLanguageFit::initTestCase()
{
    initPictures();
    // The coordinator's exchange-by-exchange lines would bury the findings.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    registerSharedMetaTypes();
    registerMacroNodeMetaTypes();
}

void TestLanguageFit::cleanup()
{
    m_window.reset();
    m_backend.reset();
    KxPaths::setDataRootOverride(QString());
    m_dir.reset();
    loadLanguage(1);
}

void TestLanguageFit::scan()
{
    CheckDevice *s = m_window->presenceScan();
    QVERIFY(QMetaObject::invokeMethod(
        s, [s] { s->scanOnce(); }, Qt::BlockingQueuedConnection));
}

void TestLanguageFit::capture(const QString &state, QWidget *checked)
{
    MainWindow *w = m_window.get();
    QCoreApplication::processEvents();
    QPixmap shot = w->grab();
    QPainter p(&shot);
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != w && top->isVisible() && top->parentWidget() == w)
            p.drawPixmap(top->mapToGlobal(QPoint()) - w->mapToGlobal(QPoint()), top->grab());
    p.end();
    QVERIFY(shot.save(QDir(screenshotDir()).filePath(QStringLiteral("%1-%2.png").arg(m_language, state))));
    m_problems += checkTexts(checked ? checked : w, QStringLiteral("%1 %2").arg(m_language, state));
}

void TestLanguageFit::everyTextFits_data()
{
    QTest::addColumn<QString>("language");
    // English, the longest languages and Korean; KX_FIT_LANGUAGES=all tries every one.
    QStringList codes{"en", "de", "ru", "nl", "ko"};
    if (qEnvironmentVariable("KX_FIT_LANGUAGES") == QLatin1String("all")) {
        codes.clear();
        for (const LanguageInfo &l : offeredLanguages())
            codes << QString::fromLatin1(l.code);
    }
    for (const QString &code : codes)
        QTest::newRow(qPrintable(code)) << code;
}

void TestLanguageFit::everyTextFits()
{
    QFETCH(QString, language);
    m_language = language;
    m_problems.clear();
    loadLanguage(languageIndexForCode(language));
    QVERIFY2(!uiText(189).isEmpty(), "Language/translate.json was not built beside the program");

    m_dir = std::make_unique<QTemporaryDir>();
    KxPaths::setDataRootOverride(m_dir->path());
    auto bus = std::make_shared<VirtualHidBus>();
    m_backend = std::make_unique<HidBackendScope>(bus);
    MainWindow::Options o;
    o.startScan = false;
    o.setupCoordinator = [](DCDataHandle *h) {
        FamilyAPacing fast;
        fast.pollDelayMs = 0;
        h->setFamilyAPacing(fast);
        h->setReceiverAckDelayMs(0);
    };
    o.startDetached = [](const QString &, const QStringList &) { return true; };
    m_window = std::make_unique<MainWindow>(o);
    MainWindow *w = m_window.get();
    QFile qss(QStringLiteral(":/qss/qss/myStyle.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    w->setStyleSheet(QString::fromUtf8(qss.readAll()));
    w->show();

    capture(QStringLiteral("no-mouse"));
    // Through its receiver: the battery, the pairing page and the screen editor are there.
    bus->plug(device(QStringLiteral("kx520:receiver")));
    scan();
    QTRY_VERIFY(w->isDeviceOpen());
    // The busy spinner of the open would sit over the pictures.
    QTRY_VERIFY(!w->loadDialog()->isVisible());
    for (int page : {MainWindow::MainSettingPage, MainWindow::LightSettingPage, MainWindow::MacroEditPage}) {
        QVERIFY(w->selectPage(page));
        capture(QStringList{"main", "lighting", "macros"}.at(page));
    }
    // A level that is off, with no value kept for it, reads as off.
    CPIArea *cpi = w->mainSettingWidget()->cpiArea();
    QTRY_VERIFY(cpi->form(0)->isCheckState());
    cpi->form(6)->setGearCurrentValue(0);
    cpi->form(6)->setCPIValue(0, false);
    QCOMPARE(cpi->form(6)->spinBox()->lineEdit()->text(), uiText(740));
    QVERIFY(w->selectPage(MainWindow::MainSettingPage));
    capture(QStringLiteral("main-level-off"));
    w->macroEditWidget()->createButton()->click();
    capture(QStringLiteral("macros-new"));
    QVERIFY(w->selectPage(MainWindow::SupportPage));
    capture(QStringLiteral("support"));

    w->slot_GoToMatchCodePage();
    capture(QStringLiteral("pairing"));
    w->codeWidget()->showRunningPage();
    capture(QStringLiteral("pairing-running"));
    w->codeWidget()->showInstructionPage();
    QVERIFY(w->selectPage(MainWindow::MainSettingPage));

    w->slot_showKeySettingDialog(KeyCatalogue::kFirstButton, 0, 0, 0);
    KeySettingDialog *key = w->keySettingDialog();
    QVERIFY(key);
    for (QPushButton *b : key->findChildren<QPushButton *>()) {
        if (!b->property("pageButton").toBool())
            continue;
        b->click();
        capture(QStringLiteral("key-") + b->objectName(), key);
    }
    // A key the mouse cannot send is said so under the field.
    key->setPage(KeySettingDialog::KeyPage);
    QTest::keyClick(key, Qt::Key_F20);
    QCOMPARE(key->keyNote()->text(), uiText(742));
    capture(QStringLiteral("key-unassignable"), key);
    key->close();
    QTRY_VERIFY(!w->keySettingDialog());

    // Opened on a button that sends Ctrl+A: the controls show it.
    w->slot_showKeySettingDialog(KeyCatalogue::kFirstButton, CT_KeyCombination, 0x41, KeyCatalogue::ModCtrl);
    QVERIFY(w->keySettingDialog());
    capture(QStringLiteral("key-preset"), w->keySettingDialog());
    w->keySettingDialog()->close();
    QTRY_VERIFY(!w->keySettingDialog());

    // While a macro is recorded the header is faded and takes no clicks.
    w->slot_BanTopButtonClick(true, false);
    capture(QStringLiteral("header-recording"));
    w->slot_BanTopButtonClick(false, false);

    // A question with a link, a long notice, and the language restart.
    for (int type : {32, 0, 37, MainWindow::kLanguageRestartWarning, MainWindow::kPictureSentNotice, 44,
                     MainWindow::kDiscardDrawingQuestion}) {
        w->slot_showWarningDialog(type);
        const QList<WarningDialog *> shown = w->openWarnings();
        QVERIFY(!shown.isEmpty());
        capture(QStringLiteral("warning-%1").arg(type), shown.last());
        shown.last()->closeWarning();
        QTRY_VERIFY(w->openWarnings().isEmpty());
    }

    // The update check's failure carries the message of the moment under its own title.
    w->slot_showWarningDialogWithSpecifyMessage(54, uiText(359));
    QVERIFY(!w->openWarnings().isEmpty());
    capture(QStringLiteral("warning-check-failed"), w->openWarnings().last());
    w->openWarnings().last()->closeWarning();
    QTRY_VERIFY(w->openWarnings().isEmpty());
    // The login the service ended: said, not blamed on the network.
    w->slot_showWarningDialogWithSpecifyMessage(18, uiText(741));
    QVERIFY(!w->openWarnings().isEmpty());
    capture(QStringLiteral("warning-login-ended"), w->openWarnings().last());
    w->openWarnings().last()->closeWarning();
    QTRY_VERIFY(w->openWarnings().isEmpty());

    w->slot_ShowUserDialog();
    QVERIFY(w->userDialog());
    capture(QStringLiteral("account"), w->userDialog());
    w->userDialog()->close();

    // The firmware update dialog: for the open mouse (no image yet), for a
    // model to choose, and for a model updated with the maker's own tool.
    const QList<QPair<QString, int>> updateStates{
        {"update", MouseType.load()}, {"update-choose", 0}, {"update-makers-tool", 3}};
    for (const auto &state : updateStates) {
        w->slot_ShowUpdateFirmwareWidget(state.second == 0, true, state.second, false);
        UpdateMouseDialog *update = w->updateDialog();
        QVERIFY(update);
        update->setUrlOpener([](const QUrl &) { return false; });
        update->setFirmwareVersion(32);
        if (update->openFolderButton()->isVisible())
            update->openFolderButton()->click(); // and the folder cannot be opened
        capture(QStringLiteral("firmware-") + state.first, update);
        update->close();
        QTRY_VERIFY(!w->updateDialog());
    }

    // A local file that is no firmware image: refused in the dialog, with why.
    {
        w->slot_ShowUpdateFirmwareWidget(false, true, MouseType.load(), false);
        UpdateMouseDialog *update = w->updateDialog();
        QVERIFY(update);
        QDir().mkpath(QFileInfo(update->imagePath()).path());
        QFile bad(update->imagePath());
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        update->setLocalUpdateState(true); // shows the file now there
        update->updateButton()->click();
        QVERIFY(!update->isFlashing());
        capture(QStringLiteral("firmware-not-an-image"), update);
        QFile::remove(update->imagePath());
        update->close();
        QTRY_VERIFY(!w->updateDialog());
    }

    w->showDrawBorder();
    QVERIFY(w->drawDialog());
    capture(QStringLiteral("screen-editor"), w->drawDialog());
    // Its picture chooser, in the window's style.
    w->drawDialog()->pictureButton()->click();
    auto *chooser = w->drawDialog()->findChild<QFileDialog *>(QStringLiteral("PictureFileDialog"));
    QVERIFY(chooser);
    QCoreApplication::processEvents();
    QVERIFY(
        chooser->grab().save(QDir(screenshotDir()).filePath(QStringLiteral("%1-picture-chooser.png").arg(m_language))));
    chooser->reject();
    w->drawDialog()->close();

    // The language list, each name in a regular face of its own script.
    QComboBox *languages = w->titleWidget()->languagePicker();
    languages->showPopup();
    QCoreApplication::processEvents();
    QVERIFY(languages->view()->window()->grab().save(
        QDir(screenshotDir()).filePath(QStringLiteral("%1-language-list.png").arg(m_language))));
    languages->hidePopup();

    // A second mouse: its picker stays above the no-mouse cover.
    bus->plug(device(QStringLiteral("kx510")));
    scan();
    QTRY_VERIFY(w->titleWidget()->devicePicker()->isVisible());
    w->needDeviceDialogShow();
    capture(QStringLiteral("picker-over-cover"));
    w->needDeviceDialogHide();

    // The Cloud tab, as soon as a service address is set.
    ServiceUrl::setOverride(QStringLiteral("http://127.0.0.1:9"));
    w->ensureCloudPage();
    capture(QStringLiteral("cloud-tab"));
    ServiceUrl::setOverride(QString());

    // One line each: the test's own message would be cut at its length limit.
    for (const QString &problem : m_problems)
        qWarning("%s", qPrintable(problem));
    QVERIFY2(m_problems.isEmpty(),
             qPrintable(QStringLiteral("%1 texts do not fit (listed above)").arg(m_problems.size())));
}

QTEST_MAIN(TestLanguageFit)
#include "tst_languagefit.moc"
