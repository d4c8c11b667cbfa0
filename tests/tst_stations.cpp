// Many stations on one PostgreSQL server: two station processes sharing the
// accounts, a lock and the audit trail; many stations writing at once; the
// server restarted or gone under a running controller; a server that cannot
// be reached. And the settings that name the server, which need none.

#include "auditlog.h"
#include "databaseconfig.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "passwordhash.h"
#include "qlogindlg.h"
#include "quserctrl.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "sideconnection.h"
#include "testdatabase.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kTool = QStringLiteral(USERCTRL_ADMIN_PATH);
const QString kServerScript = QStringLiteral(USERCTRL_PG_SERVER_SCRIPT);
constexpr int kTimeoutMs = 120000;
constexpr int kStations = 8;

const QString kAlicePassword = QStringLiteral("Alice-Pass-7mz2");
const QString kWrong = QStringLiteral("Alice-Pass-7mz3");

struct ControllerDeleter
{
    void operator()(IUserCtrl *ctrl) const { UserCtrlDelete(ctrl); }
};
using Controller = std::unique_ptr<IUserCtrl, ControllerDeleter>;

QString redHtml(const QString &text)
{
    return QStringLiteral("<html><body><p><span style = color:#ff0000;>") + text +
           QStringLiteral("</span></p></body></html>");
}

// Runs each body on a thread of its own, all at once, as that many stations
// would: each makes its own store and so its own connection.
void onStations(int count, const std::function<void(int)> &body)
{
    std::atomic<int> ready{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            ++ready;
            while (ready < count)
                QThread::yieldCurrentThread();
            body(i);
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait(kTimeoutMs);
}

QStringList auditEvents(const TestDatabase &database)
{
    const auto side = database.side();
    QSqlQuery query(side->db());
    query.exec(QStringLiteral("SELECT event, subject FROM audit_log ORDER BY seq"));
    QStringList events;
    while (query.next())
        events << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString();
    return events;
}

// The trail is one chain, numbered without a gap.
bool trailIntact(QUserDB &store, qint64 expectedRows)
{
    qint64 rows = 0;
    qint64 broken = -1;
    return store.VerifyAuditTrail(&rows, &broken) && broken == 0 && rows == expectedRows;
}

// A TCP port on 127.0.0.1 that the system gives out: listening (connections
// are taken by the system and never answered) until closed.
class LocalPort
{
public:
    LocalPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LocalPort() { close(); }
    LocalPort(const LocalPort &) = delete;
    LocalPort &operator=(const LocalPort &) = delete;

    quint16 port() const { return m_port; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// A server of the test's own, which it may stop and start again without
// disturbing the tests that share the one scripts/test.sh started.
class PrivateServer
{
public:
    PrivateServer()
    {
        if (!m_dir.isValid()) {
            m_problem = QStringLiteral("no temporary directory");
            return;
        }
        // The server runs as another user, who must reach the directory.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        QByteArray output;
        if (!run(QStringLiteral("start"), &output)) {
            m_problem = QStringLiteral("scripts/pg-server.sh start failed: ") +
                        QString::fromLocal8Bit(output);
            return;
        }
        m_started = true;
        const QList<QByteArray> lines = output.split('\n');
        for (const QByteArray &line : lines) {
            QByteArray value = line.mid(line.indexOf('=') + 1);
            value.replace('\'', "");
            if (line.startsWith("export USERCTRL_TEST_PG_PORT="))
                m_port = value;
            else if (line.startsWith("export USERCTRL_TEST_PG_USER="))
                m_user = value;
            else if (line.startsWith("export USERCTRL_TEST_PG_DATABASE="))
                m_database = value;
        }
    }
    ~PrivateServer()
    {
        if (m_started)
            stop();
    }

    QString problem() const { return m_problem; }
    QString host() const { return m_dir.filePath(QStringLiteral("server")); }
    QString location() const { return host() + QLatin1Char(':') + QString::fromLatin1(m_port); }
    bool stop() { return run(QStringLiteral("stop")); }
    bool resume() { return run(QStringLiteral("resume")); }

    // The store's settings name this server while the object lives.
    void configure() const
    {
        qputenv("USERCTRL_DATABASE_DRIVER", "QPSQL");
        qputenv("USERCTRL_DATABASE_HOST", host().toUtf8());
        qputenv("USERCTRL_DATABASE_PORT", m_port);
        qputenv("USERCTRL_DATABASE_USER", m_user);
        qputenv("USERCTRL_DATABASE_NAME", m_database);
    }

private:
    bool run(const QString &command, QByteArray *output = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("bash"), {kServerScript, command, host()});
        const bool done = process.waitForFinished(kTimeoutMs) &&
                          process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (output)
            *output = process.readAll();
        return done;
    }

    QTemporaryDir m_dir;
    QString m_problem;
    bool m_started = false;
    QByteArray m_port;
    QByteArray m_user;
    QByteArray m_database;
};

} // namespace

class TestStations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsThatCannotBeUsedAreNotReady_data();
    void settingsThatCannotBeUsedAreNotReady();
    void connectTimeoutAppliesUnlessTheOptionsSetOne_data();
    void connectTimeoutAppliesUnlessTheOptionsSetOne();
    void twoStationProcessesShareAccountsLockAndTrail();
    void stationsStartingAtOnceSeedRootOnce();
    void stationsFailingAtOnceAreAllCounted();
    void stationsLoggingInAtOnceUpgradeOnce();
    void unreachableServer_data();
    void unreachableServer();
    void failedConnectionNeverShowsThePassword();
    void restartedServerIsReconnectedOnce();
    void serverAwayIsNamedAndHealsWhenBack();

private:
    // A fresh database on the shared server, or a skip saying why not.
    bool useServer();

    std::unique_ptr<TestDatabase> m_database;
};

