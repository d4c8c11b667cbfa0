#pragma once

#include "storedialect.h"

#include <QSqlDatabase>
#include <QSqlError>

// A write transaction that takes the database's write lock when it begins,
// so that what it reads (the last audit row, a failure count) cannot change
// under it before it commits: two writers on one file take turns. It is
// rolled back unless committed.
//
// It waits at most maxWaitMs for another writer to finish; a negative value
// keeps the connection's own busy time-out (SQLite) or lock_timeout
// (PostgreSQL). SQLite is told with BEGIN
// IMMEDIATE and PRAGMA busy_timeout, which is restored when the transaction
// ends; PostgreSQL with the dialect's advisory lock and lock_timeout, which
// end with the transaction.
class StoreTransaction
{
public:
    StoreTransaction(QSqlDatabase &db, const StoreDialect &dialect, int maxWaitMs = -1);
    ~StoreTransaction();

    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;

    bool isActive() const { return m_active; }
    // Every statement of the transaction must be finished first.
    bool commit();
    void rollback();
    // Why beginning or committing failed.
    QSqlError lastError() const { return m_error; }

private:
    void restoreTimeout();
    bool takeServerLock(const StoreDialect &dialect, int maxWaitMs);

    QSqlDatabase &m_db;
    bool m_active = false;
    int m_previousTimeout = -1;
    QSqlError m_error;
};
