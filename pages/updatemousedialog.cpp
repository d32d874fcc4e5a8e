/*
 * The firmware update panel: a scrollable row of model tiles, a status text, a choice between the
 * local and the downloaded image folder, and one action button. The chosen model is m_mouseType;
 * most changes end in refresh(), which rebuilds the status text and each control's state from
 * m_mouseType, m_flashing, m_waitingForUpdater and the files on disk. For models where
 * flashesThroughNuc123 holds, the image is loaded with FirmwareImage and handed on through
 * sig_UpdateFirmwareDizov, with progress shown until slot_closeUpdatingWidget. Other models use
 * the maker's external updater: the dialog starts it and closes when a countdown ends. A model the
 * user picked in a changeable dialog first raises a confirmation warning.
 */
#include "pages/updatemousedialog.h"

#include "analytics/gaevents.h"
#include "model/mousetype.h"
#include "pages/mousewidget.h"
#include "platform/externalupdater.h"
#include "storage/language.h"
#include "update/firmwareimage.h"
#include "update/versioncheck.h"
#include "widgets/overlay.h"
#include "widgets/textfit.h"
#include "widgets/uievent.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

namespace {
// Text numbers of the dialog.
enum Text {
    TitleText = 550,
    ChooseModelText = 551,
    VersionText = 552,
    LocalImageText = 553,
    DownloadedImageText = 554,
    NoImageText = 556,
    MakersUpdaterText = 557,
    OpenFolderText = 558,
    FolderProblemText = 559,
    CountdownText = 560,
    ImageText = 561,
    FolderNotMadeText = 755,
    NotAnImageText = 756,
    UpdateText = 353,
    UpdatingText = 281,
};
constexpr int kConfirmModelWarning = 39;
constexpr int kMakersUpdaterWarning = 41;
constexpr int kTileGap = 10;
constexpr int kRowX = 52;
constexpr int kRowY = 52;
// The status text takes four lines, or two above the progress bar while flashing.
constexpr int kStatusHeight = 84;
constexpr int kStatusHeightFlashing = 50;
// The row is kVisibleTiles tiles wide with gaps only between them: for example, 3 tiles of width W
// give 3*(W+10)-10.
constexpr int kRowWidth = UpdateMouseDialog::kVisibleTiles * (MouseWidget::kWidth + kTileGap) - kTileGap;

const char kStyle[] = R"(
UpdateMouseDialog { background: #14181e; border: 1px solid #2b3440; border-radius: 10px; }
QLabel#UpdateTitleLabel { background: transparent; color: #f2f5f8; font-size: 18px; font-weight: 600; }
QLabel#UpdateVersionLabel, QLabel#UpdateCountdownLabel { background: transparent; color: #9aa4b1; font-size: 13px; }
QTextEdit#UpdateStatusText { background: transparent; border: none; color: #d7dde5; font-size: 13px; }
QRadioButton { color: #d7dde5; font-size: 13px; spacing: 6px; background: transparent; }
QRadioButton:disabled { color: #6b7683; }
QRadioButton::indicator { width: 16px; height: 16px; }
QRadioButton::indicator:unchecked { image: url(:/picture/picture/ui/radio_off.png); }
QRadioButton::indicator:unchecked:hover { image: url(:/picture/picture/ui/radio_off_hl.png); }
QRadioButton::indicator:checked { image: url(:/picture/picture/ui/radio_on.png); }
QRadioButton::indicator:unchecked:disabled { image: url(:/picture/picture/ui/radio_off_disabled.png); }
QRadioButton::indicator:checked:disabled { image: url(:/picture/picture/ui/radio_on_disabled.png); }
QPushButton#MoustToLeftButton, QPushButton#MoustToRightButton {
    background: #1b1f26; color: #d7dde5; border: 1px solid #343c47; border-radius: 5px; font-size: 22px;
}
QPushButton#MoustToLeftButton:hover, QPushButton#MoustToRightButton:hover { border-color: #40C5DD; color: #40C5DD; }
QPushButton#MoustToLeftButton:disabled, QPushButton#MoustToRightButton:disabled { color: #343c47; border-color: #252b33; }
QProgressBar#UpdateProgress {
    background: #1b1f26; border: 1px solid #343c47; border-radius: 5px; color: #f2f5f8; font-size: 12px;
    text-align: center;
}
QProgressBar#UpdateProgress::chunk { background: #2b8fa1; border-radius: 4px; }
QPushButton#updateFirmwareButton:disabled, QPushButton#openFolderButton:disabled {
    background: #252b33; color: #6b7683; border-color: #252b33;
}
)";
} // namespace