void TestStations::initTestCase()
{
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", "5");
    qputenv("USERCTRL_LOGIN_LOCK_SECONDS", "30");
    qputenv("USERCTRL_AUDIT", "on");
}

void TestStations::init()
{
    m_database.reset();
}

void TestStations::cleanup()
{
    ModalAnswerer::closeStrayModals();
    m_database.reset();
}

bool TestStations::useServer()
{
    m_database.reset(new TestDatabase(TestDatabase::kPostgreSQL));
    return m_database->problem().isEmpty();
}

#define USE_SERVER()                                                                               \
    do {                                                                                           \
        if (!useServer()) {                                                                        \
            if (m_database->skipped())                                                             \
                QSKIP(qPrintable(m_database->problem()));                                          \
            QFAIL(qPrintable(m_database->problem()));                                              \
        }                                                                                          \
    } while (false)

void TestStations::settingsThatCannotBeUsedAreNotReady_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("logged");
    QTest::newRow("unknown driver") << QByteArray("QMYSQL") << QByteArray() << QByteArray()
                                    << QByteArray() << "USERCTRL_DATABASE_DRIVER is \"QMYSQL\"";
    QTest::newRow("driver in lower case")
        << QByteArray("qpsql") << QByteArray("db") << QByteArray("accounts")
        << QByteArray("station") << "USERCTRL_DATABASE_DRIVER is \"qpsql\"";
    QTest::newRow("no host") << QByteArray("QPSQL") << QByteArray() << QByteArray("accounts")
                             << QByteArray("station") << "USERCTRL_DATABASE_HOST is not set";
    QTest::newRow("no database") << QByteArray("QPSQL") << QByteArray("db") << QByteArray()
                                 << QByteArray("station") << "USERCTRL_DATABASE_NAME is not set";
    QTest::newRow("no user, no database")
        << QByteArray("QPSQL") << QByteArray("db") << QByteArray() << QByteArray()
        << "USERCTRL_DATABASE_NAME and USERCTRL_DATABASE_USER are not set";
}

