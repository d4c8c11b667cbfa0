/*
 * Tests the user-control library through its host-facing calls, with real windows and a real
 * store. Each test starts on a fresh database, drives the login and manager windows with
 * WindowDriver, and checks the outcome through the controller's getters, its sgCurrentUserInfo
 * signal, and a separate QUserDB that reads the store directly. Modal editors and message boxes
 * block the click that opens them, so their handlers are registered with ModalAnswerer before that
 * click. Whether accounts are added before or after the controller is built matters, because
 * building it on an empty store creates "root".
 */
#include "modalanswerer.h"
#include "qlogindlg.h"
#include "quserctrl.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "testdatabase.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <memory>

// Qt Test runs the private slots as tests, apart from the specially named ones: init and cleanup
// surround each test and each of its data rows, and a slot ending in _data supplies the rows for
// the slot it is named after.
class TestUserCtrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();

    void firstStartCreatesStoreAndSeedsRoot();
    void tableWithoutRootIsNotSeeded();
    void logoutAlwaysEmits();
    void loginsUpdateStateAndEmitOnce();
    void hostIsToldBeforeTheWindowHides();
    void showLoginReusesWindowAndReloadsNames();
    void showLoginEmitsNothing();
    void storeUnavailable();
    void destroyedParentIsNotReleasedTwice();
    void deleteNullIsIgnored();
    void centredPosition_data();
    void centredPosition();
    void showUserManagerHandsOverTheCurrentUser();
    void showUserManagerRecentresAndReloads();
    void destroyedManagerParentIsNotReleasedTwice();
    void rootAddsAnOperatorWhoSeesOnlyTheLevelsBelow();
    void currentUserChangeReachesTheOpenManager_data();
    void currentUserChangeReachesTheOpenManager();
    void noAddWithTheOldRightsAfterLogout();

private:
    // Lives from init to cleanup, so no test sees accounts left by another.
    std::unique_ptr<TestDatabase> m_database;
};

void TestUserCtrl::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestUserCtrl::initTestCase_data()
{
    // Rows added here are global: the whole set of tests runs once for each engine row, and local
    // data rows are multiplied by them.
    TestDatabase::addEngines();
}

void TestUserCtrl::init()
{
    QFETCH_GLOBAL(QString, engine);
    // The old database must be gone before the new one is constructed. With the second reset
    // alone, the new object would be built first and the two would briefly exist together.
    m_database.reset();
    m_database.reset(new TestDatabase(engine));
    USERCTRL_REQUIRE_DATABASE(*m_database);
}

void TestUserCtrl::cleanup()
{
    // Runs after a failed test too, when a dialog may still be open. Dialogs are closed first,
    // while the database they may use still exists.
    ModalAnswerer::closeStrayModals();
    m_database.reset();
}

void TestUserCtrl::firstStartCreatesStoreAndSeedsRoot()
{
    const bool server = m_database->isPostgres();
    // The precondition makes the later check meaningful: the store has to be absent now, so that
    // its presence afterwards can only come from creating the controller. A server is asked for
    // the table, the file engine for the file.
    QVERIFY(server ? !m_database->hasTable(QStringLiteral("user"))
                   : !QFileInfo::exists(QStringLiteral("usersInfo.db")));
    IUserCtrl *ctrl = UserCtrlCreate();
    QVERIFY(ctrl);
    QVERIFY(server ? m_database->hasTable(QStringLiteral("user"))
                   : QFileInfo::exists(QStringLiteral("usersInfo.db")));
    // The state of a controller with nobody logged in: empty name, level 0 and login state 1. A
    // login turns the state to 0.
    QCOMPARE(ctrl->GetCurrentUser(), QString());
    QCOMPARE(ctrl->GetCurrentLevel(), 0);
    QCOMPARE(ctrl->GetLoginState(), 1);
    UserCtrlDelete(ctrl);

    // The extra parentheses are needed: QUserDB db(QString()) would declare a function instead of
    // an object.
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"root"}));
    int level = 0;
    // CheckLogin returns whether the password matches and hands the account's level back through
    // its last argument, so the seeded root must come out as level 9.
    QVERIFY(db.CheckLogin(QStringLiteral("root"), UserSettings::initialRootPassword(), level));
    QCOMPARE(level, 9);

    // A second start finds "root" and adds nothing.
    UserCtrlDelete(UserCtrlCreate());
    QCOMPARE(db.GetUserList(), QStringList({"root"}));
}

