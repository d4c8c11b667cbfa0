// Faults while the plug-in runs: other writers holding the account file,
// two controllers on one file, hosts destroying the windows' parents, and
// many controllers in one process.

#include "iuserctrl.h"
#include "modalanswerer.h"
#include "passwordhash.h"
#include "qlogindlg.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "sideconnection.h"
#include "storetestaccess.h"
#include "testdatabase.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>

#include <memory>

#ifndef USERCTRL_CREATE_DELETE_CYCLES
#define USERCTRL_CREATE_DELETE_CYCLES 1000
#endif

namespace {

const QString kDbFile = QStringLiteral("usersInfo.db");
const QString kTitle = QString::fromUtf8("错误警告");
const QString kNotSaved = QString::fromUtf8("无法将更改保存到账户数据库，请稍后重试！");
const QString kUnreadable =
    QStringLiteral("<html><body><p><span style = color:#ff0000;>") +
    QString::fromUtf8("无法读取账户数据库“usersInfo.db”，请稍后重试！！！") +
    QStringLiteral("</span></p></body></html>");
// Short enough to keep many locked cases cheap; the real default is used
// through the controller in defaultBusyTimeoutGivesUpAndReports.
const QString kShortBusyTimeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=100");

// The database of the running case; on a server, kDbFile stands for it.
const TestDatabase *g_database = nullptr;

bool onServer()
{
    return g_database && g_database->isPostgres();
}

std::unique_ptr<SideConnection> sideOn(const QString &file)
{
    return onServer() ? g_database->side() : std::make_unique<SideConnection>(file);
}

// The store's own lock on a server, as the dialect takes it.
const QString kServerWriteLock = QStringLiteral("SELECT pg_advisory_xact_lock(1969448044)");

// A short wait for a lock, as kShortBusyTimeout gives a file; false when it
// could not be set.
bool shortenWaits(QUserDB &store)
{
    if (!store.IsOnServer())
        return true;
    return QSqlQuery(StoreTestAccess::connection(store))
        .exec(QStringLiteral("SET lock_timeout = 100"));
}

struct ControllerDeleter
{
    void operator()(IUserCtrl *ctrl) const { UserCtrlDelete(ctrl); }
};
using Controller = std::unique_ptr<IUserCtrl, ControllerDeleter>;

struct Outcome
{
    bool asExpected = false; // every dialog came as queued, nothing else
    QList<ModalAnswerer::SeenBox> boxes;
};

// One manager action as a user does it: "add" adds fresh/freshpw, "modify"
// gives op the password "changed", "delete" deletes op. The boxes that come
// are answered with OK.
Outcome perform(QUserManagerDlg *manager, const QString &action, bool expectFailure)
{
    ModalAnswerer answerer;
    const char *button = "m_pbAddUser";
    if (action == QLatin1String("delete")) {
        button = "m_pbDelUser";
        WindowDriver::chooseAccount(manager, QStringLiteral("op"));
        answerer.answerBox(QMessageBox::Ok); // the confirmation
    } else {
        if (action == QLatin1String("modify")) {
            button = "m_pbModifyUser";
            WindowDriver::chooseAccount(manager, QStringLiteral("op"));
        }
        answerer.handleDialog("QUserAddNew", [action](QDialog *dialog) {
            WindowDriver::fillEditor(dialog, QStringLiteral("fresh"),
                                     action == QLatin1String("modify") ? QStringLiteral("changed")
                                                                       : QStringLiteral("freshpw"));
        });
    }
    if (expectFailure)
        answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(manager->findChild<QPushButton *>(QString::fromLatin1(button)),
                      Qt::LeftButton);
    return {answerer.allAnswered() && answerer.unexpected().isEmpty(), answerer.boxes()};
}

// Every row of the table as stored, for comparing before and after.
QStringList storedRows(const QString &file)
{
    const auto side = sideOn(file);
    QSqlQuery query(side->db());
    query.exec(onServer() ? QStringLiteral("SELECT seq, id, encode(salt, 'hex'), encode(password, "
                                           "'hex'), level, about, stamp FROM \"user\" ORDER BY seq")
                          : QStringLiteral("SELECT rowid, id, hex(salt), hex(password), level, "
                                           "about, stamp FROM user ORDER BY rowid"));
    QStringList rows;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < 7; ++i)
            fields << query.value(i).toString();
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// Holds a write transaction on the account file, in the middle of a change
// of its own, until release(): either on a second connection in this process
// or in the sqlite3 command-line program.
class WriteLock
{
public:
    WriteLock(bool otherProcess, const QString &mode) : m_otherProcess(otherProcess), m_mode(mode)
    {}
    ~WriteLock() { release(); }

    // Empty on success, otherwise what went wrong.
    QString acquire(const QString &file)
    {
        const QString begin = QStringLiteral("BEGIN %1").arg(m_mode);
        const QString change = QStringLiteral("INSERT INTO user(id, level) VALUES('intruder', 9)");
        if (onServer()) {
            // The store's write lock and, for EXCLUSIVE, the table too, so
            // that reads wait as well; another session of the server is
            // another station or program alike.
            QStringList statements{QStringLiteral("BEGIN"), kServerWriteLock};
            if (m_mode == QLatin1String("EXCLUSIVE"))
                statements << QStringLiteral("LOCK TABLE \"user\" IN ACCESS EXCLUSIVE MODE");
            statements << QStringLiteral("INSERT INTO \"user\"(id, level) VALUES('intruder', 9)");
            m_connection = g_database->side();
            for (const QString &sql : qAsConst(statements)) {
                QSqlQuery query(m_connection->db());
                if (!query.exec(sql))
                    return query.lastError().text();
            }
            return QString();
        }
        if (m_otherProcess) {
            const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
            if (program.isEmpty())
                return QStringLiteral("sqlite3 not found; scripts/install-deps.sh --test "
                                      "installs it");
            m_process.reset(new QProcess);
            m_process->start(program, {QStringLiteral("-bail"), file});
            if (!m_process->waitForStarted(5000))
                return QStringLiteral("sqlite3 did not start");
            // -bail ends the program at the first failing statement, so
            // "locked" is printed only once the transaction is held.
            m_process->write(
                (begin + QStringLiteral(";\n") + change + QStringLiteral(";\nSELECT 'locked';\n"))
                    .toUtf8());
            QByteArray output;
            while (!output.contains("locked") && m_process->waitForReadyRead(5000))
                output += m_process->readAllStandardOutput();
            if (!output.contains("locked"))
                return QStringLiteral("sqlite3: ") +
                       QString::fromLocal8Bit(m_process->readAllStandardError());
            return QString();
        }
        m_connection.reset(new SideConnection(file));
        if (!m_connection->isOpen())
            return m_connection->db().lastError().text();
        for (const QString &sql : {begin, change}) {
            QSqlQuery query(m_connection->db());
            if (!query.exec(sql))
                return query.lastError().text();
        }
        return QString();
    }

