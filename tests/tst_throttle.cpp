// The failed-login throttle of the account store: counting, locking,
// doubling, clearing, across stores, restarts and threads, and on a file that
// cannot take the count.

#include "logcapture.h"
#include "loginthrottle.h"
#include "passwordhash.h"
#include "quserdb.h"
#include "sideconnection.h"
#include "storetestaccess.h"
#include "testdatabase.h"
#include "usersettings.h"

#include <QtTest>

#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

const QString kName = QStringLiteral("operator");
const QString kPassword = QStringLiteral("Op-Pass-3kd8");
// Differs from kPassword in its last character only, so a refusal shows that the whole password
// counts.
const QString kWrong = QStringLiteral("Op-Pass-3kd9");

// The injected clock starts here.
QDateTime startTime()
{
    // A fixed instant in UTC keeps the lock times independent of the machine's clock and time
    // zone. Stores made in one test all start here, so they agree on the time until one of them is
    // advanced.
    return QDateTime(QDate(2026, 12, 23), QTime(8, 0), Qt::UTC);
}

// A store on usersInfo.db in the current directory with the account, on a
// clock the test moves.
class ClockedStore
{
public:
    ClockedStore() : m_store(new QUserDB(QString()))
    {
        // The lambda keeps a pointer to this object and reads m_now at each call, so advance()
        // takes effect without telling the store. The object must therefore stay at its address:
        // moving it would leave the clock reading the old one. TestThrottle holds each one through
        // a unique_ptr for that.
        m_store->SetClock([this] { return m_now; });
    }

    QUserDB &operator*() { return *m_store; }
    QUserDB *operator->() { return m_store.get(); }

    void advance(qint64 milliseconds) { m_now = m_now.addMSecs(milliseconds); }
    void setNow(const QDateTime &now) { m_now = now; }
    QDateTime now() const { return m_now; }

    QUserDB::LoginResult login(const QString &name, const QString &password,
                               int *lockedSeconds = nullptr)
    {
        // The level is required by VerifyLogin but dropped here; the tests look only at the result
        // and the remaining lock time.
        int level = 0;
        return m_store->VerifyLogin(name, password, level, lockedSeconds);
    }

private:
    std::unique_ptr<QUserDB> m_store;
    QDateTime m_now = startTime();
};

// Reads the count over a connection of its own, so it shows what the file holds and not what a
// store keeps in memory. A name without a row gives 0, and so does a query that fails, for example
// because the table does not exist.
int fileFailures(const TestDatabase &database, const QString &name)
{
    const auto side = database.side();
    QSqlQuery query(side->db());
    query.prepare(QStringLiteral("SELECT failures FROM login_attempt WHERE id = ?"));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}

} // namespace

class TestThrottle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();

    void wrongAttemptsThenTheRightOne_data();
    void wrongAttemptsThenTheRightOne();
    void lockLengthDoublesUpToTheCap_data();
    void lockLengthDoublesUpToTheCap();
    void remainingSecondsRoundUp_data();
    void remainingSecondsRoundUp();
    void lockedRefusalDerivesNothing();
    void successClearsTheCount();
    void unknownNamesAreCountedToo();
    void lockHoldsAcrossStoresAndRestarts_data();
    void lockHoldsAcrossStoresAndRestarts();
    void concurrentFailuresAreAllCounted();
    void fileThatCannotTakeTheCountCountsInMemory();
    void implausibleLockIsNotHonoured();
    void unlockClearsTheCount();
    void settingsFallBackToTheDefault_data();
    void settingsFallBackToTheDefault();

private:
    void setPolicy(const QByteArray &limit, const QByteArray &lockSeconds);
    ClockedStore *makeStore();

    // The leading :: is needed: inside the class the plain name finds this member, which takes one
    // argument, and hides the free function.
    int fileFailures(const QString &name) const { return ::fileFailures(*m_database, name); }

    // Declared before m_stores, so it is destroyed after them and the stores never outlive their
    // database.
    std::unique_ptr<TestDatabase> m_database;
    std::vector<std::unique_ptr<ClockedStore>> m_stores;
};

void TestThrottle::initTestCase()
{
    // PBKDF2 costs time in proportion to its iterations, and some rows make 100 attempts, so a low
    // count keeps the run short. It is set once and cleanup() leaves it alone.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
    qputenv("USERCTRL_AUDIT", "on");
}

