#pragma once
// kxservice's accounts, login tokens, verification codes, archives and the
// records that bind archives to accounts, in one SQLite file.
//
// Passwords are kept only as salted PBKDF2-SHA256 hashes; the cost is stored
// with each hash, so a changed cost applies to new passwords without locking
// out old ones. Tokens and verification codes are random and kept only as
// SHA-256 hashes: a copy of the database logs no one in.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct sqlite3;

class AccountStore
{
public:
    struct Options {
        // PBKDF2 rounds for new password hashes (tests use few; the default is slow on purpose).
        int hashIterations = 310000;
        qint64 tokenLifetimeSecs = 30 * 24 * 3600;
        qint64 codeLifetimeSecs = 15 * 60;
        int maxCodeAttempts = 5;
        // Seconds since the epoch; tests move it.
        std::function<qint64()> now;
    };
    struct Result {
        int code = 0;
        QString msg;
        QString value; // the token of a login, the code of a recovery, the nickname
        QString extra; // the nickname of a login
    };

    explicit AccountStore(const Options &options);
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    // Opens (creating) the database; false with a reason when it cannot.
    bool open(const QString &path, QString *error);

    Result registerAccount(const QString &nickname, const QString &email, const QString &password,
                           const QString &rePassword);
    // value: a new token; extra: the nickname.
    Result login(const QString &email, const QString &password);
    // The account id of a valid token, 0 when none.
    qint64 accountOf(const QString &token);
    QString emailOf(qint64 account);
    Result updatePassword(const QString &token, const QString &email, const QString &password,
                          const QString &rePassword);
    // value: the new code to send (empty with CodeConfirmed).
    Result findPassword(const QString &email);
    Result validateCode(const QString &email, const QString &code);
    Result newPassword(const QString &email, const QString &code, const QString &password);

    bool addFile(const QString &id, qint64 account, const QString &name);
    // The archive's name when id belongs to the account (any account when account is 0), else empty.
    QString fileName(const QString &id, qint64 account);
    bool saveRecord(qint64 account, const QString &kind, const QString &configType, const QString &fileId);
    // The file id of the record, empty when none.
    QString record(qint64 account, const QString &kind, const QString &configType);

    // Usage statistics hits: the form body as received, with when and from what program.
    struct Hit {
        qint64 received = 0;
        QString type;
        QString body;
        QString userAgent;
    };
    // Keeps at most keep hits, the newest.
    bool addHit(const QString &type, const QString &body, const QString &userAgent, qint64 keep);
    // The latest hits, oldest first.
    QList<Hit> hits(int limit);

    // Whether text may be an e-mail address (one "@", something on both sides, no spaces, at most 254 characters).
    static bool isEmail(const QString &text);

private:
    bool exec(const char *sql);
    qint64 now() const;
    QByteArray hashPassword(const QString &password, const QByteArray &salt, int iterations) const;
    bool setPassword(qint64 account, const QString &password);

    Options m_options;
    sqlite3 *m_db = nullptr;
};
