#include "service/kxservice.h"

#include "service/servicecodes.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>

namespace {
const char kJsonType[] = "application/json";

QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), int(s.size())); }
std::string toStd(const QString &s) { return s.toStdString(); }

// The request body as an object holding every named field as a string.
bool fieldsOf(const httplib::Request &req, const QStringList &names, QJsonObject *out, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *why = QStringLiteral("the body is not a JSON object");
        return false;
    }
    *out = doc.object();
    for (const QString &name : names) {
        if (!out->value(name).isString()) {
            *why = QStringLiteral("\"%1\" is missing or not a string").arg(name);
            return false;
        }
        if (out->value(name).toString().size() > 1024) {
            *why = QStringLiteral("\"%1\" is too long").arg(name);
            return false;
        }
    }
    return true;
}

QString str(const QJsonObject &o, const char *name) { return o.value(QLatin1String(name)).toString(); }

bool isZip(const std::string &content)
{
    // A local file header, or the end record of an empty archive.
    return content.size() >= 22 && content[0] == 'P' && content[1] == 'K' &&
           ((content[2] == 3 && content[3] == 4) || (content[2] == 5 && content[3] == 6));
}

QString newFileId()
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        const quint32 word = QRandomGenerator::system()->generate();
        bytes.append(reinterpret_cast<const char *>(&word), int(sizeof word));
    }
    return QString::fromLatin1(bytes.toHex());
}

// A model key as "configType": lower-case letters and digits.
bool isConfigType(const QString &t)
{
    static const QRegularExpression re(QStringLiteral("^[a-z0-9]{1,32}$"));
    return re.match(t).hasMatch();
}
} // namespace

KxService::KxService(const Options &options) : m_options(options), m_store(options.store) {}

KxService::~KxService() { stop(); }

QString KxService::logPath() const { return QDir(m_options.dataDir).filePath(QStringLiteral("kxservice.log")); }

QString KxService::rootUrl() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), m_options.host)
        .arg(m_port);
}

void KxService::log(const QString &line)
{
    const QString text = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + line;
    QMutexLocker lock(&m_mutex);
    QFile f(logPath());
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write(text.toUtf8() + '\n');
    if (m_options.logSink)
        m_options.logSink(text);
}

bool KxService::start(QString *error)
{
    if (!QDir().mkpath(m_options.dataDir) || !QDir(m_options.dataDir).mkpath(QStringLiteral("files"))) {
        *error = QStringLiteral("cannot create the data folder %1").arg(m_options.dataDir);
        return false;
    }
    QFile::setPermissions(m_options.dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!m_store.open(QDir(m_options.dataDir).filePath(QStringLiteral("accounts.sqlite")), error))
        return false;
    m_tls = !m_options.certificate.isEmpty() || !m_options.privateKey.isEmpty();
    if (m_tls) {
        // The TLS library only says "invalid": a file the service may not read
        // (a root-only key, with the unit's user of its own) is told as such.
        for (const QString &path : {m_options.certificate, m_options.privateKey}) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral(
                             "cannot read %1: %2 (the service reads it as the user it runs as; "
                             "under its systemd unit, pass a root-only key with LoadCredential=, "
                             "see kxservice(1))")
                             .arg(path, file.errorString());
                return false;
            }
        }
        auto server = std::make_unique<httplib::SSLServer>(m_options.certificate.toLocal8Bit().constData(),
                                                           m_options.privateKey.toLocal8Bit().constData());
        if (!server->is_valid()) {
            *error = QStringLiteral("cannot use the certificate %1 with the key %2")
                         .arg(m_options.certificate, m_options.privateKey);
            return false;
        }
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    routes();
    const std::string host = toStd(m_options.host);
    m_port = m_options.port ? (m_server->bind_to_port(host.c_str(), m_options.port) ? m_options.port : -1)
                            : m_server->bind_to_any_port(host.c_str());
    if (m_port <= 0) {
        *error = QStringLiteral("cannot listen on %1 port %2").arg(m_options.host).arg(m_options.port);
        return false;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Accepting before start() returns: a stop() that came before the loop ran would be lost.
    while (!m_server->is_running())
        std::this_thread::yield();
    log(QStringLiteral("listening on %1").arg(rootUrl()));
    const QHostAddress address(m_options.host);
    if (!m_tls && !(address.isLoopback() || m_options.host == QLatin1String("localhost")))
        log(
            QStringLiteral("warning: plain http beyond this machine; the programs use only https there "
                           "(give --tls-cert and --tls-key)"));
    return true;
}