void TestThrottle::initTestCase_data()
{
    // These are global rows: QtTest runs each test function once per engine, combined with each of
    // the function's own data rows. init() picks the current one up through QFETCH_GLOBAL. QtTest
    // calls this function before initTestCase(), so the variables set there are not yet in place
    // here.
    TestDatabase::addEngines();
}

void TestThrottle::init()
{
    // The policy most tests rely on: the fifth failure locks for 30 seconds. Tests that need
    // another one call setPolicy() again before makeStore().
    setPolicy("5", "30");
    QFETCH_GLOBAL(QString, engine);
    m_stores.clear();
    // The old database goes first, in a step of its own. With the next line alone the new
    // TestDatabase would be built while the old one still existed, because the argument is
    // evaluated before reset() deletes anything.
    m_database.reset();
    m_database.reset(new TestDatabase(engine));
    USERCTRL_REQUIRE_DATABASE(*m_database);
}

void TestThrottle::cleanup()
{
    // Stores go before the database they have open. The environment belongs to the whole process,
    // so the lines after this undo what a row may have changed, including an audit setting of
    // "off".
    m_stores.clear();
    m_database.reset();
    qunsetenv("USERCTRL_LOGIN_FAILURE_LIMIT");
    qunsetenv("USERCTRL_LOGIN_LOCK_SECONDS");
    qputenv("USERCTRL_AUDIT", "on");
}

// Takes raw bytes instead of numbers so that rows can also pass values that are not valid numbers.
void TestThrottle::setPolicy(const QByteArray &limit, const QByteArray &lockSeconds)
{
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", limit);
    qputenv("USERCTRL_LOGIN_LOCK_SECONDS", lockSeconds);
}

// A fresh store on the file, prepared, with the account written once.
ClockedStore *TestThrottle::makeStore()
{
    // The vector owns the store and the caller gets a plain pointer, valid until m_stores is
    // cleared. Adding more stores moves only the unique_ptrs, so pointers from earlier calls stay
    // good.
    m_stores.push_back(std::make_unique<ClockedStore>());
    ClockedStore *store = m_stores.back().get();
    if (!(*store)->InitTable())
        return nullptr;
    // A second store on the same file finds the account already there and skips AddUser. A null
    // return makes the caller's QVERIFY fail.
    if (!(*store)->GetUserList().contains(kName) && !(*store)->AddUser(kName, kPassword, 4))
        return nullptr;
    return store;
}

void TestThrottle::wrongAttemptsThenTheRightOne_data()
{
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<QByteArray>("audit");
    QTest::addColumn<int>("wrongAttempts");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("expectedTables");
    // Compared with tables() as a list, so the order counts as well as the names. The shorter
    // lists in the rows show that a policy that is off leaves its table uncreated.
    const QStringList all = {"audit_log", "login_attempt", "user"};
    QTest::newRow("throttle off: 100 wrong, then the right one works")
        << QByteArray("0") << QByteArray("on") << 100 << int(QUserDB::LoginResult::Accepted)
        << QStringList{"audit_log", "user"};
    QTest::newRow("both policies off: as without them, no table of theirs")
        << QByteArray("0") << QByteArray("off") << 100 << int(QUserDB::LoginResult::Accepted)
        << QStringList{"user"};
    QTest::newRow("4 wrong under the limit of 5: the right one works")
        << QByteArray("5") << QByteArray("on") << 4 << int(QUserDB::LoginResult::Accepted) << all;
    QTest::newRow("5 wrong: the right one is refused as locked")
        << QByteArray("5") << QByteArray("on") << 5 << int(QUserDB::LoginResult::Locked) << all;
    QTest::newRow("100 wrong: the right one is refused as locked")
        << QByteArray("5") << QByteArray("on") << 100 << int(QUserDB::LoginResult::Locked) << all;
    QTest::newRow("limit 1") << QByteArray("1") << QByteArray("off") << 1
                             << int(QUserDB::LoginResult::Locked)
                             << QStringList{"login_attempt", "user"};
}

