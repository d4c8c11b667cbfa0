#include "storedialect.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

using Engine = StoreDialect::Engine;

struct Texts
{
    QString sqlite;
    QString postgres;

    const QString &of(Engine engine) const
    {
        return engine == Engine::PostgreSQL ? postgres : sqlite;
    }
};

const Texts kCreateUserTable{
    QStringLiteral("CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , "
                   "level INT(32) , about VARCHAR(255), stamp TIMESTAMP NOT NULL DEFAULT "
                   "CURRENT_TIMESTAMP , PRIMARY KEY(id))"),
    // seq keeps the rows in the order they were written, as SQLite's rowid
    // does: a replaced row is inserted anew and goes last.
    QStringLiteral("CREATE TABLE IF NOT EXISTS \"user\"(id VARCHAR(255) PRIMARY KEY, salt BYTEA, "
                   "password BYTEA, level INTEGER, about VARCHAR(255), stamp TIMESTAMP NOT NULL "
                   "DEFAULT (now() AT TIME ZONE 'utc'), seq BIGSERIAL NOT NULL)")};
// A table of that name but another shape would make every later statement
// fail; probing the columns the store uses turns that into "not ready".
const Texts kProbeUserColumns{
    QStringLiteral("SELECT id, salt, password, level FROM user LIMIT 0"),
    QStringLiteral("SELECT id, salt, password, level FROM \"user\" LIMIT 0")};
const Texts kSelectNames{QStringLiteral("SELECT id, level FROM user"),
                         QStringLiteral("SELECT id, level FROM \"user\" ORDER BY seq")};
// OR ABORT overrides a conflict clause the table may declare for its key
// (ON CONFLICT REPLACE would otherwise replace the account of that name).
const Texts kInsertUser{
    QStringLiteral("INSERT OR ABORT INTO user(id, salt, password, level) VALUES(:id, :salt, "
                   ":password, :level)"),
    QStringLiteral("INSERT INTO \"user\"(id, salt, password, level) VALUES(:id, :salt, :password, "
                   ":level)")};
const QString kReplaceSqlite =
    QStringLiteral("REPLACE INTO user(id, salt, password, level) VALUES(:id, :salt, :password, "
                   ":level)");
const QString kDeleteBeforeInsert = QStringLiteral("DELETE FROM \"user\" WHERE id = :id");
// Inserts only into a table that holds no row at all, in one statement, so
// that neither a failed read of the names nor another writer in between can
// make it add an account to a table that has some. PostgreSQL infers no
// types for the values of a SELECT list: they are cast to the columns' own.
const Texts kSeedUser{
    QStringLiteral("INSERT INTO user(id, salt, password, level) SELECT :id, :salt, :password, "
                   ":level WHERE NOT EXISTS (SELECT 1 FROM user)"),
    QStringLiteral("INSERT INTO \"user\"(id, salt, password, level) SELECT CAST(:id AS "
                   "VARCHAR(255)), CAST(:salt AS BYTEA), CAST(:password AS BYTEA), CAST(:level AS "
                   "INTEGER) WHERE NOT EXISTS (SELECT 1 FROM \"user\")")};
const Texts kSelectAnyRow{QStringLiteral("SELECT EXISTS (SELECT 1 FROM user)"),
                          QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"user\")")};
const Texts kSelectLogin{
    QStringLiteral("SELECT id, level, salt, password FROM user WHERE id = :id"),
    QStringLiteral("SELECT id, level, salt, password FROM \"user\" WHERE id = :id")};
// Writes only over the row that was verified: a row that another writer
// changed or made anew in the meantime is left as that writer left it. IS
// (IS NOT DISTINCT FROM) also matches the NULL salt of an older-form row.
const Texts kUpdatePassword{
    QStringLiteral("UPDATE user SET salt = :salt, password = :password WHERE id = :id AND salt IS "
                   ":verifiedSalt AND password IS :verifiedStored"),
    QStringLiteral("UPDATE \"user\" SET salt = :salt, password = :password WHERE id = :id AND salt "
                   "IS NOT DISTINCT FROM CAST(:verifiedSalt AS BYTEA) AND password IS NOT "
                   "DISTINCT FROM CAST(:verifiedStored AS BYTEA)")};
const Texts kUpdateLevel{QStringLiteral("UPDATE user SET level = :level WHERE id = :id"),
                         QStringLiteral("UPDATE \"user\" SET level = :level WHERE id = :id")};
