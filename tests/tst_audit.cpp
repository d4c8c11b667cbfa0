// The audit trail of the account store: a row for every event, never a
// secret in it, each change and its row in one transaction, and a hash chain
// that shows an edited, deleted or inserted row.

#include "auditlog.h"
#include "logcapture.h"
#include "passwordhash.h"
#include "quserdb.h"
#include "sideconnection.h"
#include "storetestaccess.h"
#include "testdatabase.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QtEndian>

#include <memory>

namespace {

// The four passwords differ from one another, so a search of the trail for one of them cannot be
// satisfied by another. kWrong is never set as the password of an account.
const QString kOperator = QStringLiteral("operator");
const QString kOperatorPassword = QStringLiteral("Op-Pass-8hq2");
const QString kRootPassword = QStringLiteral("Root-Pass-5vb1");
const QString kNewPassword = QStringLiteral("New-Pass-2xc6");
const QString kWrong = QStringLiteral("Wrong-Pass-9zt4");

// The injected clock starts here.
QDateTime startTime()
{
    // The 250 milliseconds are there to show that the stored time keeps its fraction, and UTC
    // gives the text its closing Z.
    return QDateTime(QDate(2026, 12, 23), QTime(8, 0, 0, 250), Qt::UTC);
}

// This is startTime() in the form the at column holds. The times written out in the tampering and
// reading tests are derived from the same start, so a change to one means a change to all.
const QString kStartText = QStringLiteral("2026-12-23T08:00:00.250Z");

// One row of audit_log as read back. The text columns stay QVariant so that NULL and the empty
// string remain apart; the chain hashes them differently.
struct Row
{
    qint64 seq = 0;
    QVariant at, station, actor, event, subject, detail;
    QByteArray chain;
};

// Reads the whole trail over a side connection, not through the store under test, so the store's
// own reading code cannot hide a fault in its writing. The connection is declared before the query
// and therefore outlives it. A query that fails gives an empty list.
QList<Row> auditRows(const TestDatabase &database)
{
    QList<Row> rows;
    const auto side = database.side();
    QSqlQuery query(side->db());
    query.exec(QStringLiteral("SELECT seq, at, station, actor, event, subject, detail, chain FROM "
                              "audit_log ORDER BY seq"));
    while (query.next())
        rows.append({query.value(0).toLongLong(), query.value(1), query.value(2), query.value(3),
                     query.value(4), query.value(5), query.value(6), query.value(7).toByteArray()});
    return rows;
}

// Puts actor, event, subject and detail on one line, as in "alice|login|operator|level=4". NULL is
// spelled out, so a missing actor reads differently from an empty one. Number, time, station and
// chain are left out and have to be checked separately.
QString describe(const Row &row)
{
    const auto text = [](const QVariant &value) {
        return value.isNull() ? QStringLiteral("NULL") : value.toString();
    };
    return QStringList{text(row.actor), text(row.event), text(row.subject), text(row.detail)}.join(
        QLatin1Char('|'));
}

// The chain as the README documents it, written out again here on its own.
QByteArray documentedChain(const QByteArray &previous, const Row &row)
{
    // The previous row's chain goes in first, which ties each hash to all the rows before it. The
    // number follows as decimal text, then the six text fields.
    QByteArray input = previous;
    const auto field = [&input](const QVariant &value) {
        // NULL is a single zero byte, while an empty string is a one byte followed by four zero
        // length bytes. Without the tag, turning a NULL actor into '' would leave the hash
        // unchanged.
        if (value.isNull()) {
            input.append('\0');
            return;
        }
        const QByteArray bytes = value.toString().toUtf8();
        input.append('\1');
        char length[4];
        // The length counts UTF-8 bytes, in big-endian order whatever the host. With it, "ab"
        // followed by "c" cannot hash like "a" followed by "bc". The number 1 becomes the bytes 01
        // 00 00 00 01 31.
        qToBigEndian<quint32>(quint32(bytes.size()), length);
        // The count must be passed, because the array has no terminator and its first bytes are
        // usually zero.
        input.append(length, 4);
        input.append(bytes);
    };
    field(QString::number(row.seq));
    // The order of the fields is part of the hash. The row's own chain is not among them, being
    // the result.
    for (const QVariant &value :
         {row.at, row.station, row.actor, row.event, row.subject, row.detail})
        field(value);
    return QCryptographicHash::hash(input, QCryptographicHash::Sha256);
}

} // namespace

