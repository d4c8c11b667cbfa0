#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// Everything that differs between the database engines the store runs on,
// in one place: the tables' definitions, the statements that are written
// otherwise (the table "user" is quoted on PostgreSQL, where user is a
// reserved word; REPLACE is a delete and an insert there; rows keep their
// order through a column seq instead of SQLite's rowid; times are read and
// written as StoreTime text), how a write transaction takes the store's
// write lock, and how the schema is looked at. The SQLite statements are
// those the store has always run, character for character. Values are
// always bound.
class StoreDialect
{
public:
    enum class Engine { SQLite, PostgreSQL };

    explicit StoreDialect(Engine engine = Engine::SQLite) : m_engine(engine) {}

    Engine engine() const { return m_engine; }
    bool isPostgres() const { return m_engine == Engine::PostgreSQL; }

    // The table "user".
    const QString &createUserTable() const;
    const QString &probeUserColumns() const;
    // The names and levels of every account, in the table's order.
    const QString &selectNames() const;
    // Adds an account, refusing a name that is taken.
    const QString &insertUser() const;
    // Replaces an account or adds it, in order, inside one transaction; the
    // account then lists after all others.
    const QStringList &replaceUser() const;
    // Inserts only into a table without any row.
    const QString &seedUser() const;
    const QString &selectAnyRow() const;
    const QString &selectLogin() const;
    // Writes salt and password only over the row as it was verified.
    const QString &updatePassword() const;
    const QString &updateLevel() const;
    const QString &deleteUser() const;
    const QString &selectLevel() const;
    // What "user" is: one row with "table", "view" or another kind; none
    // when nothing of that name exists.
    const QString &selectUserKind() const;
    const QString &selectTriggers() const;
    // The columns of the primary key of "user".
    bool primaryKeyOfUser(QSqlDatabase &db, QStringList *columns, QSqlError *error) const;
    // Whether a table of the name exists (PostgreSQL only, where a failed
    // probe would end the transaction it runs in).
    const QString &selectTableExists() const;

    // The failed-login counts.
    const QString &createLoginAttemptTable() const;
    const QString &selectAttempt() const;
    const QString &upsertAttempt() const;
    const QString &selectLocks() const;

    // The audit trail.
    const QString &createAuditTable() const;

    // Write transactions. A transaction takes the store's write lock as it
    // begins: SQLite's BEGIN IMMEDIATE, a transaction-scoped advisory lock on
    // PostgreSQL. The wait for it is bounded in milliseconds.
    const QString &begin() const;
    // PostgreSQL only, run after begin: the wait, then the lock.
    QString setLockWait(int maxWaitMs) const;
    const QString &takeWriteLock() const;
    // Takes the lock only if it is free at once: one row, true when taken.
    const QString &tryWriteLock() const;
    // How long a statement waits for a lock unless told otherwise: SQLite's
    // busy time-out, which its driver sets; a PostgreSQL session's
    // lock_timeout, which sessionSetup sets.
    static constexpr int kDefaultLockWaitMs = 5000;

    // Records why a statement failed and returns false. On PostgreSQL a
    // failed statement has doomed the transaction it ran in, which is rolled
    // back at once: the driver frees the statement only outside it.
    bool failed(QSqlDatabase &db, const QSqlQuery &query, QSqlError *error) const;

    // Statements that set up a fresh connection; readOnly: nothing it runs
    // may write.
    QStringList sessionSetup(bool readOnly) const;

private:
    Engine m_engine;
};
