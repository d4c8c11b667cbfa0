#pragma once

#include <QString>
#include <QTemporaryDir>

class QSqlDatabase;

// A fresh database on the PostgreSQL server that scripts/bench.sh starts
// (USERCTRL_TEST_PG_HOST, _PORT, _USER, _DATABASE, as scripts/pg-server.sh
// prints them), dropped again afterwards. While it exists the store's
// settings (USERCTRL_DATABASE_*) name it, so that QUserDB(QString()) and a
// station process started with this environment use it.
class ServerFixture
{
public:
    ServerFixture();
    ~ServerFixture();

    ServerFixture(const ServerFixture &) = delete;
    ServerFixture &operator=(const ServerFixture &) = delete;

    // Empty when the database is there; otherwise why not.
    QString problem() const { return m_problem; }

    // The table with "root" and count - 1 further accounts, as
    // AccountFixture::createAccounts writes them, in one transaction.
    bool createAccounts(int count);
    // An open connection of the fixture's own, beside the store's, for the
    // floors.
    QSqlDatabase connection() const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
    QString m_name;
    QString m_connection;
    QString m_problem;
};