// Runs every test once for each database engine, on a new database each time. The store is made
// only when a test first asks for it, so a test can change the environment beforehand, and it
// takes its time from m_now. Rows are read back, and tampered with, over side connections that
// bypass the store.
class TestAudit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();

    void everyEventHasItsRow_data();
    void everyEventHasItsRow();
    void rowsCarryTimeStationAndActor();
    void noSecretInTheTrail();
    void chainIsTheDocumentedOne();
    void chainShowsTampering_data();
    void chainShowsTampering();
    void changeWithoutItsRowIsNotMade_data();
    void changeWithoutItsRowIsNotMade();
    void failedChangeLeavesNoRow();
    void loginWithoutItsRowStillWorks_data();
    void loginWithoutItsRowStillWorks();
    void twoWritersKeepOneChain();
    void readsFromATime();
    void auditOffWritesNoTrail();

private:
    QUserDB &store();
    // The leading :: is needed, since the bare name would find this member and not the free
    // function.
    QList<Row> auditRows() const { return ::auditRows(*m_database); }
    // What only one engine writes so, on the other.
    QString onEngine(QString sql) const;

    // Declared before m_store, so that member destruction also ends the store before its database,
    // the order cleanup() uses.
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<QUserDB> m_store;
    // The store's clock reads this at each call, so assigning to it moves the store's time.
    QDateTime m_now;
};

// The expected rows depend on these values: new_iterations=1000, the lock at failures=5 and
// locked_seconds=30. They are set before the first store is made.
void TestAudit::initTestCase()
{
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", "5");
    qputenv("USERCTRL_LOGIN_LOCK_SECONDS", "30");
}

// Fills the global data table, from which init() fetches the engine for each run.
void TestAudit::initTestCase_data()
{
    TestDatabase::addEngines();
}

void TestAudit::init()
{
    // Set again for each test, because auditOffWritesNoTrail() leaves it at off.
    qputenv("USERCTRL_AUDIT", "on");
    QFETCH_GLOBAL(QString, engine);
    // The store goes first, since it works on the database. The old database is then released by a
    // separate reset; a single reset(new ...) would construct the new one while the old one still
    // existed.
    m_store.reset();
    m_database.reset();
    m_database.reset(new TestDatabase(engine));
    USERCTRL_REQUIRE_DATABASE(*m_database);
    // Tests move the clock forward, so each one begins again from the same moment.
    m_now = startTime();
}

void TestAudit::cleanup()
{
    m_store.reset();
    m_database.reset();
}

// The tampering statements are written in SQLite's form and go through unchanged unless the engine
// is PostgreSQL.
QString TestAudit::onEngine(QString sql) const
{
    if (!m_database->isPostgres())
        return sql;
    // This is plain text replacement of exact spellings, not parsing. x'00' and zeroblob(32) are
    // translated, but a blob literal with other bytes would pass through as it is and needs a line
    // of its own here.
    return sql.replace(QStringLiteral("x'00'"), QStringLiteral("'\\x00'::bytea"))
        .replace(QStringLiteral("zeroblob(32)"), QStringLiteral("decode(repeat('00', 32), 'hex')"))
        .replace(QStringLiteral("UPDATE user "), QStringLiteral("UPDATE \"user\" "))
        .replace(QStringLiteral("FROM user"), QStringLiteral("FROM \"user\""));
}

// The store under test, made on first use with the settings of the moment,
// on the test's clock.
QUserDB &TestAudit::store()
{
    // Later calls return the same object, so an environment change made after the first call does
    // not rebuild the store; a reset of m_store does.
    if (!m_store) {
        m_store.reset(new QUserDB(QString()));
        // The lambda holds this and not a copy of the time, so the store must not outlive the test
        // object.
        m_store->SetClock([this] { return m_now; });
        m_store->SetStation(QStringLiteral("line-3"));
    }
    return *m_store;
}

