/*
 * The cloud page's widget: it builds a backup panel and a password panel side by side, passes
 * confirmed upload and download requests to a CloudSync run for m_mouseType, and turns each run's
 * result into a warning dialog and an analytics event. Clicking upload or download only asks the
 * window for warning 2 or 4; the run starts when the confirmation calls
 * slot_startToUploadConfigFiles or slot_startToDownLoadFiles, and it ends in runFinished. A
 * password change is checked by AccountChecks, sent through UpdatePasswdAccount and answered in
 * slot_changePasswordResult. m_available, m_running and m_passwordPending together decide which
 * buttons are enabled, so every place that changes one of them re-derives the buttons from all
 * three.
 */
#include "pages/cloudsyncwidget.h"

#include "analytics/gaevents.h"

#include "cloud/accountchecks.h"
#include "cloud/cloudsync.h"
#include "cloud/ztaccountmanage.h"
#include "model/mousetype.h"
#include "storage/language.h"
#include "storage/operateini.h"
#include "widgets/panelpage.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// The page's own rules, after the shared panel look.
const char kStyle[] = R"(
QLabel#CloudUserName { color: #40C5DD; font-size: 14px; font-weight: 600; }
QLabel#CloudInfoLabel { color: #9aa4b1; font-size: 13px; }
QLabel#CloudInfoLabel[available="true"] { color: #6fd08c; }
QLabel#PasswordMessage { color: #f0b24a; font-size: 12px; }
QLineEdit {
    background: #0f1216; color: #f2f5f8; border: 1px solid #2e3540; border-radius: 5px;
    padding: 0 10px; min-height: 34px; font-size: 13px;
}
QLineEdit:focus { border-color: #40C5DD; }
)";

// Texts of this page.
constexpr int kChangePassword = 500;
constexpr int kCurrentPassword = 501;
constexpr int kSignedInAs = 502;
constexpr int kBackupNote = 504;
constexpr int kRestoredBoth = 680;       // "%1" macro files, "%2" profile files
constexpr int kRestoredMacros = 681;     // "%1" macro files; no profile backup of this model
constexpr int kRestoredMacrosOnly = 682; // "%1" macro files; the profile step then failed

// Makes a masked field of at most 64 characters whose placeholder is the text of the given id.
QLineEdit *passwordField(const QString &name, int placeholder)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setPlaceholderText(uiText(placeholder));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(64);
    // Hints dimmer than what the user types.
    QPalette palette = e->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(0x6b, 0x76, 0x83));
    e->setPalette(palette);
    return e;
}

using PanelPage::button;
using PanelPage::label;
} // namespace

