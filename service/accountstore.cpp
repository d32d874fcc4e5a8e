#include "service/accountstore.h"

#include "service/servicecodes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {
constexpr int kMinPassword = 6;
constexpr int kMaxPassword = 16;
constexpr int kMaxNickname = 7;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray randomBytes(int n)
{
    QByteArray out;
    for (int i = 0; i < n; i += 4) {
        const quint32 word = QRandomGenerator::system()->generate();
        out.append(reinterpret_cast<const char *>(&word), int(sizeof word));
    }
    return out.left(n);
}

QByteArray sha256(const QString &text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }

QString key(const QString &email) { return email.trimmed().toLower(); }

// One prepared statement, finalised when it goes out of scope.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return m_stmt != nullptr; }
    Statement &bind(int i, const QString &v)
    {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, u.constData(), u.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int i, const QByteArray &v)
    {
        sqlite3_bind_blob(m_stmt, i, v.constData(), v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int i, qint64 v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    // A row is there to read.
    bool row() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_ROW; }
    // Ran to the end without an error.
    bool run() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_DONE; }
    qint64 integer(int c) const { return sqlite3_column_int64(m_stmt, c); }
    QString text(int c) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c)),
                                 sqlite3_column_bytes(m_stmt, c));
    }
    QByteArray blob(int c) const
    {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, c)), sqlite3_column_bytes(m_stmt, c));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

AccountStore::Result fail(int code, const QString &msg) { return {code, msg, {}, {}}; }
AccountStore::Result internal()
{
    return fail(ServiceCode::Internal, QStringLiteral("the service could not store it"));
}

bool passwordLengthOk(const QString &p) { return p.size() >= kMinPassword && p.size() <= kMaxPassword; }

AccountStore::Result tooMany()
{
    return fail(ServiceCode::TooManyTries, QStringLiteral("too many tries; wait a while and try again"));
}

const QString kRegistered = QStringLiteral("registered");
const QString kCodeSent = QStringLiteral("if an account has this address, a verification code was sent to it");
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;
constexpr int kMaintainEvery = 256;
// The write-ahead log is cut back to this after each checkpoint.
constexpr qint64 kWalBytes = 1024 * 1024;
} // namespace

AccountStore::AccountStore(const Options &options) : m_options(options) {}

AccountStore::~AccountStore() { sqlite3_close(m_db); }

qint64 AccountStore::now() const { return m_options.now ? m_options.now() : QDateTime::currentSecsSinceEpoch(); }

bool AccountStore::exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool AccountStore::open(const QString &path, QString *error)
{
    QMutexLocker lock(&m_lock);
    // Created owner-only before SQLite sees it (its journal files take the same mode).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    ::close(fd);
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    const QByteArray walLimit = "PRAGMA journal_size_limit=" + QByteArray::number(kWalBytes);
    const bool ok =
        exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") && exec(walLimit.constData()) &&
        exec("PRAGMA wal_autocheckpoint=200") &&
        exec(
            "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, email TEXT UNIQUE NOT NULL,"
            " nickname TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL)") &&
        exec(
            "CREATE TABLE IF NOT EXISTS tokens(hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL,"
            " expires INTEGER NOT NULL)") &&
        exec(
            "CREATE TABLE IF NOT EXISTS codes(email TEXT PRIMARY KEY, hash BLOB NOT NULL,"
            " expires INTEGER NOT NULL, attempts INTEGER NOT NULL, validated INTEGER NOT NULL)") &&
        exec(
            "CREATE TABLE IF NOT EXISTS files(id TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
            " name TEXT NOT NULL, created INTEGER NOT NULL)") &&
        exec(
            "CREATE TABLE IF NOT EXISTS records(user_id INTEGER NOT NULL, kind TEXT NOT NULL,"
            " config_type TEXT NOT NULL, file_id TEXT NOT NULL, updated INTEGER NOT NULL,"
            " PRIMARY KEY(user_id, kind, config_type))") &&
        exec(
            "CREATE TABLE IF NOT EXISTS hits(id INTEGER PRIMARY KEY, received INTEGER NOT NULL,"
            " type TEXT NOT NULL, body TEXT NOT NULL, user_agent TEXT NOT NULL)") &&
        exec(
            "CREATE TABLE IF NOT EXISTS counters(key TEXT PRIMARY KEY, window_start INTEGER NOT NULL,"
            " count INTEGER NOT NULL, wait_until INTEGER NOT NULL)");
    if (!ok) {
        *error = QStringLiteral("cannot set up %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    // Databases from before archive sizes were kept: their archives count as empty.
    exec("ALTER TABLE files ADD COLUMN size INTEGER NOT NULL DEFAULT 0");
    Statement bytes(m_db,
                    "SELECT COALESCE(SUM(LENGTH(CAST(body AS BLOB)) + LENGTH(CAST(user_agent AS BLOB))), 0) FROM hits");
    m_hitBytes = bytes.row() ? bytes.integer(0) : 0;
    return true;
}

bool AccountStore::isEmail(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s\\p{Cc}\\p{Cf}]+@[^@\\s\\p{Cc}\\p{Cf}]+$"));
    return text.size() <= 254 && re.match(text).hasMatch();
}

QByteArray AccountStore::hashPassword(const QString &password, const QByteArray &salt, int iterations) const
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kHashBytes);
}

