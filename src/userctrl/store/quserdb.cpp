#include "quserdb.h"

#include "auditlog.h"
#include "loginattempttable.h"
#include "passwordhash.h"
#include "storelog.h"
#include "storetime.h"
#include "storetransaction.h"
#include "userlevels.h"
#include "usersettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) "
    ", about VARCHAR(255), stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))");
// A table of that name but another shape would make every later statement
// fail; probing the columns the store uses turns that into "not ready".
const QString kProbeColumns = QStringLiteral("SELECT id, salt, password, level FROM user LIMIT 0");
// SQLite matches names without regard to ASCII case; a trigger may have the
// name of a table.
const QString kSelectTableType =
    QStringLiteral("SELECT type FROM sqlite_master WHERE type IN "
                   "('table', 'view') AND name = 'user' COLLATE NOCASE");
const QString kTableInfo = QStringLiteral("PRAGMA table_info(user)");
const QString kSelectTriggers = QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                               "'trigger' AND tbl_name = 'user' COLLATE NOCASE");
// OR ABORT overrides a conflict clause the table may declare for its key
// (ON CONFLICT REPLACE would otherwise replace the account of that name).
const QString kInsertUser =
    QStringLiteral("INSERT OR ABORT INTO user(id, salt, password, level) VALUES(:id, :salt, "
                   ":password, :level)");
// Inserts only into a table that holds no row at all, in one statement, so
// that neither a failed read of the names nor another writer in between can
// make it add an account to a table that has some.
const QString kSeedUser = QStringLiteral(
    "INSERT INTO user(id, salt, password, level) SELECT :id, :salt, :password, :level WHERE NOT "
    "EXISTS (SELECT 1 FROM user)");
const QString kSelectAnyRow = QStringLiteral("SELECT EXISTS (SELECT 1 FROM user)");
const QString kSelectLogin =
    QStringLiteral("SELECT id, level, salt, password FROM user WHERE id = :id");
// Writes only over the row that was verified: a row that another writer
// changed or made anew in the meantime is left as that writer left it. IS
// also matches the NULL salt of an older-form row.
const QString kUpdatePassword = QStringLiteral(
    "UPDATE user SET salt = :salt, password = :password WHERE id = :id AND salt IS :verifiedSalt "
    "AND password IS :verifiedStored");
const QString kUpdateLevel = QStringLiteral("UPDATE user SET level = :level WHERE id = :id");
const QString kDeleteUser = QStringLiteral("DELETE FROM user WHERE id = :id");
// The level an account has before a change, for its audit row.
const QString kSelectLevel = QStringLiteral("SELECT level FROM user WHERE id = :id");
const QString kReadOnlyOption = QStringLiteral("QSQLITE_OPEN_READONLY");

// What a login writes (its failure count, its audit row) waits this long at
// most for another writer: long enough for the short transactions of other
// controllers on the file, short enough that a program holding a lock for
// long does not freeze the login window for the driver's 5 s.
constexpr int kLoginWriteWaitMs = 1000;
// The rewrite of a weak stored value never waits.
constexpr int kUpgradeWaitMs = 0;

// An unknown name is refused after the same derivation as a wrong password,
// against a fixed salt, so that the time taken does not tell which it was.
void deriveForNothing(const QString &password)
{
    static const QByteArray dummySalt(160, '\x5c'); // made on first use, not at load time
    PasswordHash::pbkdf2Sha256(password.toUtf8(), dummySalt, UserSettings::pbkdf2Iterations());
}

// SQLite creates a missing database with mode 0644 less the umask, which lets
// every local user read the salts and hashes. The file is made here first,
// private to its owner, and left alone when it exists; SQLite gives its
// journal the database's mode.
void createPrivateFile(const QString &path)
{
#ifdef Q_OS_UNIX
    if (path.isEmpty() || path == QLatin1String(":memory:") ||
        path.startsWith(QLatin1String("file:")))
        return;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

const QString QUserDB::kFileName = QStringLiteral("usersInfo.db");
const QString QUserDB::kReplaceStatement = QStringLiteral(
    "REPLACE INTO user(id, salt, password, level) VALUES(:id, :salt, :password, :level)");
const QString QUserDB::kSelectNamesStatement = QStringLiteral("SELECT id, level FROM user");

QUserDB::QUserDB(const QString &strPathPrefix)
    : m_db(strPathPrefix + kFileName, QStringLiteral("user"), UserSettings::databasePassword()),
      m_audit(UserSettings::auditEnabled())
{
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty())
        m_station = host;
}

