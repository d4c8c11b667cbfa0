#include "storetransaction.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kBegin = QStringLiteral("BEGIN IMMEDIATE");
const QString kCommit = QStringLiteral("COMMIT");
const QString kRollback = QStringLiteral("ROLLBACK");
const QString kReadBusyTimeout = QStringLiteral("PRAGMA busy_timeout");
const QString kSetBusyTimeout = QStringLiteral("PRAGMA busy_timeout = %1");

} // namespace

StoreTransaction::StoreTransaction(QSqlDatabase &db, int maxWaitMs) : m_db(db)
{
    if (maxWaitMs >= 0) {
        QSqlQuery timeout(m_db);
        if (timeout.exec(kReadBusyTimeout) && timeout.next()) {
            m_previousTimeout = timeout.value(0).toInt();
            timeout.finish();
            if (m_previousTimeout > maxWaitMs)
                QSqlQuery(m_db).exec(kSetBusyTimeout.arg(maxWaitMs));
            else
                m_previousTimeout = -1;
        }
    }
    QSqlQuery begin(m_db);
    m_active = begin.exec(kBegin);
    if (!m_active) {
        m_error = begin.lastError();
        restoreTimeout();
    }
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
    if (m_previousTimeout < 0)
        return;
    QSqlQuery(m_db).exec(kSetBusyTimeout.arg(m_previousTimeout));
    m_previousTimeout = -1;
}
