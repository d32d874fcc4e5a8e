/*
 * Keeps the service's data in one StoreDatabase: accounts, login sessions, password-reset codes,
 * abuse counters, backup archive bookkeeping and posted usage hits. Passwords are stored as salted
 * PBKDF2-SHA256 hashes. Session tokens and reset codes go back to the caller in clear, but only
 * their SHA-256 is stored. Abuse limits are rows in a counters table keyed by a prefix plus an
 * e-mail key or client address; bump counts within a window and lockFor turns the count into a
 * wait. Writes are grouped with the nested Transaction helper, and the costly hashing runs outside
 * m_lock, so several methods lock, release and lock again.
 */
#include "service/accountstore.h"

#include "service/servicecodes.h"
#include "service/storedatabase.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
// Password and nickname bounds count QString characters (UTF-16 units); salts are 16 random bytes
// and derived keys 32 bytes.
constexpr int kMinPassword = 6;
constexpr int kMaxPassword = 16;
constexpr int kMaxNickname = 7;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Draws whole 32-bit words from the system generator and cuts the tail: n = 6 takes two words (8
// bytes) and keeps 6, n = 16 takes exactly four.
QByteArray randomBytes(int n)
{
    QByteArray out;
    for (int i = 0; i < n; i += 4) {
        const quint32 word = QRandomGenerator::system()->generate();
        out.append(reinterpret_cast<const char *>(&word), int(sizeof word));
    }
    return out.left(n);
}

// Tokens and codes are looked up by hashing the presented text and comparing digests.
QByteArray sha256(const QString &text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }

// Normal form of an address, used for users.email and in counter keys, so "A@x " and "a@x" are one
// account.
QString key(const QString &email) { return email.trimmed().toLower(); }

// One prepared query, run once and let go when it goes out of scope.
class Statement
{
public:
    // A failed prepare leaves m_query null; the binds then do nothing and row(), run() and
    // changes() answer false or 0, so a chain is checked only at its end.
    Statement(StoreDatabase *db, const char *sql) : m_query(db->prepare(sql)) {}
    bool ok() const { return m_query != nullptr; }
    Statement &bind(int i, const QString &v)
    {
        if (m_query)
            m_query->bindText(i, v);
        return *this;
    }
    Statement &bind(int i, const QByteArray &v)
    {
        if (m_query)
            m_query->bindBlob(i, v);
        return *this;
    }
    Statement &bind(int i, qint64 v)
    {
        if (m_query)
            m_query->bindInteger(i, v);
        return *this;
    }
    // A row is there to read.
    bool row() { return m_query && m_query->row(); }
    // Ran to the end without an error.
    bool run() { return m_query && m_query->run(); }
    qint64 changes() const { return m_query ? m_query->changes() : 0; }
    // Callers read columns only after row() answered true.
    qint64 integer(int c) const { return m_query->integer(c); }
    QString text(int c) const { return m_query->text(c); }
    QByteArray blob(int c) const { return m_query->blob(c); }

private:
    std::unique_ptr<StoreQuery> m_query;
};

// A refusal carries only code and message; the last two fields stay empty.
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
// findPassword gives this text for known and unknown addresses alike.
const QString kCodeSent = QStringLiteral("if an account has this address, a verification code was sent to it");
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;
// wrote() purges stale rows once in this many recorded writes.
constexpr int kMaintainEvery = 256;
} // namespace

AccountStore::AccountStore(const Options &options) : m_options(options) {}

AccountStore::~AccountStore() = default;

// Options.now, when set, replaces the wall clock for every time stamp and window in this file.
qint64 AccountStore::now() const { return m_options.now ? m_options.now() : QDateTime::currentSecsSinceEpoch(); }

bool AccountStore::open(std::unique_ptr<StoreDatabase> database, QString *error)
{
    QMutexLocker lock(&m_lock);
    // m_db takes the database before open(), so after a failed open the store still holds it.
    m_db = std::move(database);
    if (!m_db->open(error))
        return false;
    return true;
}

