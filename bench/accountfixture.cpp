/*
 * Gives a benchmark its own SQLite account database in a temporary directory and fills or reads it
 * with plain SQL. The constructor registers a named connection without opening it; the row helpers
 * obtain it through connection(), which opens it on demand. The table must exist before rows are
 * written: createAccounts() has QUserDB make it first, while writeRow() relies on the caller
 * having done so.
 */
#include "accountfixture.h"

#include "quserdb.h"
#include "userlevels.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <benchmark/benchmark.h>

namespace {

const QString kSelectPassword = QStringLiteral("SELECT password FROM user WHERE id = :id");
// Same shape and count as a real hash; no password derives this key.
const QByteArray kPlaceholderStored =
    QByteArrayLiteral("$pbkdf2-sha256$600000$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
constexpr int kSaltLength = 160;

} // namespace

AccountFixture::AccountFixture()
    : m_previous(QDir::currentPath()),
      m_connection(QStringLiteral("bench-fixture-%1").arg(quintptr(this)))
{
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_dir.filePath(QUserDB::kFileName));
}

AccountFixture::~AccountFixture()
{
    // The handle is a temporary, gone by the end of this statement; removeDatabase() requires that
    // no handle to the connection is still in use.
    connection().close();
    QSqlDatabase::removeDatabase(m_connection);
    // Members are destroyed after this body, so the process has left the temporary directory
    // before m_dir removes it.
    QDir::setCurrent(m_previous);
}

bool AccountFixture::isValid() const
{
    return m_dir.isValid();
}

QString AccountFixture::prefix() const
{
    return m_dir.path() + QLatin1Char('/');
}

QSqlDatabase AccountFixture::connection() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    if (!db.isOpen())
        db.open();
    return db;
}

bool AccountFixture::createAccounts(int count)
{
    {
        // The inner scope ends the store's life before the rows go in through the fixture's own
        // connection.
        QUserDB store(prefix());
        if (!store.InitTable())
            return false;
    }
    return writeAccounts(connection(), StoreDialect().replaceUser().constFirst(), count);
}

bool AccountFixture::writeAccounts(QSqlDatabase db, const QString &insert, int count)
{
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    if (!query.prepare(insert)) {
        db.rollback();
        return false;
    }
    const QByteArray salt(kSaltLength, '\x5a');
    // A count of 3 writes root, user000001 and user000002; only the first gets kLevelRoot. A
    // failing row rolls back the whole batch, so no partly filled table is left.
    for (int i = 0; i < count; ++i) {
        query.bindValue(QStringLiteral(":id"),
                        i == 0 ? kRootName
                               : QStringLiteral("user%1").arg(i, 6, 10, QLatin1Char('0')));
        query.bindValue(QStringLiteral(":salt"), salt);
        query.bindValue(QStringLiteral(":password"), kPlaceholderStored);
        query.bindValue(QStringLiteral(":level"), i == 0 ? kLevelRoot : kLevelOperator);
        if (!query.exec()) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

bool AccountFixture::writeRow(const QString &name, const QByteArray &salt, const QByteArray &stored,
                              int level)
{
    QSqlQuery query(connection());
    if (!query.prepare(StoreDialect().replaceUser().constFirst()))
        return false;
    query.bindValue(QStringLiteral(":id"), name);
    query.bindValue(QStringLiteral(":salt"), salt);
    query.bindValue(QStringLiteral(":password"), stored);
    query.bindValue(QStringLiteral(":level"), level);
    return query.exec();
}

QByteArray AccountFixture::storedPassword(const QString &name) const
{
    QSqlQuery query(connection());
    if (!query.prepare(kSelectPassword))
        return QByteArray();
    query.bindValue(QStringLiteral(":id"), name);
    // A failed query also gives an empty array, just like a missing row.
    return query.exec() && query.next() ? query.value(0).toByteArray() : QByteArray();
}

int AccountFixture::selectNamesAndLevels(const QSqlDatabase &db, const StoreDialect &dialect)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // A failed read gives -1, which no row count can equal, so callers comparing against the
    // expected number notice it.
    if (!query.exec(dialect.selectNames()))
        return -1;
    int rows = 0;
    while (query.next()) {
        QString name = query.value(0).toString();
        int level = query.value(1).toInt();
        // Keeps the compiler from dropping the value reads, which are part of the work being
        // timed.
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(level);
        ++rows;
    }
    return rows;
}
