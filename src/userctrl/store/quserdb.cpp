#include "quserdb.h"

#include "passwordhash.h"
#include "storelog.h"
#include "usersettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) "
    ", about VARCHAR(255), stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))");
// A table of that name but another shape would make every later statement
// fail; probing the columns the store uses turns that into "not ready".
const QString kProbeColumns = QStringLiteral("SELECT id, salt, password, level FROM user LIMIT 0");
// SQLite matches names without regard to ASCII case; a trigger may have the
// name of a table.
const QString kSelectTableType =
    QStringLiteral("SELECT type FROM sqlite_master WHERE type IN "
                   "('table', 'view') AND name = 'user' COLLATE NOCASE");
const QString kTableInfo = QStringLiteral("PRAGMA table_info(user)");
const QString kSelectTriggers = QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                               "'trigger' AND tbl_name = 'user' COLLATE NOCASE");
// OR ABORT overrides a conflict clause the table may declare for its key
// (ON CONFLICT REPLACE would otherwise replace the account of that name).
const QString kInsertUser =
    QStringLiteral("INSERT OR ABORT INTO user(id, salt, password, level) VALUES(:id, :salt, "
                   ":password, :level)");
// Inserts only into a table that holds no row at all, in one statement, so
// that neither a failed read of the names nor another writer in between can
// make it add an account to a table that has some.
const QString kSeedUser = QStringLiteral(
    "INSERT INTO user(id, salt, password, level) SELECT :id, :salt, :password, :level WHERE NOT "
    "EXISTS (SELECT 1 FROM user)");
const QString kSelectAnyRow = QStringLiteral("SELECT EXISTS (SELECT 1 FROM user)");
const QString kSelectLogin =
    QStringLiteral("SELECT id, level, salt, password FROM user WHERE id = :id");
// Writes only over the row that was verified: a row that another writer
// changed or made anew in the meantime is left as that writer left it. IS
// also matches the NULL salt of an older-form row.
const QString kUpdatePassword = QStringLiteral(
    "UPDATE user SET salt = :salt, password = :password WHERE id = :id AND salt IS :verifiedSalt "
    "AND password IS :verifiedStored");
const QString kUpdateLevel = QStringLiteral("UPDATE user SET level = :level WHERE id = :id");
const QString kDeleteUser = QStringLiteral("DELETE FROM user WHERE id = :id");
const QString kReadBusyTimeout = QStringLiteral("PRAGMA busy_timeout");
const QString kSetBusyTimeout = QStringLiteral("PRAGMA busy_timeout = %1");
const QString kReadOnlyOption = QStringLiteral("QSQLITE_OPEN_READONLY");

// An unknown name is refused after the same derivation as a wrong password,
// against a fixed salt, so that the time taken does not tell which it was.
void deriveForNothing(const QString &password)
{
    static const QByteArray dummySalt(160, '\x5c'); // made on first use, not at load time
    PasswordHash::pbkdf2Sha256(password.toUtf8(), dummySalt, UserSettings::pbkdf2Iterations());
}

