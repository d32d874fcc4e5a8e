#include "service/accountstore.h"

#include "service/servicecodes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlite3.h>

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
} // namespace

AccountStore::AccountStore(const Options &options) : m_options(options) {}

AccountStore::~AccountStore() { sqlite3_close(m_db); }

qint64 AccountStore::now() const { return m_options.now ? m_options.now() : QDateTime::currentSecsSinceEpoch(); }

bool AccountStore::exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool AccountStore::open(const QString &path, QString *error)
{
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    const bool ok =
        exec("PRAGMA journal_mode=WAL") &&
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
            " type TEXT NOT NULL, body TEXT NOT NULL, user_agent TEXT NOT NULL)");
    if (!ok)
        *error = QStringLiteral("cannot set up %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(m_db)));
    return ok;
}

bool AccountStore::isEmail(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    return text.size() <= 254 && re.match(text).hasMatch();
}

QByteArray AccountStore::hashPassword(const QString &password, const QByteArray &salt, int iterations) const
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kHashBytes);
}

bool AccountStore::setPassword(qint64 account, const QString &password)
{
    const QByteArray salt = randomBytes(kSaltBytes);
    const int iterations = qMax(1, m_options.hashIterations);
    Statement s(m_db, "UPDATE users SET salt=?, hash=?, iterations=? WHERE id=?");
    return s.bind(1, salt)
        .bind(2, hashPassword(password, salt, iterations))
        .bind(3, qint64(iterations))
        .bind(4, account)
        .run();
}

AccountStore::Result AccountStore::registerAccount(const QString &nickname, const QString &email,
                                                   const QString &password, const QString &rePassword)
{
    if (!isEmail(email))
        return fail(ServiceCode::BadEmail, QStringLiteral("not an e-mail address"));
    if (nickname.trimmed().isEmpty() || nickname.size() > kMaxNickname)
        return fail(ServiceCode::NicknameLength, QStringLiteral("the nickname has 1 to 7 characters"));
    if (password != rePassword)
        return fail(ServiceCode::PasswordsDiffer, QStringLiteral("the passwords differ"));
    if (!passwordLengthOk(password))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    Statement s(m_db, "INSERT OR IGNORE INTO users(email, nickname, salt, hash, iterations) VALUES(?, ?, '', '', 0)");
    if (!s.bind(1, key(email)).bind(2, nickname).run())
        return internal();
    if (sqlite3_changes(m_db) == 0)
        return fail(ServiceCode::EmailTaken, QStringLiteral("this e-mail address has an account already"));
    if (!setPassword(sqlite3_last_insert_rowid(m_db), password))
        return internal();
    return {ServiceCode::Ok, QStringLiteral("registered"), {}, {}};
}

AccountStore::Result AccountStore::login(const QString &email, const QString &password)
{
    Statement s(m_db, "SELECT id, nickname, salt, hash, iterations FROM users WHERE email=?");
    s.bind(1, key(email));
    const Result wrong = fail(ServiceCode::WrongLogin, QStringLiteral("wrong e-mail address or password"));
    if (!s.row())
        return wrong;
    const qint64 id = s.integer(0);
    const QString nickname = s.text(1);
    const int iterations = int(s.integer(4));
    if (iterations < 1 || hashPassword(password, s.blob(2), iterations) != s.blob(3))
        return wrong;
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    Statement t(m_db, "INSERT INTO tokens(hash, user_id, expires) VALUES(?, ?, ?)");
    if (!t.bind(1, sha256(token)).bind(2, id).bind(3, now() + m_options.tokenLifetimeSecs).run())
        return internal();
    return {ServiceCode::Ok, QStringLiteral("logged in"), token, nickname};
}

qint64 AccountStore::accountOf(const QString &token)
{
    if (token.isEmpty() || token.size() > 256)
        return 0;
    Statement s(m_db, "SELECT user_id FROM tokens WHERE hash=? AND expires>?");
    s.bind(1, sha256(token)).bind(2, now());
    return s.row() ? s.integer(0) : 0;
}

QString AccountStore::emailOf(qint64 account)
{
    Statement s(m_db, "SELECT email FROM users WHERE id=?");
    s.bind(1, account);
    return s.row() ? s.text(0) : QString();
}

AccountStore::Result AccountStore::updatePassword(const QString &token, const QString &email, const QString &password,
                                                  const QString &rePassword)
{
    const qint64 account = accountOf(token);
    if (!account || emailOf(account) != key(email))
        return fail(ServiceCode::NotLoggedIn, QStringLiteral("not logged in to this account"));
    if (password != rePassword)
        return fail(ServiceCode::PasswordsDiffer, QStringLiteral("the passwords differ"));
    if (!passwordLengthOk(password))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    if (!setPassword(account, password))
        return internal();
    // Other sessions of the account end with the old password.
    Statement s(m_db, "DELETE FROM tokens WHERE user_id=? AND hash<>?");
    s.bind(1, account).bind(2, sha256(token)).run();
    return {ServiceCode::Ok, QStringLiteral("password changed"), {}, {}};
}

