/*
 * Runs an account, backup and update service for driver software over HTTP or HTTPS on
 * GuardedServer. start() checks the data folders and opens the account store, which is a SQLite
 * file or a PostgreSQL database. It then checks that the TLS files can be read, binds, and runs
 * the listen loop on m_thread. routes() adds a pre-routing check of length, ranges and login, and
 * then the handlers. Each handler reads its fields, asks AccountStore and answers with a JSON
 * object that carries code, msg and optional data. Uploaded archives are stored under the shared
 * files/ folder with random ids, and downloads and firmware images are streamed from disk. log
 * appends escaped, size-capped lines under m_mutex, and logQuietly rate-limits the noisy ones.
 */
#include "service/kxservice.h"

#include "service/pgdatabase.h"
#include "service/requestfields.h"
#include "service/servicecodes.h"
#include "service/sqlitedatabase.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
const char kJsonType[] = "application/json";

// The length is passed explicitly, so bytes after an embedded NUL are kept.
QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), int(s.size())); }
std::string toStd(const QString &s) { return s.toStdString(); }

bool fieldsOf(const httplib::Request &req, const QStringList &names, QJsonObject *out, QString *why)
{
    return RequestFields::json(req.body, names, out, why);
}

// A log line says what a client sent but cannot fake another line: control
// characters (line breaks among them) are written as escapes.
QString escaped(const QString &line)
{
    QString out;
    out.reserve(line.size());
    for (const QChar c : line) {
        const ushort u = c.unicode();
        // The backslash is doubled first, so a client that sends the literal text \x0a cannot pass
        // it off as an escaped line break. A real line break, U+000A, becomes \x0a, and the
        // Unicode line and paragraph separators become \x2028 and \x2029.
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Only digits, at most 18 of them.
bool isLength(const std::string &v)
{
    // At most 18 digits keeps std::stoll in range, since 999999999999999999 is below the int64
    // maximum of about 9.22e18.
    return !v.empty() && v.size() <= 18 && v.find_first_not_of("0123456789") == std::string::npos;
}

QString str(const QJsonObject &o, const char *name) { return o.value(QLatin1String(name)).toString(); }

// 22 bytes is the size of the end record of an empty archive, the smallest valid zip. The second
// byte pair is 3,4 for a local file header and 5,6 for an end record.
bool isZip(const std::string &content)
{
    // A local file header, or the end record of an empty archive.
    return content.size() >= 22 && content[0] == 'P' && content[1] == 'K' &&
           ((content[2] == 3 && content[3] == 4) || (content[2] == 5 && content[3] == 6));
}

// Four random 32-bit words make 16 bytes and so 32 lowercase hex digits, which is exactly what the
// download route and the save path pattern accept.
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

// Stops and joins the listen thread, so no handler runs after the members it uses are destroyed.
KxService::~KxService() { stop(); }

// The client's address: the connection's, or from the trusted proxy the last
// X-Forwarded-For entry (the one the proxy itself wrote; earlier ones are the
// client's say).
QString KxService::clientOf(const httplib::Request &req) const
{
    const QString peer = QString::fromStdString(req.remote_addr);
    // With no trusted proxy set, or a peer that is some other host, the header is ignored.
    if (m_options.trustedProxy.isEmpty() || peer != m_options.trustedProxy)
        return peer;
    const QString forwarded = QString::fromStdString(req.get_header_value("X-Forwarded-For"));
    const QHostAddress address(forwarded.section(QLatin1Char(','), -1).trimmed());
    return address.isNull() ? peer : address.toString();
}

// Without a separate shared folder, the shared files live in the data folder.
QString KxService::sharedDir() const { return m_options.sharedDir.isEmpty() ? m_options.dataDir : m_options.sharedDir; }

QString KxService::sharedPath(const QString &name) const { return QDir(sharedDir()).filePath(name); }

QString KxService::logPath() const { return QDir(m_options.dataDir).filePath(QStringLiteral("kxservice.log")); }

QString KxService::rootUrl() const
{
    const QString host = m_options.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_options.host)
                                                                   : m_options.host;
    return QStringLiteral("%1://%2:%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(m_port);
}

void KxService::log(const QString &line)
{
    // Time and escaping are done before the lock; only the rotation check and the write are
    // serialized.
    const QString text = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + escaped(line);
    const QByteArray bytes = text.toUtf8() + '\n';
    QMutexLocker lock(&m_mutex);
    const QByteArray path = QFile::encodeName(logPath());
    struct stat st {
    };
    // Kept to its size: the older half goes to kxservice.log.1.
    if (::lstat(path.constData(), &st) == 0 && st.st_size + bytes.size() > m_options.maxLogBytes)
        ::rename(path.constData(), path + ".1");
    // Mode 0600 applies only when the file is created; O_APPEND keeps concurrent writers from
    // overwriting each other.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        if (::write(fd, bytes.constData(), size_t(bytes.size())) < 0) {
            // Nothing to report it to but the sink below.
        }
        ::close(fd);
    }
    // The sink gets the same timestamped, escaped text, without the trailing newline.
    if (m_options.logSink)
        m_options.logSink(text);
}