    // Rolls the change back and ends the holder; true when that went well.
    bool release()
    {
        bool ok = true;
        if (m_process) {
            m_process->write("ROLLBACK;\n");
            m_process->closeWriteChannel();
            ok = m_process->waitForFinished(5000) &&
                 m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
            if (!ok)
                m_process->kill();
            m_process.reset();
        }
        if (m_connection) {
            ok = m_connection->exec(QStringLiteral("ROLLBACK"));
            m_connection.reset();
        }
        return ok;
    }

private:
    bool m_otherProcess;
    QString m_mode;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<SideConnection> m_connection;
};

// The offscreen platform warns at every showing of a window; a thousand
// showings would bury everything else in the test log.
QtMessageHandler g_previousHandler = nullptr;

void dropOffscreenNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("propagateSizeHints")))
        return;
    g_previousHandler(type, context, message);
}

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

class TestFaultsRuntime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();

    void lockedWriteIsReportedThenWorks_data();
    void lockedWriteIsReportedThenWorks();
    void addNeverReplacesAnAccount_data();
    void addNeverReplacesAnAccount();
    void loginWorksWhileAnotherWriterHoldsTheFile_data();
    void loginWorksWhileAnotherWriterHoldsTheFile();
    void defaultBusyTimeoutGivesUpAndReports();
    void rewriteAtLoginNeverWaitsForALock_data();
    void rewriteAtLoginNeverWaitsForALock();
    void storeNotReadyAtStartHeals_data();
    void storeNotReadyAtStartHeals();
    void unreadableStoreIsNotAWrongPassword_data();
    void unreadableStoreIsNotAWrongPassword();
    void waitCursorWhileALoginWaits();
    void twoControllersSeeEachOthersChanges();
    void parentsDestroyedAroundTheController_data();
    void parentsDestroyedAroundTheController();
    void parentDestroyedWhileADialogIsOpen_data();
    void parentDestroyedWhileADialogIsOpen();
    void hostActsInsideItsLoginSlot_data();
    void hostActsInsideItsLoginSlot();
    void repeatedCreateDeleteKeepsDescriptors();

private:
    // A store with root (rootpw, 9) and op (oppw, 4) and a short busy time-out.
    void openStore();

    bool isPostgres() const { return m_database->isPostgres(); }
    QString unreadable() const
    {
        return QString(kUnreadable).replace(QStringLiteral("usersInfo.db"), m_database->location());
    }

    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<QUserDB> m_db;
};

void TestFaultsRuntime::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestFaultsRuntime::initTestCase_data()
{
    TestDatabase::addEngines();
}

void TestFaultsRuntime::init()
{
    QFETCH_GLOBAL(QString, engine);
    g_database = nullptr;
    m_db.reset();
    m_database.reset();
    m_database.reset(new TestDatabase(engine));
    USERCTRL_REQUIRE_DATABASE(*m_database);
    g_database = m_database.get();
}

void TestFaultsRuntime::cleanup()
{
    ModalAnswerer::closeStrayModals();
    m_db.reset();
    g_database = nullptr;
    m_database.reset();
}

void TestFaultsRuntime::openStore()
{
    m_db.reset(new QUserDB(QString()));
    if (!isPostgres())
        m_db->setConnectOptions(kShortBusyTimeout);
    QVERIFY(m_db->InitTable());
    QVERIFY(shortenWaits(*m_db));
    QVERIFY(m_db->AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QVERIFY(m_db->AddUser(QStringLiteral("op"), QStringLiteral("oppw"), 4));
}

void TestFaultsRuntime::lockedWriteIsReportedThenWorks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("otherProcess");
    QTest::addColumn<QString>("mode");
    for (const char *action : {"add", "modify", "delete"}) {
        for (const bool otherProcess : {false, true}) {
            for (const char *mode : {"IMMEDIATE", "EXCLUSIVE"}) {
                QTest::addRow("%s, %s, %s", action,
                              otherProcess ? "sqlite3 process" : "connection in this process", mode)
                    << action << otherProcess << mode;
            }
        }
    }
}

