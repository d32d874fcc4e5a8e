/*
 * Shows each warning as a card over the dimmed parent. The constructor builds every widget once.
 * Each configure call (setWarningType, setProgressType, setWarningMessage) starts from
 * resetLayout, then shows or hides widgets from the catalogue row for the type. layoutContainer
 * then sizes and places the widgets from what is visible, so it must run after every visibility
 * change. A click reports to analytics, closes the dialog, then looks up the action for m_type and
 * emits the matching signal. Escape and initial focus also follow which buttons are visible.
 */
#include "app/warningdialog.h"

#include "analytics/gaevents.h"

#include "model/mousetype.h"
#include "storage/language.h"
#include "storage/operateini.h"
#include "storage/paths.h"
#include "storage/warningcatalogue.h"
#include "widgets/overlay.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"
#include "widgets/weblinks.h"

#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

using namespace WarningCatalogue;

namespace {

// setWarningMessage compares against this text exactly (case and spacing included) and shows
// uiText(359) in its place.
const QString kNetworkErrorText = QStringLiteral("Network Error, please try again later");

// Card layout (container coordinates).
constexpr int kMargin = 16;
constexpr int kTitleY = 14;
constexpr int kTitleHeight = 28;
constexpr int kMessageY = 46;
constexpr int kButtonHeight = 30;
constexpr int kButtonWidth = 82;
constexpr int kButtonGap = 26;
constexpr int kMinButtonGap = 12;
constexpr int kButtonBottom = 17;   // space below the buttons
constexpr int kExtraRowHeight = 22; // check box or wake-up link above the buttons
// Caps how far a long message grows the card: from the base height of 182 it grows by at most 238
// px, after which the message area scrolls.
constexpr int kMaxContainerHeight = 420;
constexpr int kProgressSpinnerSize = 26;

// Appended after the Overlay button styles; selectors match the object names set in the
// constructor, so renaming an object there drops its style.
const char kStyle[] = R"(
QWidget#WarningContainer {
    background-color: #1b1f26;
    border: 1px solid #313a46;
    border-radius: 8px;
}
QLabel#TitleLabel {
    background: transparent;
    color: #f2f5f8;
    font-size: 15px;
    font-weight: 600;
}
QTextEdit#MessageTextEdit {
    background: transparent;
    border: none;
    color: #b9c2cd;
    selection-background-color: #2a6f7d;
}
QPushButton#OkButton:focus { outline: none; }
QPushButton#WakeUpMouseFailePushButton {
    background: transparent;
    border: none;
    color: #40C5DD;
    font-size: 12px;
    text-decoration: underline;
}
QPushButton#WakeUpMouseFailePushButton:hover { color: #7fdcec; }
QCheckBox#NoLongerRemindCheckBox {
    background: transparent;
    color: #9aa4b1;
    font-size: 12px;
    spacing: 7px;
}
QCheckBox#NoLongerRemindCheckBox::indicator {
    width: 12px;
    height: 12px;
    border: 1px solid #4a5462;
    border-radius: 2px;
    background: #12151a;
}
QCheckBox#NoLongerRemindCheckBox::indicator:hover { border-color: #40C5DD; }
QCheckBox#NoLongerRemindCheckBox::indicator:checked {
    border: 1px solid #40C5DD;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                                stop:0 #40C5DD, stop:0.55 #40C5DD, stop:0.6 #12151a, stop:1 #12151a);
}
QLabel#ProgressSpinner { background: transparent; }
QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }
QScrollBar::handle:vertical { background: #3d4654; border-radius: 3px; min-height: 20px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

QPushButton *makeAnswerButton(QWidget *parent, const char *name)
{
    // The height is fixed here, so layoutContainer only has to choose widths.
    QPushButton *b = Overlay::makeButton(parent, name);
    b->setFixedHeight(kButtonHeight);
    return b;
}

// Width for a button caption: the base width, wider when the caption needs it.
int captionWidth(QPushButton *button, const QString &caption, int maxWidth)
{
    // qBound keeps the result between the base and maxWidth: a caption needing 60 px gets 82, one
    // needing 120 gets 120, and one needing 400 with maxWidth 300 gets 300.
    return qBound(kButtonWidth, TextFit::buttonWidthFor(button, caption), maxWidth);
}

} // namespace

