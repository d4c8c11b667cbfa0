// The account policies as a person at the station meets them: the lock
// message in the login window, the editor's length rule, the change of the
// initial root password, the idle logout, the actor of the audit trail, and
// with every policy off the windows as they were.

#include "auditlog.h"
#include "modalanswerer.h"
#include "qlogindlg.h"
#include "quseraddnew.h"
#include "quserctrl.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "sideconnection.h"
#include "storetestaccess.h"
#include "testdirectory.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

#include <memory>

namespace {

const QString kTitle = QString::fromUtf8("错误警告");
// The box texts are compared in full, markup included, so a change of wording or colour in the
// windows has to be made here as well.
const QString kWrongPassword = QString::fromUtf8(
    "<html><body><p><span style = color:#ff0000;>密码错误！！！</span></p></body></html>");
const QString kLockedTemplate =
    QString::fromUtf8("<html><body><p><span style = color:#ff0000;>登录失败次数过多，请 %1 "
                      "秒后重试！！！</span></p></body></html>");
const QString kTooShort = QString::fromUtf8("密码长度不能少于 %1 个字符！");
const QString kUnchanged = QString::fromUtf8("新密码不能与初始密码相同，请输入新的密码！");
const QString kChangeTitle = QString::fromUtf8("修改初始密码");
const QString kNobody = QString::fromUtf8("未登录");

// The injected clock starts here.
QDateTime startTime()
{
    // A fixed moment in UTC: no daylight saving shift can stretch or shorten the waits added to
    // it.
    return QDateTime(QDate(2026, 12, 23), QTime(8, 0), Qt::UTC);
}

// Settings a case may change; each case starts from the compiled-in ones.
const char *const kPolicySettings[] = {
    "USERCTRL_LOGIN_FAILURE_LIMIT",
    "USERCTRL_LOGIN_LOCK_SECONDS",
    "USERCTRL_AUDIT",
    "USERCTRL_IDLE_LOGOUT_SECONDS",
    "USERCTRL_MIN_PASSWORD_LENGTH",
    "USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE",
};

// Fills the accounts file through a store of its own, which is gone before the case goes on.
// {"op", 4} gives op the password "op-Pass-1" and level 4. A failing QVERIFY here marks the case
// as failed but returns from this helper only, not from its caller.
void writeAccounts(const QList<std::pair<QString, int>> &accounts)
{
    // The extra parentheses keep this from being parsed as the declaration of a function named db.
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    for (const auto &account : accounts)
        QVERIFY(
            db.AddUser(account.first, account.first + QStringLiteral("-Pass-1"), account.second));
}

// Has to build the same text as writeAccounts() does, or the cases would log in with a password
// that was not stored.
QString passwordOf(const QString &name)
{
    return name + QStringLiteral("-Pass-1");
}

// The audit rows as "actor|event|subject|detail", NULL shown as such.
QStringList auditRows()
{
    // Reads the file over a connection separate from the store under test, so it sees what was
    // really written. Rows come in the order of seq, so the newest is last. A login by nobody in
    // particular reads "NULL|login|root|level=9".
    QStringList rows;
    const SideConnection side(QUserDB::kFileName);
    QSqlQuery query(side.db());
    query.exec(QStringLiteral("SELECT actor, event, subject, detail FROM audit_log ORDER BY seq"));
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < 4; ++i)
            fields << (query.value(i).isNull() ? QStringLiteral("NULL")
                                               : query.value(i).toString());
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList tables()
{
    // Leaves out the tables SQLite keeps for itself, such as sqlite_sequence, so the list holds
    // just what the program created.
    const SideConnection side(QUserDB::kFileName);
    QSqlQuery query(side.db());
    QStringList names;
    query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%' ORDER BY name"));
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// Asks a newly opened store, so the answer comes from the file and not from anything a window
// still holds. Cases read the end of the audit trail after calling this and count on it adding no
// row there. The level is fetched because the call needs it, and is then dropped.
bool verifies(const QString &name, const QString &password)
{
    QUserDB db((QString()));
    int level = 0;
    return db.InitTable() &&
           db.VerifyPassword(name, password, level) == QUserDB::LoginResult::Accepted;
}

// Looks the watcher up by object name, which keeps its type out of this test. A null result means
// that the controller made none, and the cases for the switched-off policy rest on that.
QObject *idleWatcherOf(QObject &ctrl)
{
    return ctrl.findChild<QObject *>(QStringLiteral("userctrl_idle_watcher"));
}

} // namespace

// QtTest calls initTestCase() once, and init() and cleanup() around each case, for a table-driven
// case around each of its rows. A row therefore starts without accounts, failures or audit entries
// from the row before.
class TestPolicies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginWindowShowsTheLock_data();
    void loginWindowShowsTheLock();
    void lockHoldsAcrossTwoControllers();
    void editorRefusesAShortPassword_data();
    void editorRefusesAShortPassword();
    void initialPasswordMustBeReplaced_data();
    void initialPasswordMustBeReplaced();
    void initialPasswordChangeCancelled();
    void initialPasswordIsNoNewPassword();
    void initialPasswordThatCannotBeSaved();
    void idleLogoutAfterNoInput();
    void idleLogoutClosesTheManagerWithoutSaving();
    void idleLogoutOffHasNoWatcher();
    void auditNamesTheLoggedInUser();
    void everyPolicyOffIsTheOldBehaviour();

private:
    // Held by pointer so that init() can make a new directory per case. cleanup() drops it after
    // the case's own stores and windows, being locals of the test function, are gone.
    std::unique_ptr<TestDirectory> m_dir;
};