bool AccountStore::setHash(qint64 account, const QByteArray &salt, const QByteArray &hash, int iterations)
{
    Statement s(m_db, "UPDATE users SET salt=?, hash=?, iterations=? WHERE id=?");
    return s.bind(1, salt).bind(2, hash).bind(3, qint64(iterations)).bind(4, account).run();
}

AccountStore::Secret AccountStore::secretOf(const QString &emailKey)
{
    Statement s(m_db, "SELECT id, nickname, salt, hash, iterations FROM users WHERE email=?");
    s.bind(1, emailKey);
    Secret out;
    if (s.row())
        out = {s.integer(0), s.text(1), s.blob(2), s.blob(3), int(s.integer(4))};
    return out;
}

bool AccountStore::matches(const Secret &s, const QString &password) const
{
    if (!s.id || s.iterations < 1) {
        // No such account: the same work as for one, so the answer takes as long.
        static const QByteArray salt(kSaltBytes, 'x');
        hashPassword(password, salt, qMax(1, m_options.hashIterations));
        return false;
    }
    return hashPassword(password, s.salt, s.iterations) == s.hash;
}

// --- abuse counters

qint64 AccountStore::waitOf(const QString &key)
{
    Statement s(m_db, "SELECT wait_until FROM counters WHERE key=?");
    s.bind(1, key);
    return s.row() ? qMax<qint64>(0, s.integer(0) - now()) : 0;
}

int AccountStore::countOf(const QString &key, qint64 windowSecs)
{
    Statement s(m_db, "SELECT count FROM counters WHERE key=? AND window_start>?");
    s.bind(1, key).bind(2, now() - windowSecs);
    return s.row() ? int(s.integer(0)) : 0;
}

int AccountStore::bump(const QString &key, qint64 windowSecs)
{
    const int n = countOf(key, windowSecs) + 1;
    // A new window starts with the first count in it.
    if (n == 1) {
        Statement fresh(m_db,
                        "INSERT OR REPLACE INTO counters(key, window_start, count, wait_until) VALUES(?, ?, 1, 0)");
        fresh.bind(1, key).bind(2, now()).run();
    } else {
        Statement more(m_db, "UPDATE counters SET count=? WHERE key=?");
        more.bind(1, qint64(n)).bind(2, key).run();
    }
    wrote();
    return n;
}

void AccountStore::lockFor(const QString &key, qint64 secs)
{
    Statement s(m_db, "UPDATE counters SET wait_until=? WHERE key=?");
    s.bind(1, now() + secs).bind(2, key).run();
}

void AccountStore::clearCounter(const QString &key)
{
    Statement s(m_db, "DELETE FROM counters WHERE key=?");
    s.bind(1, key).run();
}

namespace {
// 2, 4, 8 ... seconds for each failure past the free ones.
qint64 waitAfter(int failures, int free, qint64 maxSecs)
{
    const int over = failures - free;
    if (over <= 0)
        return 0;
    return over >= 20 ? maxSecs : qMin<qint64>(maxSecs, qint64(1) << over);
}
} // namespace

bool AccountStore::loginBlocked(const QString &emailKey, const QString &client)
{
    return waitOf(QStringLiteral("login-e:") + emailKey) > 0 || waitOf(QStringLiteral("login-a:") + client) > 0;
}

