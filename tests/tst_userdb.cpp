#include "passwordhash.h"
#include "quserdb.h"
#include "sideconnection.h"
#include "storetestaccess.h"
#include "testdirectory.h"

#include <QtTest>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) , about "
    "VARCHAR(255), stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))");

struct StoredRow
{
    qint64 rowid = 0;
    QByteArray salt;
    QByteArray password;
    QVariant level;
    QVariant about;
    QString stamp;
};

// A second, independent connection on the same file, for looking behind the
// store's back.
class Inspector : public SideConnection
{
public:
    using SideConnection::SideConnection;

    StoredRow row(const QString &name)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral(
            "SELECT rowid, salt, password, level, about, stamp FROM user WHERE id = ?"));
        query.addBindValue(name);
        StoredRow row;
        if (query.exec() && query.next()) {
            row.rowid = query.value(0).toLongLong();
            row.salt = query.value(1).toByteArray();
            row.password = query.value(2).toByteArray();
            row.level = query.value(3);
            row.about = query.value(4);
            row.stamp = query.value(5).toString();
        }
        return row;
    }

    QString tableSql()
    {
        QSqlQuery query(db());
        query.exec(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'user'"));
        return query.next() ? query.value(0).toString() : QString();
    }
};

} // namespace

class TestUserDB : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initTableCreatesFileAndTable();
    void pathPrefixIsPrependedAsIs();
    void addUserReplacesRowAndMovesItBehind();
    void addNewUserRefusesATakenName();
    void namesWithSqlCharacters_data();
    void namesWithSqlCharacters();
    void namesAreCaseSensitive();
    void checkLoginRefusals();
    void getAllUsersIndexesRowsInOrder();
    void deleteUnknownNameSucceeds();
    void olderFormLogsInAndIsUpgradedInPlace();
    void weakHashIsUpgradedInPlace();
    void upgradeThatCannotBeWrittenStillLogsIn();
    void levelThatIsNotANumberReadsAsZero();
    void tableOfAnotherShapeIsNotReady();
    void seedingWritesOnlyIntoAnEmptyTable();

private:
    std::unique_ptr<TestDirectory> m_dir;
    std::unique_ptr<QUserDB> m_db;
};

void TestUserDB::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestUserDB::init()
{
    m_dir.reset(new TestDirectory);
    QVERIFY(m_dir->isValid());
    m_db.reset(new QUserDB(QString()));
    QVERIFY(m_db->InitTable());
}

void TestUserDB::cleanup()
{
    m_db.reset();
    m_dir.reset();
}

void TestUserDB::initTableCreatesFileAndTable()
{
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("usersInfo.db"))));
    Inspector inspector(QStringLiteral("usersInfo.db"));
    QCOMPARE(inspector.tableSql(), kCreateTable);
    QVERIFY(m_db->InitTable());
    QVERIFY(m_db->GetUserList().isEmpty());
    QVERIFY(m_db->GetAllUsers().isEmpty());
    // The store's connection is not entered among Qt's named connections.
    QVERIFY(!QSqlDatabase::contains(QSqlDatabase::defaultConnection));
}

void TestUserDB::pathPrefixIsPrependedAsIs()
{
    QVERIFY(QDir().mkdir(QStringLiteral("sub")));
    QUserDB prefixed(QStringLiteral("sub/x_"));
    QVERIFY(prefixed.InitTable());
    QVERIFY(QFileInfo::exists(QStringLiteral("sub/x_usersInfo.db")));
}

void TestUserDB::addUserReplacesRowAndMovesItBehind()
{
    QVERIFY(m_db->AddUser(QStringLiteral("a"), QStringLiteral("pa"), 4));
    QVERIFY(m_db->AddUser(QStringLiteral("b"), QStringLiteral("pb"), 5));
    QVERIFY(m_db->AddUser(QStringLiteral("c"), QStringLiteral("pc"), 9));

    Inspector inspector(QStringLiteral("usersInfo.db"));
    QVERIFY(inspector.exec(QStringLiteral(
        "UPDATE user SET about = 'note', stamp = '2000-01-01 00:00:00' WHERE id = 'a'")));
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

    QCOMPARE(m_db->GetUserList(), QStringList({"b", "c", "a"}));
    int level = -1;
    QVERIFY(!m_db->CheckLogin(QStringLiteral("a"), QStringLiteral("pa"), level));
    QVERIFY(m_db->CheckLogin(QStringLiteral("a"), QStringLiteral("new"), level));
    QCOMPARE(level, 5);
}

