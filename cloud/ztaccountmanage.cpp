/*
 * Web-service clients for the account and the cloud backup. ZTAccountManage builds requests
 * against the configured root, posts them as JSON or multipart, limits their time and reply size,
 * and turns each finished reply into a ServiceReply. Each subclass sends one kind of request and
 * emits its own result signal from deliver(). Data flows from a request method to
 * postJson/postMultipart, then through the manager's finished, sigFinished, the subclass slot,
 * readReply and parseServiceReply, and finally to deliver(). When no valid root is set,
 * refuseLater() feeds the same deliver() after the caller returns, so callers always get one
 * asynchronous result.
 */
#include "cloud/ztaccountmanage.h"

#include "cloud/archivepack.h"
#include "cloud/servicetext.h"
#include "cloud/serviceurl.h"
#include "storage/language.h"
#include "storage/paths.h"
#include "storage/safefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace {
// requestPath() indexes this table by the request type's number, so the entries must stay in the
// order of those numbers.
const char *const kPaths[] = {
    "/v1/user/login",
    "/v1/user/register",
    "/v1/user/updatePassword",
    "/v1/user/findPassword",
    "/v1/user/validatePassword",
    "/v1/user/newPassword",
    "/v1/file/upload",
    "/v1/driver/macro/config/save",
    "/v1/driver/config2/save",
    "/v1/driver/config2/get",
    "/v1/driver/macro/config/get",
    "/v1/driver/version",
    "/v1/user/logout",
};

// Property names stored on a reply: watch() sets the first two and readReply() reads them;
// ZtPostLoginJson sets the e-mail and the login's deliver() reads it.
const char kOversize[] = "kxOversize";
const char kTimedOut[] = "kxTimedOut";
const char kEmail[] = "kxEmail";

QString networkError() { return ZTAccountManage::tr("Network Error, please try again later"); }
QString serverError() { return ZTAccountManage::tr("Server error, please try again later"); }

QMutex g_caMutex;
QList<QSslCertificate> g_extraCa;

// A JSON number that is a whole int, as "code" must be.
bool intOf(const QJsonValue &v, int *out)
{
    // Only a JSON number is accepted, and it must be whole and within int range: 3.0 gives 3,
    // while 3.5, 1e10 and the string "3" are refused.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (std::floor(d) != d || d < double(INT_MIN) || d > double(INT_MAX))
        return false;
    *out = int(d);
    return true;
}

// A text field of a reply, cleaned and capped: it may be printed, shown or stored.
QString field(const QJsonObject &object, const char *key, int maxChars)
{
    return ServiceText::printable(object.value(QLatin1String(key)).toString(), maxChars);
}

bool isStoredToken(const QString &token)
{
    // These two texts count as no token, the same as an empty one.
    return !token.isEmpty() && token != QLatin1String("NULL") && token != QLatin1String("key error or unInit obj");
}
} // namespace

QString reasonLine(const QString &reason)
{
    // The reason is put into UI text 503 when that text has a %1 place; otherwise the reason
    // stands alone.
    const QString format = uiText(503);
    return format.contains(QLatin1String("%1")) ? format.arg(reason) : reason;
}

// Maps a service code to a UI text number: -1 gives 300, 0..7 give 301..308, 10001 gives 309,
// 10002..10031 give 310..339, 10050 gives 340, and anything else gives 299.
int resultCodeText(int code)
{
    if (code == -1)
        return 300;
    if (code >= 0 && code <= 7)
        return 301 + code;
    if (code == 10001)
        return 309;
    if (code >= 10002 && code <= 10031)
        return code - 9692;
    if (code == 10050)
        return 340;
    return 299;
}

// --- ZTAccountManage

ZTAccountManage::ZTAccountManage(QObject *parent) : QObject(parent) { setBaseUrl(ServiceUrl::configured()); }

ZTAccountManage::~ZTAccountManage() = default;

