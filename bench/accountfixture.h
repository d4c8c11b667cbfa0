#pragma once

#include "storedialect.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class QSqlDatabase;

// A fresh temporary directory, current for the fixture's lifetime (the
// controller opens "usersInfo.db" relative to it), holding an account table
// made the way the store makes it.
class AccountFixture
{
public:
    AccountFixture();
    ~AccountFixture();

    AccountFixture(const AccountFixture &) = delete;
    AccountFixture &operator=(const AccountFixture &) = delete;

    bool isValid() const;
    // What QUserDB takes to open the fixture's database.
    QString prefix() const;

    // The table with "root" and count - 1 further accounts, written in one
    // transaction. Their stored values are well-formed hashes of no known
    // password, so filling costs no derivation and no login of them succeeds.
    bool createAccounts(int count);
    // Writes one row as given (insert or replace), e.g. in the older form.
    bool writeRow(const QString &name, const QByteArray &salt, const QByteArray &stored, int level);
    // The row's stored password value, empty if there is no such row.
    QByteArray storedPassword(const QString &name) const;

    // The bare read of every account's name and level on an open connection,
    // the floor for whatever lists the accounts; returns the number of rows.
    static int selectNamesAndLevels(const QSqlDatabase &db,
                                    const StoreDialect &dialect = StoreDialect());
    // Writes "root" and count - 1 further accounts with insert (the dialect's
    // statement for the database) in one transaction, on an account table
    // that the store has made.
    static bool writeAccounts(QSqlDatabase db, const QString &insert, int count);

    // An open connection of the fixture's own on its database, beside the
    // store's, for the floors.
    QSqlDatabase connection() const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
    QString m_connection;
};
