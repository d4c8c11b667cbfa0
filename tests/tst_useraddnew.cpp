/*
 * Drives the user editor through its fields and buttons and checks what it offers, refuses and
 * returns. init() builds a fresh editor under a fresh parent for each row. A test then calls
 * SetCurrentUser(), which fills the level box, and where needed SetExistUsers() or
 * SetModifyUser(). It enters data and presses buttons either on an editor opened with show(), or
 * inside runModal(), which hands back the result of exec(). GetUserRecord() then shows what the
 * opener of the dialog would receive.
 */
#include "modalanswerer.h"
#include "quseraddnew.h"
#include "testmain.h"
#include "userlevels.h"

#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <clocale>
#include <memory>

#include <langinfo.h>

namespace {

// The level names as code points, independent of this file's encoding.
const QString kOperator = QString::fromUtf16(u"\u64cd\u4f5c\u5458");
const QString kAdministrator = QString::fromUtf16(u"\u7ba1\u7406\u5458");
// Ends with the same three characters as kAdministrator, so the tests compare whole names and
// never parts of them.
const QString kRootAdministrator = QString::fromUtf16(u"\u6839\u7ba1\u7406\u5458");

// The password is left unset, so a password found in a result later has to come from the editor's
// fields.
UserRecord record(const QString &name, int level, const QString &position = QString())
{
    UserRecord r;
    r.strName = name;
    r.nLevel = level;
    r.strPosition = position;
    return r;
}

} // namespace

class TestUserAddNew : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void levelNamesDoNotDependOnTheLocale();
    void form();
    void levelsOffered_data();
    void levelsOffered();
    void refusalsKeepTheDialogOpen_data();
    void refusalsKeepTheDialogOpen();
    void acceptedInputIsReturnedUnchanged_data();
    void acceptedInputIsReturnedUnchanged();
    void defaultPasswordButton();
    void modifyMode();
    void modifyModeWithUnnamedLevel();
    void emptyLevelBoxGivesLevelZero();
    void cancelClearsButCloseKeeps_data();
    void cancelClearsButCloseKeeps();
    void enterPressesConfirm_data();
    void enterPressesConfirm();
    void rootKeepsLevelNine_data();
    void rootKeepsLevelNine();
    void nameTakesAtMost255Characters();
    void labelsNameTheirFields();

private:
    // The name has to be the field's object name in the form. findChild() returns null for an
    // unknown one, and the callers use the pointer directly.
    QLineEdit *edit(const char *name) const
    {
        return m_editor->findChild<QLineEdit *>(QString::fromLatin1(name));
    }
    QComboBox *levels() const
    {
        return m_editor->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
    }
    QPushButton *button(const char *name) const
    {
        return m_editor->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // setText() works on a disabled field too, so this can also overwrite the name in modify mode,
    // where a user could not type.
    void fill(const QString &name, const QString &password, const QString &confirmation)
    {
        edit("m_UserName_lineEdit")->setText(name);
        edit("m_Passwd_lineEdit")->setText(password);
        edit("m_Passwd2_lineEdit")->setText(confirmation);
    }
    // Runs the editor with exec(), lets act() work on it from the event loop,
    // and returns exec()'s result.
    int runModal(const std::function<void()> &act)
    {
        // The handler is registered first because exec() blocks until the dialog closes. act()
        // therefore has to end the dialog itself, by OK, Cancel, closing or reject().
        ModalAnswerer answerer;
        answerer.handleDialog("QUserAddNew", [act](QDialog *) { act(); });
        const int result = m_editor->exec();
        // -1 equals neither Rejected (0) nor Accepted (1), so the caller's comparison fails when
        // the editor never appeared or when an unplanned window, such as a refusal box, came up.
        if (!answerer.allAnswered() || !answerer.unexpected().isEmpty())
            return -1;
        return result;
    }

    // Parent of m_editor. Declared first, so it is also destroyed last.
    std::unique_ptr<QWidget> m_opener;
    std::unique_ptr<QUserAddNew> m_editor;
};

