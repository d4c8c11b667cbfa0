#pragma once

#include "qvndbsqlite.h"
#include "userrecord.h"

#include <QMap>
#include <QStringList>

#include <functional>

class QSqlError;
class QVariant;

// The account store: the table "user" of the SQLite file
// <prefix>usersInfo.db. It owns its connection, which nothing else opens or
// reaches; every statement runs on it with bound values. It reports success
// as bool or as an empty result and never shows anything; each failure is
// logged under the category userctrl.store (storelog.h), without a password,
// a salt, a stored value or the database password.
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
    // Opens the file read-only (before the first InitTable): nothing is
    // created or written, and a login does not rewrite a weak stored value.
    void setReadOnly(bool readOnly);
    // The driver's text of the last failure on the connection.
    QString lastErrorText() const;

    // Opens the connection and prepares the table. A missing file is created
    // readable and writable by its owner only. Refuses a "user" that is not a
    // table with the store's columns and "id" as its primary key.
    bool InitTable();
    // The account that getting ready seeds into a table without any row.
    void SetSeedAccount(const QString &strName, const QString &strPassword, int nLevel);
    // Whether the store is ready. One that is not yet (the file was locked,
    // missing or unusable) is prepared again on a fresh connection, so that
    // it heals once the cause is gone; a seed account still owed is written
    // then, only into a table without any row.
    bool EnsureReady();

    // Writes the account, replacing one of the same name.
    bool AddUser(const QString &strName, const QString &strPassword, int nLevel);
    // Writes an account under a name not taken yet; false when it is taken.
    bool AddNewUser(const QString &strName, const QString &strPassword, int nLevel);
    // Writes the account only if the table holds no account at all.
    bool SeedUser(const QString &strName, const QString &strPassword, int nLevel);
    // Sets the level of an existing account; salt, password, description,
    // time stamp and position stay. False when no row was changed.
    bool SetUserLevel(const QString &strName, int nLevel);
    QStringList GetUserList();
    QMap<int, UserRecord> GetAllUsers();
    bool CheckLogin(const QString &strName, const QString &strPassword, int &nLevel);
    // CheckLogin telling a refusal from a store that could not be read; the
    // level is set only when the login is accepted.
    LoginResult VerifyLogin(const QString &strName, const QString &strPassword, int &nLevel);
    // True only when a row was removed.
    bool DeleteUser(const QString &strName);
    // The names of the triggers on the table "user" (never their SQL).
    QStringList TriggerNames();

private:
    friend class StoreTestAccess; // tests reach the connection to simulate faults

    bool prepareTable();
    bool tableIsWhatItClaims();
    void seedIfEmpty();
    bool writeUser(const char *operation, const QString &statement, const QString &strName,
                   const QString &strPassword, int nLevel);
    void upgradeStoredPassword(const QString &strName, const QString &strPassword,
                               const QVariant &verifiedSalt, const QVariant &verifiedStored);
    void logFailure(const char *operation, const QSqlError &error) const;
    void logProblem(const char *operation, const QString &problem) const;
    QString databaseText() const;

    QVnDbSqlite m_db;
    QString m_connectOptions;
    bool m_readOnly = false;
    bool m_ready = false;
    bool m_seedPending = false;
    QString m_seedName;
    QString m_seedPassword;
    int m_seedLevel = 0;
    // Runs between the derivation of an upgraded value and its write; tests
    // change the row there, as another writer may.
    std::function<void()> m_beforeUpgradeWrite;
};
