#include "quserdb.h"

#include "passwordhash.h"
#include "usersettings.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) "
    ", about VARCHAR(255), stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))");
// A table of that name but another shape would make every later statement
// fail; probing the columns the store uses turns that into "not ready".
const QString kProbeColumns = QStringLiteral("SELECT id, salt, password, level FROM user LIMIT 0");
const QString kInsertUser =
    QStringLiteral("INSERT INTO user(id, salt, password, level) VALUES(:id, :salt, :password, "
                   ":level)");
// Inserts only into a table that holds no row at all, in one statement, so
// that neither a failed read of the names nor another writer in between can
// make it add an account to a table that has some.
const QString kSeedUser = QStringLiteral(
    "INSERT INTO user(id, salt, password, level) SELECT :id, :salt, :password, :level WHERE NOT "
    "EXISTS (SELECT 1 FROM user)");
const QString kSelectLogin =
    QStringLiteral("SELECT id, level, salt, password FROM user WHERE id = :id");
const QString kUpdatePassword =
    QStringLiteral("UPDATE user SET salt = :salt, password = :password WHERE id = :id");
const QString kDeleteUser = QStringLiteral("DELETE FROM user WHERE id = :id");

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
    m_db.setConnectOptions(strOptions);
}

QString QUserDB::lastErrorText() const
{
    return m_db.lastError().text();
}

bool QUserDB::InitTable()
{
    if (!m_db.isOpen()) {
        // SQLite takes an empty file for an empty database, and the
        // controller would then seed root with the initial password. An empty
        // file is left alone instead: it may be a database truncated by a
        // crash or a failed copy, which writing would bury.
        const QFileInfo file(m_db.databaseName());
        if (file.isFile() && file.size() == 0)
            return false;
        if (!m_db.open())
            return false;
    }
    m_db.exec(kCreateTable);
    if (m_db.lastError().type() != QSqlError::NoError)
        return false;
    QSqlQuery probe(m_db);
    return probe.exec(kProbeColumns);
}

bool QUserDB::AddUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser(kReplaceStatement, strName, strPassword, nLevel);
}

// The primary key refuses a taken name, so an account added on the strength
// of a stale or unreadable list of names never replaces another one.
bool QUserDB::AddNewUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser(kInsertUser, strName, strPassword, nLevel);
}

bool QUserDB::SeedUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser(kSeedUser, strName, strPassword, nLevel);
}

bool QUserDB::writeUser(const QString &statement, const QString &strName,
                        const QString &strPassword, int nLevel)
{
    const QByteArray salt = PasswordHash::newSalt();
    const QByteArray stored =
        PasswordHash::hash(strPassword.toUtf8(), salt, UserSettings::pbkdf2Iterations());
    if (stored.isEmpty())
        return false;

    QSqlQuery query(m_db);
    if (!query.prepare(statement))
        return false;
    query.bindValue(QStringLiteral(":id"), strName);
    query.bindValue(QStringLiteral(":salt"), salt);
    query.bindValue(QStringLiteral(":password"), stored);
    query.bindValue(QStringLiteral(":level"), nLevel);
    return query.exec();
}

QStringList QUserDB::GetUserList()
{
    QStringList names;
    QSqlQuery query = m_db.exec(kSelectNamesStatement);
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

QMap<int, UserRecord> QUserDB::GetAllUsers()
{
    QMap<int, UserRecord> users;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectNamesStatement))
        return users;
    int row = 0;
    while (query.next()) {
        UserRecord record;
        record.strName = query.value(0).toString();
        record.nLevel = query.value(1).toInt();
        users.insert(row++, record);
    }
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
    if (!query.prepare(kSelectLogin))
        return LoginResult::Unreadable;
    query.bindValue(QStringLiteral(":id"), strName);
    if (!query.exec())
        return LoginResult::Unreadable;
    if (!query.next())
        return query.lastError().type() == QSqlError::NoError ? LoginResult::Refused
                                                              : LoginResult::Unreadable;

    const int level = query.value(1).toInt();
    const QByteArray salt = query.value(2).toByteArray();
    const QByteArray stored = query.value(3).toByteArray();
    query.finish();

    if (!PasswordHash::verify(stored, strPassword.toUtf8(), salt))
        return LoginResult::Refused;

    if (PasswordHash::needsRehash(stored, UserSettings::pbkdf2Iterations()))
        upgradeStoredPassword(strName, strPassword);
    nLevel = level;
    return LoginResult::Accepted;
}

bool QUserDB::DeleteUser(const QString &strName)
{
    QSqlQuery query(m_db);
    if (!query.prepare(kDeleteUser))
        return false;
    query.bindValue(QStringLiteral(":id"), strName);
    return query.exec();
}

// Rewrites salt and password of a row whose stored value is readable (older
// form) or weaker than configured. Only those two columns change, so the row
// keeps its level, description, time stamp and position. A failed write
// (read-only file, locked database) leaves the row as it was.
void QUserDB::upgradeStoredPassword(const QString &strName, const QString &strPassword)
{
    const QByteArray salt = PasswordHash::newSalt();
    const QByteArray stored =
        PasswordHash::hash(strPassword.toUtf8(), salt, UserSettings::pbkdf2Iterations());
    if (stored.isEmpty())
        return;
    QSqlQuery query(m_db);
    if (!query.prepare(kUpdatePassword))
        return;
    query.bindValue(QStringLiteral(":salt"), salt);
    query.bindValue(QStringLiteral(":password"), stored);
    query.bindValue(QStringLiteral(":id"), strName);
    query.exec();
}