void TestUserAddNew::initTestCase()
{
    // A default password the test can see, and a locale code page that is not GBK.
    qputenv("USERCTRL_DEFAULT_USER_PASSWORD", "246810");
    // On Unix, QCoreApplication sets the locale from the environment when it is constructed, so
    // this call has to come after that.
    setlocale(LC_ALL, "C");
}

void TestUserAddNew::init()
{
    m_opener.reset(new QWidget);
    m_editor.reset(new QUserAddNew(m_opener.get()));
    m_editor->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    m_editor->SetTitle(QStringLiteral("title"));
}

void TestUserAddNew::cleanup()
{
    ModalAnswerer::closeStrayModals();
    // The editor goes before its parent. The other way round, the parent would delete its child
    // and m_editor would then delete it a second time.
    m_editor.reset();
    m_opener.reset();
}

void TestUserAddNew::levelNamesDoNotDependOnTheLocale()
{
    // initTestCase chose a code page that is not GBK.
    QVERIFY(!QByteArray(nl_langinfo(CODESET)).toUpper().contains("GBK"));
    QCOMPARE(g_mapLevelName.keys(), QList<int>({4, 5, 9}));
    QCOMPARE(g_mapLevelName.value(4), kOperator);
    QCOMPARE(g_mapLevelName.value(5), kAdministrator);
    QCOMPARE(g_mapLevelName.value(9), kRootAdministrator);
    // Level 7 has no name. value() gives an empty string for a missing key and does not add the
    // key to the map.
    QCOMPARE(g_mapLevelName.value(7), QString());
}

void TestUserAddNew::form()
{
    QCOMPARE(m_editor->objectName(), QStringLiteral("QUserAddNew"));
    QCOMPARE(m_editor->size(), QSize(275, 227));
    QCOMPARE(m_editor->parentWidget(), m_opener.get());
    QVERIFY(!m_editor->windowIcon().isNull());
    QCOMPARE(m_editor->windowTitle(), QStringLiteral("title"));
    QCOMPARE(edit("m_Passwd_lineEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit("m_Passwd2_lineEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit("m_UserName_lineEdit")->echoMode(), QLineEdit::Normal);
    QVERIFY(!levels()->isEditable());
    // Empty until SetCurrentUser() is called, because the entries depend on the level of the
    // logged-in user.
    QCOMPARE(levels()->count(), 0);
    // No translator is installed in these tests, so the Chinese source texts are expected.
    QCOMPARE(button("m_pbOK")->text(), QString::fromUtf8("确认"));
    QCOMPARE(button("m_pbCancel")->text(), QString::fromUtf8("取消"));
    QCOMPARE(button("m_pbSetDefPwd")->text(), QString::fromUtf8("设置默认密码"));
    QCOMPARE(m_editor->findChild<QLabel *>(QStringLiteral("label_4"))->text(),
             QString::fromUtf8("权限等级："));
    QCOMPARE(m_editor->findChild<QLabel *>(QStringLiteral("tp_label_show_warning"))->text(),
             QString::fromUtf8(" 默认密码") +
                 qEnvironmentVariable("USERCTRL_DEFAULT_USER_PASSWORD"));
    QCOMPARE(button("m_pbSetDefPwd")->font().pointSize(), 12);

    // Focus follows creation order.
    QWidget *expected[] = {edit("m_UserName_lineEdit"), edit("m_Passwd_lineEdit"),
                           edit("m_Passwd2_lineEdit"),  levels(),
                           button("m_pbSetDefPwd"),     button("m_pbOK"),
                           button("m_pbCancel")};
    // Compares neighbours only: seven widgets make six pairs, and what follows the last button is
    // left open.
    for (size_t i = 0; i + 1 < std::size(expected); ++i) {
        // Skip helpers that cannot take the focus (a combo box's popup, say).
        QWidget *next = expected[i]->nextInFocusChain();
        // The focus chain is a ring, so the loop ends at the next widget that can take the focus,
        // at the latest back at the starting one.
        while (next->focusPolicy() == Qt::NoFocus || !next->isEnabled())
            next = next->nextInFocusChain();
        QCOMPARE(next, expected[i + 1]);
    }
}

void TestUserAddNew::levelsOffered_data()
{
    QTest::addColumn<int>("loggedInLevel");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("values");

    // A user is offered the named levels up to and including their own, in rising order.
    QTest::newRow("9") << 9 << QStringList{kOperator, kAdministrator, kRootAdministrator}
                       << QList<int>{4, 5, 9};
    // The rule compares numbers and does not need a name for the user's own level: 4 and 5 are at
    // most 7, and 9 is not.
    QTest::newRow("7, unnamed") << 7 << QStringList{kOperator, kAdministrator} << QList<int>{4, 5};
    QTest::newRow("5") << 5 << QStringList{kOperator, kAdministrator} << QList<int>{4, 5};
    QTest::newRow("4") << 4 << QStringList{kOperator} << QList<int>{4};
    // Below the lowest named level nothing is left to offer.
    QTest::newRow("3") << 3 << QStringList() << QList<int>();
    QTest::newRow("0") << 0 << QStringList() << QList<int>();
}

void TestUserAddNew::levelsOffered()
{
    QFETCH(int, loggedInLevel);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, values);

    // A first call with other items shows that the box is refilled, not extended.
    m_editor->SetCurrentUser(record(QStringLiteral("boss"), 9));
    // In the rows for 3 and 0 this has to empty a box that just held three entries.
    m_editor->SetCurrentUser(record(QStringLiteral("me"), loggedInLevel));
    QStringList actualTexts;
    QList<int> actualValues;
    for (int i = 0; i < levels()->count(); ++i) {
        actualTexts << levels()->itemText(i);
        // The number travels with the entry as its user data, so the level does not have to be
        // worked out from the text.
        actualValues << levels()->itemData(i, Qt::UserRole).toInt();
    }
    QCOMPARE(actualTexts, texts);
    QCOMPARE(actualValues, values);
    // A combo box without entries has the current index -1; otherwise the first entry, the lowest
    // level, is preselected.
    QCOMPARE(levels()->currentIndex(), texts.isEmpty() ? -1 : 0);
}