void TestUserDB::addNewUserRefusesATakenName()
{
    QVERIFY(m_db->AddNewUser(QStringLiteral("a"), QStringLiteral("pa"), 4));
    QVERIFY(m_db->AddNewUser(QStringLiteral("A"), QStringLiteral("pA"), 5));
    Inspector inspector(QStringLiteral("usersInfo.db"));
    const StoredRow before = inspector.row(QStringLiteral("a"));

    QVERIFY(!m_db->AddNewUser(QStringLiteral("a"), QStringLiteral("new"), 9));
    const StoredRow after = inspector.row(QStringLiteral("a"));
    QCOMPARE(after.rowid, before.rowid);
    QCOMPARE(after.salt, before.salt);
    QCOMPARE(after.password, before.password);
    QCOMPARE(after.level, before.level);
    QCOMPARE(m_db->GetUserList(), QStringList({"a", "A"}));
    int level = 0;
    QVERIFY(m_db->CheckLogin(QStringLiteral("a"), QStringLiteral("pa"), level));
    QCOMPARE(level, 4);
}

void TestUserDB::namesWithSqlCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("single quote") << QStringLiteral("o'brien");
    QTest::newRow("statement") << QStringLiteral("x'); DROP TABLE user; --");
    QTest::newRow("double quotes") << QStringLiteral("\"quoted\"");
    QTest::newRow("wildcards") << QStringLiteral("%_*?");
    QTest::newRow("spaces around") << QStringLiteral("  padded  ");
    QTest::newRow("chinese") << QString::fromUtf8("张三");
}

void TestUserDB::namesWithSqlCharacters()
{
    QFETCH(QString, name);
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
    int level = 77;
    QVERIFY(!m_db->CheckLogin(QStringLiteral("alice"), QStringLiteral("pw"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("ALICE"), QStringLiteral("pw"), level));
    QCOMPARE(level, 77);
    QVERIFY(m_db->DeleteUser(QStringLiteral("alice")));
    QCOMPARE(m_db->GetUserList(), QStringList({"Alice"}));
    QVERIFY(m_db->AddUser(QStringLiteral("alice"), QStringLiteral("other"), 5));
    QCOMPARE(m_db->GetUserList(), QStringList({"Alice", "alice"}));
}

void TestUserDB::checkLoginRefusals()
{
    QVERIFY(m_db->AddUser(QStringLiteral("bob"), QStringLiteral("secret"), 4));
    int level = 42;
    QVERIFY(!m_db->CheckLogin(QStringLiteral("bob"), QStringLiteral("Secret"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("bob"), QString(), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("nobody"), QStringLiteral("secret"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral(" bob"), QStringLiteral("secret"), level));
    QCOMPARE(level, 42);
}

void TestUserDB::getAllUsersIndexesRowsInOrder()
{
    QVERIFY(m_db->AddUser(QStringLiteral("x"), QStringLiteral("1"), 4));
    QVERIFY(m_db->AddUser(QStringLiteral("y"), QStringLiteral("2"), 9));
    QVERIFY(m_db->AddUser(QStringLiteral("z"), QStringLiteral("3"), 7));
    const QMap<int, UserRecord> users = m_db->GetAllUsers();
    QCOMPARE(users.keys(), QList<int>({0, 1, 2}));
    QCOMPARE(users.value(0).strName, QStringLiteral("x"));
    QCOMPARE(users.value(1).strName, QStringLiteral("y"));
    QCOMPARE(users.value(2).strName, QStringLiteral("z"));
    QCOMPARE(users.value(1).nLevel, 9);
    QCOMPARE(users.value(2).nLevel, 7);
    for (const UserRecord &record : users) {
        QVERIFY(record.strPassword.isEmpty());
        QVERIFY(record.strPosition.isEmpty());
    }
}

void TestUserDB::deleteUnknownNameSucceeds()
{
    QVERIFY(m_db->DeleteUser(QStringLiteral("ghost")));
}

void TestUserDB::olderFormLogsInAndIsUpgradedInPlace()
{
    Inspector inspector(QStringLiteral("usersInfo.db"));
    QVERIFY(m_db->AddUser(QStringLiteral("first"), QStringLiteral("pw"), 4));
    const QByteArray oldSalt(160, 's');
    QVERIFY(
        inspector.exec(QStringLiteral("INSERT INTO user(id, salt, password, level, about, stamp) "
                                      "VALUES(?, ?, ?, ?, ?, ?)"),
                       {QStringLiteral("legacy"), oldSalt, QByteArray("b2xkIHB3"), 5,
                        QStringLiteral("kept"), QStringLiteral("2001-02-03 04:05:06")}));
    QVERIFY(m_db->AddUser(QStringLiteral("last"), QStringLiteral("pw"), 4));
    const StoredRow before = inspector.row(QStringLiteral("legacy"));

    int level = -1;
    QVERIFY(!m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("old pW"), level));
    QCOMPARE(level, -1);
    QCOMPARE(inspector.row(QStringLiteral("legacy")).password, QByteArray("b2xkIHB3"));

    QVERIFY(m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("old pw"), level));
    QCOMPARE(level, 5);

    const StoredRow after = inspector.row(QStringLiteral("legacy"));
    QVERIFY(after.password.startsWith("$pbkdf2-sha256$1000$"));
    QCOMPARE(after.salt.size(), 160);
    QVERIFY(after.salt != oldSalt);
    QCOMPARE(after.rowid, before.rowid);
    QCOMPARE(after.level, before.level);
    QCOMPARE(after.about.toString(), QStringLiteral("kept"));
    QCOMPARE(after.stamp, before.stamp);
    QCOMPARE(m_db->GetUserList(), QStringList({"first", "legacy", "last"}));

    QVERIFY(m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("old pw"), level));
    QVERIFY(!m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("b2xkIHB3"), level));
}

