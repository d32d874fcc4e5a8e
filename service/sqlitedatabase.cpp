#include "service/sqlitedatabase.h"

#include <QFile>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {
// The write-ahead log is cut back to this after each checkpoint.
constexpr qint64 kWalBytes = 1024 * 1024;

class SqliteQuery : public StoreQuery
{
public:
    SqliteQuery(sqlite3 *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) {}
    ~SqliteQuery() override { sqlite3_finalize(m_stmt); }
    SqliteQuery(const SqliteQuery &) = delete;
    SqliteQuery &operator=(const SqliteQuery &) = delete;

    void bindText(int i, const QString &v) override
    {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, u.constData(), u.size(), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const QByteArray &v) override
    {
        sqlite3_bind_blob(m_stmt, i, v.constData(), v.size(), SQLITE_TRANSIENT);
    }
    void bindInteger(int i, qint64 v) override { sqlite3_bind_int64(m_stmt, i, v); }
    bool row() override { return sqlite3_step(m_stmt) == SQLITE_ROW; }
    bool run() override
    {
        const bool done = sqlite3_step(m_stmt) == SQLITE_DONE;
        m_changes = done ? sqlite3_changes(m_db) : 0;
        return done;
    }
    qint64 changes() const override { return m_changes; }
    qint64 integer(int c) const override { return sqlite3_column_int64(m_stmt, c); }
    QString text(int c) const override
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c)),
                                 sqlite3_column_bytes(m_stmt, c));
    }
    QByteArray blob(int c) const override
    {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, c)), sqlite3_column_bytes(m_stmt, c));
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
    qint64 m_changes = 0;
};

// Each step takes the schema from the version before it to its own number.
// Step 1 is the schema from before versions were kept: its tables may already
// be there, from a database that has no version table yet.
const char *const kSteps[][8] = {
    {"CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, email TEXT UNIQUE NOT NULL,"
     " nickname TEXT NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL)",
     "CREATE TABLE IF NOT EXISTS tokens(hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL, expires INTEGER NOT NULL)",
     "CREATE TABLE IF NOT EXISTS codes(email TEXT PRIMARY KEY, hash BLOB NOT NULL,"
     " expires INTEGER NOT NULL, attempts INTEGER NOT NULL, validated INTEGER NOT NULL)",
     "CREATE TABLE IF NOT EXISTS files(id TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
     " name TEXT NOT NULL, created INTEGER NOT NULL)",
     "CREATE TABLE IF NOT EXISTS records(user_id INTEGER NOT NULL, kind TEXT NOT NULL,"
     " config_type TEXT NOT NULL, file_id TEXT NOT NULL, updated INTEGER NOT NULL,"
     " PRIMARY KEY(user_id, kind, config_type))",
     "CREATE TABLE IF NOT EXISTS hits(id INTEGER PRIMARY KEY, received INTEGER NOT NULL,"
     " type TEXT NOT NULL, body TEXT NOT NULL, user_agent TEXT NOT NULL)",
     "CREATE TABLE IF NOT EXISTS counters(key TEXT PRIMARY KEY, window_start INTEGER NOT NULL,"
     " count INTEGER NOT NULL, wait_until INTEGER NOT NULL)",
     nullptr},
    // Each hit's size kept with it, so the byte bound needs no engine's own length function.
    {"ALTER TABLE hits ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0",
     "UPDATE hits SET bytes=LENGTH(CAST(body AS BLOB)) + LENGTH(CAST(user_agent AS BLOB))",
     // Running sums the instances share (the bytes of the kept hits).
     "CREATE TABLE totals(name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
     "INSERT INTO totals(name, value) SELECT 'hit_bytes', COALESCE(SUM(bytes), 0) FROM hits", nullptr},
};
} // namespace

SqliteDatabase::SqliteDatabase(const QString &path) : m_path(path) {}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(m_db); }

bool SqliteDatabase::exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

QString SqliteDatabase::lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

bool SqliteDatabase::open(QString *error)
{
    // Created owner-only before SQLite sees it (its journal files take the same mode).
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1").arg(m_path);
        return false;
    }
    ::close(fd);
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_path, lastError());
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    const QByteArray walLimit = "PRAGMA journal_size_limit=" + QByteArray::number(kWalBytes);
    if (!(exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") && exec(walLimit.constData()) &&
          exec("PRAGMA wal_autocheckpoint=200") && upgrade(error))) {
        if (error->isEmpty())
            *error = QStringLiteral("cannot set up %1: %2").arg(m_path, lastError());
        return false;
    }
    return true;
}

bool SqliteDatabase::upgrade(QString *error)
{
    if (!exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)"))
        return false;
    qint64 version = 0;
    {
        auto q = prepare("SELECT MAX(version) FROM schema_version");
        if (q && q->row())
            version = q->integer(0);
    }
    const qint64 known = qint64(sizeof kSteps / sizeof kSteps[0]);
    if (version > known) {
        *error = QStringLiteral("%1 was written by a newer kxservice (schema %2)").arg(m_path).arg(version);
        return false;
    }
    for (qint64 step = version; step < known; ++step) {
        if (!exec("BEGIN IMMEDIATE"))
            return false;
        bool ok = true;
        for (const char *const *sql = kSteps[step]; ok && *sql; ++sql)
            ok = exec(*sql);
        // Databases from before archive sizes were kept: their archives count as empty.
        if (ok && step == 0)
            exec("ALTER TABLE files ADD COLUMN size INTEGER NOT NULL DEFAULT 0");
        auto mark = prepare("INSERT INTO schema_version(version) VALUES($1)");
        if (ok && mark) {
            mark->bindInteger(1, step + 1);
            ok = mark->run();
        }
        if (!ok || !mark || !exec("COMMIT")) {
            *error = QStringLiteral("cannot upgrade %1 to schema %2: %3").arg(m_path).arg(step + 1).arg(lastError());
            exec("ROLLBACK");
            return false;
        }
    }
    return true;
}

std::unique_ptr<StoreQuery> SqliteDatabase::prepare(const char *sql)
{
    // "$N" is SQLite's named parameter "$N"; "?N" is its numbered one, as the store means it.
    QByteArray text(sql);
    text.replace('$', '?');
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return std::make_unique<SqliteQuery>(m_db, stmt);
}

// Immediate: the write lock is taken at once, so two writers never deadlock upgrading a read.
bool SqliteDatabase::begin() { return exec("BEGIN IMMEDIATE"); }

bool SqliteDatabase::commit() { return exec("COMMIT"); }

void SqliteDatabase::rollback() { exec("ROLLBACK"); }

void SqliteDatabase::tidy() { exec("PRAGMA wal_checkpoint(TRUNCATE)"); }