void TestUserCtrl::tableWithoutRootIsNotSeeded()
{
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        // The store now has a user but no "root". Starting the controller must leave it so,
        // because an account with the known initial password must not appear in a store that is
        // already in use.
        QVERIFY(db.AddUser(QStringLiteral("alice"), QStringLiteral("pw"), 4));
    }
    UserCtrlDelete(UserCtrlCreate());
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"alice"}));
}

void TestUserCtrl::logoutAlwaysEmits()
{
    // The signal is emitted even when nobody was logged in, so two calls give two emissions with
    // the same logged-out values: empty name, level 0, state 1.
    QUserCtrl ctrl;
    QSignalSpy spy(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.Logout();
    ctrl.Logout();
    QCOMPARE(spy.count(), 2);
    for (const QList<QVariant> &args : qAsConst(spy))
        QCOMPARE(args, QVariantList({QString(), 0, 1}));
    QCOMPARE(ctrl.GetLoginState(), 1);
}

void TestUserCtrl::loginsUpdateStateAndEmitOnce()
{
    // The controller comes first, on an empty store, so that it seeds "root". If "alice" were
    // added before it, the table would not be seeded and the root login below would fail.
    QUserCtrl ctrl;
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("alice"), QStringLiteral("alicepw"), 4));
    }
    QSignalSpy spy(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));

    ctrl.ShowLogin(nullptr);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), QVariantList({QStringLiteral("root"), 9, 0}));
    QCOMPARE(ctrl.GetCurrentUser(), QStringLiteral("root"));
    QCOMPARE(ctrl.GetCurrentLevel(), 9);
    QCOMPARE(ctrl.GetLoginState(), 0);

    // Logging in over an existing login needs no logout in between. The change from root to alice
    // gives one emission, not a logged-out one followed by a logged-in one, so the count goes from
    // 1 to 2.
    ctrl.ShowLogin(nullptr);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("alice"),
                              QStringLiteral("alicepw"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), QVariantList({QStringLiteral("alice"), 4, 0}));
    QCOMPARE(ctrl.GetCurrentUser(), QStringLiteral("alice"));
    QCOMPARE(ctrl.GetCurrentLevel(), 4);
    QCOMPARE(ctrl.GetLoginState(), 0);

    ctrl.Logout();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2), QVariantList({QString(), 0, 1}));
    QCOMPARE(ctrl.GetCurrentUser(), QString());
    QCOMPARE(ctrl.GetCurrentLevel(), 0);
}

// Fixes the order of steps within a successful login: the controller records the user, then emits,
// and only then hides the window. A host that reads GetCurrentUser inside its slot therefore gets
// the new name.
void TestUserCtrl::hostIsToldBeforeTheWindowHides()
{
    QUserCtrl ctrl;
    ctrl.ShowLogin(nullptr);
    QLoginDlg *dlg = WindowDriver::first<QLoginDlg>();
    QVERIFY(dlg && dlg->isVisible());
    bool seenVisible = false;
    QString recorded;
    // The slot runs directly inside the emission, so it samples the window and the controller at
    // that very moment. Checking after submitLogin could not tell which came first.
    connect(&ctrl, &IUserCtrl::sgCurrentUserInfo, this, [&](const QString &, int, int) {
        seenVisible = dlg->isVisible();
        recorded = ctrl.GetCurrentUser();
    });
    WindowDriver::submitLogin(dlg, QStringLiteral("root"), UserSettings::initialRootPassword());
    QVERIFY(seenVisible);
    QCOMPARE(recorded, QStringLiteral("root"));
    QVERIFY(!dlg->isVisible());
}