bool AccountStore::isEmail(const QString &text)
{
    // One "@" with at least one character on each side and no whitespace, control or format
    // character: "a@b" passes, "a b@c" and "a@b@c" fail; over 254 characters fails before the
    // match.
    static const QRegularExpression re(QStringLiteral("^[^@\\s\\p{Cc}\\p{Cf}]+@[^@\\s\\p{Cc}\\p{Cf}]+$"));
    return text.size() <= 254 && re.match(text).hasMatch();
}

QByteArray AccountStore::hashPassword(const QString &password, const QByteArray &salt, int iterations) const
{
    // The iteration count is stored with each user row, so rows hashed under different settings
    // still verify.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kHashBytes);
}

bool AccountStore::setHash(qint64 account, const QByteArray &salt, const QByteArray &hash, int iterations)
{
    Statement s(m_db.get(), "UPDATE users SET salt=$1, hash=$2, iterations=$3 WHERE id=$4");
    return s.bind(1, salt).bind(2, hash).bind(3, qint64(iterations)).bind(4, account).run();
}

AccountStore::Secret AccountStore::secretOf(const QString &emailKey)
{
    // With no row, Secret stays default, and its zero id means "no account" for matches() and the
    // callers.
    Statement s(m_db.get(), "SELECT id, nickname, salt, hash, iterations FROM users WHERE email=$1");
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
        // The decoy uses the configured count, at least 1, and its result is thrown away.
        hashPassword(password, salt, qMax(1, m_options.hashIterations));
        return false;
    }
    // A stored row is checked with its own salt and count, so older hashes keep working after
    // hashIterations changes.
    return hashPassword(password, s.salt, s.iterations) == s.hash;
}

// --- abuse counters

qint64 AccountStore::waitOf(const QString &key)
{
    Statement s(m_db.get(), "SELECT wait_until FROM counters WHERE key=$1");
    s.bind(1, key);
    // Remaining seconds of a wait; 0 when the key has no row or wait_until has passed.
    return s.row() ? qMax<qint64>(0, s.integer(0) - now()) : 0;
}

int AccountStore::countOf(const QString &key, qint64 windowSecs)
{
    // Only a window that started within the last windowSecs counts; an older one reads as 0 though
    // its row stays until bump restarts it or wrote() purges it.
    Statement s(m_db.get(), "SELECT count FROM counters WHERE key=$1 AND window_start>$2");
    s.bind(1, key).bind(2, now() - windowSecs);
    return s.row() ? int(s.integer(0)) : 0;
}

int AccountStore::bump(const QString &key, qint64 windowSecs)
{
    // One statement, so instances counting the same key at once each add theirs.
    // A new window starts with the first count in it.
    Statement s(m_db.get(),
                "INSERT INTO counters(key, window_start, count, wait_until) VALUES($1, $2, 1, 0)"
                " ON CONFLICT(key) DO UPDATE SET"
                " count=CASE WHEN counters.window_start>$3 THEN counters.count+1 ELSE 1 END,"
                " window_start=CASE WHEN counters.window_start>$3 THEN counters.window_start ELSE $2 END,"
                " wait_until=CASE WHEN counters.window_start>$3 THEN counters.wait_until ELSE 0 END"
                " RETURNING count");
    // e.g. window 3600 s: a row started 1000 s ago with count 3 becomes 4; one started 4000 s ago
    // is reset to count 1, start now, no wait.
    const qint64 t = now();
    // If no row comes back, the fresh-insert value 1 is assumed.
    const int n = s.bind(1, key).bind(2, t).bind(3, t - windowSecs).row() ? int(s.integer(0)) : 1;
    wrote();
    return n;
}

void AccountStore::lockFor(const QString &key, qint64 secs)
{
    Statement s(m_db.get(), "UPDATE counters SET wait_until=$1 WHERE key=$2");
    // secs 0 sets wait_until to now, which waitOf reads as no wait.
    s.bind(1, now() + secs).bind(2, key).run();
}

void AccountStore::clearCounter(const QString &key)
{
    Statement s(m_db.get(), "DELETE FROM counters WHERE key=$1");
    s.bind(1, key).run();
}

namespace {
// 2, 4, 8 ... seconds for each failure past the free ones.
qint64 waitAfter(int failures, int free, qint64 maxSecs)
{
    // e.g. free 5: failures 6, 7, 8 wait 2, 4, 8 s, each capped at maxSecs; from 20 over on,
    // maxSecs is taken without shifting.
    const int over = failures - free;
    if (over <= 0)
        return 0;
    return over >= 20 ? maxSecs : qMin<qint64>(maxSecs, qint64(1) << over);
}
} // namespace

