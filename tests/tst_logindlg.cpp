/*
 * Drives the login dialog with clicks and keys against a real account store and checks its fields,
 * its refusals and the signal it emits on success. For each test function or data row, init builds
 * a directory, a store with three accounts and a dialog on that store, and cleanup takes them down
 * in reverse. A typical test hands the names to SetUserList, shows the dialog, fills in the fields
 * and submits, then looks at the signal spy and at the boxes the answerer met. Names have to be
 * set before passwords, because a change of name empties the password field.
 */
#include "modalanswerer.h"
#include "qlogindlg.h"
#include "quserdb.h"
#include "testdirectory.h"
#include "testmain.h"
#include "windowdriver.h"

#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// The tests compare the raw text of the box, not what it looks like, so this markup must match the
// dialog's character for character, spaces and missing quotes included.
QString redHtml(const QString &text)
{
    return QStringLiteral("<html><body><p><span style = color:#ff0000;>") + text +
           QStringLiteral("</span></p></body></html>");
}

} // namespace

class TestLoginDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void refusals_data();
    void refusals();
    void nameAndPasswordFieldsStayConsistent();
    void userListLeavesRootOut();
    void typedRootLogsIn();
    void typedNamesNeverJoinTheList();
    void successClearsPasswordEmitsThenHides();
    void cancelAndEscapeEmitNothing_data();
    void cancelAndEscapeEmitNothing();
    void showPutsFocusIntoPassword_data();
    void showPutsFocusIntoPassword();
    void labelsNameTheirFields();
    void longNamesKeepTheDesignedWidth_data();
    void longNamesKeepTheDesignedWidth();
    void nameTakesAtMost255Characters();
    void missingStoreRefusesClearly();

private:
    // These helpers look the widgets up on each call instead of keeping pointers, since init
    // replaces the dialog for each test.
    QComboBox *nameBox() const
    {
        return m_dlg->findChild<QComboBox *>(QStringLiteral("login_UserName"));
    }
    QLineEdit *passwordEdit() const
    {
        return m_dlg->findChild<QLineEdit *>(QStringLiteral("login_Passwd"));
    }
    QPushButton *button(const char *name) const
    {
        return m_dlg->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    void show()
    {
        // The flags are set before show because setWindowFlags hides a window that is already
        // visible. The form test does without this helper and so sees the flags the dialog gives
        // itself.
        m_dlg->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
        m_dlg->show();
        // A failed check here returns from this helper only, and the calling test goes on with the
        // failure recorded.
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }

    // The order matters: members are destroyed from the last to the first, so the dialog goes
    // before the store it points to, and the store before its directory.
    std::unique_ptr<TestDirectory> m_dir;
    std::unique_ptr<QUserDB> m_db;
    std::unique_ptr<QLoginDlg> m_dlg;
};