// Settings that name no usable store make it not ready, with a line that
// names the setting; nothing falls back to a local file, which would be a
// fresh store where the public initial root password works.
void TestStations::settingsThatCannotBeUsedAreNotReady()
{
    QFETCH(QByteArray, driver);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, user);
    QFETCH(QString, logged);
    TestDatabase files(TestDatabase::kSQLite);
    qputenv("USERCTRL_DATABASE_DRIVER", driver);
    qputenv("USERCTRL_DATABASE_HOST", host);
    qputenv("USERCTRL_DATABASE_NAME", name);
    qputenv("USERCTRL_DATABASE_USER", user);

    LogCapture log;
    {
        QUserDB store((QString()));
        QVERIFY(!store.InitTable());
        QVERIFY(!store.EnsureReady());
        QVERIFY(store.GetUserList().isEmpty());
        int level = 0;
        QCOMPARE(
            store.VerifyLogin(QStringLiteral("root"), UserSettings::initialRootPassword(), level),
            QUserDB::LoginResult::Unreadable);
        // The controller starts and its windows refuse, as without a store.
        Controller ctrl(UserCtrlCreate());
        QVERIFY(ctrl);
        ctrl->ShowLogin(nullptr);
        ctrl->ShowUserManager(nullptr);
    }
    QVERIFY2(log.storeWarnings().contains(QStringLiteral("the store is not ready: ")) &&
                 log.storeWarnings().contains(logged),
             qPrintable(log.storeWarnings()));
    QVERIFY(!QFileInfo::exists(QStringLiteral("usersInfo.db")));
}

void TestStations::connectTimeoutAppliesUnlessTheOptionsSetOne_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QString() << "connect_timeout=5";
    QTest::newRow("others") << "sslmode=verify-full;sslrootcert=/etc/ssl/plant-ca.pem"
                            << "sslmode=verify-full;sslrootcert=/etc/ssl/plant-ca.pem;"
                               "connect_timeout=5";
    QTest::newRow("a timeout of its own") << "connect_timeout=3;sslmode=require"
                                          << "connect_timeout=3;sslmode=require";
    QTest::newRow("spaces and empty parts") << " connect_timeout = 2 ;;"
                                            << "connect_timeout = 2";
}

void TestStations::connectTimeoutAppliesUnlessTheOptionsSetOne()
{
    QFETCH(QString, options);
    QFETCH(QString, expected);
    DatabaseConfig config;
    config.driver = DatabaseConfig::kPostgresDriver;
    config.options = options;
    QCOMPARE(config.driverOptions(), expected);
    // A file's options are the driver's own.
    config.driver = DatabaseConfig::kSqliteDriver;
    QCOMPARE(config.driverOptions(), options);
}

// Station A is a store in this process, station B the admin command in
// another: each sees the other's accounts, their failed logins add up to
// one lock that both honour, and both append to one audit chain.
void TestStations::twoStationProcessesShareAccountsLockAndTrail()
{
    USE_SERVER();
    QUserDB stationA((QString()));
    stationA.SetStation(QStringLiteral("station-a"));
    QVERIFY(stationA.InitTable());
    stationA.SetActor(QStringLiteral("root"));
    QVERIFY(stationA.AddNewUser(QStringLiteral("alice"), kAlicePassword, 4));

    const auto stationB = [&](const QStringList &arguments, const QString &input) {
        QProcess process;
        process.setProcessEnvironment(
            m_database->environment(QProcessEnvironment::systemEnvironment()));
        process.start(kTool, arguments);
        process.waitForStarted(kTimeoutMs);
        process.write(input.toUtf8() + '\n');
        process.closeWriteChannel();
        process.waitForFinished(kTimeoutMs);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QStringList check{"check", "alice", "--password-stdin"};
    QCOMPARE(stationB(check, kAlicePassword), 0);
    QCOMPARE(stationB({"add", "bob", "--level", "5", "--password-stdin"}, kAlicePassword), 0);
    int level = 0;
    QCOMPARE(stationA.VerifyLogin(QStringLiteral("bob"), kAlicePassword, level),
             QUserDB::LoginResult::Accepted);
    QCOMPARE(level, 5);

    // Three failures on B, two on A: the name is locked on both.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(stationB(check, kWrong), 1);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(stationA.VerifyLogin(QStringLiteral("alice"), kWrong, level),
                 QUserDB::LoginResult::Refused);
    QCOMPARE(stationA.VerifyLogin(QStringLiteral("alice"), kAlicePassword, level),
             QUserDB::LoginResult::Locked);
    QCOMPARE(stationB(check, kAlicePassword), 1);
    QCOMPARE(stationB({"unlock", "alice"}, QString()), 0);
    QCOMPARE(stationA.VerifyLogin(QStringLiteral("alice"), kAlicePassword, level),
             QUserDB::LoginResult::Accepted);

    const QStringList events = auditEvents(*m_database);
    QCOMPARE(events.size(), 13);
    QCOMPARE(events.filter(QStringLiteral("login_failed alice")).size(), 5);
    QCOMPARE(events.filter(QStringLiteral("login_locked alice")).size(), 2);
    QVERIFY(trailIntact(stationA, 13));
    QCOMPARE(stationB({"audit", "verify"}, QString()), 0);
}