// Guessing is no longer free: wrong passwords in a row, without waiting,
// lock the name, so the right password typed at once is refused too.
void TestThrottle::wrongAttemptsThenTheRightOne()
{
    QFETCH(QByteArray, limit);
    QFETCH(QByteArray, audit);
    QFETCH(int, wrongAttempts);
    QFETCH(int, expected);
    QFETCH(QStringList, expectedTables);
    setPolicy(limit, "30");
    qputenv("USERCTRL_AUDIT", audit);
    ClockedStore *store = makeStore();
    QVERIFY(store);

    int refused = 0;
    // Anything but Accepted counts, because the clock stands still here and the answers change on
    // the way: with a limit of 5 and 100 attempts, the first 5 are Refused and the other 95
    // Locked.
    for (int i = 0; i < wrongAttempts; ++i)
        refused += store->login(kName, kWrong) != QUserDB::LoginResult::Accepted;
    QCOMPARE(refused, wrongAttempts);
    // The -1 shows whether the login wrote to it: a locked answer must replace it with a time from
    // 1 second to the cap, an accepted one must leave it untouched.
    int lockedSeconds = -1;
    QCOMPARE(int(store->login(kName, kPassword, &lockedSeconds)), expected);
    if (expected == int(QUserDB::LoginResult::Locked))
        QVERIFY(lockedSeconds > 0 && lockedSeconds <= UserSettings::kMaxLoginLockSeconds);
    else
        QCOMPARE(lockedSeconds, -1);
    QCOMPARE(m_database->tables(), expectedTables);
}

void TestThrottle::lockLengthDoublesUpToTheCap_data()
{
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<QByteArray>("lockSeconds");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("expectedLock");
    // From the limit on, the expected lock is lockSeconds * 2^(failures - limit), at most 900. For
    // 5/30, 9 failures give 30 * 16 = 480, and 10 would give 30 * 32 = 960, which is cut to 900.
    QTest::newRow("5/30, 4 failures: none") << QByteArray("5") << QByteArray("30") << 4 << 0;
    QTest::newRow("5/30, 5 failures: 30 s") << QByteArray("5") << QByteArray("30") << 5 << 30;
    QTest::newRow("5/30, 6 failures: 60 s") << QByteArray("5") << QByteArray("30") << 6 << 60;
    QTest::newRow("5/30, 7 failures: 120 s") << QByteArray("5") << QByteArray("30") << 7 << 120;
    QTest::newRow("5/30, 9 failures: 480 s") << QByteArray("5") << QByteArray("30") << 9 << 480;
    QTest::newRow("5/30, 10 failures: capped at 900 s")
        << QByteArray("5") << QByteArray("30") << 10 << 900;
    // Uncapped, this would be 30 * 2^35 seconds, far beyond a 32-bit int, so the row also checks
    // that a long series of failures does not overflow into a short or negative lock.
    QTest::newRow("5/30, 40 failures: still 900 s")
        << QByteArray("5") << QByteArray("30") << 40 << 900;
    QTest::newRow("3/10, 4 failures: 20 s") << QByteArray("3") << QByteArray("10") << 4 << 20;
    QTest::newRow("1/900, 1 failure: 900 s") << QByteArray("1") << QByteArray("900") << 1 << 900;
    QTest::newRow("1/900, 2 failures: 900 s") << QByteArray("1") << QByteArray("900") << 2 << 900;
    QTest::newRow("lock time 0: counted, never locked")
        << QByteArray("2") << QByteArray("0") << 6 << 0;
    // A value out of range is dropped for the default, not cut down to 900.
    QTest::newRow("lock time above 900 s: the default 30 s")
        << QByteArray("1") << QByteArray("5000") << 1 << 30;
}

// Each failure after the limit doubles the lock. The test waits out each lock
// on the store's clock before the next attempt, so that every attempt is
// checked and counted.
void TestThrottle::lockLengthDoublesUpToTheCap()
{
    QFETCH(QByteArray, limit);
    QFETCH(QByteArray, lockSeconds);
    QFETCH(int, failures);
    QFETCH(int, expectedLock);
    setPolicy(limit, lockSeconds);
    ClockedStore *store = makeStore();
    QVERIFY(store);

    for (int i = 0; i < failures; ++i) {
        // One millisecond more than the longest lock, so the previous lock is over whatever its
        // length and the answer is Refused, not Locked. The count must survive this wait, or the
        // lock could not grow from one failure to the next.
        store->advance(qint64(UserSettings::kMaxLoginLockSeconds) * 1000 + 1);
        QCOMPARE(int(store->login(kName, kWrong)), int(QUserDB::LoginResult::Refused));
    }
    QCOMPARE(fileFailures(kName), failures);
    // The clock has not moved since the last failure, so the remaining time is the full length of
    // the lock.
    QCOMPARE((*store)->LockedSeconds(kName), expectedLock);
    if (expectedLock > 0) {
        int lockedSeconds = 0;
        QCOMPARE(int(store->login(kName, kPassword, &lockedSeconds)),
                 int(QUserDB::LoginResult::Locked));
        QCOMPARE(lockedSeconds, expectedLock);
        // A locked attempt is not a failure: the count stays.
        QCOMPARE(fileFailures(kName), failures);
        // Moves exactly to the end of the lock. The checks below expect the name to be free at
        // that very instant, so the end itself no longer belongs to the lock.
        store->advance(qint64(expectedLock) * 1000);
    }
    QCOMPARE((*store)->LockedSeconds(kName), 0);
    QCOMPARE(int(store->login(kName, kPassword)), int(QUserDB::LoginResult::Accepted));
}