void TestUserAddNew::refusalsKeepTheDialogOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");

    // Several rows break more than one rule at once and so fix which message wins: an empty name
    // comes before the passwords, and an empty password or a name already in use comes before a
    // mismatch.
    const QString nameEmpty = QString::fromUtf8("用户名不能为空！");
    const QString passwordEmpty = QString::fromUtf8("密码不能为空！");
    const QString taken = QString::fromUtf8("该用户已存在，请另起名字！！！！！");
    const QString differ = QString::fromUtf8("两次输入的密码不一致，请重新输入密码！");
    QTest::newRow("all empty") << ""
                               << ""
                               << "" << nameEmpty;
    QTest::newRow("name empty, passwords typed") << ""
                                                 << "a"
                                                 << "b" << nameEmpty;
    // "pw" and an empty confirmation also differ, but the message about the empty password is the
    // one expected.
    QTest::newRow("confirmation empty") << "bob"
                                        << "pw"
                                        << "" << passwordEmpty;
    QTest::newRow("password empty") << "bob"
                                    << ""
                                    << "pw" << passwordEmpty;
    // "a" and "b" differ too; the existing name is reported first.
    QTest::newRow("duplicate before mismatch") << "root"
                                               << "a"
                                               << "b" << taken;
    QTest::newRow("duplicate") << "alice"
                               << "pw"
                               << "pw" << taken;
    // The two passwords are compared with case, and the next row shows that trailing spaces count
    // as well.
    QTest::newRow("passwords differ in case") << "bob"
                                              << "Secret"
                                              << "secret" << differ;
    QTest::newRow("passwords differ by a space") << "bob"
                                                 << "pw"
                                                 << "pw " << differ;
}