void TestUserCtrl::showLoginReusesWindowAndReloadsNames()
{
    QUserCtrl ctrl;
    QWidget host;
    ctrl.ShowLogin(&host);
    QLoginDlg *first = WindowDriver::first<QLoginDlg>();
    QVERIFY(first);
    QCOMPARE(first->parentWidget(), &host);
    // Giving a widget a parent with plain setParent clears its window flags, and it would then be
    // drawn inside the host. The flags must survive so that it stays a dialog with a close button.
    QCOMPARE(first->windowFlags() & (Qt::Dialog | Qt::WindowCloseButtonHint),
             Qt::Dialog | Qt::WindowCloseButtonHint);
    auto *names = first->findChild<QComboBox *>(QStringLiteral("login_UserName"));
    // The controller has already seeded "root", yet the list is empty: root is not offered and has
    // to be typed. That is also why adding "zoe" below gives a count of 1, not 2.
    QCOMPARE(names->count(), 0);

    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("zoe"), QStringLiteral("pw"), 4));
    }
    first->hide();
    // Showing with another parent must move the same window rather than build a second one, and
    // must read the names again, since "zoe" was added through a different connection while it was
    // hidden.
    ctrl.ShowLogin(nullptr);
    QCOMPARE(WindowDriver::first<QLoginDlg>(), first);
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    QCOMPARE(first->parentWidget(), nullptr);
    QCOMPARE(names->count(), 1);
    QCOMPARE(names->currentText(), QStringLiteral("zoe"));
}

void TestUserCtrl::showLoginEmitsNothing()
{
    QUserCtrl ctrl;
    QSignalSpy spy(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.ShowLogin(nullptr);
    ctrl.ShowUserManager(nullptr);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(ctrl.GetLoginState(), 1);
}

void TestUserCtrl::storeUnavailable()
{
    // A directory where the database file should be, or a server's port
    // where nothing listens: it cannot be opened.
    const bool server = m_database->isPostgres();
    // Made for both engines. With a server it is not the obstacle, but it lets the check further
    // down prove that nothing was written there as a fallback.
    QVERIFY(QDir().mkdir(QStringLiteral("usersInfo.db")));
    if (server)
        qputenv("USERCTRL_DATABASE_PORT", "1");
    const QString location =
        server ? qEnvironmentVariable("USERCTRL_DATABASE_HOST") + QStringLiteral(":1")
               : QStringLiteral("usersInfo.db");
    // Built only after the store has been made unreachable, so the controller meets the failure
    // from its very start and must still be usable.
    QUserCtrl ctrl;
    QSignalSpy spy(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.ShowLogin(nullptr);
    QLoginDlg *dlg = WindowDriver::first<QLoginDlg>();
    QVERIFY(dlg && dlg->isVisible());
    QCOMPARE(dlg->findChild<QComboBox *>(QStringLiteral("login_UserName"))->count(), 0);

    // The failed login raises a modal box inside submitLogin, so the answer has to be lined up
    // beforehand or the call would not return.
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    WindowDriver::submitLogin(dlg, QStringLiteral("root"), UserSettings::initialRootPassword());
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().title, QString::fromUtf8("错误警告"));
    // The text has to name the store that failed: the file name for the file engine, or host and
    // port for a server, ending in ":1" here.
    QVERIFY2(answerer.lastBox().text.contains(location), qPrintable(answerer.lastBox().text));
    // A store that cannot be reached counts as no login: the host hears nothing and the window
    // stays open for another try.
    QCOMPARE(spy.count(), 0);
    QVERIFY(dlg->isVisible());
    QCOMPARE(
        QDir(QStringLiteral("usersInfo.db")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
    // Opening the manager without a store emits nothing, while Logout still does, so the total is
    // exactly 1.
    ctrl.ShowUserManager(nullptr);
    ctrl.Logout();
    QCOMPARE(spy.count(), 1);
}

void TestUserCtrl::destroyedParentIsNotReleasedTwice()
{
    IUserCtrl *ctrl = UserCtrlCreate();
    auto *host = new QWidget;
    ctrl->ShowLogin(host);
    QLoginDlg *dead = WindowDriver::first<QLoginDlg>();
    QVERIFY(dead);
    // Deleting a widget deletes its children, so the login window goes with its host. The
    // controller must notice this and not keep using or delete the old window.
    delete host;
    QCOMPARE(WindowDriver::first<QLoginDlg>(), nullptr);

    // The next showing builds a fresh window that is connected as before.
    QSignalSpy spy(ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl->ShowLogin(nullptr);
    QLoginDlg *fresh = WindowDriver::first<QLoginDlg>();
    QVERIFY(fresh && fresh->isVisible());
    WindowDriver::submitLogin(fresh, QStringLiteral("root"), UserSettings::initialRootPassword());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));

    // Deleting the host widget while the window is hidden, then the controller.
    auto *second = new QWidget;
    // The same ownership case with a hidden window, followed by the controller's own deletion,
    // which must not release the window a second time.
    ctrl->ShowLogin(second);
    WindowDriver::first<QLoginDlg>()->hide();
    delete second;
    UserCtrlDelete(ctrl);
    QCOMPARE(WindowDriver::first<QLoginDlg>(), nullptr);
}

void TestUserCtrl::deleteNullIsIgnored()
{
    UserCtrlDelete(nullptr);
    IUserCtrl *ctrl = UserCtrlCreate();
    IUserCtrl *copy = ctrl;
    UserCtrlDelete(ctrl);
    // The call leaves the caller's pointer variable unchanged, so after deletion the host has to
    // clear or drop it itself.
    QCOMPARE(ctrl, copy);
}

void TestUserCtrl::centredPosition_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("position");

    // Half the free space on each axis is added to the screen's origin: (1920 - 600) / 2 = 660 and
    // (1080 - 400) / 2 = 340.
    QTest::newRow("even") << QRect(0, 0, 1920, 1080) << QSize(600, 400) << QPoint(660, 340);
    // 765 / 2 gives 382 and 367 / 2 gives 183; the half pixel is dropped.
    QTest::newRow("odd difference truncates")
        << QRect(0, 0, 1366, 768) << QSize(601, 401) << QPoint(382, 183);
    // The free space is negative here: -201 / 2 gives -100 and -3 / 2 gives -1. Rounding down
    // would give -101 and -2.
    QTest::newRow("larger than the screen truncates toward zero")
        << QRect(0, 0, 800, 600) << QSize(1001, 603) << QPoint(-100, -1);
    QTest::newRow("same size") << QRect(0, 0, 585, 355) << QSize(585, 355) << QPoint(0, 0);
    // A second monitor right of a 1920-wide one, and one above the primary.
    QTest::newRow("second screen")
        << QRect(1920, 0, 1280, 1024) << QSize(585, 355) << QPoint(2267, 334);
    // Shows that halving comes before adding the origin: -768 + 413 / 2 = -768 + 206 = -562.
    // Halving the summed edges instead, -1123 / 2, would truncate to -561.
    QTest::newRow("screen at a negative origin, larger window")
        << QRect(0, -768, 1024, 768) << QSize(1025, 355) << QPoint(0, -562);
}

void TestUserCtrl::centredPosition()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, position);
    QCOMPARE(QUserCtrl::centredPosition(screen, window), position);
}

