/*
 * Carries out one account command per run: it parses the arguments, settles which database is
 * meant, opens it and turns the outcome into output and an exit code. run() picks the command,
 * which calls openStore(), directly or through openAuditTrail(), before it touches m_store and
 * hands on any code other than kExitOk at once. Commands that set a password read it through
 * readNewPassword() and check the stored row with verifyWritten() before they report success.
 * Results go to standard output, errors and warnings to standard error.
 */
#include "admintool.h"

#include "auditentry.h"
#include "exitcodes.h"
#include "passwordrules.h"
#include "quserdb.h"
#include "userlevels.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <utility>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

void writeTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Written as UTF-8 whatever the locale, and by length, so a NUL does not cut the text short.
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

// Characters that would break a line apart, move the cursor or hide
// themselves: controls, line and paragraph separators, formatting characters
// and surrogates without their pair.
bool needsEscape(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

// A name as one unambiguous line of text: a backslash is doubled, a tab, a
// line feed and a carriage return become \t, \n and \r, and every other
// character of needsEscape() becomes \xHH for each of its UTF-8 bytes.
QString escaped(const QString &name)
{
    QString text;
    // Whole code points rather than UTF-16 units, so that a character outside the BMP is judged
    // and printed as one.
    const auto codePoints = name.toUcs4();
    for (const char32_t codePoint : codePoints) {
        // Tab, line feed and carriage return are control characters too, so their short forms have
        // to be tested before needsEscape().
        if (codePoint == '\\') {
            text += QLatin1String("\\\\");
        } else if (codePoint == '\t') {
            text += QLatin1String("\\t");
        } else if (codePoint == '\n') {
            text += QLatin1String("\\n");
        } else if (codePoint == '\r') {
            text += QLatin1String("\\r");
        } else if (needsEscape(codePoint)) {
            // U+200B, a formatting character, is E2 80 8B in UTF-8 and comes out as \xE2\x80\x8B.
            // The cast to uchar keeps bytes above 7F from turning into negative numbers.
            const QByteArray bytes = QString::fromUcs4(&codePoint, 1).toUtf8();
            for (const char byte : bytes)
                text +=
                    QLatin1String("\\x") +
                    QString::number(uchar(byte), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            text += QString::fromUcs4(&codePoint, 1);
        }
    }
    return text;
}

// name, level and, where the level has one, its name, separated by tabs;
// for a locked account "locked N s" after the level name's field.
QString accountLine(const QString &name, int level, int lockedSeconds = 0)
{
    QString line = escaped(name) + QLatin1Char('\t') + QString::number(level);
    const QString levelName = g_mapLevelName.value(level);
    // A locked account whose level has no name still gets the empty name field, so the lock stays
    // in the fourth column, after name, level and level name.
    if (!levelName.isEmpty() || lockedSeconds > 0)
        line += QLatin1Char('\t') + levelName;
    if (lockedSeconds > 0)
        line += QStringLiteral("\tlocked %1 s").arg(lockedSeconds);
    return line;
}

// A field of an audit row: escaped like a name, empty for none.
QString auditField(const QString &text)
{
    return text.isNull() ? QString() : escaped(text);
}

QJsonValue jsonText(const QString &text)
{
    // A null and an empty string stay apart here, whereas the text form shows both as an empty
    // field.
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The tool as the audit trail names it, whatever its file is called in this
// build, so that the trail reads alike from the Qt 5 and the Qt 6 tool.
const QString kActorTool = QStringLiteral("userctrl-admin");

// Who runs the command, as the audit trail names the actor.
QString actorName()
{
    QString user;
#ifdef Q_OS_UNIX
    // The effective user is named, the one whose rights the process has. A uid without a passwd
    // entry is recorded as its number, as in userctrl-admin:1000.
    const uid_t uid = ::geteuid();
    if (const passwd *entry = ::getpwuid(uid))
        user = QString::fromLocal8Bit(entry->pw_name);
    if (user.isEmpty())
        user = QString::number(uid);
#else
    user = qEnvironmentVariable("USERNAME");
#endif
    return kActorTool + QLatin1Char(':') + user;
}

QString quoted(const QString &name)
{
    // Escaped as well, since names come from the arguments or the database and may hold line
    // breaks.
    return QLatin1Char('\'') + escaped(name) + QLatin1Char('\'');
}

QString alreadyExists(const QString &name)
{
    return QStringLiteral("the account %1 already exists; use passwd to change its password")
        .arg(quoted(name));
}

} // namespace

AdminTool::AdminTool() = default;

// Defined here, where quserdb.h is included, so that m_store deletes a complete type.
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

    // --db names a SQLite file; otherwise the settings name the store, as
    // they do for the plug-in.
    m_config = m_commandLine.databaseGiven()
                   ? DatabaseConfig::sqliteFile(m_commandLine.databasePath())
                   : DatabaseConfig::fromSettings(QString());
    m_where = m_config.location();

    const QString &command = m_commandLine.command();
    if (command == QLatin1String("list"))
        return list();
    if (command == QLatin1String("add"))
        return add();
    if (command == QLatin1String("passwd"))
        return passwd();
    if (command == QLatin1String("delete"))
        return remove();
    if (command == QLatin1String("level"))
        return setLevel();
    if (command == QLatin1String("unlock"))
        return unlock();
    if (command == QLatin1String("audit"))
        return m_commandLine.verify() ? verifyAudit() : audit();
    // What is left is check; a command added to the parser needs its branch above, or it would run
    // as a password check.
    return check();
}

int AdminTool::list()
{
    const int opened = openStore(Access::ReadOnly);
    if (opened != kExitOk)
        return opened;
    const QMap<int, UserRecord> users = m_store->GetAllUsers();
    // Names mapped to the seconds their lock still lasts; a name that is absent is not locked.
    const QMap<QString, int> locked = m_store->LockedNames();
    if (m_commandLine.json()) {
        // Names go into the JSON without escaped(), because QJsonDocument does its own escaping.
        QJsonArray accounts;
        for (const UserRecord &record : users) {
            const QString levelName = g_mapLevelName.value(record.nLevel);
            QJsonObject account{
                {QStringLiteral("name"), record.strName},
                {QStringLiteral("level"), record.nLevel},
                {QStringLiteral("levelName"),
                 levelName.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(levelName)},
            };
            if (locked.contains(record.strName))
                account.insert(QStringLiteral("lockedSeconds"), locked.value(record.strName));
            accounts.append(account);
        }
        writeTo(stdout, QString::fromUtf8(QJsonDocument(accounts).toJson(QJsonDocument::Compact)) +
                            QLatin1Char('\n'));
        return kExitOk;
    }
    // value() yields 0 for a name without a lock, and accountLine() then leaves the field out.
    for (const UserRecord &record : users)
        printLine(accountLine(record.strName, record.nLevel, locked.value(record.strName)));
    return kExitOk;
}

int AdminTool::add()
{
    const QString &name = m_commandLine.name();
    const int level = m_commandLine.level();
    // Adding root is allowed, but with its one level only.
    if (name == kRootName && level != kLevelRoot)
        return refuse(QStringLiteral("the account 'root' keeps level %1").arg(kLevelRoot));
    // An existing store is asked about the name before the password is
    // typed; a missing file is created only once there is a password to store.
    const bool onServer = m_config.isServer() || !m_config.problem.isEmpty();
    const QFileInfo file(m_config.fileName);
    // A configuration with a problem counts as existing too: openStore() then runs at once and
    // reports the problem before anyone is asked for a password.
    const bool existed = onServer || file.exists();
    // The directory is not made here; checking now spares the user from typing a password that
    // could not be stored.
    if (!existed && !QFileInfo(file.absolutePath()).isDir()) {
        printError(
            QStringLiteral("the directory of the database '%1' does not exist").arg(m_where));
        return kExitStore;
    }
    if (existed) {
        // MayCreate also for a file that exists, so that InitTable() may add a missing account
        // table to it.
        const int opened = openStore(Access::MayCreate);
        if (opened != kExitOk)
            return opened;
        if (accountExists(name))
            return refuse(alreadyExists(name));
    }

    QString password;
    // A refused or unreadable password ends the command here, with a missing file still not
    // created.
    const int read = readNewPassword(name, &password);
    if (read != kExitOk)
        return read;

    if (!existed) {
        const int opened = openStore(Access::MayCreate);
        if (opened != kExitOk)
            return opened;
    }
    // The insert refuses a name that was added while the password was typed.
    if (!m_store->AddNewUser(name, password, level)) {
        // AddNewUser() fails alike for a taken name and for a failed write; asking again tells a
        // refusal from a store error.
        if (accountExists(name))
            return refuse(alreadyExists(name));
        printError(QStringLiteral("cannot write the account to '%1'").arg(m_where));
        return kExitStore;
    }
    // A failed read-back is reported but not undone: the row stays as the database has it.
    const int readBack = verifyWritten(name, password, level);
    if (readBack != kExitOk)
        return readBack;
    printLine(QStringLiteral("added %1 with level %2").arg(quoted(name)).arg(level));
    return kExitOk;
}

int AdminTool::passwd()
{
    const QString &name = m_commandLine.name();
    const int opened = openStore(Access::ReadWrite);
    if (opened != kExitOk)
        return opened;

    int level = 0;
    // AddUser() below takes a level along with the password, so the stored one is fetched and
    // passed back.
    if (!findLevel(name, &level))
        return refuse(QStringLiteral("no account named %1").arg(quoted(name)));

    QString password;
    const int read = readNewPassword(name, &password);
    if (read != kExitOk)
        return read;

    if (!m_store->AddUser(name, password, level)) {
        printError(QStringLiteral("cannot write the new password to '%1'").arg(m_where));
        return kExitStore;
    }
    const int readBack = verifyWritten(name, password, level);
    if (readBack != kExitOk)
        return readBack;
    printLine(QStringLiteral("password of %1 changed").arg(quoted(name)));
    return kExitOk;
}

int AdminTool::setLevel()
{
    const QString &name = m_commandLine.name();
    const int level = m_commandLine.level();
    // Tested before the store is opened, so the answer for root does not depend on the database.
    // Setting root to kLevelRoot itself passes.
    if (name == kRootName && level != kLevelRoot)
        return refuse(QStringLiteral("the account 'root' keeps level %1").arg(kLevelRoot));
    const int opened = openStore(Access::ReadWrite);
    if (opened != kExitOk)
        return opened;
    int current = 0;
    if (!findLevel(name, &current))
        return refuse(QStringLiteral("no account named %1").arg(quoted(name)));

    if (!m_store->SetUserLevel(name, level)) {
        printError(
            QStringLiteral("cannot write the level of %1 to '%2'").arg(quoted(name), m_where));
        return kExitStore;
    }
    // No password is at hand for verifyWritten(), so the level alone is read back. If the account
    // has gone meanwhile, stored keeps its 0 and the message names level 0.
    int stored = 0;
    if (!findLevel(name, &stored) || stored != level) {
        printError(QStringLiteral("the account %1 does not read back as written: its level is %2, "
                                  "not %3 (a trigger on the table 'user' may have changed it)")
                       .arg(quoted(name))
                       .arg(stored)
                       .arg(level));
        return kExitStore;
    }
    printLine(QStringLiteral("level of %1 set to %2").arg(quoted(name)).arg(level));
    return kExitOk;
}

int AdminTool::remove()
{
    const QString &name = m_commandLine.name();
    if (name == kRootName)
        return refuse(QStringLiteral("the account 'root' is never deleted; use passwd to change "
                                     "its password"));
    const int opened = openStore(Access::ReadWrite);
    if (opened != kExitOk)
        return opened;
    // Looked up first so that an unknown name is a refusal, not a store error.
    if (!accountExists(name))
        return refuse(QStringLiteral("no account named %1").arg(quoted(name)));
    // The second lookup catches a delete that reports success but leaves the row, as a trigger
    // could bring about.
    if (!m_store->DeleteUser(name) || accountExists(name)) {
        printError(QStringLiteral("cannot delete the account from '%1'").arg(m_where));
        return kExitStore;
    }
    printLine(QStringLiteral("deleted %1").arg(quoted(name)));
    return kExitOk;
}

int AdminTool::check()
{
    const QString &name = m_commandLine.name();
    // Opened for writing although no account is changed: the login below also concerns the
    // throttle and the audit trail, which live in the store.
    const int opened = openStore(Access::ReadWrite);
    if (opened != kExitOk)
        return opened;
    if (!accountExists(name))
        return refuse(QStringLiteral("no account named %1").arg(quoted(name)));

    QString password;
    const int read =
        readPassword(QStringLiteral("Password for %1: ").arg(quoted(name)), QString(), &password);
    if (read != kExitOk)
        return read;

    // A check is a login as the throttle and the audit trail see it, or it
    // would let anyone who may run it guess without limit.
    int level = 0;
    int lockedSeconds = 0;
    // lockedSeconds matters for Locked alone. Refused leaves the switch for the shared refusal
    // below; without a default the compiler can point out a result added later.
    switch (m_store->VerifyLogin(name, password, level, &lockedSeconds)) {
    case QUserDB::LoginResult::Accepted:
        printLine(accountLine(name, level));
        return kExitOk;
    case QUserDB::LoginResult::Locked:
        return refuse(QStringLiteral("%1 is locked after too many failed logins; try again in %2 "
                                     "seconds, or clear it with unlock")
                          .arg(quoted(name))
                          .arg(lockedSeconds));
    case QUserDB::LoginResult::Unreadable:
        printError(QStringLiteral("cannot read the account from '%1'").arg(m_where));
        return kExitStore;
    case QUserDB::LoginResult::Refused:
        break;
    }
    return refuse(QStringLiteral("password refused for %1").arg(quoted(name)));
}

int AdminTool::unlock()
{
    const QString &name = m_commandLine.name();
    const int opened = openStore(Access::ReadWrite);
    if (opened != kExitOk)
        return opened;
    int failures = 0;
    // The account list is not consulted here, unlike in the other commands that take a name. A
    // name without failed logins is a success as well, so a second unlock also ends with kExitOk.
    switch (m_store->Unlock(name, &failures)) {
    case QUserDB::UnlockResult::Unlocked:
        printLine(QStringLiteral("unlocked %1 (%2 failed logins cleared)")
                      .arg(quoted(name))
                      .arg(failures));
        return kExitOk;
    case QUserDB::UnlockResult::NotLocked:
        printLine(QStringLiteral("%1 has no failed logins").arg(quoted(name)));
        return kExitOk;
    case QUserDB::UnlockResult::Failed:
        break;
    }
    printError(QStringLiteral("cannot clear the failed logins in '%1'").arg(m_where));
    return kExitStore;
}

int AdminTool::openAuditTrail()
{
    const int opened = openStore(Access::ReadOnly);
    if (opened != kExitOk)
        return opened;
    // A missing table is an error here, so it cannot be mistaken for a trail without entries.
    if (!m_store->HasAuditTrail()) {
        printError(
            QStringLiteral("the database '%1' has no audit trail (table audit_log)").arg(m_where));
        return kExitStore;
    }
    return kExitOk;
}

int AdminTool::audit()
{
    const int opened = openAuditTrail();
    if (opened != kExitOk)
        return opened;
    QList<AuditEntry> entries;
    if (!m_store->ReadAuditTrail(m_commandLine.since(), &entries)) {
        printError(QStringLiteral("cannot read the audit trail of '%1'").arg(m_where));
        return kExitStore;
    }
    // The chain value is part of the JSON form only; the text lines below leave it out.
    if (m_commandLine.json()) {
        QJsonArray rows;
        for (const AuditEntry &entry : std::as_const(entries)) {
            rows.append(QJsonObject{
                {QStringLiteral("seq"), entry.seq},
                {QStringLiteral("at"), jsonText(entry.at)},
                {QStringLiteral("station"), jsonText(entry.station)},
                {QStringLiteral("actor"), jsonText(entry.actor)},
                {QStringLiteral("event"), jsonText(entry.event)},
                {QStringLiteral("subject"), jsonText(entry.subject)},
                {QStringLiteral("detail"), jsonText(entry.detail)},
                {QStringLiteral("chain"), QString::fromLatin1(entry.chain.toHex())},
            });
        }
        writeTo(stdout, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)) +
                            QLatin1Char('\n'));
        return kExitOk;
    }
    for (const AuditEntry &entry : std::as_const(entries)) {
        // Seven fields in every line: a null one is printed empty and a tab inside one is escaped,
        // so the columns keep their places.
        printLine(QStringList{QString::number(entry.seq), auditField(entry.at),
                              auditField(entry.station), auditField(entry.actor),
                              auditField(entry.event), auditField(entry.subject),
                              auditField(entry.detail)}
                      .join(QLatin1Char('\t')));
    }
    return kExitOk;
}

