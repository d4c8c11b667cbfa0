/*
 * Gives each test an empty database of its own and points the store's environment settings at it.
 * Construction saves and clears those settings, then either leaves the SQLite file to be made on
 * first use or creates a server database and exports its name; destruction drops that database and
 * puts the saved values back. The inspection helpers open a side connection for each call, so they
 * do not depend on the store's connection. Environment and current directory belong to the whole
 * process, so one fixture must be gone before the next is made.
 */
#include "testdatabase.h"

#include "sideconnection.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QVariant>

#include <atomic>

namespace {

// A relative name: it means the test's file because TestDirectory has changed the current
// directory.
const QString kFile = QStringLiteral("usersInfo.db");
// The constructor saves and clears these names, the destructor restores them and environment()
// copies them, so a setting added here is covered in all three places.
const char *const kSettings[] = {"USERCTRL_DATABASE_DRIVER", "USERCTRL_DATABASE_PATH",
                                 "USERCTRL_DATABASE_HOST",   "USERCTRL_DATABASE_PORT",
                                 "USERCTRL_DATABASE_NAME",   "USERCTRL_DATABASE_USER",
                                 "USERCTRL_DATABASE_OPTIONS"};

QString serverSetting(const char *name)
{
    return qEnvironmentVariable(name);
}

// Runs one statement on the server's maintenance database.
QString onServer(const QString &sql)
{
    // Connection names are global in Qt, and adding one that exists replaces it; the counter gives
    // each call a name of its own.
    static std::atomic<int> count{0};
    const QString name = QStringLiteral("test-database-admin-%1").arg(++count);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(serverSetting("USERCTRL_TEST_PG_HOST"));
        db.setPort(serverSetting("USERCTRL_TEST_PG_PORT").toInt());
        db.setUserName(serverSetting("USERCTRL_TEST_PG_USER"));
        db.setDatabaseName(serverSetting("USERCTRL_TEST_PG_DATABASE"));
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            // The statement runs outside a transaction, as PostgreSQL demands for CREATE DATABASE
            // and DROP DATABASE.
            QSqlQuery query(db);
            if (!query.exec(sql))
                error = query.lastError().text();
        }
        db.close();
    }
    // The inner block has already destroyed db and query. Removing a connection that is still
    // referred to makes Qt warn and leaves the remaining queries unusable.
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

const QString TestDatabase::kSQLite = QStringLiteral("SQLite");
const QString TestDatabase::kPostgreSQL = QStringLiteral("PostgreSQL");

void TestDatabase::addEngines()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("SQLite") << kSQLite;
    QTest::newRow("PostgreSQL") << kPostgreSQL;
}

QString TestDatabase::serverMissing()
{
    // The host alone decides whether a server counts as configured. A wrong port, user or database
    // shows up later, when CREATE DATABASE fails, and is then a test failure, not a skip.
    if (serverSetting("USERCTRL_TEST_PG_HOST").isEmpty())
        return QStringLiteral("no PostgreSQL server configured for the tests: "
                              "USERCTRL_TEST_PG_HOST is not set (scripts/test.sh starts one with "
                              "scripts/pg-server.sh)");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Qt's QPSQL driver is not installed");
    return QString();
}

TestDatabase::TestDatabase(const QString &engine) : m_engine(engine)
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary directory");
        return;
    }
    for (const char *setting : kSettings) {
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing; the destructor needs that difference.
        m_savedEnvironment.append({QByteArray(setting), qgetenv(setting)});
        qunsetenv(setting);
    }
    if (!isPostgres()) {
        m_name = kFile;
        return;
    }
    m_problem = serverMissing();
    if (!m_problem.isEmpty()) {
        m_skipped = true;
        return;
    }
    static std::atomic<int> count{0};
    // Process id and counter keep parallel test programs apart: the second database of process
    // 4711 is userctrl_t4711_2. The name is all lower case because PostgreSQL folds an unquoted
    // name, while the settings pass it on as written.
    m_name = QStringLiteral("userctrl_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
    m_problem = onServer(QStringLiteral("CREATE DATABASE %1").arg(m_name));
    if (!m_problem.isEmpty()) {
        // An empty name tells the destructor that there is no database to drop.
        m_name.clear();
        return;
    }
    qputenv("USERCTRL_DATABASE_DRIVER", "QPSQL");
    qputenv("USERCTRL_DATABASE_HOST", qgetenv("USERCTRL_TEST_PG_HOST"));
    qputenv("USERCTRL_DATABASE_PORT", qgetenv("USERCTRL_TEST_PG_PORT"));
    qputenv("USERCTRL_DATABASE_USER", qgetenv("USERCTRL_TEST_PG_USER"));
    qputenv("USERCTRL_DATABASE_NAME", m_name.toUtf8());
}

