#pragma once
// The account web service client: one small class per operation, all on one
// base that owns the connection, the service root and the stored login token.
// Requests are asynchronous: a request method returns at once and the class's
// result signal follows (always exactly once per request, also when nothing
// could be sent), in the thread the object lives in. Nothing here waits.
//
// Wire rules, in one place:
// - POST, JSON bodies compact and flat with string values; the archive upload
//   is multipart/form-data.
// - The login token goes in the raw "Authorization" header, as stored, with no
//   scheme word. Login and register carry none; neither does a client without a
//   stored token (empty or the store's "NULL").
// - Every reply is a JSON object with a numeric "code" (0 = success) and "msg".
//   A reply without one is a failure. Replies are read up to kMaxJsonReplyBytes;
//   every request is aborted after its timeout and reported as code -1.
//   Every text delivered from a reply is cleaned and capped (ServiceText); a
//   login token that is too long or not printable ASCII is not stored.
#include "storage/operateini.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QString>

class QHttpMultiPart;
class QNetworkAccessManager;

// A result code to the number of its UI text (299..340).
int resultCodeText(int code);
// The detail line under a result's text, "Reason: …" (text 503) in the
// user's language, for the service's own (cleaned) words or the program's.
QString reasonLine(const QString &reason);

// What one reply said, once checked.
struct ServiceReply {
    int code = -1;
    QString msg;
    QJsonObject data; // "data", empty when missing or not an object
    QJsonObject root; // the whole reply object
    bool networkError = false;
    QNetworkReply *reply = nullptr; // null when nothing was sent
};

// Reads the body of a reply that arrived (up to kMaxJsonReplyBytes): a JSON
// object with a numeric "code"; anything else is a failure with the program's
// own words. The message is cleaned and capped.
ServiceReply parseServiceReply(const QByteArray &body);

class ZTAccountManage : public QObject
{
    Q_OBJECT
public:
    enum RequestType {
        Login = 0,
        Register = 1,
        UpdatePassword = 2,
        FindPassword = 3,
        ValidatePassword = 4,
        NewPassword = 5,
        Upload = 6,
        MacroConfigSave = 7,
        ConfigSave = 8,
        ConfigGet = 9,
        MacroConfigGet = 10,
        Version = 11,
        Logout = 12,
    };
    static constexpr int kJsonTimeoutMs = 15000;
    static constexpr int kUploadTimeoutMs = 120000;
    static constexpr qint64 kMaxJsonReplyBytes = 1024 * 1024;
    // Result codes of failures found on this side.
    static constexpr int kNetworkFailure = -1; // not sent, no answer, timed out, not JSON
    static constexpr int kBadReply = -2;       // JSON without a numeric "code", or a login without token

    explicit ZTAccountManage(QObject *parent = nullptr);
    ~ZTAccountManage() override;

    // The service root this object sends to; set from ServiceUrl::configured()
    // at construction. An address ServiceUrl refuses sends nothing.
    QString baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &url);
    // baseUrl + the path of the request type; empty for an unknown type.
    QString requestUrl(int type) const;
    static QString requestPath(int type);
    // The limit of each JSON request (tests shorten it).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // Certificates trusted in addition to the system's, for every client of
    // the process: how a test trusts its own service's certificate. Verification
    // is never switched off.
    static void setExtraCaCertificates(const QList<QSslCertificate> &certificates);

    // The stored token, empty when logged out (nothing stored, or "NULL").
    static QString storedToken();
    // Forgets the login here: the token, e-mail and nickname, and the launch
    // paths and function settings stored with them. The service address and
    // the current configuration stay. LogoutAccount also ends the token on the
    // service; this alone is for a login the service has ended already.
    static bool logOut();

Q_SIGNALS:
    void sigFinished(QNetworkReply *reply);

protected:
    // POST a JSON body; withToken false for login and register.
    // Null when nothing was sent (the result then follows as a refusal).
    QNetworkReply *postJson(RequestType type, const QJsonObject &body, bool withToken = true);
    // Takes the body; it goes with the reply.
    QNetworkReply *postMultipart(QHttpMultiPart *body);
    // The checked reply of a finished request; networkErrorText is the message of a failure to reach the service.
    ServiceReply readReply(QNetworkReply *reply, const QString &networkErrorText) const;
    // Each class turns a reply into its result signal.
    virtual void deliver(const ServiceReply &reply) = 0;
    // Reports a request that was not sent (no or refused address) as its result, after the caller returned.
    void refuseLater(const QString &why);
    // Why nothing can be sent now, empty when a request may go.
    QString sendProblem() const;
    OperateToken m_token;

