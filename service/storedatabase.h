#pragma once
// The database under kxservice's store, so the same rules (service/accountstore)
// run on the embedded SQLite file of one instance or on a database server that
// many instances share. The store writes every query once, with numbered
// parameters ($1, $2, ...) in the SQL both engines take; a back end owns its
// connection, its schema and how it keeps itself tidy.
//
// Not thread-safe: the store serialises its calls.
#include <QByteArray>
#include <QString>

#include <memory>

// One prepared query with its parameters, run once.
class StoreQuery
{
public:
    virtual ~StoreQuery() = default;
    virtual void bindText(int i, const QString &v) = 0;
    virtual void bindBlob(int i, const QByteArray &v) = 0;
    virtual void bindInteger(int i, qint64 v) = 0;
    // Runs it the first time; then steps on. A row is there to read.
    virtual bool row() = 0;
    // Ran to the end without an error.
    virtual bool run() = 0;
    // The rows the last run() inserted, changed or deleted.
    virtual qint64 changes() const = 0;
    virtual qint64 integer(int c) const = 0;
    virtual QString text(int c) const = 0;
    virtual QByteArray blob(int c) const = 0;
};

class StoreDatabase
{
public:
    virtual ~StoreDatabase() = default;
    // Connects and creates or upgrades the schema; false with a reason.
    virtual bool open(QString *error) = 0;
    // Null when the SQL cannot be prepared (the query then answers no row and fails to run).
    virtual std::unique_ptr<StoreQuery> prepare(const char *sql) = 0;
    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    // Now and then, outside a transaction: give back space the deleted rows held.
    virtual void tidy() = 0;
    // What the last failure said, for the log.
    virtual QString lastError() const = 0;
};