void KxService::logQuietly(const QString &line)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int quieted = 0;
    {
        QMutexLocker lock(&m_mutex);
        // The 60-second window is shared by every quiet message, whatever its kind, so at most one
        // such line is written per minute.
        if (now - m_lastQuietLog < 60) {
            ++m_quieted;
            return;
        }
        m_lastQuietLog = now;
        quieted = std::exchange(m_quieted, 0);
    }
    // log() takes m_mutex itself, so it is called after the block's lock is released. Five
    // suppressed lines turn the next one into "... (and 5 more like it not logged)".
    log(quieted ? QStringLiteral("%1 (and %2 more like it not logged)").arg(line).arg(quieted) : line);
}

namespace {
// The data folder: made owner-only when new; an existing one is used as it is,
// unless others can write to it (then another user could swap its files).
bool prepareFolder(const QString &dir, QString *error)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {
    };
    // lstat does not follow links, so a symbolic link in place of the folder fails the S_ISDIR
    // check below.
    if (::lstat(path.constData(), &st) != 0) {
        const QFileInfo info(dir);
        // Only the last folder is created 0700; missing parents get the default mode from mkpath.
        if (!QDir().mkpath(info.absolutePath()) || ::mkdir(path.constData(), 0700) != 0) {
            *error = QStringLiteral("cannot create the data folder %1").arg(dir);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 is not a folder").arg(dir);
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = QStringLiteral("others can write to %1: give a folder only this service's user can write to").arg(dir);
        return false;
    }
    return true;
}
} // namespace

bool KxService::start(QString *error)
{
    // The files/ folder must pass the same checks, because uploaded archives are written into it.
    if (!prepareFolder(m_options.dataDir, error) || !prepareFolder(sharedDir(), error) ||
        !prepareFolder(sharedPath(QStringLiteral("files")), error))
        return false;
    std::unique_ptr<StoreDatabase> database;
    if (m_options.database.isEmpty())
        database =
            std::make_unique<SqliteDatabase>(QDir(m_options.dataDir).filePath(QStringLiteral("accounts.sqlite")));
    else if (PgDatabase::isUrl(m_options.database))
        database = std::make_unique<PgDatabase>(m_options.database);
    else {
        *error = QStringLiteral("the database is named by a postgresql:// address");
        return false;
    }
    // The store takes ownership of the database object whether or not opening succeeds.
    if (!m_store.open(std::move(database), error))
        return false;
    // m_tls decides the scheme in rootUrl and downloadRoot, and whether a certificate and key are
    // required.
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
    }
    GuardedServer::Limits limits = m_options.server;
    limits.proxy = toStd(m_options.trustedProxy);
    m_server = std::make_unique<GuardedServer>(limits, m_options.certificate, m_options.privateKey);
    if (m_tls && !m_server->isTlsValid()) {
        *error = QStringLiteral("cannot use the certificate %1 with the key %2")
                     .arg(m_options.certificate, m_options.privateKey);
        return false;
    }
    // Routes are added before binding, so no request can arrive at a server that has no handlers.
    routes();
    const std::string host = toStd(m_options.host);
    // Port 0 asks for any free port and keeps the chosen one; a fixed port gives that port on
    // success and -1 on failure.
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
    // Before a successful start there is no server or joinable thread, so stop() does nothing.
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void KxService::json(httplib::Response &res, int code, const QString &msg, const QJsonObject &data,
                     const QJsonObject &top)
{
    // The fields of top come first, and code and msg then overwrite any keys of the same name;
    // data is left out when empty.
    QJsonObject o = top;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("msg"), msg);
    if (!data.isEmpty())
        o.insert(QStringLiteral("data"), data);
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
}

QString KxService::downloadRoot(const httplib::Request &req) const
{
    // A configured public address always wins over what the client sent.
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
    return m_store.accountOf(fromStd(req.get_header_value("Authorization")));
}