// m_mouseType starts from the process-wide code at construction; the window replaces it later
// through setMouseType. buildUi must run before setAvailable and checkPasswordIsDone, because both
// of these use the labels and buttons that buildUi creates.
CloudSyncWidget::CloudSyncWidget(QWidget *parent) : QWidget(parent), m_mouseType(MouseType.load())
{
    setObjectName(QStringLiteral("CloudSyncWidget"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_sync = new CloudSync(this);
    m_updatePassword = new UpdatePasswdAccount(this);
    connect(m_updatePassword, &UpdatePasswdAccount::sigUpdatePwdRet, this, &CloudSyncWidget::slot_changePasswordResult);
    connect(m_sync, &CloudSync::runFinished, this, &CloudSyncWidget::runFinished);
    connect(m_sync, &CloudSync::availabilityChanged, this, &CloudSyncWidget::setAvailable);
    connect(m_sync, &CloudSync::sig_RemoveOldFile, this, &CloudSyncWidget::sig_RemoveOldFile);
    connect(m_sync, &CloudSync::setMouseSavePower, this, &CloudSyncWidget::setMouseSavePower);
    connect(m_sync, &CloudSync::macrosReplaced, this, &CloudSyncWidget::sig_LoadMacroFile);
    // Replaced profiles reach the window as a load request with the argument 1.
    connect(m_sync, &CloudSync::profilesReplaced, this, [this] { Q_EMIT sig_LoadConfigFileAfterDownloadSucced(1); });
    buildUi();
    // The page starts with download disabled until refreshAvailability gets an answer, and with
    // the change button hidden because the fields are empty.
    setAvailable(false);
    checkPasswordIsDone();
}

CloudSyncWidget::~CloudSyncWidget() = default;

void CloudSyncWidget::buildUi()
{
    // The page's rules come after the shared panel rules, so a page rule wins where both match
    // with equal specificity.
    setStyleSheet(PanelPage::styleSheet(objectName()) + QLatin1String(kStyle));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(40, 30, 40, 30);
    outer->setSpacing(24);

    QWidget *backup = PanelPage::panel(QStringLiteral("BackupPanel"));
    auto *b = new QVBoxLayout(backup);
    b->setContentsMargins(28, 24, 28, 24);
    b->setSpacing(12);
    b->addWidget(label(uiText(349), "heading"));
    auto *who = new QHBoxLayout;
    who->addWidget(label(uiText(kSignedInAs), "note"), 0);
    m_userName = new QLabel;
    m_userName->setObjectName(QStringLiteral("CloudUserName"));
    who->addWidget(m_userName, 1);
    b->addLayout(who);
    b->addWidget(label(uiText(kBackupNote), "note"));
    b->addSpacing(8);
    m_infoLabel = label(QString());
    m_infoLabel->setObjectName(QStringLiteral("CloudInfoLabel"));
    b->addWidget(m_infoLabel);
    b->addStretch(1);
    m_uploadButton = button(QStringLiteral("UploadButton"), 3);
    m_downloadButton = button(QStringLiteral("DownloadButton"), 7, true);
    b->addWidget(m_uploadButton);
    b->addWidget(m_downloadButton);
    connect(m_uploadButton, &QPushButton::clicked, this, &CloudSyncWidget::on_UploadButton_clicked);
    connect(m_downloadButton, &QPushButton::clicked, this, &CloudSyncWidget::on_DownloadButton_clicked);

    QWidget *password = PanelPage::panel(QStringLiteral("PasswordPanel"));
    auto *p = new QVBoxLayout(password);
    p->setContentsMargins(28, 24, 28, 24);
    p->setSpacing(12);
    p->addWidget(label(uiText(kChangePassword), "heading"));
    m_oldPassword = passwordField(QStringLiteral("OldPasswordEdit"), kCurrentPassword);
    m_newPassword = passwordField(QStringLiteral("NewPasswordEdit"), 465);
    m_againPassword = passwordField(QStringLiteral("AgainPasswordEdit"), 453);
    // Every edit in any of the three fields rechecks them, which also clears a stale message.
    for (QLineEdit *e : {m_oldPassword, m_newPassword, m_againPassword}) {
        p->addWidget(e);
        connect(e, &QLineEdit::textChanged, this, &CloudSyncWidget::checkPasswordIsDone);
    }
    p->addWidget(label(uiText(464), "note"));
    m_messageLabel = label(QString());
    m_messageLabel->setObjectName(QStringLiteral("PasswordMessage"));
    m_messageLabel->setMinimumHeight(34);
    p->addWidget(m_messageLabel);
    p->addStretch(1);
    m_changeButton = button(QStringLiteral("ChangePasswordButton"), kChangePassword);
    p->addWidget(m_changeButton);
    connect(m_changeButton, &QPushButton::clicked, this, &CloudSyncWidget::on_ChangePasswordButton_clicked);

    outer->addWidget(backup, 1);
    outer->addWidget(password, 1);
}

void CloudSyncWidget::setUserNameLineEdit(QString text) { TextFit::setLabelText(m_userName, text); }

void CloudSyncWidget::report(const QString &caption)
{
    Q_EMIT sig_SendUIEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption), Ga::text(Ga::ScreenCloud),
                                      uiText(97));
}

