#pragma once

#include "qvndbsqlite.h"
#include "userrecord.h"

#include <QMap>
#include <QStringList>

// The account store: the table "user" of the SQLite file
// <prefix>usersInfo.db. Every statement runs on this object's own connection
// with bound values. It reports success as bool or as an empty result and
// never shows anything.
class QUserDB : public QVnDbSqlite
{
public:
    static const QString kFileName;

    explicit QUserDB(const QString &strPathPrefix);
    virtual ~QUserDB();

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
    bool DeleteUser(const QString &strName);

private:
    bool writeUser(const QString &statement, const QString &strName, const QString &strPassword,
                   int nLevel);
    void upgradeStoredPassword(const QString &strName, const QString &strPassword);
};
