/*
 * Runs QUserDB, the account store, against a real database and checks what it reports as well as
 * what it leaves in the table. Before each test row, init() makes a fresh TestDatabase and
 * prepares a store on it; cleanup() drops both, the store first. Tests call the store as a program
 * would, then read or plant rows through an Inspector, whose connection is separate from the
 * store's. StoreTestAccess reaches the store's own connection and its upgrade step where a test
 * must make writes fail or slip in a change between two steps. Cases tied to SQLite's files or
 * loose column types are limited to that engine.
 */
#include "logcapture.h"
#include "passwordhash.h"
#include "quserdb.h"
#include "sideconnection.h"
#include "storetestaccess.h"
#include "testdatabase.h"
#include "usersettings.h"

#include <QtTest>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sys/stat.h>

#include <memory>
#include <utility>

namespace {

// Compared character for character with the text SQLite keeps in sqlite_master, so the odd spacing
// matters. accountTable() also searches it for " , PRIMARY KEY(id)"; a change of spacing there
// would make its replacements silently do nothing.
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) , about "
    "VARCHAR(255), stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))");
// A relative name, resolved against the current working directory, just as the store resolves it
// when it is given an empty prefix.
const QString kDbFile = QStringLiteral("usersInfo.db");
// Plants a row without going through the store, in whatever form a test needs. The table name is
// quoted because user is a reserved word in PostgreSQL; about and stamp are left to their
// defaults.
const QString kInsertRow =
    QStringLiteral("INSERT INTO \"user\"(id, salt, password, level) VALUES(?, ?, ?, ?)");

// The account table with its key declared otherwise: keyClause replaces
// "PRIMARY KEY(id)".
QString accountTable(const QString &keyClause)
{
    // Works on a copy, as remove() and replace() change the string in place. An empty clause takes
    // the comma before the key away too, since "CURRENT_TIMESTAMP , )" would not parse; "PRIMARY
    // KEY(level)" gives "... CURRENT_TIMESTAMP , PRIMARY KEY(level))".
    QString sql = kCreateTable;
    return keyClause.isEmpty() ? sql.remove(QStringLiteral(" , PRIMARY KEY(id)"))
                               : sql.replace(QStringLiteral("PRIMARY KEY(id)"), keyClause);
}

// Gives the permission bits without the file type: a regular file's 0100600 comes back as 0600. A
// file that cannot be examined gives 0, which equals none of the modes the tests expect, so a
// missing file fails the comparison.
mode_t fileMode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// One account row as the database holds it. When no row is found the defaults stand: rowid 0 and
// empty values. level and about stay QVariant so that NULL can be told from 0 or an empty text.
struct StoredRow
{
    qint64 rowid = 0;
    QByteArray salt;
    QByteArray password;
    QVariant level;
    QVariant about;
    QString stamp;
};

// A second, independent connection on the same database, for looking
// behind the store's back.
class Inspector
{
public:
    // The Inspector owns the connection object it gets here, so the scope of the Inspector decides
    // how long that object lives. Several tests put it in a block of its own to be rid of it
    // before a store starts work.
    explicit Inspector(const TestDatabase &database)
        : m_side(database.side()), m_server(database.isPostgres())
    {}
    // An SQLite file other than the test's own.
    explicit Inspector(const QString &file) : m_side(new SideConnection(file)) {}

    // The returned QSqlDatabase is a handle that shares the connection, not a second connection.
    QSqlDatabase db() const { return m_side->db(); }
    // The values are bound in order to the "?" marks of the statement, so names and binary data
    // need no quoting.
    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        return m_side->exec(sql, values);
    }

    // Reads one account by its exact id. A failed query and a name that is not there both give the
    // default StoredRow, so callers first check a property such as the salt's size or compare with
    // a row known to exist.
    StoredRow row(const QString &name)
    {
        QSqlQuery query(db());
        // The table's order: SQLite's rowid, the column seq on a server.
        query.prepare(QStringLiteral("SELECT %1, salt, password, level, about, stamp FROM \"user\" "
                                     "WHERE id = ?")
                          .arg(m_server ? QStringLiteral("seq") : QStringLiteral("rowid")));
        query.addBindValue(name);
        StoredRow row;
        if (query.exec() && query.next()) {
            // The indexes follow the column order of the SELECT above; change both together.
            row.rowid = query.value(0).toLongLong();
            row.salt = query.value(1).toByteArray();
            row.password = query.value(2).toByteArray();
            row.level = query.value(3);
            row.about = query.value(4);
            row.stamp = query.value(5).toString();
        }
        return row;
    }

    // Every salt and stored value in the table, raw and as Base64 and hex.
    QList<QByteArray> storedSecrets()
    {
        // Collects what must not turn up in a log. Base64 and hex are included because binary data
        // is often printed in those forms.
        QList<QByteArray> secrets;
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT salt, password FROM \"user\""));
        while (query.next()) {
            for (const QByteArray &value :
                 {query.value(0).toByteArray(), query.value(1).toByteArray()}) {
                // An empty value is left out because each text contains the empty byte array,
                // which would make every message look like a leak.
                if (!value.isEmpty())
                    secrets << value << value.toBase64() << value.toHex();
            }
            const QByteArray stored = query.value(1).toByteArray();
            // The part behind the last "$" is the derived value alone: "$pbkdf2-sha256$1000$XYZ"
            // gives "XYZ". Without a "$", lastIndexOf() returns -1 and mid(0) gives the whole
            // value.
            secrets << stored.mid(stored.lastIndexOf('$') + 1);
        }
        return secrets;
    }

    QString tableSql()
    {
        // sqlite_master exists on SQLite only, so callers restrict this to that engine. The filter
        // on type leaves out a view named user; when there is no such table the result is a null
        // string.
        QSqlQuery query(db());
        query.exec(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'user'"));
        return query.next() ? query.value(0).toString() : QString();
    }

private:
    std::unique_ptr<SideConnection> m_side;
    // Picks the column that gives the order in row(). It stays false for an Inspector made from a
    // file name, which is an SQLite file.
    bool m_server = false;
};

} // namespace