void TestThrottle::remainingSecondsRoundUp_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("expected");
    // The remaining time is 30000 ms less the elapsed time, rounded up to seconds: 1 ms leaves
    // 29999 ms and shows 30, 1000 ms leaves 29000 and shows 29, 29999 ms leaves 1 and shows 1.
    QTest::newRow("at once") << qint64(0) << 30;
    QTest::newRow("1 ms later") << qint64(1) << 30;
    QTest::newRow("999 ms later") << qint64(999) << 30;
    QTest::newRow("1 s later") << qint64(1000) << 29;
    QTest::newRow("1 ms before the end") << qint64(29999) << 1;
    QTest::newRow("at the end") << qint64(30000) << 0;
}

// Whole seconds, rounded up: a name still locked never shows 0.
void TestThrottle::remainingSecondsRoundUp()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(int, expected);
    ClockedStore *store = makeStore();
    QVERIFY(store);
    // All five fall on the same instant of the stopped clock, so the lock ends exactly 30000 ms
    // after it and the rows can test the edges to the millisecond.
    for (int i = 0; i < 5; ++i)
        store->login(kName, kWrong);
    store->advance(elapsedMs);
    QCOMPARE((*store)->LockedSeconds(kName), expected);
    // Starts at 0 because an accepted login does not write to it; in the row "at the end" it must
    // still equal the expected 0.
    int lockedSeconds = 0;
    const QUserDB::LoginResult result = store->login(kName, kPassword, &lockedSeconds);
    QCOMPARE(result, expected > 0 ? QUserDB::LoginResult::Locked : QUserDB::LoginResult::Accepted);
    QCOMPARE(lockedSeconds, expected);
}

// While locked, neither the right nor a wrong password costs a derivation.
void TestThrottle::lockedRefusalDerivesNothing()
{
    ClockedStore *store = makeStore();
    QVERIFY(store);
    for (int i = 0; i < 5; ++i)
        store->login(kName, kWrong);
    const QString unknown = QStringLiteral("nobody");
    for (int i = 0; i < 5; ++i)
        store->login(unknown, kWrong);

    // Read only after the ten failures above, which lock both names and do cost derivations. From
    // here on the counter must stand still through three refusals: right password, wrong password
    // and unknown name.
    const quint64 before = PasswordHash::iterationsDerived();
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Locked);
    QCOMPARE(store->login(kName, kWrong), QUserDB::LoginResult::Locked);
    QCOMPARE(store->login(unknown, kWrong), QUserDB::LoginResult::Locked);
    QCOMPARE(PasswordHash::iterationsDerived(), before);
    // Unlocked, a refusal costs its derivation again.
    store->advance(30000);
    // This also proves the counter works: if it never moved, the equality above would hold for
    // nothing.
    QCOMPARE(store->login(kName, kWrong), QUserDB::LoginResult::Refused);
    QVERIFY(PasswordHash::iterationsDerived() > before);
}

void TestThrottle::successClearsTheCount()
{
    ClockedStore *store = makeStore();
    QVERIFY(store);
    for (int i = 0; i < 4; ++i)
        store->login(kName, kWrong);
    QCOMPARE(fileFailures(kName), 4);
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Accepted);
    QCOMPARE(fileFailures(kName), 0);
    // Four failures before the success and four after make eight. Had the first four been kept,
    // the next one would have been the fifth and locked the name.
    for (int i = 0; i < 4; ++i)
        store->login(kName, kWrong);
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Accepted);
}