// While another writer holds the file, a change from the manager is
// reported as not saved and leaves every row as it was; the same change
// succeeds once the writer is gone. The store here waits 100 ms for a lock
// instead of 5 s: what happens when the wait ends is the same.
void TestFaultsRuntime::lockedWriteIsReportedThenWorks()
{
    QFETCH(QString, action);
    QFETCH(bool, otherProcess);
    QFETCH(QString, mode);
    if (isPostgres() && otherProcess)
        QSKIP("SQLite only: the sqlite3 program; on a server every other session is another "
              "program alike");

    openStore();
    QUserManagerDlg manager(m_db.get());
    manager.SetLoginUser(QStringLiteral("root"), 9);
    manager.UpdateUserTable();
    manager.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    manager.show();
    WindowDriver::statusLabel(&manager)->setText(QStringLiteral("earlier"));
    const QStringList listed = WindowDriver::listedNames(&manager);
    const QStringList rowsBefore = storedRows(kDbFile);

    WriteLock lock(otherProcess, mode);
    const QString lockError = lock.acquire(kDbFile);
    QVERIFY2(lockError.isEmpty(), qPrintable(lockError));

    Outcome outcome = perform(&manager, action, true);
    QVERIFY(outcome.asExpected);
    QCOMPARE(outcome.boxes.last().title, kTitle);
    QCOMPARE(outcome.boxes.last().text, kNotSaved);
    QCOMPARE(outcome.boxes.last().icon, QMessageBox::Warning);
    QCOMPARE(WindowDriver::statusLabel(&manager)->text(), QStringLiteral("earlier"));
    QCOMPARE(WindowDriver::listedNames(&manager), listed);

    QVERIFY(lock.release());
    QCOMPARE(storedRows(kDbFile), rowsBefore);

    outcome = perform(&manager, action, false);
    QVERIFY(outcome.asExpected);
    QCOMPARE(outcome.boxes.size(), action == QLatin1String("delete") ? 1 : 0);
    int level = 0;
    if (action == QLatin1String("add")) {
        QCOMPARE(WindowDriver::statusLabel(&manager)->text(),
                 QString::fromUtf8("fresh 添加完成！！！"));
        QVERIFY(m_db->CheckLogin(QStringLiteral("fresh"), QStringLiteral("freshpw"), level));
    } else if (action == QLatin1String("modify")) {
        QCOMPARE(WindowDriver::statusLabel(&manager)->text(),
                 QString::fromUtf8("op 修改完成！！！"));
        QVERIFY(m_db->CheckLogin(QStringLiteral("op"), QStringLiteral("changed"), level));
    } else {
        QCOMPARE(WindowDriver::statusLabel(&manager)->text(), QString::fromUtf8("op 已删除！"));
        QVERIFY(!m_db->GetUserList().contains(QStringLiteral("op")));
    }
    QVERIFY(!m_db->GetUserList().contains(QStringLiteral("intruder")));
}

void TestFaultsRuntime::addNeverReplacesAnAccount_data()
{
    QTest::addColumn<bool>("namesUnreadable");
    QTest::newRow("name taken while the editor is open") << false;
    QTest::newRow("names unreadable when the editor opened") << true;
}

// The editor checks a new name against the names read as it opened. When
// that list is stale, or empty because another program held the file, the
// add still must not replace the account of that name.
void TestFaultsRuntime::addNeverReplacesAnAccount()
{
    QFETCH(bool, namesUnreadable);
    openStore();
    QUserManagerDlg manager(m_db.get());
    manager.SetLoginUser(QStringLiteral("root"), 9);
    manager.UpdateUserTable();
    manager.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    manager.show();
    WindowDriver::statusLabel(&manager)->setText(QStringLiteral("earlier"));

    WriteLock lock(true, QStringLiteral("EXCLUSIVE"));
    if (namesUnreadable) {
        const QString lockError = lock.acquire(kDbFile);
        QVERIFY2(lockError.isEmpty(), qPrintable(lockError));
        QVERIFY(m_db->GetUserList().isEmpty());
    }
    const QString taken = namesUnreadable ? QStringLiteral("root") : QStringLiteral("late");
    bool meanwhile = false;
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        if (namesUnreadable) {
            meanwhile = lock.release();
        } else {
            QUserDB other((QString()));
            meanwhile = other.InitTable() && other.AddUser(taken, QStringLiteral("latepw"), 4);
        }
        WindowDriver::fillEditor(dialog, taken, QStringLiteral("mine"));
    });
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(manager.findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    QVERIFY(meanwhile);
    QCOMPARE(answerer.lastBox().text, kNotSaved);
    QCOMPARE(WindowDriver::statusLabel(&manager)->text(), QStringLiteral("earlier"));

    int level = 0;
    QVERIFY(!m_db->CheckLogin(taken, QStringLiteral("mine"), level));
    QVERIFY(m_db->CheckLogin(
        taken, namesUnreadable ? QStringLiteral("rootpw") : QStringLiteral("latepw"), level));
    QCOMPARE(level, namesUnreadable ? 9 : 4);
}

void TestFaultsRuntime::loginWorksWhileAnotherWriterHoldsTheFile_data()
{
    QTest::addColumn<bool>("otherProcess");
    QTest::newRow("connection in this process") << false;
    QTest::newRow("sqlite3 process") << true;
}

// A reserved lock leaves reading free: the login succeeds, and the rewrite
// of a weak stored value waits for a later login.
void TestFaultsRuntime::loginWorksWhileAnotherWriterHoldsTheFile()
{
    QFETCH(bool, otherProcess);
    if (isPostgres() && otherProcess)
        QSKIP("SQLite only: the sqlite3 program");
    openStore();
    const QByteArray salt = PasswordHash::newSalt();
    {
        QSqlQuery query(StoreTestAccess::connection(*m_db));
        QVERIFY(query.prepare(
            QStringLiteral("UPDATE \"user\" SET salt = ?, password = ? WHERE id = 'op'")));
        query.addBindValue(salt);
        query.addBindValue(PasswordHash::hash("oppw", salt, 500));
        QVERIFY(query.exec());
    }
    const QStringList rowsBefore = storedRows(kDbFile);
    QLoginDlg login(m_db.get());
    QSignalSpy logins(&login, SIGNAL(sgLogin(QString, int)));
    login.SetUserList(m_db->GetUserList());
    login.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    WriteLock lock(otherProcess, QStringLiteral("IMMEDIATE"));
    const QString lockError = lock.acquire(kDbFile);
    QVERIFY2(lockError.isEmpty(), qPrintable(lockError));
    {
        ModalAnswerer answerer;
        login.show();
        WindowDriver::submitLogin(&login, QStringLiteral("op"), QStringLiteral("oppw"));
        QVERIFY(answerer.boxes().isEmpty());
    }
    QCOMPARE(logins.count(), 1);
    QCOMPARE(logins.at(0), QVariantList({QStringLiteral("op"), 4}));
    QVERIFY(lock.release());
    QCOMPARE(storedRows(kDbFile), rowsBefore);

    login.show();
    WindowDriver::submitLogin(&login, QStringLiteral("op"), QStringLiteral("oppw"));
    QCOMPARE(logins.count(), 2);
    QVERIFY(storedRows(kDbFile) != rowsBefore);
}