void ZTAccountManage::setBaseUrl(const QString &url) { m_baseUrl = ServiceUrl::normalized(url); }

QString ZTAccountManage::requestPath(int type)
{
    // An out-of-range type gives an empty path, and requestUrl() then gives an empty URL.
    if (type < 0 || type >= int(std::size(kPaths)))
        return {};
    return QString::fromLatin1(kPaths[type]);
}

QString ZTAccountManage::requestUrl(int type) const
{
    const QString path = requestPath(type);
    return path.isEmpty() ? QString() : m_baseUrl + path;
}

// The certificates are shared by every client; requestFor() adds them to each new request.
void ZTAccountManage::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    QMutexLocker lock(&g_caMutex);
    g_extraCa = certificates;
}

QString ZTAccountManage::storedToken()
{
    OperateToken store;
    const QString token = store.GetToken();
    return isStoredToken(token) ? token : QString();
}

bool ZTAccountManage::logOut()
{
    // The account's groups go (its details, launch paths and function settings,
    // as when the file was the account's alone); the service address and the
    // current configuration, kept in the same file, stay.
    OperateIni ini;
    ini.open(systemIniPath());
    bool ok = true;
    // Writing "removeGroup() && ok" calls removeGroup() first, so all three groups are removed
    // even after one of them fails.
    for (const char *group : {"INFO", "PATH", "SET"})
        ok = ini.removeGroup(QString::fromLatin1(group)) && ok;
    return ok;
}

QNetworkAccessManager *ZTAccountManage::manager()
{
    // Made here, not in the constructor: a client moved to a worker thread
    // gets its manager in that thread, where its replies are handled.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        // Every reply of this client comes back as sigFinished, which each subclass connects to
        // its own slot.
        connect(m_manager, &QNetworkAccessManager::finished, this, &ZTAccountManage::sigFinished);
        // Said in the log only: the request fails (verification is never relaxed).
        connect(m_manager, &QNetworkAccessManager::sslErrors, this,
                [](QNetworkReply *, const QList<QSslError> &errors) {
                    for (const QSslError &e : errors)
                        qDebug().noquote() << "loginfo = certificate not trusted:" << e.errorString();
                });
    }
    return m_manager;
}

QString ZTAccountManage::sendProblem() const { return ServiceUrl::problem(m_baseUrl); }

// A refusal looks like a network failure (kNetworkFailure, networkError set); CloudSync's
// availability query therefore still counts it as a possible backup.
void ZTAccountManage::refuseLater(const QString &why)
{
    qDebug().noquote() << "loginfo = request not sent:" << why;
    ServiceReply r;
    r.code = kNetworkFailure;
    r.msg = why;
    r.networkError = true;
    // After the caller returned, as an answer would come.
    QTimer::singleShot(0, this, [this, r] { deliver(r); });
}