QUserDB::~QUserDB()
{
    m_db.close();
}

QString QUserDB::databaseName() const
{
    return m_db.databaseName();
}

void QUserDB::setDatabaseName(const QString &strFileName)
{
    m_db.setDatabaseName(strFileName);
}

void QUserDB::setConnectOptions(const QString &strOptions)
{
    m_connectOptions = strOptions;
}

void QUserDB::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

QString QUserDB::lastErrorText() const
{
    return m_db.lastError().text();
}

void QUserDB::setUpgradeOnLogin(bool upgrade)
{
    m_upgradeOnLogin = upgrade;
}

void QUserDB::SetActor(const QString &strActor)
{
    m_actor = strActor.isEmpty() ? QString() : strActor;
}

void QUserDB::SetStation(const QString &strStation)
{
    m_station = strStation.isEmpty() ? QString() : strStation;
}

void QUserDB::SetClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime QUserDB::now() const
{
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

// The operation, the driver's text and the file. The driver's text names
// what failed (a constraint, a lock, a file); bound values never appear in it.
void QUserDB::logFailure(const char *operation, const QSqlError &error) const
{
    logProblem(operation, QStringLiteral("failed: ") + error.text());
}

// Callers pass descriptions only, never a value that was bound or read.
void QUserDB::logProblem(const char *operation, const QString &problem) const
{
    qCWarning(userctrlStore).noquote()
        << QLatin1String(operation) + QLatin1Char(' ') + problem + databaseText();
}

QString QUserDB::databaseText() const
{
    return QStringLiteral(" (database \"%1\")")
        .arg(QFileInfo(m_db.databaseName()).absoluteFilePath());
}

bool QUserDB::InitTable()
{
    m_ready = prepareTable();
    return m_ready;
}

bool QUserDB::prepareTable()
{
    if (!m_db.isOpen()) {
        // An empty file, as a start killed before its first commit leaves,
        // is an empty database to SQLite and is prepared like a new one.
        if (!m_readOnly)
            createPrivateFile(m_db.databaseName());
        QStringList options;
        if (!m_connectOptions.isEmpty())
            options << m_connectOptions;
        if (m_readOnly)
            options << kReadOnlyOption;
        m_db.setConnectOptions(options.join(QLatin1Char(';')));
        if (!m_db.open()) {
            logFailure("InitTable: opening the database", m_db.lastError());
            return false;
        }
        qCDebug(userctrlStore).noquote()
            << (m_readOnly ? QStringLiteral("InitTable: opened read-only")
                           : QStringLiteral("InitTable: opened")) +
                   databaseText();
    }
    m_db.exec(kCreateTable);
    if (m_db.lastError().type() != QSqlError::NoError) {
        logFailure("InitTable: creating the table user", m_db.lastError());
        return false;
    }
    QSqlQuery probe(m_db);
    if (!probe.exec(kProbeColumns)) {
        logFailure("InitTable: reading the columns id, salt, password and level of the table user",
                   probe.lastError());
        return false;
    }
    return tableIsWhatItClaims();
}

// A view named "user" could list rows of any level that no write changes,
// and a table whose id is not its primary key could hold a name twice, so
// that a login and a change each see another row.
bool QUserDB::tableIsWhatItClaims()
{
    QSqlQuery type(m_db);
    if (!type.exec(kSelectTableType) || !type.next()) {
        logFailure("InitTable: reading the schema", type.lastError());
        return false;
    }
    if (type.value(0).toString() != QLatin1String("table")) {
        logProblem("InitTable:",
                   QStringLiteral("\"user\" is a %1, not a table").arg(type.value(0).toString()));
        return false;
    }
    type.finish();

    QSqlQuery columns(m_db);
    if (!columns.exec(kTableInfo)) {
        logFailure("InitTable: reading the columns of the table user", columns.lastError());
        return false;
    }
    int keyColumns = 0;
    bool idIsKey = false;
    while (columns.next()) {
        const int keyPosition = columns.value(5).toInt();
        if (keyPosition > 0) {
            ++keyColumns;
            idIsKey = idIsKey || columns.value(1).toString().compare(QLatin1String("id"),
                                                                     Qt::CaseInsensitive) == 0;
        }
    }
    if (columns.lastError().type() != QSqlError::NoError) {
        logFailure("InitTable: reading the columns of the table user", columns.lastError());
        return false;
    }
    if (keyColumns != 1 || !idIsKey) {
        logProblem("InitTable:", QStringLiteral("the column id is not the primary key of the table "
                                                "user, so a name could be stored twice"));
        return false;
    }
    preparePolicyTables();
    return true;
}

// The throttle's and the audit's tables are made only while their policy is
// on, and only in a file opened for writing. A file that cannot take them
// still serves logins: the throttle then counts in memory, and each audit row
// that cannot be written is logged as missing (an account change without its
// row is refused).
void QUserDB::preparePolicyTables()
{
    const struct
    {
        bool wanted;
        const QString &create;
        bool (*probe)(QSqlDatabase &, QSqlError *);
        bool *inFile;
        const char *creating;
        const char *missing;
    } tables[] = {
        {m_throttle.isEnabled(), LoginAttemptTable::kCreateStatement, LoginAttemptTable::probe,
         &m_attemptsInFile, "InitTable: creating the table login_attempt",
         "the table login_attempt is missing or unusable; failed logins are counted in memory "
         "for this process only"},
        {m_audit, AuditLog::kCreateStatement, AuditLog::probe, &m_auditInFile,
         "InitTable: creating the table audit_log",
         "the table audit_log is missing or unusable; logins are not recorded and account "
         "changes are refused"},
    };
    for (const auto &table : tables) {
        if (table.wanted && !m_readOnly) {
            QSqlQuery create(m_db);
            if (!create.exec(table.create))
                logFailure(table.creating, create.lastError());
        }
        QSqlError error;
        *table.inFile = table.probe(m_db, &error);
        // A file opened read-only is never written, with the tables or without.
        if (table.wanted && !*table.inFile && !m_readOnly)
            logProblem("InitTable:", QLatin1String(table.missing));
    }
}

void QUserDB::SetSeedAccount(const QString &strName, const QString &strPassword, int nLevel)
{
    m_seedName = strName;
    m_seedPassword = strPassword;
    m_seedLevel = nLevel;
    m_seedPending = true;
}

bool QUserDB::EnsureReady()
{
    if (!m_ready) {
        // A fresh connection sees the file as it is now, also when it was
        // replaced or removed in the meantime.
        m_db.close();
        InitTable();
    }
    if (m_ready && m_seedPending)
        seedIfEmpty();
    return m_ready;
}

// The seed is owed until the table is seen to hold a row, or the seed is
// written. A table that cannot be read is tried again at the next call
// instead of being taken for empty.
void QUserDB::seedIfEmpty()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectAnyRow) || !query.next()) {
        logFailure("EnsureReady: reading whether the table user is empty", query.lastError());
        return;
    }
    const bool empty = !query.value(0).toBool();
    query.finish();
    if (!empty || SeedUser(m_seedName, m_seedPassword, m_seedLevel))
        m_seedPending = false;
}

