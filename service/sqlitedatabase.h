#pragma once
// The store's database in one SQLite file: the default, for one instance on
// one machine. Created owner-only, in write-ahead-log mode with the log cut
// back after each checkpoint.
#include "service/storedatabase.h"

struct sqlite3;

class SqliteDatabase : public StoreDatabase
{
public:
    explicit SqliteDatabase(const QString &path);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    bool open(QString *error) override;
    std::unique_ptr<StoreQuery> prepare(const char *sql) override;
    bool begin() override;
    bool commit() override;
    void rollback() override;
    void tidy() override;
    QString lastError() const override;

private:
    bool exec(const char *sql);
    bool upgrade(QString *error);

    QString m_path;
    sqlite3 *m_db = nullptr;
};