void TestAudit::everyEventHasItsRow_data()
{
    // The action selects a branch in the test; the expected text is the describe() form of the
    // last row.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    // The actor is NULL because seeding happens inside EnsureReady(), before the test names an
    // actor.
    QTest::newRow("root seeded into an empty table") << "seed"
                                                     << "NULL|root_seeded|root|level=9";
    QTest::newRow("account added") << "add"
                                   << "alice|account_added|clerk|level=4";
    QTest::newRow("account added by AddUser") << "replace new"
                                              << "alice|account_added|clerk|level=5";
    // A changed password appears only as the word password_changed, and the level with its old and
    // new value. SetUserLevel() in the next case leaves that word out.
    QTest::newRow("account modified: level and password")
        << "replace"
        << "alice|account_modified|operator|old_level=4 new_level=5 password_changed";
    QTest::newRow("account modified: level only")
        << "level"
        << "alice|account_modified|operator|old_level=4 new_level=5";
    QTest::newRow("account deleted") << "delete"
                                     << "alice|account_deleted|operator|level=4";
    QTest::newRow("login") << "login"
                           << "alice|login|operator|level=4";
    QTest::newRow("login failed") << "wrong"
                                  << "alice|login_failed|operator|failures=1";
    // A name without an account is counted and recorded like a real one.
    QTest::newRow("login failed, unknown name") << "unknown"
                                                << "alice|login_failed|nobody|failures=1";
    QTest::newRow("login failed, locking")
        << "five wrong"
        << "alice|login_failed|operator|failures=5 locked_seconds=30";
    // The test's clock stands still between the fifth failure and this attempt, so the full 30
    // seconds remain.
    QTest::newRow("login of a locked name") << "locked"
                                            << "alice|login_locked|operator|remaining_seconds=30";
    QTest::newRow("password upgraded from a weak hash")
        << "weak"
        << "alice|password_upgraded|operator|old_iterations=10 new_iterations=1000";
    // The older form has no iteration count to report, so the detail carries old_form in its
    // place.
    QTest::newRow("password upgraded from the older form")
        << "older"
        << "alice|password_upgraded|operator|old_form=readable new_iterations=1000";
    QTest::newRow("account unlocked") << "unlock"
                                      << "alice|account_unlocked|operator|failures=5";
    QTest::newRow("logout") << "logout"
                            << "alice|logout|alice|NULL";
    QTest::newRow("idle logout") << "idle"
                                 << "alice|idle_logout|alice|idle_seconds=600";
    QTest::newRow("nobody logged in") << "nobody"
                                      << "NULL|logout|operator|NULL";
}