void CloudSyncWidget::reportOutcome(const QString &operation, bool ok)
{
    Q_EMIT sig_SendUIEventMessageToGA(Ga::text(Ga::OperationCategory), Ga::outcomeAction(operation, ok),
                                      Ga::outcome(ok), uiText(97));
}

// The "available" property feeds the CloudInfoLabel[available="true"] selector. Qt does not
// restyle a widget when a property changes, so the label is unpolished and polished again to pick
// up the new colour.
void CloudSyncWidget::setAvailable(bool available)
{
    m_available = available;
    m_infoLabel->setText(uiText(available ? 103 : 350));
    m_infoLabel->setProperty("available", available);
    m_infoLabel->style()->unpolish(m_infoLabel);
    m_infoLabel->style()->polish(m_infoLabel);
    m_downloadButton->setEnabled(available && !m_running);
}

void CloudSyncWidget::refreshAvailability()
{
    // A run going now ends with its own answer.
    m_sync->startAvailabilityQuery();
}

// The change button also stays disabled while a password request is pending, so ending a run does
// not re-enable it too early.
void CloudSyncWidget::setRunning(bool running)
{
    m_running = running;
    m_uploadButton->setEnabled(!running);
    m_downloadButton->setEnabled(!running && m_available);
    m_changeButton->setEnabled(!running && !m_passwordPending);
    if (running)
        Q_EMIT sig_ShowLoadingDialog();
    else
        Q_EMIT sig_EndLoadingDialog();
}

// No run starts here: any loading dialog is closed and the window shows warning 2, whose
// acceptance calls slot_startToUploadConfigFiles.
void CloudSyncWidget::on_UploadButton_clicked()
{
    report(uiText(3));
    Q_EMIT sig_EndLoadingDialog();
    Q_EMIT sig_ShowWarningDialogOnCloudSyncWidget(2);
}

void CloudSyncWidget::on_DownloadButton_clicked()
{
    report(uiText(7));
    Q_EMIT sig_EndLoadingDialog();
    Q_EMIT sig_ShowWarningDialogOnCloudSyncWidget(4);
}

void CloudSyncWidget::slot_startToUploadConfigFiles()
{
    // When CloudSync refuses to start, nothing changes: the page is not marked running and no
    // operation is recorded to report later.
    if (m_sync->startUpload(m_mouseType)) {
        m_runOperation = Ga::text(Ga::CloudUpload);
        setRunning(true);
    }
}

void CloudSyncWidget::slot_startToDownLoadFiles()
{
    if (m_sync->startDownload(m_mouseType)) {
        m_runOperation = Ga::text(Ga::CloudDownload);
        setRunning(true);
    }
}

// warning 0 marks the end of an availability query, which setAvailable has already handled. It
// must return before setRunning(false), which would otherwise close the loading dialog of a real
// run.
void CloudSyncWidget::runFinished(bool ok, int warning, const QString &message)
{
    if (!warning)
        return; // an availability query: its answer is already shown
    setRunning(false);
    if (!m_runOperation.isEmpty())
        reportOutcome(m_runOperation, ok);
    m_runOperation.clear();
    // Login expiry is checked before the restore counts, so the window logs out instead of showing
    // a result dialog.
    if (warning == CloudSync::LoginExpired) {
        // Not the network's fault, and the user is no longer logged in: the
        // window says so and shows the logged-out state.
        Q_EMIT sig_LoginEnded();
        return;
    }
    const int macros = m_sync->restoredMacroFiles();
    // A negative count means nothing of that kind was restored. For example, macros 12 and
    // profiles 5 give kRestoredBoth with 12 and 5, while profiles -1 gives kRestoredMacros with
    // 12.
    if (ok && warning == CloudSync::DownloadDone && macros >= 0) {
        // What was restored, not just that something was.
        const int profiles = m_sync->restoredProfileFiles();
        Q_EMIT sig_ShowWarningDialogWithSpecifyMessageOnCloudSyncWidget(
            warning,
            profiles >= 0 ? uiText(kRestoredBoth).arg(macros).arg(profiles) : uiText(kRestoredMacros).arg(macros));
        return;
    }
    // A download that failed after the macros were replaced says so, whatever ended it.
    const bool macrosChanged = !ok && macros >= 0;
    // A plain warning is shown for successes that are not a counted download, and for failures
    // that have neither a message nor replaced macros.
    if (ok || (message.isEmpty() && !macrosChanged)) {
        Q_EMIT sig_ShowWarningDialogOnCloudSyncWidget(warning);
        return;
    }
    // The warning's own message, then what went wrong (the service's words or ours).
    const QString text = macrosChanged ? uiText(kRestoredMacrosOnly).arg(macros)
                                       : uiText(warning == CloudSync::UploadFailed   ? 20
                                                : warning == CloudSync::LoginExpired ? 88
                                                                                     : 24);
    // For example, a download that replaced 12 macro files and then failed with a service message
    // gives kRestoredMacrosOnly with 12, a newline, and reasonLine of that message.
    Q_EMIT sig_ShowWarningDialogWithSpecifyMessageOnCloudSyncWidget(
        warning, message.isEmpty() ? text : text + QLatin1Char('\n') + reasonLine(message));
}

