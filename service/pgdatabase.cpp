/*
 * Implements the store's database interface on PostgreSQL through libpq. PgDatabase holds one
 * connection, reconnects it when it has dropped outside a transaction, and caches server-side
 * prepared statements keyed by their SQL text. Each prepare() hands out a PgQuery that binds up to
 * 32 parameters, executes the prepared statement and steps through its rows. open() connects and
 * then upgrade() applies every schema step above the stored version, one transaction per step,
 * under an advisory lock so that only one instance changes the schema at a time.
 */
#include "service/pgdatabase.h"

#include <libpq-fe.h>

#include <vector>

namespace {
// Held while the schema is created or upgraded: one instance does it, the others wait.
constexpr qint64 kSchemaLock = 0x6b787376; // "kxsv"

// Parameters are numbered from 1. The first row() executes the statement lazily, and its result
// lasts until the next execution or destruction.
class PgQuery : public StoreQuery
{
public:
    PgQuery(PGconn *conn, QByteArray name) : m_conn(conn), m_name(std::move(name)) {}
    ~PgQuery() override { PQclear(m_result); }
    PgQuery(const PgQuery &) = delete;
    PgQuery &operator=(const PgQuery &) = delete;

    // Text goes as UTF-8 and integers as decimal digits, both in text format (0).
    void bindText(int i, const QString &v) override { set(i, v.toUtf8(), 0); }
    // Binary, so bytes need no escaping.
    void bindBlob(int i, const QByteArray &v) override { set(i, v, 1); }
    void bindInteger(int i, qint64 v) override { set(i, QByteArray::number(v), 0); }
    // For two result rows, m_row goes from -1 to 0 (true), then to 1 (true); the third call finds
    // 2 >= 2 and returns false. A failed or non-query execution also returns false, and it is not
    // retried because m_result is no longer null.
    bool row() override
    {
        if (!m_result && !execute())
            return false;
        if (PQresultStatus(m_result) != PGRES_TUPLES_OK || m_row + 1 >= PQntuples(m_result))
            return false;
        ++m_row;
        return true;
    }
    // Executes again on every call. PQcmdTuples gives an empty string for commands that report no
    // count, which is taken as 0 changes.
    bool run() override
    {
        if (!execute())
            return false;
        const char *n = PQcmdTuples(m_result);
        m_changes = n && *n ? QByteArray(n).toLongLong() : 0;
        return true;
    }
    qint64 changes() const override { return m_changes; }
    qint64 integer(int c) const override { return QByteArray(value(c)).toLongLong(); }
    QString text(int c) const override { return QString::fromUtf8(value(c), PQgetlength(m_result, m_row, c)); }
    QByteArray blob(int c) const override
    {
        // Text results give bytea as "\x" and hex digits.
        const QByteArray v(value(c), PQgetlength(m_result, m_row, c));
        // Results are requested in text format, so bytea arrives hex-escaped. For example,
        // "\x0a1b" becomes the two bytes 0x0a and 0x1b. Anything else yields an empty array.
        return v.startsWith("\\x") ? QByteArray::fromHex(v.mid(2)) : QByteArray();
    }

private:
    // Indices outside 1..32 are dropped without notice. Binding index 3 first grows both vectors
    // to three entries, so unbound slots are sent as empty text values.
    void set(int i, const QByteArray &v, int format)
    {
        if (i < 1 || i > 32)
            return;
        if (int(m_values.size()) < i) {
            m_values.resize(size_t(i));
            m_formats.resize(size_t(i), 0);
        }
        m_values[size_t(i - 1)] = v;
        m_formats[size_t(i - 1)] = format;
    }
    // The parameter count passed is the highest index bound. The pointers into m_values stay valid
    // for the call because nothing modifies the vector meanwhile. Resetting m_row lets row() start
    // again at the first row.
    bool execute()
    {
        PQclear(m_result);
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const QByteArray &v : m_values) {
            values.push_back(v.constData());
            lengths.push_back(int(v.size()));
        }
        m_result = PQexecPrepared(m_conn, m_name.constData(), int(values.size()), values.data(), lengths.data(),
                                  m_formats.data(), 0);
        m_row = -1;
        const ExecStatusType status = PQresultStatus(m_result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    // Valid only after row() has returned true, since m_row is -1 before that.
    const char *value(int c) const { return PQgetvalue(m_result, m_row, c); }

    PGconn *m_conn;
    QByteArray m_name;
    std::vector<QByteArray> m_values;
    std::vector<int> m_formats;
    PGresult *m_result = nullptr;
    int m_row = -1;
    qint64 m_changes = 0;
};

// Each step takes the schema from the version before it to its own number.
const char *const kSteps[][10] = {
    {"CREATE TABLE users(id BIGSERIAL PRIMARY KEY, email TEXT UNIQUE NOT NULL, nickname TEXT NOT NULL,"
     " salt BYTEA NOT NULL, hash BYTEA NOT NULL, iterations INTEGER NOT NULL)",
     "CREATE TABLE tokens(hash BYTEA PRIMARY KEY, user_id BIGINT NOT NULL, expires BIGINT NOT NULL)",
     "CREATE INDEX tokens_user ON tokens(user_id)",
     "CREATE TABLE codes(email TEXT PRIMARY KEY, hash BYTEA NOT NULL, expires BIGINT NOT NULL,"
     " attempts INTEGER NOT NULL, validated INTEGER NOT NULL)",
     "CREATE TABLE files(id TEXT PRIMARY KEY, user_id BIGINT NOT NULL, name TEXT NOT NULL,"
     " created BIGINT NOT NULL, size BIGINT NOT NULL DEFAULT 0)",
     "CREATE TABLE records(user_id BIGINT NOT NULL, kind TEXT NOT NULL, config_type TEXT NOT NULL,"
     " file_id TEXT NOT NULL, updated BIGINT NOT NULL, PRIMARY KEY(user_id, kind, config_type))",
     "CREATE TABLE hits(id BIGSERIAL PRIMARY KEY, received BIGINT NOT NULL, type TEXT NOT NULL,"
     " body TEXT NOT NULL, user_agent TEXT NOT NULL, bytes BIGINT NOT NULL DEFAULT 0)",
     "CREATE TABLE counters(key TEXT PRIMARY KEY, window_start BIGINT NOT NULL, count INTEGER NOT NULL,"
     " wait_until BIGINT NOT NULL)",
     "CREATE TABLE totals(name TEXT PRIMARY KEY, value BIGINT NOT NULL)",
     "INSERT INTO totals(name, value) VALUES('hit_bytes', 0)"},
};
} // namespace

// Only keeps the connection string. Connecting waits for open() or the first prepare().
PgDatabase::PgDatabase(const QString &conninfo) : m_conninfo(conninfo) {}

PgDatabase::~PgDatabase() { PQfinish(m_conn); }

bool PgDatabase::isUrl(const QString &text)
{
    return text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
}

// trimmed() removes the newline that ends libpq's messages.
QString PgDatabase::lastError() const
{
    return m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("not connected");
}

// For statements without parameters. The result is discarded and only the success of its status is
// reported.
bool PgDatabase::exec(const char *sql)
{
    PGresult *r = PQexec(m_conn, sql);
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Inside a transaction it refuses to reconnect, since the transaction's work would be lost with
// the old session. The prepared-statement cache is cleared because prepared statements belong to a
// session. Raising client_min_messages keeps NOTICE messages, such as the one from CREATE TABLE IF
// NOT EXISTS, off the client.
bool PgDatabase::ensureConnected()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return true;
    if (m_inTransaction)
        return false;
    if (m_conn)
        PQreset(m_conn);
    else
        m_conn = PQconnectdb(m_conninfo.toUtf8().constData());
    m_prepared.clear();
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    exec("SET client_min_messages=warning");
    return true;
}

bool PgDatabase::open(QString *error)
{
    if (!ensureConnected()) {
        // The connection string may hold a password: only libpq's reason is told.
        *error = QStringLiteral("cannot connect to the database: %1").arg(lastError());
        return false;
    }
    return upgrade(error);
}

// The advisory lock belongs to the session and blocks until any other holder releases it, so every
// return after taking it unlocks first. The error text is only filled in on failure, so it is
// expected to be empty on entry.
bool PgDatabase::upgrade(QString *error)
{
    const QByteArray lock = "SELECT pg_advisory_lock(" + QByteArray::number(kSchemaLock) + ")";
    const QByteArray unlock = "SELECT pg_advisory_unlock(" + QByteArray::number(kSchemaLock) + ")";
    if (!exec(lock.constData())) {
        *error = QStringLiteral("cannot lock the database's schema: %1").arg(lastError());
        return false;
    }
    bool ok = exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    qint64 version = 0;
    if (ok) {
        auto q = prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        ok = q && q->row();
        if (ok)
            version = q->integer(0);
    }
    // The number of steps known here, currently 1. A stored version above it means the schema is
    // unknown to this code.
    const qint64 known = qint64(sizeof kSteps / sizeof kSteps[0]);
    if (ok && version > known) {
        *error = QStringLiteral("the database was written by a newer kxservice (schema %1)").arg(version);
        exec(unlock.constData());
        return false;
    }
    // A fresh database at version 0 runs step 0 and records version 1. A database already at 1
    // runs no step. A failure sets ok to false, which ends the loop.
    for (qint64 step = version; ok && step < known; ++step) {
        ok = begin();
        // Each step holds at most 10 statements. The first null slot ends it.
        for (size_t i = 0; ok && i < sizeof kSteps[0] / sizeof kSteps[0][0] && kSteps[step][i]; ++i)
            ok = exec(kSteps[step][i]);
        auto mark = ok ? prepare("INSERT INTO schema_version(version) VALUES($1)") : nullptr;
        if (mark) {
            mark->bindInteger(1, step + 1);
            ok = mark->run();
        }
        // The version row is committed in the same transaction as the step's statements, so a step
        // is either recorded together with its tables or not at all.
        ok = ok && mark && commit();
        if (!ok) {
            *error = QStringLiteral("cannot upgrade the database to schema %1: %2").arg(step + 1).arg(lastError());
            rollback();
        }
    }
    if (!ok && error->isEmpty())
        *error = QStringLiteral("cannot set up the database: %1").arg(lastError());
    exec(unlock.constData());
    return ok;
}

// Statements are named kx0, kx1 and so on from the cache size. A failed prepare is not cached, so
// it is tried again on the next call. After a reconnect the names start again at kx0 in the new
// session.
std::unique_ptr<StoreQuery> PgDatabase::prepare(const char *sql)
{
    if (!ensureConnected())
        return nullptr;
    const QByteArray key(sql);
    auto it = m_prepared.constFind(key);
    if (it == m_prepared.constEnd()) {
        const QByteArray name = "kx" + QByteArray::number(m_prepared.size());
        PGresult *r = PQprepare(m_conn, name.constData(), sql, 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            return nullptr;
        it = m_prepared.insert(key, name);
    }
    return std::make_unique<PgQuery>(m_conn, it.value());
}

bool PgDatabase::begin()
{
    if (!ensureConnected())
        return false;
    // The flag is set only when BEGIN succeeds. It is what stops ensureConnected from reconnecting
    // in the middle of a transaction.
    m_inTransaction = exec("BEGIN");
    return m_inTransaction;
}

bool PgDatabase::commit()
{
    // Clearing the flag before COMMIT leaves the connection free to reconnect even if the commit
    // fails.
    m_inTransaction = false;
    // A transaction a failed statement ended answers COMMIT with "ROLLBACK".
    PGresult *r = PQexec(m_conn, "COMMIT");
    // A transaction aborted by a failed statement answers COMMIT with status "ROLLBACK", so that
    // case counts as a failure as well.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK && qstrcmp(PQcmdStatus(r), "COMMIT") == 0;
    PQclear(r);
    return ok;
}

void PgDatabase::rollback()
{
    // The ROLLBACK result is ignored. On a lost connection the exec simply fails.
    m_inTransaction = false;
    exec("ROLLBACK");
}

// The server's autovacuum gives space back; nothing to do here.
void PgDatabase::tidy() {}