// resetLayout must run before layoutContainer, because the layout reads the visibility flags and
// captions that resetLayout sets.
WarningDialog::WarningDialog(QWidget *parent) : QDialog(parent)
{
    // An overlay inside the main window, not a window of its own.
    Overlay::setUpCover(this, "WarningDialog",
                        Overlay::accentButtonStyle("OkButton", 13, 6) +
                            Overlay::outlineButtonStyle("Cancle_Button", 13, 6) +
                            Overlay::outlineButtonStyle("SupportButton", 13, 6) + QString::fromLatin1(kStyle));

    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("WarningContainer"));
    m_container->setAttribute(Qt::WA_StyledBackground);

    m_titleLabel = Overlay::makeLabel(m_container, "TitleLabel");

    m_messageEdit = Overlay::makeTextBox(m_container, "MessageTextEdit");
    m_messageEdit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messageEdit->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_messageEdit->document()->setDocumentMargin(2);

    m_okButton = makeAnswerButton(m_container, "OkButton");
    // As the dialog's default button, OK is the one Enter presses.
    m_okButton->setDefault(true);
    m_cancelButton = makeAnswerButton(m_container, "Cancle_Button");
    m_supportButton = makeAnswerButton(m_container, "SupportButton");

    m_wakeUpButton = Overlay::makeButton(m_container, "WakeUpMouseFailePushButton");
    m_wakeUpButton->setFlat(true);
    // Neither extra control takes keyboard focus; showEvent puts focus on an answer button.
    m_wakeUpButton->setFocusPolicy(Qt::NoFocus);

    m_remindBox = new QCheckBox(m_container);
    m_remindBox->setObjectName(QStringLiteral("NoLongerRemindCheckBox"));
    m_remindBox->setCursor(Qt::PointingHandCursor);
    m_remindBox->setFocusPolicy(Qt::NoFocus);

    m_spinner = new SpinnerLabel(m_container, "ProgressSpinner", kProgressSpinnerSize);

    connect(m_okButton, &QPushButton::clicked, this, &WarningDialog::on_OkButton_clicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &WarningDialog::on_Cancle_Button_clicked);
    connect(m_wakeUpButton, &QPushButton::clicked, this, &WarningDialog::on_WakeUpMouseFailePushButton_clicked);
    connect(m_supportButton, &QPushButton::clicked, this, &WarningDialog::on_SupportButton_clicked);

    // Gives a dialog that is shown without any type a valid default card.
    resetLayout();
    layoutContainer();
}

WarningDialog::~WarningDialog() = default;

QString WarningDialog::defaultDownloadPage() { return WebLinks::downloadPage(); }

QString WarningDialog::homePage() { return WebLinks::homePage(); }

// These types use the buttonless spinner layout; applyType routes them to setProgressType.
bool WarningDialog::isProgressType(int type) { return type == 12 || type == 13 || type == 42; }

bool WarningDialog::isKnownType(int type) { return isProgressType(type) || findRow(type) != nullptr; }

void WarningDialog::SetPid(USHORT pid) { m_pid = pid; }

void WarningDialog::setLink(const QString &link) { m_link = link; }

void WarningDialog::resetLayout()
{
    // Clears all per-type state, so a dialog reconfigured in place (the wake-up link turns it into
    // type 33) keeps no buttons, extras or Escape behaviour from the previous type.
    m_progress = false;
    m_escapeAnswers = false;
    m_spinner->stop();
    m_spinner->hide();

    m_container->show();
    m_container->setGeometry(kContainerX, kContainerY, kContainerWidth, kContainerHeight);
    m_titleLabel->show();
    m_titleLabel->setWordWrap(false);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_messageEdit->show();
    // Every warning shares this text style.
    QFont messageFont = font();
    messageFont.setPixelSize(13);
    m_messageEdit->setFont(messageFont);
    m_messageEdit->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    m_messageEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    // Default captions, which a catalogue row may replace.
    m_okCaption = uiText(116);
    m_cancelCaption = uiText(117);
    m_okButton->show();
    m_cancelButton->show();
    m_wakeUpButton->hide();
    m_supportButton->hide();
    m_remindBox->hide();
    TextFit::setButtonText(m_wakeUpButton, uiText(223));
    TextFit::setButtonText(m_remindBox, uiText(368));
    // Cleared so titleText(), messageText() and the analytics label never show the previous type's
    // texts.
    m_title.clear();
    m_message.clear();
}

