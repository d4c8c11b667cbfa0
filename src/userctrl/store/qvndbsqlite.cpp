#include "qvndbsqlite.h"

QVnDbSqlite::QVnDbSqlite(const QString &strDbName, const QString &strUserName,
                         const QString &strPassword)
    : QSqlDatabase(QStringLiteral("QSQLITE"))
{
    setDatabaseName(strDbName);
    if (!strUserName.isEmpty()) {
        setUserName(strUserName);
        setPassword(strPassword);
    }
}

QVnDbSqlite::~QVnDbSqlite() = default;