private:
    QNetworkAccessManager *manager();
    void watch(QNetworkReply *reply, int timeoutMs);

    QNetworkAccessManager *m_manager = nullptr; // made on first use, in the object's thread
    QString m_baseUrl;
    int m_timeoutMs = kJsonTimeoutMs;
};

class LoginAccount : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit LoginAccount(QObject *parent = nullptr);
    void ZtPostLoginJson(QString emailAccount, QString passwd);
Q_SIGNALS:
    // Code 0: the message is the account's nickname.
    void sigLoginRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;

private:
    OperateToken m_writer;
    QString m_email;
};

// Logging out: the service is asked to end the stored token, and the login
// is forgotten here at once, whatever the service answers or whether it can
// be reached (a login the service keeps by mistake ends by its own lifetime).
class LogoutAccount : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit LogoutAccount(QObject *parent = nullptr);
    // Sends the token to be ended, then forgets the login here (logOut(); its
    // result is returned). sigLogoutRet follows with the service's answer;
    // without a stored token nothing is sent and it follows with code 0.
    bool ZtLogoutJson();
Q_SIGNALS:
    void sigLogoutRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class RegisterAccount : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit RegisterAccount(QObject *parent = nullptr);
    void ZtPostRegisiterJson(QString nickName, QString email, QString password, QString rePassword);
Q_SIGNALS:
    void sigRegisterRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class UpdatePasswdAccount : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit UpdatePasswdAccount(QObject *parent = nullptr);
    void ZtUpdatePasswdJson(QString email, QString passwd, QString rePasswd);
Q_SIGNALS:
    void sigUpdatePwdRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class FindPasswd : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit FindPasswd(QObject *parent = nullptr);
    void ZtFindPasswdJson(QString email);
Q_SIGNALS:
    void sigFindPwdRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class ValidatePassword : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit ValidatePassword(QObject *parent = nullptr);
    void ZtValidatePasswordJson(QString email, QString captcha);
Q_SIGNALS:
    void sigValidateCodeRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class NewPassword : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit NewPassword(QObject *parent = nullptr);
    void ZtNewPasswordJson(QString email, QString captcha, QString password);
Q_SIGNALS:
    void sigAlterPwdRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class SaveConfigInfo : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit SaveConfigInfo(QObject *parent = nullptr);
    // type "LocalConfig" or "MacroConfig"; any other sends nothing and reports nothing.
    void ZtSaveConfigInfoJson(QString filePath, QString mouseType, QString type);
Q_SIGNALS:
    void sigSaveConfRet(int rCode, QString rMsg);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class GetDownLoadFilePath : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit GetDownLoadFilePath(QObject *parent = nullptr);
    // An empty mouse type asks for the macro archive.
    void ZtDownLoadFilePathJson(QString mouseType);
Q_SIGNALS:
    void sig_DownLoadFilePathRet(int rCode, QString rConfigType, QString rMsg, QString path);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class LastVersion : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit LastVersion(QObject *parent = nullptr);
public Q_SLOTS:
    void ZtLastSoftwareVersionJson(QString versionType);
    void ZtLastFirmVersionJson(QString versionType);
Q_SIGNALS:
    void sigLastVersionRet(int rCode, QString rMsg, QString version, QString path, QString versionDate);
    // Just before sigLastVersionRet: what the reply says the image at path is
    // ("size", "sha256"), so a download can be checked; -1 and empty when not said.
    void sigLastVersionImage(qint64 size, QString sha256);
public Q_SLOTS:
    // Reads the reply and delivers it as the result signal.
    void slots_onSigFinished(QNetworkReply *reply);

protected:
    void deliver(const ServiceReply &reply) override;
};

class UploadFile : public ZTAccountManage
{
    Q_OBJECT
public:
    explicit UploadFile(QObject *parent = nullptr);
    // Packs the folder into path + ".zip" and uploads it as "MacroFiles.zip"
    // (state true) or "LocalFile.zip". A folder that cannot be packed is
    // reported as code -1, like any failure.
    void uploadFolder(QString path, bool state);
    // Largest archive sent.
    static constexpr qint64 kMaxArchiveBytes = 64 * 1024 * 1024;
Q_SIGNALS:
    void sigUploadFileRet(int rCode, QString rMsg, QString path);
public Q_SLOTS:
    void slots_onSigFinished(QNetworkReply *reply);
    void upLoadError(QNetworkReply::NetworkError error);
    void OnUploadProgress(qint64 bytesSent, qint64 bytesTotal);

protected:
    void deliver(const ServiceReply &reply) override;
};