UpdateMouseDialog::UpdateMouseDialog(bool isChangeable, bool isLocalUpdateState, QWidget *parent)
    : QDialog(parent), m_isChangeable(isChangeable), m_isLocalUpdateState(isLocalUpdateState)
{
    // A panel inside the window, not a window of its own: the warnings it
    // raises come up over it.
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("UpdateMouseDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kWidth, kHeight);
    move(kX, kY);
    // The disabled looks come last: they override the accent's.
    setStyleSheet(Overlay::accentButtonStyle("updateFirmwareButton", 14, 10) +
                  Overlay::accentButtonStyle("openFolderButton", 14, 10) +
                  Overlay::glyphButtonStyle("closeButton", "#9aa4b1", 18) + QString::fromLatin1(kStyle));
    // Opening the folder goes through this replaceable function object;
    // on_openFolderButton_clicked treats an empty one or a false return as a failure.
    m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    m_titleLabel = Overlay::makeLabel(this, "UpdateTitleLabel");
    m_titleLabel->setGeometry(24, 14, 400, 28);
    TextFit::setLabelText(m_titleLabel, uiText(TitleText));

    m_closeButton = Overlay::makeButton(this, "closeButton");
    m_closeButton->setGeometry(kWidth - 42, 10, 32, 32);
    m_closeButton->setText(QStringLiteral("\u00d7"));
    connect(m_closeButton, &QPushButton::clicked, this, &UpdateMouseDialog::on_closeButton_clicked);

    m_leftButton = Overlay::makeButton(this, "MoustToLeftButton");
    m_leftButton->setGeometry(14, kRowY + 45, 30, 60);
    m_leftButton->setText(QStringLiteral("\u2039"));
    connect(m_leftButton, &QPushButton::clicked, this, &UpdateMouseDialog::on_MoustToLeftButton_clicked);
    m_rightButton = Overlay::makeButton(this, "MoustToRightButton");
    m_rightButton->setGeometry(kWidth - 44, kRowY + 45, 30, 60);
    m_rightButton->setText(QStringLiteral("\u203a"));
    connect(m_rightButton, &QPushButton::clicked, this, &UpdateMouseDialog::on_MoustToRightButton_clicked);

    m_tileRow = new QWidget(this);
    m_tileRow->setObjectName(QStringLiteral("MouseTileRow"));
    m_tileRow->setGeometry(kRowX, kRowY, kRowWidth, MouseWidget::kHeight);
    buildTiles();

    m_statusBox = Overlay::makeTextBox(this, "UpdateStatusText");
    // Selectable but not editable, so the folder path in the status can be copied.
    m_statusBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusBox->setGeometry(24, 212, kWidth - 48, kStatusHeight);

    // The mouse's version beside the title, left of the close button.
    m_versionLabel = Overlay::makeLabel(this, "UpdateVersionLabel");
    m_versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_versionLabel->setGeometry(kWidth - 60 - 240, 16, 240, 24);
    // The image choice: each as wide as its text and the indicator need.
    m_localButton = new QRadioButton(this);
    m_localButton->setObjectName(QStringLiteral("LocalImageButton"));
    m_downloadedButton = new QRadioButton(this);
    m_downloadedButton->setObjectName(QStringLiteral("DownloadedImageButton"));
    // The buttons are laid out left to right from x = 24, each as wide as its measured text plus
    // 24 px, with 16 px between them.
    int x = 24;
    for (QRadioButton *b : {m_localButton, m_downloadedButton}) {
        const QString text = uiText(b == m_localButton ? LocalImageText : DownloadedImageText);
        const int width = TextFit::buttonWidthFor(b, text) + 24; // and the indicator
        b->setGeometry(x, 300, width, 24);
        TextFit::setButtonText(b, text);
        x += width + 16;
    }
    (m_isLocalUpdateState ? m_localButton : m_downloadedButton)->setChecked(true);
    // Only the local button is connected: in the exclusive pair it toggles both on and off, so one
    // handler covers both choices.
    connect(m_localButton, &QRadioButton::toggled, this, [this](bool on) { setLocalUpdateState(on); });

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("UpdateProgress"));
    // The progress bar shares its place with the countdown label; the guards in slot_runUpdateExe
    // keep flashing and waiting for the updater from running together.
    m_progress->setGeometry(24, 266, kWidth - 48, 18);
    m_progress->setRange(0, 100);
    m_progress->setFormat(QStringLiteral("%p%"));
    m_progress->hide();

    m_countdownLabel = Overlay::makeLabel(this, "UpdateCountdownLabel");
    m_countdownLabel->setGeometry(24, 266, 300, 20);
    m_countdownLabel->hide();

    m_updateButton = Overlay::makeButton(this, "updateFirmwareButton");
    m_openFolderButton = Overlay::makeButton(this, "openFolderButton");
    // Both buttons take the same right-aligned place, each at least 150 px wide; refresh shows
    // exactly one of them.
    for (QPushButton *b : {m_updateButton, m_openFolderButton}) {
        const QString text = uiText(b == m_updateButton ? UpdateText : OpenFolderText);
        const int width = qMax(150, TextFit::buttonWidthFor(b, text));
        b->setGeometry(kWidth - 24 - width, 294, width, 34);
        TextFit::setButtonText(b, text);
    }
    connect(m_updateButton, &QPushButton::clicked, this, &UpdateMouseDialog::on_updateFirmwareButton_clicked);
    connect(m_openFolderButton, &QPushButton::clicked, this, &UpdateMouseDialog::on_openFolderButton_clicked);

    m_shortTimer = new QTimer(this);
    // Ticks once per kCountdownTickMs to update the countdown; the single-shot long timer ends the
    // wait.
    m_shortTimer->setInterval(kCountdownTickMs);
    connect(m_shortTimer, &QTimer::timeout, this, &UpdateMouseDialog::slot_shortTimeOut);
    m_longTimer = new QTimer(this);
    m_longTimer->setSingleShot(true);
    m_longTimer->setInterval(kUpdaterWaitMs);
    connect(m_longTimer, &QTimer::timeout, this, &UpdateMouseDialog::slot_longTimeOut);

    // Tiles are placed and the texts filled only after every control they touch exists.
    placeTiles();
    refresh();
}