void TestFaultsRuntime::unreadableStoreIsNotAWrongPassword_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("exclusive lock in this process") << "lock";
    QTest::newRow("exclusive lock held by sqlite3") << "sqlite3 lock";
    QTest::newRow("table dropped behind the store's back") << "dropped";
}

// A login that cannot read the store says so; it is not a wrong password.
// The store here waits 100 ms for a lock instead of 5 s.
void TestFaultsRuntime::unreadableStoreIsNotAWrongPassword()
{
    QFETCH(QString, fault);
    if (isPostgres() && fault == QLatin1String("sqlite3 lock"))
        QSKIP("SQLite only: the sqlite3 program");
    openStore();
    QLoginDlg login(m_db.get());
    QSignalSpy logins(&login, SIGNAL(sgLogin(QString, int)));
    login.SetUserList(m_db->GetUserList());
    login.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    login.show();

    WriteLock lock(fault == QLatin1String("sqlite3 lock"), QStringLiteral("EXCLUSIVE"));
    if (fault == QLatin1String("dropped")) {
        QVERIFY(sideOn(kDbFile)->exec(QStringLiteral("DROP TABLE \"user\"")));
    } else {
        const QString lockError = lock.acquire(kDbFile);
        QVERIFY2(lockError.isEmpty(), qPrintable(lockError));
    }

    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    WindowDriver::submitLogin(&login, QStringLiteral("op"), QStringLiteral("oppw"));
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.lastBox().title, kTitle);
    QCOMPARE(answerer.lastBox().text, unreadable());
    QCOMPARE(answerer.lastBox().icon, QMessageBox::Information);
    QCOMPARE(answerer.lastBox().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(logins.count(), 0);
    QVERIFY(login.isVisible());
    QCOMPARE(login.findChild<QComboBox *>(QStringLiteral("login_UserName"))->currentText(),
             QStringLiteral("op"));
    QCOMPARE(login.findChild<QLineEdit *>(QStringLiteral("login_Passwd"))->text(),
             QStringLiteral("oppw"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // Once the other program lets go, the same login goes through.
    if (fault != QLatin1String("dropped")) {
        QVERIFY(lock.release());
        QTest::mouseClick(login.findChild<QPushButton *>(QStringLiteral("login_OKpb")),
                          Qt::LeftButton);
        QCOMPARE(logins.count(), 1);
        QVERIFY(answerer.boxes().size() == 1);
    }
}

namespace {

// Records the override cursor each time the store is kept waiting, and
// gives up at once.
int recordCursorAndGiveUp(void *context, int)
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    static_cast<QList<int> *>(context)->append(cursor ? int(cursor->shape()) : -1);
    return 0;
}

} // namespace

// While a login waits for the store the cursor says so; the refusal box and
// the host's report come with the normal cursor again.
void TestFaultsRuntime::waitCursorWhileALoginWaits()
{
    USERCTRL_SQLITE_ONLY(*m_database, "SQLite's busy handler");
    openStore();
    QList<int> cursorsWhileWaiting;
    QVERIFY(StoreTestAccess::setBusyHandler(*m_db, recordCursorAndGiveUp, &cursorsWhileWaiting));
    QLoginDlg login(m_db.get());
    login.SetUserList(m_db->GetUserList());
    login.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    login.show();
    WriteLock lock(false, QStringLiteral("EXCLUSIVE"));
    const QString lockError = lock.acquire(kDbFile);
    QVERIFY2(lockError.isEmpty(), qPrintable(lockError));

    bool overriddenDuringBox = true;
    ModalAnswerer answerer;
    answerer.handleBox([&](QMessageBox *box) {
        overriddenDuringBox = QGuiApplication::overrideCursor() != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    WindowDriver::submitLogin(&login, QStringLiteral("op"), QStringLiteral("oppw"));
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().text, unreadable());
    QVERIFY(!cursorsWhileWaiting.isEmpty());
    QCOMPARE(cursorsWhileWaiting.count(int(Qt::WaitCursor)), cursorsWhileWaiting.size());
    QVERIFY(!overriddenDuringBox);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    QVERIFY(lock.release());
    bool overriddenDuringReport = true;
    connect(&login, &QLoginDlg::sgLogin, this,
            [&] { overriddenDuringReport = QGuiApplication::overrideCursor() != nullptr; });
    QTest::mouseClick(login.findChild<QPushButton *>(QStringLiteral("login_OKpb")), Qt::LeftButton);
    QVERIFY(!overriddenDuringReport);
    QVERIFY(!login.isVisible());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// Through the controller, with the driver's real busy time-out: the add
// waits for the other program, gives up, reports it, and works afterwards.
void TestFaultsRuntime::defaultBusyTimeoutGivesUpAndReports()
{
    QWidget host;
    Controller ctrl(UserCtrlCreate());
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
    ctrl->ShowUserManager(&host);
    auto *manager = host.findChild<QUserManagerDlg *>();
    QVERIFY(manager && manager->isVisible());
    const QStringList rowsBefore = storedRows(kDbFile);

    WriteLock lock(true, QStringLiteral("IMMEDIATE"));
    const QString lockError = lock.acquire(kDbFile);
    QVERIFY2(lockError.isEmpty(), qPrintable(lockError));
    QElapsedTimer waited;
    waited.start();
    const Outcome outcome = perform(manager, QStringLiteral("add"), true);
    qInfo("the locked add gave up after %lld ms", waited.elapsed());
    QVERIFY(outcome.asExpected);
    QCOMPARE(outcome.boxes.size(), 1);
    QCOMPARE(outcome.boxes.last().text, kNotSaved);
    QVERIFY(WindowDriver::statusLabel(manager)->text().isEmpty());
    QVERIFY(lock.release());
    QCOMPARE(storedRows(kDbFile), rowsBefore);

    QVERIFY(perform(manager, QStringLiteral("add"), false).asExpected);
    QCOMPARE(WindowDriver::statusLabel(manager)->text(), QString::fromUtf8("fresh 添加完成！！！"));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "fresh"}));
}