void AccountStore::loginFailed(const QString &emailKey, const QString &client)
{
    const Limits &l = m_options.limits;
    const QString e = QStringLiteral("login-e:") + emailKey;
    const QString a = QStringLiteral("login-a:") + client;
    lockFor(e, waitAfter(bump(e, l.loginWindowSecs), l.freeLoginFailures, l.maxWaitSecs));
    lockFor(a, waitAfter(bump(a, l.loginWindowSecs), l.freeAddressLoginFailures, l.maxWaitSecs));
}

bool AccountStore::codeChecksBlocked(const QString &emailKey, const QString &client)
{
    const Limits &l = m_options.limits;
    return countOf(QStringLiteral("code-e:") + emailKey, kDay) >= l.wrongCodesPerEmail ||
           countOf(QStringLiteral("code-a:") + client, kHour) >= l.wrongCodesPerAddress;
}

void AccountStore::codeFailed(const QString &emailKey, const QString &client)
{
    bump(QStringLiteral("code-e:") + emailKey, kDay);
    bump(QStringLiteral("code-a:") + client, kHour);
}

void AccountStore::wrote()
{
    if (++m_writes % kMaintainEvery)
        return;
    const qint64 t = now();
    Statement tokens(m_db, "DELETE FROM tokens WHERE expires<=?");
    tokens.bind(1, t).run();
    Statement codes(m_db, "DELETE FROM codes WHERE expires<=?");
    codes.bind(1, t).run();
    Statement counters(m_db, "DELETE FROM counters WHERE window_start<=? AND wait_until<=?");
    counters.bind(1, t - 2 * kDay).bind(2, t).run();
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// --- accounts

AccountStore::Result AccountStore::registerAccount(const QString &nickname, const QString &email,
                                                   const QString &password, const QString &rePassword,
                                                   const QString &client)
{
    if (!isEmail(email))
        return fail(ServiceCode::BadEmail, QStringLiteral("not an e-mail address"));
    if (nickname.trimmed().isEmpty() || nickname.size() > kMaxNickname)
        return fail(ServiceCode::NicknameLength, QStringLiteral("the nickname has 1 to 7 characters"));
    if (password != rePassword)
        return fail(ServiceCode::PasswordsDiffer, QStringLiteral("the passwords differ"));
    if (!passwordLengthOk(password))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    {
        QMutexLocker lock(&m_lock);
        const QString key = QStringLiteral("register-a:") + client;
        if (countOf(key, kHour) >= m_options.limits.registrationsPerAddressHour)
            return tooMany();
        bump(key, kHour);
    }
    // The hash first, outside the lock; a known address costs the same.
    const QByteArray salt = randomBytes(kSaltBytes);
    const int iterations = qMax(1, m_options.hashIterations);
    const QByteArray hash = hashPassword(password, salt, iterations);
    QMutexLocker lock(&m_lock);
    Statement s(m_db, "INSERT OR IGNORE INTO users(email, nickname, salt, hash, iterations) VALUES(?, ?, ?, ?, ?)");
    if (!s.bind(1, key(email)).bind(2, nickname).bind(3, salt).bind(4, hash).bind(5, qint64(iterations)).run())
        return internal();
    wrote();
    // An address with an account answers like a new one: the answer must not
    // tell who has an account. Nothing of that account changes.
    return {ServiceCode::Ok, kRegistered, {}, sqlite3_changes(m_db) == 0 ? QStringLiteral("exists") : QString()};
}

AccountStore::Result AccountStore::login(const QString &email, const QString &password, const QString &client)
{
    const QString emailKey = key(email);
    Secret secret;
    {
        QMutexLocker lock(&m_lock);
        if (loginBlocked(emailKey, client))
            return tooMany();
        secret = secretOf(emailKey);
    }
    const bool right = matches(secret, password);
    QMutexLocker lock(&m_lock);
    if (!right) {
        loginFailed(emailKey, client);
        return fail(ServiceCode::WrongLogin, QStringLiteral("wrong e-mail address or password"));
    }
    clearCounter(QStringLiteral("login-e:") + emailKey);
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    Statement t(m_db, "INSERT INTO tokens(hash, user_id, expires) VALUES(?, ?, ?)");
    if (!t.bind(1, sha256(token)).bind(2, secret.id).bind(3, now() + m_options.tokenLifetimeSecs).run())
        return internal();
    wrote();
    return {ServiceCode::Ok, QStringLiteral("logged in"), token, secret.nickname};
}

void AccountStore::logout(const QString &token)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db, "DELETE FROM tokens WHERE hash=?");
    s.bind(1, sha256(token)).run();
}

