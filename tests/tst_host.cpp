// The sample host's window with a controller, as a deployer meets them: the
// buttons follow the login, the host speaks one language, and the whole
// first start works from the keyboard alone.

#include "hostwindow.h"
#include "iuserctrl.h"
#include "modalanswerer.h"
#include "qlogindlg.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "testdirectory.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <memory>

namespace {

// Hands the pointer back through UserCtrlDelete, the partner of UserCtrlCreate, instead of a plain
// delete. The unique_ptr runs it on each way out of a test, also when a failed check returns
// early.
struct ControllerDeleter
{
    void operator()(IUserCtrl *ctrl) const { UserCtrlDelete(ctrl); }
};
using Controller = std::unique_ptr<IUserCtrl, ControllerDeleter>;

// The lookup goes by object name through the whole widget tree and gives null for an unknown name.
// Callers use the result at once, so the names passed here must match those set in the window.
QPushButton *hostButton(QWidget *host, const char *name)
{
    return host->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Every text the host shows of its own, top to bottom.
QStringList hostTexts(QMainWindow *host)
{
    // The order is fixed because the expected lists are compared entry by entry: title at 0, the
    // three buttons at 1 to 3, the user label at 4, then the group title and its buttons.
    QStringList texts{host->windowTitle()};
    for (const char *name : {"hostLogin", "hostUserManager", "hostLogout"})
        texts << hostButton(host, name)->text();
    const auto *user = host->findChild<QLabel *>(QStringLiteral("hostUser"));
    // A missing label or group box adds a placeholder text, so the comparison fails with a
    // readable difference instead of a crash.
    texts << (user ? user->text() : QStringLiteral("<no hostUser>"));
    const auto *functions = host->findChild<QGroupBox *>(QStringLiteral("hostFunctions"));
    if (!functions)
        return texts << QStringLiteral("<no hostFunctions>");
    texts << functions->title();
    // The buttons come in the order of the group's child list, and the expected texts have to
    // follow that order.
    const QList<QPushButton *> buttons = functions->findChildren<QPushButton *>();
    for (const QPushButton *function : buttons)
        texts << function->text();
    return texts;
}

} // namespace

class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buttonsNeedSomebodyLoggedIn();
    void speaksOneLanguage_data();
    void speaksOneLanguage();
    void keyboardAloneOnAFirstStart();

private:
    std::unique_ptr<TestDirectory> m_dir;
};

void TestHost::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

// Runs before each test function and each data row, so each works in a directory of its own. A
// failed check here keeps the test function from running.
void TestHost::init()
{
    m_dir.reset(new TestDirectory);
    QVERIFY(m_dir->isValid());
}

void TestHost::cleanup()
{
    // This also runs after a failed check has left a test early, so a dialog may still be open. It
    // is closed before the directory goes.
    ModalAnswerer::closeStrayModals();
    m_dir.reset();
}

// "注销" and "用户管理" need somebody logged in.
void TestHost::buttonsNeedSomebodyLoggedIn()
{
    // The window holds a raw pointer to the controller. Locals are destroyed in reverse order, so
    // declaring the controller first lets it outlive the window.
    Controller ctrl(UserCtrlCreate());
    HostWindow host(ctrl.get(), false);
    host.show();
    // Reads the live state on each call, in the order login, user management, logout.
    const auto enabled = [&host] {
        QList<bool> states;
        for (const char *name : {"hostLogin", "hostUserManager", "hostLogout"})
            states << hostButton(&host, name)->isEnabled();
        return states;
    };
    QCOMPARE(enabled(), QList<bool>({true, false, false}));

    // ShowLogin returns while the dialog is still open, which lets the next statement find it as a
    // child of the host and fill it in.
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    // State 0 means somebody is logged in and 1 means nobody is. The login button stays enabled in
    // both.
    QCOMPARE(ctrl->GetLoginState(), 0);
    QCOMPARE(enabled(), QList<bool>({true, true, true}));

    QTest::mouseClick(hostButton(&host, "hostLogout"), Qt::LeftButton);
    QCOMPARE(ctrl->GetLoginState(), 1);
    QCOMPARE(enabled(), QList<bool>({true, false, false}));
}

void TestHost::speaksOneLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("loggedOut");
    QTest::addColumn<QStringList>("loggedIn");

    // The entries must stand in the order in which hostTexts collects them.
    const QStringList chinese = {
        QString::fromUtf8("userctrl 示例宿主程序"),
        QString::fromUtf8("登录"),
        QString::fromUtf8("用户管理"),
        QString::fromUtf8("注销"),
        QString::fromUtf8("未登录（状态 1）"),
        QString::fromUtf8("按等级启用的功能"),
        QString::fromUtf8("开始批次（等级 4 及以上）"),
        QString::fromUtf8("编辑配方（等级 5 及以上）"),
        QString::fromUtf8("服务设置（等级 9）"),
    };
    // Only entry 4, the user label, differs after a login. With root at level 9 it changes from
    // state 1 to state 0, and the other eight texts must stay as they were.
    QStringList chineseIn = chinese;
    chineseIn[4] = QString::fromUtf8("已登录：root，等级 9（状态 0）");
    const QStringList english = {
        QStringLiteral("userctrl sample host"),
        QStringLiteral("Log in"),
        QStringLiteral("User management"),
        QStringLiteral("Log out"),
        QStringLiteral("Nobody is logged in (state 1)"),
        QStringLiteral("Functions enabled by level"),
        QStringLiteral("Start batch (level 4 and above)"),
        QStringLiteral("Edit recipes (level 5 and above)"),
        QStringLiteral("Service settings (level 9)"),
    };
    QStringList englishIn = english;
    englishIn[4] = QStringLiteral("Logged in: root, level 9 (state 0)");
    QTest::newRow("Chinese") << false << chinese << chineseIn;
    QTest::newRow("English") << true << english << englishIn;
}