bool AccountStore::loginBlocked(const QString &emailKey, const QString &client)
{
    // A wait on either the e-mail key or the client refuses the try; checking does not count as a
    // try.
    return waitOf(QStringLiteral("login-e:") + emailKey) > 0 || waitOf(QStringLiteral("login-a:") + client) > 0;
}

void AccountStore::loginFailed(const QString &emailKey, const QString &client)
{
    const Limits &l = m_options.limits;
    const QString e = QStringLiteral("login-e:") + emailKey;
    const QString a = QStringLiteral("login-a:") + client;
    // Each failure bumps both counters and sets each wait from its new count; the two keys have
    // separate free allowances but share the window and the cap.
    lockFor(e, waitAfter(bump(e, l.loginWindowSecs), l.freeLoginFailures, l.maxWaitSecs));
    lockFor(a, waitAfter(bump(a, l.loginWindowSecs), l.freeAddressLoginFailures, l.maxWaitSecs));
}

bool AccountStore::codeChecksBlocked(const QString &emailKey, const QString &client)
{
    const Limits &l = m_options.limits;
    // No growing wait here: once wrong codes reach the limit within a day per e-mail key, or
    // within an hour per client, checks are refused until that window restarts.
    return countOf(QStringLiteral("code-e:") + emailKey, kDay) >= l.wrongCodesPerEmail ||
           countOf(QStringLiteral("code-a:") + client, kHour) >= l.wrongCodesPerAddress;
}

void AccountStore::codeFailed(const QString &emailKey, const QString &client)
{
    // Only failures are counted; a right code adds nothing.
    bump(QStringLiteral("code-e:") + emailKey, kDay);
    bump(QStringLiteral("code-a:") + client, kHour);
}

AccountStore::Transaction::Transaction(AccountStore &store) : m_store(store)
{
    // Only the outermost Transaction begins; nested ones share it. If begin fails, m_open stays
    // false and commit() answers false.
    if (m_store.m_depth++ == 0)
        m_open = m_store.m_db->begin();
}

AccountStore::Transaction::~Transaction()
{
    // The outermost one rolls back on scope exit unless commit() ran, so an early return inside
    // leaves no partial write.
    if (--m_store.m_depth == 0 && m_open)
        m_store.m_db->rollback();
}

bool AccountStore::Transaction::commit()
{
    // A nested commit does nothing and answers true; the outer one decides, and its rollback also
    // undoes the nested work.
    if (m_store.m_depth != 1)
        return true;
    const bool ok = m_open && m_store.m_db->commit();
    if (!ok && m_open)
        m_store.m_db->rollback();
    // Cleared whether or not the commit worked, so the destructor does not roll back again.
    m_open = false;
    // A tidy that wrote() postponed during the transaction runs only after a successful commit.
    if (ok && m_store.m_tidyDue) {
        m_store.m_tidyDue = false;
        m_store.m_db->tidy();
    }
    return ok;
}

void AccountStore::wrote()
{
    // 255 of every 256 calls return here.
    if (++m_writes % kMaintainEvery)
        return;
    const qint64 t = now();
    Statement tokens(m_db.get(), "DELETE FROM tokens WHERE expires<=$1");
    tokens.bind(1, t).run();
    Statement codes(m_db.get(), "DELETE FROM codes WHERE expires<=$1");
    codes.bind(1, t).run();
    // Counters go once their window started over two days ago and no wait is pending.
    Statement counters(m_db.get(), "DELETE FROM counters WHERE window_start<=$1 AND wait_until<=$2");
    counters.bind(1, t - 2 * kDay).bind(2, t).run();
    // Inside a transaction the tidy is only flagged; Transaction::commit runs it.
    if (m_depth)
        m_tidyDue = true;
    else
        m_db->tidy();
}

// --- accounts