void KxService::removeArchives(const QStringList &ids)
{
    // Failures are ignored: an archive that is already missing needs no removal.
    for (const QString &id : ids)
        QFile::remove(sharedPath(QStringLiteral("files/%1.zip").arg(id)));
}

// Runs after the headers and before the body. true means the reply is set and the body must not be
// read.
bool KxService::preRoute(const httplib::Request &req, httplib::Response &res)
{
    // Connection: close together with closeAfterReply keeps the unread body from being parsed as
    // the next request, and GuardedServer then drains it before closing.
    auto refuse = [&](int status, int code, const QString &why) {
        res.status = status;
        res.set_header("Connection", "close");
        GuardedServer::closeAfterReply();
        json(res, code, why);
        return true;
    };
    // One length, digits only: two lengths or a negative one is how requests are smuggled or stalled.
    const size_t lengths = req.get_header_value_count("Content-Length");
    const std::string length = req.get_header_value("Content-Length");
    // A Content-Length together with Transfer-Encoding is refused too, since the two could frame
    // the body differently.
    if (lengths > 1 || (lengths == 1 && (!isLength(length) || req.has_header("Transfer-Encoding")))) {
        logQuietly(QStringLiteral("refused %1: a bad Content-Length").arg(fromStd(req.path)));
        return refuse(400, ServiceCode::BadRequest, QStringLiteral("a bad Content-Length"));
    }
    const bool upload = req.path == "/v1/file/upload";
    // The upload limit gets 64 KiB extra for the multipart headers and boundaries around the
    // archive; onUpload checks the archive itself against maxUploadBytes.
    const qint64 limit = upload                   ? m_options.maxUploadBytes + 64 * 1024
                         : req.path == "/collect" ? m_options.maxHitBytes
                                                  : m_options.maxJsonBytes;
    // stoll only sees digit strings that isLength has already passed; a body without
    // Content-Length counts as 0 here and is checked in the handlers after it is read.
    const qint64 bytes = lengths ? std::stoll(length) : 0;
    if (bytes > limit) {
        logQuietly(QStringLiteral("refused %1: body of %2 bytes").arg(fromStd(req.path)).arg(bytes));
        return refuse(413, ServiceCode::TooLarge, QStringLiteral("the request is too large"));
    }
    // Each range would be built in memory: one range per reply.
    if (req.ranges.size() > 1) {
        res.status = 416;
        res.set_header("Connection", "close");
        GuardedServer::closeAfterReply();
        return true;
    }
    // A large body only from a logged-in client, and in the time its size needs.
    if (upload) {
        // The refusal is HTTP 200 with a service code, as the handlers answer; the connection
        // still closes.
        if (!account(req))
            return refuse(200, ServiceCode::NotLoggedIn, QStringLiteral("not logged in"));
        // An upload of 6,000,000 bytes at a minUploadRate of 20,000 gets 301 s, while 100,000
        // bytes gets 6 s, which is raised to headerSecs if that is longer. A rate of 0 or less is
        // treated as 1 to avoid dividing by zero.
        GuardedServer::extendDeadline(
            int(qMax<qint64>(m_options.server.headerSecs, bytes / qMax<qint64>(1, m_options.minUploadRate) + 1)));
    }
    return false;
}