void UpdateMouseDialog::buildTiles()
{
    for (const ModelInfo &model : allModels()) {
        // Only models for which openableModel holds get a tile, in the order of allModels().
        if (!openableModel(model.type))
            continue;
        auto *tile = new MouseWidget(model.type, m_tileRow);
        connect(tile, &MouseWidget::sig_OtherMouseBeGray, this, &UpdateMouseDialog::slot_OtherMouseBeGray);
        m_tiles << tile;
    }
}

void UpdateMouseDialog::placeTiles()
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        // Each tile is moved to its slot relative to m_firstTile. For example, with m_firstTile 2,
        // tile 2 sits at x = 0 and tile 1 at a negative x; tiles outside the window are also
        // hidden.
        const int slot = i - m_firstTile;
        const bool shown = slot >= 0 && slot < kVisibleTiles;
        m_tiles.at(i)->move(slot * (MouseWidget::kWidth + kTileGap), 0);
        m_tiles.at(i)->setVisible(shown);
    }
    // Scrolling is locked while flashing or waiting for the updater; each arrow is enabled only
    // when there is a tile beyond its end.
    const bool idle = !m_flashing && !m_waitingForUpdater;
    m_leftButton->setEnabled(idle && m_firstTile > 0);
    m_rightButton->setEnabled(idle && m_firstTile + kVisibleTiles < m_tiles.size());
}