void WarningDialog::setTitle(const QString &title)
{
    m_title = title;
    TextFit::setLabelText(m_titleLabel, title);
}

// Example: "use --service-url" keeps "use " and turns each '-' of "--service-url" into U+2011. The
// pattern needs a start or whitespace before "--", so "a--b" is left as it is. Each replacement
// has the same length as the original, so match positions taken from text stay valid in out.
QString WarningDialog::unbrokenOptions(const QString &text)
{
    // A command-line option ("--service-url") is typed as one word: its
    // hyphens become non-breaking ones, so a line never ends inside it.
    static const QRegularExpression option(QStringLiteral("(^|\\s)(--[A-Za-z][A-Za-z0-9-]*)"));
    QString out = text;
    QRegularExpressionMatchIterator it = option.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString word = m.captured(2);
        word.replace(QLatin1Char('-'), QChar(0x2011));
        out.replace(m.capturedStart(2), m.capturedLength(2), word);
    }
    return out;
}

void WarningDialog::setMessage(const QString &message)
{
    // m_message keeps the raw text; only the edit receives the converted form.
    m_message = message;
    TextFit::setTextEditText(m_messageEdit, unbrokenOptions(message));
}

void WarningDialog::replaceMessage(const QString &message)
{
    setMessage(message);
    // A longer replacement can need a taller card, so the layout is measured again.
    layoutContainer();
}

void WarningDialog::setWarningType(int type)
{
    resetLayout();
    m_type = type;

    const WarningRow *row = findRow(type);
    // A type with no row gets the default captions and empty texts.
    if (!row) {
        // Not a catalogue type: default captions, empty texts.
        layoutContainer();
        return;
    }
    if (row->ok)
        m_okCaption = uiText(row->ok);
    if (row->cancel)
        m_cancelCaption = uiText(row->cancel);
    // A notice has one answer; a question keeps its way to decline.
    if (row->kind == Kind::Notice)
        m_cancelButton->hide();
    // Without a home page to open, a website button becomes the plain answer.
    const bool website = websiteShown(*row) && !homePage().isEmpty();
    if (!okShown(*row) && (website || !websiteShown(*row)))
        m_okButton->hide();
    if (website)
        m_supportButton->show();
    if (row->extras & RemindBox) {
        m_remindBox->setChecked(false);
        m_remindBox->show();
    }
    // Depends on m_pid, so SetPid must be called before applyType.
    if ((row->extras & WakeUpLink) && isReceiverProductId(m_pid))
        m_wakeUpButton->show();
    if (row->extras & TitleHidden)
        m_titleLabel->hide();
    // Escape answers a notice like its one button; a question is declined.
    m_escapeAnswers = row->kind == Kind::Notice;

    // The row's message can depend on the mouse type and on whether a home page exists.
    const int message = WarningCatalogue::messageText(*row, MouseType.load(), !homePage().isEmpty());
    // The first pass sizes the widgets before their texts are set; the second pass measures the
    // message once it is in the document.
    layoutContainer();
    setTitle(row->title ? uiText(row->title) : QString());
    setMessage(uiText(message));
    layoutContainer(); // the message may ask for more room
}

void WarningDialog::setProgressType(int type)
{
    resetLayout();
    m_type = type;
    m_progress = true;
    m_okButton->hide();
    m_cancelButton->hide();
    m_messageEdit->hide();
    // Only type 13 wraps its title; type 42 sets no title, so it shows just the spinner.
    if (type == 13)
        m_titleLabel->setWordWrap(true);
    layoutContainer();
    if (type == 12)
        setTitle(uiText(280));
    else if (type == 13)
        setTitle(uiText(281));

    // Runs until a click or closeWarning stops it.
    m_spinner->start();
    m_spinner->show();
}

void WarningDialog::applyType(int type)
{
    if (isProgressType(type))
        setProgressType(type);
    else
        setWarningType(type);
}

