#pragma once

#include "auditentry.h"
#include "databaseconfig.h"
#include "loginthrottle.h"
#include "qvndbsqlite.h"
#include "storedialect.h"
#include "userrecord.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

class QSqlError;
class QVariant;

// The account store: the table "user" of the SQLite file
// <prefix>usersInfo.db, or of a database on a PostgreSQL server shared by
// many stations (USERCTRL_DATABASE_DRIVER=QPSQL, databaseconfig.h). It owns
// its connection, which nothing else opens or reaches; every statement runs
// on it with bound values, as the dialect (storedialect.h) writes it for the
// engine. A connection to a server that was lost (a restart, a network
// blip) is opened again once per operation before the operation fails. It
// reports success as bool or as an empty result and never shows anything;
// each failure is logged under the category userctrl.store (storelog.h),
// without a password, a salt, a stored value or the database password.
//
// Beside "user" it keeps two tables of its own, created when missing: the
// failed-login counts of the throttle (login_attempt, loginattempttable.h)
// and the audit trail (audit_log, auditlog.h). Each account change is written
// in one transaction with its audit row, so neither is ever without the
// other. With the throttle and the audit off (USERCTRL_LOGIN_FAILURE_LIMIT=0,
// USERCTRL_AUDIT=OFF) it neither creates nor writes them.
class QUserDB
{
public:
    static const QString kFileName;

    // What a login attempt found.
    enum class LoginResult {
        Accepted,
        Refused,    // no such account, or a wrong password
        Unreadable, // the store could not be read: not open, busy, an I/O error
        Locked,     // too many failed logins of the name: refused without a derivation
    };
    enum class UnlockResult { Unlocked, NotLocked, Failed };

    // The store the settings name; a SQLite file is the prefix followed by
    // USERCTRL_DATABASE_PATH.
    explicit QUserDB(const QString &strPathPrefix);
    explicit QUserDB(const DatabaseConfig &config);
    virtual ~QUserDB();

    QUserDB(const QUserDB &) = delete;
    QUserDB &operator=(const QUserDB &) = delete;

    // The database file (the database's name on a server); another one may
    // be set before the first InitTable.
    QString databaseName() const;
    void setDatabaseName(const QString &strFileName);
    // What the windows name in their messages: the file as configured, or the
    // server as host:port.
    QString Location() const;
    bool IsOnServer() const;
    // Whether getting ready may create the table "user" where there is none
    // (the default, as for the plug-in). Without, a database without it is
    // not ready and nothing is created in it. Before the first InitTable.
    void setCreateIfMissing(bool create);
    // Driver options (QSqlDatabase::setConnectOptions), before the first InitTable.
    void setConnectOptions(const QString &strOptions);
    // Opens the file read-only (before the first InitTable): nothing is
    // created or written, and a login does not rewrite a weak stored value.
    void setReadOnly(bool readOnly);
    // The driver's text of the last failure on the connection.
    QString lastErrorText() const;
    // Whether a successful login rewrites a weak stored value (never when the
    // file is opened read-only).
    void setUpgradeOnLogin(bool upgrade);

    // Whom the audit trail names as the actor of what follows: the logged-in
    // user, or a tool; a null text while nobody is logged in.
    void SetActor(const QString &strActor);
    QString Actor() const { return m_actor; }
    // The station the audit trail names; the host name unless set.
    void SetStation(const QString &strStation);
    // The clock of the throttle and the audit trail (UTC); tests set their own.
    void SetClock(std::function<QDateTime()> clock);

    // Opens the connection and prepares the table. A missing file is created
    // readable and writable by its owner only. Refuses a "user" that is not a
    // table with the store's columns and "id" as its primary key.
    bool InitTable();
    // The account that getting ready seeds into a table without any row.
    void SetSeedAccount(const QString &strName, const QString &strPassword, int nLevel);
    // Whether the store is ready. One that is not yet (the file was locked,
    // missing or unusable) is prepared again on a fresh connection, so that
    // it heals once the cause is gone; a seed account still owed is written
    // then, only into a table without any row.
    bool EnsureReady();