void TestPolicies::initTestCase()
{
    // A low count keeps a password check cheap; some cases submit a hundred or more logins. It is
    // not in kPolicySettings, so it stays set for the whole run.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestPolicies::init()
{
    // Cleared before the case as well as after it, since the variables may be set in the
    // environment the tests are started from.
    for (const char *setting : kPolicySettings)
        qunsetenv(setting);
    m_dir.reset(new TestDirectory);
    // When a check fails in init(), QtTest skips the case itself, so nothing is written outside a
    // usable directory.
    QVERIFY(m_dir->isValid());
}

void TestPolicies::cleanup()
{
    // A check that fails in mid-case returns early and can leave a modal window open, which would
    // block input to the windows of the next case.
    ModalAnswerer::closeStrayModals();
    m_dir.reset();
    for (const char *setting : kPolicySettings)
        qunsetenv(setting);
}

void TestPolicies::loginWindowShowsTheLock_data()
{
    // The limit is text because it goes into the environment as it stands.
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<int>("wrongAttempts");
    QTest::addColumn<qint64>("waitedMs");
    QTest::addColumn<QString>("expected"); // the last box's text; empty: logged in
    QTest::newRow("throttle off: 100 wrong, then the right one logs in")
        << QByteArray("0") << 100 << qint64(0) << QString();
    QTest::newRow("4 wrong: the right one logs in")
        << QByteArray("5") << 4 << qint64(0) << QString();
    // The fifth failure reaches the limit of 5. The 30 seconds are the built-in lock time, as
    // init() has cleared USERCTRL_LOGIN_LOCK_SECONDS.
    QTest::newRow("5 wrong: the right one is refused for 30 s")
        << QByteArray("5") << 5 << qint64(0) << kLockedTemplate.arg(30);
    QTest::newRow("100 wrong: the right one is refused")
        << QByteArray("5") << 100 << qint64(0) << kLockedTemplate.arg(30);
    // 30000 - 29001 leaves 999 ms, which is rounded up to 1. Rounding down would tell the user to
    // wait 0 seconds while still refusing the login.
    QTest::newRow("29.001 s later: 1 s left, never 0")
        << QByteArray("5") << 5 << qint64(29001) << kLockedTemplate.arg(1);
    // The lock has ended at exactly 30000 ms; the boundary belongs to the unlocked side.
    QTest::newRow("30 s later: logs in") << QByteArray("5") << 5 << qint64(30000) << QString();
}

// Wrong passwords in a row lock the name: the login window then refuses even
// the right password with the seconds left, and tells the host nothing.
void TestPolicies::loginWindowShowsTheLock()
{
    QFETCH(QByteArray, limit);
    QFETCH(int, wrongAttempts);
    QFETCH(qint64, waitedMs);
    QFETCH(QString, expected);
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", limit);
    writeAccounts({{QStringLiteral("op"), 4}});
    QUserDB db((QString()));
    QDateTime now = startTime();
    // The lambda refers to the local variable, so moving now forward further down moves the
    // store's time without any waiting.
    db.SetClock([&now] { return now; });
    QVERIFY(db.InitTable());
    QLoginDlg login(&db);
    QSignalSpy logins(&login, SIGNAL(sgLogin(QString, int)));
    login.SetUserList(db.GetUserList());
    // Qt hides a widget when its window flags are set, so this has to come before show().
    login.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    login.show();

    ModalAnswerer answerer;
    for (int i = 0; i < wrongAttempts; ++i) {
        // The answer is arranged before the submit because the message box is modal: the submit
        // does not return until something has closed the box.
        answerer.answerBox();
        WindowDriver::submitLogin(&login, QStringLiteral("op"), QStringLiteral("wrong"));
    }
    QCOMPARE(answerer.boxes().size(), wrongAttempts);
    // Just the first box is compared, because once the name is locked a wrong password need not
    // bring this text any more.
    if (wrongAttempts > 0)
        QCOMPARE(answerer.boxes().first().text, kWrongPassword);
    // The wrong attempts all happened at the same clock time, so the wait counts from the failure
    // that set the lock.
    now = now.addMSecs(waitedMs);
    // An answer is arranged only where a box is due. allAnswered() then catches a box that did not
    // come, and unexpected() one that should not have.
    if (!expected.isEmpty())
        answerer.answerBox();
    WindowDriver::submitLogin(&login, QStringLiteral("op"), passwordOf(QStringLiteral("op")));
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    if (expected.isEmpty()) {
        QCOMPARE(logins.count(), 1);
        QVERIFY(!login.isVisible());
        return;
    }
    // One box per wrong attempt and one for the refused right password, so 5 + 1 = 6 in the basic
    // row.
    QCOMPARE(answerer.boxes().size(), wrongAttempts + 1);
    QCOMPARE(answerer.lastBox().title, kTitle);
    QCOMPARE(answerer.lastBox().icon, QMessageBox::Information);
    QCOMPARE(answerer.lastBox().text, expected);
    QCOMPARE(logins.count(), 0);
    QVERIFY(login.isVisible());
}

// Two controllers on one file share the count: three failures in one and
// two in the other lock the name in both.
void TestPolicies::lockHoldsAcrossTwoControllers()
{
    // The limit is the built-in 5, reached as 3 + 2. No clock is injected here, so the seven
    // attempts run in real time and have to fit into the 30 second lock.
    writeAccounts({{QStringLiteral("op"), 4}});
    QWidget host;
    QUserCtrl first;
    QUserCtrl second;
    QSignalSpy firstLogins(&first, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    QSignalSpy secondLogins(&second, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ModalAnswerer answerer;
    // Makes one login attempt through the given controller and expects it to end in a message box,
    // even with the right password.
    const auto attempt = [&](QUserCtrl &ctrl, const QString &password) {
        ctrl.ShowLogin(&host);
        QLoginDlg *login = nullptr;
        const QList<QLoginDlg *> logins = host.findChildren<QLoginDlg *>();
        // Both controllers put their login window under the same host, so there can be two of
        // them. The visible one belongs to the controller that has just called ShowLogin().
        for (QLoginDlg *each : logins)
            login = each->isVisible() ? each : login;
        answerer.answerBox();
        WindowDriver::submitLogin(login, QStringLiteral("op"), password);
        // Hidden again so that the next attempt finds a single visible login window.
        login->hide();
    };
    for (int i = 0; i < 3; ++i)
        attempt(first, QStringLiteral("wrong"));
    for (int i = 0; i < 2; ++i)
        attempt(second, QStringLiteral("wrong"));
    attempt(second, passwordOf(QStringLiteral("op")));
    attempt(first, passwordOf(QStringLiteral("op")));
    QVERIFY(answerer.allAnswered());
    // 3 + 2 wrong attempts and the right password once in each controller. Boxes 0 to 4 are the
    // wrong ones, 5 is from the second controller and 6 from the first.
    QCOMPARE(answerer.boxes().size(), 7);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(answerer.boxes().at(i).text, kWrongPassword);
    // Compared by a part of the text, because the seconds left depend on how fast the attempts
    // ran.
    QVERIFY(answerer.boxes().at(5).text.contains(QString::fromUtf8("登录失败次数过多")));
    QVERIFY(answerer.boxes().at(6).text.contains(QString::fromUtf8("登录失败次数过多")));
    QCOMPARE(firstLogins.count() + secondLogins.count(), 0);
}

void TestPolicies::editorRefusesAShortPassword_data()
{
    QTest::addColumn<QByteArray>("minimum");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    const QString mismatch = QString::fromUtf8("两次输入的密码不一致，请重新输入密码！");
    // A minimum of 0 turns the rule off, so one character will do.
    QTest::newRow("no rule: one character") << QByteArray("0") << "clerk"
                                            << "x"
                                            << "x" << QString();
    QTest::newRow("7 of 8") << QByteArray("8") << "clerk"
                            << "Short-7"
                            << "Short-7" << kTooShort.arg(8);
    QTest::newRow("8 of 8") << QByteArray("8") << "clerk"
                            << "Eight-8!"
                            << "Eight-8!" << QString();
    // "x" is too short as well in this row and the next two, so the message shown tells which
    // check ran first.
    QTest::newRow("the four checks come first: empty name")
        << QByteArray("8") << ""
        << "x"
        << "x" << QString::fromUtf8("用户名不能为空！");
    QTest::newRow("the four checks come first: taken name")
        << QByteArray("8") << "op"
        << "x"
        << "x" << QString::fromUtf8("该用户已存在，请另起名字！！！！！");
    QTest::newRow("the four checks come first: mismatch") << QByteArray("8") << "clerk"
                                                          << "x"
                                                          << "y" << mismatch;
    // Seven times "e" with a combining accent is 14 code points but 7 characters to the reader.
    // Counting code points would let it pass the minimum of 8.
    QTest::newRow("7 accented letters of 14 code points")
        << QByteArray("8") << "clerk" << QStringLiteral("e\u0301").repeated(7)
        << QStringLiteral("e\u0301").repeated(7) << kTooShort.arg(8);
    // Each emoji takes two UTF-16 units, so QString::size() gives 8 for these 4 characters; they
    // have to be counted as 4.
    QTest::newRow("4 emoji of 8 UTF-16 units")
        << QByteArray("8") << "clerk"
        << QString::fromUcs4(U"\U0001F600\U0001F511\U0001F600\U0001F511")
        << QString::fromUcs4(U"\U0001F600\U0001F511\U0001F600\U0001F511") << kTooShort.arg(8);
    // Eight characters pass, each counting once whatever its length in bytes.
    QTest::newRow("8 Chinese characters")
        << QByteArray("8") << "clerk" << QString::fromUtf8("密码密码密码密码")
        << QString::fromUtf8("密码密码密码密码") << QString();
}

// The rule is the editor's fifth check, after its four.
void TestPolicies::editorRefusesAShortPassword()
{
    QFETCH(QByteArray, minimum);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    qputenv("USERCTRL_MIN_PASSWORD_LENGTH", minimum);
    QWidget parent;
    QUserAddNew editor(&parent);
    editor.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    UserRecord current;
    current.strName = QStringLiteral("root");
    current.nLevel = 9;
    editor.SetCurrentUser(current);
    // "op" is listed as taken, which the row for the taken name relies on.
    editor.SetExistUsers({QStringLiteral("root"), QStringLiteral("op")});
    ModalAnswerer answerer;
    // Runs while exec() below is blocking, so it has to be arranged first. It fills in the fields
    // and presses OK as a user would.
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("m_UserName_lineEdit"))->setText(name);
        dialog->findChild<QLineEdit *>(QStringLiteral("m_Passwd_lineEdit"))->setText(password);
        dialog->findChild<QLineEdit *>(QStringLiteral("m_Passwd2_lineEdit"))->setText(confirmation);
        dialog->findChild<QPushButton *>(QStringLiteral("m_pbOK"))->click();
        // After a refusal the editor stays open, and exec() would not return. Cancel closes it,
        // which is why the refused rows end with Rejected.
        if (dialog->isVisible())
            dialog->findChild<QPushButton *>(QStringLiteral("m_pbCancel"))->click();
    });
    // The warning opens inside the click on OK, while the handler above is still running.
    if (!refusal.isEmpty())
        answerer.answerBox();
    const int result = editor.exec();
    QVERIFY(answerer.allAnswered());
    if (refusal.isEmpty()) {
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(editor.GetUserRecord().strPassword, password);
        QVERIFY(answerer.boxes().isEmpty());
    } else {
        // The single box shows that the checks stop at the first failure and do not report several
        // faults in a row.
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.lastBox().text, refusal);
        QCOMPARE(answerer.lastBox().icon, QMessageBox::Warning);
    }
}