void WarningDialog::setWarningMessage(QString message, int type)
{
    resetLayout();
    m_type = type;
    // Always a single answer; m_escapeAnswers stays false from resetLayout, so Escape ends in
    // closeWarning. OK still runs the row's action for type.
    m_cancelButton->hide();

    // The title names the situation; the message area carries the text we were given.
    QString title;
    QString fallbackMessage;
    const WarningRow *row = findRow(type);
    // Type 54 gets a fixed title and no fallback message, with or without a row.
    if (type == 54) {
        title = uiText(205);
    } else if (row) {
        title = row->title ? uiText(row->title) : QString();
        fallbackMessage = uiText(row->message);
        if (row->ok)
            m_okCaption = uiText(row->ok);
    }
    // Also covers a type with no row and a row without a title.
    if (title.isEmpty())
        title = uiText(343);

    if (message == kNetworkErrorText)
        message = uiText(359);
    else if (message.trimmed().isEmpty())
        message = fallbackMessage;

    layoutContainer();
    setTitle(title);
    setMessage(message);
    layoutContainer();
}

void WarningDialog::layoutContainer()
{
    const int width = kContainerWidth;
    const int inner = width - 2 * kMargin;
    int height = kContainerHeight;

    // Fixed layout: a title area 64 px tall and the spinner centred at x (332 - 26) / 2 = 153.
    if (m_progress) {
        m_container->setGeometry(kContainerX, kContainerY, width, height);
        m_titleLabel->setGeometry(kMargin, 28, inner, 64);
        m_spinner->setGeometry((width - kProgressSpinnerSize) / 2, 112, kProgressSpinnerSize, kProgressSpinnerSize);
        return;
    }

    // isVisibleTo rather than isVisible: the layout runs before the dialog is shown, when
    // isVisible would be false for every child.
    const bool extraRow = m_remindBox->isVisibleTo(this) || m_wakeUpButton->isVisibleTo(this);
    const bool anyButton = m_okButton->isVisibleTo(this) || m_cancelButton->isVisibleTo(this) ||
                           m_supportButton->isVisibleTo(this);

    // Message area: from below the title (or the top) down to the extra row / buttons.
    // Without a title the message starts where the title would.
    const int messageTop = m_titleLabel->isVisibleTo(this) ? kMessageY : kTitleY;
    const int messageLeft = kMargin;
    const int messageWidth = inner;
    // Example: buttons and an extra row reserve 17 + 37 + 26 = 80 px, leaving 182 - 46 - 80 = 56
    // px for the message under a title; without the extra row the message gets 82 px.
    int reserved = kButtonBottom + (anyButton ? kButtonHeight + 7 : 0) + (extraRow ? kExtraRowHeight + 4 : 0);
    int messageHeight = height - messageTop - reserved;

    // A long text makes the card taller (up to a limit, then it scrolls).
    m_messageEdit->document()->setTextWidth(messageWidth - 8);
    const int needed = int(m_messageEdit->document()->size().height()) + 4;
    // Example: needed 150 against 82 gives a 68 px grow and a 250 px card; needed 400 is capped at
    // 238 px (a 420 px card) and the rest scrolls.
    if (needed > messageHeight) {
        const int grow = qMin(needed - messageHeight, kMaxContainerHeight - height);
        height += grow;
        messageHeight += grow;
    }
    // Only a card that has grown is centred vertically in the dialog: at a height of 640, a 250 px
    // card is placed at y 195.
    const int y = height == kContainerHeight ? kContainerY : (this->height() - height) / 2;
    m_container->setGeometry(kContainerX, y, width, height);

    // Set even when hidden, so showing the title later needs only a new layout pass.
    m_titleLabel->setGeometry(kMargin, kTitleY, inner, kTitleHeight);
    m_messageEdit->setGeometry(messageLeft, messageTop, messageWidth, messageHeight);

    const int buttonY = height - kButtonBottom - kButtonHeight;
    // At the base height the buttons sit at 182 - 17 - 30 = 135 and the extra row at 109. The
    // check box and the wake-up link share that row.
    const int extraY = buttonY - 4 - kExtraRowHeight;
    m_remindBox->setGeometry(kMargin, extraY, inner, kExtraRowHeight);
    // Texts are set again after the geometry, so each fits the width just given.
    TextFit::setButtonText(m_remindBox, uiText(368));
    m_wakeUpButton->setGeometry(kMargin, extraY, inner, kExtraRowHeight);
    TextFit::setButtonText(m_wakeUpButton, uiText(223));

    // Buttons: one centred, or two side by side as a centred group.
    QPushButton *left = nullptr;
    QPushButton *right = nullptr;
    QString leftCaption;
    QString rightCaption;
    // When the website button is shown, it is the only button placed.
    if (m_supportButton->isVisibleTo(this)) {
        left = m_supportButton;
        leftCaption = uiText(192);
    } else {
        if (m_okButton->isVisibleTo(this)) {
            left = m_okButton;
            leftCaption = m_okCaption;
        }
        if (m_cancelButton->isVisibleTo(this)) {
            if (left) {
                right = m_cancelButton;
                rightCaption = m_cancelCaption;
            } else {
                left = m_cancelButton;
                leftCaption = m_cancelCaption;
            }
        }
    }
    // Example with an inner width of 300: two 82 px buttons get a 26 px gap at x 71. Widths 180
    // and 140 get a gap of qBound(12, -20, 26) = 12; the loop then trims the wider one by 32 to
    // 148, and x is 16.
    if (left && right) {
        // Long captions first take room from the gap, then from the wider button.
        int lw = captionWidth(left, leftCaption, inner);
        int rw = captionWidth(right, rightCaption, inner);
        const int gap = qBound(kMinButtonGap, inner - lw - rw, kButtonGap);
        while (lw + gap + rw > inner)
            (lw > rw ? lw : rw) -= 1;
        const int x = (width - (lw + gap + rw)) / 2;
        left->setGeometry(x, buttonY, lw, kButtonHeight);
        right->setGeometry(x + lw + gap, buttonY, rw, kButtonHeight);
        TextFit::setButtonText(left, leftCaption);
        TextFit::setButtonText(right, rightCaption);
    } else if (left) {
        const int w = captionWidth(left, leftCaption, inner);
        left->setGeometry((width - w) / 2, buttonY, w, kButtonHeight);
        TextFit::setButtonText(left, leftCaption);
    }
    // Hidden buttons still carry their captions for click reports and tests.
    if (!m_okButton->isVisibleTo(this))
        TextFit::setButtonText(m_okButton, m_okCaption);
    if (!m_cancelButton->isVisibleTo(this))
        TextFit::setButtonText(m_cancelButton, m_cancelCaption);
    if (!m_supportButton->isVisibleTo(this))
        TextFit::setButtonText(m_supportButton, uiText(192));
}