// Each controller reads the file afresh when its windows are shown.
void TestFaultsRuntime::twoControllersSeeEachOthersChanges()
{
    QWidget hostA;
    QWidget hostB;
    Controller a(UserCtrlCreate());
    Controller b(UserCtrlCreate());
    for (const auto &pair : {qMakePair(a.get(), &hostA), qMakePair(b.get(), &hostB)}) {
        pair.first->ShowLogin(pair.second);
        WindowDriver::submitLogin(pair.second->findChild<QLoginDlg *>(), QStringLiteral("root"),
                                  UserSettings::initialRootPassword());
        QCOMPARE(pair.first->GetCurrentUser(), QStringLiteral("root"));
    }

    a->ShowUserManager(&hostA);
    auto *managerA = hostA.findChild<QUserManagerDlg *>();
    QCOMPARE(WindowDriver::listedNames(managerA), QStringList({"root"}));
    QVERIFY(perform(managerA, QStringLiteral("add"), false).asExpected);
    QCOMPARE(WindowDriver::listedNames(managerA), QStringList({"root", "fresh"}));
    managerA->hide();

    b->ShowUserManager(&hostB);
    auto *managerB = hostB.findChild<QUserManagerDlg *>();
    QCOMPARE(WindowDriver::listedNames(managerB), QStringList({"root", "fresh"}));
    WindowDriver::chooseAccount(managerB, QStringLiteral("fresh"));
    {
        ModalAnswerer answerer;
        answerer.answerBox(QMessageBox::Ok);
        QTest::mouseClick(managerB->findChild<QPushButton *>(QStringLiteral("m_pbDelUser")),
                          Qt::LeftButton);
        QVERIFY(answerer.allAnswered());
    }
    QCOMPARE(WindowDriver::listedNames(managerB), QStringList({"root"}));
    managerB->hide();

    // A's login window offers what B left, and the deleted account is gone.
    a->ShowLogin(&hostA);
    auto *loginA = hostA.findChild<QLoginDlg *>();
    QCOMPARE(loginA->findChild<QComboBox *>(QStringLiteral("login_UserName"))->count(), 0);
    {
        ModalAnswerer answerer;
        answerer.answerBox(QMessageBox::Ok);
        WindowDriver::submitLogin(loginA, QStringLiteral("fresh"), QStringLiteral("freshpw"));
        QVERIFY(answerer.allAnswered());
        QCOMPARE(answerer.lastBox().text,
                 QStringLiteral("<html><body><p><span style = color:#ff0000;>") +
                     QString::fromUtf8("密码错误！！！") +
                     QStringLiteral("</span></p></body></html>"));
    }
    loginA->hide();
    a->ShowUserManager(&hostA);
    QCOMPARE(WindowDriver::listedNames(managerA), QStringList({"root"}));
}

void TestFaultsRuntime::parentsDestroyedAroundTheController_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<bool>("shown");
    // L: the login window's parent is destroyed, M: the manager's, P: the
    // one parent of both, C: UserCtrlDelete.
    QTest::addColumn<QString>("steps");
    for (const bool shown : {true, false}) {
        const char *state = shown ? "shown" : "hidden";
        for (const char *steps : {"LC", "CL"})
            QTest::addRow("login %s, %s", state, steps) << "login" << shown << steps;
        for (const char *steps : {"MC", "CM"})
            QTest::addRow("manager %s, %s", state, steps) << "manager" << shown << steps;
        for (const char *steps : {"LMC", "MLC", "LCM", "MCL", "CLM", "CML"})
            QTest::addRow("both %s, %s", state, steps) << "both" << shown << steps;
        for (const char *steps : {"PC", "CP"})
            QTest::addRow("both %s on one parent, %s", state, steps)
                << "one parent" << shown << steps;
    }
}

