/*
 * Configures a connection but does not open it; the shorter constructor delegates to the other
 * one.
 */
#include "qvndbsqlite.h"

QVnDbSqlite::QVnDbSqlite(const QString &strDbName, const QString &strUserName,
                         const QString &strPassword)
    : QVnDbSqlite(QStringLiteral("QSQLITE"), strDbName, strUserName, strPassword)
{}

QVnDbSqlite::QVnDbSqlite(const QString &strDriver, const QString &strDbName,
                         const QString &strUserName, const QString &strPassword)
    : QSqlDatabase(strDriver)
{
    setDatabaseName(strDbName);
    // Without a user name the password is ignored too, even if one was given.
    if (!strUserName.isEmpty()) {
        setUserName(strUserName);
        setPassword(strPassword);
    }
}

QVnDbSqlite::~QVnDbSqlite() = default;