bool QUserDB::AddUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser("AddUser", kReplaceStatement, WriteKind::Replace, strName, strPassword,
                     nLevel);
}

// The primary key refuses a taken name, so an account added on the strength
// of a stale or unreadable list of names never replaces another one.
bool QUserDB::AddNewUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser("AddNewUser", kInsertUser, WriteKind::Insert, strName, strPassword, nLevel);
}

bool QUserDB::SeedUser(const QString &strName, const QString &strPassword, int nLevel)
{
    return writeUser("SeedUser", kSeedUser, WriteKind::Seed, strName, strPassword, nLevel);
}

bool QUserDB::writeUser(const char *operation, const QString &statement, WriteKind kind,
                        const QString &strName, const QString &strPassword, int nLevel)
{
    // Derived before any lock is taken.
    const QByteArray salt = PasswordHash::newSalt();
    const QByteArray stored =
        PasswordHash::hash(strPassword.toUtf8(), salt, UserSettings::pbkdf2Iterations());
    if (stored.isEmpty()) {
        logProblem(operation, QStringLiteral("failed: the password could not be hashed"));
        return false;
    }

    const auto write = [&](QSqlError *error, int *rows) {
        QSqlQuery query(m_db);
        if (!query.prepare(statement)) {
            *error = query.lastError();
            return false;
        }
        query.bindValue(QStringLiteral(":id"), strName);
        query.bindValue(QStringLiteral(":salt"), salt);
        query.bindValue(QStringLiteral(":password"), stored);
        query.bindValue(QStringLiteral(":level"), nLevel);
        if (!query.exec()) {
            *error = query.lastError();
            return false;
        }
        *rows = query.numRowsAffected();
        return true;
    };

    return inTransaction(operation, -1, [&](QSqlError *error) {
        QVariant oldLevel;
        if (m_audit && kind == WriteKind::Replace) {
            if (!readLevel(strName, &oldLevel, error))
                return false;
        }
        int rows = 0;
        if (!write(error, &rows))
            return false;
        // A seed into a table that holds accounts writes nothing.
        if (!m_audit || (kind == WriteKind::Seed && rows < 1))
            return true;

        const QString level = QString::number(nLevel);
        if (oldLevel.isValid())
            return appendAudit(AuditLog::kAccountModified, strName,
                               QStringLiteral("old_level=%1 new_level=%2 password_changed")
                                   .arg(oldLevel.toInt())
                                   .arg(nLevel),
                               error);
        if (kind == WriteKind::Seed && strName == kRootName)
            return appendAudit(AuditLog::kRootSeeded, strName, QStringLiteral("level=") + level,
                               error);
        return appendAudit(AuditLog::kAccountAdded, strName, QStringLiteral("level=") + level,
                           error);
    });
}