void ZTAccountManage::watch(QNetworkReply *reply, int timeoutMs)
{
    // The whole exchange has a limit, not only a silent connection.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        // The mark lets readReply() log "timed out" instead of "network error".
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    timer->start(timeoutMs);
    // Read no more than the cap: a longer answer is no answer of this service.
    auto tooLarge = [reply](qint64 bytes) {
        // The property makes the abort happen only once; an announced Content-Length above
        // kMaxJsonReplyBytes aborts the reply before any body is read.
        if (bytes <= kMaxJsonReplyBytes || reply->property(kOversize).toBool())
            return;
        reply->setProperty(kOversize, true);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        // The announced length is checked as soon as headers arrive; downloadProgress catches
        // bodies sent without one.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            tooLarge(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [tooLarge](qint64 received, qint64) { tooLarge(received); });
}

namespace {
QNetworkRequest requestFor(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Never follow a redirect: it could carry the token or the password elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QMutexLocker lock(&g_caMutex);
    if (!g_extraCa.isEmpty()) {
        // The extra certificates are added to the default authorities rather than replacing them.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(g_extraCa);
        request.setSslConfiguration(ssl);
    }
    return request;
}
} // namespace

QNetworkReply *ZTAccountManage::postJson(RequestType type, const QJsonObject &body, bool withToken)
{
    // Without a valid root nothing is sent, null is returned, and the refusal arrives later
    // through deliver().
    const QString problem = sendProblem();
    if (!problem.isEmpty()) {
        refuseLater(problem);
        return nullptr;
    }
    QNetworkRequest request = requestFor(requestUrl(type));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The token is sent only when withToken is set and a usable token is stored.
    const QString token = withToken ? storedToken() : QString();
    if (!token.isEmpty())
        request.setRawHeader("Authorization", token.toUtf8());
    qDebug().noquote() << "loginfo = POST" << requestPath(type);
    QNetworkReply *reply = manager()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    watch(reply, m_timeoutMs);
    return reply;
}

QNetworkReply *ZTAccountManage::postMultipart(QHttpMultiPart *body)
{
    const QString problem = sendProblem();
    if (!problem.isEmpty()) {
        // No reply will own the body, so it is deleted here along with the file it holds.
        delete body;
        refuseLater(problem);
        return nullptr;
    }
    QNetworkRequest request = requestFor(requestUrl(Upload));
    // The token also goes in the request's own header (besides the file part's):
    // a service may not see the headers of one part of a form.
    const QString token = storedToken();
    if (!token.isEmpty())
        request.setRawHeader("Authorization", token.toUtf8());
    qDebug().noquote() << "loginfo = POST" << requestPath(Upload);
    QNetworkReply *reply = manager()->post(request, body);
    // The body is freed when the reply is freed.
    body->setParent(reply);
    // An upload gets at least kUploadTimeoutMs, however short m_timeoutMs is.
    watch(reply, qMax(m_timeoutMs, kUploadTimeoutMs));
    return reply;
}

ServiceReply ZTAccountManage::readReply(QNetworkReply *reply, const QString &networkErrorText) const
{
    ServiceReply r;
    r.reply = reply;
    // Size is checked before the error, since an oversize abort also leaves the reply with an
    // error.
    if (reply->property(kOversize).toBool()) {
        r.networkError = true;
        r.msg = serverError();
        qDebug().noquote() << "loginfo = reply larger than" << kMaxJsonReplyBytes << "bytes, not read";
        return r;
    }
    if (reply->error() != QNetworkReply::NoError) {
        r.networkError = true;
        r.msg = networkErrorText;
        qDebug().noquote() << "loginfo =" << (reply->property(kTimedOut).toBool() ? "timed out" : "network error")
                           << reply->error() << reply->errorString();
        return r;
    }
    // Reading one byte past the cap lets parseServiceReply() see an oversize body.
    r = parseServiceReply(reply->read(kMaxJsonReplyBytes + 1));
    r.reply = reply;
    return r;
}

ServiceReply parseServiceReply(const QByteArray &body)
{
    ServiceReply r;
    if (body.size() > ZTAccountManage::kMaxJsonReplyBytes) {
        r.msg = serverError();
        return r;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Anything other than a JSON object is a server error, with the message from serverError().
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        r.msg = serverError();
        qDebug().noquote() << "loginfo = reply is not a JSON object";
        return r;
    }
    r.root = doc.object();
    // A missing or non-object "data" becomes an empty object, so field() then returns empty text.
    r.data = r.root.value(QLatin1String("data")).toObject();
    if (!intOf(r.root.value(QLatin1String("code")), &r.code)) {
        r.code = ZTAccountManage::kBadReply;
        r.msg = serverError();
        qDebug().noquote() << "loginfo = reply without a numeric code";
        return r;
    }
    // The message is cleaned and capped at kMaxMessage before anything shows or logs it.
    r.msg = ServiceText::printable(r.root.value(QLatin1String("msg")).toString(), ServiceText::kMaxMessage);
    qDebug().noquote() << "loginfo = code" << r.code << r.msg;
    return r;
}

// --- LoginAccount

LoginAccount::LoginAccount(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &LoginAccount::slots_onSigFinished);
}