// Qt Test calls the private slots in the order of their declaration, with init() and cleanup()
// around each data row. Tests therefore share nothing but the process: environment variables and
// the umask are the state that a test must put back itself.
class TestUserDB : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();

    void initTableCreatesFileAndTable();
    void pathPrefixIsPrependedAsIs();
    void addUserReplacesRowAndMovesItBehind();
    // Qt Test finds the data of a test by the suffix "_data", so the two names must be changed
    // together.
    void addNewUserRefusesATakenName_data();
    void addNewUserRefusesATakenName();
    void namesWithSqlCharacters_data();
    void namesWithSqlCharacters();
    void namesAreCaseSensitive();
    void checkLoginRefusals();
    void getAllUsersIndexesRowsInOrder();
    void deleteThatRemovesNothingFails_data();
    void deleteThatRemovesNothingFails();
    void olderFormLogsInAndIsUpgradedInPlace_data();
    void olderFormLogsInAndIsUpgradedInPlace();
    void weakHashIsUpgradedInPlace();
    void upgradeThatCannotBeWrittenStillLogsIn();
    void levelThatIsNotANumberReadsAsZero();
    void tableThatIsNotTheAccountTableIsNotReady_data();
    void tableThatIsNotTheAccountTableIsNotReady();
    void seedingWritesOnlyIntoAnEmptyTable();
    void emptyFileIsANewDatabase_data();
    void emptyFileIsANewDatabase();
    void newFilesArePrivate_data();
    void newFilesArePrivate();
    void upgradeLeavesARowChangedMeanwhileAlone_data();
    void upgradeLeavesARowChangedMeanwhileAlone();
    void everyLoginCostsOneDerivation_data();
    void everyLoginCostsOneDerivation();
    void ensureReadyPreparesAgainAndSeedsOnce();
    void failuresAreLoggedWithoutSecrets_data();
    void failuresAreLoggedWithoutSecrets();

private:
    // Replaces the account file with one made by these statements; the new
    // store on it is not prepared yet.
    void recreate(const QStringList &statements);

    // Makes a new connection at each call. Used as a temporary, it lasts for one statement; tests
    // that look several times keep one in a local variable.
    Inspector inspector() const { return Inspector(*m_database); }
    bool isPostgres() const { return m_database->isPostgres(); }

    // Declared ahead of m_db on purpose: members are destroyed in reverse order, so the store goes
    // before the database it is connected to.
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<QUserDB> m_db;
};

// The count appears in the stored values that tests match, "$pbkdf2-sha256$1000$", so a change
// here must be made there as well. It must also stay above the 10 iterations of the planted weak
// rows, or those would no longer be upgraded.
void TestUserDB::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

// Global data: Qt Test runs each test once per engine row added here, multiplied by the test's own
// rows.
void TestUserDB::initTestCase_data()
{
    TestDatabase::addEngines();
}

// Leaves a prepared store on an empty database for the test that follows.
void TestUserDB::init()
{
    QFETCH_GLOBAL(QString, engine);
    m_db.reset();
    // Reset separately from the next line, because reset(new ...) would construct the new database
    // while the old one still exists.
    m_database.reset();
    m_database.reset(new TestDatabase(engine));
    USERCTRL_REQUIRE_DATABASE(*m_database);
    m_db.reset(new QUserDB(QString()));
    QVERIFY(m_db->InitTable());
}

void TestUserDB::cleanup()
{
    m_db.reset();
    m_database.reset();
}

// Used to start from a table that the store did not create. The old store is closed first, so that
// it holds no connection to what is about to be removed.
void TestUserDB::recreate(const QStringList &statements)
{
    m_db.reset();
    // QFile::remove() fails on a missing file, so an account file must exist when this is called;
    // init() has seen to that.
    if (!isPostgres())
        QVERIFY(QFile::remove(kDbFile));
    {
        Inspector inspector = this->inspector();
        // A server's database cannot be dropped by removing a file, so its tables go instead.
        // CASCADE takes along whatever depends on them, and IF EXISTS allows for tables that were
        // not made.
        if (isPostgres())
            QVERIFY(inspector.exec(
                QStringLiteral("DROP TABLE IF EXISTS \"user\", login_attempt, audit_log CASCADE")));
        // The statements run in the given order, as a view needs its table first. The statement
        // itself is the failure message.
        for (const QString &sql : statements)
            QVERIFY2(inspector.exec(sql), qPrintable(sql));
    }
    m_db.reset(new QUserDB(QString()));
}

void TestUserDB::initTableCreatesFileAndTable()
{
    if (isPostgres()) {
        QVERIFY(m_database->hasTable(QStringLiteral("user")));
    } else {
        QVERIFY(QFileInfo::exists(m_database->filePath(QStringLiteral("usersInfo.db"))));
        QCOMPARE(inspector().tableSql(), kCreateTable);
    }
    // Preparing a second time must accept the table that is already there and add no account to
    // it.
    QVERIFY(m_db->InitTable());
    QVERIFY(m_db->GetUserList().isEmpty());
    QVERIFY(m_db->GetAllUsers().isEmpty());
    // The store's connection is not entered among Qt's named connections.
    QVERIFY(!QSqlDatabase::contains(QSqlDatabase::defaultConnection));
}

void TestUserDB::pathPrefixIsPrependedAsIs()
{
    USERCTRL_SQLITE_ONLY(*m_database, "the prefix of the file's path");
    QVERIFY(QDir().mkdir(QStringLiteral("sub")));
    // The prefix is joined to the file name with nothing in between: "sub/x_" gives
    // "sub/x_usersInfo.db". The directory has to exist beforehand, as SQLite creates a file but
    // not its directory.
    QUserDB prefixed(QStringLiteral("sub/x_"));
    QVERIFY(prefixed.InitTable());
    QVERIFY(QFileInfo::exists(QStringLiteral("sub/x_usersInfo.db")));
}

