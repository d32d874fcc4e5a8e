/*
 * Runs the cloud backup as a chain of asynchronous steps. An upload packs and uploads the profile
 * folder and records it, then does the same for the macro folder. A download queries, fetches and
 * unpacks the macros, then does the same for the profile. An availability query asks whether a
 * macro backup exists. begin() fixes the folders and model key for the run, enter() swaps in a
 * fresh client and arms the shared single-shot timer, and each reply slot either enters the next
 * step or calls finish(). m_step, m_context and m_timer are the state the steps share.
 */
#include "cloud/cloudsync.h"

#include "cloud/archiveunpack.h"
#include "cloud/filedownloader.h"
#include "cloud/ztaccountmanage.h"
#include "model/mousetype.h"
#include "storage/paths.h"

#include <QDebug>
#include <QTimer>

namespace {
// Reply code that isLoginEnded() treats as an ended login, besides kNotLoggedInCode.
constexpr int kLoginExpiredCode = 10011;
// Older services answered an unknown token with 3; both mean the login ended.
constexpr int kNotLoggedInCode = 3;
} // namespace

// One timer serves every step: it is single-shot, so a step gets at most one timeout, and enter()
// restarts it while clearContext() stops it.
CloudSync::CloudSync(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CloudSync::stepTimedOut);
}

CloudSync::~CloudSync() = default; // the current request is a child and goes with it

void CloudSync::setTimeouts(int stepMs, int downloadMs)
{
    m_stepMs = stepMs;
    m_downloadMs = downloadMs;
}

void CloudSync::setFolders(const QString &profileDir, const QString &macroDir)
{
    m_profileOverride = profileDir;
    m_macroOverride = macroDir;
}

// The profile folder goes first; the macro folder follows only after the profile backup has been
// recorded.
bool CloudSync::startUpload(int mouseType)
{
    if (isRunning())
        return false;
    begin(Upload, mouseType);
    enter(UploadProfile);
    return true;
}

// The macros are restored first and the profile second, so a failure in the profile half leaves
// the macros already replaced, and restoredMacroFiles() then shows a count.
bool CloudSync::startDownload(int mouseType)
{
    if (isRunning())
        return false;
    begin(Download, mouseType);
    enter(QueryMacros);
    return true;
}

// An availability query has no model, so it uses type 0 and emits no runStarted().
bool CloudSync::startAvailabilityQuery()
{
    if (isRunning())
        return false;
    begin(Availability, 0);
    enter(QueryAvailability);
    return true;
}

// The folders are resolved here, so a setFolders() call during a run only affects the next run.
void CloudSync::begin(Run run, int mouseType)
{
    m_run = run;
    m_modelKey = modelKey(mouseType);
    m_uploadedPath.clear();
    // -1 marks a folder as untouched; onDownloaded() overwrites it only after a successful unpack.
    m_restoredMacroFiles = -1;
    m_restoredProfileFiles = -1;
    m_macroDir = m_macroOverride.isEmpty() ? macroDirPath() : m_macroOverride;
    m_profileDir = m_profileOverride.isEmpty() ? currentConfigMouseLocalFilePath(mouseType) : m_profileOverride;
    if (run != Availability)
        Q_EMIT runStarted();
}

// Called on every step change and by finish(), so at most one client object exists at any time.
void CloudSync::clearContext()
{
    m_timer->stop();
    if (m_context) {
        // Deleting the client aborts its request, and its result no longer
        // reaches this object. Later: it may be the sender of the current call.
        m_context->disconnect(this);
        m_context->deleteLater();
        m_context = nullptr;
    }
}

// clearContext() comes first, so a reply to the previous step can no longer reach a slot that
// would read it as this step's answer.
void CloudSync::enter(Step step)
{
    clearContext();
    m_step = step;
    switch (step) {
    case UploadProfile:
    case UploadMacros: {
        // An absent or empty folder is backed up as an archive without entries,
        // which restores an empty folder.
        auto *c = new UploadFile(this);
        m_context = c;
        connect(c, &UploadFile::sigUploadFileRet, this, &CloudSync::onUploaded);
        // true only for macros, which makes uploadFolder name the part MacroFiles.zip instead of
        // LocalFile.zip.
        c->uploadFolder(step == UploadProfile ? m_profileDir : m_macroDir, step == UploadMacros);
        m_timer->start(m_stepMs);
        break;
    }
    case SaveProfile:
    case SaveMacros: {
        auto *c = new SaveConfigInfo(this);
        m_context = c;
        connect(c, &SaveConfigInfo::sigSaveConfRet, this, &CloudSync::onSaved);
        // The profile record carries the model key as its configType; the macro record is sent
        // with an empty one.
        if (step == SaveProfile)
            c->ZtSaveConfigInfoJson(m_uploadedPath, m_modelKey, QStringLiteral("LocalConfig"));
        else
            c->ZtSaveConfigInfoJson(m_uploadedPath, QString(), QStringLiteral("MacroConfig"));
        m_timer->start(m_stepMs);
        break;
    }
    case QueryMacros:
    case QueryProfile:
    case QueryAvailability: {
        auto *c = new GetDownLoadFilePath(this);
        m_context = c;
        connect(c, &GetDownLoadFilePath::sig_DownLoadFilePathRet, this, &CloudSync::onQueried);
        // An empty key makes ZtDownLoadFilePathJson send the macro query, so an availability query
        // asks about the macro backup.
        c->ZtDownLoadFilePathJson(step == QueryProfile ? m_modelKey : QString());
        m_timer->start(m_stepMs);
        break;
    }
    case FetchMacros:
    case FetchProfile: {
        // The downloader keeps its own time limit (a stalled body ends it).
        auto *c = new FileDownloader(this);
        m_context = c;
        c->setTimeoutMs(m_downloadMs);
        connect(c, &FileDownloader::downloaded, this, &CloudSync::onDownloaded);
        // Here m_uploadedPath holds the address that the preceding query returned.
        c->startDownlod(m_uploadedPath);
        // One second beyond the downloader's own limit, so the downloader normally fails first and
        // gives its own reason.
        m_timer->start(m_downloadMs + 1000);
        break;
    }
    case Idle:
        break;
    }
}

