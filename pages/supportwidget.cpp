/*
 * Builds the support page and runs its firmware update flow. A LastVersion client lives on a
 * worker thread; the page asks it for the model's latest firmware through a queued signal. It
 * receives back the image's size and SHA-256, then the result, whose path, date and readable
 * version it keeps as the current offer. When the offer is accepted, ImageDownload fetches the
 * image, and slot_saveFile passes the bytes with the expected size and hash to
 * VersionCheck::storeDownload before the flashing dialog is asked for. The flags m_checking and
 * m_downloading, together with m_mouseType, decide whether the firmware check button can be used.
 */
#include "pages/supportwidget.h"

#include "analytics/gaevents.h"
#include "cloud/serviceurl.h"
#include "cloud/ztaccountmanage.h"
#include "model/mousetype.h"
#include "storage/language.h"
#include "update/imagedownload.h"
#include "widgets/panelpage.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"
#include "widgets/weblinks.h"

#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The page's own rules, after the shared panel look.
const char kStyle[] = R"(
QWidget#ExtraRows { background: transparent; }
QLabel#SupportModelName { color: #40C5DD; font-size: 14px; font-weight: 600; }
QCheckBox { color: #d7dde5; font-size: 13px; spacing: 10px; background: transparent; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #4a5563; border-radius: 3px; background: #0f1216; }
QCheckBox::indicator:hover { border-color: #40C5DD; }
QCheckBox::indicator:checked { background: #40C5DD; border-color: #40C5DD; }
)";

// Texts of this page.
constexpr int kVersionsHeading = 530;
constexpr int kUpdatesHeading = 531;
constexpr int kUpdatesNote = 532;
constexpr int kCheckFirmware = 533;
constexpr int kCheckSoftware = 534;
constexpr int kWebsite = 535;
constexpr int kWebsiteNote = 536;
constexpr int kNoService = 537;
constexpr int kDownloadRefused = 538;
constexpr int kNoMouse = 539;
constexpr int kByCable = 540;
constexpr int kByReceiver = 541;
// Shared with the cloud page: "Reason: %1".
constexpr int kReason = 503;

using PanelPage::button;
using PanelPage::label;
using PanelPage::panel;

// A failure's words: the server's own when it sent any, else ours for the code.
QString reasonFor(int code, const QString &serverMessage)
{
    // The server's message is used only for a positive code with non-blank text. A code of zero or
    // below, or a blank message, falls back to the local text for that code; for example, code 0
    // with "ok" still gives resultCodeText(0).
    if (code > 0 && !serverMessage.trimmed().isEmpty())
        return serverMessage.trimmed();
    return uiText(resultCodeText(code));
}
} // namespace

SupportWidget::SupportWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SupportWidget"));
    setAttribute(Qt::WA_StyledBackground, true);

    // The version client answers on a thread of its own, by queued signals only.
    m_client = new LastVersion();
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("firmwareVersion"));
    m_client->moveToThread(m_thread);
    // deleteLater on finished deletes the client in the worker's loop as it stops, which is why
    // the destructor only quits and waits.
    connect(m_thread, &QThread::finished, m_client, &QObject::deleteLater);
    // Queued, so each request runs on the worker thread; both replies come back queued onto the
    // page's thread.
    connect(this, &SupportWidget::sig_CheckLastFirmVersion, m_client, &LastVersion::ZtLastFirmVersionJson,
            Qt::QueuedConnection);
    connect(m_client, &LastVersion::sigLastVersionImage, this, &SupportWidget::slot_LastVersionImage,
            Qt::QueuedConnection);
    connect(m_client, &LastVersion::sigLastVersionRet, this, &SupportWidget::slot_LastVersionRet, Qt::QueuedConnection);
    // The thread runs from here until the destructor quits it.
    m_thread->start();

    m_download = new ImageDownload(this);
    connect(m_download, &ImageDownload::finished, this, &SupportWidget::slot_saveFile);

    // The firmware label and button start in the no-mouse state, because m_mouseType is 0 until
    // setMouseType is called.
    buildUi();
    showFirmwareLabel();
    updateFirmwareButton();
}

