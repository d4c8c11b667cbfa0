/*
 * Turns the argument list into the fields of a CommandLine and builds the usage and help texts.
 * parse walks the arguments once, storing options in members and the rest in a positional list,
 * then checkCommand tests both against the command's row in kCommands. The same table feeds usage
 * and help, so what is accepted and what is shown come from one place. Errors go through fail,
 * which keeps the first text. parse resets only the database path, so an object serves one parse.
 */
#include "commandline.h"

#include "quserdb.h"

#include <QRegularExpression>

namespace {

// One command as checkCommand and the help see it. Rows are filled by position, so a new field
// belongs at the end with a default value; put elsewhere, it would shift the flags of the existing
// rows.
struct CommandInfo
{
    const char *name;
    const char *synopsis;
    // Printed as it stands, without wrapping, so the line breaks must be in the text.
    const char *summary;
    bool takesName;
    // Works both ways: true makes --level required, false refuses it.
    bool takesLevel;
    // Only permits --password-stdin; the option is never required.
    bool takesPasswordInput;
    bool takesLevelArgument = false; // N after NAME
    bool takesJson = false;
    bool isAudit = false; // [verify] instead of NAME, and --since
};

// The row order is the order in which help lists the commands. The flags follow the fields of
// CommandInfo: "level" has true, false, false, true, so it takes a NAME and a positional N but
// refuses --level.
const CommandInfo kCommands[] = {
    {"list", "list [--json] [--db PATH]",
     "Print every account in the store's order, one per line: name, level and,\n"
     "where the level has one, its name, separated by tabs; an account locked\n"
     "after too many failed logins has one more field, \"locked N s\" (N the\n"
     "seconds left; the level name field is then empty for a level without a\n"
     "name). In a name, a backslash is printed as \\\\, a tab as \\t, a line feed as\n"
     "\\n, a carriage return as \\r and any other control or formatting character\n"
     "as \\xHH for each of its UTF-8 bytes, so that every account is one line.\n"
     "With --json, one JSON array of objects with \"name\" (exact), \"level\",\n"
     "\"levelName\" (null for a level without a name) and, for a locked account,\n"
     "\"lockedSeconds\". The file is opened read-only.",
     false, false, false, false, true},
    {"add", "add NAME --level N [--password-stdin] [--db PATH]",
     "Create the account NAME with permission level N (0 to 9; 9 root\n"
     "administrator, 5 administrator, 4 operator) and a new password. An existing\n"
     "name is refused; use passwd to change its password. A missing database\n"
     "file is created, readable and writable by its owner only. The account\n"
     "\"root\" is added with level 9 only. The account is read back and the\n"
     "password verified against it.",
     true, true, true},
    {"passwd", "passwd NAME [--password-stdin] [--db PATH]",
     "Set a new password for the existing account NAME, keeping its level.\n"
     "This recovers a lost root password: passwd root. The account is read back\n"
     "and the new password verified against it.",
     true, false, true},
    {"unlock", "unlock NAME [--db PATH]",
     "Clear the failed logins of NAME and its lock, so that it may log in at\n"
     "once. NAME need not be an account: typed names that are none are counted\n"
     "too.",
     true, false, false},
    {"delete", "delete NAME [--db PATH]",
     "Delete the existing account NAME. The account \"root\" is never deleted.", true, false,
     false},
    {"check", "check NAME [--password-stdin] [--db PATH]",
     "Verify a password for NAME as a login does. Exit status 0 and the\n"
     "account's line on standard output when it is accepted, 1 when it is\n"
     "refused. It counts a refusal and honours a lock like the login window,\n"
     "and it is recorded in the audit trail; a weak stored value is not\n"
     "rewritten.",
     true, false, true},
    {"audit", "audit [verify] [--since ISO-TIME] [--json] [--db PATH]",
     "Print the audit trail in order, one row per line: seq, time (UTC), station,\n"
     "actor, event, subject and detail, separated by tabs, escaped as list\n"
     "escapes names, an empty field for none. --since prints the rows from that\n"
     "time on (ISO 8601, for example 2026-12-23 or 2026-12-23T08:00:00+01:00; UTC\n"
     "when no offset is given). With --json, one JSON array of objects with the\n"
     "column names as keys, null for none and the chain as hexadecimal text.\n"
     "\n"
     "audit verify checks the hash chain of every row: exit status 0 when it is\n"
     "intact, 1 naming the first row (seq) where it is broken, that is where a\n"
     "row was edited, inserted or deleted. The file is opened read-only.",
     false, false, false, false, true, true},
    {"level", "level NAME N [--db PATH]",
     "Set the permission level of the existing account NAME to N (0 to 9),\n"
     "keeping its password. This gives root back level 9: level root 9. The\n"
     "account \"root\" keeps level 9.",
     true, false, false, true},
    {"help", "help [COMMAND]", "Show the general help or the help of COMMAND.", false, false,
     false},
};

const QString kHelpCommand = QStringLiteral("help");
// takeValue uses the length of these names to find where the value starts in the form with "=".
const QString kDbOption = QStringLiteral("--db");
const QString kLevelOption = QStringLiteral("--level");
const QString kPasswordStdinOption = QStringLiteral("--password-stdin");
const QString kJsonOption = QStringLiteral("--json");
const QString kSinceOption = QStringLiteral("--since");
const QString kVerifyArgument = QStringLiteral("verify");

// Ends both the general help and the help of a command. A new option needs a branch in parse and a
// line here; nothing ties the two together.
const QString kOptionsHelp =
    QStringLiteral("Options:\n"
                   "  --db PATH           the account database, a SQLite file (default: the\n"
                   "                      store the USERCTRL_DATABASE_* settings name, as for\n"
                   "                      the plug-in; without them usersInfo.db in the current\n"
                   "                      directory)\n"
                   "  --level N           permission level for add, an integer from 0 to 9\n"
                   "  --password-stdin    read the password from the first line of standard input\n"
                   "                      (a trailing newline or CR LF is dropped) instead of\n"
                   "                      asking at the terminal\n"
                   "  --json              list, audit: print one JSON array instead of lines\n"
                   "  --since ISO-TIME    audit: only the rows from that time on\n"
                   "  -h, --help          show help and exit\n"
                   "  --                  end of options, for a NAME that starts with \"-\"\n");

// Plain text that nothing checks against the code: a change to the exit statuses or the password
// rules has to be repeated here.
const QString kNotesHelp =
    QStringLiteral("Passwords are never taken from the command line. At a terminal they are read\n"
                   "without echo, twice for add and passwd. Empty passwords are refused, and so\n"
                   "are new ones shorter than USERCTRL_MIN_PASSWORD_LENGTH characters.\n"
                   "Every change is recorded in the audit trail with the actor\n"
                   "userctrl-admin:<user running the command>.\n"
                   "\n"
                   "A warning on standard error names the triggers on the table user, if any:\n"
                   "they may change what is written. Store failures are explained on standard\n"
                   "error by lines starting with \"userctrl.store:\".\n"
                   "\n"
                   "Exit status: 0 success; 1 refused (wrong password, locked name, unknown or\n"
                   "existing name, deleting root, lowering root's level, empty, short or\n"
                   "mismatched password) or, for audit verify, a broken chain; 2 usage error;\n"
                   "3 the database file is missing, cannot be opened or written, has no usable\n"
                   "user table (or, for audit, no audit trail), or an account does not read\n"
                   "back as it was written.\n");

// Compares exactly, case included. The result points into the constant table, so it stays valid
// and is not to be freed. An empty or unknown name gives nullptr, which usage and help take as a
// request for the general text.
const CommandInfo *findCommand(const QString &name)
{
    for (const CommandInfo &info : kCommands) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

} // namespace

// The macro must expand to a string literal, since QStringLiteral takes nothing else.
const QString CommandLine::kProgramName = QStringLiteral(USERCTRL_ADMIN_NAME);

// True means either a checked command or a request for help. In the second case the other fields
// may be unchecked and an error text may be set, so the caller has to look at the help request
// first.
bool CommandLine::parse(const QStringList &arguments)
{
    m_databasePath = QUserDB::kFileName;
    QStringList positional;
    // Local, while --since and --level keep this flag in members, because checkCommand must know
    // whether those two were given.
    bool dbSeen = false;
    bool optionsEnded = false;
    // The first error is kept but parsing goes on, so that --help anywhere wins.
    bool ok = true;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" and an empty argument count as positional. After "--" everything does, so
        // "delete -- -x" names the account "-x", and even "--help" would be a name there.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            positional.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            m_helpRequested = true;
        } else if (argument == kPasswordStdinOption) {
            m_passwordFromStandardInput = true;
        } else if (argument == kJsonOption) {
            m_json = true;
        } else if (argument == kDbOption || argument.startsWith(kDbOption + QLatin1Char('='))) {
            // takeValue stands before "&& ok" so that it runs even after an earlier error.
            // Otherwise the value would stay in the list and be read as an argument of its own,
            // and a value such as "-h" would ask for help.
            ok = takeValue(arguments, &i, kDbOption, &m_databasePath, &dbSeen) && ok;
            m_databaseGiven = true;
            // Reached with "--db=" or with a quoted empty argument.
            if (ok && m_databasePath.isEmpty())
                ok = fail(QStringLiteral("--db needs a non-empty path"));
        } else if (argument == kSinceOption ||
                   argument.startsWith(kSinceOption + QLatin1Char('='))) {
            QString text;
            ok = takeValue(arguments, &i, kSinceOption, &text, &m_sinceGiven) && ok;
            // When takeValue fails, text is still empty and the time becomes invalid, but the
            // error already stands.
            m_since = timeFrom(text);
            if (ok && !m_since.isValid())
                ok = fail(QStringLiteral("--since needs an ISO 8601 date or time, for example "
                                         "2026-12-23 or 2026-12-23T08:00:00Z"));
        } else if (argument == kLevelOption ||
                   argument.startsWith(kLevelOption + QLatin1Char('='))) {
            QString text;
            ok = takeValue(arguments, &i, kLevelOption, &text, &m_levelGiven) && ok;
            // Text that is no number gives -1 and 12 gives 12; the range test below turns both
            // away.
            m_level = levelFrom(text);
            if (ok && (m_level < kMinLevel || m_level > kMaxLevel))
                ok = fail(QStringLiteral("--level must be an integer from %1 to %2")
                              .arg(kMinLevel)
                              .arg(kMaxLevel));
        } else if (argument.startsWith(QLatin1String("--password"))) {
            // Has to come after the exact test for --password-stdin. It catches "--password",
            // "--password=x" and "--password-stdin=x", and the message leaves the argument out
            // because it may hold the password.
            ok = fail(QStringLiteral("passwords are never taken from the command line; type it "
                                     "at the prompt or give --password-stdin"));
        } else if (argument.startsWith(QLatin1String("--"))) {
            // Cuts the text at the first "=", so "--foo=bar" is reported as "--foo" and the value
            // is not shown.
            ok = fail(QStringLiteral("unknown option '%1'")
                          .arg(argument.section(QLatin1Char('='), 0, 0)));
        } else {
            // Only the letter: the rest may be anything, a password included.
            ok = fail(QStringLiteral("unknown option '%1'").arg(argument.left(2)));
        }
    }
    // The command is the first positional argument wherever the options stand, so "--json list"
    // equals "list --json".
    if (!positional.isEmpty())
        m_command = positional.takeFirst();
    if (m_helpRequested)
        return true;
    // After an error checkCommand is skipped.
    return ok && checkCommand(positional);
}