void TestUserDB::addUserReplacesRowAndMovesItBehind()
{
    QVERIFY(m_db->AddUser(QStringLiteral("a"), QStringLiteral("pa"), 4));
    QVERIFY(m_db->AddUser(QStringLiteral("b"), QStringLiteral("pb"), 5));
    QVERIFY(m_db->AddUser(QStringLiteral("c"), QStringLiteral("pc"), 9));

    Inspector inspector = this->inspector();
    // Marks the row so that a replacement can be told from a change in place: an update could
    // leave the note standing. The old stamp matters because CURRENT_TIMESTAMP counts whole
    // seconds in SQLite, and two additions within one second would otherwise look alike.
    QVERIFY(inspector.exec(QStringLiteral(
        "UPDATE \"user\" SET about = 'note', stamp = '2000-01-01 00:00:00' WHERE id = 'a'")));
    const StoredRow before = inspector.row(QStringLiteral("a"));
    QCOMPARE(before.salt.size(), 160);
    QVERIFY(before.password.startsWith("$pbkdf2-sha256$1000$"));

    QVERIFY(m_db->AddUser(QStringLiteral("a"), QStringLiteral("new"), 5));
    const StoredRow after = inspector.row(QStringLiteral("a"));
    QCOMPARE(after.salt.size(), 160);
    QVERIFY(after.salt != before.salt);
    QVERIFY(after.about.isNull());
    QVERIFY(after.stamp != before.stamp);
    QCOMPARE(after.level.toInt(), 5);

    // The replaced account is listed last, behind the two added after it, so it took a new place
    // in the order.
    QCOMPARE(m_db->GetUserList(), QStringList({"b", "c", "a"}));
    int level = -1;
    // The replacement must end the old password's validity; the refused call comes first so that
    // level still holds -1 when the accepted one fills it.
    QVERIFY(!m_db->CheckLogin(QStringLiteral("a"), QStringLiteral("pa"), level));
    QVERIFY(m_db->CheckLogin(QStringLiteral("a"), QStringLiteral("new"), level));
    QCOMPARE(level, 5);
}

void TestUserDB::addNewUserRefusesATakenName_data()
{
    QTest::addColumn<QString>("keyClause");
    QTest::newRow("the account table") << QString();
    // A conflict clause on the key would replace or silently keep the row.
    QTest::newRow("key replacing on conflict")
        << QStringLiteral("PRIMARY KEY(id) ON CONFLICT REPLACE");
    QTest::newRow("key ignoring conflicts") << QStringLiteral("PRIMARY KEY(id) ON CONFLICT IGNORE");
}

void TestUserDB::addNewUserRefusesATakenName()
{
    QFETCH(QString, keyClause);
    if (!keyClause.isEmpty()) {
        USERCTRL_SQLITE_ONLY(*m_database, "a conflict clause on the key");
        recreate({accountTable(keyClause)});
        QVERIFY(m_db->InitTable());
    }
    QVERIFY(m_db->AddNewUser(QStringLiteral("a"), QStringLiteral("pa"), 4));
    // Differs from "a" in case only, so it is a free name and is accepted. It also gives the order
    // something to show: on SQLite "a" is row 1 and "A" row 2, and a replaced "a" would become row
    // 3 and be listed last.
    QVERIFY(m_db->AddNewUser(QStringLiteral("A"), QStringLiteral("pA"), 5));
    Inspector inspector = this->inspector();
    const StoredRow before = inspector.row(QStringLiteral("a"));

    // The two conflict clauses would go wrong in different ways. With IGNORE the insert runs
    // without an error but adds nothing, which the false result rules out; with REPLACE the row is
    // swapped, which the comparisons of rowid, salt, password and level below rule out.
    QVERIFY(!m_db->AddNewUser(QStringLiteral("a"), QStringLiteral("new"), 9));
    const StoredRow after = inspector.row(QStringLiteral("a"));
    QCOMPARE(after.rowid, before.rowid);
    QCOMPARE(after.salt, before.salt);
    QCOMPARE(after.password, before.password);
    QCOMPARE(after.level, before.level);
    QCOMPARE(m_db->GetUserList(), QStringList({"a", "A"}));
    int level = 0;
    // The password of the refused call must not have taken effect, nor its level 9.
    QVERIFY(m_db->CheckLogin(QStringLiteral("a"), QStringLiteral("pa"), level));
    QCOMPARE(level, 4);
}

void TestUserDB::namesWithSqlCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("single quote") << QStringLiteral("o'brien");
    // Spliced into a statement as text, this would end the literal and run a second command; bound
    // as a value it is just a name.
    QTest::newRow("statement") << QStringLiteral("x'); DROP TABLE user; --");
    QTest::newRow("double quotes") << QStringLiteral("\"quoted\"");
    QTest::newRow("wildcards") << QStringLiteral("%_*?");
    // Shows that names are neither trimmed when stored nor when looked up.
    QTest::newRow("spaces around") << QStringLiteral("  padded  ");
    QTest::newRow("chinese") << QString::fromUtf8("张三");
}

void TestUserDB::namesWithSqlCharacters()
{
    QFETCH(QString, name);
    // A bystander that must still be listed after the odd name is deleted; it would go missing if
    // the deletion matched more than the given name.
    QVERIFY(m_db->AddUser(QStringLiteral("other"), QStringLiteral("pw"), 4));
    QVERIFY(m_db->AddUser(name, QStringLiteral("pw"), 5));
    QCOMPARE(m_db->GetUserList(), QStringList({"other", name}));
    int level = 0;
    QVERIFY(m_db->CheckLogin(name, QStringLiteral("pw"), level));
    QCOMPARE(level, 5);
    QVERIFY(m_db->DeleteUser(name));
    QCOMPARE(m_db->GetUserList(), QStringList({"other"}));
    QVERIFY(m_db->InitTable());
}

