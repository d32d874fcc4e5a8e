#pragma once
// kxservice: a reference implementation of the account web service, so the
// account and cloud features can be used and tested for real. It speaks the
// wire protocol the client speaks (paths under /v1/, JSON bodies, replies with
// "code", "msg" and "data", the login token in "Authorization"), written from
// that protocol and sharing no code with the client.
//
// Every request is bounded in memory, time and disk: body sizes per path, a
// deadline per request (service/guardedserver), one range per reply, archive
// quotas, capped statistics and a rotated log; abuse limits per e-mail and per
// client address live in the store. Every field is checked; the HTTP parsing
// is cpp-httplib's. Archives are stored below the shared folder (the data
// folder unless told) and served by GET at an unguessable address; verification
// codes go to the log (this service sends no e-mail). With the store on
// PostgreSQL and one shared folder, instances keep nothing of their own
// between requests, so any of them may answer any request.
#include "service/accountstore.h"
#include "service/guardedserver.h"

#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class KxService
{
public:
    struct Options {
        QString dataDir; // accounts.sqlite, kxservice.log; files/, versions.json, images/ unless sharedDir
        // Empty: accounts.sqlite in dataDir. A postgresql:// address: a database
        // server that several instances share.
        QString database;
        // What every instance serves: files/ (archives), versions.json, images/.
        // Instances sharing a database share this folder too. Empty: dataDir.
        QString sharedDir;
        // The address of a reverse proxy in front (nginx): only its
        // X-Forwarded-For is believed, so per-address limits see the clients.
        QString trustedProxy;
        QString host = QStringLiteral("127.0.0.1");
        int port = 0;        // 0: any free port (see port())
        QString certificate; // PEM files; both set: HTTPS
        QString privateKey;
        QString publicUrl; // root for download addresses; empty: from the request
        AccountStore::Options store;
        qint64 maxJsonBytes = 64 * 1024;
        qint64 maxUploadBytes = 32 * 1024 * 1024;
        // A usage statistics hit (the Measurement Protocol's own limit).
        qint64 maxHitBytes = 8 * 1024;
        // Hits kept, in number and in bytes; older ones make room for new ones.
        qint64 maxStoredHits = 100000;
        qint64 maxStoredHitBytes = 64 * 1024 * 1024;
        // The log is renamed to kxservice.log.1 (replacing the older one) at this size.
        qint64 maxLogBytes = 4 * 1024 * 1024;
        // The slowest upload body taken (bytes per second), for its deadline.
        qint64 minUploadRate = 64 * 1024;
        GuardedServer::Limits server;
        // Receives each log line too (the log file always gets it).
        std::function<void(const QString &)> logSink;
    };
    static constexpr int kMaxVersionFileBytes = 64 * 1024;

    explicit KxService(const Options &options);
    ~KxService();
    KxService(const KxService &) = delete;
    KxService &operator=(const KxService &) = delete;

    // Opens the data and starts listening on a thread of its own; false with a reason.
    bool start(QString *error);
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" (https with TLS; an IPv6 address in brackets).
    QString rootUrl() const;
    QString logPath() const;
    // The latest usage statistics hits received at /collect, oldest first.
    QList<AccountStore::Hit> collectedHits(int limit = 1000);

private:
    void routes();
    QString clientOf(const httplib::Request &req) const;
    QString sharedDir() const;
    QString sharedPath(const QString &name) const;
    void log(const QString &line);
    // For lines any client can cause many of: at most one a minute.
    void logQuietly(const QString &line);
    bool preRoute(const httplib::Request &req, httplib::Response &res);
    void removeArchives(const QStringList &ids);
    static void sendFile(httplib::Response &res, const std::shared_ptr<QFile> &file, const char *type);
    void json(httplib::Response &res, int code, const QString &msg, const QJsonObject &data = {},
              const QJsonObject &top = {});
    QString downloadRoot(const httplib::Request &req) const;
    qint64 account(const httplib::Request &req);

    void onLogin(const httplib::Request &req, httplib::Response &res);
    void onRegister(const httplib::Request &req, httplib::Response &res);
    void onUpdatePassword(const httplib::Request &req, httplib::Response &res);
    void onFindPassword(const httplib::Request &req, httplib::Response &res);
    void onValidatePassword(const httplib::Request &req, httplib::Response &res);
    void onNewPassword(const httplib::Request &req, httplib::Response &res);
    void onLogout(const httplib::Request &req, httplib::Response &res);
    void onUpload(const httplib::Request &req, httplib::Response &res);
    void onSave(const httplib::Request &req, httplib::Response &res, const QString &kind);
    void onGet(const httplib::Request &req, httplib::Response &res, const QString &kind);
    void onVersion(const httplib::Request &req, httplib::Response &res);
    void onDownload(const httplib::Request &req, httplib::Response &res);
    void onImage(const httplib::Request &req, httplib::Response &res);
    void onCollect(const httplib::Request &req, httplib::Response &res);

    Options m_options;
    bool m_tls = false;
    int m_port = 0;
    std::unique_ptr<GuardedServer> m_server;
    std::thread m_thread;
    QMutex m_mutex; // the log file: handlers run on several threads (the store has its own lock)
    qint64 m_lastQuietLog = 0;
    int m_quieted = 0;
    AccountStore m_store;
};