void TestPolicies::initialPasswordMustBeReplaced_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("changesFirst");
    QTest::newRow("rule on, root with the initial password") << QByteArray("on") << "root" << true;
    QTest::newRow("rule off: root logs in at once") << QByteArray("off") << "root" << false;
    // The rule goes by the account and not just by the password: op logs in at once with the very
    // same text.
    QTest::newRow("rule on, another account with that password")
        << QByteArray("on") << "op" << false;
}

// With the rule on, root on the initial password gets the editor, titled
// for the change, before the host hears of any login; the login goes on
// once a new password is saved.
void TestPolicies::initialPasswordMustBeReplaced()
{
    QFETCH(QByteArray, rule);
    QFETCH(QString, name);
    QFETCH(bool, changesFirst);
    // Set before the controller is made, so the rule is in place whenever the controller or its
    // windows read it.
    qputenv("USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE", rule);
    const QString initial = UserSettings::initialRootPassword();
    const QString chosen = QStringLiteral("Chosen-Root-Pass-7");
    QWidget host;
    QUserCtrl ctrl;
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        // Gives op the initial password of root, so the third row differs from the first in
        // nothing but the account.
        QVERIFY(db.AddUser(QStringLiteral("op"), initial, 4));
    }
    QSignalSpy reports(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.ShowLogin(&host);
    QLoginDlg *login = host.findChild<QLoginDlg *>();

    ModalAnswerer answerer;
    // Set by the handler, so that a change window that did not open cannot pass unnoticed.
    bool checked = false;
    if (changesFirst) {
        answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
            checked = true;
            // A failing check in here leaves the lambda only; the case itself goes on after it.
            QCOMPARE(dialog->windowTitle(), kChangeTitle);
            auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("m_UserName_lineEdit"));
            // With the name locked and level 9 as the single choice, the change can neither rename
            // root nor lower its level.
            QVERIFY(!nameEdit->isEnabled());
            QCOMPARE(nameEdit->text(), QStringLiteral("root"));
            auto *levels = dialog->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
            QCOMPARE(levels->count(), 1);
            QCOMPARE(levels->currentData().toInt(), 9);
            QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("m_Passwd_lineEdit"))
                        ->text()
                        .isEmpty());
            // Nobody is logged in yet, and the host has heard nothing.
            QCOMPARE(ctrl.GetLoginState(), 1);
            QCOMPARE(reports.count(), 0);
            // fillEditor() also confirms the editor, unlike fillEditorFields(). The empty name
            // leaves the locked field alone.
            WindowDriver::fillEditor(dialog, QString(), chosen);
        });
    }
    WindowDriver::submitLogin(login, name, initial);
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(checked, changesFirst);
    QCOMPARE(reports.count(), 1);
    // The report carries name, level and state, where 0 means logged in and 1, as in the logout
    // cases, logged out.
    QCOMPARE(reports.at(0), QVariantList({name, name == QLatin1String("root") ? 9 : 4, 0}));
    QVERIFY(!login->isVisible());
    // Exactly one of the two passwords is valid afterwards, and which one depends on whether the
    // change took place.
    QCOMPARE(verifies(QStringLiteral("root"), initial), !changesFirst);
    QCOMPARE(verifies(QStringLiteral("root"), chosen), changesFirst);
    if (changesFirst) {
        // The accepted login is recorded before the change, with no actor since nobody was logged
        // in yet. The change itself already names root as the actor.
        QCOMPARE(auditRows().mid(auditRows().size() - 2),
                 QStringList({"NULL|login|root|level=9",
                              "root|account_modified|root|old_level=9 new_level=9 "
                              "password_changed"}));
    }
}