SupportWidget::~SupportWidget()
{
    // The client is deleted on its thread as the thread ends.
    m_thread->quit();
    // wait() blocks until the worker's loop has ended, so the client is gone before the page's
    // members are destroyed.
    m_thread->wait();
}

QString SupportWidget::softwareVersion() { return QStringLiteral(KX_VERSION); }

void SupportWidget::buildUi()
{
    // Shared panel rules come first and the page's own rules after, so the page's rules win where
    // both match the same selector.
    setStyleSheet(PanelPage::styleSheet(objectName()) + QLatin1String(kStyle));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 30, 40, 24);
    outer->setSpacing(18);

    auto *top = new QHBoxLayout;
    top->setSpacing(24);

    QWidget *versions = panel(QStringLiteral("VersionPanel"));
    auto *v = new QVBoxLayout(versions);
    v->setContentsMargins(28, 24, 28, 24);
    v->setSpacing(10);
    v->addWidget(label(uiText(kVersionsHeading), "heading"));
    m_softwareLabel = label(QString(), "version");
    m_softwareLabel->setObjectName(QStringLiteral("SoftwareVersionLabel"));
    // The software version is fixed for the build and is set once here; only the firmware line
    // changes later.
    m_softwareLabel->setText(QStringLiteral("%1: %2").arg(uiText(203), softwareVersion()));
    v->addWidget(m_softwareLabel);
    m_firmwareLabel = label(QString(), "version");
    m_firmwareLabel->setObjectName(QStringLiteral("FirmwareVersionLabel"));
    v->addWidget(m_firmwareLabel);
    v->addSpacing(6);
    auto *mouse = new QHBoxLayout;
    mouse->setSpacing(16);
    m_connectionPicture = new QLabel;
    m_connectionPicture->setObjectName(QStringLiteral("ConnectionPicture"));
    m_connectionPicture->setFixedSize(195, 120);
    m_connectionPicture->hide();
    mouse->addWidget(m_connectionPicture, 0, Qt::AlignVCenter);
    auto *about = new QVBoxLayout;
    about->setSpacing(4);
    m_modelLabel = label(QString());
    m_modelLabel->setObjectName(QStringLiteral("SupportModelName"));
    m_connectionText = label(QString(), "note");
    m_connectionText->setObjectName(QStringLiteral("ConnectionText"));
    about->addStretch(1);
    about->addWidget(m_modelLabel);
    about->addWidget(m_connectionText);
    // A mouse reached through its receiver can be paired again from here
    // (otherwise only the "communication failed" warning led there).
    m_pairButton = button(QStringLiteral("PairReceiverButton"), 746, true);
    m_pairButton->hide();
    // The click is reported to analytics under the button's caption before the pairing page is
    // asked for.
    connect(m_pairButton, &QPushButton::clicked, this, [this] {
        reportClick(uiText(746));
        Q_EMIT sig_PairReceiver();
    });
    about->addWidget(m_pairButton, 0, Qt::AlignLeft);
    about->addStretch(1);
    mouse->addLayout(about, 1);
    v->addLayout(mouse);
    v->addStretch(1);

    QWidget *updates = panel(QStringLiteral("UpdatePanel"));
    auto *u = new QVBoxLayout(updates);
    u->setContentsMargins(28, 24, 28, 24);
    u->setSpacing(12);
    u->addWidget(label(uiText(kUpdatesHeading), "heading"));
    u->addWidget(label(uiText(kUpdatesNote), "note"));
    u->addStretch(1);
    m_firmwareButton = button(QStringLiteral("CheckUpdateButton"), kCheckFirmware);
    m_softwareButton = button(QStringLiteral("CheckSoftwareUpdateButton"), kCheckSoftware, true);
    u->addWidget(m_firmwareButton);
    u->addWidget(m_softwareButton);
    connect(m_firmwareButton, &QPushButton::clicked, this, &SupportWidget::on_CheckUpdateButton_clicked);
    connect(m_softwareButton, &QPushButton::clicked, this, &SupportWidget::on_CheckSoftwareUpdateButton_clicked);

    top->addWidget(versions, 1);
    top->addWidget(updates, 1);
    outer->addLayout(top, 1);

    QWidget *website = panel(QStringLiteral("WebsitePanel"));
    auto *w = new QVBoxLayout(website);
    w->setContentsMargins(28, 14, 28, 14);
    w->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    m_websiteNote = label(uiText(kWebsiteNote), "note");
    row->addWidget(m_websiteNote, 1);
    m_websiteButton = button(QStringLiteral("OfficialWebsiteButton"), kWebsite, true);
    row->addWidget(m_websiteButton, 0);
    connect(m_websiteButton, &QPushButton::clicked, this, &SupportWidget::on_OfficialWebsiteButton_clicked);
    w->addLayout(row);
    // Room for the rows other features add (one check box fits without moving the rest).
    auto *extra = new QWidget;
    extra->setObjectName(QStringLiteral("ExtraRows"));
    // The minimum height keeps room for one check-box row even while nothing else is added.
    extra->setMinimumHeight(28);
    m_extraRows = new QVBoxLayout(extra);
    m_extraRows->setContentsMargins(0, 0, 0, 0);
    m_extraRows->setSpacing(6);
    // Off until the user agrees; the window stores the choice.
    m_consentBox = new QCheckBox(uiText(570));
    m_consentBox->setObjectName(QStringLiteral("AnalyticsConsentBox"));
    m_consentBox->setToolTip(uiText(571));
    m_extraRows->addWidget(m_consentBox);
    // Connected straight to the signal, so each user toggle goes out; setAnalyticsConsent blocks
    // it while the stored choice is restored.
    connect(m_consentBox, &QCheckBox::toggled, this, &SupportWidget::sig_AnalyticsConsentChanged);
    w->addWidget(extra);
    outer->addWidget(website, 0);
    // Runs once here; showEvent repeats it each time the page is shown.
    refreshWebsite();
}