void KxService::routes()
{
    httplib::Server &s = *m_server;
    s.set_read_timeout(m_options.server.headerSecs, 0);
    s.set_write_timeout(m_options.server.headerSecs, 0);
    s.set_keep_alive_timeout(m_options.server.keepAliveSecs);
    // The library's own body cap matches the largest upload limit in preRoute, including its 64
    // KiB allowance.
    s.set_payload_max_length(size_t(m_options.maxUploadBytes + 64 * 1024));
    // Before the body is read: its length, its ranges, who sends it.
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        return preRoute(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
    });
    using H = void (KxService::*)(const httplib::Request &, httplib::Response &);
    // Every route in this table goes through the wrapper below, which checks the body size once it
    // has been read.
    const std::pair<const char *, H> posts[] = {
        {"/v1/user/login", &KxService::onLogin},
        {"/v1/user/register", &KxService::onRegister},
        {"/v1/user/updatePassword", &KxService::onUpdatePassword},
        {"/v1/user/findPassword", &KxService::onFindPassword},
        {"/v1/user/validatePassword", &KxService::onValidatePassword},
        {"/v1/user/newPassword", &KxService::onNewPassword},
        {"/v1/user/logout", &KxService::onLogout},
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
    // The save and get routes are outside the table and check their own body size; kind selects
    // between model configurations and the single macro record.
    s.Post("/v1/driver/config2/save",
           [this](const httplib::Request &q, httplib::Response &r) { onSave(q, r, QStringLiteral("config")); });
    s.Post("/v1/driver/macro/config/save",
           [this](const httplib::Request &q, httplib::Response &r) { onSave(q, r, QStringLiteral("macro")); });
    s.Post("/v1/driver/config2/get",
           [this](const httplib::Request &q, httplib::Response &r) { onGet(q, r, QStringLiteral("config")); });
    s.Post("/v1/driver/macro/config/get",
           [this](const httplib::Request &q, httplib::Response &r) { onGet(q, r, QStringLiteral("macro")); });
    // The id pattern matches the 32 hex digits that newFileId makes, and the name is letters
    // followed by .zip.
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

// Declares body in the handler's scope. On a parse failure it answers BadRequest and returns from
// the handler, so it needs req and res in scope.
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
    const AccountStore::Result r = m_store.login(str(body, "email"), str(body, "password"), clientOf(req));
    // Too many failures and other refusals are logged differently but answered the same way, with
    // the store's code and message.
    if (r.code == ServiceCode::TooManyTries) {
        logQuietly(
            QStringLiteral("login refused for %1 from %2: too many failures").arg(str(body, "email"), clientOf(req)));
        json(res, r.code, r.msg);
        return;
    }
    if (r.code != ServiceCode::Ok) {
        logQuietly(QStringLiteral("login refused for %1 from %2").arg(str(body, "email"), clientOf(req)));
        json(res, r.code, r.msg);
        return;
    }
    log(QStringLiteral("login of %1").arg(str(body, "email")));
    // The session token goes back in the response's Authorization header, which the client sends
    // back as is; account() reads it.
    res.set_header("Authorization", toStd(r.value));
    json(res, r.code, r.msg, {{QStringLiteral("nickname"), r.extra}, {QStringLiteral("email"), str(body, "email")}});
}

void KxService::onLogout(const httplib::Request &req, httplib::Response &res)
{
    // Answers success whatever the token was, so logging out twice is not an error.
    m_store.logout(fromStd(req.get_header_value("Authorization")));
    json(res, ServiceCode::Ok, QStringLiteral("logged out"));
}

