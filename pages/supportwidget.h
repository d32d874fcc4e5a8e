#pragma once
// The support page: the software's and the connected mouse's firmware version,
// the two update checks and the maker's website.
//
// The firmware check asks the version service (a LastVersion client on a
// thread of its own) for the model's latest firmware; any difference from the
// mouse's version offers it (warning 34). Accepting downloads the image and
// stores it only when it passes the checks of VersionCheck::storeDownload; a
// refused download keeps the image stored before and says why (warning 9).
// A stored image is handed on with sig_ShowUpdateWidget to the flashing dialog.
// The software check belongs to the main window (it also runs at start); the
// page only asks for it and shows its button busy until the answer came.
#include "update/versioncheck.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

class ImageDownload;
class QCheckBox;
class LastVersion;
class QLabel;
class QPushButton;
class QShowEvent;
class QThread;
class QVBoxLayout;

class SupportWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SupportWidget(QWidget *parent = nullptr);
    ~SupportWidget() override;

    // The software version the page shows and the checks compare with.
    static QString softwareVersion();

    // The open mouse's type (0: none); the firmware check is for it.
    void setMouseType(int mouseType);
    int mouseType() const { return m_mouseType; }
    int firmwareVersion() const { return m_firmVersion; }
    // The picture of the connection (cable or receiver), as a style sheet; empty hides it.
    void setConnectionStyle(const QString &style);
    // The main window re-enables the software button once its answer is handled.
    void setSoftwareCheckEnabled(bool enabled);

    // Rows other features add under the page's own (a check box, say). Empty
    // at first; the page keeps room for them.
    QVBoxLayout *extraRowsLayout() const { return m_extraRows; }

    // The usage-statistics switch shows the stored choice; setting it sends no signal.
    void setAnalyticsConsent(bool on);
    QCheckBox *analyticsConsentBox() const { return m_consentBox; }

    // For tests and the main window.
    LastVersion *versionClient() const { return m_client; }
    QThread *versionThread() const { return m_thread; }
    ImageDownload *imageDownload() const { return m_download; }
    QPushButton *checkFirmwareButton() const { return m_firmwareButton; }
    QPushButton *checkSoftwareButton() const { return m_softwareButton; }
    QPushButton *websiteButton() const { return m_websiteButton; }
    // Shown while the mouse is reached through its receiver.
    QPushButton *pairButton() const { return m_pairButton; }
    // Shows the website button only when a home page is set up.
    void refreshWebsite();
    QLabel *softwareVersionLabel() const { return m_softwareLabel; }
    QLabel *firmwareVersionLabel() const { return m_firmwareLabel; }
    QLabel *connectionLabel() const { return m_connectionText; }
    QString firmwareUrl() const { return m_firmwareUrl; }
    // The firmware version the last check offered, as users read it; empty: none.
    QString offeredFirmwareVersion() const { return m_firmwareOffered; }
    bool isDownloading() const { return m_downloading; }

Q_SIGNALS:
    // The user asks for the receiver pairing page.
    void sig_PairReceiver();
    // The model's firmware key, to the version client.
    void sig_CheckLastFirmVersion(QString versionType);
    void sig_CheckSoftwareIsLastVersion();
    void sig_ShowWarningWidgetOnSupportWidget(int type);
    void sig_ShowWarningWidgetWithSpecifyMessageOnSupportWidget(int type, QString message);
    // Closes the download's progress warning.
    void sig_closeUpdateWidget();
    // A checked image is stored: the flashing dialog takes over.
    void sig_ShowUpdateWidget(bool isChangeable, bool isLocalUpdateState, int mouseType, bool isUpdateNow);
    // The user switched usage statistics on or off; the window stores and applies it.
    void sig_AnalyticsConsentChanged(bool on);
    void sig_SendUIEventMessageToGA(QString category, QString action, QString Label, QString viewScreen);

public Q_SLOTS:
    void setVersionNumber(int versionNumber);
    void on_CheckUpdateButton_clicked();
    void on_CheckSoftwareUpdateButton_clicked();
    void on_OfficialWebsiteButton_clicked();
    void slot_LastVersionRet(int rCode, QString rMsg, QString version, QString path, QString versionDate);
    // What the reply says the image is (it comes just before slot_LastVersionRet).
    void slot_LastVersionImage(qint64 size, QString sha256);
    // Warning 34 accepted: download the offered image.
    void slot_StartUpdateFirmWare();
    // The download ended: store it when it passes the checks.
    void slot_saveFile(int httpStatus, const QByteArray &body, const QString &error);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void reportClick(const QString &caption);
    void updateFirmwareButton();
    void showFirmwareLabel();
    // Warning 9 with `message` and the reason under it.
    void firmwareFailed(const QString &message, const QString &reason);

    LastVersion *m_client = nullptr;
    QThread *m_thread = nullptr;
    ImageDownload *m_download = nullptr;

    QLabel *m_softwareLabel = nullptr;
    QLabel *m_firmwareLabel = nullptr;
    QLabel *m_modelLabel = nullptr;
    QLabel *m_connectionPicture = nullptr;
    QLabel *m_connectionText = nullptr;
    QPushButton *m_firmwareButton = nullptr;
    QPushButton *m_softwareButton = nullptr;
    QPushButton *m_websiteButton = nullptr;
    QLabel *m_websiteNote = nullptr;
    QPushButton *m_pairButton = nullptr;
    QVBoxLayout *m_extraRows = nullptr;
    QCheckBox *m_consentBox = nullptr;

    int m_mouseType = 0;
    int m_firmVersion = 0;
    bool m_firmwareKnown = false; // the mouse reported its version
    bool m_checking = false;
    bool m_downloading = false;
    int m_checkedMouseType = 0; // the model the offered image is for
    QString m_firmwareUrl;
    QString m_firmwareDate;
    QString m_firmwareOffered;
    VersionCheck::Expected m_expected;
};