void SupportWidget::refreshWebsite()
{
    // No home page set up: no button that would open nothing or a stand-in.
    const bool shown = !WebLinks::homePage().isEmpty();
    m_websiteNote->setVisible(shown);
    m_websiteButton->setVisible(shown);
}

void SupportWidget::showEvent(QShowEvent *event)
{
    refreshWebsite(); // the operator may have set it up since
    QWidget::showEvent(event);
}

void SupportWidget::setAnalyticsConsent(bool on)
{
    // The blocker lasts only until this function returns, so later clicks by the user signal
    // again.
    const QSignalBlocker quiet(m_consentBox);
    m_consentBox->setChecked(on);
}

void SupportWidget::reportClick(const QString &caption)
{
    // The action carries the clicked caption, and the label is this page's screen name.
    Q_EMIT sig_SendUIEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(caption), Ga::text(Ga::ScreenSupport),
                                      uiText(192));
}

void SupportWidget::setMouseType(int mouseType)
{
    // Setting the same type again keeps a version the mouse already reported; only a different
    // type forgets it.
    if (mouseType != m_mouseType) {
        // Another mouse: its version comes with its profile.
        m_firmwareKnown = false;
        m_firmVersion = 0;
    }
    m_mouseType = mouseType;
    // A type missing from the model table clears the name and hides the connection picture; a
    // known type leaves the picture to setConnectionStyle.
    const ModelInfo *model = modelByType(mouseType);
    m_modelLabel->setText(model ? QString::fromLatin1(model->name) : QString());
    if (!model)
        setConnectionStyle(QString());
    showFirmwareLabel();
    updateFirmwareButton();
}

void SupportWidget::setConnectionStyle(const QString &style)
{
    m_connectionPicture->setStyleSheet(style);
    m_connectionPicture->setVisible(!style.isEmpty());
    // The connection is read from the style text. A style containing "wireless" counts as the
    // receiver and shows the pair button; any other non-empty style counts as the cable.
    const bool receiver = style.contains(QLatin1String("wireless"));
    m_connectionText->setText(style.isEmpty() ? QString() : uiText(receiver ? kByReceiver : kByCable));
    m_pairButton->setVisible(receiver);
}