void TestUserDB::namesAreCaseSensitive()
{
    QVERIFY(m_db->AddUser(QStringLiteral("Alice"), QStringLiteral("pw"), 4));
    // An arbitrary value that no account here has, so that a refused login which writes to its out
    // parameter is noticed.
    int level = 77;
    QVERIFY(!m_db->CheckLogin(QStringLiteral("alice"), QStringLiteral("pw"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("ALICE"), QStringLiteral("pw"), level));
    QCOMPARE(level, 77);
    QVERIFY(!m_db->DeleteUser(QStringLiteral("alice")));
    QCOMPARE(m_db->GetUserList(), QStringList({"Alice"}));
    // AddUser replaces an account of the same name. Here it must add a second one and leave
    // "Alice" in place, so the replacement goes by exact case too.
    QVERIFY(m_db->AddUser(QStringLiteral("alice"), QStringLiteral("other"), 5));
    QCOMPARE(m_db->GetUserList(), QStringList({"Alice", "alice"}));
}

void TestUserDB::checkLoginRefusals()
{
    QVERIFY(m_db->AddUser(QStringLiteral("bob"), QStringLiteral("secret"), 4));
    // 42 is no account's level; finding it unchanged after four refusals shows that CheckLogin
    // sets level on success only.
    int level = 42;
    QVERIFY(!m_db->CheckLogin(QStringLiteral("bob"), QStringLiteral("Secret"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("bob"), QString(), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("nobody"), QStringLiteral("secret"), level));
    // A name with a leading space is another name, not a sloppy spelling of "bob".
    QVERIFY(!m_db->CheckLogin(QStringLiteral(" bob"), QStringLiteral("secret"), level));
    QCOMPARE(level, 42);
}

void TestUserDB::getAllUsersIndexesRowsInOrder()
{
    // The levels 4, 9, 7 are out of order so that a result sorted by level would not pass.
    QVERIFY(m_db->AddUser(QStringLiteral("x"), QStringLiteral("1"), 4));
    QVERIFY(m_db->AddUser(QStringLiteral("y"), QStringLiteral("2"), 9));
    QVERIFY(m_db->AddUser(QStringLiteral("z"), QStringLiteral("3"), 7));
    const QMap<int, UserRecord> users = m_db->GetAllUsers();
    // The keys are positions counted from 0, not row numbers of the database, which start at 1.
    QCOMPARE(users.keys(), QList<int>({0, 1, 2}));
    QCOMPARE(users.value(0).strName, QStringLiteral("x"));
    QCOMPARE(users.value(1).strName, QStringLiteral("y"));
    QCOMPARE(users.value(2).strName, QStringLiteral("z"));
    QCOMPARE(users.value(1).nLevel, 9);
    QCOMPARE(users.value(2).nLevel, 7);
    for (const UserRecord &record : users) {
        // The listing carries names and levels but leaves the password field empty, so callers
        // cannot get a stored value from it.
        QVERIFY(record.strPassword.isEmpty());
        QVERIFY(record.strPosition.isEmpty());
    }
}

void TestUserDB::deleteThatRemovesNothingFails_data()
{
    QTest::addColumn<QString>("insert"); // the row to delete, if any
    QTest::newRow("unknown name") << QString();
    // SQLite keeps the type with each value, and a BLOB never equals a TEXT, even when the bytes
    // are the same. The listing shows "blobby", yet a comparison with that text finds no row.
    QTest::newRow("id stored as a BLOB")
        << QStringLiteral("INSERT INTO user(id, level) VALUES(CAST('blobby' AS BLOB), 4)");
    // The byte ff is not valid UTF-8 and becomes U+FFFD when read as text. Sent back, that
    // character is the bytes ef bf bd, so the name no longer equals the stored ff 6f 70.
    QTest::newRow("id stored as text that is not UTF-8")
        << QStringLiteral("INSERT INTO user(id, level) VALUES(CAST(X'ff6f70' AS TEXT), 4)");
}

// Deleting the name as it was listed removes nothing when the row's id does
// not equal that text; the caller must not be told it is gone.
void TestUserDB::deleteThatRemovesNothingFails()
{
    QFETCH(QString, insert);
    if (!insert.isEmpty())
        USERCTRL_SQLITE_ONLY(*m_database, "an id of another type than text");
    QVERIFY(m_db->AddUser(QStringLiteral("other"), QStringLiteral("pw"), 4));
    if (!insert.isEmpty()) {
        Inspector inspector = this->inspector();
        QVERIFY(inspector.exec(insert));
    }
    const QStringList before = m_db->GetUserList();
    // The planted row was inserted after "other" and is therefore the last one listed. Taking the
    // name from the list gives it the way a caller would see it.
    const QString name = insert.isEmpty() ? QStringLiteral("ghost") : before.last();
    QVERIFY(!name.isEmpty());

    QVERIFY(!m_db->DeleteUser(name));
    QCOMPARE(m_db->GetUserList(), before);
    // An ordinary deletion still works, so the refusal above was about that name and not about
    // deleting as such.
    QVERIFY(m_db->DeleteUser(QStringLiteral("other")));
}

void TestUserDB::olderFormLogsInAndIsUpgradedInPlace_data()
{
    QTest::addColumn<QVariant>("oldSalt");
    QTest::addColumn<QVariant>("oldStored");
    // The rewrite matches the row as it was read, whatever the values' types.
    QTest::newRow("160-byte salt")
        << QVariant(QByteArray(160, 's')) << QVariant(QByteArray("b2xkIHB3"));
    // A NULL salt needs care in the rewrite: in SQL "salt = NULL" matches no row, so a plain
    // comparison with the value read would miss this one.
    QTest::newRow("no salt") << SideConnection::nullBytes() << QVariant(QByteArray("b2xkIHB3"));
    QTest::newRow("salt and value as text")
        << QVariant(QStringLiteral("short salt")) << QVariant(QStringLiteral("b2xkIHB3"));
}

void TestUserDB::olderFormLogsInAndIsUpgradedInPlace()
{
    QFETCH(QVariant, oldSalt);
    QFETCH(QVariant, oldStored);
    // SQLite keeps a text as text even in a BLOB column, which is the case wanted here.
    if (oldStored.userType() == QMetaType::QString)
        USERCTRL_SQLITE_ONLY(*m_database, "a value of another type than its column's");
    Inspector inspector = this->inspector();
    // "first" and "last" enclose the planted row. Deleting and adding it again would list it
    // behind "last", whereas a change in place keeps it in the middle.
    QVERIFY(m_db->AddUser(QStringLiteral("first"), QStringLiteral("pw"), 4));
    QVERIFY(inspector.exec(
        QStringLiteral("INSERT INTO \"user\"(id, salt, password, level, about, stamp) "
                       "VALUES(?, ?, ?, ?, ?, ?)"),
        {QStringLiteral("legacy"), oldSalt, oldStored, 5, QStringLiteral("kept"),
         QStringLiteral("2001-02-03 04:05:06")}));
    QVERIFY(m_db->AddUser(QStringLiteral("last"), QStringLiteral("pw"), 4));
    const StoredRow before = inspector.row(QStringLiteral("legacy"));

    int level = -1;
    // The wrong password differs in the case of one letter. A refusal must leave the row as it is:
    // the stronger value may be derived from a password only once that password has been verified.
    QVERIFY(!m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("old pW"), level));
    QCOMPARE(level, -1);
    QCOMPARE(inspector.row(QStringLiteral("legacy")).password, QByteArray("b2xkIHB3"));

    QVERIFY(m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("old pw"), level));
    QCOMPARE(level, 5);

    // The password and salt are new, while rowid, level, about and stamp must be those from
    // before. Contrast AddUser, which replaces the whole row.
    const StoredRow after = inspector.row(QStringLiteral("legacy"));
    QVERIFY(after.password.startsWith("$pbkdf2-sha256$1000$"));
    QCOMPARE(after.salt.size(), 160);
    QVERIFY(after.salt != oldSalt.toByteArray());
    QCOMPARE(after.rowid, before.rowid);
    QCOMPARE(after.level, before.level);
    QCOMPARE(after.about.toString(), QStringLiteral("kept"));
    QCOMPARE(after.stamp, before.stamp);
    QCOMPARE(m_db->GetUserList(), QStringList({"first", "legacy", "last"}));

    // This login is checked against the rewritten value, so it shows that the upgrade stored the
    // right password. The old stored value, typed as a password, is refused.
    QVERIFY(m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("old pw"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("b2xkIHB3"), level));
}

