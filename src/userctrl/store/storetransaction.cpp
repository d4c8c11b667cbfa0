/*
 * Ties one write transaction to the lifetime of an object: the constructor begins it and takes the
 * store's write lock, and commit or rollback ends it. m_active tells whether a transaction is
 * open, so a second rollback does nothing, and the destructor rolls back what was not committed. A
 * failed start leaves m_active false and the reason in m_error.
 */
#include "storetransaction.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kCommit = QStringLiteral("COMMIT");
const QString kRollback = QStringLiteral("ROLLBACK");
const QString kReadBusyTimeout = QStringLiteral("PRAGMA busy_timeout");
const QString kSetBusyTimeout = QStringLiteral("PRAGMA busy_timeout = %1");

} // namespace

StoreTransaction::StoreTransaction(QSqlDatabase &db, const StoreDialect &dialect, int maxWaitMs)
    : m_db(db)
{
    if (dialect.isPostgres()) {
        QSqlQuery begin(m_db);
        m_active = begin.exec(dialect.begin());
        if (!m_active) {
            m_error = begin.lastError();
            return;
        }
        // The advisory lock and SET LOCAL last only as long as a transaction, so BEGIN comes
        // first; rollback leaves m_error as takeServerLock set it.
        if (!takeServerLock(dialect, maxWaitMs))
            rollback();
        return;
    }
    if (maxWaitMs >= 0) {
        QSqlQuery timeout(m_db);
        if (timeout.exec(kReadBusyTimeout) && timeout.next()) {
            m_previousTimeout = timeout.value(0).toInt();
            timeout.finish();
            // The wait is only ever shortened: with 5000 ms in force, a maxWaitMs of 200 applies
            // 200 and later restores 5000, while 6000 changes nothing.
            if (m_previousTimeout > maxWaitMs)
                QSqlQuery(m_db).exec(kSetBusyTimeout.arg(maxWaitMs));
            else
                m_previousTimeout = -1;
        }
    }
    QSqlQuery begin(m_db);
    m_active = begin.exec(dialect.begin());
    if (!m_active) {
        m_error = begin.lastError();
        restoreTimeout();
    }
}

bool StoreTransaction::takeServerLock(const StoreDialect &dialect, int maxWaitMs)
{
    QSqlQuery query(m_db);
    if (maxWaitMs == 0) {
        if (!query.exec(dialect.tryWriteLock()) || !query.next()) {
            m_error = query.lastError();
            return false;
        }
        // A lock held elsewhere comes back as a false row, not as a failed query, so lastError
        // would have no reason to give.
        if (!query.value(0).toBool()) {
            m_error = QSqlError(QString(), QStringLiteral("another writer holds the store's lock"),
                                QSqlError::StatementError);
            return false;
        }
        return true;
    }
    // Without a wait of its own, the session's lock_timeout applies.
    if ((maxWaitMs > 0 && !query.exec(dialect.setLockWait(maxWaitMs))) ||
        !query.exec(dialect.takeWriteLock())) {
        m_error = query.lastError();
        return false;
    }
    return true;
}

StoreTransaction::~StoreTransaction()
{
    rollback();
}

bool StoreTransaction::commit()
{
    if (!m_active)
        return false;
    QSqlQuery commit(m_db);
    if (!commit.exec(kCommit)) {
        // A commit refused for a lock leaves the transaction open.
        m_error = commit.lastError();
        rollback();
        return false;
    }
    m_active = false;
    restoreTimeout();
    return true;
}

void StoreTransaction::rollback()
{
    if (!m_active)
        return;
    QSqlQuery(m_db).exec(kRollback);
    m_active = false;
    restoreTimeout();
}

void StoreTransaction::restoreTimeout()
{
    // Negative means there is nothing to put back.
    if (m_previousTimeout < 0)
        return;
    QSqlQuery(m_db).exec(kSetBusyTimeout.arg(m_previousTimeout));
    m_previousTimeout = -1;
}
