#pragma once

#include "qvndbsqlite.h"
#include "userrecord.h"

#include <QMap>
#include <QStringList>

// The account store: the table "user" of the SQLite file
// <prefix>usersInfo.db. It owns its connection, which nothing else opens or
// reaches; every statement runs on it with bound values. It reports success
// as bool or as an empty result and never shows anything.
class QUserDB
{
public:
    static const QString kFileName;
    // Statements that the benchmarks' fixtures and floors run as well.
    static const QString kReplaceStatement;
    static const QString kSelectNamesStatement;

    // What a login attempt found.
    enum class LoginResult {
        Accepted,
        Refused,    // no such account, or a wrong password
        Unreadable, // the store could not be read: not open, busy, an I/O error
    };

    explicit QUserDB(const QString &strPathPrefix);
    virtual ~QUserDB();

    QUserDB(const QUserDB &) = delete;
    QUserDB &operator=(const QUserDB &) = delete;

    // The database file; another one may be set before the first InitTable.
    QString databaseName() const;
    void setDatabaseName(const QString &strFileName);
    // Driver options (QSqlDatabase::setConnectOptions), before the first InitTable.
    void setConnectOptions(const QString &strOptions);
    // The driver's text of the last failure on the connection.
    QString lastErrorText() const;

    bool InitTable();
    // Writes the account, replacing one of the same name.
    bool AddUser(const QString &strName, const QString &strPassword, int nLevel);
    // Writes an account under a name not taken yet; false when it is taken.
    bool AddNewUser(const QString &strName, const QString &strPassword, int nLevel);
    // Writes the account only if the table holds no account at all.
    bool SeedUser(const QString &strName, const QString &strPassword, int nLevel);
    QStringList GetUserList();
    QMap<int, UserRecord> GetAllUsers();
    bool CheckLogin(const QString &strName, const QString &strPassword, int &nLevel);
    // CheckLogin telling a refusal from a store that could not be read; the
    // level is set only when the login is accepted.
    LoginResult VerifyLogin(const QString &strName, const QString &strPassword, int &nLevel);
    bool DeleteUser(const QString &strName);

private:
    friend class StoreTestAccess; // tests reach the connection to simulate faults

    bool writeUser(const QString &statement, const QString &strName, const QString &strPassword,
                   int nLevel);
    void upgradeStoredPassword(const QString &strName, const QString &strPassword);

    QVnDbSqlite m_db;
};
