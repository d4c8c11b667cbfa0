#pragma once

#include <QSqlDatabase>
#include <QString>

// A connection object that is not entered in Qt's registry of named
// connections, so it cannot be looked up by name and leaves the host's own
// default connection alone. The connection lives as long as this object and
// its copies. It is an SQLite connection ("QSQLITE") unless another of Qt's
// drivers is named (the store uses "QPSQL" for a PostgreSQL server).
class QVnDbSqlite : public QSqlDatabase
{
public:
    QVnDbSqlite(const QString &strDbName, const QString &strUserName, const QString &strPassword);
    QVnDbSqlite(const QString &strDriver, const QString &strDbName, const QString &strUserName,
                const QString &strPassword);
    virtual ~QVnDbSqlite();
};