void TestUserCtrl::showUserManagerHandsOverTheCurrentUser()
{
    QUserCtrl ctrl;
    // The manager window exists, hidden, as soon as the controller is built, so the pointer taken
    // here can be compared with the one found after later showings.
    QUserManagerDlg *manager = WindowDriver::first<QUserManagerDlg>();
    QVERIFY(manager);
    QVERIFY(!manager->isVisible());

    ctrl.ShowUserManager(nullptr);
    QVERIFY(manager->isVisible());
    QVERIFY(manager->isWindow());
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QString::fromUtf8("未登录"));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList()); // level 0 lists nothing
    manager->hide();

    ctrl.ShowLogin(nullptr);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    QWidget host;
    ctrl.ShowUserManager(&host);
    // The change of parent keeps the same window, and the showing passes on the user who logged in
    // while it was hidden.
    QCOMPARE(WindowDriver::first<QUserManagerDlg>(), manager);
    QCOMPARE(manager->parentWidget(), &host);
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QStringLiteral("root"));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root"}));

    // A logout reaches the open window at once.
    ctrl.Logout();
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QString::fromUtf8("未登录"));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList());
}

void TestUserCtrl::showUserManagerRecentresAndReloads()
{
    QUserCtrl ctrl;
    ctrl.ShowLogin(nullptr);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    ctrl.ShowUserManager(nullptr);
    QUserManagerDlg *manager = WindowDriver::first<QUserManagerDlg>();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The expected place is computed with the function that the centredPosition rows check
    // separately, so this test only has to prove that it is applied to the right screen and size.
    QCOMPARE(manager->size(), QSize(585, 355));
    QCOMPARE(manager->pos(), QUserCtrl::centredPosition(screen, manager->size()));

    // Moved and resized by the user; the next showing starts afresh.
    manager->move(3, 4);
    manager->resize(700, 200);
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        // Added behind the controller's back through another QUserDB, so it can appear in the list
        // only if the showing reads the store again.
        QVERIFY(db.AddUser(QStringLiteral("late"), QStringLiteral("pw"), 4));
    }
    QWidget host;
    host.show();
    ctrl.ShowUserManager(&host);
    QCOMPARE(manager->size(), QSize(585, 355));
    // With a parent given, the window is centred on the screen that shows the parent, not
    // necessarily the primary one.
    QCOMPARE(manager->pos(),
             QUserCtrl::centredPosition(host.screen()->geometry(), QSize(585, 355)));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "late"}));
}