// Cancel leaves root logged out in the login window, its password as it was.
void TestPolicies::initialPasswordChangeCancelled()
{
    qputenv("USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE", "on");
    const QString initial = UserSettings::initialRootPassword();
    QWidget host;
    QUserCtrl ctrl;
    QSignalSpy reports(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.ShowLogin(&host);
    QLoginDlg *login = host.findChild<QLoginDlg *>();
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
        // Fills the fields without confirming, so there is typed input for Cancel to throw away.
        WindowDriver::fillEditorFields(dialog, QString(), QStringLiteral("Typed-Not-Saved-1"));
        dialog->findChild<QPushButton *>(QStringLiteral("m_pbCancel"))->click();
    });
    WindowDriver::submitLogin(login, QStringLiteral("root"), initial);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(reports.count(), 0);
    QCOMPARE(ctrl.GetLoginState(), 1);
    QVERIFY(login->isVisible());
    // The rejected change also empties the password field, so the next attempt needs the password
    // typed again.
    QVERIFY(login->findChild<QLineEdit *>(QStringLiteral("login_Passwd"))->text().isEmpty());
    QVERIFY(verifies(QStringLiteral("root"), initial));
    // The accepted password was already recorded as a login, so giving up the change adds a logout
    // row with its own detail to close it.
    QCOMPARE(auditRows().constLast(), QStringLiteral("root|logout|root|initial_password_kept"));

    // The same window takes the next attempt, which asks again.
    answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
        WindowDriver::fillEditor(dialog, QString(), QStringLiteral("Second-Try-Pass-1"));
    });
    WindowDriver::submitLogin(login, QStringLiteral("root"), initial);
    QVERIFY(answerer.allAnswered());
    // The count covers both attempts, so the cancelled one reported nothing.
    QCOMPARE(reports.count(), 1);
    QCOMPARE(ctrl.GetCurrentUser(), QStringLiteral("root"));
}