TestDatabase::~TestDatabase()
{
    if (isPostgres() && !m_name.isEmpty()) {
        // FORCE ends sessions that are still connected; without it one forgotten connection would
        // make the drop fail.
        const QString error =
            onServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        if (!error.isEmpty())
            qWarning("cannot drop the test database %s: %s", qPrintable(m_name), qPrintable(error));
    }
    for (const auto &saved : qAsConst(m_savedEnvironment)) {
        if (saved.second.isNull())
            qunsetenv(saved.first.constData());
        else
            qputenv(saved.first.constData(), saved.second);
    }
}

QString TestDatabase::location() const
{
    if (!isPostgres())
        return kFile;
    return serverSetting("USERCTRL_TEST_PG_HOST") + QLatin1Char(':') +
           serverSetting("USERCTRL_TEST_PG_PORT");
}

std::unique_ptr<SideConnection> TestDatabase::side() const
{
    if (!isPostgres())
        return std::make_unique<SideConnection>(m_dir.filePath(kFile));
    return std::make_unique<SideConnection>(SideConnection::Server{
        serverSetting("USERCTRL_TEST_PG_HOST"), serverSetting("USERCTRL_TEST_PG_PORT").toInt(),
        serverSetting("USERCTRL_TEST_PG_USER"), m_name});
}

QStringList TestDatabase::tables() const
{
    // Declared before the query so that it is destroyed after it.
    const auto connection = side();
    QSqlQuery query(connection->db());
    query.exec(isPostgres() ? QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = "
                                             "current_schema() ORDER BY tablename")
                            : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                             "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

bool TestDatabase::hasTable(const QString &name) const
{
    return tables().contains(name);
}

QStringList TestDatabase::contents() const
{
    QStringList rows;
    const auto connection = side();
    const QStringList names = tables();
    for (const QString &table : names) {
        QSqlQuery query(connection->db());
        // The quotes are needed for the table user, whose name is a reserved word in PostgreSQL.
        query.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        while (query.next()) {
            QStringList fields{table};
            for (int i = 0; i < query.record().count(); ++i) {
                const QVariant value = query.value(i);
                // Hexadecimal keeps binary values intact and the separator unambiguous: the id
                // root in table user begins the row as user|726f6f74. NULL cannot be mistaken for
                // a value, since it is no hexadecimal text.
                fields << (value.isNull() ? QStringLiteral("NULL")
                                          : QString::fromLatin1(value.toByteArray().toHex()));
            }
            rows << fields.join(QLatin1Char('|'));
        }
    }
    // The SELECT sets no order, so sorting makes two snapshots comparable.
    rows.sort();
    return rows;
}

bool TestDatabase::refuseInserts(const QString &table, const QString &triggerName) const
{
    const auto connection = side();
    if (!isPostgres())
        return connection->exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 BEGIN SELECT "
                                               "RAISE(ABORT, 'refused'); END")
                                    .arg(triggerName, table));
    // A PostgreSQL trigger can only call a function, so that is created first under the same name;
    // if it fails, the trigger is not attempted.
    return connection->exec(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql "
                                           "AS $$BEGIN RAISE EXCEPTION 'refused'; END$$")
                                .arg(triggerName)) &&
           connection->exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON \"%2\" FOR EACH ROW "
                                           "EXECUTE FUNCTION %1()")
                                .arg(triggerName, table));
}

QString TestDatabase::hexOf(const QString &column) const
{
    // SQLite's hex() writes capitals and encode() small letters; upper() makes both engines give
    // the same text.
    return isPostgres() ? QStringLiteral("upper(encode(%1, 'hex'))").arg(column)
                        : QStringLiteral("hex(%1)").arg(column);
}

QProcessEnvironment TestDatabase::environment(QProcessEnvironment base) const
{
    for (const char *setting : kSettings) {
        const QString name = QString::fromLatin1(setting);
        // Removed first, so that a setting which is unset or empty here does not survive from
        // base.
        base.remove(name);
        const QByteArray value = qgetenv(setting);
        if (!value.isEmpty())
            base.insert(name, QString::fromUtf8(value));
    }
    return base;
}