void TestUserCtrl::destroyedManagerParentIsNotReleasedTwice()
{
    IUserCtrl *ctrl = UserCtrlCreate();
    auto *host = new QWidget;
    ctrl->ShowUserManager(host);
    QVERIFY(WindowDriver::first<QUserManagerDlg>());
    delete host;
    QCOMPARE(WindowDriver::first<QUserManagerDlg>(), nullptr);

    // A replacement is built on demand. It starts with the logged-out label because nobody has
    // logged in yet.
    ctrl->ShowUserManager(nullptr);
    QUserManagerDlg *fresh = WindowDriver::first<QUserManagerDlg>();
    QVERIFY(fresh && fresh->isVisible());
    QCOMPARE(WindowDriver::userLabel(fresh)->text(), QString::fromUtf8("未登录"));

    // The fresh window shares the controller's store.
    ctrl->ShowLogin(nullptr);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    ctrl->ShowUserManager(nullptr);
    QCOMPARE(WindowDriver::listedNames(fresh), QStringList({"root"}));

    // The reverse order of destruction: both windows belong to this host when the controller goes.
    // It must delete them and so detach them from the host, or deleting the host afterwards would
    // release them again.
    auto *second = new QWidget;
    ctrl->ShowUserManager(second);
    ctrl->ShowLogin(second);
    UserCtrlDelete(ctrl);
    QCOMPARE(WindowDriver::first<QUserManagerDlg>(), nullptr);
    QCOMPARE(WindowDriver::first<QLoginDlg>(), nullptr);
    QCOMPARE(second->findChildren<QDialog *>().size(), 0);
    delete second;
}

// The whole story of a shift: root adds an operator, the operator logs in and
// manages only what lies at or below their own level.
void TestUserCtrl::rootAddsAnOperatorWhoSeesOnlyTheLevelsBelow()
{
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        // Added before the controller starts, so "root" already exists with this password and the
        // initial one is not used.
        QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
        QVERIFY(db.AddUser(QStringLiteral("admin"), QStringLiteral("adminpw"), 5));
    }
    IUserCtrl *ctrl = UserCtrlCreate();
    QWidget host;
    host.show();
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              QStringLiteral("rootpw"));
    ctrl->ShowUserManager(&host);
    QUserManagerDlg *manager = WindowDriver::first<QUserManagerDlg>();
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "admin"}));

    ModalAnswerer answerer;
    // Registered before the click, because the click opens a modal editor and returns only once
    // that is closed. fillEditor also confirms the form, which is what adds "op1".
    answerer.handleDialog("QUserAddNew", [](QDialog *editor) {
        WindowDriver::fillEditor(editor, QStringLiteral("op1"), QStringLiteral("op1pw"),
                                 QString::fromUtf8("操作员"));
    });
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "admin", "op1"}));
    manager->hide();

    // Created after root's login, so the count below covers op1's login alone.
    QSignalSpy spy(ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("op1"),
                              QStringLiteral("op1pw"));
    QCOMPARE(spy.count(), 1);
    // The level chosen in the editor by its label, 操作员, was stored as 4 and comes back with the
    // login.
    QCOMPARE(spy.at(0), QVariantList({QStringLiteral("op1"), 4, 0}));

    ctrl->ShowUserManager(&host);
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QStringLiteral("op1"));
    // With level 4, op1 sees only their own account; admin at 5 and root at 9 drop out of the
    // list.
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"op1"}));
    QStringList offered;
    answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
        auto *levels = editor->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
        for (int i = 0; i < levels->count(); ++i)
            offered << levels->itemText(i);
        // The editor is only looked at, so it is rejected and adds nothing.
        editor->reject();
    });
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(offered, QStringList({QString::fromUtf8("操作员")}));
    UserCtrlDelete(ctrl);
}