qint64 AccountStore::accountOf(const QString &token)
{
    if (token.isEmpty() || token.size() > 256)
        return 0;
    QMutexLocker lock(&m_lock);
    const qint64 t = now();
    Statement s(m_db, "SELECT user_id, expires FROM tokens WHERE hash=? AND expires>?");
    s.bind(1, sha256(token)).bind(2, t);
    if (!s.row())
        return 0;
    const qint64 account = s.integer(0);
    // Renewed while in use, written at most twice per lifetime.
    if (s.integer(1) - t < m_options.tokenLifetimeSecs / 2) {
        Statement renew(m_db, "UPDATE tokens SET expires=? WHERE hash=?");
        renew.bind(1, t + m_options.tokenLifetimeSecs).bind(2, sha256(token)).run();
    }
    return account;
}

QString AccountStore::emailOf(qint64 account)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db, "SELECT email FROM users WHERE id=?");
    s.bind(1, account);
    return s.row() ? s.text(0) : QString();
}

AccountStore::Result AccountStore::updatePassword(const QString &token, const QString &email, const QString &password,
                                                  const QString &rePassword, const QString &client)
{
    const qint64 account = accountOf(token);
    if (!account || emailOf(account) != key(email))
        return fail(ServiceCode::NotLoggedIn, QStringLiteral("not logged in to this account"));
    if (!passwordLengthOk(rePassword))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    const QString emailKey = key(email);
    Secret secret;
    {
        QMutexLocker lock(&m_lock);
        if (loginBlocked(emailKey, client))
            return tooMany();
        secret = secretOf(emailKey);
    }
    // The current password is asked for: a token alone does not change it.
    if (!matches(secret, password)) {
        QMutexLocker lock(&m_lock);
        loginFailed(emailKey, client);
        return fail(ServiceCode::CurrentPasswordWrong, QStringLiteral("the current password is wrong"));
    }
    const QByteArray salt = randomBytes(kSaltBytes);
    const int iterations = qMax(1, m_options.hashIterations);
    const QByteArray hash = hashPassword(rePassword, salt, iterations);
    QMutexLocker lock(&m_lock);
    if (!setHash(account, salt, hash, iterations))
        return internal();
    // Other sessions of the account end with the old password.
    Statement s(m_db, "DELETE FROM tokens WHERE user_id=? AND hash<>?");
    s.bind(1, account).bind(2, sha256(token)).run();
    wrote();
    return {ServiceCode::Ok, QStringLiteral("password changed"), {}, {}};
}

AccountStore::Result AccountStore::findPassword(const QString &email, const QString &client)
{
    if (!isEmail(email))
        return fail(ServiceCode::BadEmail, QStringLiteral("not an e-mail address"));
    const QString emailKey = key(email);
    QMutexLocker lock(&m_lock);
    const Limits &l = m_options.limits;
    const QString e = QStringLiteral("find-e:") + emailKey;
    const QString a = QStringLiteral("find-a:") + client;
    if (countOf(e, kHour) >= l.codeRequestsPerEmail || countOf(a, kHour) >= l.codeRequestsPerAddress)
        return tooMany();
    bump(e, kHour);
    bump(a, kHour);
    // Known or not, the same answer; only a known address gets a code.
    if (!secretOf(emailKey).id)
        return {ServiceCode::Ok, kCodeSent, {}, {}};
    // Each request sends a new code; one confirmed earlier ends with it.
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    Statement s(m_db, "INSERT OR REPLACE INTO codes(email, hash, expires, attempts, validated) VALUES(?, ?, ?, 0, 0)");
    if (!s.bind(1, emailKey).bind(2, sha256(code)).bind(3, now() + m_options.codeLifetimeSecs).run())
        return internal();
    wrote();
    return {ServiceCode::Ok, kCodeSent, code, {}};
}