void SupportWidget::setSoftwareCheckEnabled(bool enabled) { m_softwareButton->setEnabled(enabled); }

void SupportWidget::setVersionNumber(int versionNumber)
{
    // The version is stored and marked known even while no mouse is set; showFirmwareLabel shows
    // it only once m_mouseType is non-zero.
    m_firmVersion = versionNumber;
    m_firmwareKnown = true;
    showFirmwareLabel();
}

void SupportWidget::showFirmwareLabel()
{
    // There are two placeholder cases. With no mouse, the value reads as text kNoMouse; with a
    // mouse whose version has not arrived, the value after the colon stays empty.
    if (!m_mouseType || !m_firmwareKnown) {
        m_firmwareLabel->setText(QStringLiteral("%1: %2").arg(uiText(204), m_mouseType ? QString() : uiText(kNoMouse)));
        return;
    }
    // The mouse reports one number; it is shown as the last part of a version.
    m_firmwareLabel->setText(
        QStringLiteral("%1: %2").arg(uiText(204), VersionCheck::firmwareVersionText(m_firmVersion)));
}

void SupportWidget::updateFirmwareButton()
{
    // One rule for the button, reapplied after every change of type, check or download state: it
    // is enabled only with a mouse and while neither a check nor a download is running.
    m_firmwareButton->setEnabled(m_mouseType != 0 && !m_checking && !m_downloading);
}

void SupportWidget::firmwareFailed(const QString &message, const QString &reason)
{
    const QString format = uiText(kReason);
    // A translated format without %1 would make arg() leave the reason out, so the reason is then
    // used alone.
    const QString line = format.contains(QLatin1String("%1")) ? format.arg(reason) : reason;
    // An empty reason gives the message alone. Otherwise the result is two lines, for example the
    // message, then the reason formatted through text kReason.
    Q_EMIT sig_ShowWarningWidgetWithSpecifyMessageOnSupportWidget(
        VersionCheck::kFirmwareCheckFailed, reason.isEmpty() ? message : message + QLatin1Char('\n') + line);
}

void SupportWidget::on_CheckUpdateButton_clicked()
{
    // These are the same conditions as the button's enabled state, checked again because the slot
    // is public and can be called directly.
    if (!m_mouseType || m_checking || m_downloading)
        return;
    reportClick(Ga::text(Ga::CheckUpdate));
    // Without a service nothing is sent anywhere: say so instead of failing later.
    const QString url = ServiceUrl::configured();
    // A non-empty text from ServiceUrl::problem means the address cannot be used; no flag is set,
    // so the button stays usable.
    if (!ServiceUrl::problem(url).isEmpty()) {
        Q_EMIT sig_ShowWarningWidgetWithSpecifyMessageOnSupportWidget(VersionCheck::kFirmwareCheckFailed,
                                                                      uiText(kNoService));
        return;
    }
    m_checking = true;
    // Kept apart from m_mouseType, so if the mouse is switched after the check, the image is still
    // stored for the model it was offered for.
    m_checkedMouseType = m_mouseType;
    updateFirmwareButton();
    // The address may have been entered since the client was made; queued, so it comes first.
    LastVersion *client = m_client;
    QMetaObject::invokeMethod(
        client, [client, url] { client->setBaseUrl(url); }, Qt::QueuedConnection);
    // The request carries the model's firmware key; m_checking stays set until slot_LastVersionRet
    // runs.
    Q_EMIT sig_CheckLastFirmVersion(modelFirmwareKey(m_mouseType));
}

void SupportWidget::on_CheckSoftwareUpdateButton_clicked()
{
    reportClick(Ga::text(Ga::CheckUpdate));
    // Stays disabled until the main window calls setSoftwareCheckEnabled.
    m_softwareButton->setEnabled(false);
    Q_EMIT sig_CheckSoftwareIsLastVersion();
}