void KxService::onRegister(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("nickname"), QStringLiteral("email"), QStringLiteral("password"),
              QStringLiteral("rePassword"))
    const AccountStore::Result r = m_store.registerAccount(
        str(body, "nickname"), str(body, "email"), str(body, "password"), str(body, "rePassword"), clientOf(req));
    // A non-empty extra is logged as an existing account, but the client gets only r's code and
    // message, so the answer does not show whether the address was taken.
    if (r.code == ServiceCode::TooManyTries)
        logQuietly(QStringLiteral("registrations from %1 refused: too many").arg(clientOf(req)));
    else if (!r.extra.isEmpty())
        log(QStringLiteral("register %1: the address has an account already; nothing changed").arg(str(body, "email")));
    else
        log(QStringLiteral("register %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onUpdatePassword(const httplib::Request &req, httplib::Response &res)
{
    // "password" is the current password, "rePassword" the new one, as the cloud page sends them.
    KX_FIELDS(QStringLiteral("email"), QStringLiteral("password"), QStringLiteral("rePassword"))
    const AccountStore::Result r = m_store.updatePassword(fromStd(req.get_header_value("Authorization")),
                                                          str(body, "email"), str(body, "password"),
                                                          str(body, "rePassword"), clientOf(req));
    log(QStringLiteral("password change for %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onFindPassword(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"))
    const AccountStore::Result r = m_store.findPassword(str(body, "email"), clientOf(req));
    // This service sends no e-mail: the operator passes the code on.
    if (!r.value.isEmpty())
        log(QStringLiteral("verification code for %1: %2").arg(str(body, "email"), r.value));
    else if (r.code == ServiceCode::TooManyTries)
        logQuietly(QStringLiteral("password recovery for %1 from %2 refused: too many requests")
                       .arg(str(body, "email"), clientOf(req)));
    else
        logQuietly(QStringLiteral("password recovery for %1: no code sent (%2)").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onValidatePassword(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"), QStringLiteral("captcha"))
    const AccountStore::Result r = m_store.validateCode(str(body, "email"), str(body, "captcha"), clientOf(req));
    logQuietly(QStringLiteral("code check for %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onNewPassword(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("email"), QStringLiteral("captcha"), QStringLiteral("password"))
    const AccountStore::Result r =
        m_store.newPassword(str(body, "email"), str(body, "captcha"), str(body, "password"), clientOf(req));
    log(QStringLiteral("new password for %1: %2").arg(str(body, "email")).arg(r.code));
    json(res, r.code, r.msg);
}

void KxService::onUpload(const httplib::Request &req, httplib::Response &res)
{
    // The account id is needed for the quota and to record the archive as this account's.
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
    // Only the two archive names the client sends are taken, and the content must begin with a zip
    // signature.
    if ((name != QLatin1String("LocalFile.zip") && name != QLatin1String("MacroFiles.zip")) || !isZip(file.content)) {
        json(res, ServiceCode::BadArchive, QStringLiteral("not a LocalFile.zip or MacroFiles.zip archive"));
        return;
    }
    const qint64 size = qint64(file.content.size());
    if (size > m_options.maxUploadBytes) {
        res.status = 413;
        json(res, ServiceCode::TooLarge, QStringLiteral("the archive is too large"));
        return;
    }
    QStringList dropped;
    // prepareUpload may give up older archives to make room; their files are removed even when the
    // upload is then refused.
    const AccountStore::Result quota = m_store.prepareUpload(user, name, size, &dropped);
    removeArchives(dropped);
    if (quota.code != ServiceCode::Ok) {
        log(QStringLiteral("upload of account %1 refused: quota").arg(user));
        json(res, quota.code, quota.msg);
        return;
    }
    const QString id = newFileId();
    QSaveFile out(sharedPath(QStringLiteral("files/%1.zip").arg(id)));
    // QSaveFile writes to a temporary file and renames it on commit, so an archive never appears
    // half-written under its final name.
    bool stored = out.open(QIODevice::WriteOnly) &&
                  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                  out.write(file.content.data(), size) == size && out.commit();
    // The store record is added only after the file is committed; if either step fails, the file
    // is removed.
    stored = stored && m_store.addFile(id, user, name, size);
    if (!stored) {
        removeArchives({id});
        json(res, ServiceCode::Internal, QStringLiteral("the archive could not be stored"));
        return;
    }
    // Not the address: whoever reads the log must not be able to fetch the archive.
    log(QStringLiteral("stored %1 (%2 bytes) of account %3").arg(name).arg(size).arg(user));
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
    const qint64 user = account(req);
    if (!user) {
        json(res, ServiceCode::NotLoggedIn, QStringLiteral("not logged in"));
        return;
    }
    KX_FIELDS(QStringLiteral("filePath"), QStringLiteral("configContent"), QStringLiteral("configType"))
    const QString type = kind == QLatin1String("macro") ? QString() : str(body, "configType");
    if (kind != QLatin1String("macro") && !isConfigType(type)) {
        json(res, ServiceCode::BadConfigType, QStringLiteral("\"configType\" is not a model key"));
        return;
    }
    // Only an archive this account uploaded: the address's last two parts.
    static const QRegularExpression pathRe(QStringLiteral("/files/([0-9a-f]{32})/([A-Za-z]+\\.zip)$"));
    // Only the path of the URL is matched, so the host part of filePath does not matter. From
    // ".../files/<32 hex>/LocalFile.zip" it captures the id and the name.
    const auto m = pathRe.match(QUrl(str(body, "filePath")).path());
    QStringList dropped;
    // The store must report this name for this id and account before saveRecord runs; the && order
    // skips the save otherwise.
    const bool ok = m.hasMatch() && m_store.fileName(m.captured(1), user) == m.captured(2) &&
                    m_store.saveRecord(user, kind, type, m.captured(1), &dropped);
    // The backup it replaces is gone from the disk too.
    removeArchives(dropped);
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
    const qint64 user = account(req);
    if (!user) {
        json(res, ServiceCode::NotLoggedIn, QStringLiteral("not logged in"));
        return;
    }
    const bool macro = kind == QLatin1String("macro");
    KX_FIELDS()
    if (!macro && (!body.value(QLatin1String("configType")).isString() || !isConfigType(str(body, "configType")))) {
        json(res, ServiceCode::BadConfigType, QStringLiteral("\"configType\" is not a model key"));
        return;
    }
    const QString type = macro ? QString() : str(body, "configType");
    const QString id = m_store.record(user, kind, type);
    // A record whose archive is no longer known to the store gives an empty filePath, the same as
    // having no record.
    const QString name = id.isEmpty() ? QString() : m_store.fileName(id, user);
    // No record: success with an empty address.
    const QString path = name.isEmpty() ? QString() : QStringLiteral("%1/files/%2/%3").arg(downloadRoot(req), id, name);
    json(res, ServiceCode::Ok, QStringLiteral("ok"), {{QStringLiteral("filePath"), path}},
         {{QStringLiteral("configType"), macro ? QStringLiteral("macro") : type}});
}

void KxService::onVersion(const httplib::Request &req, httplib::Response &res)
{
    KX_FIELDS(QStringLiteral("versionType"))
    QFile f(sharedPath(QStringLiteral("versions.json")));
    QJsonObject versions;
    // A versions file over the size cap or with bad JSON leaves versions empty, so every type is
    // answered UnknownVersion.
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
    QFile file(sharedPath(QStringLiteral("images/") + image));
    // The name check runs before open in the && chain, so a name such as ../x is never opened. An
    // image over 1 MiB or one that cannot be read keeps the downloadUrl from versions.json.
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
    auto file = std::make_shared<QFile>(sharedPath(QStringLiteral("images/") + name));
    // The route already limits the characters in the name; kImageName also bars a leading dot. An
    // oversized file gets 404 like a missing one.
    if (!kImageName.match(name).hasMatch() || !file->open(QIODevice::ReadOnly) || file->size() > kMaxImageBytes) {
        res.status = 404;
        return;
    }
    sendFile(res, file, "application/octet-stream");
}

void KxService::onDownload(const httplib::Request &req, httplib::Response &res)
{
    const QString id = fromStd(req.matches[1]);
    const QString name = fromStd(req.matches[2]);
    // The name in the link must equal the name the store gives for this id when asked with user 0;
    // anything else is a 404, like a missing file.
    if (m_store.fileName(id, 0) != name) {
        res.status = 404;
        return;
    }
    auto file = std::make_shared<QFile>(sharedPath(QStringLiteral("files/%1.zip").arg(id)));
    // A file larger than any upload could be is not served.
    if (!file->open(QIODevice::ReadOnly) || file->size() > m_options.maxUploadBytes) {
        res.status = 404;
        return;
    }
    sendFile(res, file, "application/zip");
}

void KxService::sendFile(httplib::Response &res, const std::shared_ptr<QFile> &file, const char *type)
{
    // Streamed in pieces: a download holds 64 KiB in memory, not the whole archive.
    res.set_content_provider(size_t(file->size()), type, [file](size_t offset, size_t length, httplib::DataSink &sink) {
        char buffer[64 * 1024];
        const qint64 n = file->seek(qint64(offset)) ? file->read(buffer, qint64(qMin(length, sizeof buffer))) : -1;
        // A short or failed read returns false and ends the response, so a file that shrinks while
        // being served is cut off rather than padded.
        return n > 0 && sink.write(buffer, size_t(n));
    });
}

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
    // rfind with position 0 is a prefix test, so a type such as
    // "application/x-www-form-urlencoded; charset=UTF-8" still passes. The hit needs v=1, a
    // non-empty tid and cid, and one of the six types.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0 ||
        !RequestFields::form(req.body, &fields) || fields.value(QStringLiteral("v")) != QLatin1String("1") ||
        fields.value(QStringLiteral("tid")).isEmpty() || fields.value(QStringLiteral("cid")).isEmpty() ||
        !types.contains(fields.value(QStringLiteral("t")))) {
        logQuietly(QStringLiteral("collect: refused a malformed hit"));
        res.status = 400;
        return;
    }
    // The user agent is stored cut to 512 characters; the raw body is stored as received.
    const QString userAgent = fromStd(req.get_header_value("User-Agent")).left(512);
    // The store enforces the count and byte caps and a per-client rate, and each outcome becomes a
    // bare HTTP status.
    switch (m_store.addHit(fields.value(QStringLiteral("t")), fromStd(req.body), userAgent, m_options.maxStoredHits,
                           m_options.maxStoredHitBytes, clientOf(req))) {
    case AccountStore::HitResult::Stored:
        res.status = 200;
        break;
    case AccountStore::HitResult::Limited:
        logQuietly(QStringLiteral("collect: hits from %1 refused: too many").arg(clientOf(req)));
        res.status = 429;
        break;
    case AccountStore::HitResult::Failed:
        res.status = 500;
        break;
    }
}

QList<AccountStore::Hit> KxService::collectedHits(int limit) { return m_store.hits(limit); }