const Texts kDeleteUser{QStringLiteral("DELETE FROM user WHERE id = :id"),
                        QStringLiteral("DELETE FROM \"user\" WHERE id = :id")};
const Texts kSelectLevel{QStringLiteral("SELECT level FROM user WHERE id = :id"),
                         QStringLiteral("SELECT level FROM \"user\" WHERE id = :id")};
// SQLite matches names without regard to ASCII case; a trigger may have the
// name of a table. PostgreSQL finds "user" as the store's statements do,
// through the search path.
const Texts kSelectUserKind{
    QStringLiteral("SELECT type FROM sqlite_master WHERE type IN ('table', 'view') AND name = "
                   "'user' COLLATE NOCASE"),
    QStringLiteral("SELECT CASE relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view' WHEN 'm' THEN "
                   "'materialized view' WHEN 'f' THEN 'foreign table' WHEN 'p' THEN 'partitioned "
                   "table' ELSE 'relation' END FROM pg_class WHERE oid = to_regclass('\"user\"')")};
const Texts kSelectTriggers{
    QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'user' "
                   "COLLATE NOCASE"),
    QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid = to_regclass('\"user\"') AND NOT "
                   "tgisinternal ORDER BY tgname")};
const QString kSqliteTableInfo = QStringLiteral("PRAGMA table_info(user)");
const QString kPostgresPrimaryKey = QStringLiteral(
    "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum "
    "= ANY(i.indkey) WHERE i.indrelid = to_regclass('\"user\"') AND i.indisprimary");
const QString kPostgresTableExists = QStringLiteral("SELECT to_regclass(:name) IS NOT NULL");

// The end of a lock is StoreTime text to the store; PostgreSQL keeps it as
// a TIMESTAMP in UTC and hands it back as that text.
const Texts kCreateLoginAttemptTable{
    QStringLiteral("CREATE TABLE IF NOT EXISTS login_attempt(id VARCHAR(255) PRIMARY KEY, failures "
                   "INTEGER NOT NULL, locked_until TIMESTAMP)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS login_attempt(id VARCHAR(255) PRIMARY KEY, failures "
                   "INTEGER NOT NULL, locked_until TIMESTAMP)")};
const QString kPostgresLockedUntilText =
    QStringLiteral("to_char(locked_until, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
const Texts kSelectAttempt{
    QStringLiteral("SELECT failures, locked_until FROM login_attempt WHERE id = :id"),
    QStringLiteral("SELECT failures, ") + kPostgresLockedUntilText +
        QStringLiteral(" FROM login_attempt WHERE id = :id")};
// One statement, as SQLite and PostgreSQL both write it.
const Texts kUpsertAttempt{
    QStringLiteral("INSERT INTO login_attempt(id, failures, locked_until) VALUES(:id, :failures, "
                   ":locked_until) ON CONFLICT(id) DO UPDATE SET failures = excluded.failures, "
                   "locked_until = excluded.locked_until"),
    QStringLiteral("INSERT INTO login_attempt(id, failures, locked_until) VALUES(:id, :failures, "
                   "CAST(:locked_until AS TIMESTAMP)) ON CONFLICT(id) DO UPDATE SET failures = "
                   "excluded.failures, locked_until = excluded.locked_until")};
const Texts kSelectLocks{
    QStringLiteral("SELECT id, locked_until FROM login_attempt WHERE locked_until IS NOT NULL"),
    QStringLiteral("SELECT id, ") + kPostgresLockedUntilText +
        QStringLiteral(" FROM login_attempt WHERE locked_until IS NOT NULL")};

const Texts kCreateAuditTable{
    QStringLiteral(
        "CREATE TABLE IF NOT EXISTS audit_log(seq INTEGER PRIMARY KEY AUTOINCREMENT, at "
        "TEXT NOT NULL, station TEXT, actor TEXT, event TEXT, subject TEXT, detail TEXT, "
        "chain BLOB NOT NULL)"),
    // The store numbers the rows itself, under the write lock.
    QStringLiteral("CREATE TABLE IF NOT EXISTS audit_log(seq BIGINT PRIMARY KEY, at TEXT NOT NULL, "
                   "station TEXT, actor TEXT, event TEXT, subject TEXT, detail TEXT, chain BYTEA "
                   "NOT NULL)")};

const Texts kBegin{QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("BEGIN")};
// One lock for every write of the store in its database, taken in turn as
// SQLite's write lock is: the key is the store's own number ("uctl").
const QString kPostgresTakeWriteLock = QStringLiteral("SELECT pg_advisory_xact_lock(1969448044)");
const QString kPostgresTryWriteLock =
    QStringLiteral("SELECT pg_try_advisory_xact_lock(1969448044)");

} // namespace