void LoginAccount::ZtPostLoginJson(QString emailAccount, QString passwd)
{
    // Several logins may be under way: each reply carries its own e-mail.
    m_email = emailAccount;
    QNetworkReply *reply =
        postJson(Login, {{QStringLiteral("email"), emailAccount}, {QStringLiteral("password"), passwd}}, false);
    // A refused request returns null, so no e-mail is attached.
    if (reply)
        reply->setProperty(kEmail, emailAccount);
}

void LoginAccount::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void LoginAccount::deliver(const ServiceReply &reply)
{
    ServiceReply r = reply;
    // Only a successful login reads the reply's headers and the e-mail stored on it.
    if (r.code == 0) {
        // On success the nickname takes the place of the message.
        r.msg = field(r.data, "nickname", ServiceText::kMaxName);
        QString token;
        // Exactly "Authorization": the service's header, as it names it.
        for (const auto &header : r.reply->rawHeaderPairs())
            if (header.first == "Authorization")
                token = QString::fromUtf8(header.second);
        const QString email = r.reply->property(kEmail).toString();
        // A success without a usable token is turned into kBadReply, so nothing is stored.
        if (!isStoredToken(token) || !ServiceText::isAcceptableToken(token)) {
            r.code = kBadReply;
            r.msg = serverError();
            qDebug().noquote() << "loginfo = login accepted without a token";
        } else if (!m_writer.SetToken(token) || !m_writer.SetEmail(email) || !m_writer.SetNickName(r.msg)) {
            r.code = kNetworkFailure;
            r.msg = tr("The login could not be stored");
        }
    }
    Q_EMIT sigLoginRet(r.code, r.msg);
}

// --- LogoutAccount

LogoutAccount::LogoutAccount(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &LogoutAccount::slots_onSigFinished);
}

// The returned value is the local logOut() result; the service's answer comes later through
// sigLogoutRet.
bool LogoutAccount::ZtLogoutJson()
{
    // The request takes the token with it as it is made, so the login can be
    // forgotten here before any answer: a service out of reach never keeps
    // the user logged in on this computer.
    if (storedToken().isEmpty())
        QTimer::singleShot(0, this, [this] {
            ServiceReply r;
            r.code = 0;
            deliver(r);
        });
    else
        postJson(Logout, {});
    return logOut();
}

void LogoutAccount::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void LogoutAccount::deliver(const ServiceReply &reply) { Q_EMIT sigLogoutRet(reply.code, reply.msg); }

// --- the JSON operations

RegisterAccount::RegisterAccount(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &RegisterAccount::slots_onSigFinished);
}

void RegisterAccount::ZtPostRegisiterJson(QString nickName, QString email, QString password, QString rePassword)
{
    postJson(Register,
             {{QStringLiteral("nickname"), nickName},
              {QStringLiteral("email"), email},
              {QStringLiteral("password"), password},
              {QStringLiteral("rePassword"), rePassword}},
             false);
}

void RegisterAccount::slots_onSigFinished(QNetworkReply *reply)
{
    // Registration uses a shorter network-error text than the other requests.
    deliver(readReply(reply, tr("Network Error")));
    reply->deleteLater();
}

void RegisterAccount::deliver(const ServiceReply &r) { Q_EMIT sigRegisterRet(r.code, r.msg); }

UpdatePasswdAccount::UpdatePasswdAccount(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &UpdatePasswdAccount::slots_onSigFinished);
}

void UpdatePasswdAccount::ZtUpdatePasswdJson(QString email, QString passwd, QString rePasswd)
{
    postJson(UpdatePassword, {{QStringLiteral("email"), email},
                              {QStringLiteral("password"), passwd},
                              {QStringLiteral("rePassword"), rePasswd}});
}

void UpdatePasswdAccount::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void UpdatePasswdAccount::deliver(const ServiceReply &r) { Q_EMIT sigUpdatePwdRet(r.code, r.msg); }