// The account's level as stored, invalid when no row has the name.
bool QUserDB::readLevel(const QString &strName, QVariant *level, QSqlError *error)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(kSelectLevel)) {
        *error = query.lastError();
        return false;
    }
    query.bindValue(QStringLiteral(":id"), strName);
    if (!query.exec()) {
        *error = query.lastError();
        return false;
    }
    if (query.next())
        *level = query.value(0);
    return true;
}

bool QUserDB::SetUserLevel(const QString &strName, int nLevel)
{
    bool changedNothing = false;
    const bool done = inTransaction("SetUserLevel", -1, [&](QSqlError *error) {
        QVariant oldLevel;
        if (m_audit) {
            if (!readLevel(strName, &oldLevel, error))
                return false;
        }
        QSqlQuery query(m_db);
        if (!query.prepare(kUpdateLevel)) {
            *error = query.lastError();
            return false;
        }
        query.bindValue(QStringLiteral(":level"), nLevel);
        query.bindValue(QStringLiteral(":id"), strName);
        if (!query.exec()) {
            *error = query.lastError();
            return false;
        }
        if (query.numRowsAffected() < 1) {
            changedNothing = true;
            return false;
        }
        return !m_audit ||
               appendAudit(
                   AuditLog::kAccountModified, strName,
                   QStringLiteral("old_level=%1 new_level=%2").arg(oldLevel.toInt()).arg(nLevel),
                   error);
    });
    if (changedNothing)
        logProblem("SetUserLevel", QStringLiteral("changed nothing: no row has that name"));
    return done;
}

QStringList QUserDB::GetUserList()
{
    QStringList names;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectNamesStatement)) {
        logFailure("GetUserList", query.lastError());
        return names;
    }
    while (query.next())
        names.append(query.value(0).toString());
    if (query.lastError().type() != QSqlError::NoError)
        logFailure("GetUserList", query.lastError());
    return names;
}

QMap<int, UserRecord> QUserDB::GetAllUsers()
{
    QMap<int, UserRecord> users;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectNamesStatement)) {
        logFailure("GetAllUsers", query.lastError());
        return users;
    }
    int row = 0;
    while (query.next()) {
        UserRecord record;
        record.strName = query.value(0).toString();
        record.nLevel = query.value(1).toInt();
        users.insert(row++, record);
    }
    if (query.lastError().type() != QSqlError::NoError)
        logFailure("GetAllUsers", query.lastError());
    return users;
}