// A name that no account has is counted and locked like one that exists, so
// the throttle's answer tells nothing about which names exist.
void TestThrottle::unknownNamesAreCountedToo()
{
    ClockedStore *store = makeStore();
    QVERIFY(store);
    // The trailing space makes it another name. If the store trimmed it, the attempts below would
    // be accepted, since they use the account's right password.
    const QString unknown = QStringLiteral("operator ");
    for (int i = 0; i < 5; ++i)
        QCOMPARE(store->login(unknown, kPassword), QUserDB::LoginResult::Refused);
    int lockedSeconds = 0;
    QCOMPARE(store->login(unknown, kPassword, &lockedSeconds), QUserDB::LoginResult::Locked);
    QCOMPARE(lockedSeconds, 30);
    // Each typed name is counted on its own.
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Accepted);
}

void TestThrottle::lockHoldsAcrossStoresAndRestarts_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("two stores on one file, failures split 3 + 2") << false;
    QTest::newRow("a store made after the first one is gone") << true;
}

// The count lives in the file: another store (another controller or
// process) sees it and adds to it, and so does a store made after a restart.
void TestThrottle::lockHoldsAcrossStoresAndRestarts()
{
    QFETCH(bool, restart);
    ClockedStore *first = makeStore();
    QVERIFY(first);
    // Three failures stay below the limit of 5, so neither store reaches it alone. The lock comes
    // only if the second store's two are added to these.
    for (int i = 0; i < 3; ++i)
        first->login(kName, kWrong);
    // Destroys the first store, and "first" dangles from here on. That is why it is used again
    // below only when restart is false.
    if (restart)
        m_stores.clear();
    ClockedStore *second = makeStore();
    QVERIFY(second);
    // The fifth failure sets the lock but is itself still answered with Refused; Locked starts
    // with the next attempt.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(second->login(kName, kWrong), QUserDB::LoginResult::Refused);
    QCOMPARE(second->login(kName, kPassword), QUserDB::LoginResult::Locked);
    if (!restart)
        QCOMPARE(first->login(kName, kPassword), QUserDB::LoginResult::Locked);
    // A store that saw no failure itself reads the lock from the file, with the full 30 seconds
    // because no clock has moved.
    ClockedStore *third = makeStore();
    QVERIFY(third);
    QCOMPARE((*third)->LockedSeconds(kName), 30);
}

// Two stores, each on a thread of its own as two processes would be, fail
// at once: the count in the file is the sum, none lost in between.
void TestThrottle::concurrentFailuresAreAllCounted()
{
    // Far above the 50 failures to come, so no lock gets in the way and each attempt is checked
    // and counted.
    setPolicy("1000", "30");
    // Creates the tables and the account up front, so that the two threads compete only over the
    // count. The store is closed again before they start.
    QVERIFY(makeStore());
    m_stores.clear();
    constexpr int kPerThread = 25;
    std::atomic<int> refused{0};
    std::atomic<int> ready{0};
    const auto fail = [&] {
        // Made inside the thread because Qt allows an SQL connection to be used only in the thread
        // that created it. The extra parentheses matter: without them the line would declare a
        // function named store.
        QUserDB store((QString()));
        if (!store.InitTable())
            return;
        // Neither thread goes on until both stores are ready, so their attempts overlap instead of
        // running one after the other.
        ++ready;
        while (ready < 2)
            QThread::yieldCurrentThread();
        for (int i = 0; i < kPerThread; ++i) {
            int level = 0;
            refused += store.VerifyLogin(kName, kWrong, level) == QUserDB::LoginResult::Refused;
        }
    };
    std::unique_ptr<QThread> a(QThread::create(fail));
    std::unique_ptr<QThread> b(QThread::create(fail));
    a->start();
    b->start();
    QVERIFY(a->wait(120000) && b->wait(120000));
    // The two totals check different things: this one that each of the 50 attempts was answered as
    // a plain wrong password, the next that each one also reached the file.
    QCOMPARE(refused.load(), 2 * kPerThread);
    QCOMPARE(fileFailures(kName), 2 * kPerThread);
}

