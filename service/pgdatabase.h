#pragma once
// The store's database on a PostgreSQL server, through libpq: what lets
// several kxservice instances, on one machine or many, share accounts, tokens,
// codes, abuse counters and statistics. Every query is prepared once per
// connection; the schema is created and upgraded under an advisory lock, so
// instances starting together do not race.
#include "service/storedatabase.h"

#include <QHash>

struct pg_conn;

class PgDatabase : public StoreDatabase
{
public:
    // conninfo: a libpq connection string or URL ("postgresql://user@host/db").
    explicit PgDatabase(const QString &conninfo);
    ~PgDatabase() override;
    PgDatabase(const PgDatabase &) = delete;
    PgDatabase &operator=(const PgDatabase &) = delete;

    bool open(QString *error) override;
    std::unique_ptr<StoreQuery> prepare(const char *sql) override;
    bool begin() override;
    bool commit() override;
    void rollback() override;
    void tidy() override;
    QString lastError() const override;

    // Whether text names a PostgreSQL database rather than a file.
    static bool isUrl(const QString &text);

private:
    bool exec(const char *sql);
    bool upgrade(QString *error);
    // A lost connection is made again between transactions (its prepared queries with it).
    bool ensureConnected();

    QString m_conninfo;
    pg_conn *m_conn = nullptr;
    QHash<QByteArray, QByteArray> m_prepared; // SQL -> statement name on this connection
    bool m_inTransaction = false;
};