// Whatever the host destroys first, every window goes exactly once.
void TestFaultsRuntime::parentsDestroyedAroundTheController()
{
    QFETCH(QString, windows);
    QFETCH(bool, shown);
    QFETCH(QString, steps);

    IUserCtrl *ctrl = UserCtrlCreate();
    QPointer<QWidget> loginParent;
    QPointer<QWidget> managerParent;
    if (windows != QLatin1String("manager")) {
        loginParent = new QWidget;
        loginParent->show();
        ctrl->ShowLogin(loginParent);
        QVERIFY(WindowDriver::all<QLoginDlg>().size() == 1 &&
                WindowDriver::all<QLoginDlg>().constFirst()->isVisible());
        if (!shown)
            WindowDriver::all<QLoginDlg>().constFirst()->hide();
    }
    if (windows != QLatin1String("login")) {
        managerParent = windows == QLatin1String("one parent") ? loginParent.data() : new QWidget;
        managerParent->show();
        ctrl->ShowUserManager(managerParent);
        QVERIFY(WindowDriver::all<QUserManagerDlg>().size() == 1 &&
                WindowDriver::all<QUserManagerDlg>().constFirst()->isVisible());
        if (!shown)
            WindowDriver::all<QUserManagerDlg>().constFirst()->hide();
    }

    for (const QChar step : steps) {
        if (step == QLatin1Char('L') || step == QLatin1Char('P')) {
            delete loginParent.data();
            QVERIFY(WindowDriver::all<QLoginDlg>().isEmpty());
        }
        if (step == QLatin1Char('M') || step == QLatin1Char('P')) {
            delete managerParent.data();
            QVERIFY(WindowDriver::all<QUserManagerDlg>().isEmpty());
        }
        if (step == QLatin1Char('C')) {
            UserCtrlDelete(ctrl);
            ctrl = nullptr;
            QVERIFY(WindowDriver::all<QLoginDlg>().isEmpty());
            QVERIFY(WindowDriver::all<QUserManagerDlg>().isEmpty());
            for (const QPointer<QWidget> &parent : {loginParent, managerParent}) {
                if (parent)
                    QVERIFY(parent->findChildren<QDialog *>().isEmpty());
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QVERIFY(!ctrl && !loginParent && !managerParent);
}

void TestFaultsRuntime::parentDestroyedWhileADialogIsOpen_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("loggedIn");
    // What is open when the host destroys the parent: a message box, or the
    // editor, or a message box of the editor.
    QTest::addColumn<QString>("open");

    QTest::newRow("login window, refusal box") << "login" << false << "box";
    QTest::newRow("manager, refusal box") << "add" << false << "box";
    QTest::newRow("manager, delete confirmation") << "delete" << true << "box";
    QTest::newRow("manager, editor") << "add" << true << "editor";
    QTest::newRow("manager, editor's refusal box") << "add" << true << "editor box";
    QTest::newRow("manager, editor modifying") << "modify" << true << "editor";
}

// A host may destroy its widgets from a timer while a window of ours runs a
// nested modal loop; the dialog goes with them and nothing is freed twice.
void TestFaultsRuntime::parentDestroyedWhileADialogIsOpen()
{
    QFETCH(QString, window);
    QFETCH(bool, loggedIn);
    QFETCH(QString, open);

    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
        QVERIFY(db.AddUser(QStringLiteral("op"), QStringLiteral("oppw"), 4));
    }
    Controller ctrl(UserCtrlCreate());
    QPointer<QWidget> host = new QWidget;
    host->show();
    if (loggedIn) {
        ctrl->ShowLogin(host);
        WindowDriver::submitLogin(WindowDriver::all<QLoginDlg>().constFirst(),
                                  QStringLiteral("root"), QStringLiteral("rootpw"));
        QCOMPARE(ctrl->GetLoginState(), 0);
    }

    // Polls for the dialog to come up; clicks the editor's OK first where its
    // own box is wanted; then destroys the host.
    bool editorPrompted = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!host || !modal)
            return;
        if (open == QLatin1String("editor box") && !editorPrompted &&
            modal->inherits("QUserAddNew")) {
            editorPrompted = true;
            QTimer::singleShot(0, modal, [modal] {
                modal->findChild<QPushButton *>(QStringLiteral("m_pbOK"))->click();
            });
            return;
        }
        const bool wanted = open == QLatin1String("editor") ? modal->inherits("QUserAddNew")
                                                            : modal->inherits("QMessageBox");
        if (wanted)
            delete host.data();
    });
    poll.start(10);

    if (window == QLatin1String("login")) {
        ctrl->ShowLogin(host);
        WindowDriver::submitLogin(WindowDriver::all<QLoginDlg>().constFirst(),
                                  QStringLiteral("root"), QStringLiteral("wrong"));
    } else {
        ctrl->ShowUserManager(host);
        QUserManagerDlg *manager = WindowDriver::all<QUserManagerDlg>().constFirst();
        if (window != QLatin1String("add"))
            WindowDriver::chooseAccount(manager, QStringLiteral("op"));
        const char *button = window == QLatin1String("add")      ? "m_pbAddUser"
                             : window == QLatin1String("delete") ? "m_pbDelUser"
                                                                 : "m_pbModifyUser";
        QTest::mouseClick(manager->findChild<QPushButton *>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }
    poll.stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!host);
    if (window == QLatin1String("login"))
        QVERIFY(WindowDriver::all<QLoginDlg>().isEmpty());
    else
        QVERIFY(WindowDriver::all<QUserManagerDlg>().isEmpty());
    // Nothing was written, and the controller goes on with fresh windows.
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"root", "op"}));
    ctrl->ShowLogin(nullptr);
    QCOMPARE(WindowDriver::all<QLoginDlg>().size(), 1);
    ctrl->ShowUserManager(nullptr);
    QCOMPARE(WindowDriver::all<QUserManagerDlg>().size(), 1);
}

void TestFaultsRuntime::hostActsInsideItsLoginSlot_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("deletes the login window's parent") << "delete parent";
    QTest::newRow("deletes the parent of both windows") << "delete parent, manager shown";
    QTest::newRow("logs out") << "logout";
    QTest::newRow("shows the user manager") << "show manager";
    QTest::newRow("shows the login window again") << "show login";
}