AccountStore::Result AccountStore::validateCode(const QString &email, const QString &code, const QString &client)
{
    const QString emailKey = key(email);
    QMutexLocker lock(&m_lock);
    if (codeChecksBlocked(emailKey, client))
        return tooMany();
    Statement c(m_db, "SELECT hash, attempts FROM codes WHERE email=? AND expires>?");
    c.bind(1, emailKey).bind(2, now());
    if (!c.row()) {
        codeFailed(emailKey, client);
        return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
    }
    if (c.blob(0) != sha256(code.trimmed())) {
        codeFailed(emailKey, client);
        if (c.integer(1) + 1 >= m_options.maxCodeAttempts) {
            Statement d(m_db, "DELETE FROM codes WHERE email=?");
            d.bind(1, emailKey).run();
            return fail(ServiceCode::CodeUsedUp, QStringLiteral("too many wrong codes; ask for a new one"));
        }
        Statement a(m_db, "UPDATE codes SET attempts=attempts+1 WHERE email=?");
        a.bind(1, emailKey).run();
        return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
    }
    Statement v(m_db, "UPDATE codes SET validated=1 WHERE email=?");
    if (!v.bind(1, emailKey).run())
        return internal();
    return {ServiceCode::Ok, QStringLiteral("code confirmed"), {}, {}};
}

AccountStore::Result AccountStore::newPassword(const QString &email, const QString &code, const QString &password,
                                               const QString &client)
{
    if (!passwordLengthOk(password))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    const QString emailKey = key(email);
    qint64 account = 0;
    {
        QMutexLocker lock(&m_lock);
        if (codeChecksBlocked(emailKey, client))
            return tooMany();
        Statement c(m_db, "SELECT hash FROM codes WHERE email=? AND expires>?");
        c.bind(1, emailKey).bind(2, now());
        const bool match = c.row() && c.blob(0) == sha256(code.trimmed());
        Statement d(m_db, "DELETE FROM codes WHERE email=?");
        // A code serves one attempt here: a wrong one ends it, and the next request sends a new one.
        d.bind(1, emailKey).run();
        if (!match) {
            codeFailed(emailKey, client);
            return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
        }
        account = secretOf(emailKey).id;
        if (!account)
            return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
        clearCounter(QStringLiteral("login-e:") + emailKey);
    }
    const QByteArray salt = randomBytes(kSaltBytes);
    const int iterations = qMax(1, m_options.hashIterations);
    const QByteArray hash = hashPassword(password, salt, iterations);
    QMutexLocker lock(&m_lock);
    if (!setHash(account, salt, hash, iterations))
        return internal();
    Statement t(m_db, "DELETE FROM tokens WHERE user_id=?");
    t.bind(1, account).run();
    wrote();
    return {ServiceCode::Ok, QStringLiteral("password changed"), {}, {}};
}

// --- archives

void AccountStore::dropFiles(const QStringList &ids)
{
    for (const QString &id : ids) {
        Statement d(m_db, "DELETE FROM files WHERE id=?");
        d.bind(1, id).run();
    }
}

AccountStore::Result AccountStore::prepareUpload(qint64 account, const QString &name, qint64 size, QStringList *dropped)
{
    QMutexLocker lock(&m_lock);
    // An earlier upload of this name that was never bound is replaced by this one.
    Statement stale(m_db,
                    "SELECT id FROM files WHERE user_id=? AND name=?"
                    " AND id NOT IN (SELECT file_id FROM records WHERE user_id=?)");
    stale.bind(1, account).bind(2, name).bind(3, account);
    QStringList ids;
    while (stale.row())
        ids << stale.text(0);
    dropFiles(ids);
    *dropped << ids;
    Statement used(m_db, "SELECT COALESCE(SUM(size), 0) FROM files WHERE user_id=?");
    used.bind(1, account);
    const qint64 bytes = used.row() ? used.integer(0) : 0;
    if (bytes + size > m_options.quotaBytes)
        return fail(ServiceCode::QuotaFull, QStringLiteral("this account's backups would not fit its quota"));
    return {ServiceCode::Ok, QString(), {}, {}};
}

bool AccountStore::addFile(const QString &id, qint64 account, const QString &name, qint64 size)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db, "INSERT INTO files(id, user_id, name, created, size) VALUES(?, ?, ?, ?, ?)");
    const bool ok = s.bind(1, id).bind(2, account).bind(3, name).bind(4, now()).bind(5, size).run();
    wrote();
    return ok;
}