// The initial password typed as the new one is no change.
void TestPolicies::initialPasswordIsNoNewPassword()
{
    qputenv("USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE", "on");
    const QString initial = UserSettings::initialRootPassword();
    QWidget host;
    QUserCtrl ctrl;
    QSignalSpy reports(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.ShowLogin(&host);
    ModalAnswerer answerer;
    bool stayedOpen = false;
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        // Confirms with the initial password. The refusal box opens and is answered within this
        // call.
        WindowDriver::fillEditor(dialog, QString(), initial);
        // Noted before reject() closes the editor, as it would read false afterwards.
        stayedOpen = dialog->isVisible();
        // Without this the editor would stay open and the submit below would not return.
        dialog->reject();
    });
    answerer.answerBox();
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"), initial);
    QVERIFY(answerer.allAnswered());
    QVERIFY(stayedOpen);
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.lastBox().text, kUnchanged);
    QCOMPARE(reports.count(), 0);
}

// A new password the file does not take: the window says so and root stays
// logged out.
void TestPolicies::initialPasswordThatCannotBeSaved()
{
    qputenv("USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE", "on");
    const QString initial = UserSettings::initialRootPassword();
    // The store and the login window are used without a controller here, because the case needs
    // the store's own connection.
    QUserDB db((QString()));
    // The seed account has to be named before EnsureReady(), so that root is there to log in with.
    db.SetSeedAccount(QStringLiteral("root"), initial, 9);
    QVERIFY(db.EnsureReady());
    // SQLite then refuses writes on this connection while reads go on: the initial password can
    // still be checked, but the new one cannot be saved. It has to follow EnsureReady(), which
    // needs to write the account.
    QSqlQuery(StoreTestAccess::connection(db)).exec(QStringLiteral("PRAGMA query_only = 1"));
    QLoginDlg login(&db);
    QSignalSpy logins(&login, SIGNAL(sgLogin(QString, int)));
    login.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    login.show();
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
        WindowDriver::fillEditor(dialog, QString(), QStringLiteral("Not-Stored-Pass-1"));
    });
    answerer.answerBox();
    WindowDriver::submitLogin(&login, QStringLiteral("root"), initial);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().text,
             QString::fromUtf8("<html><body><p><span style = color:#ff0000;>无法保存新密码，请稍后"
                               "重试！！！</span></p></body></html>"));
    QCOMPARE(logins.count(), 0);
    QVERIFY(login.isVisible());
    QVERIFY(verifies(QStringLiteral("root"), initial));
}