AccountStore::Result AccountStore::registerAccount(const QString &nickname, const QString &email,
                                                   const QString &password, const QString &rePassword,
                                                   const QString &client)
{
    // The checks run in this order and the first failure answers, all before any database work.
    if (!isEmail(email))
        return fail(ServiceCode::BadEmail, QStringLiteral("not an e-mail address"));
    // The nickname needs a non-blank character and at most 7 characters, counted before trimming.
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
        // Every request that passes validation counts against the client's hourly registrations,
        // whether or not the insert later adds a row.
        bump(key, kHour);
    }
    // The hash first, outside the lock; a known address costs the same.
    const QByteArray salt = randomBytes(kSaltBytes);
    // The count is clamped to at least 1 and stored with the row.
    const int iterations = qMax(1, m_options.hashIterations);
    const QByteArray hash = hashPassword(password, salt, iterations);
    QMutexLocker lock(&m_lock);
    Statement s(m_db.get(),
                "INSERT INTO users(email, nickname, salt, hash, iterations) VALUES($1, $2, $3, $4, $5)"
                " ON CONFLICT DO NOTHING");
    // An existing address makes the insert add nothing rather than fail, so run() still succeeds.
    if (!s.bind(1, key(email)).bind(2, nickname).bind(3, salt).bind(4, hash).bind(5, qint64(iterations)).run())
        return internal();
    // Code and message match either way; only the fourth field reads "exists" when no row was
    // added.
    wrote();
    // An address with an account answers like a new one: the answer must not
    // tell who has an account. Nothing of that account changes.
    return {ServiceCode::Ok, kRegistered, {}, s.changes() == 0 ? QStringLiteral("exists") : QString()};
}

AccountStore::PasswordCheck AccountStore::checkPassword(const QString &emailKey, const QString &password,
                                                        const QString &client, Secret *secret)
{
    {
        // The wait check and secret read happen under the lock; the PBKDF2 run after it does not
        // hold the lock.
        QMutexLocker lock(&m_lock);
        if (loginBlocked(emailKey, client))
            return PasswordCheck::Blocked;
        *secret = secretOf(emailKey);
    }
    if (matches(*secret, password))
        return PasswordCheck::Right;
    // A wrong password is recorded as a login failure in its own transaction; a right one leaves
    // the counters unchanged.
    QMutexLocker lock(&m_lock);
    Transaction transaction(*this);
    loginFailed(emailKey, client);
    transaction.commit();
    return PasswordCheck::Wrong;
}

AccountStore::Result AccountStore::login(const QString &email, const QString &password, const QString &client)
{
    const QString emailKey = key(email);
    Secret secret;
    switch (checkPassword(emailKey, password, client, &secret)) {
    case PasswordCheck::Blocked:
        return tooMany();
    case PasswordCheck::Wrong:
        return fail(ServiceCode::WrongLogin, QStringLiteral("wrong e-mail address or password"));
    case PasswordCheck::Right:
        break;
    }
    QMutexLocker lock(&m_lock);
    Transaction transaction(*this);
    // A success clears only the e-mail counter; the client counter keeps its count until its
    // window passes.
    clearCounter(QStringLiteral("login-e:") + emailKey);
    // 32 random bytes as 64 hex characters.
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    Statement t(m_db.get(), "INSERT INTO tokens(hash, user_id, expires) VALUES($1, $2, $3)");
    // If the insert or the commit fails the answer is internal(), and the cleared counter is
    // restored by the rollback.
    if (!t.bind(1, sha256(token)).bind(2, secret.id).bind(3, now() + m_options.tokenLifetimeSecs).run() ||
        !transaction.commit())
        return internal();
    wrote();
    return {ServiceCode::Ok, QStringLiteral("logged in"), token, secret.nickname};
}

void AccountStore::logout(const QString &token)
{
    QMutexLocker lock(&m_lock);
    // An unknown or already deleted token deletes nothing.
    Statement s(m_db.get(), "DELETE FROM tokens WHERE hash=$1");
    s.bind(1, sha256(token)).run();
}