void SupportWidget::on_OfficialWebsiteButton_clicked()
{
    reportClick(Ga::text(Ga::Website));
    // Reachable from the page only while the button is shown, that is, when homePage() was
    // non-empty at the last refresh.
    QDesktopServices::openUrl(QUrl(WebLinks::homePage()));
}

// Kept for slot_saveFile, which checks the downloaded bytes against this size and hash; each newer
// reply overwrites it.
void SupportWidget::slot_LastVersionImage(qint64 size, QString sha256) { m_expected = {size, sha256}; }

void SupportWidget::slot_LastVersionRet(int rCode, QString rMsg, QString version, QString path, QString versionDate)
{
    qDebug() << "slot_LastVersionRet" << rCode << rMsg << version << path << versionDate;
    // The old offer is cleared first, so an answer that fails or offers nothing leaves no path for
    // slot_StartUpdateFirmWare to fetch.
    m_checking = false;
    updateFirmwareButton();
    m_firmwareUrl.clear();
    m_firmwareDate.clear();
    m_firmwareOffered.clear();
    // VersionCheck picks the warning from the result code, the offered version and the mouse's own
    // version.
    const int warning = VersionCheck::firmwareWarning(rCode, version, m_firmVersion);
    if (warning == VersionCheck::kFirmwareCheckFailed) {
        firmwareFailed(uiText(26), reasonFor(rCode, rMsg));
        return;
    }
    if (warning == VersionCheck::kFirmwareUpdateOffered) {
        m_firmwareUrl = path;
        m_firmwareDate = versionDate;
        bool number = false;
        // A numeric version is shown the same way as the mouse's own, through firmwareVersionText;
        // any other text is trimmed and cut to its first 32 characters.
        const int offered = version.trimmed().toInt(&number);
        m_firmwareOffered = number ? VersionCheck::firmwareVersionText(offered) : version.trimmed().left(32);
    }
    // Every answer that is not a failure ends here as a warning number for the window to show,
    // whether it offers an update or not.
    Q_EMIT sig_ShowWarningWidgetOnSupportWidget(warning);
}

void SupportWidget::slot_StartUpdateFirmWare()
{
    // A second accept while the download runs is ignored.
    if (m_downloading)
        return;
    // The stored path is checked before anything is fetched; a non-empty problem text refuses the
    // download with warning 9.
    const QString problem = ImageDownload::urlProblem(QUrl(m_firmwareUrl));
    if (!problem.isEmpty()) {
        firmwareFailed(uiText(kDownloadRefused), problem);
        return;
    }
    m_downloading = true;
    updateFirmwareButton();
    Q_EMIT sig_ShowWarningWidgetOnSupportWidget(12); // progress until sig_closeUpdateWidget
    m_download->start(QUrl(m_firmwareUrl));
}

void SupportWidget::slot_saveFile(int httpStatus, const QByteArray &body, const QString &error)
{
    // Cleared before anything else, so the check button becomes usable again however the download
    // ended.
    m_downloading = false;
    updateFirmwareButton();
    // The progress goes first, so that it cannot take the answer below with it.
    Q_EMIT sig_closeUpdateWidget();
    // A transport failure (status 0 with an error text) is reported as it is. Any HTTP answer goes
    // to storeDownload, which returns an empty text when the image was stored for
    // m_checkedMouseType.
    const QString problem =
        httpStatus == 0 && !error.isEmpty()
            ? error
            : VersionCheck::storeDownload(m_checkedMouseType, httpStatus, body, m_expected, m_firmwareDate);
    if (!problem.isEmpty()) {
        qDebug() << "slot_saveFile FAILED" << problem;
        firmwareFailed(uiText(kDownloadRefused), problem);
        return;
    }
    qDebug() << "slot_saveFile TRUE";
    // Passes the model the image was checked for, not the current one, with isChangeable,
    // isLocalUpdateState and isUpdateNow all false.
    Q_EMIT sig_ShowUpdateWidget(false, false, m_checkedMouseType, false);
}