FindPasswd::FindPasswd(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &FindPasswd::slots_onSigFinished);
}

void FindPasswd::ZtFindPasswdJson(QString email) { postJson(FindPassword, {{QStringLiteral("email"), email}}); }

void FindPasswd::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void FindPasswd::deliver(const ServiceReply &r) { Q_EMIT sigFindPwdRet(r.code, r.msg); }

ValidatePassword::ValidatePassword(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &ValidatePassword::slots_onSigFinished);
}

void ValidatePassword::ZtValidatePasswordJson(QString email, QString captcha)
{
    postJson(ZTAccountManage::ValidatePassword,
             {{QStringLiteral("email"), email}, {QStringLiteral("captcha"), captcha}});
}

void ValidatePassword::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void ValidatePassword::deliver(const ServiceReply &r) { Q_EMIT sigValidateCodeRet(r.code, r.msg); }

NewPassword::NewPassword(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &NewPassword::slots_onSigFinished);
}

void NewPassword::ZtNewPasswordJson(QString email, QString captcha, QString password)
{
    postJson(ZTAccountManage::NewPassword, {{QStringLiteral("email"), email},
                                            {QStringLiteral("captcha"), captcha},
                                            {QStringLiteral("password"), password}});
}

void NewPassword::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void NewPassword::deliver(const ServiceReply &r) { Q_EMIT sigAlterPwdRet(r.code, r.msg); }

SaveConfigInfo::SaveConfigInfo(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &SaveConfigInfo::slots_onSigFinished);
}

void SaveConfigInfo::ZtSaveConfigInfoJson(QString filePath, QString mouseType, QString type)
{
    RequestType request;
    // For an unknown type nothing is sent and no result signal follows.
    if (type == QLatin1String("LocalConfig"))
        request = ConfigSave;
    else if (type == QLatin1String("MacroConfig"))
        request = MacroConfigSave;
    else
        return;
    postJson(request, {{QStringLiteral("filePath"), filePath},
                       {QStringLiteral("configContent"), QString()},
                       {QStringLiteral("configType"), mouseType}});
}

void SaveConfigInfo::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void SaveConfigInfo::deliver(const ServiceReply &r) { Q_EMIT sigSaveConfRet(r.code, r.msg); }

GetDownLoadFilePath::GetDownLoadFilePath(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &GetDownLoadFilePath::slots_onSigFinished);
}

void GetDownLoadFilePath::ZtDownLoadFilePathJson(QString mouseType)
{
    // An empty model key asks for the macro backup; any other key asks for that model's profile
    // backup.
    if (mouseType.isEmpty())
        postJson(MacroConfigGet, QJsonObject());
    else
        postJson(ConfigGet, {{QStringLiteral("configType"), mouseType}});
}

void GetDownLoadFilePath::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void GetDownLoadFilePath::deliver(const ServiceReply &r)
{
    // configType is read from the reply's root and filePath from its data object.
    Q_EMIT sig_DownLoadFilePathRet(r.code, field(r.root, "configType", ServiceText::kMaxName), r.msg,
                                   field(r.data, "filePath", ServiceText::kMaxAddress));
}

LastVersion::LastVersion(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &LastVersion::slots_onSigFinished);
}

void LastVersion::ZtLastSoftwareVersionJson(QString versionType)
{
    // For example, versionType "X" is sent as "X-software"; the firmware query below uses
    // "X-firmware-ps".
    postJson(Version, {{QStringLiteral("versionType"), versionType + QStringLiteral("-software")}});
}

void LastVersion::ZtLastFirmVersionJson(QString versionType)
{
    postJson(Version, {{QStringLiteral("versionType"), versionType + QStringLiteral("-firmware-ps")}});
}

