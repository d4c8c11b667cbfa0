#include "quserdb.h"

#include "auditlog.h"
#include "databaseconfig.h"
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

namespace {

// The settings as they can be used: a driver that Qt cannot load is a
// problem of the settings too.
DatabaseConfig usable(DatabaseConfig config)
{
    if (config.problem.isEmpty() && !QSqlDatabase::isDriverAvailable(config.driver))
        config.problem =
            QStringLiteral("USERCTRL_DATABASE_DRIVER is %1, but Qt's %1 driver is not "
                           "installed (Debian: libqt%2sql%2-%3)")
                .arg(config.driver)
                .arg(QT_VERSION_MAJOR)
                .arg(config.isServer() ? QStringLiteral("psql") : QStringLiteral("sqlite"));
    return config;
}

// A connection for settings that cannot be used is never opened; it is made
// with the SQLite driver, which is always there.
QString driverFor(const DatabaseConfig &config)
{
    return config.problem.isEmpty() ? config.driver : DatabaseConfig::kSqliteDriver;
}

QString databaseNameFor(const DatabaseConfig &config)
{
    if (!config.problem.isEmpty())
        return QString();
    return config.isServer() ? config.name : config.fileName;
}

} // namespace

QUserDB::QUserDB(const QString &strPathPrefix)
    : QUserDB(DatabaseConfig::fromSettings(strPathPrefix))
{}

QUserDB::QUserDB(const DatabaseConfig &config)
    : m_config(usable(config)), m_dialect(m_config.isServer() ? StoreDialect::Engine::PostgreSQL
                                                              : StoreDialect::Engine::SQLite),
      m_db(driverFor(m_config), databaseNameFor(m_config),
           m_config.isServer() ? m_config.user : QStringLiteral("user"), m_config.password),
      m_audit(UserSettings::auditEnabled())
{
    if (m_config.problem.isEmpty() && m_config.isServer()) {
        m_db.setHostName(m_config.host);
        m_db.setPort(m_config.port);
    }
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
    if (m_config.isServer())
        m_config.name = strFileName;
    else
        m_config.fileName = strFileName;
    m_db.setDatabaseName(strFileName);
}

QString QUserDB::Location() const
{
    return m_config.location();
}

bool QUserDB::IsOnServer() const
{
    return m_dialect.isPostgres();
}

void QUserDB::setCreateIfMissing(bool create)
{
    m_createIfMissing = create;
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
    return scrubbed(m_db.lastError().text());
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
        << scrubbed(QLatin1String(operation) + QLatin1Char(' ') + problem + databaseText());
}

QString QUserDB::databaseText() const
{
    if (!m_config.problem.isEmpty())
        return QString();
    if (m_dialect.isPostgres())
        return scrubbed(QStringLiteral(" (database \"%1\" on the server %2)")
                            .arg(m_config.name, m_config.location()));
    return QStringLiteral(" (database \"%1\")")
        .arg(QFileInfo(m_db.databaseName()).absoluteFilePath());
}

// The driver's texts come from the server; none is known to repeat the
// password, but none may ever show it.
QString QUserDB::scrubbed(QString text) const
{
    if (!m_config.password.isEmpty())
        text.replace(m_config.password, QStringLiteral("(the database password)"));
    return text;
}

bool QUserDB::InitTable()
{
    m_ready = prepareTable();
    return m_ready;
}

bool QUserDB::openConnection()
{
    // An empty file, as a start killed before its first commit leaves,
    // is an empty database to SQLite and is prepared like a new one.
    if (!m_readOnly && !m_dialect.isPostgres())
        createPrivateFile(m_db.databaseName());
    QStringList options;
    const QString configured = m_config.driverOptions();
    if (!configured.isEmpty())
        options << configured;
    if (!m_connectOptions.isEmpty())
        options << m_connectOptions;
    if (m_readOnly && !m_dialect.isPostgres())
        options << kReadOnlyOption;
    m_db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!m_db.open()) {
        logFailure("InitTable: opening the database", m_db.lastError());
        return false;
    }
    const QStringList setupStatements = m_dialect.sessionSetup(m_readOnly);
    for (const QString &statement : setupStatements) {
        QSqlQuery setup(m_db);
        if (!setup.exec(statement)) {
            logFailure("InitTable: setting up the connection", setup.lastError());
            m_db.close();
            return false;
        }
    }
    qCDebug(userctrlStore).noquote() << (m_readOnly ? QStringLiteral("InitTable: opened read-only")
                                                    : QStringLiteral("InitTable: opened")) +
                                            databaseText();
    return true;
}