void TestLoginDlg::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestLoginDlg::init()
{
    m_dir.reset(new TestDirectory);
    m_db.reset(new QUserDB(QString()));
    // The table has to exist before accounts can be added.
    QVERIFY(m_db->InitTable());
    // The three levels differ, so a level reported at login also tells whose account was matched.
    QVERIFY(m_db->AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QVERIFY(m_db->AddUser(QStringLiteral("alice"), QStringLiteral("alicepw"), 4));
    QVERIFY(m_db->AddUser(QStringLiteral("bob"), QStringLiteral("bobpw"), 5));
    // The dialog gets a plain pointer and does not own the store, so m_db must live longer than
    // m_dlg.
    m_dlg.reset(new QLoginDlg(m_db.get()));
}

void TestLoginDlg::cleanup()
{
    ModalAnswerer::closeStrayModals();
    // Dialog, store and directory are released explicitly in this order, so that nothing outlives
    // what it uses.
    m_dlg.reset();
    m_db.reset();
    m_dir.reset();
}

void TestLoginDlg::form()
{
    QCOMPARE(m_dlg->objectName(), QStringLiteral("QLoginDlg"));
    QCOMPARE(m_dlg->windowTitle(), QString::fromUtf8("用户登录"));
    QCOMPARE(m_dlg->windowModality(), Qt::ApplicationModal);
    QCOMPARE(m_dlg->size(), QSize(225, 122));
    // Qt completes a bare hint with the title-bar flags it needs.
    QVERIFY(m_dlg->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!m_dlg->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!m_dlg->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!m_dlg->windowIcon().isNull());
    QVERIFY(nameBox()->isEditable());
    // No list has been set yet, so no name is shown, and without a name the password cannot be
    // entered.
    QVERIFY(!passwordEdit()->isEnabled());
    QCOMPARE(passwordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(button("login_OKpb")->text(), QString::fromUtf8("登录"));
    QCOMPARE(button("login_Cancelpb")->text(), QString::fromUtf8("取消"));
    QCOMPARE(m_dlg->findChild<QLabel *>(QStringLiteral("label"))->text(),
             QString::fromUtf8("用户名："));
    QCOMPARE(m_dlg->findChild<QLabel *>(QStringLiteral("label_2"))->text(),
             QString::fromUtf8("密 码："));
    QCOMPARE(nameBox()->font().pointSize(), 12);
    // Tab must lead from the name straight to the password. The keyboard tests rely on this step.
    QCOMPARE(nameBox()->nextInFocusChain(), static_cast<QWidget *>(passwordEdit()));
}

void TestLoginDlg::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    const QString nameEmpty = redHtml(QString::fromUtf8("用户名不能为空！！！"));
    const QString passwordEmpty = redHtml(QString::fromUtf8("密码不能为空！！！"));
    const QString wrong = redHtml(QString::fromUtf8("密码错误！！！"));
    // With both fields empty only the name is reported, so the name is checked before the
    // password.
    QTest::newRow("both empty") << QString() << QString() << nameEmpty;
    QTest::newRow("password without name") << QString() << QStringLiteral("alicepw") << nameEmpty;
    QTest::newRow("known name, empty password")
        << QStringLiteral("alice") << QString() << passwordEmpty;
    // An empty password is reported before the name is looked up, so an unknown name gets the same
    // message here as a known one.
    QTest::newRow("unknown name, empty password")
        << QStringLiteral("ghost") << QString() << passwordEmpty;
    // The password is valid, but for bob. It must be matched against the account that was named.
    QTest::newRow("wrong password") << QStringLiteral("alice") << QStringLiteral("bobpw") << wrong;
    QTest::newRow("password in other case")
        << QStringLiteral("alice") << QStringLiteral("ALICEPW") << wrong;
    // An unknown name gives the same message as a wrong password, so the message does not tell
    // which names exist.
    QTest::newRow("unknown name") << QStringLiteral("ghost") << QStringLiteral("alicepw") << wrong;
    // Names are compared exactly: neither a trailing space nor a different case is smoothed over.
    QTest::newRow("name with trailing space")
        << QStringLiteral("alice ") << QStringLiteral("alicepw") << wrong;
    QTest::newRow("name in other case")
        << QStringLiteral("Alice") << QStringLiteral("alicepw") << wrong;
}

void TestLoginDlg::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, message);

    m_dlg->SetUserList(m_db->GetUserList());
    show();
    // The name goes in first, because changing it clears the password. For an empty name the
    // password field is disabled, but setText still fills it where typed keys would not.
    nameBox()->setEditText(name);
    passwordEdit()->setText(password);
    QSignalSpy logins(m_dlg.get(), SIGNAL(sgLogin(QString, int)));

    ModalAnswerer answerer;
    // The answer is queued before the click, since the box is modal and the click does not return
    // until the box is closed.
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(button("login_OKpb"), Qt::LeftButton);

    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.boxes().size(), 1);
    const ModalAnswerer::SeenBox box = answerer.lastBox();
    QCOMPARE(box.title, QString::fromUtf8("错误警告"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // No default is asked for, so the box picks its only button itself.
    QCOMPARE(box.defaultButton, QMessageBox::Ok);

    // A refusal leaves the dialog open with both fields as they were, so the user can correct one
    // of them without typing the other again.
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(logins.count(), 0);
    QCOMPARE(nameBox()->currentText(), name);
    QCOMPARE(passwordEdit()->text(), password);
}

void TestLoginDlg::nameAndPasswordFieldsStayConsistent()
{
    // Setting the list shows its first name at once, which also enables the password field.
    m_dlg->SetUserList({QStringLiteral("alice"), QStringLiteral("bob")});
    show();
    QCOMPARE(nameBox()->currentText(), QStringLiteral("alice"));
    QVERIFY(passwordEdit()->isEnabled());
    QVERIFY(passwordEdit()->text().isEmpty());

    passwordEdit()->setText(QStringLiteral("typed"));
    // One more letter makes alice into alicex. A password typed for the old name must not be kept
    // for the new one.
    QTest::keyClick(nameBox()->lineEdit(), Qt::Key_X);
    QCOMPARE(nameBox()->currentText(), QStringLiteral("alicex"));
    QVERIFY(passwordEdit()->text().isEmpty());

    passwordEdit()->setText(QStringLiteral("typed"));
    // Choosing an entry from the list has to clear the password just as typing does.
    nameBox()->setCurrentIndex(1);
    QCOMPARE(nameBox()->currentText(), QStringLiteral("bob"));
    QVERIFY(passwordEdit()->text().isEmpty());

    passwordEdit()->setText(QStringLiteral("typed"));
    nameBox()->lineEdit()->selectAll();
    // Emptying the name goes further than changing it: the password is cleared and its field is
    // disabled as well.
    QTest::keyClick(nameBox()->lineEdit(), Qt::Key_Delete);
    QVERIFY(nameBox()->currentText().isEmpty());
    QVERIFY(!passwordEdit()->isEnabled());
    QVERIFY(passwordEdit()->text().isEmpty());

    // A new list resets the fields: the first name is shown, the password is empty.
    QTest::keyClicks(nameBox()->lineEdit(), QStringLiteral("bob"));
    passwordEdit()->setText(QStringLiteral("typed"));
    // The name reads bob both before and after this call, so the empty password shows that a new
    // list resets the field even when the visible name stays the same.
    m_dlg->SetUserList({QStringLiteral("bob"), QStringLiteral("alice")});
    QCOMPARE(nameBox()->currentText(), QStringLiteral("bob"));
    QVERIFY(passwordEdit()->isEnabled());
    QVERIFY(passwordEdit()->text().isEmpty());
}

void TestLoginDlg::userListLeavesRootOut()
{
    // Only the exact name root is left out, here both times it occurs, while Root with a capital
    // stays. Of five names, three remain in their given order.
    QStringList names = {QStringLiteral("root"), QStringLiteral("bob"), QStringLiteral("Root"),
                         QStringLiteral("root"), QStringLiteral("alice")};
    m_dlg->SetUserList(names);
    // The caller's own list must keep its five entries.
    QCOMPARE(names.size(), 5);
    QStringList items;
    for (int i = 0; i < nameBox()->count(); ++i)
        items << nameBox()->itemText(i);
    QCOMPARE(items, QStringList({"bob", "Root", "alice"}));

    // A list holding only root must end up like an empty one: no entries, no name and a disabled
    // password field.
    for (const QStringList &empty : {QStringList{QStringLiteral("root")}, QStringList()}) {
        m_dlg->SetUserList(empty);
        QCOMPARE(nameBox()->count(), 0);
        QVERIFY(nameBox()->currentText().isEmpty());
        QVERIFY(!passwordEdit()->isEnabled());
    }
}

void TestLoginDlg::typedRootLogsIn()
{
    m_dlg->SetUserList(m_db->GetUserList());
    show();
    QSignalSpy logins(m_dlg.get(), SIGNAL(sgLogin(QString, int)));
    // The first listed name is already shown and has to go, or root would be typed onto the end of
    // it.
    nameBox()->lineEdit()->clear();
    QTest::keyClicks(nameBox()->lineEdit(), QStringLiteral("root"));
    QTest::keyClicks(passwordEdit(), QStringLiteral("rootpw"));
    QTest::mouseClick(button("login_OKpb"), Qt::LeftButton);
    QCOMPARE(logins.count(), 1);
    QCOMPARE(logins.at(0).at(0).toString(), QStringLiteral("root"));
    // Root is not offered in the list, yet typing the name logs in and reports the level stored
    // for it.
    QCOMPARE(logins.at(0).at(1).toInt(), 9);
}

// Enter in the name box goes to the window; the box never adds what was
// typed to its entries, so "root" is not offered afterwards either.
void TestLoginDlg::typedNamesNeverJoinTheList()
{
    m_dlg->SetUserList(m_db->GetUserList());
    show();
    // Return submits while the password is still empty, which the dialog refuses with a box, so an
    // answerer is in place before the keys are sent.
    ModalAnswerer answerer;
    for (const QString &typed : {QStringLiteral("root"), QStringLiteral("carol")}) {
        nameBox()->lineEdit()->clear();
        QTest::keyClicks(nameBox()->lineEdit(), typed);
        QTest::keyClick(nameBox()->lineEdit(), Qt::Key_Return);
    }
    QStringList items;
    for (int i = 0; i < nameBox()->count(); ++i)
        items << nameBox()->itemText(i);
    QCOMPARE(items, QStringList({"alice", "bob"}));
}

void TestLoginDlg::successClearsPasswordEmitsThenHides()
{
    m_dlg->SetUserList(m_db->GetUserList());
    show();
    nameBox()->setCurrentIndex(1); // bob
    QTest::keyClicks(passwordEdit(), QStringLiteral("bobpw"));

    // Counted before the checks in the lambda, because a failed check leaves the lambda early and
    // the emission must still be counted.
    int emissions = 0;
    // The connection ends with scope, before the local it counts in goes;
    // clazy does not see that.
    QObject scope;
    // The lambda runs during the emission itself, so it sees the state in between: the password is
    // already cleared while the dialog is still visible. A spy looked at after the click could not
    // show that order.
    connect(m_dlg.get(), &QLoginDlg::sgLogin, &scope, [&](const QString &name, int level) {
        ++emissions; // clazy:exclude=lambda-in-connect
        QCOMPARE(name, QStringLiteral("bob"));
        QCOMPARE(level, 5);
        QVERIFY(passwordEdit()->text().isEmpty());
        QVERIFY(m_dlg->isVisible());
    });
    ModalAnswerer answerer;
    QTest::mouseClick(button("login_OKpb"), Qt::LeftButton);
    QCOMPARE(emissions, 1);
    QVERIFY(answerer.boxes().isEmpty());
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
    QCOMPARE(nameBox()->currentText(), QStringLiteral("bob"));
}

void TestLoginDlg::cancelAndEscapeEmitNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel button") << false;
    QTest::newRow("escape key") << true;
}