void UpdateMouseDialog::showTileOf(int mouseType)
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles.at(i)->mouseType() != mouseType)
            continue;
        // A tile out of view is centred where possible, with the start bounded to the row. For
        // example, with 8 tiles, 3 visible and i = 7, 7 - 1 = 6 is bounded to 5.
        if (i < m_firstTile || i >= m_firstTile + kVisibleTiles)
            m_firstTile = qBound(0, i - kVisibleTiles / 2, qMax(0, int(m_tiles.size()) - kVisibleTiles));
    }
    placeTiles();
}

void UpdateMouseDialog::setMouseType(int mouseType)
{
    // A type without a tile is ignored and the current selection stays.
    if (!openableModel(mouseType))
        return;
    // A type set from outside fixes the dialog to that mouse; slot_OtherMouseBeGray then ignores
    // other tiles.
    m_isChangeable = false;
    m_mouseType = mouseType;
    m_imageProblem.clear();
    showTileOf(mouseType);
    refresh();
}

void UpdateMouseDialog::setLocalUpdateState(bool local)
{
    m_isLocalUpdateState = local;
    m_imageProblem.clear();
    // The radio button is changed only when it disagrees, so a call coming from the toggled
    // handler does not check a button again.
    if (m_localButton->isChecked() != local)
        (local ? m_localButton : m_downloadedButton)->setChecked(true);
    refresh();
}

void UpdateMouseDialog::setFirmwareVersion(int version)
{
    m_firmwareVersion = version;
    refresh();
}

QString UpdateMouseDialog::imageFolder() const
{
    // With no mouse the folder is empty; on_openFolderButton_clicked stops on that.
    return m_mouseType ? VersionCheck::imageFolder(m_mouseType, m_isLocalUpdateState) : QString();
}

QString UpdateMouseDialog::imagePath() const
{
    if (!m_mouseType)
        return QString();
    // With the maker's updater, the path names the updater's file in the image folder; otherwise
    // it names the model's image file.
    const QString file = usesMakersUpdater() ? ExternalUpdater::fileName() : VersionCheck::imageFileName(m_mouseType);
    return imageFolder() + QLatin1Char('/') + file;
}

int UpdateMouseDialog::progress() const { return m_progress->value(); }

QString UpdateMouseDialog::statusText() const { return m_statusBox->toPlainText(); }

QString UpdateMouseDialog::countdownText() const { return m_countdownLabel->text(); }

// False while no mouse is chosen, so refresh takes the image branch until its own m_mouseType
// checks decide the status.
bool UpdateMouseDialog::usesMakersUpdater() const { return m_mouseType && !flashesThroughNuc123(m_mouseType); }

void UpdateMouseDialog::report(const QString &action)
{
    Q_EMIT sig_SendUIEventMessageToGA(UiEvent::category(), UiEvent::buttonAction(action), modelKey(m_mouseType),
                                      uiText(TitleText));
}

// --- the model row

void UpdateMouseDialog::slot_OtherMouseBeGray(int mouseType)
{
    // Tile clicks are ignored while busy; a dialog fixed to one mouse keeps that mouse and ignores
    // other tiles.
    if (m_flashing || m_waitingForUpdater)
        return;
    if (!m_isChangeable && m_mouseType && mouseType != m_mouseType)
        return; // opened for one mouse: that is the one updated
    m_mouseType = mouseType;
    // Folder and image messages belonged to the previous model and are dropped.
    m_folderProblem.clear();
    m_imageProblem.clear();
    refresh();
}

void UpdateMouseDialog::on_MoustToLeftButton_clicked()
{
    // Bounded here as well as by the arrow's enabled state.
    if (m_firstTile > 0)
        --m_firstTile;
    placeTiles();
}

void UpdateMouseDialog::on_MoustToRightButton_clicked()
{
    if (m_firstTile + kVisibleTiles < m_tiles.size())
        ++m_firstTile;
    placeTiles();
}

// --- updating

void UpdateMouseDialog::on_updateFirmwareButton_clicked()
{
    // The click is reported even when the guard below then ignores it.
    report(Ga::text(Ga::UpdateFirmware));
    if (m_flashing || m_waitingForUpdater || !m_mouseType)
        return;
    // A model the user picked is confirmed first: the wrong image can ruin a mouse.
    if (m_isChangeable) {
        Q_EMIT sig_ShowWarningDialog(kConfirmModelWarning);
        return;
    }
    slot_UpdateFirmware();
}