// The signal blockers stop each clear from calling checkPasswordIsDone, so the button and the
// message are reset directly afterwards.
void CloudSyncWidget::clearPasswordFields()
{
    for (QLineEdit *e : {m_oldPassword, m_newPassword, m_againPassword}) {
        const QSignalBlocker blocker(e);
        e->clear();
    }
    m_changeButton->setVisible(false);
    m_messageLabel->clear();
}

void CloudSyncWidget::checkPasswordIsDone()
{
    // Only presence is checked here; whether the new passwords match, and their length, is checked
    // on click.
    const bool filled = !m_oldPassword->text().isEmpty() && !m_newPassword->text().isEmpty() &&
                        !m_againPassword->text().isEmpty();
    m_changeButton->setVisible(filled);
    m_messageLabel->clear();
}

void CloudSyncWidget::on_ChangePasswordButton_clicked()
{
    report(uiText(kChangePassword));
    // Mismatch first, then the length (the shared account form checks).
    const int problem = AccountChecks::newPassword(m_newPassword->text(), m_againPassword->text());
    if (problem) {
        m_messageLabel->setText(uiText(problem));
        return;
    }
    // The pending flag keeps the button disabled until the service answers, even if a run ends in
    // between. Text 230 shows while the request is waiting.
    m_passwordPending = true;
    m_changeButton->setEnabled(false);
    m_updatePassword->ZtUpdatePasswdJson(OperateToken().GetEmail(), m_oldPassword->text(), m_newPassword->text());
    m_messageLabel->setText(uiText(230));
}

// Code 0 clears the fields and shows warning 28, 10003 gets text 231, and codes that CloudSync
// counts as an ended login log the user out. Any other code is mapped to a text by resultCodeText.
// The outcome is reported in every case, and counts as success only for 0.
void CloudSyncWidget::slot_changePasswordResult(int rCode, QString rMsg)
{
    Q_UNUSED(rMsg)
    m_passwordPending = false;
    // The button is re-enabled only when no upload or download run is going, matching the rule in
    // setRunning.
    m_changeButton->setEnabled(!m_running);
    if (rCode == 0) {
        for (QLineEdit *e : {m_oldPassword, m_newPassword, m_againPassword}) {
            const QSignalBlocker blocker(e);
            e->clear();
        }
        m_changeButton->setVisible(false);
        m_messageLabel->clear();
        Q_EMIT sig_EndLoadingDialog();
        Q_EMIT sig_ShowWarningDialogOnCloudSyncWidget(28);
    } else if (rCode == 10003) {
        m_messageLabel->setText(uiText(231));
    } else if (CloudSync::isLoginEnded(rCode)) {
        Q_EMIT sig_LoginEnded();
    } else {
        m_messageLabel->setText(uiText(resultCodeText(rCode)));
    }
    reportOutcome(Ga::text(Ga::ChangePassword), rCode == 0);
}