void TestLoginDlg::cancelAndEscapeEmitNothing()
{
    QFETCH(bool, escape);
    m_dlg->SetUserList(m_db->GetUserList());
    show();
    // This is the right password for alice, the name shown, so only the way the dialog is left can
    // account for the missing login.
    QTest::keyClicks(passwordEdit(), QStringLiteral("alicepw"));
    QSignalSpy logins(m_dlg.get(), SIGNAL(sgLogin(QString, int)));
    if (escape)
        QTest::keyClick(passwordEdit(), Qt::Key_Escape);
    else
        QTest::mouseClick(button("login_Cancelpb"), Qt::LeftButton);
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->result(), int(QDialog::Rejected));
    QCOMPARE(logins.count(), 0);
}

void TestLoginDlg::showPutsFocusIntoPassword_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("intoPassword");
    // Root is dropped from the list, so alice is the name shown, and the password typed in the
    // test below is hers.
    QTest::newRow("names listed") << QStringList{"root", "alice", "bob"} << true;
    // A first start: root alone, and root is not listed.
    QTest::newRow("only root") << QStringList{"root"} << false;
    QTest::newRow("no names") << QStringList() << false;
}

// The cursor is where the first keystrokes belong: the password of the shown
// name, or the name itself when none is shown.
void TestLoginDlg::showPutsFocusIntoPassword()
{
    QFETCH(QStringList, names);
    QFETCH(bool, intoPassword);
    m_dlg->SetUserList(names);
    show();
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    // The two widget types have no common type of their own, so one side is cast to QWidget and
    // the other then converts by itself.
    QWidget *expected = intoPassword ? static_cast<QWidget *>(passwordEdit()) : nameBox();
    QCOMPARE(m_dlg->focusWidget(), expected);

    QSignalSpy logins(m_dlg.get(), SIGNAL(sgLogin(QString, int)));
    ModalAnswerer answerer;
    // The text goes to whatever has the focus, with no field named. If the cursor started in the
    // wrong place, the login below would fail.
    if (intoPassword) {
        QVERIFY(WindowDriver::typeText(QStringLiteral("alicepw")));
    } else {
        QVERIFY(WindowDriver::typeText(QStringLiteral("root")));
        QCOMPARE(nameBox()->currentText(), QStringLiteral("root"));
        QVERIFY(WindowDriver::pressKey(Qt::Key_Tab));
        QVERIFY(WindowDriver::typeText(QStringLiteral("rootpw")));
    }
    QVERIFY(WindowDriver::pressKey(Qt::Key_Return));
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.lastBox().text));
    QCOMPARE(logins.count(), 1);
    QCOMPARE(logins.at(0).at(0).toString(), intoPassword ? QStringLiteral("alice") : "root");
}

