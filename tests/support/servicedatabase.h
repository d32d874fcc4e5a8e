#pragma once
// Which database a test's kxservice keeps its state in. CTest runs the service
// tests twice: as they are (SQLite in the service's folder) and with
// KX_TEST_POSTGRES naming the throwaway cluster tests/support/pgcluster.sh
// started. There each service gets a schema of its own, so no test sees
// another's rows. Header only: just the tests that link the service include it.
#include <libpq-fe.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <atomic>

// Empty: SQLite (the service's default). Otherwise a postgresql:// address.
inline QString testServiceDatabase()
{
    const QByteArray base = qgetenv("KX_TEST_POSTGRES");
    if (base.isEmpty())
        return {};
    static std::atomic<int> next{0};
    const QByteArray schema =
        "kx_" + QByteArray::number(QCoreApplication::applicationPid()) + "_" + QByteArray::number(next++);
    PGconn *conn = PQconnectdb(base.constData());
    PGresult *r = PQexec(conn, ("CREATE SCHEMA " + schema).constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(conn);
    if (!ok)
        return QStringLiteral("postgresql://unreachable-test-cluster"); // the service's start says why
    return QString::fromUtf8(base + (base.contains('?') ? "&" : "?") + "options=-csearch_path%3D" + schema);
}

// Every row of the accounts, tokens and codes a PostgreSQL-backed service
// keeps, as text: what a copy of its database would show.
inline QByteArray testDatabaseRows(const QString &database)
{
    PGconn *conn = PQconnectdb(database.toUtf8().constData());
    PGresult *r = PQexec(conn,
                         "SELECT u::text FROM users u UNION ALL SELECT t::text FROM tokens t"
                         " UNION ALL SELECT c::text FROM codes c");
    QByteArray out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i)
            out += QByteArray(PQgetvalue(r, i, 0)) + '\n';
    }
    PQclear(r);
    PQfinish(conn);
    return out;
}