void TestUserDB::weakHashIsUpgradedInPlace()
{
    Inspector inspector(QStringLiteral("usersInfo.db"));
    const QByteArray salt = PasswordHash::newSalt();
    QVERIFY(inspector.exec(
        QStringLiteral("INSERT INTO user(id, salt, password, level) VALUES(?, ?, ?, ?)"),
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
    QCOMPARE(inspector.row(QStringLiteral("weak")).password, after.password);
}

void TestUserDB::upgradeThatCannotBeWrittenStillLogsIn()
{
    Inspector inspector(QStringLiteral("usersInfo.db"));
    QVERIFY(inspector.exec(
        QStringLiteral("INSERT INTO user(id, salt, password, level) VALUES(?, ?, ?, ?)"),
        {QStringLiteral("legacy"), QByteArray(), QByteArray("cHc="), 4}));
    // The store's own connection refuses every write from now on, as with a
    // read-only file (which root could still write to).
    QSqlDatabase connection = StoreTestAccess::connection(*m_db);
    connection.exec(QStringLiteral("PRAGMA query_only = ON"));
    QCOMPARE(connection.lastError().type(), QSqlError::NoError);

    int level = 0;
    QVERIFY(m_db->CheckLogin(QStringLiteral("legacy"), QStringLiteral("pw"), level));
    QCOMPARE(level, 4);
    QCOMPARE(inspector.row(QStringLiteral("legacy")).password, QByteArray("cHc="));
    QVERIFY(!m_db->AddUser(QStringLiteral("new"), QStringLiteral("pw"), 4));
    QCOMPARE(m_db->GetUserList(), QStringList({"legacy"}));
}

void TestUserDB::levelThatIsNotANumberReadsAsZero()
{
    Inspector inspector(QStringLiteral("usersInfo.db"));
    QVERIFY(inspector.exec(QStringLiteral("INSERT INTO user(id, level) VALUES('odd', 'high')")));
    QCOMPARE(m_db->GetAllUsers().value(0).nLevel, 0);
}

void TestUserDB::tableOfAnotherShapeIsNotReady()
{
    m_db.reset();
    QFile::remove(QStringLiteral("usersInfo.db"));
    {
        Inspector inspector(QStringLiteral("usersInfo.db"));
        QVERIFY(inspector.exec(QStringLiteral("CREATE TABLE user(name TEXT, pass TEXT)")));
    }
    QUserDB other((QString()));
    QVERIFY(!other.InitTable());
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

QTEST_GUILESS_MAIN(TestUserDB)
#include "tst_userdb.moc"