// Takes the positional arguments without the command itself. The counts are tested before the
// values, and the later first() and at(1) rely on that order.
bool CommandLine::checkCommand(const QStringList &positional)
{
    if (m_command.isEmpty())
        return fail(QStringLiteral("no command given"));
    const CommandInfo *info = findCommand(m_command);
    if (!info)
        return fail(QStringLiteral("unknown command '%1'").arg(m_command));

    // "help add" becomes the same request as "add --help": m_command changes from "help" to "add".
    // A bare "help" leaves it empty, which selects the general text. Options given along with it
    // are not checked, as this returns first.
    if (m_command == kHelpCommand) {
        if (positional.size() > 1)
            return fail(QStringLiteral("too many arguments for 'help'"));
        m_helpRequested = true;
        m_command = positional.value(0);
        if (!m_command.isEmpty() && !findCommand(m_command))
            return fail(QStringLiteral("unknown command '%1'").arg(m_command));
        return true;
    }

    if (info->isAudit) {
        if (positional.size() > 1 ||
            (positional.size() == 1 && positional.first() != kVerifyArgument))
            return fail(QStringLiteral("'audit' takes no argument but 'verify'"));
        m_verify = !positional.isEmpty();
        if (m_verify && (m_json || m_sinceGiven))
            return fail(QStringLiteral("'audit verify' takes no --json and no --since"));
    } else if (m_sinceGiven) {
        return fail(QStringLiteral("'%1' takes no --since").arg(m_command));
    }
    // For "level" this is 1 + 1 = 2, for "passwd" 1 and for "list" 0. The audit arguments were
    // checked above, so their own count is used and the tests below let them pass.
    const int expected = info->isAudit
                             ? positional.size()
                             : (info->takesName ? 1 : 0) + (info->takesLevelArgument ? 1 : 0);
    if (positional.size() < 1 && info->takesName)
        return fail(QStringLiteral("'%1' needs an account NAME").arg(m_command));
    // A missing NAME is already reported, so too few arguments here can only mean that N is
    // absent, as in "level bob".
    if (positional.size() < expected)
        return fail(QStringLiteral("'%1' needs a level N after the NAME").arg(m_command));
    if (positional.size() > expected)
        return fail(QStringLiteral("too many arguments for '%1'").arg(m_command));
    if (info->takesName) {
        m_name = positional.first();
        if (m_name.isEmpty())
            return fail(QStringLiteral("the account NAME must not be empty"));
    }
    if (info->takesLevelArgument) {
        // Fills the same field as --level, so the level is found in one place whichever way it was
        // given.
        m_level = levelFrom(positional.at(1));
        if (m_level < kMinLevel || m_level > kMaxLevel)
            return fail(QStringLiteral("the level N must be an integer from %1 to %2")
                            .arg(kMinLevel)
                            .arg(kMaxLevel));
    }
    if (!info->takesJson && m_json)
        return fail(QStringLiteral("'%1' takes no --json").arg(m_command));

    // The flag decides, not m_level, which alone does not tell whether the option was given.
    if (info->takesLevel && !m_levelGiven)
        return fail(QStringLiteral("'%1' needs --level N").arg(m_command));
    if (!info->takesLevel && m_levelGiven)
        return fail(QStringLiteral("'%1' takes no --level").arg(m_command));
    if (!info->takesPasswordInput && m_passwordFromStandardInput)
        return fail(QStringLiteral("'%1' reads no password; --password-stdin does not apply")
                        .arg(m_command));
    return true;
}