    // Writes the account, replacing one of the same name.
    bool AddUser(const QString &strName, const QString &strPassword, int nLevel);
    // Writes an account under a name not taken yet; false when it is taken.
    bool AddNewUser(const QString &strName, const QString &strPassword, int nLevel);
    // Writes the account only if the table holds no account at all.
    bool SeedUser(const QString &strName, const QString &strPassword, int nLevel);
    // Sets the level of an existing account; salt, password, description,
    // time stamp and position stay. False when no row was changed.
    bool SetUserLevel(const QString &strName, int nLevel);
    QStringList GetUserList();
    QMap<int, UserRecord> GetAllUsers();
    bool CheckLogin(const QString &strName, const QString &strPassword, int &nLevel);
    // A login attempt: honours and counts the failed-login throttle, records
    // the outcome in the audit trail, and rewrites a weak stored value of an
    // accepted one. The level is set only when the login is accepted; the
    // seconds left of a lock only when it is Locked.
    LoginResult VerifyLogin(const QString &strName, const QString &strPassword, int &nLevel,
                            int *pnLockedSeconds = nullptr);
    // The password check alone, to read back what was written: no throttle,
    // no audit row, no rewrite.
    LoginResult VerifyPassword(const QString &strName, const QString &strPassword, int &nLevel);
    // The whole seconds left of the name's lock, rounded up; 0 when it is not locked.
    int LockedSeconds(const QString &strName);
    // Every locked name with the seconds left of its lock.
    QMap<QString, int> LockedNames();
    // Clears the name's failed logins and lock; the failures cleared go to
    // pnFailures.
    UnlockResult Unlock(const QString &strName, int *pnFailures = nullptr);
    // Records an event of the caller (a logout) for the current actor.
    // False, with a warning logged, when the row could not be written.
    bool RecordEvent(const QString &strEvent, const QString &strSubject,
                     const QString &strDetail = QString());
    // Whether the file has an audit trail (the table audit_log).
    bool HasAuditTrail();
    // The audit rows at or after the time (every row for an invalid one), in order.
    bool ReadAuditTrail(const QDateTime &since, QList<AuditEntry> *entries);
    // Checks the whole chain: the rows read, and the first row whose chain is
    // not what its fields and its predecessor give (0 when intact).
    bool VerifyAuditTrail(qint64 *pnRows, qint64 *pnFirstBrokenSeq);
    // True only when a row was removed.
    bool DeleteUser(const QString &strName);
    // The names of the triggers on the table "user" (never their SQL).
    QStringList TriggerNames();

private:
    friend class StoreTestAccess; // tests reach the connection to simulate faults

    enum class WriteKind { Replace, Insert, Seed };

    bool openConnection();
    bool prepareTable();
    bool createOnServer();
    bool tableExists(const QString &name, bool *exists, QSqlError *error = nullptr);
    bool tableIsWhatItClaims();
    void preparePolicyTables();
    void seedIfEmpty();
    bool writeUser(const char *operation, const QStringList &statements, WriteKind kind,
                   const QString &strName, const QString &strPassword, int nLevel);
    bool readLevel(const QString &strName, QVariant *level, QSqlError *error);
    LoginResult checkPassword(const QString &strName, const QString &strPassword, int &nLevel,
                              QVariant *verifiedSalt, QVariant *verifiedStored);
    void upgradeStoredPassword(const QString &strName, const QString &strPassword,
                               const QVariant &verifiedSalt, const QVariant &verifiedStored);

    QDateTime now() const;
    // The name's failed logins as the file and this process know them;
    // inFile says whether the file has a row for it.
    LoginThrottle::Attempts attemptsOf(const QString &strName, bool *inFile);
    void recordFailure(const QString &strName, const LoginThrottle::Attempts &seen);
    void recordSuccess(const QString &strName, bool clearFileCount, int nLevel);
    // Runs countChange (may be empty) and the audit row of a login outcome
    // in one transaction that waits only briefly for another writer. When
    // only the audit row cannot be written, the count change is written
    // alone. Returns whether both were written; countWritten says whether
    // the count change reached the file.
    bool recordLoginOutcome(const char *operation,
                            const std::function<bool(QSqlError *)> &countChange,
                            const QString &event, const QString &subject, const QString *detail,
                            bool *countWritten = nullptr);
    // Runs work inside one write transaction and commits it; logs a failure.
    bool inTransaction(const char *operation, int maxWaitMs,
                       const std::function<bool(QSqlError *)> &work);
    // Runs work, and once more on a fresh connection when the server's was
    // lost; logs a failure with an error.
    bool reading(const char *operation, const std::function<bool(QSqlError *)> &work);
    bool reopenLostConnection(const char *operation);

    // Marks one public operation, within which a lost connection is opened
    // again at most once.
    class Operation
    {
    public:
        explicit Operation(QUserDB &store) : m_store(store)
        {
            if (m_store.m_operationDepth++ == 0)
                m_store.m_reopened = false;
        }
        ~Operation() { --m_store.m_operationDepth; }
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        QUserDB &m_store;
    };
    // Appends a row for the current actor; inside a transaction.
    bool appendAudit(const QString &event, const QString &subject, const QString &detail,
                     QSqlError *error);
    void logFailure(const char *operation, const QSqlError &error) const;
    void logProblem(const char *operation, const QString &problem) const;
    QString databaseText() const;
    QString scrubbed(QString text) const;

    DatabaseConfig m_config;
    StoreDialect m_dialect;
    QVnDbSqlite m_db;
    bool m_createIfMissing = true;
    int m_operationDepth = 0;
    bool m_reopened = false;
    QString m_connectOptions;
    bool m_readOnly = false;
    bool m_ready = false;
    bool m_seedPending = false;
    QString m_seedName;
    QString m_seedPassword;
    int m_seedLevel = 0;
    bool m_upgradeOnLogin = true;

    LoginThrottle m_throttle;
    bool m_audit = true;
    // Whether the file has the tables, as the last preparation found.
    bool m_attemptsInFile = false;
    bool m_auditInFile = false;
    QString m_actor;
    QString m_station;
    std::function<QDateTime()> m_clock;
    // Runs between the derivation of an upgraded value and its write; tests
    // change the row there, as another writer may.
    std::function<void()> m_beforeUpgradeWrite;
};
