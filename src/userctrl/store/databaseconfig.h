#pragma once

#include "usersettings.h"

#include <QString>

// Where the account store lives: a local SQLite file, or a database on a
// PostgreSQL server that many stations share. Read from the settings
// (USERCTRL_DATABASE_*), or given as a file (the admin command's --db).
struct DatabaseConfig
{
    static const QString kSqliteDriver;
    static const QString kPostgresDriver;
    // How long a connection attempt to a server may take unless the options
    // say otherwise, so that an unreachable server never freezes a station
    // for longer.
    static constexpr int kDefaultConnectTimeoutSeconds = 5;

    QString driver = kSqliteDriver;
    QString fileName; // QSQLITE
    QString host;     // QPSQL
    int port = UserSettings::kDefaultDatabasePort;
    QString name;
    QString user;
    QString password;
    QString options; // Qt's connect options, "key=value;key=value"
    // Why the settings cannot be used (an unknown driver, a missing setting),
    // naming the setting; empty when they can.
    QString problem;

    // The settings of this process; a SQLite file is the prefix followed by
    // USERCTRL_DATABASE_PATH (default "usersInfo.db").
    static DatabaseConfig fromSettings(const QString &pathPrefix);
    static DatabaseConfig sqliteFile(const QString &fileName);

    bool isServer() const { return driver == kPostgresDriver; }
    // What the windows and the logs call it: the file as given, or the
    // server as host:port.
    QString location() const;
    // The connect options handed to the driver: the configured ones, with
    // the default connect timeout where they set none.
    QString driverOptions() const;
};