// Accepts "--db PATH" and "--db=PATH". In the first form it moves *index onto the value, so the
// loop in parse does not read it again. A repeated option fails without moving *index or changing
// *value.
bool CommandLine::takeValue(const QStringList &arguments, int *index, const QString &option,
                            QString *value, bool *seen)
{
    const QString &argument = arguments.at(*index);
    if (*seen)
        return fail(QStringLiteral("%1 is given more than once").arg(option));
    *seen = true;
    // The caller has matched the name alone or the name with "=", so a longer argument has the "="
    // form. Only the first "=" separates: "--db=a=b" gives "a=b".
    if (argument.size() > option.size()) {
        *value = argument.mid(option.size() + 1);
        return true;
    }
    // The next argument is taken whatever it looks like: "--db --json" makes "--json" the path.
    if (*index + 1 >= arguments.size())
        return fail(QStringLiteral("%1 needs a value").arg(option));
    *value = arguments.at(++*index);
    return true;
}

// An ISO 8601 date (midnight) or date and time; without an offset it is UTC.
QDateTime CommandLine::timeFrom(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        // Second try for a bare date: 2026-12-23 becomes midnight UTC. The length test keeps out a
        // date followed by other text.
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid() && text.size() == 10)
            time = QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    // Without an offset the text is read as local time. This keeps the clock reading and only
    // relabels it, so 08:00 stays 08:00 UTC on a machine in any zone. A time with an offset is
    // converted below instead: 08:00+01:00 becomes 07:00 UTC.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

