#pragma once

#include "commandline.h"
#include "databaseconfig.h"
#include "passwordreader.h"

#include <QString>

#include <memory>

class QUserDB;

// Runs one userctrl-admin command on the account store through QUserDB and
// returns the exit status (exitcodes.h). Results for scripts go to standard
// output, messages to standard error; neither ever holds a password, a
// stored password value or a salt.
class AdminTool
{
public:
    AdminTool();
    ~AdminTool();

    int run(const QStringList &arguments);

private:
    // How a command opens the store. Only MayCreate (add) makes a missing
    // file or a database without the account table a new, empty store;
    // ReadWrite refuses them without writing anything; ReadOnly never
    // writes anything.
    enum class Access { ReadOnly, ReadWrite, MayCreate };

    int list();
    int add();
    int passwd();
    int setLevel();
    int remove();
    int check();
    int unlock();
    int audit();
    int verifyAudit();

    // Also warns about triggers on the table.
    int openStore(Access access);
    // openStore read-only, refusing a store without an audit trail.
    int openAuditTrail();
    bool accountExists(const QString &name);
    bool findLevel(const QString &name, int *level);
    // kExitOk when the account verifies with the password at the level.
    int verifyWritten(const QString &name, const QString &password, int level);
    // Reports a refusal and returns its exit status, or returns kExitOk.
    int readPassword(const QString &prompt, const QString &confirmPrompt, QString *password);
    // readPassword for a new password, which must also be long enough.
    int readNewPassword(const QString &name, QString *password);
    int refuse(const QString &message);

    CommandLine m_commandLine;
    DatabaseConfig m_config;
    // The store as the messages name it: the file, or the server.
    QString m_where;
    std::unique_ptr<QUserDB> m_store;
};
