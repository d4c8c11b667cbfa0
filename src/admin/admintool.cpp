#include "admintool.h"

#include "exitcodes.h"
#include "quserdb.h"
#include "userlevels.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void writeTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

void printLine(const QString &line)
{
    writeTo(stdout, line + QLatin1Char('\n'));
}

void printError(const QString &message)
{
    writeTo(stderr, CommandLine::kProgramName + QStringLiteral(": ") + message + QLatin1Char('\n'));
}

// name, level and, where the level has one, its name, separated by tabs.
QString accountLine(const QString &name, int level)
{
    QString line = name + QLatin1Char('\t') + QString::number(level);
    const auto levelName = g_mapLevelName.constFind(level);
    if (levelName != g_mapLevelName.constEnd())
        line += QLatin1Char('\t') + levelName.value();
    return line;
}

QString quoted(const QString &name)
{
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

QString alreadyExists(const QString &name)
{
    return QStringLiteral("the account %1 already exists; use passwd to change its password")
        .arg(quoted(name));
}

} // namespace

AdminTool::AdminTool() = default;

AdminTool::~AdminTool() = default;

int AdminTool::run(const QStringList &arguments)
{
    if (!m_commandLine.parse(arguments)) {
        printError(m_commandLine.errorText());
        writeTo(stderr,
                CommandLine::usage(m_commandLine.command()) +
                    QStringLiteral("\nTry '%1 --help' for more.\n").arg(CommandLine::kProgramName));
        return kExitUsage;
    }
    if (m_commandLine.helpRequested()) {
        writeTo(stdout, CommandLine::help(m_commandLine.command()));
        return kExitOk;
    }

    const QString &command = m_commandLine.command();
    if (command == QLatin1String("list"))
        return list();
    if (command == QLatin1String("add"))
        return add();
    if (command == QLatin1String("passwd"))
        return passwd();
    if (command == QLatin1String("delete"))
        return remove();
    return check();
}

int AdminTool::list()
{
    const int opened = openStore(false);
    if (opened != kExitOk)
        return opened;
    const QMap<int, UserRecord> users = m_store->GetAllUsers();
    for (const UserRecord &record : users)
        printLine(accountLine(record.strName, record.nLevel));
    return kExitOk;
}

int AdminTool::add()
{
    const QString &name = m_commandLine.name();
    const int level = m_commandLine.level();
    // An existing file is asked about the name before the password is typed;
    // a missing one is created only once there is a password to store.
    const QFileInfo file(m_commandLine.databasePath());
    const bool existed = file.exists();
    if (!existed && !QFileInfo(file.absolutePath()).isDir()) {
        printError(QStringLiteral("the directory of the database '%1' does not exist")
                       .arg(m_commandLine.databasePath()));
        return kExitStore;
    }
    if (existed) {
        const int opened = openStore(false);
        if (opened != kExitOk)
            return opened;
        if (accountExists(name))
            return refuse(alreadyExists(name));
    }

    QString password;
    const int read = readPassword(QStringLiteral("New password for %1: ").arg(quoted(name)),
                                  QStringLiteral("Retype the new password: "), &password);
    if (read != kExitOk)
        return read;

    if (!existed) {
        const int opened = openStore(true);
        if (opened != kExitOk)
            return opened;
    }
    // Asked again: the file may have changed while the password was typed.
    if (accountExists(name))
        return refuse(alreadyExists(name));
    if (!m_store->AddUser(name, password, level)) {
        printError(
            QStringLiteral("cannot write the account to '%1'").arg(m_commandLine.databasePath()));
        return kExitStore;
    }
    printLine(QStringLiteral("added %1 with level %2").arg(quoted(name)).arg(level));
    return kExitOk;
}