void TestUserDB::weakHashIsUpgradedInPlace()
{
    Inspector inspector = this->inspector();
    const QByteArray salt = PasswordHash::newSalt();
    // Hashed with 10 iterations against the configured 1000, so the format is current and the
    // count alone makes the row due for a rewrite.
    QVERIFY(inspector.exec(kInsertRow,
                           {QStringLiteral("weak"), salt, PasswordHash::hash("pw", salt, 10), 4}));
    const StoredRow before = inspector.row(QStringLiteral("weak"));

    int level = 0;
    QVERIFY(m_db->CheckLogin(QStringLiteral("weak"), QStringLiteral("pw"), level));
    const StoredRow after = inspector.row(QStringLiteral("weak"));
    QVERIFY(after.password.startsWith("$pbkdf2-sha256$1000$"));
    QVERIFY(after.salt != before.salt);
    QCOMPARE(after.rowid, before.rowid);
    QCOMPARE(after.stamp, before.stamp);

    // A value at the configured count is left alone.
    QVERIFY(m_db->CheckLogin(QStringLiteral("weak"), QStringLiteral("pw"), level));
    // A further rewrite would draw a new salt and so give a different value, even for the same
    // password.
    QCOMPARE(inspector.row(QStringLiteral("weak")).password, after.password);
}

void TestUserDB::upgradeThatCannotBeWrittenStillLogsIn()
{
    Inspector inspector = this->inspector();
    // Planted before writes are refused. The Inspector has its own connection, so the refusal on
    // the store's side does not affect its reading later.
    QVERIFY(inspector.exec(kInsertRow,
                           {QStringLiteral("legacy"), QByteArray(), QByteArray("cHc="), 4}));
    // The store's own connection refuses every write from now on, as with a
    // read-only file (which root could still write to).
    QVERIFY(StoreTestAccess::refuseWrites(*m_db));

    int level = 0;
    // The upgrade is an extra on top of the login: the password was verified, so a failed rewrite
    // must not turn the user away. The older value stays and can be upgraded at a later login.
    QVERIFY(m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("pw"), level));
    QCOMPARE(level, 4);
    QCOMPARE(inspector.row(QStringLiteral("legacy")).password, QByteArray("cHc="));
    // Confirms that writes really were refused; otherwise the unchanged row above would prove
    // little.
    QVERIFY(!m_db->AddUser(QStringLiteral("new"), QStringLiteral("pw"), 4));
    QCOMPARE(m_db->GetUserList(), QStringList({"legacy"}));
}

void TestUserDB::levelThatIsNotANumberReadsAsZero()
{
    USERCTRL_SQLITE_ONLY(*m_database, "a level of another type than its column's");
    Inspector inspector = this->inspector();
    // An INT column in SQLite turns text into a number where it can and stores it as text where it
    // cannot, so 'high' stays a string.
    QVERIFY(
        inspector.exec(QStringLiteral("INSERT INTO \"user\"(id, level) VALUES('odd', 'high')")));
    QCOMPARE(m_db->GetAllUsers().value(0).nLevel, 0);
}

void TestUserDB::tableThatIsNotTheAccountTableIsNotReady_data()
{
    QTest::addColumn<QStringList>("statements");
    // The same on a server; none where the case cannot arise there.
    QTest::addColumn<QStringList>("serverStatements");
    // The values of id, salt, password and level in that order, shared by the statements for both
    // engines.
    const QString rootRow = QStringLiteral("'root', NULL, 'cm9vdA==', 9");
    // %1 takes the key clause together with its leading comma; an empty argument gives a table
    // without a key. The table has seq like a usable one, so that the key is what is wrong with
    // it.
    const QString serverTable = QStringLiteral(
        "CREATE TABLE \"user\"(id VARCHAR(255), salt BYTEA, password BYTEA, level INTEGER, about "
        "VARCHAR(255), stamp TIMESTAMP, seq BIGSERIAL%1)");
    QTest::newRow("another shape") << QStringList{"CREATE TABLE user(name TEXT, pass TEXT)"}
                                   << QStringList{"CREATE TABLE \"user\"(name TEXT, pass TEXT)"};
    // Rows that no write reaches: every login of them would stand.
    QTest::newRow("a view")
        << QStringList{"CREATE TABLE accounts(id, salt, password, level)",
                       "INSERT INTO accounts VALUES(" + rootRow + ")",
                       "CREATE VIEW user AS SELECT id, salt, password, level FROM accounts"}
        << QStringList{"CREATE TABLE accounts(id TEXT, salt BYTEA, password BYTEA, level INTEGER)",
                       "INSERT INTO accounts VALUES(" + rootRow + ")",
                       "CREATE VIEW \"user\" AS SELECT id, salt, password, level FROM accounts"};
    // A server tells "USER" from "user".
    QTest::newRow("a view, in capitals")
        << QStringList{"CREATE VIEW USER AS SELECT 'root' AS id, NULL AS salt, 'cm9vdA==' AS "
                       "password, 9 AS level"}
        << QStringList();
    // A name could be stored twice, and a change would then miss one row.
    QTest::newRow("no primary key")
        << QStringList{accountTable(QString())} << QStringList{serverTable.arg(QString())};
    QTest::newRow("primary key on another column")
        << QStringList{accountTable(QStringLiteral("PRIMARY KEY(level)"))}
        << QStringList{serverTable.arg(QStringLiteral(", PRIMARY KEY(level)"))};
    // Here the pair is unique but the name is not: ('a', 4) and ('a', 9) could both be stored.
    QTest::newRow("composite primary key")
        << QStringList{accountTable(QStringLiteral("PRIMARY KEY(id, level)"))}
        << QStringList{serverTable.arg(QStringLiteral(", PRIMARY KEY(id, level)"))};
}