bool QUserDB::prepareTable()
{
    if (!m_config.problem.isEmpty()) {
        logProblem("InitTable:", QStringLiteral("the store is not ready: ") + m_config.problem);
        return false;
    }
    if (!m_db.isOpen() && !openConnection())
        return false;
    if (m_dialect.isPostgres()) {
        if (!createOnServer())
            return false;
    } else if (m_createIfMissing || m_readOnly) {
        m_db.exec(m_dialect.createUserTable());
        if (m_db.lastError().type() != QSqlError::NoError) {
            logFailure("InitTable: creating the table user", m_db.lastError());
            return false;
        }
    }
    QSqlQuery kind(m_db);
    if (!kind.exec(m_dialect.selectUserKind())) {
        logFailure("InitTable: reading the schema", kind.lastError());
        return false;
    }
    if (!kind.next()) {
        logProblem("InitTable:", QStringLiteral("there is no table user; only creating a store "
                                                "makes one"));
        return false;
    }
    kind.finish();
    QSqlQuery probe(m_db);
    if (!probe.exec(m_dialect.probeUserColumns())) {
        logFailure("InitTable: reading the columns id, salt, password and level of the table user",
                   probe.lastError());
        return false;
    }
    return tableIsWhatItClaims();
}

// On a server every station may be starting at once: the missing tables
// are made in one transaction under the store's write lock, which the others
// wait for and after which they find the tables made. Nothing is made in a
// database opened read-only, and "user" only where a store may be created.
bool QUserDB::createOnServer()
{
    if (m_readOnly)
        return true;
    bool userExists = false;
    if (!tableExists(QStringLiteral("user"), &userExists))
        return false;
    bool attemptsExist = true;
    bool auditExists = true;
    if ((m_throttle.isEnabled() && !tableExists(QStringLiteral("login_attempt"), &attemptsExist)) ||
        (m_audit && !tableExists(QStringLiteral("audit_log"), &auditExists)))
        return false;
    if (!userExists && !m_createIfMissing)
        return true; // the check that follows says so
    if (userExists && attemptsExist && auditExists)
        return true;

    return inTransaction("InitTable: creating the tables", -1, [&](QSqlError *error) {
        bool exists = false;
        const struct
        {
            const char *name;
            bool wanted;
            const QString &create;
        } tables[] = {
            {"user", true, m_dialect.createUserTable()},
            {"login_attempt", m_throttle.isEnabled(), m_dialect.createLoginAttemptTable()},
            {"audit_log", m_audit, m_dialect.createAuditTable()},
        };
        for (const auto &table : tables) {
            if (!table.wanted)
                continue;
            // Read again under the lock: another station may just have made it.
            if (!tableExists(QLatin1String(table.name), &exists, error))
                return false;
            if (exists)
                continue;
            QSqlQuery create(m_db);
            if (!create.exec(table.create)) {
                return m_dialect.failed(m_db, create, error);
            }
        }
        return true;
    });
}

bool QUserDB::tableExists(const QString &name, bool *exists, QSqlError *error)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // A quoted name, so that "user" is the table and not the keyword.
    if (!query.prepare(m_dialect.selectTableExists())) {
        if (error)
            *error = query.lastError();
        else
            logFailure("InitTable: reading the schema", query.lastError());
        return false;
    }
    query.bindValue(QStringLiteral(":name"), QLatin1Char('"') + name + QLatin1Char('"'));
    if (!query.exec() || !query.next()) {
        if (error)
            *error = query.lastError();
        else
            logFailure("InitTable: reading the schema", query.lastError());
        return false;
    }
    *exists = query.value(0).toBool();
    return true;
}

// A view named "user" could list rows of any level that no write changes,
// and a table whose id is not its primary key could hold a name twice, so
// that a login and a change each see another row.
bool QUserDB::tableIsWhatItClaims()
{
    QSqlQuery type(m_db);
    if (!type.exec(m_dialect.selectUserKind()) || !type.next()) {
        logFailure("InitTable: reading the schema", type.lastError());
        return false;
    }
    if (type.value(0).toString() != QLatin1String("table")) {
        logProblem("InitTable:",
                   QStringLiteral("\"user\" is a %1, not a table").arg(type.value(0).toString()));
        return false;
    }
    type.finish();

    QStringList keyColumns;
    QSqlError error;
    if (!m_dialect.primaryKeyOfUser(m_db, &keyColumns, &error)) {
        logFailure("InitTable: reading the columns of the table user", error);
        return false;
    }
    if (keyColumns.size() != 1 ||
        keyColumns.constFirst().compare(QLatin1String("id"), Qt::CaseInsensitive) != 0) {
        logProblem("InitTable:", QStringLiteral("the column id is not the primary key of the table "
                                                "user, so a name could be stored twice"));
        return false;
    }
    preparePolicyTables();
    return true;
}