// Each event leaves one row with its actor, subject and detail; a login that
// upgrades a stored value leaves its login row first.
void TestAudit::everyEventHasItsRow()
{
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QUserDB &db = store();
    // The seed account has to be known before EnsureReady(), which does the seeding.
    if (action == QLatin1String("seed"))
        db.SetSeedAccount(QStringLiteral("root"), kRootPassword, 9);
    QVERIFY(db.EnsureReady());
    // The remaining actions start from an operator at level 4. The row for that account is already
    // in the trail when rowsBefore is taken.
    if (action != QLatin1String("seed") && action != QLatin1String("replace new"))
        QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    // Plants an outdated credential behind the store's back: either a hash with 10 iterations,
    // below the configured 1000, or merely the password in Base64. The next successful login has
    // to replace it.
    if (action == QLatin1String("weak") || action == QLatin1String("older")) {
        const QByteArray salt = PasswordHash::newSalt();
        const QByteArray stored = action == QLatin1String("weak")
                                      ? PasswordHash::hash(kOperatorPassword.toUtf8(), salt, 10)
                                      : kOperatorPassword.toUtf8().toBase64();
        QVERIFY(m_database->side()->exec(
            QStringLiteral("UPDATE \"user\" SET salt = ?, password = ? WHERE id = ?"),
            {salt, stored, kOperator}));
    }
    // Named only after the preparations, so alice appears on the rows of the action itself.
    db.SetActor(QStringLiteral("alice"));
    const int rowsBefore = auditRows().size();

    int level = 0;
    int expectedRows = 1;
    if (action == QLatin1String("add")) {
        QVERIFY(db.AddNewUser(QStringLiteral("clerk"), kNewPassword, 4));
    } else if (action == QLatin1String("replace new")) {
        QVERIFY(db.AddUser(QStringLiteral("clerk"), kNewPassword, 5));
    } else if (action == QLatin1String("replace")) {
        QVERIFY(db.AddUser(kOperator, kNewPassword, 5));
    } else if (action == QLatin1String("level")) {
        QVERIFY(db.SetUserLevel(kOperator, 5));
    } else if (action == QLatin1String("delete")) {
        QVERIFY(db.DeleteUser(kOperator));
    } else if (action == QLatin1String("login")) {
        QCOMPARE(db.VerifyLogin(kOperator, kOperatorPassword, level),
                 QUserDB::LoginResult::Accepted);
    } else if (action == QLatin1String("wrong")) {
        QCOMPARE(db.VerifyLogin(kOperator, kWrong, level), QUserDB::LoginResult::Refused);
    } else if (action == QLatin1String("unknown")) {
        QCOMPARE(db.VerifyLogin(QStringLiteral("nobody"), kWrong, level),
                 QUserDB::LoginResult::Refused);
    } else if (action == QLatin1String("five wrong") || action == QLatin1String("locked") ||
               action == QLatin1String("unlock")) {
        // The fifth wrong password is still answered with Refused, although it sets the lock; only
        // the attempt after it gets Locked. Each of the five leaves a row.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(db.VerifyLogin(kOperator, kWrong, level), QUserDB::LoginResult::Refused);
        expectedRows = 5;
        if (action == QLatin1String("locked")) {
            // Even the right password is turned away while the lock holds, and that attempt adds a
            // sixth row.
            QCOMPARE(db.VerifyLogin(kOperator, kOperatorPassword, level),
                     QUserDB::LoginResult::Locked);
            expectedRows = 6;
        } else if (action == QLatin1String("unlock")) {
            QCOMPARE(db.Unlock(kOperator), QUserDB::UnlockResult::Unlocked);
            expectedRows = 6;
        }
    } else if (action == QLatin1String("weak") || action == QLatin1String("older")) {
        QCOMPARE(db.VerifyLogin(kOperator, kOperatorPassword, level),
                 QUserDB::LoginResult::Accepted);
        // Section 1 of the described row is the event. The login row stands at index rowsBefore
        // and the upgrade comes after it, so this action adds two rows.
        QCOMPARE(describe(auditRows().constLast()).section(QLatin1Char('|'), 1, 1),
                 QStringLiteral("password_upgraded"));
        QCOMPARE(describe(auditRows().at(rowsBefore)),
                 QStringLiteral("alice|login|operator|level=4"));
        expectedRows = 2;
    } else if (action == QLatin1String("logout")) {
        QVERIFY(db.RecordEvent(AuditLog::kLogout, QStringLiteral("alice")));
    } else if (action == QLatin1String("idle")) {
        QVERIFY(db.RecordEvent(AuditLog::kIdleLogout, QStringLiteral("alice"),
                               QStringLiteral("idle_seconds=600")));
    } else if (action == QLatin1String("nobody")) {
        // A null actor has to reach the trail as NULL, not as an empty string.
        db.SetActor(QString());
        QVERIFY(db.RecordEvent(AuditLog::kLogout, kOperator));
    } else if (action == QLatin1String("seed")) {
        // Written while getting ready, before anything else.
        QCOMPARE(rowsBefore, 1);
        expectedRows = 0;
    }
    const QList<Row> rows = auditRows();
    // The exact count catches a surplus row, which a look at the last row alone would miss.
    QCOMPARE(rows.size(), rowsBefore + expectedRows);
    QCOMPARE(describe(rows.constLast()), expected);
}

void TestAudit::rowsCarryTimeStationAndActor()
{
    QUserDB &db = store();
    QVERIFY(db.InitTable());
    QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    // 61 seconds change both the minute and the second, from 08:00:00.250 to 08:01:01.250.
    m_now = m_now.addSecs(61);
    db.SetActor(QStringLiteral("root"));
    QVERIFY(db.DeleteUser(kOperator));
    const QList<Row> rows = auditRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).seq, qint64(1));
    QCOMPARE(rows.at(0).at.toString(), kStartText);
    // No actor had been named when the account was added, and the later SetActor() does not reach
    // back to that row.
    QVERIFY(rows.at(0).actor.isNull());
    QCOMPARE(rows.at(1).seq, qint64(2));
    QCOMPARE(rows.at(1).at.toString(), QStringLiteral("2026-12-23T08:01:01.250Z"));
    QCOMPARE(rows.at(1).station.toString(), QStringLiteral("line-3"));
    QCOMPARE(rows.at(1).actor.toString(), QStringLiteral("root"));
    // Unless told otherwise, the station is the host's name.
    QUserDB plain((QString()));
    QVERIFY(plain.InitTable());
    QVERIFY(plain.RecordEvent(AuditLog::kLogout, kOperator));
    const QVariant station = auditRows().constLast().station;
    // A NULL station is compared as an empty string, which is what machineHostName() returns when
    // the host's name cannot be determined.
    QCOMPARE(station.isNull() ? QString() : station.toString(), QSysInfo::machineHostName());
}