void UpdateMouseDialog::slot_UpdateFirmware()
{
    if (m_flashing || m_waitingForUpdater || !m_mouseType)
        return;
    if (usesMakersUpdater()) {
        // Where the maker's updater cannot run, the dialog already names its folder.
        if (ExternalUpdater::canStart())
            Q_EMIT sig_ShowWarningDialog(kMakersUpdaterWarning);
        return;
    }
    slot_runUpdateExe();
}

void UpdateMouseDialog::slot_runUpdateExe()
{
    if (m_flashing || m_waitingForUpdater || !m_mouseType)
        return;
    if (!usesMakersUpdater()) {
        // A missing image only refreshes, which turns the status into the no-image text and
        // disables the button.
        if (!QFileInfo(imagePath()).isFile()) {
            refresh();
            return;
        }
        // A file that is no image for this mouse is refused here, before the
        // mouse leaves for its boot loader: nothing is sent, nothing to repair.
        QString error;
        // An empty result means the load failed; its error text is put into the NotAnImageText
        // message.
        if (FirmwareImage::load(imagePath(), &error).isEmpty()) {
            m_imageProblem = uiText(NotAnImageText).arg(error);
            refresh();
            return;
        }
        m_imageProblem.clear();
        // The flag is set before the request, so the controls are locked before the flash begins;
        // progress then comes through slot_ProcessValue.
        setFlashing(true);
        Q_EMIT sig_UpdateFirmwareDizov(imagePath(), modelKey(m_mouseType));
        return;
    }
    if (!ExternalUpdater::canStart()) {
        refresh();
        return;
    }
    // A failed start is only logged; the countdown and the closing follow either way.
    const bool started = ExternalUpdater::start(imagePath());
    qDebug() << (started ? "runUpdateExe ok1" : "runUpdateExe fail1");
    m_waitingForUpdater = true;
    // The countdown starts at the whole wait in seconds: for example, 10000 ms shows 10.
    m_secondsLeft = kUpdaterWaitMs / 1000;
    m_countdownLabel->setText(uiText(CountdownText).arg(m_secondsLeft));
    m_shortTimer->start();
    m_longTimer->start();
    refresh();
}

void UpdateMouseDialog::slot_shortTimeOut()
{
    // Clamped at zero in case another tick comes before the long timer ends the wait.
    m_secondsLeft = qMax(0, m_secondsLeft - 1);
    m_countdownLabel->setText(uiText(CountdownText).arg(m_secondsLeft));
}

void UpdateMouseDialog::slot_longTimeOut()
{
    // The tick timer and the wait flag are reset before closing, so the dialog is idle again the
    // next time it is shown.
    m_shortTimer->stop();
    m_waitingForUpdater = false;
    close();
}

// Recomputes every control from the current flags and files.
void UpdateMouseDialog::slot_UpdateButtonEnable() { refresh(); }

void UpdateMouseDialog::on_openFolderButton_clicked()
{
    const QString folder = imageFolder();
    if (folder.isEmpty())
        return;
    report(Ga::text(Ga::OpenUpdaterFolder));
    // The maker's updater goes here; an empty folder still shows where.
    if (!QDir().mkpath(folder))
        m_folderProblem = uiText(FolderNotMadeText).arg(QDir::toNativeSeparators(folder));
    else if (m_openUrl && m_openUrl(QUrl::fromLocalFile(folder)))
        m_folderProblem.clear();
    else
        m_folderProblem = uiText(FolderProblemText).arg(QDir::toNativeSeparators(folder));
    refresh();
}

void UpdateMouseDialog::slot_ProcessValue(int percent)
{
    // Values arriving outside a flash are dropped; during one they are clamped, so 130 shows 100.
    if (m_flashing)
        m_progress->setValue(qBound(0, percent, 100));
}

void UpdateMouseDialog::slot_closeUpdatingWidget() { setFlashing(false); }