// No input for the configured time logs out as Logout() does; input to any
// of the host's windows puts it off.
void TestPolicies::idleLogoutAfterNoInput()
{
    // Set before the controller is made, as the watcher is looked up right after its construction.
    qputenv("USERCTRL_IDLE_LOGOUT_SECONDS", "1");
    writeAccounts({{QStringLiteral("op"), 4}});
    QWidget host;
    QWidget otherWindow;
    host.show();
    otherWindow.show();
    QUserCtrl ctrl;
    QVERIFY(idleWatcherOf(ctrl));
    QSignalSpy reports(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    // Nobody logged in: nothing to log out, however long it stays quiet.
    QTest::qWait(1300);
    // More than the 1 second limit has passed with nobody logged in, and no logout was reported.
    QCOMPARE(reports.count(), 0);

    ctrl.ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("op"),
                              passwordOf(QStringLiteral("op")));
    QCOMPARE(ctrl.GetLoginState(), 0);
    // Eight rounds of 250 ms make 2 seconds, twice the limit, with input at the end of each. Odd
    // rounds press a key in the other window and even ones click in the host, so both windows and
    // both kinds of input count.
    for (int i = 0; i < 8; ++i) {
        QTest::qWait(250);
        if (i % 2)
            QTest::keyClick(&otherWindow, Qt::Key_Shift);
        else
            QTest::mouseClick(&host, Qt::LeftButton);
    }
    QCOMPARE(ctrl.GetLoginState(), 0);
    // Starts after the last input, so it reads a little less than the real idle time. The lower
    // bound of 500 ms allows for that and still catches a logout that ignored the input.
    QElapsedTimer quiet;
    quiet.start();
    QTRY_COMPARE_WITH_TIMEOUT(ctrl.GetLoginState(), 1, 5000);
    QVERIFY2(quiet.elapsed() >= 500, qPrintable(QString::number(quiet.elapsed())));
    // One report for the login and one for the logout, the latter with an empty name, level 0 and
    // state 1.
    QCOMPARE(reports.count(), 2);
    QCOMPARE(reports.at(1), QVariantList({QString(), 0, 1}));
    QCOMPARE(ctrl.GetCurrentUser(), QString());
    QCOMPARE(auditRows().constLast(), QStringLiteral("op|idle_logout|op|idle_seconds=1"));
    // "|idle_logout|" does not contain "|logout|" because of the leading bar, so this shows that
    // the idle logout is not recorded a second time as a plain one.
    QCOMPARE(auditRows().filter(QStringLiteral("|logout|")).size(), 0);
}