// No password, salt or stored value appears in any field, whatever the
// events.
void TestAudit::noSecretInTheTrail()
{
    QUserDB &db = store();
    db.SetSeedAccount(QStringLiteral("root"), kRootPassword, 9);
    QVERIFY(db.EnsureReady());
    db.SetActor(QStringLiteral("root"));
    QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    int level = 0;
    db.VerifyLogin(kOperator, kWrong, level);
    // A real password typed with the wrong name is a likely way for a secret to reach a log, so
    // this attempt uses the operator's own.
    db.VerifyLogin(QStringLiteral("nobody"), kOperatorPassword, level);
    db.VerifyLogin(kOperator, kOperatorPassword, level);
    QVERIFY(db.AddUser(kOperator, kNewPassword, 5));
    QVERIFY(db.SetUserLevel(kOperator, 4));

    QList<QByteArray> secrets = {kRootPassword.toUtf8(), kOperatorPassword.toUtf8(),
                                 kNewPassword.toUtf8(), kWrong.toUtf8()};
    {
        // The salts and stored values are random or derived, so they must be read from the table.
        // This has to happen before DeleteUser() below removes the operator's row.
        const auto side = m_database->side();
        QSqlQuery query(side->db());
        QVERIFY(query.exec(QStringLiteral("SELECT salt, password FROM \"user\"")));
        while (query.next()) {
            const QByteArray salt = query.value(0).toByteArray();
            const QByteArray stored = query.value(1).toByteArray();
            // Each value is sought raw, in hex and in Base64, the forms in which bytes commonly
            // end up in text.
            for (const QByteArray &value : {salt, stored})
                secrets << value << value.toHex() << value.toBase64();
            // The key alone, without the form's prefix and count; only the
            // stored value has that shape (random salt bytes may hold '$').
            secrets << stored.mid(stored.lastIndexOf('$') + 1);
        }
    }
    QVERIFY(db.DeleteUser(kOperator));
    const QList<Row> rows = auditRows();
    // The eight are the seeding, the added account, two failed logins, one login, two
    // modifications and the deletion. The count makes sure the search below has rows to look
    // through.
    QCOMPARE(rows.size(), 8);
    for (const Row &row : rows) {
        // Together these cover every column but the number and the chain.
        const QByteArray text =
            describe(row).toUtf8() + row.at.toByteArray() + row.station.toByteArray();
        for (const QByteArray &secret : qAsConst(secrets))
            QVERIFY2(!text.contains(secret), text.constData());
    }
}

void TestAudit::chainIsTheDocumentedOne()
{
    QUserDB &db = store();
    QVERIFY(db.InitTable());
    QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    db.SetActor(QString());
    // The subject has 5 characters but 11 bytes in UTF-8, so a length counted in characters would
    // give a different chain. Its detail is NULL, which exercises the short encoding as well.
    QVERIFY(db.RecordEvent(AuditLog::kLogout, QStringLiteral("操作员 1")));
    const QList<Row> rows = auditRows();
    QCOMPARE(rows.size(), 2);
    // The first row has no predecessor; 32 zero bytes, the length of a SHA-256 hash, take its
    // place.
    QCOMPARE(rows.at(0).chain, documentedChain(QByteArray(32, '\0'), rows.at(0)));
    QCOMPARE(rows.at(1).chain, documentedChain(rows.at(0).chain, rows.at(1)));
    QCOMPARE(rows.at(1).chain.size(), 32);
}

