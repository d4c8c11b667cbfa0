#pragma once

#include <QSqlDatabase>
#include <QString>

// An SQLite connection object that is not entered in Qt's registry of named
// connections, so it cannot be looked up by name and leaves the host's own
// default connection alone. The connection lives as long as this object and
// its copies.
class QVnDbSqlite : public QSqlDatabase
{
public:
    QVnDbSqlite(const QString &strDbName, const QString &strUserName, const QString &strPassword);
    virtual ~QVnDbSqlite();
};
