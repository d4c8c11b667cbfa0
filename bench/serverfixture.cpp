/*
 * Gives a benchmark a PostgreSQL database of its own for as long as a fixture object lives. The
 * constructor creates the database over a short-lived administrative connection, then points the
 * store's settings at it and registers a second connection for the caller. createAccounts() lets
 * the store make its table before filling it through that second connection. The destructor undoes
 * this in turn: connection, settings, database, working directory.
 */
#include "serverfixture.h"

#include "accountfixture.h"
#include "quserdb.h"
#include "userlevels.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QSqlDatabase serverConnection(const QString &connectionName, const QString &database)
{
    // Only registers the connection; the caller opens it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(qEnvironmentVariable("USERCTRL_TEST_PG_HOST"));
    db.setPort(qEnvironmentVariableIntValue("USERCTRL_TEST_PG_PORT"));
    db.setUserName(qEnvironmentVariable("USERCTRL_TEST_PG_USER"));
    db.setDatabaseName(database);
    // Keeps notices quiet, such as the one PostgreSQL sends when DROP DATABASE IF EXISTS finds
    // nothing.
    db.setConnectOptions(QStringLiteral("options=-cclient_min_messages=warning"));
    return db;
}

// Runs one statement on the server's maintenance database.
QString onServer(const QString &sql)
{
    const QString name = QStringLiteral("bench-server-admin");
    QString error;
    {
        QSqlDatabase db = serverConnection(name, qEnvironmentVariable("USERCTRL_TEST_PG_DATABASE"));
        if (!db.open())
            error = db.lastError().text();
        else if (QSqlQuery query(db); !query.exec(sql))
            error = query.lastError().text();
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection that is removed, hence the inner
    // block above.
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

ServerFixture::ServerFixture()
    : m_previous(QDir::currentPath()),
      m_name(QStringLiteral("userctrl_bench_%1").arg(QCoreApplication::applicationPid())),
      m_connection(QStringLiteral("bench-server-fixture-%1").arg(quintptr(this)))
{
    if (qEnvironmentVariableIsEmpty("USERCTRL_TEST_PG_HOST")) {
        m_problem = QStringLiteral("no PostgreSQL server (scripts/bench.sh starts one)");
        m_name.clear();
        return;
    }
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
    // A killed process may have left a database under the same process id; CREATE would then fail.
    onServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    m_problem = onServer(QStringLiteral("CREATE DATABASE %1").arg(m_name));
    if (!m_problem.isEmpty()) {
        m_name.clear();
        return;
    }
    qputenv("USERCTRL_DATABASE_DRIVER", "QPSQL");
    qputenv("USERCTRL_DATABASE_HOST", qgetenv("USERCTRL_TEST_PG_HOST"));
    qputenv("USERCTRL_DATABASE_PORT", qgetenv("USERCTRL_TEST_PG_PORT"));
    qputenv("USERCTRL_DATABASE_USER", qgetenv("USERCTRL_TEST_PG_USER"));
    qputenv("USERCTRL_DATABASE_NAME", m_name.toUtf8());
    serverConnection(m_connection, m_name);
}

ServerFixture::~ServerFixture()
{
    if (QSqlDatabase::contains(m_connection)) {
        // Passing false keeps a connection that was never used from being opened just to be
        // closed.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    for (const char *setting :
         {"USERCTRL_DATABASE_DRIVER", "USERCTRL_DATABASE_HOST", "USERCTRL_DATABASE_PORT",
          "USERCTRL_DATABASE_USER", "USERCTRL_DATABASE_NAME"})
        qunsetenv(setting);
    // The name is empty when the constructor made no database.
    if (!m_name.isEmpty())
        onServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    // Members are destroyed after this body, so the process leaves m_dir before it is deleted.
    QDir::setCurrent(m_previous);
}

QSqlDatabase ServerFixture::connection() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        db.open();
    return db;
}

bool ServerFixture::createAccounts(int count)
{
    {
        QUserDB store((QString()));
        if (!store.InitTable())
            return false;
    }
    return AccountFixture::writeAccounts(
        connection(), StoreDialect(StoreDialect::Engine::PostgreSQL).insertUser(), count);
}
