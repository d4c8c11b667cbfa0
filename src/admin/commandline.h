#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The command line of userctrl-admin: COMMAND [NAME] [OPTIONS]. parse()
// checks only its form (a known command with the arguments and options it
// takes); whether the store agrees is decided later.
//
// No option takes a password: passwords come from the terminal or, with
// --password-stdin, from standard input. Error texts never repeat an argument
// that is not an option name, so a password typed on the command line by
// mistake is not shown again.
class CommandLine
{
public:
    static const QString kProgramName;
    static constexpr int kMinLevel = 0;
    static constexpr int kMaxLevel = 9;

    // arguments without the program name. Returns false with errorText() set.
    bool parse(const QStringList &arguments);

    bool helpRequested() const { return m_helpRequested; }
    QString command() const { return m_command; }
    QString name() const { return m_name; }
    QString databasePath() const { return m_databasePath; }
    // Whether --db named a SQLite file, which then wins over the settings.
    bool databaseGiven() const { return m_databaseGiven; }
    int level() const { return m_level; }
    bool passwordFromStandardInput() const { return m_passwordFromStandardInput; }
    bool json() const { return m_json; }
    // audit: verify the chain instead of printing the rows.
    bool verify() const { return m_verify; }
    // audit --since: invalid when not given.
    QDateTime since() const { return m_since; }
    QString errorText() const { return m_errorText; }

    // The help of one command, or the general help for an empty or unknown one.
    static QString help(const QString &command);
    // The usage line of one command, or of the program for an empty or unknown one.
    static QString usage(const QString &command);

private:
    bool fail(const QString &text);
    bool takeValue(const QStringList &arguments, int *index, const QString &option, QString *value,
                   bool *seen);
    bool checkCommand(const QStringList &positional);
    static int levelFrom(const QString &text);
    static QDateTime timeFrom(const QString &text);

    bool m_helpRequested = false;
    QString m_command;
    QString m_name;
    QString m_databasePath;
    bool m_databaseGiven = false;
    int m_level = -1;
    bool m_levelGiven = false;
    bool m_passwordFromStandardInput = false;
    bool m_json = false;
    bool m_verify = false;
    QDateTime m_since;
    bool m_sinceGiven = false;
    QString m_errorText;
};
