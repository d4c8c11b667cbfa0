/*
 * Reads and writes the rows of login_attempt, each method with its own query on the caller's
 * connection. No method opens a transaction, so a caller that reads a count and writes the next
 * one must wrap both calls in one. Results go out through the pointers, and a failing statement is
 * handed to dialect.failed together with the error to fill.
 */
#include "loginattempttable.h"

#include "storetime.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// LIMIT 0 fetches no row, yet the statement still fails when the table or one of these columns is
// missing.
const QString kProbe =
    QStringLiteral("SELECT id, failures, locked_until FROM login_attempt LIMIT 0");
const QString kDelete = QStringLiteral("DELETE FROM login_attempt WHERE id = :id");

} // namespace

bool LoginAttemptTable::probe(QSqlDatabase &db, const StoreDialect &dialect, QSqlError *error)
{
    QSqlQuery query(db);
    return query.exec(kProbe) || dialect.failed(db, query, error);
}

bool LoginAttemptTable::read(QSqlDatabase &db, const StoreDialect &dialect, const QString &name,
                             LoginThrottle::Attempts *attempts, bool *found, QSqlError *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(dialect.selectAttempt()))
        return dialect.failed(db, query, error);
    query.bindValue(QStringLiteral(":id"), name);
    if (!query.exec())
        return dialect.failed(db, query, error);
    *found = query.next();
    // next() is false both for no row and for an error, so lastError decides. A name without a row
    // is a success that leaves attempts untouched.
    if (!*found)
        return query.lastError().type() == QSqlError::NoError || dialect.failed(db, query, error);
    // A negative count in the row is read as 0.
    attempts->failures = qMax(0, query.value(0).toInt());
    attempts->lockedUntil = StoreTime::fromText(query.value(1).toString());
    return true;
}

bool LoginAttemptTable::write(QSqlDatabase &db, const StoreDialect &dialect, const QString &name,
                              const LoginThrottle::Attempts &attempts, QSqlError *error)
{
    QSqlQuery query(db);
    if (!query.prepare(dialect.upsertAttempt()))
        return dialect.failed(db, query, error);
    query.bindValue(QStringLiteral(":id"), name);
    query.bindValue(QStringLiteral(":failures"), attempts.failures);
    query.bindValue(QStringLiteral(":locked_until"),
                    attempts.lockedUntil.isValid()
                        ? QVariant(StoreTime::toText(attempts.lockedUntil))
                        : QVariant());
    return query.exec() || dialect.failed(db, query, error);
}

bool LoginAttemptTable::remove(QSqlDatabase &db, const StoreDialect &dialect, const QString &name,
                               QSqlError *error)
{
    QSqlQuery query(db);
    if (!query.prepare(kDelete))
        return dialect.failed(db, query, error);
    query.bindValue(QStringLiteral(":id"), name);
    // Deleting a name that has no row succeeds too, as the row count is not checked.
    return query.exec() || dialect.failed(db, query, error);
}

bool LoginAttemptTable::readLocks(QSqlDatabase &db, const StoreDialect &dialect,
                                  QMap<QString, QDateTime> *locks, QSqlError *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(dialect.selectLocks()))
        return dialect.failed(db, query, error);
    while (query.next())
        locks->insert(query.value(0).toString(), StoreTime::fromText(query.value(1).toString()));
    // The loop also ends on a read error. Locks read before it stay in the map, so a caller that
    // retries clears the map first.
    return query.lastError().type() == QSqlError::NoError || dialect.failed(db, query, error);
}