// A level is one to nine decimal digits; anything else gives -1.
int CommandLine::levelFrom(const QString &text)
{
    // Nine digits give at most 999999999, which fits a 32-bit int, so toInt cannot overflow.
    // Leading zeros are allowed: "007" is 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    return digits.match(text).hasMatch() ? text.toInt() : -1;
}

// Returns false so that a caller can report and give up in one statement. Later texts are dropped,
// because they are often only a result of the first error.
bool CommandLine::fail(const QString &text)
{
    if (m_errorText.isEmpty())
        m_errorText = text;
    return false;
}

QString CommandLine::usage(const QString &command)
{
    const CommandInfo *info = findCommand(command);
    if (!info)
        return QStringLiteral("Usage: %1 COMMAND [NAME] [OPTIONS]").arg(kProgramName);
    return QStringLiteral("Usage: %1 %2").arg(kProgramName, QLatin1String(info->synopsis));
}

QString CommandLine::help(const QString &command)
{
    const CommandInfo *info = findCommand(command);
    // "help" has a row but gets the general text, like an empty or unknown command.
    if (info && command != kHelpCommand) {
        return usage(command) + QStringLiteral("\n\n") + QLatin1String(info->summary) +
               QStringLiteral("\n\n") + kOptionsHelp + QLatin1Char('\n') + kNotesHelp;
    }
    QString text =
        usage(QString()) + QStringLiteral("\n\nManages the accounts of the userctrl account store "
                                          "without its windows.\n\nCommands:\n");
    for (const CommandInfo &each : kCommands)
        text += QStringLiteral("  %1\n").arg(QLatin1String(each.synopsis));
    text +=
        QStringLiteral("\n%1 help COMMAND shows the details of a command.\n\n").arg(kProgramName);
    return text + kOptionsHelp + QLatin1Char('\n') + kNotesHelp;
}