int AdminTool::verifyAudit()
{
    const int opened = openAuditTrail();
    if (opened != kExitOk)
        return opened;
    qint64 rows = 0;
    qint64 broken = 0;
    if (!m_store->VerifyAuditTrail(&rows, &broken)) {
        printError(QStringLiteral("cannot read the audit trail of '%1'").arg(m_where));
        return kExitStore;
    }
    // broken is 0 for an intact trail and otherwise holds a seq. A broken trail ends with
    // kExitRefused, so that a caller can tell it from one that could not be read, which ends with
    // kExitStore.
    if (broken != 0) {
        printError(QStringLiteral("the audit trail is broken at seq %1: that row or the one before "
                                  "it was edited, inserted or deleted")
                       .arg(broken));
        return kExitRefused;
    }
    printLine(QStringLiteral("the audit trail is intact: %1 rows").arg(rows));
    return kExitOk;
}

int AdminTool::openStore(Access access)
{
    // These file checks make no sense for a server, and a configuration with a problem has no file
    // to rely on; both go on to InitTable(), whose failure is explained below.
    if (!m_config.isServer() && m_config.problem.isEmpty()) {
        const QFileInfo info(m_config.fileName);
        // SQLite by default creates a missing file on opening, so a mistyped path is caught here,
        // before anything is opened.
        if (!info.exists() && access != Access::MayCreate) {
            printError(QStringLiteral("the database '%1' does not exist").arg(m_where));
            return kExitStore;
        }
        if (info.exists() && !info.isFile()) {
            printError(QStringLiteral("the database '%1' is not a file").arg(m_where));
            return kExitStore;
        }
    }

    // The access, creation, upgrade and actor settings have to be in place before InitTable() runs
    // under them.
    m_store.reset(new QUserDB(m_config));
    m_store->setReadOnly(access == Access::ReadOnly);
    // Only add creates a store: every other command refuses a database
    // without the account table and leaves it as it is.
    m_store->setCreateIfMissing(access == Access::MayCreate);
    // The command line changes accounts; it never rewrites a weak value as a
    // side effect of a check.
    m_store->setUpgradeOnLogin(false);
    m_store->SetActor(actorName());
    // InitTable() gives only a yes or no, so each message lists the causes that fit the kind of
    // store.
    if (!m_store->InitTable()) {
        // The store's own lines before this one say why.
        if (m_config.isServer())
            printError(QStringLiteral("the database '%1' on the server %2 has no usable user table "
                                      "(the server cannot be reached or refuses the login, or "
                                      "its table \"user\" is missing or not the account table)")
                           .arg(m_config.name, m_where));
        else if (!m_config.problem.isEmpty())
            printError(
                QStringLiteral("the account database is not configured: %1").arg(m_config.problem));
        else
            printError(QStringLiteral("the database '%1' has no usable user table (it cannot be "
                                      "opened, is not an SQLite file, or its table 'user' is not "
                                      "the account table)")
                           .arg(m_where));
        return kExitStore;
    }
    // Triggers are a warning, not a refusal: add, passwd, level and delete read their change back
    // anyway. The text goes to standard error, so the output of list or audit can still be parsed.
    const QStringList triggers = m_store->TriggerNames();
    if (!triggers.isEmpty()) {
        QStringList names;
        for (const QString &trigger : triggers)
            names << quoted(trigger);
        printError(QStringLiteral("warning: the table 'user' in '%1' has triggers, which may "
                                  "change what is written or read: %2")
                       .arg(m_where, names.join(QStringLiteral(", "))));
    }
    return kExitOk;
}