void TestAudit::chainShowsTampering_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("forgeInserted");
    // The number of the first row that does not verify, or 0 for an intact trail.
    QTest::addColumn<qint64>("firstBroken");
    QTest::newRow("intact") << QStringList() << false << qint64(0);
    QTest::newRow("detail edited")
        << QStringList{"UPDATE audit_log SET detail = 'level=9' WHERE seq = 3"} << false
        << qint64(3);
    QTest::newRow("time edited")
        << QStringList{"UPDATE audit_log SET at = '2026-12-22T08:00:00.250Z' WHERE seq = 2"}
        << false << qint64(2);
    // Row 1 is the one written before an actor is named, so its actor is NULL.
    QTest::newRow("NULL actor made empty")
        << QStringList{"UPDATE audit_log SET actor = '' WHERE seq = 1"} << false << qint64(1);
    // Row 4 was chained to row 3 and now follows row 2, so the gap shows at row 4.
    QTest::newRow("row deleted") << QStringList{"DELETE FROM audit_log WHERE seq = 3"} << false
                                 << qint64(4);
    // The number is hashed too, so the moved row no longer matches its own chain.
    QTest::newRow("row renumbered")
        << QStringList{"UPDATE audit_log SET seq = 9 WHERE seq = 5"} << false << qint64(9);
    // Frees number 3 in two steps, so that no row moves onto a number still in use: 3, 4, 5 become
    // 103, 104, 105 and then 4, 5, 6.
    const QStringList makeRoom = {"UPDATE audit_log SET seq = seq + 100 WHERE seq >= 3",
                                  "UPDATE audit_log SET seq = seq - 99 WHERE seq >= 103"};
    QTest::newRow("row inserted with a made-up chain")
        << (makeRoom + QStringList{"INSERT INTO audit_log(seq, at, station, actor, event, subject, "
                                   "detail, chain) VALUES(3, '2026-12-23T08:00:00.250Z', 'line-3', "
                                   "'root', 'account_deleted', 'auditor', 'level=9', x'00')"})
        << false << qint64(3);
    // The forged row 3 verifies. The row after it, once number 3 and now 4, was hashed with
    // another number and another predecessor.
    QTest::newRow("row inserted with a chain from its predecessor")
        << makeRoom << true << qint64(4);
    // No later row depends on this chain, so the damage must be found by recomputing the row
    // itself.
    QTest::newRow("last chain replaced")
        << QStringList{"UPDATE audit_log SET chain = zeroblob(32) WHERE seq = 5"} << false
        << qint64(5);
}

// Five rows, then a change behind the store's back: verification names the
// first row whose chain does not follow.
void TestAudit::chainShowsTampering()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, forgeInserted);
    QFETCH(qint64, firstBroken);
    QUserDB &db = store();
    QVERIFY(db.InitTable());
    QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    // Placed after the first account so that row 1 keeps its NULL actor, while rows 2 to 5 carry
    // root.
    db.SetActor(QStringLiteral("root"));
    QVERIFY(db.SetUserLevel(kOperator, 5));
    QVERIFY(db.AddNewUser(QStringLiteral("clerk"), kNewPassword, 4));
    QVERIFY(db.RecordEvent(AuditLog::kLogout, QStringLiteral("root")));
    QVERIFY(db.DeleteUser(QStringLiteral("clerk")));
    QCOMPARE(auditRows().size(), 5);

    {
        const auto connection = m_database->side();
        const SideConnection &side = *connection;
        for (const QString &statement : statements)
            QVERIFY2(side.exec(onEngine(statement)), qPrintable(statement));
        if (forgeInserted) {
            // Whoever knows the encoding can chain a row to its predecessor;
            // the row after it still shows the insertion.
            Row forged;
            forged.seq = 3;
            forged.at = QStringLiteral("2026-12-23T08:00:00.250Z");
            forged.station = QStringLiteral("line-3");
            forged.actor = QStringLiteral("root");
            forged.event = QStringLiteral("account_deleted");
            forged.subject = QStringLiteral("auditor");
            forged.detail = QStringLiteral("level=9");
            // Index 1 is row 2, which the renumbering leaves alone. The hash covers the number, so
            // seq and the other fields have to be filled in first.
            forged.chain = documentedChain(auditRows().at(1).chain, forged);
            QVERIFY(
                side.exec(QStringLiteral("INSERT INTO audit_log(seq, at, station, actor, event, "
                                         "subject, detail, chain) VALUES(?, ?, ?, ?, ?, ?, ?, "
                                         "?)"),
                          {forged.seq, forged.at, forged.station, forged.actor, forged.event,
                           forged.subject, forged.detail, forged.chain}));
        }
    }
    qint64 rows = 0;
    // Starts at a value that is not expected in any case, so a call that leaves it unset fails
    // even for the intact trail.
    qint64 broken = -1;
    // True means that the check could be carried out, not that the trail is intact; a broken row
    // is reported only through the second argument.
    QVERIFY(db.VerifyAuditTrail(&rows, &broken));
    QCOMPARE(broken, firstBroken);
    // The count covers the whole trail and does not stop at the break: 4 rows after the deletion,
    // 6 after an insertion.
    QCOMPARE(rows, qint64(auditRows().size()));
}

void TestAudit::changeWithoutItsRowIsNotMade_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("add") << "add";
    QTest::newRow("replace") << "replace";
    QTest::newRow("level") << "level";
    QTest::newRow("delete") << "delete";
    QTest::newRow("seed") << "seed";
}

