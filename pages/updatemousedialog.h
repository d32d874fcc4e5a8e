#pragma once
// The firmware update dialog: a row of model tiles (MouseWidget) to pick the
// model when it is not known, the image to use (the local update folder or the
// downloaded one), the update button and, while the coordinator flashes, the
// progress. It only asks; the flashing runs in the device coordinator's thread
// (sig_UpdateFirmwareDizov), which answers with the progress, the result
// warnings and sig_CloseUpdateMouseDialog on success.
//
// The program flashes the NUC123 models itself. The others are updated with
// the maker's own updater, a Windows program: on Windows it is started (after
// warning 41 and its OK, slot_runUpdateExe), elsewhere the dialog says so and
// offers to open the folder that holds it.
//
// A frameless child of the main window's central area, 745 x 340 at (108, 144).
#include <QDialog>
#include <QList>
#include <QUrl>

#include <functional>

class MouseWidget;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

class UpdateMouseDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 745;
    static constexpr int kHeight = 340;
    static constexpr int kX = 108;
    static constexpr int kY = 144;
    static constexpr int kVisibleTiles = 5;
    // The maker's updater: its notice counts down, then the dialog closes.
    static constexpr int kUpdaterWaitMs = 20000;
    static constexpr int kCountdownTickMs = 1000;

    UpdateMouseDialog(bool isChangeable, bool isLocalUpdateState, QWidget *parent = nullptr);

    // Opens the dialog for a known model: it is picked and may not be changed.
    void setMouseType(int mouseType);
    int mouseType() const { return m_mouseType; }
    bool isChangeable() const { return m_isChangeable; }
    bool isLocalUpdateState() const { return m_isLocalUpdateState; }
    void setLocalUpdateState(bool local);
    // The mouse's firmware version, shown when known (0: not known).
    void setFirmwareVersion(int version);
    // Where the image (or the maker's updater) of the current model lies.
    QString imageFolder() const;
    QString imagePath() const;
    bool isFlashing() const { return m_flashing; }
    int progress() const;

    // How a folder is opened (QDesktopServices by default); tests record instead.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }

    // --- for tests and the screenshot
    QList<MouseWidget *> tiles() const { return m_tiles; }
    // The first tile shown in the row.
    int firstShownTile() const { return m_firstTile; }
    QPushButton *updateButton() const { return m_updateButton; }
    QPushButton *openFolderButton() const { return m_openFolderButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *leftButton() const { return m_leftButton; }
    QPushButton *rightButton() const { return m_rightButton; }
    QRadioButton *localImageButton() const { return m_localButton; }
    QRadioButton *downloadedImageButton() const { return m_downloadedButton; }
    QProgressBar *progressBar() const { return m_progress; }
    QString statusText() const;
    QString countdownText() const;

Q_SIGNALS:
    void sig_ShowWarningDialog(int warningType);
    void sig_UpdateFirmwareDizov(QString path, QString mouseType);
    void sig_SendUIEventMessageToGA(QString category, QString action, QString label, QString viewScreen);

public Q_SLOTS:
    void on_updateFirmwareButton_clicked();
    void slot_OtherMouseBeGray(int mouseType);
    void on_closeButton_clicked();
    void slot_shortTimeOut();
    void slot_longTimeOut();
    void on_MoustToLeftButton_clicked();
    void on_MoustToRightButton_clicked();
    // After the model is confirmed (warning 39): the maker's updater models get
    // warning 41 (or, where it cannot run, the folder); the others go on.
    void slot_UpdateFirmware();
    void slot_UpdateButtonEnable();
    // Flashes a NUC123 model through the coordinator, or starts the maker's updater.
    void slot_runUpdateExe();
    void on_openFolderButton_clicked();
    // The coordinator's progress (sig_ProcessVaule) and end of flashing (sig_closeUpdatingWidget).
    void slot_ProcessValue(int percent);
    void slot_closeUpdatingWidget();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildTiles();
    void placeTiles();
    void showTileOf(int mouseType);
    void refresh();
    void setFlashing(bool flashing);
    bool usesMakersUpdater() const;
    void report(const QString &action);

    bool m_isChangeable;
    bool m_isLocalUpdateState;
    int m_mouseType = 0;
    int m_firmwareVersion = 0;
    bool m_flashing = false;
    bool m_waitingForUpdater = false;
    int m_firstTile = 0;
    int m_secondsLeft = 0;
    QString m_folderProblem;
    QString m_imageProblem; // the chosen image refused before anything was sent
    QList<MouseWidget *> m_tiles;
    QWidget *m_tileRow = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_countdownLabel = nullptr;
    QTextEdit *m_statusBox = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_leftButton = nullptr;
    QPushButton *m_rightButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_openFolderButton = nullptr;
    QRadioButton *m_localButton = nullptr;
    QRadioButton *m_downloadedButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_shortTimer = nullptr;
    QTimer *m_longTimer = nullptr;
    std::function<bool(const QUrl &)> m_openUrl;
};