// The throttle's and the audit's tables are made only while their policy is
// on, and only in a file opened for writing (on a server, createOnServer has
// made them). A file that cannot take them still serves logins: the
// throttle then counts in memory, and each audit row that cannot be written
// is logged as missing (an account change without its row is refused).
void QUserDB::preparePolicyTables()
{
    const struct
    {
        bool wanted;
        const QString &create;
        bool (*probe)(QSqlDatabase &, const StoreDialect &, QSqlError *);
        bool *inFile;
        const char *creating;
        const char *missing;
    } tables[] = {
        {m_throttle.isEnabled(), m_dialect.createLoginAttemptTable(), LoginAttemptTable::probe,
         &m_attemptsInFile, "InitTable: creating the table login_attempt",
         "the table login_attempt is missing or unusable; failed logins are counted in memory "
         "for this process only"},
        {m_audit, m_dialect.createAuditTable(), AuditLog::probe, &m_auditInFile,
         "InitTable: creating the table audit_log",
         "the table audit_log is missing or unusable; logins are not recorded and account "
         "changes are refused"},
    };
    for (const auto &table : tables) {
        if (table.wanted && !m_readOnly && !m_dialect.isPostgres()) {
            QSqlQuery create(m_db);
            if (!create.exec(table.create))
                logFailure(table.creating, create.lastError());
        }
        QSqlError error;
        *table.inFile = table.probe(m_db, m_dialect, &error);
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
    const Operation operation(*this);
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
    if (!query.exec(m_dialect.selectAnyRow()) || !query.next()) {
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
    const Operation operation(*this);
    return writeUser("AddUser", m_dialect.replaceUser(), WriteKind::Replace, strName, strPassword,
                     nLevel);
}

// The primary key refuses a taken name, so an account added on the strength
// of a stale or unreadable list of names never replaces another one.
bool QUserDB::AddNewUser(const QString &strName, const QString &strPassword, int nLevel)
{
    const Operation operation(*this);
    return writeUser("AddNewUser", {m_dialect.insertUser()}, WriteKind::Insert, strName,
                     strPassword, nLevel);
}

bool QUserDB::SeedUser(const QString &strName, const QString &strPassword, int nLevel)
{
    const Operation operation(*this);
    return writeUser("SeedUser", {m_dialect.seedUser()}, WriteKind::Seed, strName, strPassword,
                     nLevel);
}

bool QUserDB::writeUser(const char *operation, const QStringList &statements, WriteKind kind,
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

    // The statements run in turn (a REPLACE is a delete and an insert on
    // PostgreSQL); the rows are those the last one wrote.
    const auto write = [&](QSqlError *error, int *rows) {
        for (const QString &statement : statements) {
            QSqlQuery query(m_db);
            if (!query.prepare(statement)) {
                return m_dialect.failed(m_db, query, error);
            }
            query.bindValue(QStringLiteral(":id"), strName);
            if (statement.contains(QLatin1String(":salt"))) {
                query.bindValue(QStringLiteral(":salt"), salt);
                query.bindValue(QStringLiteral(":password"), stored);
                query.bindValue(QStringLiteral(":level"), nLevel);
            }
            if (!query.exec()) {
                return m_dialect.failed(m_db, query, error);
            }
            *rows = query.numRowsAffected();
        }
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
    if (!query.prepare(m_dialect.selectLevel())) {
        return m_dialect.failed(m_db, query, error);
    }
    query.bindValue(QStringLiteral(":id"), strName);
    if (!query.exec()) {
        return m_dialect.failed(m_db, query, error);
    }
    if (query.next())
        *level = query.value(0);
    return true;
}

bool QUserDB::SetUserLevel(const QString &strName, int nLevel)
{
    const Operation operation(*this);
    bool changedNothing = false;
    const bool done = inTransaction("SetUserLevel", -1, [&](QSqlError *error) {
        QVariant oldLevel;
        if (m_audit) {
            if (!readLevel(strName, &oldLevel, error))
                return false;
        }
        QSqlQuery query(m_db);
        if (!query.prepare(m_dialect.updateLevel())) {
            return m_dialect.failed(m_db, query, error);
        }
        query.bindValue(QStringLiteral(":level"), nLevel);
        query.bindValue(QStringLiteral(":id"), strName);
        if (!query.exec()) {
            return m_dialect.failed(m_db, query, error);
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
    const Operation operation(*this);
    QStringList names;
    reading("GetUserList", [&](QSqlError *error) {
        names.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(m_dialect.selectNames())) {
            return m_dialect.failed(m_db, query, error);
        }
        while (query.next())
            names.append(query.value(0).toString());
        *error = query.lastError();
        return error->type() == QSqlError::NoError;
    });
    return names;
}

QMap<int, UserRecord> QUserDB::GetAllUsers()
{
    const Operation operation(*this);
    QMap<int, UserRecord> users;
    reading("GetAllUsers", [&](QSqlError *error) {
        users.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(m_dialect.selectNames())) {
            return m_dialect.failed(m_db, query, error);
        }
        int row = 0;
        while (query.next()) {
            UserRecord record;
            record.strName = query.value(0).toString();
            record.nLevel = query.value(1).toInt();
            users.insert(row++, record);
        }
        *error = query.lastError();
        return error->type() == QSqlError::NoError;
    });
    return users;
}

bool QUserDB::CheckLogin(const QString &strName, const QString &strPassword, int &nLevel)
{
    return VerifyLogin(strName, strPassword, nLevel) == LoginResult::Accepted;
}

QUserDB::LoginResult QUserDB::VerifyLogin(const QString &strName, const QString &strPassword,
                                          int &nLevel, int *pnLockedSeconds)
{
    const Operation operation(*this);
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
    const Operation operation(*this);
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
    bool found = false;
    int level = 0;
    const bool read = reading("CheckLogin", [&](QSqlError *error) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(m_dialect.selectLogin())) {
            return m_dialect.failed(m_db, query, error);
        }
        query.bindValue(QStringLiteral(":id"), strName);
        if (!query.exec()) {
            return m_dialect.failed(m_db, query, error);
        }
        found = query.next();
        if (!found) {
            *error = query.lastError();
            return error->type() == QSqlError::NoError;
        }
        level = query.value(1).toInt();
        // Kept as read, with their types, for the conditional upgrade.
        *verifiedSalt = query.value(2);
        *verifiedStored = query.value(3);
        return true;
    });
    if (!read)
        return LoginResult::Unreadable;
    if (!found) {
        deriveForNothing(strPassword);
        return LoginResult::Refused;
    }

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
        // A side table that cannot be read does not stop logins; the
        // account's own read says whether the file can be read at all.
        reading("CheckLogin: reading the failed logins", [&](QSqlError *error) {
            return LoginAttemptTable::read(m_db, m_dialect, strName, &fromFile, inFile, error);
        });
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
        if (!LoginAttemptTable::read(m_db, m_dialect, strName, &fromFile, &found, error))
            return false;
        attempts = next(LoginThrottle::merged(fromFile, m_throttle.remembered(strName)));
        detail = detailOf(attempts);
        return LoginAttemptTable::write(m_db, m_dialect, strName, attempts, error);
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
        return LoginAttemptTable::remove(m_db, m_dialect, strName, error);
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
    // A transaction on a lost connection did nothing: it is run once more on
    // a fresh one.
    return reading(operation, [&](QSqlError *error) {
        StoreTransaction transaction(m_db, m_dialect, maxWaitMs);
        if (!transaction.isActive()) {
            *error = transaction.lastError();
            return false;
        }
        if (!work(error)) {
            transaction.rollback();
            return false;
        }
        if (!transaction.commit()) {
            *error = transaction.lastError();
            return false;
        }
        return true;
    });
}

bool QUserDB::reading(const char *operation, const std::function<bool(QSqlError *)> &work)
{
    QSqlError error;
    if (work(&error))
        return true;
    if (reopenLostConnection(operation)) {
        error = QSqlError();
        if (work(&error))
            return true;
    }
    // A step that failed without an error (a write that changed nothing,
    // say) is reported by its caller.
    if (error.type() != QSqlError::NoError)
        logFailure(operation, error);
    return false;
}

// Only a server's connection is lost, and only one whose server no longer
// answers is opened again; a statement that failed on a working connection
// fails as it is. Once per operation, so that a server that stays away costs
// one connection attempt (at most the connect timeout) per operation. A
// server that cannot be reached leaves the store not ready, to be prepared
// again by the next EnsureReady.
bool QUserDB::reopenLostConnection(const char *operation)
{
    if (!m_dialect.isPostgres() || m_reopened || !m_ready)
        return false;
    if (m_db.isOpen() && QSqlQuery(m_db).exec(QStringLiteral("SELECT 1")))
        return false;
    m_reopened = true;
    m_db.close();
    if (openConnection()) {
        qCInfo(userctrlStore).noquote()
            << QLatin1String(operation) +
                   QStringLiteral(": the connection to the server was lost and is open again") +
                   databaseText();
        return true;
    }
    m_ready = false;
    logProblem(operation,
               QStringLiteral("failed: the connection to the server was lost and cannot be made "
                              "again"));
    return false;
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
    return AuditLog::append(m_db, m_dialect, &entry, error);
}

int QUserDB::LockedSeconds(const QString &strName)
{
    const Operation operation(*this);
    bool inFile = false;
    return LoginThrottle::remainingSeconds(attemptsOf(strName, &inFile).lockedUntil, now());
}

QMap<QString, int> QUserDB::LockedNames()
{
    const Operation operation(*this);
    QMap<QString, QDateTime> locks;
    if (m_attemptsInFile) {
        reading("LockedNames", [&](QSqlError *error) {
            locks.clear();
            return LoginAttemptTable::readLocks(m_db, m_dialect, &locks, error);
        });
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
    const Operation operation(*this);
    const LoginThrottle::Attempts remembered = m_throttle.remembered(strName);
    int failures = remembered.failures;
    bool found = false;
    const bool done = inTransaction("Unlock", -1, [&](QSqlError *error) {
        if (m_attemptsInFile) {
            LoginThrottle::Attempts fromFile;
            if (!LoginAttemptTable::read(m_db, m_dialect, strName, &fromFile, &found, error))
                return false;
            failures = std::max(failures, fromFile.failures);
            if (found && !LoginAttemptTable::remove(m_db, m_dialect, strName, error))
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
    const Operation operation(*this);
    return !m_audit || recordLoginOutcome("RecordEvent", {}, strEvent, strSubject, &strDetail);
}

bool QUserDB::HasAuditTrail()
{
    const Operation operation(*this);
    QSqlError error;
    m_auditInFile = AuditLog::probe(m_db, m_dialect, &error);
    if (!m_auditInFile && reopenLostConnection("HasAuditTrail"))
        m_auditInFile = AuditLog::probe(m_db, m_dialect, &error);
    return m_auditInFile;
}

bool QUserDB::ReadAuditTrail(const QDateTime &since, QList<AuditEntry> *entries)
{
    const Operation operation(*this);
    const QString from = since.isValid() ? StoreTime::toText(since) : QString();
    return reading("ReadAuditTrail", [&](QSqlError *error) {
        entries->clear();
        return AuditLog::read(m_db, m_dialect, from, entries, error);
    });
}

bool QUserDB::VerifyAuditTrail(qint64 *pnRows, qint64 *pnFirstBrokenSeq)
{
    const Operation operation(*this);
    AuditLog::Verification verification;
    if (!reading("VerifyAuditTrail", [&](QSqlError *error) {
            return AuditLog::verify(m_db, m_dialect, &verification, error);
        }))
        return false;
    *pnRows = verification.rows;
    *pnFirstBrokenSeq = verification.intact ? 0 : verification.firstBrokenSeq;
    return true;
}

bool QUserDB::DeleteUser(const QString &strName)
{
    const Operation operation(*this);
    bool removedNothing = false;
    const bool done = inTransaction("DeleteUser", -1, [&](QSqlError *error) {
        QVariant level;
        if (m_audit) {
            if (!readLevel(strName, &level, error))
                return false;
        }
        QSqlQuery query(m_db);
        if (!query.prepare(m_dialect.deleteUser())) {
            return m_dialect.failed(m_db, query, error);
        }
        query.bindValue(QStringLiteral(":id"), strName);
        if (!query.exec()) {
            return m_dialect.failed(m_db, query, error);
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
    const Operation operation(*this);
    QStringList names;
    reading("TriggerNames", [&](QSqlError *error) {
        names.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(m_dialect.selectTriggers())) {
            return m_dialect.failed(m_db, query, error);
        }
        while (query.next())
            names.append(query.value(0).toString());
        return true;
    });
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
            if (!query.prepare(m_dialect.updatePassword())) {
                return m_dialect.failed(m_db, query, error);
            }
            query.bindValue(QStringLiteral(":salt"), salt);
            query.bindValue(QStringLiteral(":password"), stored);
            query.bindValue(QStringLiteral(":id"), strName);
            query.bindValue(QStringLiteral(":verifiedSalt"), verifiedSalt);
            query.bindValue(QStringLiteral(":verifiedStored"), verifiedStored);
            if (!query.exec()) {
                return m_dialect.failed(m_db, query, error);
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