void TestUserDB::tableThatIsNotTheAccountTableIsNotReady()
{
    QFETCH(QStringList, statements);
    QFETCH(QStringList, serverStatements);
    if (isPostgres()) {
        if (serverStatements.isEmpty())
            QSKIP("SQLite only: names that differ in case only are one name there");
        statements = serverStatements;
    }
    recreate(statements);
    QVERIFY(!m_db->InitTable());
    // EnsureReady prepares a store that is not ready once more, and must come to the same refusal
    // instead of taking the failed attempt as done.
    QVERIFY(!m_db->EnsureReady());
}

void TestUserDB::seedingWritesOnlyIntoAnEmptyTable()
{
    QVERIFY(m_db->SeedUser(QStringLiteral("root"), QStringLiteral("first"), 9));
    QCOMPARE(m_db->GetUserList(), QStringList({"root"}));
    // A second seeding, as after a read of the names that failed, changes nothing.
    QVERIFY(m_db->SeedUser(QStringLiteral("root"), QStringLiteral("second"), 9));
    int level = 0;
    QVERIFY(m_db->CheckLogin(QStringLiteral("root"), QStringLiteral("first"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("root"), QStringLiteral("second"), level));

    // Nor does it add "root" to a table that holds other accounts only.
    QVERIFY(m_db->DeleteUser(QStringLiteral("root")));
    QVERIFY(m_db->AddUser(QStringLiteral("alice"), QStringLiteral("pw"), 4));
    QVERIFY(m_db->SeedUser(QStringLiteral("root"), QStringLiteral("second"), 9));
    QCOMPARE(m_db->GetUserList(), QStringList({"alice"}));
}

void TestUserDB::emptyFileIsANewDatabase_data()
{
    QTest::addColumn<bool>("hotJournal");
    QTest::newRow("empty file") << false;
    // The journal a first transaction leaves when it is killed before its
    // commit: SQLite drops it, as the database it belongs to is empty.
    QTest::newRow("empty file beside a journal") << true;
}

// What a start killed before its first commit, a full disk or a tool that
// only opened the file leaves: SQLite takes it for an empty database.
void TestUserDB::emptyFileIsANewDatabase()
{
    USERCTRL_SQLITE_ONLY(*m_database, "an empty file is an empty database");
    QFETCH(bool, hotJournal);
    // The store is closed before its file is cut to zero bytes, so no open connection sees the
    // file change beneath it.
    m_db.reset();
    QFile file(kDbFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    const QString journal = kDbFile + QStringLiteral("-journal");
    if (hotJournal) {
        QFile journalFile(journal);
        QVERIFY(journalFile.open(QIODevice::WriteOnly));
        // Written as 8 bytes plus 504 filler bytes, 512 in total. The QFile closes at the end of
        // the block, so the journal is complete before the store opens the database.
        journalFile.write(QByteArray::fromHex("d9d505f920a163d7") + QByteArray(504, '\x01'));
    }

    m_db.reset(new QUserDB(QString()));
    QVERIFY(m_db->InitTable());
    QVERIFY(m_db->AddUser(QStringLiteral("first"), QStringLiteral("pw"), 4));
    QCOMPARE(m_db->GetUserList(), QStringList({"first"}));
    // Neither the planted journal nor one from the store's own writes may be left behind.
    QVERIFY(!QFileInfo::exists(journal));
    Inspector inspector = this->inspector();
    QCOMPARE(inspector.tableSql(), kCreateTable);
}

void TestUserDB::newFilesArePrivate_data()
{
    QTest::addColumn<QString>("existing"); // "", "database" or "empty"
    QTest::addColumn<int>("existingMode");
    QTest::addColumn<int>("expectedMode");
    // The existing mode 0 is a placeholder, as there is no file to set it on.
    QTest::newRow("missing file") << QString() << 0 << 0600;
    QTest::newRow("existing database") << QStringLiteral("database") << 0644 << 0644;
    QTest::newRow("existing empty file") << QStringLiteral("empty") << 0640 << 0640;
}

// A new account file and its journal are the owner's only; an existing file
// keeps the mode it has, and its journal takes that mode too.
void TestUserDB::newFilesArePrivate()
{
    USERCTRL_SQLITE_ONLY(*m_database, "the mode of the account file");
    QFETCH(QString, existing);
    QFETCH(int, existingMode);
    QFETCH(int, expectedMode);
    m_db.reset();
    QVERIFY(QFile::remove(kDbFile));
    // With a umask of 022 a file created the ordinary way gets 0666 & ~022 = 0644. Finding 0600
    // thus shows that the store narrows the mode itself. The umask belongs to the whole process,
    // so the guard restores it even when a check ends the test early.
    const mode_t previousMask = ::umask(022);
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    if (existing == QLatin1String("database")) {
        Inspector inspector = this->inspector();
        QVERIFY(inspector.exec(kCreateTable));
    } else if (existing == QLatin1String("empty")) {
        QFile file(kDbFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // chmod() is not subject to the umask, so the file gets exactly the mode of the data row.
    if (!existing.isEmpty())
        QCOMPARE(::chmod(QFile::encodeName(kDbFile).constData(), mode_t(existingMode)), 0);

    m_db.reset(new QUserDB(QString()));
    QVERIFY(m_db->InitTable());
    QCOMPARE(int(fileMode(kDbFile)), expectedMode);

    // The journal exists while a write transaction has changed a page.
    QSqlDatabase connection = StoreTestAccess::connection(*m_db);
    QVERIFY(connection.transaction());
    // The transaction is left open on purpose, since SQLite removes the journal when it ends. The
    // temporary query is gone after this statement and does not stand in the way of the rollback.
    QVERIFY(QSqlQuery(connection)
                .exec(QStringLiteral("INSERT INTO user(id, level) VALUES('someone', 4)")));
    const QString journal = kDbFile + QStringLiteral("-journal");
    QVERIFY(QFileInfo::exists(journal));
    QCOMPARE(int(fileMode(journal)), expectedMode);
    QVERIFY(connection.rollback());
    QCOMPARE(int(fileMode(kDbFile)), expectedMode);
}

void TestUserDB::upgradeLeavesARowChangedMeanwhileAlone_data()
{
    QTest::addColumn<bool>("olderForm");
    QTest::addColumn<bool>("recreated");
    // Two stored forms times two kinds of change make four rows.
    for (const bool olderForm : {true, false}) {
        const char *form = olderForm ? "older form" : "weak hash";
        QTest::addRow("%s, password changed", form) << olderForm << false;
        QTest::addRow("%s, deleted and added again at level 9", form) << olderForm << true;
    }
}

// While a login derives the stronger value of a verified row, another
// writer (userctrl-admin, another host's manager) changes that account. The
// rewrite must not put the old password back over the other writer's.
void TestUserDB::upgradeLeavesARowChangedMeanwhileAlone()
{
    QFETCH(bool, olderForm);
    QFETCH(bool, recreated);
    const QString name = QStringLiteral("sam");
    const QByteArray salt = PasswordHash::newSalt();
    {
        Inspector inspector = this->inspector();
        // Either form makes the row due for an upgrade once "oldpw" is verified: the older one has
        // no salt, the other has 10 iterations instead of 1000.
        QVERIFY(inspector.exec(
            kInsertRow,
            {name, olderForm ? SideConnection::nullBytes() : QVariant(salt),
             olderForm ? QByteArray("b2xkcHc=") : PasswordHash::hash("oldpw", salt, 10), 4}));
    }
    bool changed = false;
    // Runs from within the CheckLogin call below, after the row was read and before the rewrite is
    // written. The lambda refers to local variables, so it is taken off again further down, before
    // they go out of scope.
    StoreTestAccess::beforeUpgradeWrite(*m_db, [&] {
        // A store of its own plays the other writer, with a separate connection. The extra
        // parentheses keep the line from being read as the declaration of a function.
        QUserDB other((QString()));
        QVERIFY(other.InitTable());
        // On SQLite the sole account is row 1, and the one added after its deletion becomes row 1
        // again. A rewrite matched by row number alone would therefore hit the new account.
        if (recreated)
            changed = other.DeleteUser(name) && other.AddNewUser(name, QStringLiteral("newpw"), 9);
        else
            changed = other.AddUser(name, QStringLiteral("newpw"), 4);
    });

    int level = -1;
    // The result is deliberately not checked: what counts is the state of the account afterwards.
    // The check of changed below makes sure that the hook ran and that its write succeeded.
    m_db->CheckLogin(name, QStringLiteral("oldpw"), level);
    QVERIFY(changed);
    StoreTestAccess::beforeUpgradeWrite(*m_db, nullptr);

    level = -1;
    // The other writer's password and level hold. Had the rewrite gone through, "oldpw" would be
    // accepted here and "newpw" refused.
    QVERIFY(m_db->CheckLogin(name, QStringLiteral("newpw"), level));
    QCOMPARE(level, recreated ? 9 : 4);
    QVERIFY(!m_db->CheckLogin(name, QStringLiteral("oldpw"), level));
}

void TestUserDB::everyLoginCostsOneDerivation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << "bob"
                                    << "pw" << true;
    QTest::newRow("wrong password") << "bob"
                                    << "wrong" << false;
    QTest::newRow("unknown name") << "nobody"
                                  << "pw" << false;
    QTest::newRow("name in other case") << "Bob"
                                        << "pw" << false;
    // This form is checked without a derivation, so the store has to add one to make the cost
    // equal.
    QTest::newRow("older form, wrong password") << "elder"
                                                << "wrong" << false;
    QTest::newRow("malformed stored value") << "broken"
                                            << "pw" << false;
}

// A refused unknown name (or a row whose value is checked without one) costs
// the derivation at the configured count that a wrong password costs, so the
// time taken does not tell which names exist.
void TestUserDB::everyLoginCostsOneDerivation()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QVERIFY(m_db->AddUser(QStringLiteral("bob"), QStringLiteral("pw"), 4));
    {
        Inspector inspector = this->inspector();
        QVERIFY(inspector.exec(kInsertRow, {QStringLiteral("elder"), SideConnection::nullBytes(),
                                            QByteArray("cHc="), 4}));
        // The stored value gives an iteration count of 0, so checking it as it stands would cost
        // nothing.
        QVERIFY(inspector.exec(kInsertRow, {QStringLiteral("broken"), QByteArray(160, 's'),
                                            QByteArray("$pbkdf2-sha256$0$AAAA"), 4}));
    }

    int level = -1;
    // A running total for the process, read after the accounts were added because AddUser derives
    // a value too. With 1000 configured, the difference must be 1000: 0 would mean a shortcut,
    // 2000 a second derivation.
    const quint64 before = PasswordHash::iterationsDerived();
    QCOMPARE(m_db->CheckLogin(name, password, level), accepted);
    QCOMPARE(PasswordHash::iterationsDerived() - before, quint64(UserSettings::pbkdf2Iterations()));
    QCOMPARE(level, accepted ? 4 : -1);
}

// A store that could not be prepared is prepared again on a fresh
// connection at the next EnsureReady, and seeds its account then, once.
void TestUserDB::ensureReadyPreparesAgainAndSeedsOnce()
{
    USERCTRL_SQLITE_ONLY(*m_database, "a directory in the file's place; on a server "
                                      "tst_stations stops the server instead");
    m_db.reset();
    QVERIFY(QFile::remove(kDbFile));
    // A directory under the file's name makes opening fail whoever runs the test, and removing it
    // later clears the fault.
    QVERIFY(QDir().mkdir(kDbFile));
    m_db.reset(new QUserDB(QString()));
    // Set before the store has been prepared, so the account has to be remembered through both
    // failed attempts and written at the first one that succeeds.
    m_db->SetSeedAccount(QStringLiteral("root"), QStringLiteral("seedpw"), 9);
    QVERIFY(!m_db->EnsureReady());
    QVERIFY(!m_db->EnsureReady());
    QVERIFY(QDir().rmdir(kDbFile));

    QVERIFY(m_db->EnsureReady());
    int level = 0;
    QVERIFY(m_db->CheckLogin(QStringLiteral("root"), QStringLiteral("seedpw"), level));
    QCOMPARE(level, 9);
    // Seeded once: emptied again, the table stays empty.
    QVERIFY(m_db->DeleteUser(QStringLiteral("root")));
    // This store is ready and has seeded already, so an empty table is now the user's doing and
    // "root" must not come back.
    QVERIFY(m_db->EnsureReady());
    QVERIFY(m_db->GetUserList().isEmpty());
}

void TestUserDB::failuresAreLoggedWithoutSecrets_data()
{
    // A key that the test compares to choose its steps, not a text for display; the second column
    // must appear in the store's warnings.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("logged");
    QTest::newRow("file cannot be opened") << "missing directory"
                                           << "InitTable: opening the database failed";
    QTest::newRow("a view") << "view"
                            << "InitTable: \"user\" is a view, not a table";
    QTest::newRow("name taken") << "taken"
                                << "AddNewUser failed: UNIQUE constraint failed: user.id";
    QTest::newRow("delete of nothing") << "delete"
                                       << "DeleteUser removed nothing";
    QTest::newRow("read-only connection") << "read-only"
                                          << "AddUser failed: attempt to write a readonly database";
    // The key contains "read-only" without being equal to it: the test then makes the connection
    // refuse writes but skips the failing AddUser, leaving the rewrite at login to fail.
    QTest::newRow("rewrite on a read-only connection")
        << "upgrade read-only"
        << "CheckLogin: rewriting a weak stored value failed: attempt to write a readonly database";
}

// Each failure says what failed, on which file and why; no message, at any
// level and from any category, shows a password, a salt, a stored value or
// the database password.
void TestUserDB::failuresAreLoggedWithoutSecrets()
{
    USERCTRL_SQLITE_ONLY(*m_database, "the driver's texts of the file; tst_stations logs a "
                                      "server's failures");
    QFETCH(QString, failure);
    QFETCH(QString, logged);
    // Distinctive made-up values, so that a match in a message can hardly be chance. The guard
    // puts the variable back because later tests run in the same process.
    const QByteArray databasePassword("Db-Secret-8hq2_zxcvbnmlkjhg");
    const QByteArray saved = qgetenv("USERCTRL_DATABASE_PASSWORD");
    qputenv("USERCTRL_DATABASE_PASSWORD", databasePassword);
    const auto restore = qScopeGuard([saved] { qputenv("USERCTRL_DATABASE_PASSWORD", saved); });
    // In order: the password of "alice", the password of the weak row, and the one used for
    // refused calls.
    const QList<QByteArray> passwords = {"Log-Pass-3kd8", "Weak-Pass-5hw1", "Wrong-Pass-7qm4"};

    m_db.reset();
    const QByteArray weakSalt = PasswordHash::newSalt();
    if (failure == QLatin1String("view")) {
        recreate({QStringLiteral("CREATE VIEW user AS SELECT 'root' AS id, NULL AS salt, "
                                 "'cm9vdA==' AS password, 9 AS level")});
        // recreate() leaves a new store behind; it is dropped so that the captured messages come
        // from the store made below.
        m_db.reset();
    } else {
        Inspector inspector = this->inspector();
        // Ten iterations make this row due for a rewrite at login, which exercises the upgrade's
        // messages as well.
        QVERIFY(inspector.exec(kInsertRow, {QStringLiteral("weak"), weakSalt,
                                            PasswordHash::hash(passwords.at(1), weakSalt, 10), 5}));
    }
    // The directory "missing" is not created, so the file in it cannot be opened.
    const QString file = failure == QLatin1String("missing directory")
                             ? m_database->filePath(QStringLiteral("missing/") + kDbFile)
                             : m_database->filePath(kDbFile);

    // Turns on debug messages of all categories, as a secret in one of those would count too. Set
    // up before the store, so that the messages of opening it are captured.
    LogCapture log(QStringLiteral("*.debug=true"));
    {
        QUserDB store((QString()));
        store.setDatabaseName(file);
        const bool ready = store.InitTable();
        QCOMPARE(ready,
                 failure != QLatin1String("missing directory") && failure != QLatin1String("view"));
        if (ready) {
            int level = 0;
            // Must precede the switch to query_only below, which would refuse this write. The
            // refused logins that follow give the store a wrong password and an unknown name to
            // log about.
            QVERIFY(
                store.AddUser(QStringLiteral("alice"), QString::fromLatin1(passwords.at(0)), 4));
            QVERIFY(!store.CheckLogin(QStringLiteral("alice"), QString::fromLatin1(passwords.at(2)),
                                      level));
            QVERIFY(!store.CheckLogin(QStringLiteral("nobody"),
                                      QString::fromLatin1(passwords.at(0)), level));
            if (failure == QLatin1String("taken"))
                QVERIFY(!store.AddNewUser(QStringLiteral("alice"),
                                          QString::fromLatin1(passwords.at(2)), 4));
            if (failure == QLatin1String("delete"))
                QVERIFY(!store.DeleteUser(QStringLiteral("ghost")));
            // Later writes on this connection now fail while reads still work, so the login at the
            // end can verify the password but not store the stronger value.
            if (failure.contains(QLatin1String("read-only")))
                StoreTestAccess::connection(store).exec(QStringLiteral("PRAGMA query_only = ON"));
            if (failure == QLatin1String("read-only"))
                QVERIFY(
                    !store.AddUser(QStringLiteral("bob"), QString::fromLatin1(passwords.at(2)), 4));
            QVERIFY(store.CheckLogin(QStringLiteral("weak"), QString::fromLatin1(passwords.at(1)),
                                     level));
        }
    }

    const QString warnings = log.storeWarnings();
    QVERIFY2(warnings.contains(logged), qPrintable(warnings));
    // The absolute path must be in the message, so that a reader can tell which file is meant
    // whatever the working directory was.
    QVERIFY2(warnings.contains(QFileInfo(file).absoluteFilePath()), qPrintable(warnings));

    QList<QByteArray> secrets = passwords;
    for (const QByteArray &password : passwords)
        secrets << password.toBase64();
    // The original salt is listed by itself because a successful rewrite has replaced it in the
    // table, where storedSecrets() would no longer find it.
    secrets << databasePassword << weakSalt << weakSalt.toBase64() << weakSalt.toHex();
    // Skipped for the missing directory, where there is no file to read from.
    if (QFileInfo::exists(file)) {
        Inspector inspector(file);
        secrets << inspector.storedSecrets();
    }
    for (const LogCapture::Message &message : log.messages()) {
        // The failure text names the category and not the message, so that the test's own report
        // does not print the secret.
        for (const QByteArray &secret : qAsConst(secrets))
            QVERIFY2(
                !message.text.toUtf8().contains(secret),
                qPrintable(QStringLiteral("a message of %1 shows a secret").arg(message.category)));
    }
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestUserDB)
#include "tst_userdb.moc"