// The label carries m_title, the full title rather than the elided one.
void WarningDialog::reportClick(const QString &caption)
{
    Q_EMIT sig_SendUIEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption),
                                      Ga::text(Ga::ScreenWarningPrefix) + m_title, Ga::text(Ga::ScreenNotice));
}

void WarningDialog::saveNoLongerRemind()
{
    // An unchecked box writes nothing, so an earlier choice is never undone here.
    if (!m_remindBox->isChecked())
        return;
    OperateIni ini;
    ini.open(noLongerRemindIniPath());
    ini.setValue(QStringLiteral("NotRemind"), QStringLiteral("1"));
    qDebug() << "NoLongerRemind saved";
}

void WarningDialog::openDownloadLink()
{
    // fromUserInput gives a bare host name an http scheme and turns a local path into a file URL,
    // which the check below refuses.
    QUrl url = QUrl::fromUserInput(m_link);
    const QString scheme = url.scheme().toLower();
    // Only web addresses: the link comes from the server and must not start programs or open files.
    if (m_link.trimmed().isEmpty() || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        if (!m_link.trimmed().isEmpty())
            qDebug() << "download link refused" << m_link;
        url = QUrl(defaultDownloadPage());
    }
    // An empty default page means nothing is opened.
    if (url.isEmpty()) {
        qDebug() << "no download page is set";
        return;
    }
    QDesktopServices::openUrl(url);
}

void WarningDialog::closeWarning()
{
    m_spinner->stop();
    // done() rather than close(): a progress dialog must close even though
    // Escape is refused for it.
    done(QDialog::Rejected);
}