qint64 AccountStore::accountOf(const QString &token)
{
    // Empty or over-long tokens answer 0 without hashing or a query.
    if (token.isEmpty() || token.size() > 256)
        return 0;
    QMutexLocker lock(&m_lock);
    const qint64 t = now();
    Statement s(m_db.get(), "SELECT user_id, expires FROM tokens WHERE hash=$1 AND expires>$2");
    s.bind(1, sha256(token)).bind(2, t);
    if (!s.row())
        return 0;
    const qint64 account = s.integer(0);
    // Renewed while in use, written at most twice per lifetime.
    if (s.integer(1) - t < m_options.tokenLifetimeSecs / 2) {
        Statement renew(m_db.get(), "UPDATE tokens SET expires=$1 WHERE hash=$2");
        renew.bind(1, t + m_options.tokenLifetimeSecs).bind(2, sha256(token)).run();
    }
    return account;
}

QString AccountStore::emailOf(qint64 account)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db.get(), "SELECT email FROM users WHERE id=$1");
    s.bind(1, account);
    // Answers the stored key form, or empty for no such account.
    return s.row() ? s.text(0) : QString();
}

AccountStore::Result AccountStore::updatePassword(const QString &token, const QString &email, const QString &password,
                                                  const QString &rePassword, const QString &client)
{
    // The token must be live, and its account's stored address must equal the key form of email.
    const qint64 account = accountOf(token);
    if (!account || emailOf(account) != key(email))
        return fail(ServiceCode::NotLoggedIn, QStringLiteral("not logged in to this account"));
    // Here password is the current one and rePassword the new one; only the new one's length is
    // checked.
    if (!passwordLengthOk(rePassword))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    // The current password is asked for: a token alone does not change it.
    Secret secret;
    // A wrong current password counts as a login failure, so guesses here meet the same waits as
    // at login.
    switch (checkPassword(key(email), password, client, &secret)) {
    case PasswordCheck::Blocked:
        return tooMany();
    case PasswordCheck::Wrong:
        return fail(ServiceCode::CurrentPasswordWrong, QStringLiteral("the current password is wrong"));
    case PasswordCheck::Right:
        break;
    }
    const QByteArray salt = randomBytes(kSaltBytes);
    const int iterations = qMax(1, m_options.hashIterations);
    const QByteArray hash = hashPassword(rePassword, salt, iterations);
    QMutexLocker lock(&m_lock);
    Transaction transaction(*this);
    if (!setHash(account, salt, hash, iterations))
        return internal();
    // Other sessions of the account end with the old password.
    Statement s(m_db.get(), "DELETE FROM tokens WHERE user_id=$1 AND hash<>$2");
    // Removes the account's other tokens; the one used for this call stays valid.
    if (!s.bind(1, account).bind(2, sha256(token)).run() || !transaction.commit())
        return internal();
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
    // Requests are limited per e-mail key and per client each hour, and counted before it is known
    // whether the address has an account.
    if (countOf(e, kHour) >= l.codeRequestsPerEmail || countOf(a, kHour) >= l.codeRequestsPerAddress)
        return tooMany();
    Transaction transaction(*this);
    bump(e, kHour);
    bump(a, kHour);
    // Known or not, the same answer; only a known address gets a code.
    if (!secretOf(emailKey).id)
        return transaction.commit() ? Result{ServiceCode::Ok, kCodeSent, {}, {}} : internal();
    // Each request sends a new code; one confirmed earlier ends with it.
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // The code is six digits, zero-padded (bounded giving 42 sends "000042"); the upsert replaces
    // an earlier code and resets its attempts and confirmation.
    Statement s(m_db.get(),
                "INSERT INTO codes(email, hash, expires, attempts, validated) VALUES($1, $2, $3, 0, 0)"
                " ON CONFLICT(email) DO UPDATE SET hash=excluded.hash, expires=excluded.expires, attempts=0,"
                " validated=0");
    if (!s.bind(1, emailKey).bind(2, sha256(code)).bind(3, now() + m_options.codeLifetimeSecs).run() ||
        !transaction.commit())
        return internal();
    wrote();
    // The code goes back to the caller in the third field.
    return {ServiceCode::Ok, kCodeSent, code, {}};
}