bool QUserDB::CheckLogin(const QString &strName, const QString &strPassword, int &nLevel)
{
    return VerifyLogin(strName, strPassword, nLevel) == LoginResult::Accepted;
}

QUserDB::LoginResult QUserDB::VerifyLogin(const QString &strName, const QString &strPassword,
                                          int &nLevel, int *pnLockedSeconds)
{
    LoginThrottle::Attempts attempts;
    bool attemptsInFile = false;
    if (m_throttle.isEnabled()) {
        attempts = attemptsOf(strName, &attemptsInFile);
        const int remaining = LoginThrottle::remainingSeconds(attempts.lockedUntil, now());
        if (remaining > 0) {
            // Refused before anything is derived: a locked name costs no work.
            if (m_audit) {
                const QString detail = QStringLiteral("remaining_seconds=%1").arg(remaining);
                recordLoginOutcome("CheckLogin: recording the refusal of a locked name", {},
                                   AuditLog::kLoginLocked, strName, &detail);
            }
            if (pnLockedSeconds)
                *pnLockedSeconds = remaining;
            return LoginResult::Locked;
        }
    }

    int level = 0;
    QVariant verifiedSalt;
    QVariant verifiedStored;
    const LoginResult result =
        checkPassword(strName, strPassword, level, &verifiedSalt, &verifiedStored);
    if (result == LoginResult::Refused) {
        recordFailure(strName, attempts);
    } else if (result == LoginResult::Accepted) {
        recordSuccess(strName, attemptsInFile, level);
        if (!m_readOnly && m_upgradeOnLogin &&
            PasswordHash::needsRehash(verifiedStored.toByteArray(),
                                      UserSettings::pbkdf2Iterations()))
            upgradeStoredPassword(strName, strPassword, verifiedSalt, verifiedStored);
        nLevel = level;
    }
    return result;
}

QUserDB::LoginResult QUserDB::VerifyPassword(const QString &strName, const QString &strPassword,
                                             int &nLevel)
{
    QVariant salt;
    QVariant stored;
    return checkPassword(strName, strPassword, nLevel, &salt, &stored);
}

// The verification itself: the row's stored value against the password. An
// unknown name costs the same derivation as a wrong password.
QUserDB::LoginResult QUserDB::checkPassword(const QString &strName, const QString &strPassword,
                                            int &nLevel, QVariant *verifiedSalt,
                                            QVariant *verifiedStored)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(kSelectLogin)) {
        logFailure("CheckLogin", query.lastError());
        return LoginResult::Unreadable;
    }
    query.bindValue(QStringLiteral(":id"), strName);
    if (!query.exec()) {
        logFailure("CheckLogin", query.lastError());
        return LoginResult::Unreadable;
    }
    if (!query.next()) {
        if (query.lastError().type() != QSqlError::NoError) {
            logFailure("CheckLogin", query.lastError());
            return LoginResult::Unreadable;
        }
        deriveForNothing(strPassword);
        return LoginResult::Refused;
    }

    const int level = query.value(1).toInt();
    // Kept as read, with their types, for the conditional upgrade.
    *verifiedSalt = query.value(2);
    *verifiedStored = query.value(3);
    query.finish();

    const QByteArray stored = verifiedStored->toByteArray();
    if (!PasswordHash::verify(stored, strPassword.toUtf8(), verifiedSalt->toByteArray())) {
        // The older form and a malformed value are refused without a derivation.
        if (!PasswordHash::isHashedForm(stored))
            deriveForNothing(strPassword);
        return LoginResult::Refused;
    }
    nLevel = level;
    return LoginResult::Accepted;
}

LoginThrottle::Attempts QUserDB::attemptsOf(const QString &strName, bool *inFile)
{
    *inFile = false;
    LoginThrottle::Attempts fromFile;
    if (m_attemptsInFile) {
        QSqlError error;
        // A side table that cannot be read does not stop logins; the
        // account's own read says whether the file can be read at all.
        if (!LoginAttemptTable::read(m_db, strName, &fromFile, inFile, &error))
            logFailure("CheckLogin: reading the failed logins", error);
    }
    return LoginThrottle::merged(fromFile, m_throttle.remembered(strName));
}