// A file that cannot be written (read-only, as PRAGMA query_only makes it
// even for root) keeps logins working; the count is kept in memory, so this
// process still locks the name, and a warning says so.
void TestThrottle::fileThatCannotTakeTheCountCountsInMemory()
{
    ClockedStore *store = makeStore();
    QVERIFY(store);
    // Must come after makeStore(), which still has to write the tables and the account.
    QVERIFY(StoreTestAccess::refuseWrites(**store));
    {
        LogCapture log;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(store->login(kName, kWrong), QUserDB::LoginResult::Refused);
        QVERIFY2(log.storeWarnings().contains(QLatin1String("counting a failed login failed")),
                 qPrintable(log.storeWarnings()));
        QVERIFY2(log.allText().contains(QLatin1String("counted in memory")),
                 qPrintable(log.allText()));
    }
    // Nothing reached the file, so the lock seen in the next lines can only come from memory.
    // LockedNames() has to include such locks too.
    QCOMPARE(fileFailures(kName), 0);
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Locked);
    QCOMPARE((*store)->LockedNames(), (QMap<QString, int>{{kName, 30}}));
    store->advance(30000);
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Accepted);
    // Cleared in memory by the success: four more failures lock nothing.
    for (int i = 0; i < 4; ++i)
        store->login(kName, kWrong);
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Accepted);
}

// A lock that ends further ahead than any lock can last (the clock was set
// back, or the file was edited) does not lock the name for good.
void TestThrottle::implausibleLockIsNotHonoured()
{
    ClockedStore *store = makeStore();
    QVERIFY(store);
    // Written past the store, over a side connection. The lock ends 365 days after startTime(),
    // while a real one lasts at most 900 seconds, so the store must treat the name as not locked.
    QVERIFY(m_database->side()->exec(
        QStringLiteral("INSERT INTO login_attempt(id, failures, locked_until) "
                       "VALUES(?, 5, '2027-12-23T08:00:00.000Z')"),
        {kName}));
    QCOMPARE((*store)->LockedSeconds(kName), 0);
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Accepted);
}

void TestThrottle::unlockClearsTheCount()
{
    ClockedStore *store = makeStore();
    QVERIFY(store);
    // The sixth attempt meets the lock and is not counted. The count therefore stays at 5 and the
    // lock at 30 seconds, where a counted sixth failure would have made it 60.
    for (int i = 0; i < 6; ++i)
        store->login(kName, kWrong);
    QCOMPARE((*store)->LockedSeconds(kName), 30);
    int failures = 0;
    QCOMPARE((*store)->Unlock(kName, &failures), QUserDB::UnlockResult::Unlocked);
    QCOMPARE(failures, 5);
    QCOMPARE((*store)->LockedSeconds(kName), 0);
    // With the count gone there is nothing left to clear, which has an answer of its own. The
    // pointer for the count may be left out.
    QCOMPARE((*store)->Unlock(kName), QUserDB::UnlockResult::NotLocked);
    QCOMPARE(store->login(kName, kPassword), QUserDB::LoginResult::Accepted);
}

void TestThrottle::settingsFallBackToTheDefault_data()
{
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<QByteArray>("lockSeconds");
    QTest::addColumn<int>("expectedLimit");
    QTest::addColumn<int>("expectedLockSeconds");
    QTest::newRow("set") << QByteArray("3") << QByteArray("12") << 3 << 12;
    // Zero is a valid value that turns the limit or the lock off and must not be mistaken for a
    // missing one. A negative value, as in the row after next, does fall back to the default.
    QTest::newRow("zero") << QByteArray("0") << QByteArray("0") << 0 << 0;
    QTest::newRow("not numbers") << QByteArray("five") << QByteArray("30s") << 5 << 30;
    QTest::newRow("negative") << QByteArray("-1") << QByteArray("-30") << 5 << 30;
    QTest::newRow("lock above 900 s") << QByteArray("5") << QByteArray("901") << 5 << 30;
    QTest::newRow("empty: the compiled-in default") << QByteArray() << QByteArray() << 5 << 30;
}

void TestThrottle::settingsFallBackToTheDefault()
{
    QFETCH(QByteArray, limit);
    QFETCH(QByteArray, lockSeconds);
    QFETCH(int, expectedLimit);
    QFETCH(int, expectedLockSeconds);
    setPolicy(limit, lockSeconds);
    // No store is involved. The rows run in one process with different values, so both functions
    // must read the environment at the time of the call and not keep an earlier result.
    QCOMPARE(UserSettings::loginFailureLimit(), expectedLimit);
    QCOMPARE(UserSettings::loginLockSeconds(), expectedLockSeconds);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestThrottle)
#include "tst_throttle.moc"