// An audit row that cannot be written takes its change with it: the account
// is left as it was.
void TestAudit::changeWithoutItsRowIsNotMade()
{
    QFETCH(QString, change);
    QUserDB &db = store();
    QVERIFY(db.InitTable());
    // Seeding acts only on an empty account table, so that case must start without the operator.
    if (change != QLatin1String("seed"))
        QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    const auto side = m_database->side();
    // Refusal begins after the preparations, whose own audit row still has to be written.
    QVERIFY(m_database->refuseInserts(QStringLiteral("audit_log"), QStringLiteral("refuse_audit")));
    // Takes a snapshot of the accounts to compare before and after. The salt is read as hex
    // because raw bytes would not survive the conversion to a string.
    const auto accounts = [&] {
        QStringList rows;
        QSqlQuery query(side->db());
        query.exec(QStringLiteral("SELECT id, level, %1 FROM \"user\" ORDER BY id")
                       .arg(m_database->hexOf(QStringLiteral("salt"))));
        while (query.next())
            rows << query.value(0).toString() + query.value(1).toString() +
                        query.value(2).toString();
        return rows;
    };
    const QStringList before = accounts();

    LogCapture log;
    bool done = true;
    if (change == QLatin1String("add")) {
        done = db.AddNewUser(QStringLiteral("clerk"), kNewPassword, 4);
    } else if (change == QLatin1String("replace")) {
        done = db.AddUser(kOperator, kNewPassword, 5);
    } else if (change == QLatin1String("level")) {
        done = db.SetUserLevel(kOperator, 5);
    } else if (change == QLatin1String("delete")) {
        done = db.DeleteUser(kOperator);
    } else {
        done = db.SeedUser(QStringLiteral("root"), kRootPassword, 9);
    }
    QVERIFY(!done);
    QCOMPARE(accounts(), before);
    // The failure must also be reported: the captured warnings have to contain the word refused.
    QVERIFY2(log.storeWarnings().contains(QLatin1String("refused")),
             qPrintable(log.storeWarnings()));
}

// A change that fails leaves no row claiming it happened.
void TestAudit::failedChangeLeavesNoRow()
{
    QUserDB &db = store();
    QVERIFY(db.InitTable());
    QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    const int rows = auditRows().size();
    LogCapture log;
    // AddNewUser() refuses a name that exists, whereas AddUser() replaces the account.
    QVERIFY(!db.AddNewUser(kOperator, kNewPassword, 9));
    QVERIFY(!db.DeleteUser(QStringLiteral("nobody")));
    QVERIFY(!db.SetUserLevel(QStringLiteral("nobody"), 4));
    QVERIFY(db.SeedUser(QStringLiteral("root"), kRootPassword, 9)); // not empty: nothing to seed
    QCOMPARE(auditRows().size(), rows);
}

void TestAudit::loginWithoutItsRowStillWorks_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("audit table refusing rows") << "trigger";
}

// A login whose row cannot be written is not refused; the store warns. The
// failure count still reaches a writable file without its row.
void TestAudit::loginWithoutItsRowStillWorks()
{
    QFETCH(QString, fault);
    QUserDB &db = store();
    QVERIFY(db.InitTable());
    QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    const auto connection = m_database->side();
    const SideConnection &side = *connection;
    // The fault is put in place after the account exists. In the read-only case it is applied to
    // the store, and the side connection is used below to look at the table.
    if (fault == QLatin1String("read-only"))
        QVERIFY(StoreTestAccess::refuseWrites(db));
    else
        QVERIFY(
            m_database->refuseInserts(QStringLiteral("audit_log"), QStringLiteral("refuse_audit")));
    LogCapture log;
    int level = 0;
    QCOMPARE(db.VerifyLogin(kOperator, kOperatorPassword, level), QUserDB::LoginResult::Accepted);
    QCOMPARE(level, 4);
    QVERIFY(!log.storeWarnings().isEmpty());
    // The lock has to come after five failures in both cases, so it cannot depend on the count
    // having reached the table.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(db.VerifyLogin(kOperator, kWrong, level), QUserDB::LoginResult::Refused);
    QCOMPARE(db.VerifyLogin(kOperator, kOperatorPassword, level), QUserDB::LoginResult::Locked);
    QSqlQuery query(side.db());
    QVERIFY(query.exec(QStringLiteral("SELECT failures FROM login_attempt")));
    // No row counts as 0. With the trigger only audit_log refuses, so all 5 failures are stored;
    // the read-only store leaves none.
    QCOMPARE(query.next() ? query.value(0).toInt() : 0, fault == QLatin1String("trigger") ? 5 : 0);
    // The one row is from adding the account; none of the logins could leave one.
    QCOMPARE(auditRows().size(), 1);
}

