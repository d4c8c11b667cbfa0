#pragma once

#include "testdirectory.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class SideConnection;

// A fresh, empty account database for one test, on either engine the store
// runs on: the file usersInfo.db in a fresh current directory (SQLite), or a
// database of its own on the throwaway PostgreSQL server that
// scripts/pg-server.sh starts (USERCTRL_TEST_PG_HOST, _PORT, _USER,
// _DATABASE), dropped again afterwards. While it exists the store's settings
// (USERCTRL_DATABASE_*) name it, so that QUserDB(QString()), the controller
// and a child process given environment() all use it.
//
// A test program runs its functions once per engine by giving
// initTestCase_data() to addEngines() and making the fixture in init() from
// QFETCH_GLOBAL(QString, engine); the PostgreSQL rows skip, saying why, when
// no server is configured.
class TestDatabase
{
public:
    static const QString kSQLite;
    static const QString kPostgreSQL;

    // The global data column "engine" with a row for each engine.
    static void addEngines();
    // Why PostgreSQL cannot be tested here; empty when a server is configured.
    static QString serverMissing();

    // engine: kSQLite or kPostgreSQL, as QFETCH_GLOBAL(QString, engine) gives it.
    explicit TestDatabase(const QString &engine);
    ~TestDatabase();

    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isPostgres() const { return m_engine == kPostgreSQL; }
    // Empty when the database is ready; otherwise why not (for QSKIP or a
    // failure).
    QString problem() const { return m_problem; }
    bool skipped() const { return m_skipped; }

    // The current directory made for the test, on both engines.
    const TestDirectory &directory() const { return m_dir; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The SQLite file, or the server's database name.
    QString databaseName() const { return m_name; }
    // What the windows' messages name: "usersInfo.db", or host:port.
    QString location() const;

    // A connection of the test's own on the database.
    std::unique_ptr<SideConnection> side() const;
    // The tables, sorted.
    QStringList tables() const;
    bool hasTable(const QString &name) const;
    // Every row of every table as text, to show that nothing was written.
    QStringList contents() const;
    // A trigger that refuses every insert into table with the message
    // "refused".
    bool refuseInserts(const QString &table, const QString &triggerName) const;
    // An SQL expression giving the column's bytes as hexadecimal text.
    QString hexOf(const QString &column) const;

    // The process environment with the store's settings naming this database.
    QProcessEnvironment environment(QProcessEnvironment base) const;

private:
    QString m_engine;
    TestDirectory m_dir;
    QString m_name;
    QString m_problem;
    bool m_skipped = false;
    QList<QPair<QByteArray, QByteArray>> m_savedEnvironment;
};

// Skips the PostgreSQL row when there is no server and fails on any other
// problem of the fixture.
#define USERCTRL_REQUIRE_DATABASE(database)                                                        \
    do {                                                                                           \
        if ((database).skipped())                                                                  \
            QSKIP(qPrintable((database).problem()));                                               \
        QVERIFY2((database).problem().isEmpty(), qPrintable((database).problem()));                \
    } while (false)

// For a test that shows what only SQLite has (a file's mode, a journal, a
// value of any type in any column).
#define USERCTRL_SQLITE_ONLY(database, why)                                                        \
    do {                                                                                           \
        if ((database).isPostgres())                                                               \
            QSKIP("SQLite only: " why);                                                            \
    } while (false)