int AdminTool::passwd()
{
    const QString &name = m_commandLine.name();
    const int opened = openStore(false);
    if (opened != kExitOk)
        return opened;

    bool found = false;
    int level = 0;
    for (const UserRecord &record : m_store->GetAllUsers()) {
        if (record.strName == name) {
            found = true;
            level = record.nLevel;
        }
    }
    if (!found)
        return refuse(QStringLiteral("no account named %1").arg(quoted(name)));

    QString password;
    const int read = readPassword(QStringLiteral("New password for %1: ").arg(quoted(name)),
                                  QStringLiteral("Retype the new password: "), &password);
    if (read != kExitOk)
        return read;

    if (!m_store->AddUser(name, password, level)) {
        printError(QStringLiteral("cannot write the new password to '%1'")
                       .arg(m_commandLine.databasePath()));
        return kExitStore;
    }
    printLine(QStringLiteral("password of %1 changed").arg(quoted(name)));
    return kExitOk;
}

int AdminTool::remove()
{
    const QString &name = m_commandLine.name();
    if (name == kRootName)
        return refuse(QStringLiteral("the account 'root' is never deleted; use passwd to change "
                                     "its password"));
    const int opened = openStore(false);
    if (opened != kExitOk)
        return opened;
    if (!accountExists(name))
        return refuse(QStringLiteral("no account named %1").arg(quoted(name)));
    if (!m_store->DeleteUser(name) || accountExists(name)) {
        printError(QStringLiteral("cannot delete the account from '%1'")
                       .arg(m_commandLine.databasePath()));
        return kExitStore;
    }
    printLine(QStringLiteral("deleted %1").arg(quoted(name)));
    return kExitOk;
}

int AdminTool::check()
{
    const QString &name = m_commandLine.name();
    const int opened = openStore(false);
    if (opened != kExitOk)
        return opened;
    if (!accountExists(name))
        return refuse(QStringLiteral("no account named %1").arg(quoted(name)));

    QString password;
    const int read =
        readPassword(QStringLiteral("Password for %1: ").arg(quoted(name)), QString(), &password);
    if (read != kExitOk)
        return read;

    int level = 0;
    if (!m_store->CheckLogin(name, password, level))
        return refuse(QStringLiteral("password refused for %1").arg(quoted(name)));
    printLine(accountLine(name, level));
    return kExitOk;
}

int AdminTool::openStore(bool mayCreate)
{
    const QString path = m_commandLine.databasePath();
    const QFileInfo info(path);
    if (!info.exists() && !mayCreate) {
        printError(QStringLiteral("the database '%1' does not exist").arg(path));
        return kExitStore;
    }
    if (info.exists() && !info.isFile()) {
        printError(QStringLiteral("the database '%1' is not a file").arg(path));
        return kExitStore;
    }

    m_store.reset(new QUserDB(QString()));
    m_store->setDatabaseName(path);
    if (!m_store->InitTable()) {
        printError(QStringLiteral("the database '%1' has no usable user table (it cannot be "
                                  "opened, is not an SQLite file, or its table 'user' has another "
                                  "shape): %2")
                       .arg(path, m_store->lastErrorText()));
        return kExitStore;
    }
    return kExitOk;
}

bool AdminTool::accountExists(const QString &name)
{
    return m_store->GetUserList().contains(name);
}

int AdminTool::readPassword(const QString &prompt, const QString &confirmPrompt, QString *password)
{
    PasswordReader reader(m_commandLine.passwordFromStandardInput());
    switch (reader.read(prompt, confirmPrompt, password)) {
    case PasswordReader::Status::Ok:
        return kExitOk;
    case PasswordReader::Status::NotATerminal:
        printError(QStringLiteral("standard input is not a terminal; give --password-stdin to "
                                  "read the password from it"));
        return kExitUsage;
    case PasswordReader::Status::Empty:
        return refuse(QStringLiteral("empty passwords are refused"));
    case PasswordReader::Status::Mismatch:
        return refuse(QStringLiteral("the two passwords do not match"));
    case PasswordReader::Status::TooLong:
        return refuse(QStringLiteral("the password is too long (more than %1 bytes)")
                          .arg(PasswordReader::kMaxBytes));
    case PasswordReader::Status::NotText:
        return refuse(QStringLiteral("the password is not UTF-8 text"));
    case PasswordReader::Status::HasNul:
        return refuse(QStringLiteral("the password holds a NUL byte"));
    case PasswordReader::Status::ReadFailed:
        break;
    }
    printError(QStringLiteral("cannot read the password"));
    return kExitRefused;
}

int AdminTool::refuse(const QString &message)
{
    printError(message);
    return kExitRefused;
}