void QUserDB::recordFailure(const QString &strName, const LoginThrottle::Attempts &seen)
{
    if (!m_throttle.isEnabled()) {
        if (m_audit)
            recordLoginOutcome("CheckLogin: recording a failed login", {}, AuditLog::kLoginFailed,
                               strName, nullptr);
        return;
    }

    const QDateTime failedAt = now();
    const auto next = [&](const LoginThrottle::Attempts &before) {
        LoginThrottle::Attempts after;
        after.failures = before.failures + 1;
        const int lock = m_throttle.lockSecondsAfter(after.failures);
        if (lock > 0)
            after.lockedUntil = failedAt.addSecs(lock);
        return after;
    };
    const auto detailOf = [&](const LoginThrottle::Attempts &after) {
        QString detail = QStringLiteral("failures=%1").arg(after.failures);
        const int lock = m_throttle.lockSecondsAfter(after.failures);
        if (lock > 0)
            detail += QStringLiteral(" locked_seconds=%1").arg(lock);
        return detail;
    };

    // Counted again inside the transaction, from what the file holds then,
    // so that failures in other processes meanwhile are not lost.
    LoginThrottle::Attempts attempts = next(seen);
    QString detail = detailOf(attempts);
    const auto countChange = [&](QSqlError *error) {
        LoginThrottle::Attempts fromFile;
        bool found = false;
        if (!LoginAttemptTable::read(m_db, strName, &fromFile, &found, error))
            return false;
        attempts = next(LoginThrottle::merged(fromFile, m_throttle.remembered(strName)));
        detail = detailOf(attempts);
        return LoginAttemptTable::write(m_db, strName, attempts, error);
    };
    const bool toFile = m_attemptsInFile && !m_readOnly;
    bool counted = false;
    if (toFile)
        recordLoginOutcome("CheckLogin: counting a failed login", countChange,
                           AuditLog::kLoginFailed, strName, &detail, &counted);
    if (counted) {
        m_throttle.forget(strName);
        return;
    }
    if (!toFile && m_audit)
        recordLoginOutcome("CheckLogin: recording a failed login", {}, AuditLog::kLoginFailed,
                           strName, &detail);
    m_throttle.remember(strName, attempts);
    qCInfo(userctrlStore).noquote()
        << QStringLiteral("CheckLogin: a failed login is counted in memory for this process") +
               databaseText();
}

void QUserDB::recordSuccess(const QString &strName, bool clearFileCount, int nLevel)
{
    m_throttle.forget(strName);
    const bool clear = clearFileCount && m_attemptsInFile && !m_readOnly;
    if (!clear && !m_audit)
        return;
    const QString detail = QStringLiteral("level=%1").arg(nLevel);
    const auto countChange = [&](QSqlError *error) {
        return LoginAttemptTable::remove(m_db, strName, error);
    };
    recordLoginOutcome("CheckLogin: recording a successful login",
                       clear ? std::function<bool(QSqlError *)>(countChange)
                             : std::function<bool(QSqlError *)>(),
                       AuditLog::kLogin, strName, &detail);
}

bool QUserDB::recordLoginOutcome(const char *operation,
                                 const std::function<bool(QSqlError *)> &countChange,
                                 const QString &event, const QString &subject,
                                 const QString *detail, bool *countWritten)
{
    bool auditFailed = false;
    const bool written = inTransaction(operation, kLoginWriteWaitMs, [&](QSqlError *error) {
        if (countChange && !countChange(error))
            return false;
        if (m_audit && !appendAudit(event, subject, detail ? *detail : QString(), error)) {
            auditFailed = true;
            return false;
        }
        return true;
    });
    bool counted = written && countChange;
    if (!written && countChange && auditFailed) {
        logProblem(operation, QStringLiteral("left without its audit row"));
        counted = inTransaction(operation, kLoginWriteWaitMs, countChange);
    }
    if (countWritten)
        *countWritten = counted;
    return written;
}