AccountStore::Result AccountStore::validateCode(const QString &email, const QString &code, const QString &client)
{
    const QString emailKey = key(email);
    QMutexLocker lock(&m_lock);
    // A refused check answers before any code is read.
    if (codeChecksBlocked(emailKey, client))
        return tooMany();
    Transaction transaction(*this);
    Statement c(m_db.get(), "SELECT hash, attempts FROM codes WHERE email=$1 AND expires>$2");
    c.bind(1, emailKey).bind(2, now());
    // No live code counts as a wrong code, so unknown addresses use up tries too.
    if (!c.row()) {
        codeFailed(emailKey, client);
        transaction.commit();
        return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
    }
    // The input is trimmed before hashing, so surrounding blanks do not make a right code wrong.
    if (c.blob(0) != sha256(code.trimmed())) {
        codeFailed(emailKey, client);
        // e.g. maxCodeAttempts 5: with 4 wrong tries stored, the fifth deletes the code and
        // answers CodeUsedUp instead of WrongCode.
        if (c.integer(1) + 1 >= m_options.maxCodeAttempts) {
            Statement d(m_db.get(), "DELETE FROM codes WHERE email=$1");
            d.bind(1, emailKey).run();
            transaction.commit();
            return fail(ServiceCode::CodeUsedUp, QStringLiteral("too many wrong codes; ask for a new one"));
        }
        Statement a(m_db.get(), "UPDATE codes SET attempts=attempts+1 WHERE email=$1");
        a.bind(1, emailKey).run();
        transaction.commit();
        return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
    }
    // The confirmed code stays in the table until it expires or newPassword deletes it.
    Statement v(m_db.get(), "UPDATE codes SET validated=1 WHERE email=$1");
    if (!v.bind(1, emailKey).run() || !transaction.commit())
        return internal();
    return {ServiceCode::Ok, QStringLiteral("code confirmed"), {}, {}};
}

AccountStore::Result AccountStore::newPassword(const QString &email, const QString &code, const QString &password,
                                               const QString &client)
{
    // Checked first, so a too-short password spends neither the code nor a count.
    if (!passwordLengthOk(password))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    const QString emailKey = key(email);
    qint64 account = 0;
    {
        QMutexLocker lock(&m_lock);
        if (codeChecksBlocked(emailKey, client))
            return tooMany();
        Transaction transaction(*this);
        Statement c(m_db.get(), "SELECT hash FROM codes WHERE email=$1 AND expires>$2");
        c.bind(1, emailKey).bind(2, now());
        // The code must be live and equal the trimmed input.
        const bool match = c.row() && c.blob(0) == sha256(code.trimmed());
        Statement d(m_db.get(), "DELETE FROM codes WHERE email=$1");
        // A code serves one attempt here: a wrong one ends it, and the next request sends a new one.
        d.bind(1, emailKey).run();
        if (!match) {
            codeFailed(emailKey, client);
            transaction.commit();
            return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
        }
        account = secretOf(emailKey).id;
        // An address whose account is gone gets the same answer as a wrong code.
        if (!account) {
            transaction.commit();
            return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
        }
        // A reset lifts the e-mail's login wait so the new password works at once; the client
        // counter stays.
        clearCounter(QStringLiteral("login-e:") + emailKey);
        if (!transaction.commit())
            return internal();
    }
    // The code is already spent and committed; a failure from here on answers internal() with the
    // code gone.
    const QByteArray salt = randomBytes(kSaltBytes);
    const int iterations = qMax(1, m_options.hashIterations);
    const QByteArray hash = hashPassword(password, salt, iterations);
    QMutexLocker lock(&m_lock);
    Transaction transaction(*this);
    if (!setHash(account, salt, hash, iterations))
        return internal();
    // Every session of the account ends, unlike updatePassword, which keeps the caller's.
    Statement t(m_db.get(), "DELETE FROM tokens WHERE user_id=$1");
    if (!t.bind(1, account).run() || !transaction.commit())
        return internal();
    wrote();
    return {ServiceCode::Ok, QStringLiteral("password changed"), {}, {}};
}

// --- archives

void AccountStore::dropFiles(const QStringList &ids)
{
    // Removes the files rows only; callers report the ids through their dropped list.
    for (const QString &id : ids) {
        Statement d(m_db.get(), "DELETE FROM files WHERE id=$1");
        d.bind(1, id).run();
    }
}

