#pragma once

#include "loginthrottle.h"
#include "storedialect.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// Every statement on the table login_attempt: the consecutive failed logins
// of each typed name and, once it is locked, the end of its lock (StoreTime
// text). Values are always bound; the statements that differ between
// engines come from the dialect.
class LoginAttemptTable
{
public:
    // Whether the table is there with the columns the store uses.
    static bool probe(QSqlDatabase &db, const StoreDialect &dialect, QSqlError *error);
    // found is false when no row has the name.
    static bool read(QSqlDatabase &db, const StoreDialect &dialect, const QString &name,
                     LoginThrottle::Attempts *attempts, bool *found, QSqlError *error);
    static bool write(QSqlDatabase &db, const StoreDialect &dialect, const QString &name,
                      const LoginThrottle::Attempts &attempts, QSqlError *error);
    static bool remove(QSqlDatabase &db, const StoreDialect &dialect, const QString &name,
                       QSqlError *error);
    // Every row with a lock, by name.
    static bool readLocks(QSqlDatabase &db, const StoreDialect &dialect,
                          QMap<QString, QDateTime> *locks, QSqlError *error);
};