// A host reacts to the login inside its slot for sgCurrentUserInfo, which
// runs in the middle of the login window's click: it closes the start screen
// that parents the login window, logs out at once, or opens the manager.
// The login completes, nothing touches a dead window, and the controller
// goes on with fresh windows.
void TestFaultsRuntime::hostActsInsideItsLoginSlot()
{
    QFETCH(QString, action);
    openStore();
    m_db.reset();
    Controller ctrl(UserCtrlCreate());
    QPointer<QWidget> startScreen = new QWidget;
    startScreen->show();
    if (action == QLatin1String("delete parent, manager shown"))
        ctrl->ShowUserManager(startScreen);
    ctrl->ShowLogin(startScreen);
    QPointer<QLoginDlg> login = startScreen->findChild<QLoginDlg *>();
    QVERIFY(login);

    QList<QVariantList> reported;
    connect(ctrl.get(), &IUserCtrl::sgCurrentUserInfo, this,
            [&](const QString &name, int level, int state) {
                reported.append({name, level, state});
                if (reported.size() > 1)
                    return; // the nested report of a logout
                if (action.startsWith(QLatin1String("delete parent")))
                    delete startScreen.data();
                else if (action == QLatin1String("logout"))
                    ctrl->Logout();
                else if (action == QLatin1String("show manager"))
                    ctrl->ShowUserManager(startScreen);
                else if (action == QLatin1String("show login"))
                    ctrl->ShowLogin(startScreen);
            });
    WindowDriver::submitLogin(login, QStringLiteral("root"), QStringLiteral("rootpw"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(reported.value(0), QVariantList({QStringLiteral("root"), 9, 0}));
    if (action == QLatin1String("logout")) {
        QCOMPARE(reported.size(), 2);
        QCOMPARE(reported.value(1), QVariantList({QString(), 0, 1}));
        QCOMPARE(ctrl->GetLoginState(), 1);
    } else {
        QCOMPARE(reported.size(), 1);
        QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
        QCOMPARE(ctrl->GetLoginState(), 0);
    }
    if (action.startsWith(QLatin1String("delete parent"))) {
        QVERIFY(!startScreen && !login);
        QVERIFY(WindowDriver::all<QLoginDlg>().isEmpty());
        QCOMPARE(WindowDriver::all<QUserManagerDlg>().isEmpty(), action.endsWith("manager shown"));
    } else {
        QVERIFY(login);
        // A login window the host asked for again stays up for it.
        QCOMPARE(login->isVisible(), action == QLatin1String("show login"));
    }
    if (action == QLatin1String("show manager")) {
        QUserManagerDlg *manager = WindowDriver::first<QUserManagerDlg>();
        QVERIFY(manager && manager->isVisible());
        QCOMPARE(WindowDriver::userLabel(manager)->text(), QStringLiteral("root"));
        QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "op"}));
    }

    // The next showing works on a live window that logs in as before.
    reported.clear();
    ctrl->ShowLogin(nullptr);
    QCOMPARE(WindowDriver::all<QLoginDlg>().size(), 1);
    QLoginDlg *next = WindowDriver::first<QLoginDlg>();
    QVERIFY(next->isVisible());
    action.clear(); // the slot only records from here on
    WindowDriver::submitLogin(next, QStringLiteral("op"), QStringLiteral("oppw"));
    QCOMPARE(reported, QList<QVariantList>({{QStringLiteral("op"), 4, 0}}));
    QVERIFY(!next->isVisible());
    delete startScreen.data();
}

// Creating and deleting a controller leaves no descriptor and no widget
// behind; the sanitizer build's leak check covers memory.
void TestFaultsRuntime::repeatedCreateDeleteKeepsDescriptors()
{
    const auto cycle = [] {
        IUserCtrl *ctrl = UserCtrlCreate();
        ctrl->ShowLogin(nullptr);
        ctrl->ShowUserManager(nullptr);
        UserCtrlDelete(ctrl);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    g_previousHandler = qInstallMessageHandler(dropOffscreenNoise);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
    // The first rounds create the file and load what Qt loads once.
    for (int i = 0; i < 20; ++i)
        cycle();
    const int descriptors = openDescriptors();
    const int widgets = QApplication::allWidgets().size();

    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < USERCTRL_CREATE_DELETE_CYCLES; ++i)
        cycle();
    qInfo("%d create/show/delete cycles in %lld ms", USERCTRL_CREATE_DELETE_CYCLES,
          elapsed.elapsed());
    QCOMPARE(openDescriptors(), descriptors);
    QCOMPARE(QApplication::allWidgets().size(), widgets);
    QVERIFY(WindowDriver::all<QLoginDlg>().isEmpty() &&
            WindowDriver::all<QUserManagerDlg>().isEmpty());
}

void TestFaultsRuntime::rewriteAtLoginNeverWaitsForALock_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("writer in this process") << "connection";
    QTest::newRow("writer in a sqlite3 process") << "process";
    QTest::newRow("reader in the middle of a transaction") << "reader";
}