void TestUserAddNew::refusalsKeepTheDialogOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);

    m_editor->SetCurrentUser(record(QStringLiteral("root"), 9));
    m_editor->SetExistUsers({QStringLiteral("root"), QStringLiteral("alice")});
    // show() and not exec(), so the test keeps control after the click and can inspect the editor
    // that stayed open.
    m_editor->show();
    fill(name, password, confirmation);
    // Index 1 is not the preselected entry, so a refusal that reset the box to 0 would be noticed.
    levels()->setCurrentIndex(1);

    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);

    QVERIFY(answerer.allAnswered());
    // Exactly one box, even for input that breaks several rules: the check stops at the first
    // problem.
    QCOMPARE(answerer.boxes().size(), 1);
    const ModalAnswerer::SeenBox box = answerer.lastBox();
    QCOMPARE(box.title, QString::fromUtf8("错误警告"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    QVERIFY(m_editor->isVisible());
    // The user corrects the input and does not start again: the fields and the chosen level stay
    // as they were.
    QCOMPARE(edit("m_UserName_lineEdit")->text(), name);
    QCOMPARE(edit("m_Passwd_lineEdit")->text(), password);
    QCOMPARE(edit("m_Passwd2_lineEdit")->text(), confirmation);
    QCOMPARE(levels()->currentIndex(), 1);
    // A refused attempt leaves nothing in the record. The level is 0 although the entry for 5 is
    // selected.
    const UserRecord result = m_editor->GetUserRecord();
    QVERIFY(result.strName.isEmpty());
    QVERIFY(result.strPassword.isEmpty());
    QCOMPARE(result.nLevel, 0);
}

void TestUserAddNew::acceptedInputIsReturnedUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("levelIndex");
    QTest::addColumn<int>("level");

    // "alice" exists and "Alice" is accepted, so the duplicate check distinguishes case. Index 0
    // stands for level 4, 1 for 5 and 2 for 9, since the logged-in user has level 9.
    QTest::newRow("name differing in case from an existing one") << "Alice"
                                                                 << "pw" << 0 << 4;
    QTest::newRow("spaces kept") << "  padded  "
                                 << " p w " << 1 << 5;
    // A name of spaces is not empty, because nothing is trimmed before the check.
    QTest::newRow("only spaces") << "   "
                                 << "x" << 2 << 9;
    // The editor hands quotes and SQL text on as typed; it neither escapes nor rejects them.
    QTest::newRow("sql text") << "x'); DROP TABLE user; --"
                              << "'; --" << 0 << 4;
}