void KxService::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void KxService::json(httplib::Response &res, int code, const QString &msg, const QJsonObject &data,
                     const QJsonObject &top)
{
    QJsonObject o = top;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("msg"), msg);
    if (!data.isEmpty())
        o.insert(QStringLiteral("data"), data);
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
}

QString KxService::downloadRoot(const httplib::Request &req) const
{
    if (!m_options.publicUrl.isEmpty())
        return m_options.publicUrl;
    // The address the client reached us by, when it is a plain host[:port].
    static const QRegularExpression hostRe(QStringLiteral("^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?$"));
    const QString host = fromStd(req.get_header_value("Host"));
    const QString scheme = m_tls ? QStringLiteral("https") : QStringLiteral("http");
    if (hostRe.match(host).hasMatch())
        return scheme + QStringLiteral("://") + host;
    return rootUrl();
}

qint64 KxService::account(const httplib::Request &req)
{
    // Exactly as the client stores it: the raw token, no scheme word.
    const QString token = fromStd(req.get_header_value("Authorization"));
    QMutexLocker lock(&m_mutex);
    return m_store.accountOf(token);
}

void KxService::routes()
{
    httplib::Server &s = *m_server;
    s.set_read_timeout(m_options.readTimeoutSecs, 0);
    s.set_write_timeout(m_options.readTimeoutSecs, 0);
    s.set_payload_max_length(size_t(m_options.maxUploadBytes + 64 * 1024));
    // Refuse a body above the path's limit before it is read.
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        const qint64 limit = req.path == "/v1/file/upload" ? m_options.maxUploadBytes + 64 * 1024
                             : req.path == "/collect"      ? m_options.maxHitBytes
                                                           : m_options.maxJsonBytes;
        const std::string length = req.get_header_value("Content-Length");
        bool ok = true;
        const qint64 bytes = length.empty() ? 0 : QByteArray::fromStdString(length).toLongLong(&ok);
        if (ok && bytes <= limit)
            return httplib::Server::HandlerResponse::Unhandled;
        log(QStringLiteral("refused %1: body of %2 bytes").arg(fromStd(req.path), fromStd(length)));
        res.status = 413;
        res.set_header("Connection", "close");
        json(res, ServiceCode::TooLarge, QStringLiteral("the request is too large"));
        return httplib::Server::HandlerResponse::Handled;
    });
    using H = void (KxService::*)(const httplib::Request &, httplib::Response &);
    const std::pair<const char *, H> posts[] = {
        {"/v1/user/login", &KxService::onLogin},
        {"/v1/user/register", &KxService::onRegister},
        {"/v1/user/updatePassword", &KxService::onUpdatePassword},
        {"/v1/user/findPassword", &KxService::onFindPassword},
        {"/v1/user/validatePassword", &KxService::onValidatePassword},
        {"/v1/user/newPassword", &KxService::onNewPassword},
        {"/v1/file/upload", &KxService::onUpload},
        {"/v1/driver/version", &KxService::onVersion},
    };
    for (const auto &p : posts) {
        const H handler = p.second;
        s.Post(p.first, [this, handler](const httplib::Request &req, httplib::Response &res) {
            // A body cut to the JSON limit by a chunked request still counts.
            if (req.path != "/v1/file/upload" && qint64(req.body.size()) > m_options.maxJsonBytes) {
                res.status = 413;
                json(res, ServiceCode::TooLarge, QStringLiteral("the request is too large"));
                return;
            }
            (this->*handler)(req, res);
        });
    }
    s.Post("/v1/driver/config2/save",
           [this](const httplib::Request &q, httplib::Response &r) { onSave(q, r, QStringLiteral("config")); });
    s.Post("/v1/driver/macro/config/save",
           [this](const httplib::Request &q, httplib::Response &r) { onSave(q, r, QStringLiteral("macro")); });
    s.Post("/v1/driver/config2/get",
           [this](const httplib::Request &q, httplib::Response &r) { onGet(q, r, QStringLiteral("config")); });
    s.Post("/v1/driver/macro/config/get",
           [this](const httplib::Request &q, httplib::Response &r) { onGet(q, r, QStringLiteral("macro")); });
    s.Get(R"(/files/([0-9a-f]{32})/([A-Za-z]+\.zip))",
          [this](const httplib::Request &q, httplib::Response &r) { onDownload(q, r); });
    s.Post("/collect", [this](const httplib::Request &q, httplib::Response &r) { onCollect(q, r); });
    s.Get(R"(/images/([A-Za-z0-9_.-]{1,64}))",
          [this](const httplib::Request &q, httplib::Response &r) { onImage(q, r); });
}