// An idle logout while the manager's editor holds unsaved input closes the
// editor without saving, as a logout does.
void TestPolicies::idleLogoutClosesTheManagerWithoutSaving()
{
    qputenv("USERCTRL_IDLE_LOGOUT_SECONDS", "1");
    writeAccounts({{QStringLiteral("root"), 9}});
    QWidget host;
    host.show();
    QUserCtrl ctrl;
    ctrl.ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                              passwordOf(QStringLiteral("root")));
    ctrl.ShowUserManager(&host);
    QUserManagerDlg *manager = host.findChild<QUserManagerDlg *>();
    QVERIFY(manager && manager->isVisible());
    // Created after the login, so the single report expected below is the logout.
    QSignalSpy reports(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));

    ModalAnswerer answerer;
    // The manager stays open throughout the case, so the answerer must not take it for a dialog to
    // deal with.
    answerer.ignoreClass("QUserManagerDlg");
    // Becomes null if the editor is deleted when it closes, so the check below can accept a
    // deleted editor as well as a hidden one.
    QPointer<QDialog> editor;
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        editor = dialog;
        // Leaves the editor open and unconfirmed. No further input follows, so the idle time runs
        // out while it is showing.
        WindowDriver::fillEditorFields(dialog, QStringLiteral("clerk"),
                                       QStringLiteral("Unsaved-Pass-1"));
    });
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    // The click returns once the editor is closed: by the idle logout.
    QVERIFY(answerer.allAnswered());
    QVERIFY(!editor || !editor->isVisible());
    QCOMPARE(reports.count(), 1);
    QCOMPARE(reports.at(0), QVariantList({QString(), 0, 1}));
    QCOMPARE(WindowDriver::userLabel(manager)->text(), kNobody);
    // Neither the account nor an audit row about it exists, so the typed input was dropped and not
    // saved on closing.
    QVERIFY(!verifies(QStringLiteral("clerk"), QStringLiteral("Unsaved-Pass-1")));
    QCOMPARE(auditRows().filter(QStringLiteral("clerk")).size(), 0);
}