void UpdateMouseDialog::setFlashing(bool flashing)
{
    m_flashing = flashing;
    // The bar restarts from zero at both ends of a flash, and the status box shrinks to leave room
    // for it.
    m_progress->setValue(0);
    m_progress->setVisible(flashing);
    m_statusBox->resize(m_statusBox->width(), flashing ? kStatusHeightFlashing : kStatusHeight);
    // placeTiles re-evaluates the arrows and refresh re-evaluates the rest, both against the new
    // flag.
    placeTiles();
    refresh();
}

void UpdateMouseDialog::on_closeButton_clicked()
{
    // The flashing goes on without the dialog, but the user would not see how it ends.
    if (m_flashing)
        return;
    // Both timers are stopped so that slot_longTimeOut cannot fire after closing.
    m_shortTimer->stop();
    m_longTimer->stop();
    m_waitingForUpdater = false;
    close();
}

void UpdateMouseDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape takes the same check as the close button, so it cannot end the dialog during a flash.
    if (event->key() == Qt::Key_Escape) {
        on_closeButton_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateMouseDialog::refresh()
{
    const bool idle = !m_flashing && !m_waitingForUpdater;
    for (MouseWidget *tile : qAsConst(m_tiles)) {
        // Tile buttons work only while idle, and in a fixed dialog only on the current mouse's
        // tile.
        tile->setSelected(tile->mouseType() == m_mouseType);
        tile->setGray(m_mouseType && tile->mouseType() != m_mouseType, idle && m_isChangeable);
        tile->selectButton()->setEnabled(idle && (m_isChangeable || tile->mouseType() == m_mouseType));
    }
    m_localButton->setEnabled(idle);
    m_downloadedButton->setEnabled(idle);
    // Close stays usable while waiting for the updater and is locked only while flashing.
    m_closeButton->setEnabled(!m_flashing);
    m_versionLabel->setVisible(m_firmwareVersion > 0);
    if (m_firmwareVersion > 0)
        TextFit::setLabelText(m_versionLabel,
                              uiText(VersionText).arg(VersionCheck::firmwareVersionText(m_firmwareVersion)));
    m_countdownLabel->setVisible(m_waitingForUpdater);

    const bool makers = usesMakersUpdater();
    // folderOnly means the maker's updater is needed but cannot be started, so the dialog only
    // names and opens its folder.
    const bool folderOnly = makers && !ExternalUpdater::canStart();
    const bool imageThere = m_mouseType && QFileInfo(imagePath()).isFile();
    const QString name = m_mouseType ? QString::fromLatin1(modelByType(m_mouseType)->name) : QString();
    const QString folder = QDir::toNativeSeparators(imageFolder());
    // The folder the text names exists by the time it is read.
    const bool folderMissing = folderOnly && !QDir().mkpath(imageFolder());
    QString status;
    // The first matching case sets the status: flashing, no model, folder only, no image, then
    // image found. For example, a chosen model without a file gives NoImageText with its name and
    // folder.
    if (m_flashing)
        status = uiText(UpdatingText);
    else if (!m_mouseType)
        status = uiText(ChooseModelText);
    else if (folderOnly)
        status = uiText(MakersUpdaterText).arg(name, folder);
    else if (!imageThere)
        status = uiText(NoImageText).arg(name, folder);
    else
        status = uiText(ImageText).arg(QDir::toNativeSeparators(imagePath()));
    // The folder-not-made line is added only when no other folder message is pending, so the line
    // cannot appear twice.
    if (!m_flashing && folderMissing && m_folderProblem.isEmpty())
        status += QLatin1Char('\n') + uiText(FolderNotMadeText).arg(folder);
    // Problem lines are hidden while flashing but kept, so they return afterwards unless a new
    // choice cleared them.
    if (!m_flashing && !m_folderProblem.isEmpty())
        status += QLatin1Char('\n') + m_folderProblem;
    if (!m_flashing && !m_imageProblem.isEmpty())
        status += QLatin1Char('\n') + m_imageProblem;
    TextFit::setTextEditText(m_statusBox, status);

    m_updateButton->setVisible(!folderOnly);
    // Update needs an idle dialog, a mouse and an existing file at imagePath().
    m_updateButton->setEnabled(idle && m_mouseType && imageThere);
    m_openFolderButton->setVisible(folderOnly);
    m_openFolderButton->setEnabled(idle);
}