namespace {
// Firmware images the operator puts into <data>/images/: plain names, a flash's size at most.
const QRegularExpression kImageName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,63}$"));
constexpr qint64 kMaxImageBytes = 1024 * 1024;
} // namespace

#define KX_FIELDS(...)                                                                                                 \
    QJsonObject body;                                                                                                  \
    {                                                                                                                  \
        QString why;                                                                                                   \
        if (!fieldsOf(req, {__VA_ARGS__}, &body, &why)) {                                                              \
            json(res, ServiceCode::BadRequest, why);                                                                   \
            return;                                                                                                    \
        }                                                                                                              \
    }

void KxService::onLogin(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"), QStringLiteral("password"))
    AccountStore::Result r;
    {
        QMutexLocker lock(&m_mutex);
        r = m_store.login(str(body, "email"), str(body, "password"));
    }
    if (r.code != ServiceCode::Ok) {
        log(QStringLiteral("login refused for %1").arg(str(body, "email")));
        json(res, r.code, r.msg);
        return;
    }
    log(QStringLiteral("login of %1").arg(str(body, "email")));
    res.set_header("Authorization", toStd(r.value));
    json(res, r.code, r.msg, {{QStringLiteral("nickname"), r.extra}, {QStringLiteral("email"), str(body, "email")}});
}