bool AdminTool::accountExists(const QString &name)
{
    // Fetched afresh for each question, because add() and remove() ask again after trying to
    // write.
    return m_store->GetUserList().contains(name);
}

bool AdminTool::findLevel(const QString &name, int *level)
{
    // The map is not keyed by name, so the records are searched. When none matches, *level is left
    // as the caller set it.
    const QMap<int, UserRecord> users = m_store->GetAllUsers();
    for (const UserRecord &record : users) {
        if (record.strName == name) {
            *level = record.nLevel;
            return true;
        }
    }
    return false;
}

// Reads the account back the way a login does: a file whose triggers undo or
// bend a write must not be reported as changed.
int AdminTool::verifyWritten(const QString &name, const QString &password, int level)
{
    int stored = -1;
    // VerifyPassword() rather than the VerifyLogin() of check(), as this is a read-back and not a
    // login.
    const QUserDB::LoginResult result = m_store->VerifyPassword(name, password, stored);
    QString problem;
    // The level is compared last, once the password is accepted; a row that cannot be read or
    // verified is reported as that.
    if (result == QUserDB::LoginResult::Unreadable)
        problem = QStringLiteral("it cannot be read");
    else if (result != QUserDB::LoginResult::Accepted)
        problem = QStringLiteral("the new password does not verify against the stored row");
    else if (stored != level)
        problem = QStringLiteral("its level is %1, not %2").arg(stored).arg(level);
    if (problem.isEmpty())
        return kExitOk;
    printError(QStringLiteral("the account %1 does not read back as written: %2 (a trigger on "
                              "the table 'user' may have changed it)")
                   .arg(quoted(name), problem));
    return kExitStore;
}

int AdminTool::readPassword(const QString &prompt, const QString &confirmPrompt, QString *password)
{
    // Each status becomes one exit code: a wrong way of calling gives kExitUsage, an unacceptable
    // password kExitRefused. The caller may use *password only when kExitOk comes back.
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

int AdminTool::readNewPassword(const QString &name, QString *password)
{
    const int read = readPassword(QStringLiteral("New password for %1: ").arg(quoted(name)),
                                  QStringLiteral("Retype the new password: "), password);
    if (read != kExitOk)
        return read;
    // The minimum length binds new passwords only. check() calls readPassword() directly, so an
    // account whose password is shorter than the present minimum can still be checked.
    if (!PasswordRules::isLongEnough(*password))
        return refuse(QStringLiteral("the password must have at least %1 characters")
                          .arg(PasswordRules::minimumLength()));
    return kExitOk;
}

// For requests that are understood but turned down; trouble with the database uses kExitStore
// instead. The code is returned so that a caller can report and leave in one statement.
int AdminTool::refuse(const QString &message)
{
    printError(message);
    return kExitRefused;
}