// Shared by every reply slot, so any call that carries the token ends the run with LoginExpired
// when the login is over.
bool CloudSync::isLoginEnded(int code) { return code == kLoginExpiredCode || code == kNotLoggedInCode; }

void CloudSync::onUploaded(int code, const QString &msg, const QString &filePath)
{
    // Every call that carries the token says so the same way when it has ended.
    if (isLoginEnded(code)) {
        finish(false, LoginExpired, msg);
        return;
    }
    // A success without a file path is also a failure, since the save step would have nothing to
    // record.
    if (code != 0 || filePath.isEmpty()) {
        finish(false, UploadFailed, msg.isEmpty() ? tr("The upload failed") : msg);
        return;
    }
    m_uploadedPath = filePath;
    enter(m_step == UploadProfile ? SaveProfile : SaveMacros);
}

void CloudSync::onSaved(int code, const QString &msg)
{
    if (isLoginEnded(code)) {
        finish(false, LoginExpired, msg);
        return;
    }
    if (code != 0) {
        finish(false, UploadFailed, msg.isEmpty() ? tr("The backup could not be recorded") : msg);
        return;
    }
    // After the profile record the macro folder is uploaded; after the macro record the run is
    // complete.
    if (m_step == SaveProfile) {
        enter(UploadMacros);
        return;
    }
    Q_EMIT availabilityChanged(true);
    finish(true, UploadDone, QString());
}

// m_step is copied first because enter() and finish() change it.
void CloudSync::onQueried(int code, const QString &type, const QString &msg, const QString &path)
{
    const Step step = m_step;
    // An ended login in an availability query reports no backup, unlike a plain network failure.
    if (step == QueryAvailability && isLoginEnded(code)) {
        Q_EMIT availabilityChanged(false);
        finish(false, LoginExpired, msg);
        return;
    }
    if (step == QueryAvailability) {
        // A network failure does not prove there is no backup: the button stays usable.
        const bool available = (code == 0 && !path.isEmpty()) || code == ZTAccountManage::kNetworkFailure;
        Q_EMIT availabilityChanged(available);
        // The warning is 0 and ok mirrors available, so a network failure ends with ok true and
        // the failure text as its message.
        finish(available, 0, code == 0 ? QString() : msg);
        return;
    }
    if (isLoginEnded(code)) {
        finish(false, LoginExpired, msg);
        return;
    }
    // A path means a backup exists, so it is fetched from that address.
    if (code == 0 && !path.isEmpty()) {
        m_uploadedPath = path;
        enter(step == QueryMacros ? FetchMacros : FetchProfile);
        return;
    }
    // Only the profile query treats a success without a path as "no backup of this model", and
    // only when the reply's type is not macro. The macro query falls through to the failure below.
    if (step == QueryProfile && code == 0 && type != QLatin1String("macro")) {
        // No profile backup of this model: the macros alone were restored.
        Q_EMIT profilesReplaced();
        finish(true, DownloadDone, QString());
        return;
    }
    // An empty message or a success code gives "No backup is stored"; any other failure keeps the
    // service's message.
    finish(false, DownloadFailed, msg.isEmpty() || code == 0 ? tr("No backup is stored") : msg);
}

void CloudSync::onDownloaded()
{
    // The cast yields null when the current context is not a downloader, and the call then does
    // nothing.
    auto *d = qobject_cast<FileDownloader *>(m_context);
    if (!d)
        return;
    if (!d->succeeded()) {
        finish(false, DownloadFailed, d->errorString());
        return;
    }
    const QByteArray data = d->downloadedData();
    const bool macros = m_step == FetchMacros;
    QString error;
    int files = 0;
    // The archive's bytes replace the folder's content under the default limits, and the number of
    // files restored is written to files.
    if (!ArchiveUnpack::replaceFolder(data, macros ? m_macroDir : m_profileDir, &error, ArchiveUnpack::Limits(),
                                      &files)) {
        finish(false, DownloadFailed, tr("The archive was refused: %1").arg(error));
        return;
    }
    (macros ? m_restoredMacroFiles : m_restoredProfileFiles) = files;
    if (macros) {
        Q_EMIT macrosReplaced();
        enter(QueryProfile);
        return;
    }
    Q_EMIT profilesReplaced();
    Q_EMIT setMouseSavePower();
    finish(true, DownloadDone, QString());
}

// Reached only when the current step's client has not answered; finish() then deletes that client,
// which aborts its request.
void CloudSync::stepTimedOut()
{
    qWarning() << "cloud step timed out:" << m_step;
    const Run run = m_run;
    // An availability query reports that a backup may exist, just as it does for a network
    // failure.
    if (run == Availability) {
        Q_EMIT availabilityChanged(true); // as a network failure
        finish(false, 0, tr("The service did not answer in time"));
        return;
    }
    finish(false, run == Upload ? UploadFailed : DownloadFailed, tr("The service did not answer in time"));
}

// m_run is read before it is reset, because the upload-only signal depends on it. Step and run are
// cleared before runFinished(), so a listener may start a new run from that signal.
void CloudSync::finish(bool ok, int warning, const QString &message)
{
    const Run run = m_run;
    clearContext();
    m_step = Idle;
    m_run = NoRun;
    if (run == Upload)
        Q_EMIT sig_RemoveOldFile();
    Q_EMIT runFinished(ok, warning, message);
}
