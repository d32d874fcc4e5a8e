#pragma once
// The cloud runs the cloud page and kxctl share: upload the model's profile
// folder and the macro folder, download both back, and ask whether a backup
// exists. Each run is an asynchronous sequence of steps; every step makes its
// own client object (one context per request) and has its own timer. A step
// that times out deletes its client, which aborts the request, so a late reply
// can never be taken for the answer of a later step. Nothing here waits or
// spins the event loop; the results come as signals.
//
// Warnings a run ends with (numbers of the warning catalogue):
//   upload:   17 success, 16 a step failed (with the reason), 18 login expired;
//   download: 22 success (also when no profile backup exists: macros only),
//             19 failed (with the reason; restoredMacroFiles() says whether
//             the macros had already been replaced),
//             18 login expired.
#include <QObject>
#include <QString>

class QTimer;
class FileDownloader;

class CloudSync : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStepTimeoutMs = 10000;     // each upload, save or query step
    static constexpr int kDownloadTimeoutMs = 60000; // each archive download

    enum Warning {
        UploadFailed = 16,
        UploadDone = 17,
        LoginExpired = 18,
        DownloadFailed = 19,
        DownloadDone = 22,
    };

    explicit CloudSync(QObject *parent = nullptr);
    ~CloudSync() override;

    // Tests shorten the limits.
    void setTimeouts(int stepMs, int downloadMs);
    // The folders a run reads and replaces (defaults: the macro folder and the
    // current model's profile folder, fixed when a run starts).
    void setFolders(const QString &profileDir, const QString &macroDir);

    bool isRunning() const { return m_step != Idle; }
    // Whether a reply's code says the stored login is no longer accepted: the
    // login-expired code, or "not logged in" for a token the service has ended.
    static bool isLoginEnded(int code);

    // What the last download run replaced: the number of files restored into
    // the macro and the profile folder, -1 for a folder it left unchanged (also
    // after a failure, which may come after the macros were restored).
    int restoredMacroFiles() const { return m_restoredMacroFiles; }
    int restoredProfileFiles() const { return m_restoredProfileFiles; }

    // Each returns false (and does nothing) while a run is going.
    // mouseType names the model: its key is the record on the server, its
    // profile folder (MouseFile/<key>/AFile) what is sent and replaced.
    bool startUpload(int mouseType);
    bool startDownload(int mouseType);
    bool startAvailabilityQuery();

Q_SIGNALS:
    void runStarted();
    // The run is over: its warning (0 for an availability query) and the reason
    // of a failure, empty on success.
    void runFinished(bool ok, int warning, const QString &message);
    // Upload succeeded, or a query found a backup (or could not tell: network).
    void availabilityChanged(bool available);
    // After a download that replaced a folder.
    void macrosReplaced();
    void profilesReplaced();
    // Every upload run ends with it (the coordinator tidies its old text files).
    void sig_RemoveOldFile();
    // A complete download (profile and macros) ends with it.
    void setMouseSavePower();

private:
    enum Step {
        Idle,
        UploadProfile,
        SaveProfile,
        UploadMacros,
        SaveMacros,
        QueryMacros,
        FetchMacros,
        QueryProfile,
        FetchProfile,
        QueryAvailability,
    };
    enum Run { NoRun, Upload, Download, Availability };

    void begin(Run run, int mouseType);
    void enter(Step step);
    void onUploaded(int code, const QString &msg, const QString &filePath);
    void onSaved(int code, const QString &msg);
    void onQueried(int code, const QString &type, const QString &msg, const QString &path);
    void onDownloaded();
    void stepTimedOut();
    void finish(bool ok, int warning, const QString &message);
    void clearContext();

    Run m_run = NoRun;
    Step m_step = Idle;
    QString m_modelKey;
    QString m_profileDir, m_macroDir;
    QString m_profileOverride, m_macroOverride;
    QString m_uploadedPath;
    int m_restoredMacroFiles = -1;
    int m_restoredProfileFiles = -1;
    QObject *m_context = nullptr; // the request of the current step
    QTimer *m_timer = nullptr;
    int m_stepMs = kStepTimeoutMs;
    int m_downloadMs = kDownloadTimeoutMs;
};
