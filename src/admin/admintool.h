#pragma once

#include "commandline.h"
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
    int list();
    int add();
    int passwd();
    int remove();
    int check();

    // Opens the file named by --db; without mayCreate a missing file is an
    // error instead of becoming a new, empty store.
    int openStore(bool mayCreate);
    bool accountExists(const QString &name);
    // Reports a refusal and returns its exit status, or returns kExitOk.
    int readPassword(const QString &prompt, const QString &confirmPrompt, QString *password);
    int refuse(const QString &message);

    CommandLine m_commandLine;
    std::unique_ptr<QUserDB> m_store;
};