// SQLite creates a missing database with mode 0644 less the umask, which lets
// every local user read the salts and hashes. The file is made here first,
// private to its owner, and left alone when it exists; SQLite gives its
// journal the database's mode.
void createPrivateFile(const QString &path)
{
#ifdef Q_OS_UNIX
    if (path.isEmpty() || path == QLatin1String(":memory:") ||
        path.startsWith(QLatin1String("file:")))
        return;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

const QString QUserDB::kFileName = QStringLiteral("usersInfo.db");
const QString QUserDB::kReplaceStatement = QStringLiteral(
    "REPLACE INTO user(id, salt, password, level) VALUES(:id, :salt, :password, :level)");
const QString QUserDB::kSelectNamesStatement = QStringLiteral("SELECT id, level FROM user");

QUserDB::QUserDB(const QString &strPathPrefix)
    : m_db(strPathPrefix + kFileName, QStringLiteral("user"), UserSettings::databasePassword())
{}

QUserDB::~QUserDB()
{
    m_db.close();
}

QString QUserDB::databaseName() const
{
    return m_db.databaseName();
}

void QUserDB::setDatabaseName(const QString &strFileName)
{
    m_db.setDatabaseName(strFileName);
}

void QUserDB::setConnectOptions(const QString &strOptions)
{
    m_connectOptions = strOptions;
}

void QUserDB::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

QString QUserDB::lastErrorText() const
{
    return m_db.lastError().text();
}

// The operation, the driver's text and the file. The driver's text names
// what failed (a constraint, a lock, a file); bound values never appear in it.
void QUserDB::logFailure(const char *operation, const QSqlError &error) const
{
    logProblem(operation, QStringLiteral("failed: ") + error.text());
}

// Callers pass descriptions only, never a value that was bound or read.
void QUserDB::logProblem(const char *operation, const QString &problem) const
{
    qCWarning(userctrlStore).noquote()
        << QLatin1String(operation) + QLatin1Char(' ') + problem + databaseText();
}

QString QUserDB::databaseText() const
{
    return QStringLiteral(" (database \"%1\")")
        .arg(QFileInfo(m_db.databaseName()).absoluteFilePath());
}

bool QUserDB::InitTable()
{
    m_ready = prepareTable();
    return m_ready;
}

bool QUserDB::prepareTable()
{
    if (!m_db.isOpen()) {
        // An empty file, as a start killed before its first commit leaves,
        // is an empty database to SQLite and is prepared like a new one.
        if (!m_readOnly)
            createPrivateFile(m_db.databaseName());
        QStringList options;
        if (!m_connectOptions.isEmpty())
            options << m_connectOptions;
        if (m_readOnly)
            options << kReadOnlyOption;
        m_db.setConnectOptions(options.join(QLatin1Char(';')));
        if (!m_db.open()) {
            logFailure("InitTable: opening the database", m_db.lastError());
            return false;
        }
        qCDebug(userctrlStore).noquote()
            << (m_readOnly ? QStringLiteral("InitTable: opened read-only")
                           : QStringLiteral("InitTable: opened")) +
                   databaseText();
    }
    m_db.exec(kCreateTable);
    if (m_db.lastError().type() != QSqlError::NoError) {
        logFailure("InitTable: creating the table user", m_db.lastError());
        return false;
    }
    QSqlQuery probe(m_db);
    if (!probe.exec(kProbeColumns)) {
        logFailure("InitTable: reading the columns id, salt, password and level of the table user",
                   probe.lastError());
        return false;
    }
    return tableIsWhatItClaims();
}

// A view named "user" could list rows of any level that no write changes,
// and a table whose id is not its primary key could hold a name twice, so
// that a login and a change each see another row.
bool QUserDB::tableIsWhatItClaims()
{
    QSqlQuery type(m_db);
    if (!type.exec(kSelectTableType) || !type.next()) {
        logFailure("InitTable: reading the schema", type.lastError());
        return false;
    }
    if (type.value(0).toString() != QLatin1String("table")) {
        logProblem("InitTable:",
                   QStringLiteral("\"user\" is a %1, not a table").arg(type.value(0).toString()));
        return false;
    }
    type.finish();

    QSqlQuery columns(m_db);
    if (!columns.exec(kTableInfo)) {
        logFailure("InitTable: reading the columns of the table user", columns.lastError());
        return false;
    }
    int keyColumns = 0;
    bool idIsKey = false;
    while (columns.next()) {
        const int keyPosition = columns.value(5).toInt();
        if (keyPosition > 0) {
            ++keyColumns;
            idIsKey = idIsKey || columns.value(1).toString().compare(QLatin1String("id"),
                                                                     Qt::CaseInsensitive) == 0;
        }
    }
    if (columns.lastError().type() != QSqlError::NoError) {
        logFailure("InitTable: reading the columns of the table user", columns.lastError());
        return false;
    }
    if (keyColumns != 1 || !idIsKey) {
        logProblem("InitTable:", QStringLiteral("the column id is not the primary key of the table "
                                                "user, so a name could be stored twice"));
        return false;
    }
    return true;
}

void QUserDB::SetSeedAccount(const QString &strName, const QString &strPassword, int nLevel)
{
    m_seedName = strName;
    m_seedPassword = strPassword;
    m_seedLevel = nLevel;
    m_seedPending = true;
}

bool QUserDB::EnsureReady()
{
    if (!m_ready) {
        // A fresh connection sees the file as it is now, also when it was
        // replaced or removed in the meantime.
        m_db.close();
        InitTable();
    }
    if (m_ready && m_seedPending)
        seedIfEmpty();
    return m_ready;
}

// The seed is owed until the table is seen to hold a row, or the seed is
// written. A table that cannot be read is tried again at the next call
// instead of being taken for empty.
void QUserDB::seedIfEmpty()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectAnyRow) || !query.next()) {
        logFailure("EnsureReady: reading whether the table user is empty", query.lastError());
        return;
    }
    const bool empty = !query.value(0).toBool();
    query.finish();
    if (!empty || SeedUser(m_seedName, m_seedPassword, m_seedLevel))
        m_seedPending = false;
}