void TestUserAddNew::acceptedInputIsReturnedUnchanged()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, levelIndex);
    QFETCH(int, level);

    m_editor->SetCurrentUser(record(QStringLiteral("root"), 9));
    m_editor->SetExistUsers({QStringLiteral("root"), QStringLiteral("alice")});
    // Capturing by reference is fine here, because runModal() returns only after exec() has ended
    // and the lambda is no longer needed.
    const int result = runModal([&] {
        fill(name, password, password);
        levels()->setCurrentIndex(levelIndex);
        QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const UserRecord entered = m_editor->GetUserRecord();
    QCOMPARE(entered.strName, name);
    QCOMPARE(entered.strPassword, password);
    QCOMPARE(entered.nLevel, level);
    // A new user gets a level but no position text; the editor has no field for one.
    QVERIFY(entered.strPosition.isEmpty());
}

void TestUserAddNew::defaultPasswordButton()
{
    m_editor->SetCurrentUser(record(QStringLiteral("root"), 9));
    const int result = runModal([&] {
        edit("m_UserName_lineEdit")->setText(QStringLiteral("newbie"));
        levels()->setCurrentIndex(1);
        // No password is typed in this test. OK is accepted afterwards without a box, so the
        // button has to fill both password fields with the same text.
        QTest::mouseClick(button("m_pbSetDefPwd"), Qt::LeftButton);
        // The button may change only the passwords, so the name and level set just before are
        // checked again.
        QCOMPARE(edit("m_UserName_lineEdit")->text(), QStringLiteral("newbie"));
        QCOMPARE(levels()->currentIndex(), 1);
        QVERIFY(m_editor->isVisible());
        QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const QString expected = qEnvironmentVariable("USERCTRL_DEFAULT_USER_PASSWORD");
    // "246810" has six characters. Without this check an unset variable would make the expected
    // value empty and the comparison below would say little.
    QCOMPARE(expected.size(), 6);
    QCOMPARE(m_editor->GetUserRecord().strPassword, expected);
    QCOMPARE(m_editor->GetUserRecord().nLevel, 5);
}

void TestUserAddNew::modifyMode()
{
    m_editor->SetCurrentUser(record(QStringLiteral("root"), 9));
    // The position has no field in the editor, so it has to be carried through from this record to
    // the result.
    m_editor->SetModifyUser(record(QStringLiteral("admin"), 5, QStringLiteral("shift lead")));
    m_editor->show();
    QVERIFY(!edit("m_UserName_lineEdit")->isEnabled());
    QCOMPARE(edit("m_UserName_lineEdit")->text(), QStringLiteral("admin"));
    // The fields start empty in modify mode, so a password has to be entered for any change, even
    // of the level alone.
    QVERIFY(edit("m_Passwd_lineEdit")->text().isEmpty());
    QVERIFY(edit("m_Passwd2_lineEdit")->text().isEmpty());
    QCOMPARE(levels()->currentText(), kAdministrator);

    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().text, QString::fromUtf8("密码不能为空！"));
    QVERIFY(m_editor->isVisible());
    // exec() makes the dialog modal, and Qt applies a change of modality only when a window is
    // shown anew, so the visible editor is hidden first.
    m_editor->hide();

    // No duplicate check in modify mode, even for a name that exists.
    const int result = runModal([&] {
        edit("m_Passwd_lineEdit")->setText(QStringLiteral("n3w"));
        edit("m_Passwd2_lineEdit")->setText(QStringLiteral("n3w"));
        QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const UserRecord entered = m_editor->GetUserRecord();
    QCOMPARE(entered.strName, QStringLiteral("admin"));
    QCOMPARE(entered.strPassword, QStringLiteral("n3w"));
    QCOMPARE(entered.nLevel, 5);
    QCOMPARE(entered.strPosition, QStringLiteral("shift lead"));
}

// Level 7 has no entry to select, so the box stays at index 0. Saving without touching it turns
// the 7 into the 4 of that first entry.
void TestUserAddNew::modifyModeWithUnnamedLevel()
{
    m_editor->SetCurrentUser(record(QStringLiteral("root"), 9));
    m_editor->SetModifyUser(record(QStringLiteral("odd"), 7));
    QCOMPARE(levels()->currentIndex(), 0);
    const int result = runModal([&] {
        edit("m_Passwd_lineEdit")->setText(QStringLiteral("pw"));
        edit("m_Passwd2_lineEdit")->setText(QStringLiteral("pw"));
        QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_editor->GetUserRecord().nLevel, 4);
}

void TestUserAddNew::emptyLevelBoxGivesLevelZero()
{
    // Level 3 is below every named level, so the box has no entry. The editor still accepts the
    // input and returns level 0.
    m_editor->SetCurrentUser(record(QStringLiteral("low"), 3));
    const int result = runModal([&] {
        fill(QStringLiteral("someone"), QStringLiteral("pw"), QStringLiteral("pw"));
        QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_editor->GetUserRecord().nLevel, 0);
}

void TestUserAddNew::cancelClearsButCloseKeeps_data()
{
    QTest::addColumn<bool>("modify");
    QTest::addColumn<bool>("useCancelButton");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("level");

    // Adding starts from an empty record, so both ways out give the same empty result. Only the
    // modify rows can tell them apart: Cancel clears name and level, while closing keeps "bob" and
    // 5.
    QTest::newRow("add, cancel button") << false << true << "" << 0;
    QTest::newRow("add, title-bar close") << false << false << "" << 0;
    QTest::newRow("modify, cancel button") << true << true << "" << 0;
    QTest::newRow("modify, title-bar close") << true << false << "bob" << 5;
}

void TestUserAddNew::cancelClearsButCloseKeeps()
{
    QFETCH(bool, modify);
    QFETCH(bool, useCancelButton);
    QFETCH(QString, name);
    QFETCH(int, level);

    m_editor->SetCurrentUser(record(QStringLiteral("root"), 9));
    if (modify)
        m_editor->SetModifyUser(record(QStringLiteral("bob"), 5, QStringLiteral("pos")));
    const int result = runModal([&] {
        // Differs from the stored "bob", so a result that picked up the typed name would be
        // noticed.
        fill(QStringLiteral("typed"), QStringLiteral("pw"), QStringLiteral("pw"));
        if (useCancelButton)
            QTest::mouseClick(button("m_pbCancel"), Qt::LeftButton);
        else
            m_editor->close();
    });
    // Both ways out end as Rejected, so exec() alone does not tell the opener which one was used.
    QCOMPARE(result, int(QDialog::Rejected));
    const UserRecord after = m_editor->GetUserRecord();
    QCOMPARE(after.strName, name);
    QVERIFY(after.strPassword.isEmpty());
    QCOMPARE(after.nLevel, level);
    // The position survives even Cancel, which empties the name and sets the level to 0.
    QCOMPARE(after.strPosition, modify ? QStringLiteral("pos") : QString());
}

void TestUserAddNew::enterPressesConfirm_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("key");
    // Four fields with two keys each make eight rows.
    for (const char *field :
         {"m_UserName_lineEdit", "m_Passwd_lineEdit", "m_Passwd2_lineEdit", "m_Power_comboBox"}) {
        QTest::addRow("Return in %s", field) << QByteArray(field) << int(Qt::Key_Return);
        QTest::addRow("Enter in %s", field) << QByteArray(field) << int(Qt::Key_Enter);
    }
}

// Enter confirms what was typed; it never replaces the typed passwords with
// the default one.
void TestUserAddNew::enterPressesConfirm()
{
    // QDialog gives Enter to its default button, and when none is set explicitly, to the first
    // auto-default button in focus order. That would be m_pbSetDefPwd, which comes before m_pbOK,
    // so m_pbOK has to be made the default.
    QFETCH(QByteArray, field);
    QFETCH(int, key);
    m_editor->SetCurrentUser(record(QStringLiteral("root"), 9));
    m_editor->SetExistUsers({QStringLiteral("root")});
    bool stayedOpen = false;
    QString passwordAfter;
    const int result = runModal([&] {
        QTest::keyClicks(edit("m_UserName_lineEdit"), QStringLiteral("newbie"));
        QTest::keyClicks(edit("m_Passwd_lineEdit"), QStringLiteral("typed1"));
        QTest::keyClicks(edit("m_Passwd2_lineEdit"), QStringLiteral("typed1"));
        auto *target = m_editor->findChild<QWidget *>(QString::fromLatin1(field));
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        // Qt reports the Enter key of the numeric keypad with KeypadModifier and the main Return
        // key without it, so the simulated events carry the same modifiers as real ones.
        const Qt::KeyboardModifiers keypad =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, Qt::Key(key), keypad);
        passwordAfter = edit("m_Passwd_lineEdit")->text();
        stayedOpen = m_editor->isVisible();
        // If Enter did not close the editor, exec() would go on waiting. reject() ends it, and
        // stayedOpen makes the test fail afterwards.
        if (stayedOpen)
            m_editor->reject();
    });
    QVERIFY(!stayedOpen);
    QCOMPARE(passwordAfter, QStringLiteral("typed1"));
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_editor->GetUserRecord().strName, QStringLiteral("newbie"));
    QCOMPARE(m_editor->GetUserRecord().strPassword, QStringLiteral("typed1"));
}

void TestUserAddNew::rootKeepsLevelNine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("storedLevel");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("chosenLevel");

    // For root the box offers a single entry, so there is no lower level to choose.
    QTest::newRow("root") << "root" << 9 << QStringList{kRootAdministrator} << 9;
    // A root account already put below 9 is put back.
    QTest::newRow("root stored at level 4") << "root" << 4 << QStringList{kRootAdministrator} << 9;
    // Level 9 alone does not restrict the choice; the name does. This account gets all three
    // entries, with 9 preselected.
    QTest::newRow("another level-9 account")
        << "chief" << 9 << QStringList{kOperator, kAdministrator, kRootAdministrator} << 9;
    // The name is matched with case, so "Root" is an ordinary account and its stored level 4 is
    // preselected.
    QTest::newRow("a name differing from root in case")
        << "Root" << 4 << QStringList{kOperator, kAdministrator, kRootAdministrator} << 4;
}

// Modifying root never takes its level 9 away: afterwards nobody could
// administer the accounts.
void TestUserAddNew::rootKeepsLevelNine()
{
    QFETCH(QString, name);
    QFETCH(int, storedLevel);
    QFETCH(QStringList, offered);
    QFETCH(int, chosenLevel);

    // Someone else with level 9 is logged in, so the restriction depends on the account being
    // modified and not on who modifies it.
    m_editor->SetCurrentUser(record(QStringLiteral("chief"), 9));
    m_editor->SetModifyUser(record(name, storedLevel));
    QStringList texts;
    for (int i = 0; i < levels()->count(); ++i)
        texts << levels()->itemText(i);
    QCOMPARE(texts, offered);
    QCOMPARE(levels()->currentData().toInt(), chosenLevel);

    const int result = runModal([&] {
        fill(name, QStringLiteral("pw"), QStringLiteral("pw"));
        // Tries to choose the lowest level on offer. With three entries that is 4; for root the
        // only entry is 9.
        levels()->setCurrentIndex(0);
        QTest::mouseClick(button("m_pbOK"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // "chief" thus goes from 9 to 4, while root ends at 9 even when 4 was stored.
    QCOMPARE(m_editor->GetUserRecord().nLevel, offered.size() == 1 ? 9 : 4);
}

// The store's name column is VARCHAR(255).
void TestUserAddNew::nameTakesAtMost255Characters()
{
    m_editor->show();
    // Sent as key events, as a user would type. Of the 300 characters the last 45 are dropped
    // without a box.
    QTest::keyClicks(edit("m_UserName_lineEdit"), QString(300, QLatin1Char('n')));
    QCOMPARE(edit("m_UserName_lineEdit")->text(), QString(255, QLatin1Char('n')));
}

// Each caption is the buddy of its field, and the fields have names of their
// own for a screen reader.
void TestUserAddNew::labelsNameTheirFields()
{
    // Each row ties a caption label to its field and to the name a screen reader is given for that
    // field.
    const struct
    {
        const char *label;
        QWidget *field;
        const char *accessibleName;
    } expected[] = {
        {"label", edit("m_UserName_lineEdit"), "用户名"},
        {"label_2", edit("m_Passwd_lineEdit"), "密码"},
        {"label_3", edit("m_Passwd2_lineEdit"), "确认密码"},
        {"label_4", levels(), "权限等级"},
    };
    for (const auto &row : expected) {
        // The buddy link is what lets a caption's shortcut move the focus to its field, and it has
        // to point at this very widget.
        QCOMPARE(m_editor->findChild<QLabel *>(QString::fromLatin1(row.label))->buddy(), row.field);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row.field);
        // The query gives null when no accessible interface exists for the widget, so this comes
        // before the pointer is used.
        QVERIFY(accessible);
        // The name is not just the caption: label_4 reads with a full-width colon at its end, and
        // the accessible name of the level box has none.
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(row.accessibleName));
    }
}

USERCTRL_TEST_MAIN(TestUserAddNew)
#include "tst_useraddnew.moc"
