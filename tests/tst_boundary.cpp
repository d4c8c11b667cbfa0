/*
 * Loads the plug-in library at run time, resolves its create and delete functions by name, and
 * plays one login and one logout through them. The two function pointers found by the first slot
 * are the state the second one needs. That second slot types into the login dialog as a user would
 * and compares the interface's answers and the emitted signals before and after.
 */
#include "iuserctrl.h"
#include "testdirectory.h"
#include "testmain.h"

#include <QtTest>

#include <QComboBox>
#include <QDialog>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>

// Loads the built plug-in the way a host does and drives it only through
// IUserCtrl and the widgets' object names.
class TestBoundary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostDrivesTheInterface();

private:
    QLibrary m_library{QStringLiteral(USERCTRL_PLUGIN_PATH)};
    IUserCtrl *(*m_create)() = nullptr;
    void (*m_delete)(IUserCtrl *) = nullptr;
};

void TestBoundary::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    // resolve() checks no signature, so these casts must be kept in step by hand with what the
    // library exports.
    m_create = reinterpret_cast<IUserCtrl *(*)()>(m_library.resolve("UserCtrlCreate"));
    m_delete = reinterpret_cast<void (*)(IUserCtrl *)>(m_library.resolve("UserCtrlDelete"));
    QVERIFY(m_create);
    QVERIFY(m_delete);
}

void TestBoundary::hostDrivesTheInterface()
{
    TestDirectory dir;
    const QByteArray rootPassword("boundarypw");
    // The database file exists as soon as the controller is created, so the password has to be in
    // the environment before that.
    qputenv("USERCTRL_INITIAL_ROOT_PASSWORD", rootPassword);

    IUserCtrl *ctrl = m_create();
    QVERIFY(ctrl);
    QVERIFY(QFileInfo::exists(QStringLiteral("usersInfo.db")));
    QCOMPARE(ctrl->GetLoginState(), 1);
    QCOMPARE(ctrl->GetCurrentLevel(), 0);
    QVERIFY(ctrl->GetCurrentUser().isEmpty());

    QSignalSpy spy(ctrl, SIGNAL(sgCurrentUserInfo(QString, int, int)));
    QVERIFY(spy.isValid());

    QWidget host;
    host.show();
    ctrl->ShowLogin(&host);
    auto *login = host.findChild<QDialog *>(QStringLiteral("QLoginDlg"));
    QVERIFY(login && login->isVisible());
    QTest::keyClicks(login->findChild<QComboBox *>(QStringLiteral("login_UserName"))->lineEdit(),
                     QStringLiteral("root"));
    QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("login_Passwd")),
                     QString::fromLatin1(rootPassword));
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("login_OKpb")),
                      Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    // The arguments are name, level and login state, with 0 for logged in and 1 for logged out.
    QCOMPARE(spy.at(0), QVariantList({QStringLiteral("root"), 9, 0}));
    QCOMPARE(ctrl->GetCurrentUser(), QStringLiteral("root"));
    QCOMPARE(ctrl->GetCurrentLevel(), 9);
    QCOMPARE(ctrl->GetLoginState(), 0);
    QVERIFY(!login->isVisible());

    ctrl->Logout();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), QVariantList({QString(), 0, 1}));

    m_delete(ctrl);
    m_delete(nullptr);
    qunsetenv("USERCTRL_INITIAL_ROOT_PASSWORD");
}

USERCTRL_TEST_MAIN(TestBoundary)
#include "tst_boundary.moc"