bool QUserDB::AddUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser("AddUser", kReplaceStatement, strName, strPassword, nLevel);
}

// The primary key refuses a taken name, so an account added on the strength
// of a stale or unreadable list of names never replaces another one.
bool QUserDB::AddNewUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser("AddNewUser", kInsertUser, strName, strPassword, nLevel);
}

bool QUserDB::SeedUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser("SeedUser", kSeedUser, strName, strPassword, nLevel);
}

bool QUserDB::writeUser(const char *operation, const QString &statement, const QString &strName,
                        const QString &strPassword, int nLevel)
{
    const QByteArray salt = PasswordHash::newSalt();
    const QByteArray stored =
        PasswordHash::hash(strPassword.toUtf8(), salt, UserSettings::pbkdf2Iterations());
    if (stored.isEmpty()) {
        logProblem(operation, QStringLiteral("failed: the password could not be hashed"));
        return false;
    }

    QSqlQuery query(m_db);
    if (!query.prepare(statement)) {
        logFailure(operation, query.lastError());
        return false;
    }
    query.bindValue(QStringLiteral(":id"), strName);
    query.bindValue(QStringLiteral(":salt"), salt);
    query.bindValue(QStringLiteral(":password"), stored);
    query.bindValue(QStringLiteral(":level"), nLevel);
    if (!query.exec()) {
        logFailure(operation, query.lastError());
        return false;
    }
    return true;
}

bool QUserDB::SetUserLevel(const QString &strName, int nLevel)
{
    QSqlQuery query(m_db);
    if (!query.prepare(kUpdateLevel)) {
        logFailure("SetUserLevel", query.lastError());
        return false;
    }
    query.bindValue(QStringLiteral(":level"), nLevel);
    query.bindValue(QStringLiteral(":id"), strName);
    if (!query.exec()) {
        logFailure("SetUserLevel", query.lastError());
        return false;
    }
    if (query.numRowsAffected() < 1) {
        logProblem("SetUserLevel", QStringLiteral("changed nothing: no row has that name"));
        return false;
    }
    return true;
}

QStringList QUserDB::GetUserList()
{
    QStringList names;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectNamesStatement)) {
        logFailure("GetUserList", query.lastError());
        return names;
    }
    while (query.next())
        names.append(query.value(0).toString());
    if (query.lastError().type() != QSqlError::NoError)
        logFailure("GetUserList", query.lastError());
    return names;
}

QMap<int, UserRecord> QUserDB::GetAllUsers()
{
    QMap<int, UserRecord> users;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectNamesStatement)) {
        logFailure("GetAllUsers", query.lastError());
        return users;
    }
    int row = 0;
    while (query.next()) {
        UserRecord record;
        record.strName = query.value(0).toString();
        record.nLevel = query.value(1).toInt();
        users.insert(row++, record);
    }
    if (query.lastError().type() != QSqlError::NoError)
        logFailure("GetAllUsers", query.lastError());
    return users;
}

bool QUserDB::CheckLogin(const QString &strName, const QString &strPassword, int &nLevel)
{
    return VerifyLogin(strName, strPassword, nLevel) == LoginResult::Accepted;
}