QString AccountStore::fileName(const QString &id, qint64 account)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db, "SELECT name, user_id FROM files WHERE id=?");
    s.bind(1, id);
    if (!s.row() || (account && s.integer(1) != account))
        return {};
    return s.text(0);
}

bool AccountStore::saveRecord(qint64 account, const QString &kind, const QString &configType, const QString &fileId,
                              QStringList *dropped)
{
    QMutexLocker lock(&m_lock);
    Statement old(m_db, "SELECT file_id FROM records WHERE user_id=? AND kind=? AND config_type=?");
    old.bind(1, account).bind(2, kind).bind(3, configType);
    const QString previous = old.row() ? old.text(0) : QString();
    if (previous.isEmpty()) {
        Statement count(m_db, "SELECT COUNT(*) FROM records WHERE user_id=?");
        count.bind(1, account);
        if (count.row() && count.integer(0) >= m_options.maxRecords)
            return false;
    }
    Statement s(m_db,
                "INSERT OR REPLACE INTO records(user_id, kind, config_type, file_id, updated) VALUES(?, ?, ?, ?, ?)");
    if (!s.bind(1, account).bind(2, kind).bind(3, configType).bind(4, fileId).bind(5, now()).run())
        return false;
    wrote();
    if (previous.isEmpty() || previous == fileId)
        return true;
    // The archive it replaces goes, unless another record still holds it.
    Statement held(m_db, "SELECT 1 FROM records WHERE file_id=?");
    held.bind(1, previous);
    if (!held.row()) {
        dropFiles({previous});
        *dropped << previous;
    }
    return true;
}

QString AccountStore::record(qint64 account, const QString &kind, const QString &configType)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db, "SELECT file_id FROM records WHERE user_id=? AND kind=? AND config_type=?");
    s.bind(1, account).bind(2, kind).bind(3, configType);
    return s.row() ? s.text(0) : QString();
}

// --- usage statistics

AccountStore::HitResult AccountStore::addHit(const QString &type, const QString &body, const QString &userAgent,
                                             qint64 keep, qint64 keepBytes, const QString &client)
{
    QMutexLocker lock(&m_lock);
    const QString limitKey = QStringLiteral("hits-a:") + client;
    if (countOf(limitKey, 60) >= m_options.limits.hitsPerAddressMinute)
        return HitResult::Limited;
    bump(limitKey, 60);
    const QByteArray b = body.toUtf8(), ua = userAgent.toUtf8();
    Statement s(m_db, "INSERT INTO hits(received, type, body, user_agent) VALUES(?, ?, ?, ?)");
    if (!s.bind(1, now()).bind(2, type).bind(3, body).bind(4, userAgent).run())
        return HitResult::Failed;
    m_hitBytes += b.size() + ua.size();
    // Anyone may post hits: the table must not fill the disk, in rows or in bytes.
    // The oldest go first, their bytes taken off the running total.
    Statement rows(m_db, "SELECT MAX(id) - ? FROM hits");
    qint64 lastByCount = rows.bind(1, keep).row() ? rows.integer(0) : 0;
    while (true) {
        Statement oldest(m_db,
                         "SELECT id, LENGTH(CAST(body AS BLOB)) + LENGTH(CAST(user_agent AS BLOB)) FROM hits"
                         " ORDER BY id LIMIT 64");
        qint64 lastId = -1;
        while ((m_hitBytes > keepBytes || lastId < lastByCount) && oldest.row()) {
            if (oldest.integer(0) > lastByCount && m_hitBytes <= keepBytes)
                break;
            lastId = oldest.integer(0);
            m_hitBytes -= oldest.integer(1);
        }
        if (lastId < 0)
            break;
        Statement d(m_db, "DELETE FROM hits WHERE id<=?");
        if (!d.bind(1, lastId).run())
            return HitResult::Failed;
        if (m_hitBytes <= keepBytes && lastId >= lastByCount)
            break;
    }
    wrote();
    return HitResult::Stored;
}

QList<AccountStore::Hit> AccountStore::hits(int limit)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db,
                "SELECT received, type, body, user_agent FROM"
                " (SELECT * FROM hits ORDER BY id DESC LIMIT ?) ORDER BY id");
    s.bind(1, qint64(limit));
    QList<Hit> out;
    while (s.row())
        out.append({s.integer(0), s.text(1), s.text(2), s.text(3)});
    return out;
}