void TestUserCtrl::currentUserChangeReachesTheOpenManager_data()
{
    QTest::addColumn<QString>("change");
    // What the manager has open when the current user changes.
    QTest::addColumn<QString>("open");
    // Two changes times five open states give ten rows, with names such as "logout, add editor
    // open".
    for (const char *change : {"logout", "login as admin"}) {
        for (const char *open : {"nothing", "add editor", "modify editor", "delete confirmation",
                                 "editor's refusal box"})
            QTest::addRow("%s, %s open", change, open) << change << open;
    }
}

// The manager never goes on with the rights of a user who has logged out or
// been replaced: it shows the new user at once, and whatever it had open
// closes without writing.
void TestUserCtrl::currentUserChangeReachesTheOpenManager()
{
    QFETCH(QString, change);
    QFETCH(QString, open);
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
        QVERIFY(db.AddUser(QStringLiteral("admin"), QStringLiteral("adminpw"), 5));
        QVERIFY(db.AddUser(QStringLiteral("op"), QStringLiteral("oppw"), 4));
    }
    QUserCtrl ctrl;
    QWidget host;
    host.show();
    ctrl.ShowLogin(&host);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              QStringLiteral("rootpw"));
    ctrl.ShowUserManager(&host);
    QUserManagerDlg *manager = WindowDriver::first<QUserManagerDlg>();
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "admin", "op"}));

    const bool loggingOut = change == QLatin1String("logout");
    QStringList leftOpen;
    // Called from inside the dialog handlers, that is, while the manager is still waiting for its
    // modal dialog to return. This is the moment at which the old user's rights could be carried
    // on.
    const auto changeUser = [&] {
        if (loggingOut) {
            ctrl.Logout();
        } else {
            // Admin replaces root directly, without a logout, so the manager has to react to any
            // change of user and not just to a logout.
            ctrl.ShowLogin(&host);
            WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("admin"),
                                      QStringLiteral("adminpw"));
        }
        // Whatever the change left open is noted and closed, so that a
        // failure does not hang the test.
        const QList<QDialog *> dialogs = manager->findChildren<QDialog *>();
        // findChildren lists a dialog before the dialogs inside it, so going backwards closes an
        // inner box before the editor that holds it.
        for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it) {
            if ((*it)->isVisible()) {
                leftOpen << QString::fromLatin1((*it)->metaObject()->className());
                (*it)->reject();
            }
        }
    };
    ModalAnswerer answerer;
    // The default serves both the add editor and the refusal box case, since the latter also
    // starts from the add button.
    const char *button = "m_pbAddUser";
    if (open == QLatin1String("nothing")) {
        button = nullptr;
        changeUser();
    } else if (open == QLatin1String("add editor")) {
        answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
            // fillEditorFields only fills in the form and does not confirm it, so the editor is
            // still open when the user changes.
            WindowDriver::fillEditorFields(editor, QStringLiteral("intruder"), QStringLiteral("pw"),
                                           QString::fromUtf8("根管理员"));
            changeUser();
        });
    } else if (open == QLatin1String("modify editor")) {
        button = "m_pbModifyUser";
        WindowDriver::chooseAccount(manager, QStringLiteral("op"));
        answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
            // The attempted change is a new password and a higher level for "op". Both are checked
            // against the store at the end.
            WindowDriver::fillEditorFields(editor, QString(), QStringLiteral("changed"),
                                           QString::fromUtf8("根管理员"));
            changeUser();
        });
    } else if (open == QLatin1String("delete confirmation")) {
        button = "m_pbDelUser";
        WindowDriver::chooseAccount(manager, QStringLiteral("op"));
        answerer.handleBox([&](QMessageBox *) { changeUser(); });
    } else {
        // The name "root" is already taken, so confirming the form brings up a refusal box on top
        // of the editor. Two handlers are needed, and the change of user has to close both layers.
        answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
            WindowDriver::fillEditor(editor, QStringLiteral("root"), QStringLiteral("pw"));
        });
        answerer.handleBox([&](QMessageBox *) { changeUser(); });
    }
    if (button)
        QTest::mouseClick(manager->findChild<QPushButton *>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
    QCOMPARE(leftOpen, QStringList());

    // The new state at once, nothing left open, nothing written.
    QCOMPARE(ctrl.GetLoginState(), loggingOut ? 1 : 0);
    QVERIFY(manager->isVisible());
    QCOMPARE(WindowDriver::userLabel(manager)->text(),
             loggingOut ? QString::fromUtf8("未登录") : QStringLiteral("admin"));
    QCOMPARE(WindowDriver::listedNames(manager),
             loggingOut ? QStringList() : QStringList({"admin", "op"}));
    // An empty status line shows that the interrupted action did not report a result to the new
    // user.
    QVERIFY(WindowDriver::statusLabel(manager)->text().isEmpty());
    const QList<QDialog *> dialogs = manager->findChildren<QDialog *>();
    for (const QDialog *dialog : dialogs)
        QVERIFY2(!dialog->isVisible(), dialog->metaObject()->className());
    // Read through a separate connection, so the check does not depend on what the manager shows.
    // "op" must still be there with the old password and level 4.
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"root", "admin", "op"}));
    int level = 0;
    QVERIFY(db.CheckLogin(QStringLiteral("op"), QStringLiteral("oppw"), level));
    QCOMPARE(level, 4);

    // The window goes on with the new user's rights only.
    QStringList offered;
    // Logged out, the add button must bring up a message instead of the editor. As admin it opens
    // the editor, offering the levels up to 管理员 but not 根管理员.
    if (loggingOut) {
        answerer.answerBox(QMessageBox::Ok);
    } else {
        answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
            auto *levels = editor->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
            for (int i = 0; i < levels->count(); ++i)
                offered << levels->itemText(i);
            editor->reject();
        });
    }
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    if (loggingOut)
        QCOMPARE(answerer.lastBox().text, QString::fromUtf8("你还没登录，请登录或请联系管理员！"));
    else
        QCOMPARE(offered, QStringList({QString::fromUtf8("操作员"), QString::fromUtf8("管理员")}));
}

