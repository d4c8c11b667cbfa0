/*
 * Gathers the connection settings of the account store and shapes them for the database driver.
 * fromSettings chooses between an SQLite file and a PostgreSQL server, while sqliteFile takes a
 * given file. Settings that cannot work are described in the field problem, which has to be looked
 * at before the rest is used. location and driverOptions derive their texts from the filled
 * fields.
 */
#include "databaseconfig.h"

#include "usersettings.h"

#include <QStringList>

const QString DatabaseConfig::kSqliteDriver = QStringLiteral("QSQLITE");
const QString DatabaseConfig::kPostgresDriver = QStringLiteral("QPSQL");

DatabaseConfig DatabaseConfig::fromSettings(const QString &pathPrefix)
{
    DatabaseConfig config;
    config.driver = UserSettings::databaseDriver();
    config.password = UserSettings::databasePassword();
    if (config.driver == kSqliteDriver) {
        // The prefix is joined as it stands: a directory must bring its own trailing separator.
        config.fileName = pathPrefix + UserSettings::databasePath();
        return config;
    }
    if (config.driver != kPostgresDriver) {
        config.problem = QStringLiteral("USERCTRL_DATABASE_DRIVER is \"%1\"; it must be %2 or %3")
                             .arg(config.driver, kSqliteDriver, kPostgresDriver);
        return config;
    }
    config.host = UserSettings::databaseHost();
    config.port = UserSettings::databasePort();
    config.name = UserSettings::databaseName();
    config.user = UserSettings::databaseUser();
    config.options = UserSettings::databaseOptions();
    // Collected first, so that one message names them all: with host and user empty, both appear
    // joined by "and", followed by "are".
    QStringList missing;
    if (config.host.isEmpty())
        missing << QStringLiteral("USERCTRL_DATABASE_HOST");
    if (config.name.isEmpty())
        missing << QStringLiteral("USERCTRL_DATABASE_NAME");
    if (config.user.isEmpty())
        missing << QStringLiteral("USERCTRL_DATABASE_USER");
    if (!missing.isEmpty())
        config.problem =
            QStringLiteral("USERCTRL_DATABASE_DRIVER is %1, but %2 %3 not set")
                .arg(kPostgresDriver, missing.join(QStringLiteral(" and ")),
                     missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    return config;
}

DatabaseConfig DatabaseConfig::sqliteFile(const QString &fileName)
{
    DatabaseConfig config;
    config.fileName = fileName;
    config.password = UserSettings::databasePassword();
    return config;
}

QString DatabaseConfig::location() const
{
    if (isServer())
        return host + QLatin1Char(':') + QString::number(port);
    return driver == kSqliteDriver ? fileName : driver;
}

QString DatabaseConfig::driverOptions() const
{
    if (!isServer())
        return options;
    QStringList parts;
    bool timeoutGiven = false;
    const QStringList given = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : given) {
        const QString option = part.trimmed();
        if (option.isEmpty())
            continue;
        // Only the trimmed text before the first "=" is compared, so "connect_timeout = 5" also
        // counts as given and keeps its value.
        timeoutGiven = timeoutGiven || option.section(QLatin1Char('='), 0, 0).trimmed() ==
                                           QLatin1String("connect_timeout");
        parts << option;
    }
    // "sslmode=require; " becomes "sslmode=require" followed by the default timeout; empty options
    // give the timeout alone.
    if (!timeoutGiven)
        parts << QStringLiteral("connect_timeout=%1").arg(kDefaultConnectTimeoutSeconds);
    return parts.join(QLatin1Char(';'));
}