// Reports and closes the dialog first, then emits, so receivers see the dialog already closed.
void WarningDialog::on_OkButton_clicked()
{
    reportClick(m_okCaption);
    accept();
    m_spinner->stop();

    const WarningRow *row = findRow(m_type);
    // A type without a row only closes the dialog.
    const OkAction action = row ? row->okAction : OkAction::None;
    switch (action) {
    case OkAction::None:
        break;
    case OkAction::ResetMouse:
        Q_EMIT sig_ResetMouseToOriginal();
        break;
    case OkAction::OpenDownloadLink:
        // The box choice is saved before the link opens.
        saveNoLongerRemind();
        openDownloadLink();
        break;
    case OkAction::UploadConfig:
        Q_EMIT sig_ChangeConfiFileBeforeStartToUploadFile();
        break;
    case OkAction::QuitUser:
        Q_EMIT sig_QuitUser();
        break;
    case OkAction::StartDownload:
        Q_EMIT sig_StarToDownloadFile();
        break;
    case OkAction::UpdateButtonEnable:
        Q_EMIT sig_UpdateButtonEnable();
        break;
    case OkAction::OpenMouseAgain:
        Q_EMIT sig_OpenMouseAgain();
        break;
    case OkAction::ExitSoftware:
        Q_EMIT sig_exitSoftware();
        break;
    case OkAction::ShowUpdateWidget:
        m_container->hide();
        Q_EMIT sig_ShowUpdateWidget(false, true, MouseType.load(), false);
        break;
    case OkAction::GetProfileAgain:
        Q_EMIT sig_GetMouseProfileAgain();
        break;
    case OkAction::GoToMatchCodePage:
        Q_EMIT sig_GoToMatchCodePage();
        break;
    case OkAction::DownloadAndUpdateFirmware:
        m_container->hide();
        Q_EMIT sig_DownloadAndUpdateFirmwareNow();
        break;
    case OkAction::GoToSupport:
        Q_EMIT sig_GoToSupportWidget();
        break;
    case OkAction::SaveProfileToConfig1:
        Q_EMIT sig_SaveCurrentProfileFileToConfig1();
        break;
    case OkAction::UpdateFirmwareNow:
        Q_EMIT sig_UpdateFirmwareNow();
        break;
    case OkAction::UpdateFirmwareNowRoroz:
        Q_EMIT sig_UpdateFirmwareNow_Roroz();
        break;
    case OkAction::RestartSoftware:
        Q_EMIT sig_RestartSoftware();
        break;
    }
}

// As with OK: report, close, then the row's cancel action.
void WarningDialog::on_Cancle_Button_clicked()
{
    reportClick(m_cancelCaption);
    reject();
    m_spinner->stop();

    const WarningRow *row = findRow(m_type);
    const CancelAction action = row ? row->cancelAction : CancelAction::None;
    switch (action) {
    case CancelAction::None:
        break;
    case CancelAction::SaveRemind:
        saveNoLongerRemind();
        break;
    case CancelAction::GetProfileAgain:
        Q_EMIT sig_GetMouseProfileAgain();
        break;
    case CancelAction::RecoverConfig1:
        Q_EMIT sig_ConfigRevcover(1);
        break;
    }
}

void WarningDialog::on_WakeUpMouseFailePushButton_clicked()
{
    reportClick(uiText(223));
    // Reconfigures the same dialog in place instead of closing it.
    setWarningType(33);
}

void WarningDialog::on_SupportButton_clicked()
{
    reportClick(uiText(192));
    // Opened even when homePage() is empty; setWarningType shows this button only when it is not.
    QDesktopServices::openUrl(QUrl(homePage()));
    // The website button is the only button of its type: it closes the dialog too.
    accept();
}

void WarningDialog::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    // Dim the window behind the card.
    QPainter p(this);
    // Covers the whole overlay; the card draws itself through its style sheet.
    p.fillRect(rect(), QColor(6, 8, 11, 170));
}

void WarningDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape declines a question (Cancel), answers a notice (its one
        // button), and otherwise just closes; only a progress dialog waits for
        // its operation.
        if (!m_progress) {
            if (m_cancelButton->isVisibleTo(this))
                on_Cancle_Button_clicked();
            else if (m_escapeAnswers && m_okButton->isVisibleTo(this))
                on_OkButton_clicked();
            else
                closeWarning();
        }
        // Escape is consumed in every case, so the QDialog default never rejects a progress
        // dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WarningDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // As a child overlay the dialog must be raised above its sibling widgets.
    if (!isWindow())
        raise();
    // Focus goes to the first visible answer, so Enter and Space act on it.
    if (m_okButton->isVisibleTo(this))
        m_okButton->setFocus();
    else if (m_cancelButton->isVisibleTo(this))
        m_cancelButton->setFocus();
    else
        setFocus();
}

// Tab cycling is handed to Overlay::focusWithin.
bool WarningDialog::focusNextPrevChild(bool next) { return Overlay::focusWithin(this, next); }