AccountStore::Result AccountStore::prepareUpload(qint64 account, const QString &name, qint64 size, QStringList *dropped)
{
    QMutexLocker lock(&m_lock);
    Transaction transaction(*this);
    // An earlier upload of this name that was never bound is replaced by this one.
    Statement stale(m_db.get(),
                    "SELECT id FROM files WHERE user_id=$1 AND name=$2"
                    " AND id NOT IN (SELECT file_id FROM records WHERE user_id=$3)");
    stale.bind(1, account).bind(2, name).bind(3, account);
    QStringList ids;
    while (stale.row())
        ids << stale.text(0);
    // Stale rows are removed and committed even when the quota check below refuses.
    dropFiles(ids);
    if (!transaction.commit())
        return internal();
    *dropped << ids;
    // Summed after the stale rows are gone, so a replaced upload does not count against the new
    // one.
    Statement used(m_db.get(), "SELECT COALESCE(SUM(size), 0) FROM files WHERE user_id=$1");
    used.bind(1, account);
    const qint64 bytes = used.row() ? used.integer(0) : 0;
    // e.g. quota 1000 and 900 used: size 100 fits exactly, size 101 answers QuotaFull.
    if (bytes + size > m_options.quotaBytes)
        return fail(ServiceCode::QuotaFull, QStringLiteral("this account's backups would not fit its quota"));
    return {ServiceCode::Ok, QString(), {}, {}};
}

bool AccountStore::addFile(const QString &id, qint64 account, const QString &name, qint64 size)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db.get(), "INSERT INTO files(id, user_id, name, created, size) VALUES($1, $2, $3, $4, $5)");
    // No transaction here; wrote() counts even a failed insert.
    const bool ok = s.bind(1, id).bind(2, account).bind(3, name).bind(4, now()).bind(5, size).run();
    wrote();
    return ok;
}

QString AccountStore::fileName(const QString &id, qint64 account)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db.get(), "SELECT name, user_id FROM files WHERE id=$1");
    s.bind(1, id);
    // account 0 skips the owner check; otherwise another owner's file reads as missing.
    if (!s.row() || (account && s.integer(1) != account))
        return {};
    return s.text(0);
}

bool AccountStore::saveRecord(qint64 account, const QString &kind, const QString &configType, const QString &fileId,
                              QStringList *dropped)
{
    QMutexLocker lock(&m_lock);
    Transaction transaction(*this);
    Statement old(m_db.get(), "SELECT file_id FROM records WHERE user_id=$1 AND kind=$2 AND config_type=$3");
    old.bind(1, account).bind(2, kind).bind(3, configType);
    // An empty previous means the (kind, config type) pair is new to the account; only then does
    // maxRecords apply, so replacing never hits it.
    const QString previous = old.row() ? old.text(0) : QString();
    if (previous.isEmpty()) {
        Statement count(m_db.get(), "SELECT COUNT(*) FROM records WHERE user_id=$1");
        count.bind(1, account);
        // At the limit the return leaves the transaction to roll back.
        if (count.row() && count.integer(0) >= m_options.maxRecords)
            return false;
    }
    Statement s(m_db.get(),
                "INSERT INTO records(user_id, kind, config_type, file_id, updated) VALUES($1, $2, $3, $4, $5)"
                " ON CONFLICT(user_id, kind, config_type) DO UPDATE SET file_id=excluded.file_id,"
                " updated=excluded.updated");
    if (!s.bind(1, account).bind(2, kind).bind(3, configType).bind(4, fileId).bind(5, now()).run())
        return false;
    wrote();
    // With nothing replaced, or the same file again, no archive is dropped.
    if (previous.isEmpty() || previous == fileId)
        return transaction.commit();
    // The archive it replaces goes, unless another record still holds it.
    Statement held(m_db.get(), "SELECT 1 FROM records WHERE file_id=$1");
    held.bind(1, previous);
    const bool drop = !held.row();
    if (drop)
        dropFiles({previous});
    if (!transaction.commit())
        return false;
    // dropped gets the id only after the commit, so a rollback never reports a file as gone.
    if (drop)
        *dropped << previous;
    return true;
}

QString AccountStore::record(qint64 account, const QString &kind, const QString &configType)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db.get(), "SELECT file_id FROM records WHERE user_id=$1 AND kind=$2 AND config_type=$3");
    s.bind(1, account).bind(2, kind).bind(3, configType);
    return s.row() ? s.text(0) : QString();
}

// --- usage statistics