void KxService::onRegister(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("nickname"), QStringLiteral("email"), QStringLiteral("password"),
              QStringLiteral("rePassword"))
    AccountStore::Result r;
    {
        QMutexLocker lock(&m_mutex);
        r = m_store.registerAccount(str(body, "nickname"), str(body, "email"), str(body, "password"),
                                    str(body, "rePassword"));
    }
    log(QStringLiteral("register %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onUpdatePassword(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"), QStringLiteral("password"), QStringLiteral("rePassword"))
    AccountStore::Result r;
    {
        QMutexLocker lock(&m_mutex);
        r = m_store.updatePassword(fromStd(req.get_header_value("Authorization")), str(body, "email"),
                                   str(body, "password"), str(body, "rePassword"));
    }
    log(QStringLiteral("password change for %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onFindPassword(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"))
    AccountStore::Result r;
    {
        QMutexLocker lock(&m_mutex);
        r = m_store.findPassword(str(body, "email"));
    }
    // This service sends no e-mail: the operator passes the code on.
    if (r.code == ServiceCode::Ok)
        log(QStringLiteral("verification code for %1: %2").arg(str(body, "email"), r.value));
    else
        log(QStringLiteral("password recovery for %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onValidatePassword(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"), QStringLiteral("captcha"))
    AccountStore::Result r;
    {
        QMutexLocker lock(&m_mutex);
        r = m_store.validateCode(str(body, "email"), str(body, "captcha"));
    }
    log(QStringLiteral("code check for %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onNewPassword(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"), QStringLiteral("captcha"), QStringLiteral("password"))
    AccountStore::Result r;
    {
        QMutexLocker lock(&m_mutex);
        r = m_store.newPassword(str(body, "email"), str(body, "captcha"), str(body, "password"));
    }
    log(QStringLiteral("new password for %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onUpload(const httplib::Request &req, httplib::Response &res)
{
    const qint64 user = account(req);
    if (!user) {
        json(res, ServiceCode::NotLoggedIn, QStringLiteral("not logged in"));
        return;
    }
    if (!req.is_multipart_form_data() || !req.has_file("file")) {
        json(res, ServiceCode::BadRequest, QStringLiteral("no \"file\" part"));
        return;
    }
    const httplib::MultipartFormData file = req.get_file_value("file");
    const QString name = fromStd(file.filename);
    if ((name != QLatin1String("LocalFile.zip") && name != QLatin1String("MacroFiles.zip")) || !isZip(file.content)) {
        json(res, ServiceCode::BadArchive, QStringLiteral("not a LocalFile.zip or MacroFiles.zip archive"));
        return;
    }
    if (qint64(file.content.size()) > m_options.maxUploadBytes) {
        res.status = 413;
        json(res, ServiceCode::TooLarge, QStringLiteral("the archive is too large"));
        return;
    }
    const QString id = newFileId();
    QSaveFile out(QDir(m_options.dataDir).filePath(QStringLiteral("files/%1.zip").arg(id)));
    bool stored = out.open(QIODevice::WriteOnly) &&
                  out.write(file.content.data(), qint64(file.content.size())) == qint64(file.content.size()) &&
                  out.commit();
    if (stored) {
        QMutexLocker lock(&m_mutex);
        stored = m_store.addFile(id, user, name);
    }
    if (!stored) {
        json(res, ServiceCode::Internal, QStringLiteral("the archive could not be stored"));
        return;
    }
    log(QStringLiteral("stored %1 (%2 bytes) as %3").arg(name).arg(file.content.size()).arg(id));
    json(res, ServiceCode::Ok, QStringLiteral("uploaded"),
         {{QStringLiteral("filePath"), QStringLiteral("%1/files/%2/%3").arg(downloadRoot(req), id, name)}});
}

void KxService::onSave(const httplib::Request &req, httplib::Response &res, const QString &kind)
{
    if (qint64(req.body.size()) > m_options.maxJsonBytes) {
        res.status = 413;
        json(res, ServiceCode::TooLarge, QStringLiteral("the request is too large"));
        return;
    }
    KX_FIELDS(QStringLiteral("filePath"), QStringLiteral("configContent"), QStringLiteral("configType"))
    const qint64 user = account(req);
    if (!user) {
        json(res, ServiceCode::NotLoggedIn, QStringLiteral("not logged in"));
        return;
    }
    const QString type = kind == QLatin1String("macro") ? QString() : str(body, "configType");
    if (kind != QLatin1String("macro") && !isConfigType(type)) {
        json(res, ServiceCode::BadConfigType, QStringLiteral("\"configType\" is not a model key"));
        return;
    }
    // Only an archive this account uploaded: the address's last two parts.
    static const QRegularExpression pathRe(QStringLiteral("/files/([0-9a-f]{32})/([A-Za-z]+\\.zip)$"));
    const auto m = pathRe.match(QUrl(str(body, "filePath")).path());
    bool ok = false;
    {
        QMutexLocker lock(&m_mutex);
        ok = m.hasMatch() && m_store.fileName(m.captured(1), user) == m.captured(2) &&
             m_store.saveRecord(user, kind, type, m.captured(1));
    }
    if (!ok) {
        json(res, ServiceCode::UnknownFile, QStringLiteral("no such archive of this account"));
        return;
    }
    json(res, ServiceCode::Ok, QStringLiteral("saved"));
}

void KxService::onGet(const httplib::Request &req, httplib::Response &res, const QString &kind)
{
    if (qint64(req.body.size()) > m_options.maxJsonBytes) {
        res.status = 413;
        json(res, ServiceCode::TooLarge, QStringLiteral("the request is too large"));
        return;
    }
    const bool macro = kind == QLatin1String("macro");
    KX_FIELDS()
    if (!macro && (!body.value(QLatin1String("configType")).isString() || !isConfigType(str(body, "configType")))) {
        json(res, ServiceCode::BadConfigType, QStringLiteral("\"configType\" is not a model key"));
        return;
    }
    const qint64 user = account(req);
    if (!user) {
        json(res, ServiceCode::NotLoggedIn, QStringLiteral("not logged in"));
        return;
    }
    const QString type = macro ? QString() : str(body, "configType");
    QString id, name;
    {
        QMutexLocker lock(&m_mutex);
        id = m_store.record(user, kind, type);
        name = id.isEmpty() ? QString() : m_store.fileName(id, user);
    }
    // No record: success with an empty address.
    const QString path = name.isEmpty() ? QString() : QStringLiteral("%1/files/%2/%3").arg(downloadRoot(req), id, name);
    json(res, ServiceCode::Ok, QStringLiteral("ok"), {{QStringLiteral("filePath"), path}},
         {{QStringLiteral("configType"), macro ? QStringLiteral("macro") : type}});
}

void KxService::onVersion(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("versionType"))
    QFile f(QDir(m_options.dataDir).filePath(QStringLiteral("versions.json")));
    QJsonObject versions;
    if (f.open(QIODevice::ReadOnly) && f.size() <= kMaxVersionFileBytes)
        versions = QJsonDocument::fromJson(f.read(kMaxVersionFileBytes)).object();
    const QJsonObject entry = versions.value(str(body, "versionType")).toObject();
    if (entry.isEmpty()) {
        json(res, ServiceCode::UnknownVersion, QStringLiteral("no version of this type"));
        return;
    }
    QJsonObject data{{QStringLiteral("version"), entry.value(QLatin1String("version")).toString()},
                     {QStringLiteral("downloadUrl"), entry.value(QLatin1String("downloadUrl")).toString()},
                     {QStringLiteral("versionDate"), entry.value(QLatin1String("versionDate")).toString()}};
    // An image the operator put into images/ is served by us, with what lets the
    // client check the download: its size and SHA-256.
    const QString image = entry.value(QLatin1String("image")).toString();
    QFile file(QDir(m_options.dataDir).filePath(QStringLiteral("images/") + image));
    if (kImageName.match(image).hasMatch() && file.open(QIODevice::ReadOnly) && file.size() <= kMaxImageBytes) {
        const QByteArray bytes = file.read(kMaxImageBytes);
        data.insert(QStringLiteral("downloadUrl"), QStringLiteral("%1/images/%2").arg(downloadRoot(req), image));
        data.insert(QStringLiteral("size"), bytes.size());
        data.insert(QStringLiteral("sha256"),
                    QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    json(res, ServiceCode::Ok, QStringLiteral("ok"), data);
}

void KxService::onImage(const httplib::Request &req, httplib::Response &res)
{
    const QString name = fromStd(req.matches[1]);
    QFile f(QDir(m_options.dataDir).filePath(QStringLiteral("images/") + name));
    if (!kImageName.match(name).hasMatch() || !f.open(QIODevice::ReadOnly) || f.size() > kMaxImageBytes) {
        res.status = 404;
        return;
    }
    res.set_content(f.read(kMaxImageBytes).toStdString(), "application/octet-stream");
}

void KxService::onDownload(const httplib::Request &req, httplib::Response &res)
{
    const QString id = fromStd(req.matches[1]);
    const QString name = fromStd(req.matches[2]);
    {
        QMutexLocker lock(&m_mutex);
        if (m_store.fileName(id, 0) != name) {
            res.status = 404;
            return;
        }
    }
    QFile f(QDir(m_options.dataDir).filePath(QStringLiteral("files/%1.zip").arg(id)));
    if (!f.open(QIODevice::ReadOnly) || f.size() > m_options.maxUploadBytes) {
        res.status = 404;
        return;
    }
    res.set_content(f.readAll().toStdString(), "application/zip");
}

namespace {
// A form body as name/value pairs ("+" is a space); false when it is not one.
bool formFields(const std::string &body, QMap<QString, QString> *out)
{
    const QByteArray raw = QByteArray::fromStdString(body);
    for (const QByteArray &pair : raw.split('&')) {
        const int eq = pair.indexOf('=');
        if (eq <= 0)
            return false;
        QByteArray name = pair.left(eq);
        QByteArray value = pair.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QString n = QUrl::fromPercentEncoding(name);
        static const QRegularExpression nameRe(QStringLiteral("^[a-z][a-z0-9]{0,15}$"));
        if (!nameRe.match(n).hasMatch() || out->contains(n))
            return false;
        out->insert(n, QUrl::fromPercentEncoding(value));
    }
    return true;
}
} // namespace

void KxService::onCollect(const httplib::Request &req, httplib::Response &res)
{
    // Answers carry no body: a collector tells the sender only whether it took the hit.
    if (qint64(req.body.size()) > m_options.maxHitBytes) {
        res.status = 413;
        return;
    }
    QMap<QString, QString> fields;
    static const QStringList types = {QStringLiteral("event"),      QStringLiteral("pageview"),
                                      QStringLiteral("screenview"), QStringLiteral("timing"),
                                      QStringLiteral("exception"),  QStringLiteral("social")};
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0 ||
        !formFields(req.body, &fields) || fields.value(QStringLiteral("v")) != QLatin1String("1") ||
        fields.value(QStringLiteral("tid")).isEmpty() || fields.value(QStringLiteral("cid")).isEmpty() ||
        !types.contains(fields.value(QStringLiteral("t")))) {
        log(QStringLiteral("collect: refused a malformed hit"));
        res.status = 400;
        return;
    }
    const QString userAgent = fromStd(req.get_header_value("User-Agent")).left(512);
    bool stored = false;
    {
        QMutexLocker lock(&m_mutex);
        stored =
            m_store.addHit(fields.value(QStringLiteral("t")), fromStd(req.body), userAgent, m_options.maxStoredHits);
    }
    res.status = stored ? 200 : 500;
}

QList<AccountStore::Hit> KxService::collectedHits(int limit)
{
    QMutexLocker lock(&m_mutex);
    return m_store.hits(limit);
}