const QString &StoreDialect::createUserTable() const
{
    return kCreateUserTable.of(m_engine);
}

const QString &StoreDialect::probeUserColumns() const
{
    return kProbeUserColumns.of(m_engine);
}

const QString &StoreDialect::selectNames() const
{
    return kSelectNames.of(m_engine);
}

const QString &StoreDialect::insertUser() const
{
    return kInsertUser.of(m_engine);
}

const QStringList &StoreDialect::replaceUser() const
{
    static const QStringList sqlite{kReplaceSqlite};
    static const QStringList postgres{kDeleteBeforeInsert, kInsertUser.postgres};
    return isPostgres() ? postgres : sqlite;
}

const QString &StoreDialect::seedUser() const
{
    return kSeedUser.of(m_engine);
}

const QString &StoreDialect::selectAnyRow() const
{
    return kSelectAnyRow.of(m_engine);
}

const QString &StoreDialect::selectLogin() const
{
    return kSelectLogin.of(m_engine);
}

const QString &StoreDialect::updatePassword() const
{
    return kUpdatePassword.of(m_engine);
}

const QString &StoreDialect::updateLevel() const
{
    return kUpdateLevel.of(m_engine);
}

const QString &StoreDialect::deleteUser() const
{
    return kDeleteUser.of(m_engine);
}

const QString &StoreDialect::selectLevel() const
{
    return kSelectLevel.of(m_engine);
}

const QString &StoreDialect::selectUserKind() const
{
    return kSelectUserKind.of(m_engine);
}

const QString &StoreDialect::selectTriggers() const
{
    return kSelectTriggers.of(m_engine);
}

bool StoreDialect::primaryKeyOfUser(QSqlDatabase &db, QStringList *columns, QSqlError *error) const
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(isPostgres() ? kPostgresPrimaryKey : kSqliteTableInfo)) {
        *error = query.lastError();
        return false;
    }
    while (query.next()) {
        // SQLite: one row per column, its place in the key in column 5.
        if (isPostgres())
            columns->append(query.value(0).toString());
        else if (query.value(5).toInt() > 0)
            columns->append(query.value(1).toString());
    }
    if (query.lastError().type() != QSqlError::NoError) {
        *error = query.lastError();
        return false;
    }
    return true;
}

const QString &StoreDialect::selectTableExists() const
{
    return kPostgresTableExists;
}

const QString &StoreDialect::createLoginAttemptTable() const
{
    return kCreateLoginAttemptTable.of(m_engine);
}

const QString &StoreDialect::selectAttempt() const
{
    return kSelectAttempt.of(m_engine);
}

const QString &StoreDialect::upsertAttempt() const
{
    return kUpsertAttempt.of(m_engine);
}

const QString &StoreDialect::selectLocks() const
{
    return kSelectLocks.of(m_engine);
}

const QString &StoreDialect::createAuditTable() const
{
    return kCreateAuditTable.of(m_engine);
}

const QString &StoreDialect::begin() const
{
    return kBegin.of(m_engine);
}

QString StoreDialect::setLockWait(int maxWaitMs) const
{
    if (!isPostgres())
        return QString();
    // lock_timeout 0 would wait for ever; a wait of 0 tries the lock instead.
    return QStringLiteral("SET LOCAL lock_timeout = %1").arg(qMax(1, maxWaitMs));
}

const QString &StoreDialect::takeWriteLock() const
{
    return kPostgresTakeWriteLock;
}

const QString &StoreDialect::tryWriteLock() const
{
    return kPostgresTryWriteLock;
}

bool StoreDialect::failed(QSqlDatabase &db, const QSqlQuery &query, QSqlError *error) const
{
    *error = query.lastError();
    if (isPostgres())
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return false;
}

QStringList StoreDialect::sessionSetup(bool readOnly) const
{
    if (!isPostgres())
        return {};
    // The server's notices and warnings (CREATE TABLE IF NOT EXISTS, a
    // ROLLBACK outside a transaction) would go to standard error.
    // A statement waits for a lock as long as SQLite's busy time-out lets a
    // statement wait, instead of for ever.
    QStringList statements{QStringLiteral("SET client_min_messages = error"),
                           QStringLiteral("SET lock_timeout = %1").arg(kDefaultLockWaitMs)};
    if (readOnly)
        statements << QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    return statements;
}