// Off (the default): no watcher, so no timer and no look at any event.
void TestPolicies::idleLogoutOffHasNoWatcher()
{
    QCOMPARE(UserSettings::idleLogoutSeconds(), 0);
    QUserCtrl ctrl;
    QVERIFY(!idleWatcherOf(ctrl));
    // A negative number counts as off, the same as 0. It is set before the second controller is
    // made, since the watcher belongs to a controller.
    qputenv("USERCTRL_IDLE_LOGOUT_SECONDS", "-5");
    QUserCtrl negative;
    QVERIFY(!idleWatcherOf(negative));
}

// The controller tells the store who is logged in: the trail names that
// user for what the manager does and for the logout.
void TestPolicies::auditNamesTheLoggedInUser()
{
    writeAccounts({{QStringLiteral("root"), 9}});
    QWidget host;
    QUserCtrl ctrl;
    ctrl.ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                              passwordOf(QStringLiteral("root")));
    ctrl.ShowUserManager(&host);
    QUserManagerDlg *manager = host.findChild<QUserManagerDlg *>();
    ModalAnswerer answerer;
    answerer.ignoreClass("QUserManagerDlg");
    answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
        // The level is picked by its label in the editor; the audit row below shows that it is
        // stored as 4.
        WindowDriver::fillEditor(dialog, QStringLiteral("clerk"), QStringLiteral("Clerk-Pass-1"),
                                 QString::fromUtf8("操作员"));
    });
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    ctrl.Logout();
    ctrl.Logout(); // nobody logged in: nothing more to record
    const QStringList rows = auditRows();
    // The login has no actor because nobody was logged in when it was checked. If the second
    // Logout() wrote a row, the last three would no longer begin with the login.
    QCOMPARE(rows.mid(rows.size() - 3),
             QStringList({"NULL|login|root|level=9", "root|account_added|clerk|level=4",
                          "root|logout|root|NULL"}));
}

// With every policy off the windows behave as without them: no lock after
// 100 wrong passwords, any password length, root straight in with the
// initial password, no watcher, and no table beside "user".
void TestPolicies::everyPolicyOffIsTheOldBehaviour()
{
    // These two policies are on by default and have to be switched off. The length rule, the
    // initial password change and the idle logout are off unless set, and init() has cleared their
    // variables.
    qputenv("USERCTRL_LOGIN_FAILURE_LIMIT", "0");
    qputenv("USERCTRL_AUDIT", "off");
    QWidget host;
    QUserCtrl ctrl;
    QVERIFY(!idleWatcherOf(ctrl));
    QSignalSpy reports(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.ShowLogin(&host);
    QLoginDlg *login = host.findChild<QLoginDlg *>();
    ModalAnswerer answerer;
    for (int i = 0; i < 100; ++i) {
        answerer.answerBox();
        WindowDriver::submitLogin(login, QStringLiteral("root"), QStringLiteral("wrong"));
    }
    QCOMPARE(answerer.boxes().size(), 100);
    // Here each box is compared, because a lock at any point in the hundred attempts would change
    // the text.
    for (const ModalAnswerer::SeenBox &box : answerer.boxes())
        QCOMPARE(box.text, kWrongPassword);
    // No dialog handler is arranged, as the login is expected to go through without the change
    // window.
    WindowDriver::submitLogin(login, QStringLiteral("root"), UserSettings::initialRootPassword());
    QCOMPARE(reports.count(), 1);
    QCOMPARE(reports.at(0), QVariantList({QStringLiteral("root"), 9, 0}));

    ctrl.ShowUserManager(&host);
    answerer.ignoreClass("QUserManagerDlg");
    answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
        WindowDriver::fillEditor(dialog, QStringLiteral("clerk"), QStringLiteral("x"),
                                 QString::fromUtf8("操作员"));
    });
    QTest::mouseClick(host.findChild<QUserManagerDlg *>()->findChild<QPushButton *>(
                          QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY(verifies(QStringLiteral("clerk"), QStringLiteral("x")));
    ctrl.Logout();
    // The login and the logout; adding an account in between reports nothing to the host.
    QCOMPARE(reports.count(), 2);
    // With the throttle and the audit off, nothing may create their tables, so a file used this
    // way keeps its single table.
    QCOMPARE(tables(), QStringList({"user"}));
}

USERCTRL_TEST_MAIN(TestPolicies)
#include "tst_policies.moc"