bool QUserDB::inTransaction(const char *operation, int maxWaitMs,
                            const std::function<bool(QSqlError *)> &work)
{
    StoreTransaction transaction(m_db, maxWaitMs);
    if (!transaction.isActive()) {
        logFailure(operation, transaction.lastError());
        return false;
    }
    QSqlError error;
    if (!work(&error)) {
        transaction.rollback();
        if (error.type() != QSqlError::NoError)
            logFailure(operation, error);
        return false;
    }
    if (!transaction.commit()) {
        logFailure(operation, transaction.lastError());
        return false;
    }
    return true;
}

bool QUserDB::appendAudit(const QString &event, const QString &subject, const QString &detail,
                          QSqlError *error)
{
    AuditEntry entry;
    entry.at = StoreTime::toText(now());
    entry.station = m_station;
    entry.actor = m_actor;
    entry.event = event;
    entry.subject = subject.isEmpty() ? QString() : subject;
    entry.detail = detail.isEmpty() ? QString() : detail;
    return AuditLog::append(m_db, &entry, error);
}

int QUserDB::LockedSeconds(const QString &strName)
{
    bool inFile = false;
    return LoginThrottle::remainingSeconds(attemptsOf(strName, &inFile).lockedUntil, now());
}

QMap<QString, int> QUserDB::LockedNames()
{
    QMap<QString, QDateTime> locks;
    if (m_attemptsInFile) {
        QSqlError error;
        if (!LoginAttemptTable::readLocks(m_db, &locks, &error))
            logFailure("LockedNames", error);
    }
    const QStringList remembered = m_throttle.rememberedNames();
    for (const QString &name : remembered) {
        const QDateTime lockedUntil = m_throttle.remembered(name).lockedUntil;
        if (lockedUntil.isValid() && (!locks.contains(name) || locks.value(name) < lockedUntil))
            locks.insert(name, lockedUntil);
    }
    QMap<QString, int> locked;
    const QDateTime current = now();
    for (auto it = locks.constBegin(); it != locks.constEnd(); ++it) {
        const int remaining = LoginThrottle::remainingSeconds(it.value(), current);
        if (remaining > 0)
            locked.insert(it.key(), remaining);
    }
    return locked;
}

QUserDB::UnlockResult QUserDB::Unlock(const QString &strName, int *pnFailures)
{
    const LoginThrottle::Attempts remembered = m_throttle.remembered(strName);
    int failures = remembered.failures;
    bool found = false;
    const bool done = inTransaction("Unlock", -1, [&](QSqlError *error) {
        if (m_attemptsInFile) {
            LoginThrottle::Attempts fromFile;
            if (!LoginAttemptTable::read(m_db, strName, &fromFile, &found, error))
                return false;
            failures = std::max(failures, fromFile.failures);
            if (found && !LoginAttemptTable::remove(m_db, strName, error))
                return false;
        }
        if (!found && remembered.failures == 0)
            return true;
        return !m_audit || appendAudit(AuditLog::kAccountUnlocked, strName,
                                       QStringLiteral("failures=%1").arg(failures), error);
    });
    if (!done)
        return UnlockResult::Failed;
    m_throttle.forget(strName);
    if (pnFailures)
        *pnFailures = failures;
    return found || remembered.failures > 0 ? UnlockResult::Unlocked : UnlockResult::NotLocked;
}

bool QUserDB::RecordEvent(const QString &strEvent, const QString &strSubject,
                          const QString &strDetail)
{
    return !m_audit || recordLoginOutcome("RecordEvent", {}, strEvent, strSubject, &strDetail);
}

bool QUserDB::HasAuditTrail()
{
    QSqlError error;
    m_auditInFile = AuditLog::probe(m_db, &error);
    return m_auditInFile;
}

bool QUserDB::ReadAuditTrail(const QDateTime &since, QList<AuditEntry> *entries)
{
    QSqlError error;
    if (!AuditLog::read(m_db, since.isValid() ? StoreTime::toText(since) : QString(), entries,
                        &error)) {
        logFailure("ReadAuditTrail", error);
        return false;
    }
    return true;
}

