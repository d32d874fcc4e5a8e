#pragma once
// kxservice's accounts, login tokens, verification codes, archives, the
// records that bind archives to accounts, usage statistics hits and the abuse
// counters. Everything that must outlive a request lives in its database
// (service/storedatabase), not in the process: the rules here are written once
// for every back end.
//
// Passwords are kept only as salted PBKDF2-SHA256 hashes; the cost is stored
// with each hash, so a changed cost applies to new passwords without locking
// out old ones. Tokens and verification codes are random and kept only as
// SHA-256 hashes: a copy of the database logs no one in.
//
// Thread-safe: each call takes the store's lock for its database work only;
// the slow password hash runs outside it, so one login does not hold up the
// requests of others.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class StoreDatabase;

class AccountStore
{
public:
    // How much one account, one e-mail address or one client address may try.
    // Counters are kept per e-mail text (known or not, so the answers do not
    // tell which) and per client address.
    struct Limits {
        // Failed logins (and wrong current passwords) per e-mail: from the
        // next one on, each failure makes the next try wait twice as long
        // (2 s, 4 s, ...) up to maxWaitSecs.
        int freeLoginFailures = 3;
        // The same per client address, over all e-mails it tries.
        int freeAddressLoginFailures = 20;
        qint64 maxWaitSecs = 15 * 60;
        qint64 loginWindowSecs = 24 * 3600;
        // Verification codes asked for, per hour.
        int codeRequestsPerEmail = 3;
        int codeRequestsPerAddress = 20;
        // Wrong codes, across all codes: per e-mail a day, per address an hour.
        int wrongCodesPerEmail = 10;
        int wrongCodesPerAddress = 30;
        int registrationsPerAddressHour = 30;
        int hitsPerAddressMinute = 600;
    };
    struct Options {
        // PBKDF2 rounds for new password hashes (tests use few; the default is slow on purpose).
        int hashIterations = 310000;
        // A token ends this long after its last use (renewed while in use).
        qint64 tokenLifetimeSecs = 24 * 3600;
        qint64 codeLifetimeSecs = 15 * 60;
        int maxCodeAttempts = 5;
        // Archive bytes one account may keep, and its records (model keys).
        qint64 quotaBytes = 96 * 1024 * 1024;
        int maxRecords = 32;
        Limits limits;
        // Seconds since the epoch; tests move it.
        std::function<qint64()> now;
    };
    struct Result {
        int code = 0;
        QString msg;
        QString value; // the token of a login, the code of a recovery (empty: none sent)
        QString extra; // the nickname of a login; "exists" for a registration of a known address
    };

    explicit AccountStore(const Options &options);
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    // Opens the database (creating or upgrading its tables); false with a reason when it cannot.
    bool open(std::unique_ptr<StoreDatabase> database, QString *error);

    // A known address answers as a new one (nothing changes; extra says so for the log).
    Result registerAccount(const QString &nickname, const QString &email, const QString &password,
                           const QString &rePassword, const QString &client);
    // value: a new token; extra: the nickname.
    Result login(const QString &email, const QString &password, const QString &client);
    // Ends a token (logging out).
    void logout(const QString &token);
    // The account id of a valid token, 0 when none; a token in use is renewed.
    qint64 accountOf(const QString &token);
    QString emailOf(qint64 account);
    // password: the current one; rePassword: the new one.
    Result updatePassword(const QString &token, const QString &email, const QString &password,
                          const QString &rePassword, const QString &client);
    // Answers alike for known and unknown addresses; value: the code to send, empty when none.
    Result findPassword(const QString &email, const QString &client);
    Result validateCode(const QString &email, const QString &code, const QString &client);
    Result newPassword(const QString &email, const QString &code, const QString &password, const QString &client);

    // Before an upload of size bytes named name: drops the account's archives of
    // that name that no record holds (their ids in *dropped, to delete), then
    // checks the quota. Ok or QuotaFull.
    Result prepareUpload(qint64 account, const QString &name, qint64 size, QStringList *dropped);
    bool addFile(const QString &id, qint64 account, const QString &name, qint64 size);
    // The archive's name when id belongs to the account (any account when account is 0), else empty.
    QString fileName(const QString &id, qint64 account);
    // Binds; the archive it replaces is dropped (its id in *dropped, to delete).
    bool saveRecord(qint64 account, const QString &kind, const QString &configType, const QString &fileId,
                    QStringList *dropped);
    // The file id of the record, empty when none.
    QString record(qint64 account, const QString &kind, const QString &configType);

    // Usage statistics hits: the form body as received, with when and from what program.
    struct Hit {
        qint64 received = 0;
        QString type;
        QString body;
        QString userAgent;
    };
    enum class HitResult { Stored, Limited, Failed };
    // Keeps at most keep hits and keepBytes bytes of them, the newest.
    HitResult addHit(const QString &type, const QString &body, const QString &userAgent, qint64 keep, qint64 keepBytes,
                     const QString &client);
    // The latest hits, oldest first.
    QList<Hit> hits(int limit);

    // Whether text may be an e-mail address (one "@", something on both sides,
    // no spaces or control characters, at most 254 characters).
    static bool isEmail(const QString &text);

private:
    // The changes of one request stand or fall together; a transaction inside
    // another joins it. Rolled back unless committed.
    class Transaction
    {
    public:
        explicit Transaction(AccountStore &store);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        bool commit();

    private:
        AccountStore &m_store;
        bool m_open = false;
    };
    qint64 now() const;
    QByteArray hashPassword(const QString &password, const QByteArray &salt, int iterations) const;
    bool setHash(qint64 account, const QByteArray &salt, const QByteArray &hash, int iterations);
    // The stored hash of an e-mail's account (id 0 when none).
    struct Secret {
        qint64 id = 0;
        QString nickname;
        QByteArray salt, hash;
        int iterations = 0;
    };
    Secret secretOf(const QString &emailKey);
    bool matches(const Secret &s, const QString &password) const;

    // Abuse counters (locked).
    qint64 waitOf(const QString &key);
    int countOf(const QString &key, qint64 windowSecs);
    int bump(const QString &key, qint64 windowSecs);
    void lockFor(const QString &key, qint64 secs);
    void clearCounter(const QString &key);
    bool loginBlocked(const QString &emailKey, const QString &client);
    void loginFailed(const QString &emailKey, const QString &client);
    // A password against the account's: the slow hash runs outside the lock,
    // and a wrong one is counted for the account and the client address.
    enum class PasswordCheck { Right, Wrong, Blocked };
    PasswordCheck checkPassword(const QString &emailKey, const QString &password, const QString &client,
                                Secret *secret);
    bool codeChecksBlocked(const QString &emailKey, const QString &client);
    void codeFailed(const QString &emailKey, const QString &client);
    void dropFiles(const QStringList &ids);
    // Every so many writes: old rows go and the write-ahead log is folded back.
    void wrote();

    Options m_options;
    std::unique_ptr<StoreDatabase> m_db;
    QMutex m_lock;
    int m_writes = 0;
    int m_depth = 0; // open transactions (nested ones join the outer)
    bool m_tidyDue = false;
};