// Each caption is the buddy of its field, and the fields have names of their
// own for a screen reader.
void TestLoginDlg::labelsNameTheirFields()
{
    QCOMPARE(m_dlg->findChild<QLabel *>(QStringLiteral("label"))->buddy(),
             static_cast<QWidget *>(nameBox()));
    QCOMPARE(m_dlg->findChild<QLabel *>(QStringLiteral("label_2"))->buddy(),
             static_cast<QWidget *>(passwordEdit()));
    // The names for a screen reader are plain words, without the colon and the inner space of the
    // visible captions.
    for (const auto &field : {qMakePair<QWidget *>(nameBox(), QString::fromUtf8("用户名")),
                              qMakePair<QWidget *>(passwordEdit(), QString::fromUtf8("密码"))}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field.first);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), field.second);
    }
}

void TestLoginDlg::longNamesKeepTheDesignedWidth_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::newRow("one name of 144 characters") << 1 << 144;
    QTest::newRow("300 names of 32767 characters") << 300 << 32767;
}

// The name box keeps the designed width, so the buttons stay on the screen;
// its list may be wider.
void TestLoginDlg::longNamesKeepTheDesignedWidth()
{
    QFETCH(int, count);
    QFETCH(int, length);
    QStringList names;
    // Each name has exactly the wanted length and differs from the rest: for length 144, 141
    // letters and the padded index, such as 000. Three digits are enough for 300 names, 000 to
    // 299.
    for (int i = 0; i < count; ++i)
        names << QString(length - 3, QLatin1Char('w')) +
                     QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
    m_dlg->SetUserList(names);
    show();
    QCOMPARE(m_dlg->width(), 225);
    // The size hint is checked along with the width, since a larger minimum would let the layout
    // force the window wider.
    QVERIFY(m_dlg->minimumSizeHint().width() <= 225);
    QVERIFY(button("login_Cancelpb")->geometry().right() < m_dlg->width());
    QCOMPARE(nameBox()->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

// The store's name column is VARCHAR(255).
void TestLoginDlg::nameTakesAtMost255Characters()
{
    m_dlg->SetUserList({});
    show();
    // Of the 300 letters typed, the first 255 stay and the other 45 are ignored.
    QTest::keyClicks(nameBox()->lineEdit(), QString(300, QLatin1Char('n')));
    QCOMPARE(nameBox()->currentText(), QString(255, QLatin1Char('n')));
}

void TestLoginDlg::missingStoreRefusesClearly()
{
    // A dialog of its own is needed, because the one from init has a working store. Without a
    // store it must still take a list and be shown.
    QLoginDlg dlg(nullptr);
    dlg.SetUserList({});
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dlg.show();
    // The name has to be typed first: the password field is disabled while the name is empty and
    // would not take the keys.
    QTest::keyClicks(dlg.findChild<QComboBox *>(QStringLiteral("login_UserName"))->lineEdit(),
                     QStringLiteral("root"));
    QTest::keyClicks(dlg.findChild<QLineEdit *>(QStringLiteral("login_Passwd")),
                     QStringLiteral("pw"));
    QSignalSpy logins(&dlg, SIGNAL(sgLogin(QString, int)));

    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("login_OKpb")), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().title, QString::fromUtf8("错误警告"));
    // With both fields filled in, the refusal names the database that could not be opened and does
    // not blame the password.
    QCOMPARE(answerer.lastBox().text,
             redHtml(QString::fromUtf8("无法打开账户数据库“usersInfo.db”！！！")));
    QCOMPARE(answerer.lastBox().icon, QMessageBox::Information);
    // The dialog stays open after this refusal too, and no login is reported.
    QVERIFY(dlg.isVisible());
    QCOMPARE(logins.count(), 0);
}

USERCTRL_TEST_MAIN(TestLoginDlg)
#include "tst_logindlg.moc"