// The reported case: root opens the editor, is logged out (by the host's
// idle timer, say), and the one at the keyboard finishes the form.
void TestUserCtrl::noAddWithTheOldRightsAfterLogout()
{
    QUserCtrl ctrl;
    QWidget host;
    host.show();
    ctrl.ShowLogin(&host);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    ctrl.ShowUserManager(&host);
    QUserManagerDlg *manager = WindowDriver::first<QUserManagerDlg>();

    // Starts as true so that the test fails if the handler never runs.
    bool editorOpenAfterLogout = true;
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
        WindowDriver::fillEditorFields(editor, QStringLiteral("intruder"), QStringLiteral("pw"),
                                       QString::fromUtf8("根管理员"));
        // Logs out while the editor's modal loop is running; the editor must already be hidden
        // when this call returns.
        ctrl.Logout();
        editorOpenAfterLogout = editor->isVisible();
        // Presses OK regardless, as the person at the keyboard would. Even then "intruder" must
        // not reach the store.
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("m_pbOK")),
                          Qt::LeftButton);
        // Keeps a failing run from hanging, since an editor left open would never let the click on
        // the add button return.
        if (editor->isVisible())
            editor->reject();
    });
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"root"}));
    QVERIFY(WindowDriver::statusLabel(manager)->text().isEmpty());
    QVERIFY(!editorOpenAfterLogout);
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition, for its slots to be found and linked.
USERCTRL_TEST_MAIN(TestUserCtrl)
#include "tst_userctrl.moc"