QUserDB::LoginResult QUserDB::VerifyLogin(const QString &strName, const QString &strPassword,
                                          int &nLevel)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(kSelectLogin)) {
        logFailure("CheckLogin", query.lastError());
        return LoginResult::Unreadable;
    }
    query.bindValue(QStringLiteral(":id"), strName);
    if (!query.exec()) {
        logFailure("CheckLogin", query.lastError());
        return LoginResult::Unreadable;
    }
    if (!query.next()) {
        if (query.lastError().type() != QSqlError::NoError) {
            logFailure("CheckLogin", query.lastError());
            return LoginResult::Unreadable;
        }
        deriveForNothing(strPassword);
        return LoginResult::Refused;
    }

    const int level = query.value(1).toInt();
    // Kept as read, with their types, for the conditional upgrade.
    const QVariant saltValue = query.value(2);
    const QVariant storedValue = query.value(3);
    query.finish();

    const QByteArray stored = storedValue.toByteArray();
    if (!PasswordHash::verify(stored, strPassword.toUtf8(), saltValue.toByteArray())) {
        // The older form and a malformed value are refused without a derivation.
        if (!PasswordHash::isHashedForm(stored))
            deriveForNothing(strPassword);
        return LoginResult::Refused;
    }

    if (!m_readOnly && PasswordHash::needsRehash(stored, UserSettings::pbkdf2Iterations()))
        upgradeStoredPassword(strName, strPassword, saltValue, storedValue);
    nLevel = level;
    return LoginResult::Accepted;
}

bool QUserDB::DeleteUser(const QString &strName)
{
    QSqlQuery query(m_db);
    if (!query.prepare(kDeleteUser)) {
        logFailure("DeleteUser", query.lastError());
        return false;
    }
    query.bindValue(QStringLiteral(":id"), strName);
    if (!query.exec()) {
        logFailure("DeleteUser", query.lastError());
        return false;
    }
    // A row whose id is not stored as this text (a BLOB, say) stays.
    if (query.numRowsAffected() < 1) {
        logProblem("DeleteUser", QStringLiteral("removed nothing: no row has that name as text"));
        return false;
    }
    return true;
}

QStringList QUserDB::TriggerNames()
{
    QStringList names;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectTriggers)) {
        logFailure("TriggerNames", query.lastError());
        return names;
    }
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

// Rewrites salt and password of a row whose stored value is readable (older
// form) or weaker than configured. Only those two columns change, so the row
// keeps its level, description, time stamp and position. The rewrite is a
// bonus of the login: it never waits for a lock and never fails the login,
// and a row changed since it was verified is left alone.
void QUserDB::upgradeStoredPassword(const QString &strName, const QString &strPassword,
                                    const QVariant &verifiedSalt, const QVariant &verifiedStored)
{
    const QByteArray salt = PasswordHash::newSalt();
    const QByteArray stored =
        PasswordHash::hash(strPassword.toUtf8(), salt, UserSettings::pbkdf2Iterations());
    if (stored.isEmpty())
        return;
    if (m_beforeUpgradeWrite)
        m_beforeUpgradeWrite();

    QSqlQuery query(m_db);
    if (!query.prepare(kUpdatePassword)) {
        logFailure("CheckLogin: rewriting a weak stored value", query.lastError());
        return;
    }
    query.bindValue(QStringLiteral(":salt"), salt);
    query.bindValue(QStringLiteral(":password"), stored);
    query.bindValue(QStringLiteral(":id"), strName);
    query.bindValue(QStringLiteral(":verifiedSalt"), verifiedSalt);
    query.bindValue(QStringLiteral(":verifiedStored"), verifiedStored);

    QSqlQuery timeout(m_db);
    const bool timeoutRead = timeout.exec(kReadBusyTimeout) && timeout.next();
    const int previousTimeout = timeoutRead ? timeout.value(0).toInt() : 0;
    timeout.finish();
    if (timeoutRead)
        m_db.exec(kSetBusyTimeout.arg(0));
    const bool written = query.exec();
    const QSqlError error = query.lastError();
    const int rows = written ? query.numRowsAffected() : 0;
    query.finish();
    if (timeoutRead)
        m_db.exec(kSetBusyTimeout.arg(previousTimeout));

    if (!written)
        logFailure("CheckLogin: rewriting a weak stored value", error);
    else if (rows < 1)
        qCInfo(userctrlStore).noquote()
            << QStringLiteral("CheckLogin: the account changed during the login; its stored "
                              "value is left as the other writer left it") +
                   databaseText();
    else
        qCDebug(userctrlStore).noquote()
            << QStringLiteral("CheckLogin: a weak stored value was rewritten at the configured "
                              "count") +
                   databaseText();
}