AccountStore::Result AccountStore::findPassword(const QString &email)
{
    Statement u(m_db, "SELECT id FROM users WHERE email=?");
    u.bind(1, key(email));
    if (!u.row())
        return fail(ServiceCode::NoAccount, QStringLiteral("no account has this e-mail address"));
    Statement c(m_db, "SELECT validated FROM codes WHERE email=? AND expires>?");
    c.bind(1, key(email)).bind(2, now());
    if (c.row() && c.integer(0))
        return {ServiceCode::CodeConfirmed,
                QStringLiteral("the code sent earlier is confirmed; set the new password"),
                {},
                {}};
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    Statement s(m_db, "INSERT OR REPLACE INTO codes(email, hash, expires, attempts, validated) VALUES(?, ?, ?, 0, 0)");
    if (!s.bind(1, key(email)).bind(2, sha256(code)).bind(3, now() + m_options.codeLifetimeSecs).run())
        return internal();
    return {ServiceCode::Ok, QStringLiteral("a verification code was sent"), code, {}};
}

AccountStore::Result AccountStore::validateCode(const QString &email, const QString &code)
{
    Statement c(m_db, "SELECT hash, attempts FROM codes WHERE email=? AND expires>?");
    c.bind(1, key(email)).bind(2, now());
    if (!c.row())
        return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
    if (c.blob(0) != sha256(code.trimmed())) {
        if (c.integer(1) + 1 >= m_options.maxCodeAttempts) {
            Statement d(m_db, "DELETE FROM codes WHERE email=?");
            d.bind(1, key(email)).run();
            return fail(ServiceCode::CodeUsedUp, QStringLiteral("too many wrong codes; ask for a new one"));
        }
        Statement a(m_db, "UPDATE codes SET attempts=attempts+1 WHERE email=?");
        a.bind(1, key(email)).run();
        return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
    }
    Statement v(m_db, "UPDATE codes SET validated=1 WHERE email=?");
    if (!v.bind(1, key(email)).run())
        return internal();
    return {ServiceCode::Ok, QStringLiteral("code confirmed"), {}, {}};
}

AccountStore::Result AccountStore::newPassword(const QString &email, const QString &code, const QString &password)
{
    if (!passwordLengthOk(password))
        return fail(ServiceCode::PasswordLength, QStringLiteral("the password has 6 to 16 characters"));
    Statement c(m_db, "SELECT hash FROM codes WHERE email=? AND expires>?");
    c.bind(1, key(email)).bind(2, now());
    const bool match = c.row() && c.blob(0) == sha256(code.trimmed());
    Statement d(m_db, "DELETE FROM codes WHERE email=?");
    // A code serves one attempt here: a wrong one ends it, and the next request sends a new one.
    d.bind(1, key(email)).run();
    if (!match)
        return fail(ServiceCode::WrongCode, QStringLiteral("wrong or expired verification code"));
    Statement u(m_db, "SELECT id FROM users WHERE email=?");
    u.bind(1, key(email));
    if (!u.row())
        return fail(ServiceCode::NoAccount, QStringLiteral("no account has this e-mail address"));
    const qint64 account = u.integer(0);
    if (!setPassword(account, password))
        return internal();
    Statement t(m_db, "DELETE FROM tokens WHERE user_id=?");
    t.bind(1, account).run();
    return {ServiceCode::Ok, QStringLiteral("password changed"), {}, {}};
}

bool AccountStore::addFile(const QString &id, qint64 account, const QString &name)
{
    Statement s(m_db, "INSERT INTO files(id, user_id, name, created) VALUES(?, ?, ?, ?)");
    return s.bind(1, id).bind(2, account).bind(3, name).bind(4, now()).run();
}

QString AccountStore::fileName(const QString &id, qint64 account)
{
    Statement s(m_db, "SELECT name, user_id FROM files WHERE id=?");
    s.bind(1, id);
    if (!s.row() || (account && s.integer(1) != account))
        return {};
    return s.text(0);
}

bool AccountStore::saveRecord(qint64 account, const QString &kind, const QString &configType, const QString &fileId)
{
    Statement s(m_db,
                "INSERT OR REPLACE INTO records(user_id, kind, config_type, file_id, updated) VALUES(?, ?, ?, ?, ?)");
    return s.bind(1, account).bind(2, kind).bind(3, configType).bind(4, fileId).bind(5, now()).run();
}

QString AccountStore::record(qint64 account, const QString &kind, const QString &configType)
{
    Statement s(m_db, "SELECT file_id FROM records WHERE user_id=? AND kind=? AND config_type=?");
    s.bind(1, account).bind(2, kind).bind(3, configType);
    return s.row() ? s.text(0) : QString();
}

bool AccountStore::addHit(const QString &type, const QString &body, const QString &userAgent, qint64 keep)
{
    Statement s(m_db, "INSERT INTO hits(received, type, body, user_agent) VALUES(?, ?, ?, ?)");
    if (!s.bind(1, now()).bind(2, type).bind(3, body).bind(4, userAgent).run())
        return false;
    // Anyone may post hits: the table must not fill the disk.
    Statement trim(m_db, "DELETE FROM hits WHERE id <= (SELECT MAX(id) FROM hits) - ?");
    return trim.bind(1, keep).run();
}

QList<AccountStore::Hit> AccountStore::hits(int limit)
{
    Statement s(m_db,
                "SELECT received, type, body, user_agent FROM"
                " (SELECT * FROM hits ORDER BY id DESC LIMIT ?) ORDER BY id");
    s.bind(1, qint64(limit));
    QList<Hit> out;
    while (s.row())
        out.append({s.integer(0), s.text(1), s.text(2), s.text(3)});
    return out;
}