// Every text of the host is in the one language chosen.
void TestHost::speaksOneLanguage()
{
    QFETCH(bool, english);
    QFETCH(QStringList, loggedOut);
    QFETCH(QStringList, loggedIn);
    Controller ctrl(UserCtrlCreate());
    // The language is fixed by the constructor's second argument, so each row builds its own
    // window.
    HostWindow host(ctrl.get(), english);
    host.show();
    QCOMPARE(hostTexts(&host), loggedOut);
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(host.findChild<QLoginDlg *>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    // The texts are all read again, since the login rewrites the user label and that new text must
    // be in the chosen language too.
    QCOMPARE(hostTexts(&host), loggedIn);
}

// A deployer on a first start, without a mouse: logs root in, adds an
// operator and deletes it again.
void TestHost::keyboardAloneOnAFirstStart()
{
    Controller ctrl(UserCtrlCreate());
    HostWindow host(ctrl.get(), false);
    host.show();
    // Key presses go to the active window, so nothing may be typed before the host has become
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&host));

    // Log root in.
    QVERIFY(WindowDriver::tabTo(hostButton(&host, "hostLogin")));
    QVERIFY(WindowDriver::pressKey(Qt::Key_Space));
    auto *login = host.findChild<QLoginDlg *>();
    QVERIFY(login && login->isVisible());
    QVERIFY(WindowDriver::waitForKeyboard(login));
    // No field is named here: with root as the only account the login box lists no name, so the
    // cursor starts in the name field and Tab leads on to the password.
    QVERIFY(WindowDriver::typeText(QStringLiteral("root")));
    QVERIFY(WindowDriver::pressKey(Qt::Key_Tab));
    QVERIFY(WindowDriver::typeText(UserSettings::initialRootPassword()));
    QVERIFY(WindowDriver::pressKey(Qt::Key_Return));
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
    QVERIFY(!login->isVisible());

    // Open the manager and add an operator.
    QVERIFY(WindowDriver::waitForKeyboard(&host, true));
    QVERIFY(WindowDriver::tabTo(hostButton(&host, "hostUserManager")));
    QVERIFY(WindowDriver::pressKey(Qt::Key_Space));
    auto *manager = host.findChild<QUserManagerDlg *>();
    QVERIFY(manager && manager->isVisible());
    QVERIFY(WindowDriver::waitForKeyboard(manager));
    // Root is there although this test added no account.
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root"}));

    ModalAnswerer answerer;
    // Carries the handler's result out. A QVERIFY inside the lambda would return from the lambda
    // only and let the test run on.
    bool typed = false;
    // The handler is set before Space opens the editor, because it has to work while that dialog
    // is up. The chain of && stops at the first step that fails. It fills in the name, the
    // password and its repeat, passes to the level box and accepts with Return.
    answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
        // The cursor starts in the name; the level box offers the operator first.
        typed = WindowDriver::waitForKeyboard(editor) &&
                WindowDriver::typeText(QStringLiteral("op1")) &&
                WindowDriver::pressKey(Qt::Key_Tab) &&
                WindowDriver::typeText(QStringLiteral("op1pw")) &&
                WindowDriver::pressKey(Qt::Key_Tab) &&
                WindowDriver::typeText(QStringLiteral("op1pw")) &&
                WindowDriver::pressKey(Qt::Key_Tab) && WindowDriver::pressKey(Qt::Key_Return);
    });
    QVERIFY(WindowDriver::tabTo(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser"))));
    QVERIFY(WindowDriver::pressKey(Qt::Key_Space));
    QVERIFY(answerer.allAnswered());
    QVERIFY(typed);
    QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "op1"}));
    QCOMPARE(WindowDriver::statusLabel(manager)->text(), QString::fromUtf8("op1 添加完成！！！"));
    {
        // The extra parentheses keep this from being parsed as the declaration of a function. The
        // block ends this second store object before the deletion below starts.
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        // Starts at 0, so the 4 compared below can only come from CheckLogin, which fills it in.
        int level = 0;
        QVERIFY(db.CheckLogin(QStringLiteral("op1"), QStringLiteral("op1pw"), level));
        QCOMPARE(level, 4);
    }

    // Choose it in the table and delete it; the question defaults to Cancel.
    QVERIFY(WindowDriver::waitForKeyboard(manager, true));
    auto *table = manager->findChild<QTableView *>(QStringLiteral("tableView"));
    QVERIFY(WindowDriver::tabTo(table, true));
    // The table lists root and then op1, so the last row is the operator.
    QVERIFY(WindowDriver::pressKey(Qt::Key_End, Qt::ControlModifier)); // the last row
    // The flag is still true from the editor, but the handler overwrites it, and allAnswered below
    // proves that the handler ran.
    answerer.handleBox([&](QMessageBox *box) {
        typed = WindowDriver::waitForKeyboard(box) &&
                WindowDriver::tabTo(box->button(QMessageBox::Ok)) &&
                WindowDriver::pressKey(Qt::Key_Space);
    });
    QVERIFY(WindowDriver::pressKey(Qt::Key_Delete));
    QVERIFY(answerer.allAnswered());
    QVERIFY(typed);
    QCOMPARE(answerer.lastBox().text, QString::fromUtf8("确定删除用户: op1 ?"));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root"}));
    QCOMPARE(WindowDriver::statusLabel(manager)->text(), QString::fromUtf8("op1 已删除！"));
    // The deletion is checked through a store object of its own as well, since the table could
    // drop the row while the account stayed.
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"root"}));
}

USERCTRL_TEST_MAIN(TestHost)
#include "tst_host.moc"
