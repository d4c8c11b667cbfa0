#include "modalanswerer.h"
#include "qlogindlg.h"
#include "quserctrl.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "testdirectory.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QComboBox>
#include <QDesktopWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <memory>

class TestUserCtrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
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

private:
    std::unique_ptr<TestDirectory> m_dir;
};

void TestUserCtrl::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestUserCtrl::init()
{
    m_dir.reset(new TestDirectory);
    QVERIFY(m_dir->isValid());
}

void TestUserCtrl::cleanup()
{
    ModalAnswerer::closeStrayModals();
    m_dir.reset();
}

void TestUserCtrl::firstStartCreatesStoreAndSeedsRoot()
{
    QVERIFY(!QFileInfo::exists(QStringLiteral("usersInfo.db")));
    IUserCtrl *ctrl = UserCtrlCreate();
    QVERIFY(ctrl);
    QVERIFY(QFileInfo::exists(QStringLiteral("usersInfo.db")));
    QCOMPARE(ctrl->GetCurrentUser(), QString());
    QCOMPARE(ctrl->GetCurrentLevel(), 0);
    QCOMPARE(ctrl->GetLoginState(), 1);
    UserCtrlDelete(ctrl);

    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"root"}));
    int level = 0;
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
        QVERIFY(db.AddUser(QStringLiteral("alice"), QStringLiteral("pw"), 4));
    }
    UserCtrlDelete(UserCtrlCreate());
    QUserDB db((QString()));
    QVERIFY(db.InitTable());
    QCOMPARE(db.GetUserList(), QStringList({"alice"}));
}

void TestUserCtrl::logoutAlwaysEmits()
{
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

void TestUserCtrl::hostIsToldBeforeTheWindowHides()
{
    QUserCtrl ctrl;
    ctrl.ShowLogin(nullptr);
    QLoginDlg *dlg = WindowDriver::first<QLoginDlg>();
    QVERIFY(dlg && dlg->isVisible());
    bool seenVisible = false;
    QString recorded;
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
    QCOMPARE(first->windowFlags() & (Qt::Dialog | Qt::WindowCloseButtonHint),
             Qt::Dialog | Qt::WindowCloseButtonHint);
    auto *names = first->findChild<QComboBox *>(QStringLiteral("login_UserName"));
    QCOMPARE(names->count(), 0);

    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("zoe"), QStringLiteral("pw"), 4));
    }
    first->hide();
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
    // A directory where the database file should be: it cannot be opened.
    QVERIFY(QDir().mkdir(QStringLiteral("usersInfo.db")));
    QUserCtrl ctrl;
    QSignalSpy spy(&ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl.ShowLogin(nullptr);
    QLoginDlg *dlg = WindowDriver::first<QLoginDlg>();
    QVERIFY(dlg && dlg->isVisible());
    QCOMPARE(dlg->findChild<QComboBox *>(QStringLiteral("login_UserName"))->count(), 0);

    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    WindowDriver::submitLogin(dlg, QStringLiteral("root"), UserSettings::initialRootPassword());
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().title, QString::fromUtf8("错误警告"));
    QVERIFY(answerer.lastBox().text.contains(QStringLiteral("usersInfo.db")));
    QCOMPARE(spy.count(), 0);
    QVERIFY(dlg->isVisible());
    QCOMPARE(
        QDir(QStringLiteral("usersInfo.db")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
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
    QCOMPARE(ctrl, copy);
}

void TestUserCtrl::centredPosition_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("position");

    QTest::newRow("even") << QSize(1920, 1080) << QSize(600, 400) << QPoint(660, 340);
    QTest::newRow("odd difference truncates")
        << QSize(1366, 768) << QSize(601, 401) << QPoint(382, 183);
    QTest::newRow("larger than the desktop truncates toward zero")
        << QSize(800, 600) << QSize(1001, 603) << QPoint(-100, -1);
    QTest::newRow("same size") << QSize(585, 355) << QSize(585, 355) << QPoint(0, 0);
}

void TestUserCtrl::centredPosition()
{
    QFETCH(QSize, desktop);
    QFETCH(QSize, window);
    QFETCH(QPoint, position);
    QCOMPARE(QUserCtrl::centredPosition(desktop, window), position);
}

void TestUserCtrl::showUserManagerHandsOverTheCurrentUser()
{
    QUserCtrl ctrl;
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
    QCOMPARE(WindowDriver::first<QUserManagerDlg>(), manager);
    QCOMPARE(manager->parentWidget(), &host);
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QStringLiteral("root"));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root"}));

    // A logout reaches the open window only at its next showing.
    ctrl.Logout();
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QStringLiteral("root"));
    ctrl.ShowUserManager(&host);
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QString::fromUtf8("未登录"));
}

void TestUserCtrl::showUserManagerRecentresAndReloads()
{
    QUserCtrl ctrl;
    ctrl.ShowLogin(nullptr);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("root"),
                              UserSettings::initialRootPassword());
    ctrl.ShowUserManager(nullptr);
    QUserManagerDlg *manager = WindowDriver::first<QUserManagerDlg>();
    const QSize desktop = QApplication::desktop()->size();
    QCOMPARE(manager->pos(), QUserCtrl::centredPosition(desktop, manager->size()));

    manager->move(3, 4);
    manager->resize(300, 200);
    {
        QUserDB db((QString()));
        QVERIFY(db.InitTable());
        QVERIFY(db.AddUser(QStringLiteral("late"), QStringLiteral("pw"), 4));
    }
    ctrl.ShowUserManager(nullptr);
    QCOMPARE(manager->pos(), QUserCtrl::centredPosition(desktop, QSize(300, 200)));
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
    answerer.handleDialog("QUserAddNew", [](QDialog *editor) {
        WindowDriver::fillEditor(editor, QStringLiteral("op1"), QStringLiteral("op1pw"),
                                 QString::fromUtf8("操作员"));
    });
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"root", "admin", "op1"}));
    manager->hide();

    QSignalSpy spy(ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    ctrl->ShowLogin(&host);
    WindowDriver::submitLogin(WindowDriver::first<QLoginDlg>(), QStringLiteral("op1"),
                              QStringLiteral("op1pw"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), QVariantList({QStringLiteral("op1"), 4, 0}));

    ctrl->ShowUserManager(&host);
    QCOMPARE(WindowDriver::userLabel(manager)->text(), QStringLiteral("op1"));
    QCOMPARE(WindowDriver::listedNames(manager), QStringList({"op1"}));
    QStringList offered;
    answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
        auto *levels = editor->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
        for (int i = 0; i < levels->count(); ++i)
            offered << levels->itemText(i);
        editor->reject();
    });
    QTest::mouseClick(manager->findChild<QPushButton *>(QStringLiteral("m_pbAddUser")),
                      Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(offered, QStringList({QString::fromUtf8("操作员")}));
    UserCtrlDelete(ctrl);
}

USERCTRL_TEST_MAIN(TestUserCtrl)
#include "tst_userctrl.moc"