bool QUserDB::VerifyAuditTrail(qint64 *pnRows, qint64 *pnFirstBrokenSeq)
{
    QSqlError error;
    AuditLog::Verification verification;
    if (!AuditLog::verify(m_db, &verification, &error)) {
        logFailure("VerifyAuditTrail", error);
        return false;
    }
    *pnRows = verification.rows;
    *pnFirstBrokenSeq = verification.intact ? 0 : verification.firstBrokenSeq;
    return true;
}

bool QUserDB::DeleteUser(const QString &strName)
{
    bool removedNothing = false;
    const bool done = inTransaction("DeleteUser", -1, [&](QSqlError *error) {
        QVariant level;
        if (m_audit) {
            if (!readLevel(strName, &level, error))
                return false;
        }
        QSqlQuery query(m_db);
        if (!query.prepare(kDeleteUser)) {
            *error = query.lastError();
            return false;
        }
        query.bindValue(QStringLiteral(":id"), strName);
        if (!query.exec()) {
            *error = query.lastError();
            return false;
        }
        // A row whose id is not stored as this text (a BLOB, say) stays.
        if (query.numRowsAffected() < 1) {
            removedNothing = true;
            return false;
        }
        return !m_audit || appendAudit(AuditLog::kAccountDeleted, strName,
                                       QStringLiteral("level=%1").arg(level.toInt()), error);
    });
    if (removedNothing)
        logProblem("DeleteUser", QStringLiteral("removed nothing: no row has that name as text"));
    return done;
}

QStringList QUserDB::TriggerNames()
{
    QStringList names;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectTriggers)) {
        logFailure("TriggerNames", query.lastError());
        return names;
    }
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

// Rewrites salt and password of a row whose stored value is readable (older
// form) or weaker than configured. Only those two columns change, so the row
// keeps its level, description, time stamp and position. The rewrite is a
// bonus of the login: it never waits for a lock and never fails the login,
// and a row changed since it was verified is left alone.
void QUserDB::upgradeStoredPassword(const QString &strName, const QString &strPassword,
                                    const QVariant &verifiedSalt, const QVariant &verifiedStored)
{
    const QByteArray salt = PasswordHash::newSalt();
    const QByteArray stored =
        PasswordHash::hash(strPassword.toUtf8(), salt, UserSettings::pbkdf2Iterations());
    if (stored.isEmpty())
        return;
    if (m_beforeUpgradeWrite)
        m_beforeUpgradeWrite();

    int rows = 0;
    const bool written = inTransaction(
        "CheckLogin: rewriting a weak stored value", kUpgradeWaitMs, [&](QSqlError *error) {
            QSqlQuery query(m_db);
            if (!query.prepare(kUpdatePassword)) {
                *error = query.lastError();
                return false;
            }
            query.bindValue(QStringLiteral(":salt"), salt);
            query.bindValue(QStringLiteral(":password"), stored);
            query.bindValue(QStringLiteral(":id"), strName);
            query.bindValue(QStringLiteral(":verifiedSalt"), verifiedSalt);
            query.bindValue(QStringLiteral(":verifiedStored"), verifiedStored);
            if (!query.exec()) {
                *error = query.lastError();
                return false;
            }
            rows = query.numRowsAffected();
            query.finish();
            if (rows < 1 || !m_audit)
                return true;
            const int oldIterations = PasswordHash::iterationsOf(verifiedStored.toByteArray());
            const QString from = oldIterations > 0
                                     ? QStringLiteral("old_iterations=%1").arg(oldIterations)
                                     : QStringLiteral("old_form=readable");
            return appendAudit(
                AuditLog::kPasswordUpgraded, strName,
                from + QStringLiteral(" new_iterations=%1").arg(UserSettings::pbkdf2Iterations()),
                error);
        });

    if (!written)
        return;
    if (rows < 1)
        qCInfo(userctrlStore).noquote()
            << QStringLiteral("CheckLogin: the account changed during the login; its stored "
                              "value is left as the other writer left it") +
                   databaseText();
    else
        qCDebug(userctrlStore).noquote()
            << QStringLiteral("CheckLogin: a weak stored value was rewritten at the configured "
                              "count") +
                   databaseText();
}