// The rewrite of a weak stored value is a bonus of the login: while another
// program holds a lock it gives up at once instead of freezing the login
// window for the driver's 5 s busy time-out, and the store keeps that
// time-out for everything else.
void TestFaultsRuntime::rewriteAtLoginNeverWaitsForALock()
{
    QFETCH(QString, holder);
    if (isPostgres() && holder == QLatin1String("process"))
        QSKIP("SQLite only: the sqlite3 program");
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    const QByteArray salt = PasswordHash::newSalt();
    {
        QSqlQuery query(StoreTestAccess::connection(db));
        QVERIFY(query.prepare(QStringLiteral(
            "INSERT INTO \"user\"(id, salt, password, level) VALUES('op', ?, ?, 4)")));
        query.addBindValue(salt);
        query.addBindValue(PasswordHash::hash("oppw", salt, 500));
        QVERIFY(query.exec());
    }
    const QStringList rowsBefore = storedRows(kDbFile);

    WriteLock lock(holder == QLatin1String("process"), QStringLiteral("IMMEDIATE"));
    const auto readerConnection = sideOn(kDbFile);
    SideConnection &reader = *readerConnection;
    if (holder == QLatin1String("reader")) {
        QVERIFY(reader.exec(QStringLiteral("BEGIN")));
        QVERIFY(reader.exec(QStringLiteral("SELECT count(*) FROM \"user\"")));
    } else {
        const QString lockError = lock.acquire(kDbFile);
        QVERIFY2(lockError.isEmpty(), qPrintable(lockError));
    }
    QElapsedTimer elapsed;
    elapsed.start();
    int level = 0;
    QVERIFY(db.CheckLogin(QStringLiteral("op"), QStringLiteral("oppw"), level));
    QVERIFY2(elapsed.elapsed() < 2500, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(level, 4);
    QVERIFY(lock.release());
    QVERIFY(reader.exec(QStringLiteral("ROLLBACK")) || holder != QLatin1String("reader"));
    // A server's reader holds no lock that a write waits for: the value was
    // rewritten at once.
    if (isPostgres() && holder == QLatin1String("reader"))
        QVERIFY(storedRows(kDbFile) != rowsBefore);
    else
        QCOMPARE(storedRows(kDbFile), rowsBefore);

    QSqlQuery timeout(StoreTestAccess::connection(db));
    QVERIFY(timeout.exec(isPostgres() ? QStringLiteral("SHOW lock_timeout")
                                      : QStringLiteral("PRAGMA busy_timeout")) &&
            timeout.next());
    QCOMPARE(timeout.value(0).toString(),
             isPostgres() ? QStringLiteral("5s") : QStringLiteral("5000"));
    timeout.finish();
    // Nothing was left locked, and the next login rewrites the value.
    QUserDB other((QString()));
    if (!isPostgres())
        other.setConnectOptions(kShortBusyTimeout);
    QVERIFY(other.InitTable());
    QVERIFY(shortenWaits(other));
    QVERIFY(other.AddUser(QStringLiteral("late"), QStringLiteral("latepw"), 4));
    QVERIFY(db.CheckLogin(QStringLiteral("op"), QStringLiteral("oppw"), level));
    QVERIFY(storedRows(kDbFile).filter(QStringLiteral("|op|")).constFirst() !=
            rowsBefore.filter(QStringLiteral("|op|")).constFirst());
}

void TestFaultsRuntime::storeNotReadyAtStartHeals_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("healedBy");
    QTest::newRow("locked at start, healed by ShowLogin") << "locked"
                                                          << "ShowLogin";
    QTest::newRow("being restored at start, healed by the login attempt") << "restored"
                                                                          << "login";
    QTest::newRow("being restored at start, healed by ShowUserManager") << "restored"
                                                                        << "ShowUserManager";
    QTest::newRow("unusable file removed, healed by ShowLogin") << "removed"
                                                                << "ShowLogin";
}

// A store that cannot be prepared while the host calls UserCtrlCreate (a
// lock held longer than the busy time-out, a file still being restored, a
// broken file that the deployer then removes) is prepared again when a
// window needs it, so the plug-in works once the cause is gone.
void TestFaultsRuntime::storeNotReadyAtStartHeals()
{
    QFETCH(QString, cause);
    QFETCH(QString, healedBy);
    if (isPostgres() && cause != QLatin1String("locked"))
        QSKIP("SQLite only: a file restored or removed; tst_stations stops a server instead");
    const auto writeAccounts = [](const QString &file) {
        QUserDB db((QString()));
        if (!onServer())
            db.setDatabaseName(file);
        return db.InitTable() && db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9) &&
               db.AddUser(QStringLiteral("op"), QStringLiteral("oppw"), 4);
    };
    const auto writeGarbage = [] {
        QFile file(kDbFile);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'g')) == 4096;
    };

    WriteLock lock(true, QStringLiteral("EXCLUSIVE"));
    if (cause == QLatin1String("locked")) {
        QVERIFY(writeAccounts(kDbFile));
        const QString lockError = lock.acquire(kDbFile);
        QVERIFY2(lockError.isEmpty(), qPrintable(lockError));
    } else {
        QVERIFY(writeGarbage());
    }
    QWidget host;
    Controller ctrl(UserCtrlCreate());
    QSignalSpy changes(ctrl.get(), SIGNAL(sgCurrentUserInfo(QString, int, int)));
    if (healedBy == QLatin1String("login"))
        ctrl->ShowLogin(&host);

    if (cause == QLatin1String("locked")) {
        QVERIFY(lock.release());
    } else if (cause == QLatin1String("restored")) {
        QVERIFY(writeAccounts(QStringLiteral("restored.db")));
        QVERIFY(QFile::remove(kDbFile));
        QVERIFY(QFile::rename(QStringLiteral("restored.db"), kDbFile));
    } else {
        QVERIFY(QFile::remove(kDbFile));
    }

    if (healedBy == QLatin1String("ShowUserManager")) {
        ctrl->ShowUserManager(&host);
        auto *manager = host.findChild<QUserManagerDlg *>();
        QVERIFY(manager && manager->isVisible());
        ModalAnswerer answerer;
        answerer.answerBox(QMessageBox::Ok);
        QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                          Qt::LeftButton);
        QVERIFY(answerer.allAnswered());
        // The store is there; what stops the action now is that nobody is logged in.
        QCOMPARE(answerer.lastBox().text, QString::fromUtf8("你还没登录，请登录或请联系管理员！"));
        return;
    }
    if (healedBy == QLatin1String("ShowLogin"))
        ctrl->ShowLogin(&host);
    auto *login = host.findChild<QLoginDlg *>();
    QVERIFY(login && login->isVisible());
    QComboBox *names = login->findChild<QComboBox *>(QStringLiteral("login_UserName"));
    QCOMPARE(names->count(),
             cause == QLatin1String("removed") || healedBy == QLatin1String("login") ? 0 : 1);

    const bool seeded = cause == QLatin1String("removed");
    {
        ModalAnswerer answerer;
        WindowDriver::submitLogin(login, seeded ? QStringLiteral("root") : QStringLiteral("op"),
                                  seeded ? UserSettings::initialRootPassword()
                                         : QStringLiteral("oppw"));
        QVERIFY(answerer.boxes().isEmpty());
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(1).toInt(), seeded ? 9 : 4);
}

USERCTRL_TEST_MAIN(TestFaultsRuntime)
#include "tst_faults_runtime.moc"