AccountStore::HitResult AccountStore::addHit(const QString &type, const QString &body, const QString &userAgent,
                                             qint64 keep, qint64 keepBytes, const QString &client)
{
    QMutexLocker lock(&m_lock);
    const QString limitKey = QStringLiteral("hits-a:") + client;
    // At most hitsPerAddressMinute hits per client in a 60 s window; a refused hit writes nothing.
    if (countOf(limitKey, 60) >= m_options.limits.hitsPerAddressMinute)
        return HitResult::Limited;
    Transaction transaction(*this);
    bump(limitKey, 60);
    const QByteArray b = body.toUtf8(), ua = userAgent.toUtf8();
    Statement s(m_db.get(), "INSERT INTO hits(received, type, body, user_agent, bytes) VALUES($1, $2, $3, $4, $5)");
    // bytes is the UTF-8 size of body plus user agent; the same figure feeds the running total.
    if (!s.bind(1, now()).bind(2, type).bind(3, body).bind(4, userAgent).bind(5, qint64(b.size() + ua.size())).run())
        return HitResult::Failed;
    // Anyone may post hits: the table must not fill the disk, in rows or in bytes.
    // The oldest go first, their bytes taken off the running total, which is
    // kept with the hits (the row stays locked until commit: instances take turns).
    qint64 hitBytes = 0;
    {
        // Let go before the commit: SQLite commits no transaction with a write still open.
        Statement total(m_db.get(), "UPDATE totals SET value=value+$1 WHERE name='hit_bytes' RETURNING value");
        // Without a "hit_bytes" row in totals this answers Failed, and the rollback also undoes
        // the insert and the rate count.
        if (!total.bind(1, qint64(b.size() + ua.size())).row())
            return HitResult::Failed;
        hitBytes = total.integer(0);
    }
    Statement rows(m_db.get(), "SELECT MAX(id) - $1 FROM hits");
    // Ids up to MAX(id) - keep go by count: keep 1000 with newest id 1500 marks ids up to 500.
    // With fewer rows than keep, the mark lies below every id and only bytes decide.
    qint64 lastByCount = rows.bind(1, keep).row() ? rows.integer(0) : 0;
    while (true) {
        Statement oldest(m_db.get(), "SELECT id, bytes FROM hits ORDER BY id LIMIT 64");
        qint64 lastId = -1;
        // Takes rows oldest first while bytes exceed keepBytes or the mark is not reached; a row
        // past the mark stops it once bytes fit. e.g. keepBytes 10000, total 10300, 200-byte rows
        // past the mark: two go, leaving 9900.
        while ((hitBytes > keepBytes || lastId < lastByCount) && oldest.row()) {
            if (oldest.integer(0) > lastByCount && hitBytes <= keepBytes)
                break;
            lastId = oldest.integer(0);
            hitBytes -= oldest.integer(1);
        }
        // If no row was taken the loop ends; otherwise the rows taken go in one DELETE.
        if (lastId < 0)
            break;
        Statement d(m_db.get(), "DELETE FROM hits WHERE id<=$1");
        if (!d.bind(1, lastId).run())
            return HitResult::Failed;
        // Stops when both limits are met; otherwise the next batch of up to 64 is read.
        if (hitBytes <= keepBytes && lastId >= lastByCount)
            break;
    }
    // The total is written back less the deleted rows' bytes, in the same transaction as the
    // insert.
    Statement left(m_db.get(), "UPDATE totals SET value=$1 WHERE name='hit_bytes'");
    if (!left.bind(1, hitBytes).run())
        return HitResult::Failed;
    wrote();
    // Every Failed return above skips the commit, so the whole hit rolls back.
    return transaction.commit() ? HitResult::Stored : HitResult::Failed;
}

QList<AccountStore::Hit> AccountStore::hits(int limit)
{
    QMutexLocker lock(&m_lock);
    Statement s(m_db.get(),
                "SELECT received, type, body, user_agent FROM"
                " (SELECT * FROM hits ORDER BY id DESC LIMIT $1) AS latest ORDER BY id");
    // Takes the newest limit rows and returns them oldest first.
    s.bind(1, qint64(limit));
    QList<Hit> out;
    while (s.row())
        out.append({s.integer(0), s.text(1), s.text(2), s.text(3)});
    return out;
}