// Stations started at once on an empty database: the tables are made once
// and root is seeded once, with one audit row.
void TestStations::stationsStartingAtOnceSeedRootOnce()
{
    USE_SERVER();
    std::atomic<int> ready{0};
    onStations(kStations, [&](int) {
        QUserDB store((QString()));
        store.SetSeedAccount(QStringLiteral("root"), QStringLiteral("Root-Pass-1"), 9);
        ready += store.EnsureReady();
    });
    QCOMPARE(ready.load(), kStations);
    QUserDB store((QString()));
    QVERIFY(store.InitTable());
    QCOMPARE(store.GetUserList(), QStringList({"root"}));
    QCOMPARE(auditEvents(*m_database), QStringList({"root_seeded root"}));
    QVERIFY(trailIntact(store, 1));
}

// Stations failing at once lose no failure, and the trail stays one chain.
void TestStations::stationsFailingAtOnceAreAllCounted()
{
    USE_SERVER();
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", "1000");
    const auto restore = qScopeGuard([] { qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", "5"); });
    {
        QUserDB store((QString()));
        QVERIFY(store.InitTable());
        QVERIFY(store.AddNewUser(QStringLiteral("alice"), kAlicePassword, 4));
    }
    constexpr int kPerStation = 10;
    std::atomic<int> refused{0};
    onStations(kStations, [&](int) {
        QUserDB store((QString()));
        if (!store.InitTable())
            return;
        for (int i = 0; i < kPerStation; ++i) {
            int level = 0;
            refused += store.VerifyLogin(QStringLiteral("alice"), kWrong, level) ==
                       QUserDB::LoginResult::Refused;
        }
    });
    QCOMPARE(refused.load(), kStations * kPerStation);
    const auto side = m_database->side();
    QSqlQuery query(side->db());
    QVERIFY(query.exec(QStringLiteral("SELECT failures FROM login_attempt WHERE id = 'alice'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), kStations * kPerStation);
    QUserDB store((QString()));
    QVERIFY(store.InitTable());
    QVERIFY(trailIntact(store, 1 + kStations * kPerStation));
}

// Stations logging in at once with an account's weak stored value: every
// login is accepted, the value is rewritten at most once (each rewrite
// writes only over the value it verified), and it still verifies.
void TestStations::stationsLoggingInAtOnceUpgradeOnce()
{
    USE_SERVER();
    {
        QUserDB store((QString()));
        QVERIFY(store.InitTable());
    }
    const QByteArray salt = PasswordHash::newSalt();
    QVERIFY(m_database->side()->exec(
        QStringLiteral("INSERT INTO \"user\"(id, salt, password, level) VALUES(?, ?, ?, 4)"),
        {QStringLiteral("alice"), salt, PasswordHash::hash(kAlicePassword.toUtf8(), salt, 10)}));
    std::atomic<int> accepted{0};
    onStations(kStations, [&](int) {
        QUserDB store((QString()));
        int level = 0;
        accepted += store.InitTable() && store.VerifyLogin(QStringLiteral("alice"), kAlicePassword,
                                                           level) == QUserDB::LoginResult::Accepted;
    });
    QCOMPARE(accepted.load(), kStations);
    QStringList events = auditEvents(*m_database);
    QCOMPARE(events.filter(QStringLiteral("login alice")).size(), kStations);
    QVERIFY(events.filter(QStringLiteral("password_upgraded")).size() <= 1);

    // A later login rewrites what is still weak; then it is strong.
    QUserDB store((QString()));
    QVERIFY(store.InitTable());
    int level = 0;
    QCOMPARE(store.VerifyLogin(QStringLiteral("alice"), kAlicePassword, level),
             QUserDB::LoginResult::Accepted);
    events = auditEvents(*m_database);
    QCOMPARE(events.filter(QStringLiteral("password_upgraded")).size(), 1);
    const auto side = m_database->side();
    QSqlQuery query(side->db());
    QVERIFY(query.exec(QStringLiteral("SELECT password FROM \"user\" WHERE id = 'alice'")));
    QVERIFY(query.next());
    QCOMPARE(PasswordHash::iterationsOf(query.value(0).toByteArray()),
             UserSettings::pbkdf2Iterations());
    QVERIFY(trailIntact(store, events.size()));
}

void TestStations::unreachableServer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("boundMs");
    // Refused at once: well below the connect timeout.
    QTest::newRow("closed port on 127.0.0.1") << "closed port" << QString() << 2500;
    QTest::newRow("missing socket directory") << "missing socket" << QString() << 2500;
    // A server that takes the connection but never answers, as one behind a
    // dead link does: the connect timeout ends the wait.
    QTest::newRow("never answers, connect_timeout=2") << "silent"
                                                      << "connect_timeout=2" << 4500;
    QTest::newRow("never answers, the default timeout") << "silent" << QString() << 9000;
}

// A server that cannot be reached: the store is not ready within the
// connect timeout, the log and the login window name the server as
// host:port, and nothing waits longer.
void TestStations::unreachableServer()
{
    QFETCH(QString, kind);
    QFETCH(QString, options);
    QFETCH(int, boundMs);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        QSKIP("Qt's QPSQL driver is not installed");
    TestDatabase files(TestDatabase::kSQLite);
    LocalPort listener;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    if (kind == QLatin1String("missing socket")) {
        host = files.filePath(QStringLiteral("no-such-directory"));
        port = 5432;
    } else {
        // A port just taken from the system; closed again unless silent.
        port = listener.port();
        QVERIFY(port != 0);
        if (kind == QLatin1String("closed port"))
            listener.close();
    }
    qputenv("USERCTRL_DATABASE_DRIVER", "QPSQL");
    qputenv("USERCTRL_DATABASE_HOST", host.toUtf8());
    qputenv("USERCTRL_DATABASE_PORT", QByteArray::number(port));
    qputenv("USERCTRL_DATABASE_NAME", "accounts");
    qputenv("USERCTRL_DATABASE_USER", "station");
    qputenv("USERCTRL_DATABASE_OPTIONS", options.toUtf8());
    const QString location = host + QLatin1Char(':') + QString::number(port);

    LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    QUserDB store((QString()));
    QVERIFY(!store.InitTable());
    qInfo("not ready after %lld ms", elapsed.elapsed());
    QVERIFY2(elapsed.elapsed() < boundMs, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(store.Location(), location);
    QVERIFY2(log.storeWarnings().contains(QStringLiteral("InitTable: opening the database failed")),
             qPrintable(log.storeWarnings()));
    QVERIFY2(log.storeWarnings().contains(location), qPrintable(log.storeWarnings()));

    if (kind != QLatin1String("closed port"))
        return;
    // The login window names the server.
    QLoginDlg login(&store);
    login.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    login.show();
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    WindowDriver::submitLogin(&login, QStringLiteral("root"), UserSettings::initialRootPassword());
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().text,
             redHtml(QString::fromUtf8("无法打开账户数据库“%1”！！！").arg(location)));
}

// No message of a failed connection shows the database password, whatever
// the server answers.
void TestStations::failedConnectionNeverShowsThePassword()
{
    USE_SERVER();
    const QByteArray password("Db-Secret-8hq2_zxcvbnmlkjhg");
    qputenv("USERCTRL_DATABASE_PASSWORD", password);
    const auto restore = qScopeGuard([] { qunsetenv("USERCTRL_DATABASE_PASSWORD"); });
    LogCapture log(QStringLiteral("*.debug=true"));
    for (const QByteArray &name : {QByteArray("no_such_database"), QByteArray(password)}) {
        qputenv("USERCTRL_DATABASE_NAME", name);
        QUserDB store((QString()));
        QVERIFY(!store.InitTable());
        QVERIFY(!store.lastErrorText().isEmpty());
        QVERIFY(!store.lastErrorText().contains(QString::fromLatin1(password)));
    }
    qputenv("USERCTRL_DATABASE_OPTIONS", "connect_timeout=x sslmode");
    {
        QUserDB store((QString()));
        QVERIFY(!store.InitTable());
    }
    QVERIFY2(log.storeWarnings().contains(QStringLiteral("opening the database failed")),
             qPrintable(log.storeWarnings()));
    for (const LogCapture::Message &message : log.messages())
        QVERIFY2(!message.text.contains(QString::fromLatin1(password)), qPrintable(message.text));
}

// The server restarts while a controller is idle: its next login opens the
// connection again at once and goes through, without a message.
void TestStations::restartedServerIsReconnectedOnce()
{
    if (!TestDatabase::serverMissing().isEmpty())
        QSKIP(qPrintable(TestDatabase::serverMissing()));
    TestDatabase files(TestDatabase::kSQLite);
    PrivateServer server;
    QVERIFY2(server.problem().isEmpty(), qPrintable(server.problem()));
    server.configure();

    QWidget host;
    Controller ctrl(UserCtrlCreate());
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
    ctrl->Logout();

    QVERIFY(server.stop());
    QVERIFY(server.resume());
    LogCapture log;
    ctrl->ShowLogin(&host);
    {
        ModalAnswerer answerer;
        WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                                  UserSettings::initialRootPassword());
        QVERIFY(answerer.boxes().isEmpty());
    }
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
    QVERIFY2(log.allText().contains(QStringLiteral("the connection to the server was lost and is "
                                                   "open again")),
             qPrintable(log.allText()));
}

// The server stops under a running controller: a login says the server
// (host:port) cannot be read, the manager that it cannot be opened; once
// the server is back the same controller works again.
void TestStations::serverAwayIsNamedAndHealsWhenBack()
{
    if (!TestDatabase::serverMissing().isEmpty())
        QSKIP(qPrintable(TestDatabase::serverMissing()));
    TestDatabase files(TestDatabase::kSQLite);
    PrivateServer server;
    QVERIFY2(server.problem().isEmpty(), qPrintable(server.problem()));
    server.configure();

    QWidget host;
    Controller ctrl(UserCtrlCreate());
    ctrl->ShowLogin(&host);
    auto *login = host.findChild<QLoginDlg *>();
    QVERIFY(server.stop());
    {
        ModalAnswerer answerer;
        answerer.answerBox(QMessageBox::Ok);
        WindowDriver::submitLogin(login, QStringLiteral("root"),
                                  UserSettings::initialRootPassword());
        QVERIFY(answerer.allAnswered());
        QCOMPARE(answerer.lastBox().text,
                 redHtml(QString::fromUtf8("无法读取账户数据库“%1”，请稍后重试！！！")
                             .arg(server.location())));
    }
    QCOMPARE(ctrl->GetLoginState(), 1);
    ctrl->ShowUserManager(&host);
    {
        ModalAnswerer answerer;
        answerer.answerBox(QMessageBox::Ok);
        QTest::mouseClick(WindowDriver::first<QUserManagerDlg>()->findChild<QPushButton *>(
                              QStringLiteral("m_pbAddUser")),
                          Qt::LeftButton);
        QVERIFY(answerer.allAnswered());
        QCOMPARE(
            answerer.lastBox().text,
            QString::fromUtf8("无法打开账户数据库“%1”，不能管理用户！").arg(server.location()));
    }
    WindowDriver::first<QUserManagerDlg>()->hide();

    QVERIFY(server.resume());
    ctrl->ShowLogin(&host);
    {
        ModalAnswerer answerer;
        WindowDriver::submitLogin(login, QStringLiteral("root"),
                                  UserSettings::initialRootPassword());
        QVERIFY(answerer.boxes().isEmpty());
    }
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
}

USERCTRL_TEST_MAIN(TestStations)
#include "tst_stations.moc"