// Two stores appending at once, each on a thread of its own as two
// processes would: every row is there, numbered without a gap, one chain.
void TestAudit::twoWritersKeepOneChain()
{
    // Creates the tables before the threads start and then closes this store, so only the two
    // writers are at work during the run.
    QVERIFY(store().InitTable());
    m_store.reset();
    constexpr int kPerThread = 25;
    std::atomic<int> written{0};
    const auto append = [&](const QString &actor) {
        // Made inside the thread, since a Qt SQL connection may be used only by the thread that
        // created it.
        QUserDB db((QString()));
        if (!db.InitTable())
            return;
        db.SetActor(actor);
        // Each success adds 1. A refused append, or a store that could not start, shows as a total
        // below 50 in the check on the main thread.
        for (int i = 0; i < kPerThread; ++i)
            written += db.RecordEvent(AuditLog::kLogout, actor);
    };
    std::unique_ptr<QThread> a(QThread::create(append, QStringLiteral("a")));
    std::unique_ptr<QThread> b(QThread::create(append, QStringLiteral("b")));
    a->start();
    b->start();
    QVERIFY(a->wait(120000) && b->wait(120000));
    QCOMPARE(written.load(), 2 * kPerThread);
    const QList<Row> rows = auditRows();
    QCOMPARE(rows.size(), 2 * kPerThread);
    // Numbers 1 to 50 in order show that neither writer took a number twice or left one out,
    // however their turns were mixed.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).seq, qint64(i + 1));
    qint64 count = 0;
    qint64 broken = -1;
    QVERIFY(store().InitTable());
    QVERIFY(store().VerifyAuditTrail(&count, &broken));
    QCOMPARE(count, qint64(2 * kPerThread));
    QCOMPARE(broken, qint64(0));
}

void TestAudit::readsFromATime()
{
    QUserDB &db = store();
    QVERIFY(db.InitTable());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(db.RecordEvent(AuditLog::kLogout, QString::number(i)));
        // Moved on after each record, so the four rows stand at 08:00, 09:00, 10:00 and 11:00,
        // with subjects 0 to 3.
        m_now = m_now.addSecs(3600);
    }
    QList<AuditEntry> entries;
    // The bound is inclusive: the row written at exactly 09:00:00.250 is the first of the three
    // returned.
    QVERIFY(db.ReadAuditTrail(startTime().addSecs(3600), &entries));
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.first().subject, QStringLiteral("1"));
    QCOMPARE(entries.first().at, QStringLiteral("2026-12-23T09:00:00.250Z"));
    entries.clear();
    // A null time sets no lower bound, so the whole trail comes back.
    QVERIFY(db.ReadAuditTrail(QDateTime(), &entries));
    QCOMPARE(entries.size(), 4);
    QVERIFY(entries.first().actor.isNull());
}

// With the audit off the store writes no trail at all and changes nothing
// else about what it does.
void TestAudit::auditOffWritesNoTrail()
{
    // Must come before store(), because the store takes its settings when it is made.
    qputenv("USERCTRL_AUDIT", "off");
    QUserDB &db = store();
    db.SetSeedAccount(QStringLiteral("root"), kRootPassword, 9);
    QVERIFY(db.EnsureReady());
    QVERIFY(db.AddNewUser(kOperator, kOperatorPassword, 4));
    QVERIFY(db.AddUser(kOperator, kNewPassword, 5));
    QVERIFY(db.SetUserLevel(kOperator, 4));
    int level = 0;
    QCOMPARE(db.VerifyLogin(kOperator, kWrong, level), QUserDB::LoginResult::Refused);
    QCOMPARE(db.VerifyLogin(kOperator, kNewPassword, level), QUserDB::LoginResult::Accepted);
    // RecordEvent() still reports success with the audit off, so callers need not know the
    // setting.
    QVERIFY(db.RecordEvent(AuditLog::kLogout, kOperator));
    QVERIFY(db.DeleteUser(kOperator));
    // The table is not even created, which is stricter than finding it empty.
    QVERIFY(!m_database->hasTable(QStringLiteral("audit_log")));
    QVERIFY(!db.HasAuditTrail());
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAudit)
#include "tst_audit.moc"
