/*
 * The account dialog, one frameless window for logging in, registering and recovering a password.
 * A QStackedWidget holds six pages; showPage switches between them, sets the two tabs, and moves
 * the one message label that the recovery pages share. Each action button checks its input, shows
 * a progress text, disables itself and calls one of five account clients. That client's result
 * signal reaches a slot_*Message slot, which enables the button again, shows the result, reports
 * it to analytics and, on success, goes on to the next page or closes the dialog. The service box
 * appears only while the configured service address has a problem, and useServiceAddress points
 * all five clients at a newly stored one.
 */
#include "pages/userdialog.h"

#include "analytics/gaevents.h"

#include "cloud/accountchecks.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "storage/language.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The kind that button() sets as a dynamic property picks a rule here by attribute selector: a
// button made with kind "primary" gets the QPushButton[primary="true"] rules. The close button's
// kind has no rule, so it is styled by its object name instead.
const char kStyle[] = R"(
UserDialog { background: #1b1f26; }
QWidget#UserFrame { background: #1b1f26; border: 1px solid #2e3540; border-radius: 8px; }
QLabel { color: #d7dde5; font-size: 13px; }
QLabel#PageTitle { color: #f2f5f8; font-size: 17px; font-weight: 600; }
QLabel[message="true"] { color: #f0b24a; font-size: 12px; }
QLabel#ServiceLabel { color: #f0b24a; }
QWidget#ServiceBox { background: #231f17; border: 1px solid #5a4a2a; border-radius: 6px; }
QLineEdit {
    background: #0f1216; color: #f2f5f8; border: 1px solid #2e3540; border-radius: 5px;
    padding: 0 10px; min-height: 34px; font-size: 13px;
}
QLineEdit:focus { border-color: #40C5DD; }
QPushButton#CloseUserDialogButton { background: transparent; border: none; color: #8b95a3; font-size: 18px; }
QPushButton#CloseUserDialogButton:hover { color: #ffffff; background: #c8424f; border-radius: 4px; }
QPushButton[tab="true"] {
    background: transparent; color: #9aa4b1; border: none; border-bottom: 2px solid transparent;
    padding: 6px 4px; font-size: 15px;
}
QPushButton[tab="true"]:hover { color: #e6ebf0; }
QPushButton[tab="true"]:checked { color: #40C5DD; border-bottom: 2px solid #40C5DD; }
QPushButton[primary="true"] {
    background: #40C5DD; color: #0c1a1e; border: none; border-radius: 5px; font-size: 14px; font-weight: 600;
    min-height: 36px;
}
QPushButton[primary="true"]:hover { background: #5fd3e8; }
QPushButton[primary="true"]:disabled { background: #2b5963; color: #7d9aa0; }
QPushButton[link="true"] { background: transparent; border: none; color: #40C5DD; font-size: 12px; padding: 2px; }
QPushButton[link="true"]:hover { color: #7fdcec; text-decoration: underline; }
QPushButton[secondary="true"] {
    background: transparent; color: #d7dde5; border: 1px solid #3a4350; border-radius: 5px; font-size: 13px;
    min-height: 30px; padding: 0 12px;
}
QPushButton[secondary="true"]:hover { border-color: #40C5DD; color: #40C5DD; }
)";

// autoDefault is off so that no button becomes the dialog's default and gets pressed by Enter. The
// only Enter key binding is the one the login page wires itself.
QPushButton *button(const QString &name, const char *kind, QWidget *parent = nullptr)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty(kind, true);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    return b;
}

// The placeholder is a uiText number, and fields take at most 254 characters. Password fields are
// masked, and the second setMaxLength replaces the first, so they stop at 64.
QLineEdit *field(const QString &name, int placeholder, bool password = false)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setPlaceholderText(uiText(placeholder));
    e->setMaxLength(254);
    if (password) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(64);
    }
    return e;
}

// The message property selects the amber 12 px rule. The 34 px minimum is kept even while the
// label is empty, so a short message that appears does not push down the widgets below it.
QLabel *messageLabel(const QString &name)
{
    auto *l = new QLabel;
    l->setObjectName(name);
    l->setProperty("message", true);
    l->setWordWrap(true);
    l->setMinimumHeight(34);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QLabel *wrapped(const QString &text, const QString &name = QString())
{
    auto *l = new QLabel(text);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

QLabel *title(int uiNumber)
{
    auto *l = new QLabel(uiText(uiNumber));
    l->setObjectName(QStringLiteral("PageTitle"));
    return l;
}

// Every page ends by adding a stretch; showPage relies on that when it inserts the recovery
// message just before the last item.
QVBoxLayout *pageLayout(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(10);
    return v;
}
} // namespace

// The five clients are children of the dialog, so they are deleted with it. buildUi must run
// before showPage and refreshService, because both use the stack, the tabs and the service box it
// creates.
UserDialog::UserDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UserDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground, true);
    m_login = new LoginAccount(this);
    m_register = new RegisterAccount(this);
    m_find = new FindPasswd(this);
    m_validate = new ValidatePassword(this);
    m_newPassword = new NewPassword(this);
    connect(m_login, &LoginAccount::sigLoginRet, this, &UserDialog::slot_LoginMessage);
    connect(m_register, &RegisterAccount::sigRegisterRet, this, &UserDialog::slot_RegisterMessage);
    connect(m_find, &FindPasswd::sigFindPwdRet, this, &UserDialog::slot_FindPasswordMessage);
    connect(m_validate, &ValidatePassword::sigValidateCodeRet, this, &UserDialog::slot_ValidatePasswordMessage);
    connect(m_newPassword, &NewPassword::sigAlterPwdRet, this, &UserDialog::slot_ResetPasswordMessage);
    buildUi();
    showPage(LoginPage);
    refreshService();
}

UserDialog::~UserDialog() = default;

// The outer layout has zero margins and holds a styled frame, so the frame's border and rounded
// corners frame the whole fixed 440 x 540 dialog.
void UserDialog::buildUi()
{
    setStyleSheet(QString::fromUtf8(kStyle));
    setFixedSize(440, 540);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("UserFrame"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(frame);
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(32, 16, 16, 24);
    v->setSpacing(10);

    auto *top = new QHBoxLayout;
    m_loginTab = button(QStringLiteral("ChooseLoginButton"), "tab");
    m_registerTab = button(QStringLiteral("ChooseRegisterButton"), "tab");
    m_loginTab->setText(uiText(212));
    m_registerTab->setText(uiText(213));
    // Checkable tabs would uncheck themselves when clicked again; their slots call showPage, which
    // sets the check state from the page shown.
    for (QPushButton *tab : {m_loginTab, m_registerTab})
        tab->setCheckable(true);
    auto *close = button(QStringLiteral("CloseUserDialogButton"), "close");
    close->setText(QStringLiteral("\u2715"));
    close->setFixedSize(28, 28);
    top->addWidget(m_loginTab);
    top->addSpacing(16);
    top->addWidget(m_registerTab);
    top->addStretch();
    top->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(top);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 16, 0);
    body->setSpacing(10);
    m_serviceBox = buildServiceBox();
    body->addWidget(m_serviceBox);
    // The order in which pages are added gives each page's index. showPage passes the page number
    // straight to setCurrentIndex and treats every number from IdentifyPage up as a recovery page,
    // so the page numbers must follow this order.
    m_stack = new QStackedWidget;
    m_stack->addWidget(buildLoginPage());
    m_stack->addWidget(buildRegisterPage());
    m_stack->addWidget(buildIdentifyPage());
    m_stack->addWidget(buildCodePage());
    m_stack->addWidget(buildNoticePage());
    m_stack->addWidget(buildNewPasswordPage());
    body->addWidget(m_stack, 1);
    v->addLayout(body, 1);

    connect(m_loginTab, &QPushButton::clicked, this, &UserDialog::on_ChooseLoginButton_clicked);
    connect(m_registerTab, &QPushButton::clicked, this, &UserDialog::on_ChooseRegisterButton_clicked);
    connect(close, &QPushButton::clicked, this, &UserDialog::on_CloseUserDialogButton_clicked);

    // Editing any field clears the message of its area.
    const QList<QPair<QLineEdit *, QLabel *>> clears = {
        {m_loginEmail, m_loginMessage},          {m_loginPassword, m_loginMessage},
        {m_registerNick, m_registerMessage},     {m_registerEmail, m_registerMessage},
        {m_registerPassword, m_registerMessage}, {m_registerAgain, m_registerMessage},
        {m_identifyEmail, m_recoveryMessage},    {m_code, m_recoveryMessage},
        {m_newPasswordEdit, m_recoveryMessage},  {m_newAgain, m_recoveryMessage},
    };
    // The label is the connection's context object, so the connection ends if the label is
    // deleted. All four recovery fields clear the same shared label.
    for (const auto &c : clears) {
        QLabel *label = c.second;
        connect(c.first, &QLineEdit::textChanged, label, [label] { label->clear(); });
    }
}

// The box holds a label, the address field, a use button and a message. The message's minimum
// height is set to zero because it stays hidden until a store fails, and typing in the field hides
// it again.
QWidget *UserDialog::buildServiceBox()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("ServiceBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(12, 10, 12, 10);
    v->addWidget(wrapped(uiText(467), QStringLiteral("ServiceLabel")));
    auto *row = new QHBoxLayout;
    m_serviceEdit = new QLineEdit;
    m_serviceEdit->setObjectName(QStringLiteral("ServiceUrlEdit"));
    m_serviceEdit->setPlaceholderText(QStringLiteral("https://"));
    auto *use = button(QStringLiteral("UseServiceButton"), "secondary");
    use->setText(uiText(468));
    row->addWidget(m_serviceEdit, 1);
    row->addWidget(use);
    v->addLayout(row);
    m_serviceMessage = messageLabel(QStringLiteral("ServiceMessageLabel"));
    m_serviceMessage->setMinimumHeight(0);
    m_serviceMessage->hide(); // only while it has something to say
    v->addWidget(m_serviceMessage);
    connect(use, &QPushButton::clicked, this, &UserDialog::useServiceAddress);
    connect(m_serviceEdit, &QLineEdit::returnPressed, this, &UserDialog::useServiceAddress);
    connect(m_serviceEdit, &QLineEdit::textChanged, m_serviceMessage, &QLabel::hide);
    return box;
}

QWidget *UserDialog::buildLoginPage()
{
    auto *page = new QWidget;
    auto *v = pageLayout(page);
    m_loginEmail = field(QStringLiteral("LoginEmailEdit"), 450);
    m_loginPassword = field(QStringLiteral("LoginPasswordEdit"), 451, true);
    auto *forget = button(QStringLiteral("ForgetPasswordButton"), "link");
    forget->setText(uiText(214));
    m_loginButton = button(QStringLiteral("UserLoginButton"), "primary");
    m_loginButton->setText(uiText(212));
    m_loginMessage = messageLabel(QStringLiteral("LoginMessageLabel"));
    v->addWidget(m_loginEmail);
    v->addWidget(m_loginPassword);
    v->addWidget(forget, 0, Qt::AlignRight);
    v->addWidget(m_loginButton);
    v->addWidget(m_loginMessage);
    v->addStretch();
    connect(forget, &QPushButton::clicked, this, &UserDialog::on_ForgetPasswordButton_clicked);
    connect(m_loginButton, &QPushButton::clicked, this, &UserDialog::on_UserLoginButton_clicked);
    // QAbstractButton::click does nothing while the button is disabled, so pressing Enter during a
    // pending login sends nothing more. Otherwise Enter runs the whole click slot, analytics
    // included.
    connect(m_loginPassword, &QLineEdit::returnPressed, m_loginButton, &QPushButton::click);
    return page;
}

// Registration has no Enter binding; only its button sends the four fields.
QWidget *UserDialog::buildRegisterPage()
{
    auto *page = new QWidget;
    auto *v = pageLayout(page);
    m_registerNick = field(QStringLiteral("RegisterNickEdit"), 452);
    m_registerEmail = field(QStringLiteral("RegisterEmailEdit"), 450);
    m_registerPassword = field(QStringLiteral("RegisterPasswordEdit"), 451, true);
    m_registerAgain = field(QStringLiteral("RegisterAgainEdit"), 453, true);
    m_registerButton = button(QStringLiteral("UserRegisterButton"), "primary");
    m_registerButton->setText(uiText(213));
    m_registerMessage = messageLabel(QStringLiteral("RegisterMessageLabel"));
    for (QWidget *w : {static_cast<QWidget *>(m_registerNick), static_cast<QWidget *>(m_registerEmail),
                       static_cast<QWidget *>(m_registerPassword), static_cast<QWidget *>(m_registerAgain)})
        v->addWidget(w);
    v->addSpacing(6);
    v->addWidget(m_registerButton);
    v->addWidget(m_registerMessage);
    v->addStretch();
    connect(m_registerButton, &QPushButton::clicked, this, &UserDialog::on_UserRegisterButton_clicked);
    return page;
}

QWidget *UserDialog::buildIdentifyPage()
{
    auto *page = new QWidget;
    auto *v = pageLayout(page);
    m_identifyEmail = field(QStringLiteral("IdentifyEmailEdit"), 450);
    m_identifyButton = button(QStringLiteral("UserIdentifyEmailButton"), "primary");
    m_identifyButton->setText(uiText(456));
    auto *back = button(QStringLiteral("pushButton"), "link");
    back->setText(uiText(457));
    v->addWidget(title(454));
    v->addWidget(wrapped(uiText(455)));
    v->addWidget(m_identifyEmail);
    v->addWidget(m_identifyButton);
    // The recovery pages' one message label starts here; showPage moves it under the page shown.
    m_recoveryMessage = messageLabel(QStringLiteral("RecoveryMessageLabel"));
    v->addWidget(m_recoveryMessage);
    v->addWidget(back, 0, Qt::AlignLeft);
    v->addStretch();
    connect(m_identifyButton, &QPushButton::clicked, this, &UserDialog::on_UserIdentifyEmailButton_clicked);
    connect(back, &QPushButton::clicked, this, &UserDialog::on_pushButton_clicked);
    return page;
}

// The hint's text is filled in by showPage from the identify page's email whenever the code page
// is shown. The code field's limit of 32 replaces the general 254.
QWidget *UserDialog::buildCodePage()
{
    auto *page = new QWidget;
    auto *v = pageLayout(page);
    m_codeHint = wrapped(QString());
    m_codeHint->setTextFormat(Qt::PlainText); // it shows what the user typed
    m_code = field(QStringLiteral("IdentifyCodeEdit"), 458);
    m_code->setMaxLength(32);
    m_codeButton = button(QStringLiteral("UserSendIdetifyCodeButton"), "primary");
    m_codeButton->setText(uiText(460));
    auto *notice = button(QStringLiteral("SeeNoticeDetialButton"), "link");
    notice->setText(uiText(461));
    auto *back = button(QStringLiteral("BackToLoginFromCodeButton"), "link");
    back->setText(uiText(457));
    v->addWidget(title(454));
    v->addWidget(m_codeHint);
    v->addWidget(m_code);
    v->addWidget(m_codeButton);
    auto *links = new QHBoxLayout;
    links->addWidget(back);
    links->addStretch();
    links->addWidget(notice);
    v->addLayout(links);
    v->addStretch();
    connect(m_codeButton, &QPushButton::clicked, this, &UserDialog::on_UserSendIdetifyCodeButton_clicked);
    connect(notice, &QPushButton::clicked, this, &UserDialog::on_SeeNoticeDetialButton_clicked);
    connect(back, &QPushButton::clicked, this, &UserDialog::on_pushButton_clicked);
    return page;
}

// The notice page has no message label, and its button goes back to the code page.
QWidget *UserDialog::buildNoticePage()
{
    auto *page = new QWidget;
    auto *v = pageLayout(page);
    auto *back = button(QStringLiteral("UserBackToIdentifyButton"), "secondary");
    back->setText(uiText(463));
    v->addWidget(title(461));
    v->addWidget(wrapped(uiText(462)));
    v->addWidget(back, 0, Qt::AlignLeft);
    v->addStretch();
    connect(back, &QPushButton::clicked, this, &UserDialog::on_UserBackToIdentifyButton_clicked);
    return page;
}

// The page adds no message label of its own; it gets the shared recovery label only when showPage
// moves it here.
QWidget *UserDialog::buildNewPasswordPage()
{
    auto *page = new QWidget;
    auto *v = pageLayout(page);
    m_newPasswordEdit = field(QStringLiteral("NewPasswordEdit"), 465, true);
    m_newAgain = field(QStringLiteral("NewPasswordAgainEdit"), 453, true);
    m_resetButton = button(QStringLiteral("UserResetPasswordOkButton"), "primary");
    m_resetButton->setText(uiText(466));
    v->addWidget(title(454));
    v->addWidget(wrapped(uiText(464)));
    v->addWidget(m_newPasswordEdit);
    v->addWidget(m_newAgain);
    v->addWidget(m_resetButton);
    v->addStretch();
    connect(m_resetButton, &QPushButton::clicked, this, &UserDialog::on_UserResetPasswordOkButton_clicked);
    return page;
}

void UserDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // After the style sheet has set the palettes: a hint must not look like something typed.
    for (QLineEdit *e : findChildren<QLineEdit *>()) {
        QPalette p = e->palette();
        p.setColor(QPalette::PlaceholderText, QColor(0x6b, 0x75, 0x83));
        e->setPalette(p);
    }
}

int UserDialog::currentPage() const { return m_stack->currentIndex(); }

// Example, showPage(CodePage): recovery is true and the page is not the notice page, so the label
// goes in at count() - 1 of the code page's layout, just before its stretch. The tabs are hidden,
// and the hint's %1 becomes the identify email. On NoticePage the label stays where it was but is
// hidden.
void UserDialog::showPage(int page)
{
    // The recovery pages share one message label, shown under the page's form.
    const bool recovery = page >= IdentifyPage;
    if (recovery && page != NoticePage) {
        // Moved under the form of the page shown, above its closing stretch.
        auto *layout = static_cast<QVBoxLayout *>(m_stack->widget(page)->layout());
        layout->insertWidget(layout->count() - 1, m_recoveryMessage);
    }
    m_recoveryMessage->setVisible(recovery && page != NoticePage);
    m_stack->setCurrentIndex(page);
    m_loginTab->setChecked(page == LoginPage);
    m_registerTab->setChecked(page == RegisterPage);
    m_loginTab->setVisible(!recovery);
    m_registerTab->setVisible(!recovery);
    if (page == CodePage)
        m_codeHint->setText(uiText(459).arg(m_identifyEmail->text()));
}

void UserDialog::refreshService()
{
    // An empty problem text means the configured address is usable, and then the box stays hidden.
    const QString problem = ServiceUrl::problem(ServiceUrl::configured());
    m_serviceBox->setVisible(!problem.isEmpty());
}

// A new address is refused, with message 469, if ServiceUrl finds a problem with it or cannot
// store it; the clients keep their old address in that case. On success the box may hide itself
// through refreshService, and serviceAddressChanged tells listeners outside the dialog.
void UserDialog::useServiceAddress()
{
    const QString url = m_serviceEdit->text();
    if (!ServiceUrl::problem(url).isEmpty() || !ServiceUrl::store(url)) {
        m_serviceMessage->setText(uiText(469));
        m_serviceMessage->show();
        return;
    }
    // Stored; an address given on the command line or in the environment still comes first.
    for (ZTAccountManage *c :
         std::initializer_list<ZTAccountManage *>{m_login, m_register, m_find, m_validate, m_newPassword})
        c->setBaseUrl(ServiceUrl::configured());
    refreshService();
    Q_EMIT serviceAddressChanged();
}

// --- analytics and messages

void UserDialog::reportButton(const QString &caption)
{
    // The action is built from the caption in the current language; the screen name is sent both
    // as the label and as the view screen.
    Q_EMIT sig_SendUIEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption), Ga::text(Ga::ScreenUser),
                                      Ga::text(Ga::ScreenUser));
}

// Code 0 counts as success and any other code as failure, for both the action and the label.
void UserDialog::reportResult(const QString &what, int code)
{
    // The operation's fixed word, not its caption: the statistics must not depend on the language.
    Q_EMIT sig_SendUIEventMessageToGA(Ga::text(Ga::OperationCategory), Ga::outcomeAction(what, code == 0),
                                      Ga::outcome(code == 0), Ga::text(Ga::ScreenUser));
}

void UserDialog::say(QLabel *label, int uiNumber) { label->setText(uiText(uiNumber)); }

// Example: code -1 with "timeout" shows only the code's text. Code 20004 with a message shows the
// text, a newline, then reasonLine of the message. Code 0 shows only the text, even if a message
// came with it.
void UserDialog::sayResult(QLabel *label, int code, const QString &message)
{
    // The result code's text says what happened and what to do; the service's
    // own words, when it refused, follow as a detail line. A failure found here
    // (no answer, an unreadable one: codes below 0) has only the program's
    // untranslated words, which the text already says better.
    const QString text = uiText(resultCodeText(code));
    label->setText(code <= 0 || message.isEmpty() ? text : text + QLatin1Char('\n') + reasonLine(message));
}

// Only the matching result slot enables the button again, so it stays disabled until its client
// answers.
void UserDialog::busy(QPushButton *b, bool running) { b->setEnabled(!running); }

// --- user actions

void UserDialog::on_ChooseLoginButton_clicked()
{
    reportButton(uiText(212));
    showPage(LoginPage);
}

void UserDialog::on_ChooseRegisterButton_clicked()
{
    reportButton(uiText(213));
    showPage(RegisterPage);
}

// The login email is copied only into an empty identify field, so an address typed earlier for
// recovery is kept.
void UserDialog::on_ForgetPasswordButton_clicked()
{
    reportButton(uiText(214));
    if (m_identifyEmail->text().isEmpty())
        m_identifyEmail->setText(m_loginEmail->text());
    m_recoveryMessage->clear();
    showPage(IdentifyPage);
}

// Both the identify page's and the code page's back links lead here, back to the login page.
void UserDialog::on_pushButton_clicked()
{
    reportButton(uiText(457));
    showPage(LoginPage);
}

// An empty email gets message 259 and sends nothing. Otherwise message 260 stays shown until
// slot_FindPasswordMessage replaces it.
void UserDialog::on_UserIdentifyEmailButton_clicked()
{
    reportButton(uiText(456));
    if (m_identifyEmail->text().isEmpty()) {
        say(m_recoveryMessage, 259);
        return;
    }
    say(m_recoveryMessage, 260);
    busy(m_identifyButton, true);
    m_find->ZtFindPasswdJson(m_identifyEmail->text());
}

void UserDialog::on_SeeNoticeDetialButton_clicked()
{
    reportButton(uiText(461));
    showPage(NoticePage);
}

// Despite its name, this button returns to the code page, and showPage rebuilds the hint from the
// current email.
void UserDialog::on_UserBackToIdentifyButton_clicked()
{
    reportButton(uiText(463));
    showPage(CodePage);
}

// The code is checked against the identify page's email as it stands now; an empty code gets
// message 261 and sends nothing.
void UserDialog::on_UserSendIdetifyCodeButton_clicked()
{
    reportButton(uiText(460));
    if (m_code->text().isEmpty()) {
        say(m_recoveryMessage, 261);
        return;
    }
    say(m_recoveryMessage, 472);
    busy(m_codeButton, true);
    m_validate->ZtValidatePasswordJson(m_identifyEmail->text(), m_code->text());
}

// AccountChecks::newPassword returns the uiText number of the first problem it finds, or 0 when
// both entries are fine. The request sends the email and code from the earlier pages with the new
// password.
void UserDialog::on_UserResetPasswordOkButton_clicked()
{
    reportButton(uiText(466));
    if (const int problem = AccountChecks::newPassword(m_newPasswordEdit->text(), m_newAgain->text())) {
        say(m_recoveryMessage, problem);
        return;
    }
    say(m_recoveryMessage, 473);
    busy(m_resetButton, true);
    m_newPassword->ZtNewPasswordJson(m_identifyEmail->text(), m_code->text(), m_newPasswordEdit->text());
}

void UserDialog::on_UserLoginButton_clicked()
{
    reportButton(uiText(212));
    // No checks here: the service decides.
    say(m_loginMessage, 470);
    busy(m_loginButton, true);
    m_login->ZtPostLoginJson(m_loginEmail->text(), m_loginPassword->text());
}

// As with the new password, a nonzero number from AccountChecks is shown as the message and stops
// the request. All four fields, the repeated password included, go to the client.
void UserDialog::on_UserRegisterButton_clicked()
{
    reportButton(uiText(213));
    if (const int problem = AccountChecks::registration(m_registerNick->text(), m_registerEmail->text(),
                                                        m_registerPassword->text(), m_registerAgain->text())) {
        say(m_registerMessage, problem);
        return;
    }
    say(m_registerMessage, 471);
    busy(m_registerButton, true);
    m_register->ZtPostRegisiterJson(m_registerNick->text(), m_registerEmail->text(), m_registerPassword->text(),
                                    m_registerAgain->text());
}

// Closing counts as reject, whatever page is shown.
void UserDialog::on_CloseUserDialogButton_clicked()
{
    reportButton(Ga::text(Ga::Close));
    reject();
}

// --- results

void UserDialog::slot_LoginMessage(int rCode, QString rMsg)
{
    // On failure the message stays and the password is kept for another try. On success the dialog
    // is accepted before loginSucced is emitted, so listeners find it already closed.
    busy(m_loginButton, false);
    sayResult(m_loginMessage, rCode, rMsg);
    reportResult(Ga::text(Ga::Login), rCode);
    if (rCode != 0)
        return;
    // The password is not kept once it has done its work.
    m_loginPassword->clear();
    accept();
    Q_EMIT loginSucced();
}

void UserDialog::slot_RegisterMessage(int rCode, QString rMsg)
{
    // Registration fields are not cleared on success; after accept, warning 45 is asked for
    // through the signal.
    busy(m_registerButton, false);
    sayResult(m_registerMessage, rCode, rMsg);
    reportResult(Ga::text(Ga::Register), rCode);
    if (rCode != 0)
        return;
    accept();
    Q_EMIT sig_ShowWarningDialog(45);
}

// Code 0 moves to the code page, where the success text stays under the form. Any other code
// except 20004 leaves the identify page showing the result. For 20004 the result text is cleared:
// with "1234" already in the code field the new password page follows, and with an empty field the
// code page.
void UserDialog::slot_FindPasswordMessage(int rCode, QString rMsg)
{
    busy(m_identifyButton, false);
    sayResult(m_recoveryMessage, rCode, rMsg);
    reportResult(Ga::text(Ga::SendCode), rCode);
    if (rCode == 0) {
        showPage(CodePage);
    } else if (rCode == 20004) {
        // The code sent earlier is confirmed already. The new password goes with
        // that code, so without it in hand (a dialog opened anew) it is asked for
        // first: an empty code would only be refused and end the code.
        m_recoveryMessage->clear();
        showPage(m_code->text().isEmpty() ? CodePage : NewPasswordPage);
    }
}

void UserDialog::slot_ValidatePasswordMessage(int rCode, QString rMsg)
{
    // On success the result text is cleared after the label has moved, so the new password page
    // opens without it.
    busy(m_codeButton, false);
    sayResult(m_recoveryMessage, rCode, rMsg);
    reportResult(Ga::text(Ga::VerifyRecovery), rCode);
    if (rCode != 0)
        return;
    showPage(NewPasswordPage);
    m_recoveryMessage->clear();
}

void UserDialog::slot_ResetPasswordMessage(int rCode, QString rMsg)
{
    // Only the two password fields are cleared on success; the email and code stay. The dialog is
    // accepted, then warning 46 is asked for.
    busy(m_resetButton, false);
    sayResult(m_recoveryMessage, rCode, rMsg);
    reportResult(Ga::text(Ga::ChangePassword), rCode);
    if (rCode != 0)
        return;
    m_newPasswordEdit->clear();
    m_newAgain->clear();
    accept();
    Q_EMIT sig_ShowWarningDialog(46);
}