void LastVersion::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void LastVersion::deliver(const ServiceReply &r)
{
    const QJsonValue size = r.data.value(QLatin1String("size"));
    // The size is -1 when it is missing, not a number, or negative.
    Q_EMIT sigLastVersionImage(size.isDouble() && size.toDouble() >= 0 ? qint64(size.toDouble()) : -1,
                               field(r.data, "sha256", ServiceText::kMaxName));
    Q_EMIT sigLastVersionRet(r.code, r.msg, field(r.data, "version", ServiceText::kMaxName),
                             field(r.data, "downloadUrl", ServiceText::kMaxAddress),
                             field(r.data, "versionDate", ServiceText::kMaxName));
}

// --- UploadFile

UploadFile::UploadFile(QObject *parent) : ZTAccountManage(parent)
{
    connect(this, &ZTAccountManage::sigFinished, this, &UploadFile::slots_onSigFinished);
}

void UploadFile::uploadFolder(QString path, bool state)
{
    // The root is checked before packing, so no archive is written for a request that could not be
    // sent.
    const QString problem = sendProblem();
    if (!problem.isEmpty()) {
        refuseLater(problem);
        return;
    }
    // Each upload packs into an archive of its own beside the folder, owned by
    // its request (file -> multipart -> reply) and removed with it: a new upload
    // never overwrites or deletes the file an earlier request is still sending.
    // A folder not made yet packs as an empty archive: a valid backup.
    const QString folder = QDir::cleanPath(path);
    const QString parent = QFileInfo(folder).absolutePath();
    // QTemporaryFile fills in the XXXXXX, so ".../AFile" packs to a unique
    // ".../AFile.upload-<random>.zip", which is removed when the object is deleted.
    auto *file = new QTemporaryFile(folder + QStringLiteral(".upload-XXXXXX.zip"));
    // Each condition short-circuits: the folder's parent is created, the file is opened, the path
    // must pass writeRefusal(), and only then is the folder packed.
    const bool packed = QDir().mkpath(parent) && file->open() && KxSafeFile::writeRefusal(file->fileName()).isEmpty() &&
                        ArchivePack::packFolder(folder, file->fileName()).ok;
    if (!packed) {
        qDebug() << "compressDir file failed";
        delete file;
        refuseLater(tr("The folder could not be packed"));
        return;
    }
    // Rewinds the device so the multipart body is read from its start.
    file->seek(0);
    if (file->size() > kMaxArchiveBytes) {
        delete file;
        refuseLater(tr("The archive is too large or unreadable"));
        return;
    }
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // state is true only for the macro folder, which picks the file name the service sees.
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   state ? QStringLiteral("form-data; name=\"file\"; filename=\"MacroFiles.zip\"")
                         : QStringLiteral("form-data; name=\"file\"; filename=\"LocalFile.zip\""));
    const QString token = storedToken();
    if (!token.isEmpty())
        part.setRawHeader("Authorization", token.toUtf8());
    part.setBodyDevice(file);
    file->setParent(body); // released with the body, which goes with the reply
    body->append(part);
    QNetworkReply *reply = postMultipart(body);
    // A null reply means postMultipart() has already deleted the body and file and scheduled the
    // refusal.
    if (!reply)
        return;
    // Both connections only log; the result still arrives through sigFinished.
    connect(reply, &QNetworkReply::errorOccurred, this, &UploadFile::upLoadError);
    connect(reply, &QNetworkReply::uploadProgress, this, &UploadFile::OnUploadProgress);
}

void UploadFile::slots_onSigFinished(QNetworkReply *reply)
{
    deliver(readReply(reply, networkError()));
    reply->deleteLater();
}

void UploadFile::deliver(const ServiceReply &r)
{
    Q_EMIT sigUploadFileRet(r.code, r.msg, field(r.data, "filePath", ServiceText::kMaxAddress));
}

void UploadFile::upLoadError(QNetworkReply::NetworkError error) { qDebug() << "loginfo = upload error" << error; }

void UploadFile::OnUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    qDebug() << "loginfo = upload" << bytesSent << "of" << bytesTotal;
}
