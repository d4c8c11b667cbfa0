/*
 * Drives the user management window through simulated clicks and keys and checks what it shows,
 * which questions it asks and what ends up in the account store. Before each test a fixed set of
 * seven accounts is written to a new store and a window is built on it. A test then usually shows
 * the window as a given user and level, optionally chooses a row, queues answers for the modal
 * dialogs to come, and presses a button. The answers have to be queued first, because the dialogs
 * open while the click is still being handled. Afterwards the table, the status label and the
 * store are compared with the expected outcome.
 */
#include "elidedlabel.h"
#include "modalanswerer.h"
#include "quseraddnew.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "storetestaccess.h"
#include "testdirectory.h"
#include "testmain.h"
#include "windowdriver.h"

#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <memory>

namespace {

// The title is shared by the refusals, the deletion question and the report of a failed write. The
// tests compare these texts for equality, so a change of wording or punctuation in the window has
// to be made here too.
const QString kTitle = QString::fromUtf8("错误警告");
// Expected from the add, delete and modify buttons alike when the login name is empty, whether or
// not a row is chosen.
const QString kNotLoggedIn = QString::fromUtf8("你还没登录，请登录或请联系管理员！");
const QString kNoRightToAdd = QString::fromUtf8("你当前没有权限添加用户，请登录！");
const QString kChooseToDelete = QString::fromUtf8("请选中你要删除的用户！");
const QString kRootRule = QString::fromUtf8("你当前没有权限删除root用户，请联系超超级管理员！");
const QString kOwnRule = QString::fromUtf8("你当前没有权限删除自己的账户，请联系管理员！");
const QString kChooseToModify = QString::fromUtf8("你没有选中需要修改的用户，请联系管理员！");
const QString kDuplicate = QString::fromUtf8("该用户已存在，请另起名字！！！！！");

// One table line as displayed, in column order. It fits the three-column table that exists once
// UpdateUserTable has run; a newly built window has two columns.
struct Row
{
    QString name;
    QString position;
    QString level;
};

} // namespace

// QtTest runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the slot of the same name without the suffix. Helpers stay outside the slots
// section, so that they are not taken for tests.
class TestUserManagerDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test and again before each data row, so changes made to accounts in one row
    // do not reach the next.
    void init();
    void cleanup();

    void construction();
    void nobodyLoggedInRefusesEverything_data();
    void nobodyLoggedInRefusesEverything();
    void lowLevelCannotAdd_data();
    void lowLevelCannotAdd();
    void listingRule_data();
    void listingRule();
    void addEndToEnd();
    void addCancelledWritesNothing();
    void duplicateCheckSeesUnlistedAccounts();
    void modifyEndToEnd();
    void deleteRules_data();
    void deleteRules();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void specialNamesRoundTrip_data();
    void specialNamesRoundTrip();
    void failedWritesAreReported_data();
    void failedWritesAreReported();
    void storeUnavailable_data();
    void storeUnavailable();
    void setLoginUserEmptiesStatus();
    void longTextsDoNotWidenTheWindow_data();
    void longTextsDoNotWidenTheWindow();
    void tabMovesBetweenTableAndButtons();
    void keysInTheTable_data();
    void keysInTheTable();
    void tableHasAnAccessibleName();
    void columnsFitTheirTexts();
    void headerClickSorts();
    void cellsThatDoNotFitShowATooltip();

private:
    // Gives null when the window has no push button of that object name, so the names passed in
    // have to match those set in the window.
    QPushButton *button(const char *name) const
    {
        return m_dlg->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QTableView *view() const { return m_dlg->findChild<QTableView *>(QStringLiteral("tableView")); }
    QAbstractItemModel *model() const { return view()->model(); }
    QString status() const
    {
        return m_dlg->findChild<QLabel *>(QStringLiteral("label_Status"))->text();
    }
    // Reads the display texts through the model, so the result follows the order on the screen,
    // including a sort made by a header click.
    QList<Row> rows() const
    {
        QList<Row> result;
        for (int r = 0; r < model()->rowCount(); ++r)
            result.append({model()->index(r, 0).data().toString(),
                           model()->index(r, 1).data().toString(),
                           model()->index(r, 2).data().toString()});
        return result;
    }
    QStringList listedNames() const { return WindowDriver::listedNames(m_dlg.get()); }
    // Brings the window up for a login. The name need not belong to an account: the listing test
    // passes one that is not in the store.
    void showAs(const QString &name, int level)
    {
        // The login comes first because its level decides which accounts the refill lists;
        // SetLoginUser by itself leaves the table as it was.
        m_dlg->SetLoginUser(name, level);
        m_dlg->UpdateUserTable();
        // Changing the flags hides a widget that is already visible, so show() has to come after
        // this.
        m_dlg->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
        m_dlg->show();
    }
    void choose(const QString &name)
    {
        // An unlisted name fails here and leaves the helper before any row is touched. The name is
        // the failure message.
        QVERIFY2(listedNames().contains(name), qPrintable(name));
        WindowDriver::chooseAccount(m_dlg.get(), name);
    }
    // Clicks a button and expects exactly one warning box with the given text.
    void expectRefusal(const char *buttonName, const QString &text)
    {
        // A fresh answerer for each call keeps earlier boxes out of the count below, so a test may
        // call this after using an answerer of its own.
        ModalAnswerer answerer;
        // Queued before the click, since the click does not return until the modal box has been
        // closed.
        answerer.answerBox(QMessageBox::Ok);
        QTest::mouseClick(button(buttonName), Qt::LeftButton);
        QVERIFY(answerer.allAnswered());
        QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.lastBox().title, kTitle);
        QCOMPARE(answerer.lastBox().text, text);
        QCOMPARE(answerer.lastBox().icon, QMessageBox::Warning);
        QCOMPARE(answerer.lastBox().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // The text of the tool tip that a pause of the mouse at pos of widget
    // brings up; empty when none comes.
    static QString toolTipAt(QWidget *widget, const QPoint &pos)
    {
        // Hiding takes a moment.
        QToolTip::hideText();
        // A tip left from an earlier call would otherwise be read as the answer to this one. The
        // marker text returned instead fails both kinds of check made by the callers: equality
        // with an expected text and emptiness.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("<a tool tip stays>");
        // A hand-made event spares the wait for the hover delay. It carries the position twice, in
        // the widget's coordinates and in screen coordinates, and sendEvent delivers it before
        // returning, so the tip can be read at once.
        QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    // The rectangle is in the coordinates of the view's viewport, so mouse and help events using
    // it go to the viewport and not to the view. The name has to be listed; otherwise the row is
    // -1 and there is no cell.
    QRect cellRect(const QString &name, int column) const
    {
        const int row = listedNames().indexOf(name);
        return view()->visualRect(model()->index(row, column));
    }
    bool loginWorks(const QString &name, const QString &password, int expectedLevel)
    {
        // Starts at a value that is no level used by the accounts here. The && makes sure
        // CheckLogin has filled it before it is compared.
        int level = -1;
        return m_db->CheckLogin(name, password, level) && level == expectedLevel;
    }

    // Members are destroyed in reverse order, so the window goes before the store whose plain
    // pointer it was given, and the store before the directory. Keep the declarations in this
    // order.
    std::unique_ptr<TestDirectory> m_dir;
    std::unique_ptr<QUserDB> m_db;
    std::unique_ptr<QUserManagerDlg> m_dlg;
};

// QtTest calls this once before the first init(), which already adds accounts with passwords, so
// the setting is in place when the first password is stored.
void TestUserManagerDlg::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
}

void TestUserManagerDlg::init()
{
    m_dir.reset(new TestDirectory);
    m_db.reset(new QUserDB(QString()));
    QVERIFY(m_db->InitTable());
    // The accounts cover the cases the tests need: 9, 5 and 4 are levels with a display name, 7
    // and 1 have none, and "Root" differs from "root" in case alone. The order of these calls is
    // the order the listing tests expect.
    QVERIFY(m_db->AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QVERIFY(m_db->AddUser(QStringLiteral("admin"), QStringLiteral("adminpw"), 5));
    QVERIFY(m_db->AddUser(QStringLiteral("op"), QStringLiteral("oppw"), 4));
    QVERIFY(m_db->AddUser(QStringLiteral("odd"), QStringLiteral("oddpw"), 7));
    // An account without a name. It appears in none of the expected listings, not even the one for
    // level 9.
    QVERIFY(m_db->AddUser(QString(), QStringLiteral("x"), 1));
    QVERIFY(m_db->AddUser(QStringLiteral("Root"), QStringLiteral("pw"), 4));
    QVERIFY(m_db->AddUser(QStringLiteral("low"), QStringLiteral("lowpw"), 1));
    m_dlg.reset(new QUserManagerDlg(m_db.get()));
}

void TestUserManagerDlg::cleanup()
{
    // A test that failed halfway may have left a dialog open; it is closed before the window that
    // may have opened it is destroyed.
    ModalAnswerer::closeStrayModals();
    // The same order as the members' destruction: window, store, directory.
    m_dlg.reset();
    m_db.reset();
    m_dir.reset();
}

// Checks the window as built, before a login is set or the table is filled.
void TestUserManagerDlg::construction()
{
    QCOMPARE(m_dlg->objectName(), QStringLiteral("QUserManagerDlg"));
    QCOMPARE(m_dlg->windowTitle(), QString::fromUtf8("用户管理"));
    QCOMPARE(m_dlg->windowModality(), Qt::ApplicationModal);
    QCOMPARE(m_dlg->size(), QSize(585, 355));
    QCOMPARE(m_dlg->font().family(), QStringLiteral("Consolas"));
    QCOMPARE(m_dlg->font().pointSize(), 12);
    QCOMPARE(view()->font().family(), QStringLiteral("Arial"));
    QVERIFY(!m_dlg->windowIcon().isNull());
    QCOMPARE(button("m_pbAddUser")->text(), QString::fromUtf8("添加用户"));
    QCOMPARE(button("m_pbDelUser")->text(), QString::fromUtf8("删除用户"));
    QCOMPARE(button("m_pbModifyUser")->text(), QString::fromUtf8("修改"));
    QCOMPARE(m_dlg->findChild<QLabel *>(QStringLiteral("label"))->text(),
             QString::fromUtf8("当前登录用户："));
    QVERIFY(status().isEmpty());
    // Two columns are there at first; the three-column header that the other tests see comes with
    // UpdateUserTable.
    QCOMPARE(model()->columnCount(), 2);
    QCOMPARE(model()->rowCount(), 0);
    QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("用户名"));
    QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("等级"));
    QCOMPARE(view()->editTriggers(),
             QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
    QCOMPARE(view()->selectionBehavior(), QAbstractItemView::SelectRows);
}

// Gives six rows, three buttons with and without a chosen row. storeUnavailable_data reuses them,
// so a change of the columns or rows here affects that test as well.
void TestUserManagerDlg::nobodyLoggedInRefusesEverything_data()
{
    QTest::addColumn<QByteArray>("buttonName");
    QTest::addColumn<bool>("rowChosen");
    for (const char *name : {"m_pbAddUser", "m_pbDelUser", "m_pbModifyUser"}) {
        QTest::addRow("%s", name) << QByteArray(name) << false;
        QTest::addRow("%s, row chosen", name) << QByteArray(name) << true;
    }
}

void TestUserManagerDlg::nobodyLoggedInRefusesEverything()
{
    QFETCH(QByteArray, buttonName);
    QFETCH(bool, rowChosen);
    // The level the window was given last still decides the listing.
    showAs(QString(), 9);
    QCOMPARE(m_dlg->findChild<QLabel *>(QStringLiteral("label_UserName"))->text(),
             QString::fromUtf8("未登录"));
    // Level 9 lists "op", so a row can be chosen although no user is logged in. The refusal has to
    // be the same, which shows that the login is checked before the choice of row.
    if (rowChosen)
        choose(QStringLiteral("op"));
    const QStringList before = m_db->GetUserList();
    expectRefusal(buttonName.constData(), kNotLoggedIn);
    QCOMPARE(m_db->GetUserList(), before);
    QVERIFY(status().isEmpty());
}

// Level 1 is the highest one tried here that is refused. Level 4 may open the editor, as
// duplicateCheckSeesUnlistedAccounts shows.
void TestUserManagerDlg::lowLevelCannotAdd_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("1") << 1;
    QTest::newRow("0") << 0;
    QTest::newRow("negative") << -3;
}

void TestUserManagerDlg::lowLevelCannotAdd()
{
    QFETCH(int, level);
    showAs(QStringLiteral("low"), level);
    expectRefusal("m_pbAddUser", kNoRightToAdd);
}

// An account is listed when its level is not above the given one. Level 7 thus drops "root" (9)
// and keeps "odd" (7), and level 4 leaves "op", "Root" and "low". The level names run parallel to
// the names; levels 7 and 1 show an empty text.
void TestUserManagerDlg::listingRule_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("levelNames");

    const QString op = QString::fromUtf8("操作员");
    const QString admin = QString::fromUtf8("管理员");
    const QString root = QString::fromUtf8("根管理员");
    QTest::newRow("root sees all named and unnamed levels")
        << 9 << QStringList{"root", "admin", "op", "odd", "Root", "low"}
        << QStringList{root, admin, op, QString(), op, QString()};
    QTest::newRow("level 7 sees its own unnamed level")
        << 7 << QStringList{"admin", "op", "odd", "Root", "low"}
        << QStringList{admin, op, QString(), op, QString()};
    QTest::newRow("administrator, own level included")
        << 5 << QStringList{"admin", "op", "Root", "low"} << QStringList{admin, op, op, QString()};
    QTest::newRow("operator") << 4 << QStringList{"op", "Root", "low"}
                              << QStringList{op, op, QString()};
    QTest::newRow("nobody at level 0") << 0 << QStringList() << QStringList();
}

void TestUserManagerDlg::listingRule()
{
    QFETCH(int, level);
    QFETCH(QStringList, names);
    QFETCH(QStringList, levelNames);

    // No account is called "someone", so the listing can depend on the level alone.
    showAs(QStringLiteral("someone"), level);
    QCOMPARE(model()->columnCount(), 3);
    QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("用户名"));
    QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("职位"));
    QCOMPARE(model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("权限等级"));
    QCOMPARE(listedNames(), names);
    QStringList actualLevels;
    const QList<Row> shownRows = rows();
    for (const Row &row : shownRows) {
        actualLevels << row.level;
        QVERIFY(row.position.isEmpty());
    }
    QCOMPARE(actualLevels, levelNames);
    for (int r = 0; r < model()->rowCount(); ++r) {
        // 0x84 is Qt::AlignCenter, that is AlignVCenter (0x80) plus AlignHCenter (0x04). The name
        // column sets it, while the level column leaves the role unset.
        QCOMPARE(model()->index(r, 0).data(Qt::TextAlignmentRole).toInt(), 0x84);
        QVERIFY(!model()->index(r, 2).data(Qt::TextAlignmentRole).isValid());
    }
    // Filling the table must not choose a row, or the delete and modify buttons would act on an
    // account the user did not pick.
    QVERIFY(!view()->currentIndex().isValid());
}

void TestUserManagerDlg::addEndToEnd()
{
    showAs(QStringLiteral("root"), 9);
    QStringList offered;
    QString editorTitle;
    ModalAnswerer answerer;
    // The handler runs while the click below is still in progress and writes into the locals by
    // reference. The checks are made afterwards, when the editor has closed.
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        editorTitle = dialog->windowTitle();
        auto *levels = dialog->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
        for (int i = 0; i < levels->count(); ++i)
            offered << levels->itemText(i);
        WindowDriver::fillEditor(dialog, QStringLiteral("newop"), QStringLiteral("newpw"),
                                 QString::fromUtf8("操作员"));
    });
    QTest::mouseClick(button("m_pbAddUser"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());

    QCOMPARE(editorTitle, QString::fromUtf8("添加新用户"));
    // A level 9 login is offered three levels to assign. The same list is one entry long for level
    // 4 in duplicateCheckSeesUnlistedAccounts.
    QCOMPARE(offered, QStringList({QString::fromUtf8("操作员"), QString::fromUtf8("管理员"),
                                   QString::fromUtf8("根管理员")}));
    QCOMPARE(status(), QString::fromUtf8("newop 添加完成！！！"));
    QCOMPARE(listedNames().constLast(), QStringLiteral("newop"));
    QVERIFY(!view()->currentIndex().isValid());
    // Logging in shows that the password and the level reached the store: the level text chosen in
    // the editor is stored as 4.
    QVERIFY(loginWorks(QStringLiteral("newop"), QStringLiteral("newpw"), 4));
    // No row is chosen after the refresh.
    expectRefusal("m_pbDelUser", kChooseToDelete);
}

void TestUserManagerDlg::addCancelledWritesNothing()
{
    showAs(QStringLiteral("admin"), 5);
    // Planted after showAs, because SetLoginUser empties the status. If the text is still there at
    // the end, the cancelled editor did not touch the label.
    m_dlg->findChild<QLabel *>(QStringLiteral("label_Status"))->setText(QStringLiteral("earlier"));
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("m_UserName_lineEdit"))->setText("x");
        dialog->close();
    });
    const QStringList before = m_db->GetUserList();
    QTest::mouseClick(button("m_pbAddUser"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(m_db->GetUserList(), before);
    QCOMPARE(status(), QStringLiteral("earlier"));
}

void TestUserManagerDlg::duplicateCheckSeesUnlistedAccounts()
{
    // Level 4 hides "root" (9), so a duplicate check that looked at the table and not at the store
    // would let this name through.
    showAs(QStringLiteral("op"), 4);
    QVERIFY(!listedNames().contains(QStringLiteral("root")));
    QStringList offered;
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        auto *levels = dialog->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
        for (int i = 0; i < levels->count(); ++i)
            offered << levels->itemText(i);
        WindowDriver::fillEditor(dialog, QStringLiteral("root"), QStringLiteral("pw"),
                                 QString::fromUtf8("操作员"));
        // The editor refused and is still open; leave it.
        QTimer::singleShot(0, dialog, [dialog] {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("m_pbCancel")),
                              Qt::LeftButton);
        });
    });
    // Second in the queue: it answers the duplicate warning that the editor raises when the name
    // is submitted.
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(button("m_pbAddUser"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().text, kDuplicate);
    QCOMPARE(offered, QStringList({QString::fromUtf8("操作员")}));
    // The old password and level still work, so the refused entry has not replaced the existing
    // account.
    QVERIFY(loginWorks(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QVERIFY(status().isEmpty());
}

void TestUserManagerDlg::modifyEndToEnd()
{
    showAs(QStringLiteral("root"), 9);
    choose(QStringLiteral("op"));
    QString editorTitle;
    QString shownName;
    // Starts as true, the opposite of the expected value, so the check below cannot pass unless
    // the handler has run.
    bool nameEnabled = true;
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        editorTitle = dialog->windowTitle();
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("m_UserName_lineEdit"));
        shownName = nameEdit->text();
        nameEnabled = nameEdit->isEnabled();
        // No name is passed because the editor has the name field disabled when modifying. The
        // level goes from 4 to 5 and the password changes in the same step.
        WindowDriver::fillEditor(dialog, QString(), QStringLiteral("changed"),
                                 QString::fromUtf8("管理员"));
    });
    QTest::mouseClick(button("m_pbModifyUser"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(editorTitle, QString::fromUtf8("修改用户信息"));
    QCOMPARE(shownName, QStringLiteral("op"));
    QVERIFY(!nameEnabled);
    QCOMPARE(status(), QString::fromUtf8("op 修改完成！！！"));
    QVERIFY(loginWorks(QStringLiteral("op"), QStringLiteral("changed"), 5));
    // The old pair has to stop working; together with the check before it, this shows that the
    // account was changed and not added a second time.
    QVERIFY(!loginWorks(QStringLiteral("op"), QStringLiteral("oppw"), 4));
    // The replaced account moves behind all others and stays the chosen one.
    QCOMPARE(listedNames().constLast(), QStringLiteral("op"));
    QCOMPARE(rows().constLast().level, QString::fromUtf8("管理员"));
    // The row is looked up by its new position. "op" was third in the list, so keeping the old row
    // number would now point at another account.
    QCOMPARE(view()->currentIndex().row(), listedNames().size() - 1);
    QVERIFY(view()->selectionModel()->isRowSelected(listedNames().size() - 1, QModelIndex()));
}

void TestUserManagerDlg::deleteRules_data()
{
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<int>("loginLevel");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing chosen") << "root" << 9 << "" << kChooseToDelete;
    // Logged in as "root" with "root" chosen, both rules apply. The expected message fixes which
    // one is checked first.
    QTest::newRow("root, before the own-account rule") << "root" << 9 << "root" << kRootRule;
    QTest::newRow("own account") << "admin" << 5 << "admin" << kOwnRule;
    QTest::newRow("own account, unnamed level") << "odd" << 7 << "odd" << kOwnRule;
}

void TestUserManagerDlg::deleteRules()
{
    QFETCH(QString, loginName);
    QFETCH(int, loginLevel);
    QFETCH(QString, chosen);
    QFETCH(QString, message);

    showAs(loginName, loginLevel);
    // An empty name in the data means that no row is chosen.
    if (!chosen.isEmpty())
        choose(chosen);
    const QStringList before = m_db->GetUserList();
    expectRefusal("m_pbDelUser", message);
    QCOMPARE(m_db->GetUserList(), before);
}

void TestUserManagerDlg::deleteConfirmation_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("cancel") << "op" << int(QMessageBox::Cancel) << false;
    // NoButton stands for closing the box without pressing a button, which has to count as a
    // refusal to delete.
    QTest::newRow("closed") << "op" << int(QMessageBox::NoButton) << false;
    QTest::newRow("ok") << "op" << int(QMessageBox::Ok) << true;
    // Only the exact name "root" is protected.
    QTest::newRow("ok, name differing from root in case") << "Root" << int(QMessageBox::Ok) << true;
}

void TestUserManagerDlg::deleteConfirmation()
{
    QFETCH(QString, chosen);
    QFETCH(int, answer);
    QFETCH(bool, deleted);

    showAs(QStringLiteral("root"), 9);
    // The planted text tells a declined deletion, which leaves it alone, from a completed one,
    // which replaces it.
    m_dlg->findChild<QLabel *>(QStringLiteral("label_Status"))->setText(QStringLiteral("earlier"));
    choose(chosen);
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::StandardButton(answer));
    QTest::mouseClick(button("m_pbDelUser"), Qt::LeftButton);
    QVERIFY(answerer.boxes().size() == 1);
    const ModalAnswerer::SeenBox box = answerer.lastBox();
    QCOMPARE(box.title, kTitle);
    QCOMPARE(box.text, QString::fromUtf8("确定删除用户: %1 ?").arg(chosen));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter at the question does not delete the account.
    QCOMPARE(box.defaultButton, QMessageBox::Cancel);

    QCOMPARE(m_db->GetUserList().contains(chosen), !deleted);
    QCOMPARE(listedNames().contains(chosen), !deleted);
    QCOMPARE(status(),
             deleted ? QString::fromUtf8("%1 已删除！").arg(chosen) : QStringLiteral("earlier"));
    if (deleted) {
        // The refill after a deletion clears the choice. A second press of the button is therefore
        // refused and does not hit the account that moved into the row.
        QVERIFY(!view()->currentIndex().isValid());
        expectRefusal("m_pbDelUser", kChooseToDelete);
    }
}

// The first name closes an SQL string literal and would end the statement if it were pasted into
// one. It has to come back unchanged from the table, the login and the deletion question.
void TestUserManagerDlg::specialNamesRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("SQL text") << QStringLiteral("x'); DROP TABLE user; -- \"q\"");
    // Shown as typed, never rendered: markup in a name could dress the
    // deletion question up as something else.
    QTest::newRow("markup") << QStringLiteral("<b>op</b><br>root <img src=x>");
}

void TestUserManagerDlg::specialNamesRoundTrip()
{
    QFETCH(QString, name);
    showAs(QStringLiteral("root"), 9);
    ModalAnswerer answerer;
    answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
        WindowDriver::fillEditor(dialog, name, QStringLiteral("pw"), QString::fromUtf8("管理员"));
    });
    QTest::mouseClick(button("m_pbAddUser"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(listedNames().constLast(), name);
    QVERIFY(loginWorks(name, QStringLiteral("pw"), 5));

    choose(name);
    // The same answerer serves both steps: the editor handler is used up by now, and this queues
    // the answer to the deletion question.
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(button("m_pbDelUser"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().text, QString::fromUtf8("确定删除用户: %1 ?").arg(name));
    // With Qt's automatic text format a name containing tags could be taken for rich text, so the
    // box has to ask for plain text explicitly.
    QCOMPARE(answerer.lastBox().textFormat, Qt::PlainText);
    QVERIFY(!m_db->GetUserList().contains(name));
    // "root" must survive: with the SQL text the whole table could be lost, and with the markup
    // name that word is part of the deleted name.
    QVERIFY(m_db->GetUserList().contains(QStringLiteral("root")));
    QCOMPARE(status(), QString::fromUtf8("%1 已删除！").arg(name));
}

void TestUserManagerDlg::failedWritesAreReported_data()
{
    QTest::addColumn<QByteArray>("buttonName");
    QTest::newRow("add") << QByteArray("m_pbAddUser");
    QTest::newRow("modify") << QByteArray("m_pbModifyUser");
    QTest::newRow("delete") << QByteArray("m_pbDelUser");
}

void TestUserManagerDlg::failedWritesAreReported()
{
    QFETCH(QByteArray, buttonName);
    showAs(QStringLiteral("root"), 9);
    m_dlg->findChild<QLabel *>(QStringLiteral("label_Status"))->setText(QStringLiteral("earlier"));
    const QStringList listedBefore = listedNames();
    // From here on the store's connection refuses every write.
    QSqlDatabase connection = StoreTestAccess::connection(*m_db);
    connection.exec(QStringLiteral("PRAGMA query_only = ON"));
    QCOMPARE(connection.lastError().type(), QSqlError::NoError);

    ModalAnswerer answerer;
    if (buttonName != "m_pbAddUser")
        choose(QStringLiteral("op"));
    // Deleting brings two boxes, the question and then the failure. Adding and modifying bring the
    // editor first and then the failure box queued below.
    if (buttonName == "m_pbDelUser") {
        answerer.answerBox(QMessageBox::Ok); // the confirmation
    } else {
        answerer.handleDialog("QUserAddNew", [](QDialog *dialog) {
            WindowDriver::fillEditor(dialog, QStringLiteral("fresh"), QStringLiteral("pw"),
                                     QString::fromUtf8("操作员"));
        });
    }
    answerer.answerBox(QMessageBox::Ok); // the failure
    QTest::mouseClick(button(buttonName.constData()), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY(answerer.unexpected().isEmpty());
    const ModalAnswerer::SeenBox box = answerer.lastBox();
    QCOMPARE(box.title, kTitle);
    QCOMPARE(box.text, QString::fromUtf8("无法将更改保存到账户数据库，请稍后重试！"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(status(), QStringLiteral("earlier"));
    // A failed write leaves both the table and the store as they were. For modify and delete, the
    // login below shows that "op" kept its password and level.
    QCOMPARE(listedNames(), listedBefore);
    QVERIFY(loginWorks(QStringLiteral("op"), QStringLiteral("oppw"), 4));
    QVERIFY(!m_db->GetUserList().contains(QStringLiteral("fresh")));
}

void TestUserManagerDlg::storeUnavailable_data()
{
    // Both columns of the shared rows are created, but the test fetches the button name alone, so
    // each button is pressed twice under the same conditions.
    nobodyLoggedInRefusesEverything_data();
}

void TestUserManagerDlg::storeUnavailable()
{
    QFETCH(QByteArray, buttonName);
    // A null store is a valid argument for the window: it still fills in the three headers, lists
    // no accounts and answers each button with the message below.
    m_dlg.reset(new QUserManagerDlg(nullptr));
    // A login at level 9 rules out the not-logged-in and too-low-level refusals, so the message
    // has to come from the absent store.
    showAs(QStringLiteral("root"), 9);
    QCOMPARE(model()->columnCount(), 3);
    QCOMPARE(model()->rowCount(), 0);
    expectRefusal(buttonName.constData(),
                  QString::fromUtf8("无法打开账户数据库“usersInfo.db”，不能管理用户！"));
}

// Deletes an account first, so that there is a status text for the new login to remove.
void TestUserManagerDlg::setLoginUserEmptiesStatus()
{
    showAs(QStringLiteral("root"), 9);
    choose(QStringLiteral("op"));
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(button("m_pbDelUser"), Qt::LeftButton);
    QVERIFY(!status().isEmpty());
    m_dlg->SetLoginUser(QStringLiteral("admin"), 5);
    QVERIFY(status().isEmpty());
    QCOMPARE(m_dlg->findChild<QLabel *>(QStringLiteral("label_UserName"))->text(),
             QStringLiteral("admin"));
    // The table is not reloaded until asked.
    QVERIFY(listedNames().contains(QStringLiteral("root")));
}

void TestUserManagerDlg::longTextsDoNotWidenTheWindow_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("status after adding a long name") << QByteArray("label_Status");
    QTest::newRow("logged-in user with a long name") << QByteArray("label_UserName");
}

// A long name in the status or user label is shown shortened, whole in the
// tool tip, and does not make the window wider than the screen.
void TestUserManagerDlg::longTextsDoNotWidenTheWindow()
{
    QFETCH(QByteArray, label);
    // 255 wide letters at the window's 12 point font need far more than its 585 pixels, so the
    // label has to shorten the text.
    const QString longName = QString(255, QLatin1Char('w'));
    QString expected;
    if (label == "label_Status") {
        showAs(QStringLiteral("root"), 9);
        ModalAnswerer answerer;
        answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
            WindowDriver::fillEditor(dialog, longName, QStringLiteral("pw"));
        });
        QTest::mouseClick(button("m_pbAddUser"), Qt::LeftButton);
        QVERIFY(answerer.allAnswered());
        expected = QString::fromUtf8("%1 添加完成！！！").arg(longName);
    } else {
        QVERIFY(m_db->AddUser(longName, QStringLiteral("pw"), 9));
        showAs(longName, 9);
        expected = longName;
    }
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    // Forces a pending layout pass now, so that the sizes read below are those of the new text.
    m_dlg->layout()->activate();

    auto *shown = m_dlg->findChild<QLabel *>(QString::fromLatin1(label));
    // text() returns the full string even while the label draws a shortened one; status() relies
    // on this too.
    QCOMPARE(shown->text(), expected);
    // The layout's minimum has to stay below the designed 585 pixels, since a larger one would
    // push the window wider.
    QVERIFY(m_dlg->layout()->minimumSize().width() < 585);
    QCOMPARE(m_dlg->width(), 585);
    QVERIFY(shown->geometry().right() < m_dlg->width());
    QVERIFY(qobject_cast<ElidedLabel *>(shown) && qobject_cast<ElidedLabel *>(shown)->isElided());
    QCOMPARE(toolTipAt(shown, shown->rect().center()), expected);

    // A short text shows whole and needs no tool tip.
    m_dlg->SetLoginUser(QStringLiteral("root"), 9);
    QVERIFY(toolTipAt(WindowDriver::userLabel(m_dlg.get()), QPoint(2, 2)).isEmpty());
}

// Tab leaves the table and goes round the table and the buttons in the order
// they have on the screen.
void TestUserManagerDlg::tabMovesBetweenTableAndButtons()
{
    showAs(QStringLiteral("root"), 9);
    // Key presses reach the focus widget of the active window, so the test waits until the window
    // is active before it sets the focus.
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    view()->setFocus();
    choose(QStringLiteral("admin"));
    // Choosing a row has to leave the focus in the table, since the round below starts there.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view()));
    const QList<QWidget *> order = {button("m_pbAddUser"), button("m_pbDelUser"),
                                    button("m_pbModifyUser"), view()};
    // A QTableView by default uses Tab to move between cells, so the very first step already
    // checks that the table gives it up. The fourth step returns to the table.
    for (QWidget *next : order) {
        QVERIFY(WindowDriver::pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Going back from the table has to reach the last button, "m_pbModifyUser" at index 2.
    QVERIFY(WindowDriver::pressKey(Qt::Key_Tab, Qt::ShiftModifier));
    QCOMPARE(QApplication::focusWidget(), order.at(2));
}

void TestUserManagerDlg::keysInTheTable_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("modifies");
    QTest::newRow("Delete") << "Delete" << false;
    QTest::newRow("Return") << "Return" << true;
    QTest::newRow("keypad Enter") << "Enter" << true;
    QTest::newRow("double click") << "double click" << true;
}

// In the table, Delete presses "删除用户"; Enter or a double click on a row
// presses "修改", and nothing else.
void TestUserManagerDlg::keysInTheTable()
{
    QFETCH(QString, input);
    QFETCH(bool, modifies);
    showAs(QStringLiteral("root"), 9);
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    view()->setFocus();
    choose(QStringLiteral("op"));

    ModalAnswerer answerer;
    QString editorTitle;
    QString editedName;
    if (modifies) {
        answerer.handleDialog("QUserAddNew", [&](QDialog *dialog) {
            editorTitle = dialog->windowTitle();
            editedName =
                dialog->findChild<QLineEdit *>(QStringLiteral("m_UserName_lineEdit"))->text();
            // Rejecting closes the editor without a change; what counts here is that it opened for
            // the right account.
            dialog->reject();
        });
    } else {
        answerer.answerBox(QMessageBox::Cancel);
    }
    if (input == QLatin1String("double click")) {
        // The level column is used to show that a double click works anywhere in the row, not just
        // on the name.
        const QPoint centre = cellRect(QStringLiteral("op"), 2).center();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    } else if (input == QLatin1String("Enter")) {
        // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return, so a handler
        // has to deal with both.
        QTest::keyClick(view(), Qt::Key_Enter, Qt::KeypadModifier);
    } else {
        QTest::keyClick(view(), input == QLatin1String("Delete") ? Qt::Key_Delete : Qt::Key_Return);
    }
    QVERIFY(answerer.allAnswered());
    // Catches a key that triggers two actions, for instance one that opens the editor and then a
    // further dialog.
    QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
    if (modifies) {
        QCOMPARE(editorTitle, QString::fromUtf8("修改用户信息"));
        QCOMPARE(editedName, QStringLiteral("op"));
        QVERIFY(answerer.boxes().isEmpty());
    } else {
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.lastBox().text, QString::fromUtf8("确定删除用户: op ?"));
    }
    QVERIFY(m_db->GetUserList().contains(QStringLiteral("op")));
}

void TestUserManagerDlg::tableHasAnAccessibleName()
{
    // The accessible name is what a screen reader announces for the table. Qt keeps ownership of
    // the interface, so it is not deleted here.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view());
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8("用户列表"));
}

// At the window's designed size every column is as wide as its texts; the
// name column takes the rest.
void TestUserManagerDlg::columnsFitTheirTexts()
{
    // Added before showAs, which loads the table; accounts written later would not be listed.
    for (const char *name : {"wangfang", "zhangwei", "liuqiang"})
        QVERIFY(m_db->AddUser(QString::fromLatin1(name), QStringLiteral("pw"), 5));
    showAs(QStringLiteral("root"), 9);
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    // Lets the resize and layout events that follow the first show take effect before the widths
    // are measured.
    QApplication::processEvents();
    QHeaderView *header = view()->horizontalHeader();
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
    for (int column = 0; column < model()->columnCount(); ++column) {
        // sizeHintForColumn is protected in QTableView but public in QAbstractItemView, hence the
        // cast.
        QVERIFY2(header->sectionSize(column) >=
                     static_cast<QAbstractItemView *>(view())->sizeHintForColumn(column),
                 qPrintable(QString::number(column)));
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(QString::number(column)));
    }
    // Equal widths mean that the columns fill the view exactly, with neither a gap at the right
    // nor a need to scroll sideways.
    QCOMPARE(header->length(), view()->viewport()->width());
}

// The rows keep the store's order until a header is clicked, which sorts by
// that column; the chosen account is the one shown in the chosen row.
void TestUserManagerDlg::headerClickSorts()
{
    showAs(QStringLiteral("root"), 9);
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    const QStringList storeOrder = {"root", "admin", "op", "odd", "Root", "low"};
    QCOMPARE(listedNames(), storeOrder);

    QHeaderView *header = view()->horizontalHeader();
    // The click goes to the header's viewport, five pixels inside the left edge of the section and
    // at half the header's height.
    const auto clickHeader = [header](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    QStringList ascending = storeOrder;
    // QString's operator< compares code units, so capitals come first: Root, admin, low, odd, op,
    // root. The table has to sort by the same rule.
    std::sort(ascending.begin(), ascending.end());
    clickHeader(0);
    QCOMPARE(listedNames(), ascending);
    // A second click on the same header turns the order round: root, op, odd, low, admin, Root.
    clickHeader(0);
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(listedNames(), descending);

    // The first row shown is "root"; the second "op", whose deletion asks
    // for and deletes that account.
    QCOMPARE(listedNames().at(1), QStringLiteral("op"));
    // In the store's order row 1 is "admin", in the sorted one it is "op". A window that used the
    // row number on its unsorted list would ask about the wrong account.
    view()->setCurrentIndex(model()->index(1, 0));
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(button("m_pbDelUser"), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().text, QString::fromUtf8("确定删除用户: op ?"));
    QVERIFY(!m_db->GetUserList().contains(QStringLiteral("op")));
    QVERIFY(m_db->GetUserList().contains(QStringLiteral("root")));
    // The refill keeps the order asked for.
    descending.removeAll(QStringLiteral("op"));
    QCOMPARE(listedNames(), descending);

    // A click on another column starts in ascending order again.
    clickHeader(2);
    QStringList levels;
    const QList<Row> sortedRows = rows();
    for (const Row &row : sortedRows)
        levels << row.level;
    QStringList sortedLevels = levels;
    // The column sorts by its text and not by the number behind it: the two empty names come
    // first, then 操作员, 根管理员 and 管理员, which puts level 9 before level 5.
    std::sort(sortedLevels.begin(), sortedLevels.end());
    QCOMPARE(levels, sortedLevels);
}

void TestUserManagerDlg::cellsThatDoNotFitShowATooltip()
{
    // 209 characters, more than the name column can show even though it takes the spare width.
    const QString longName = QStringLiteral("wangfang.") + QString(200, QLatin1Char('x'));
    QVERIFY(m_db->AddUser(longName, QStringLiteral("pw"), 4));
    showAs(QStringLiteral("root"), 9);
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    QApplication::processEvents();
    QCOMPARE(toolTipAt(view()->viewport(), cellRect(longName, 0).center()), longName);
    // Texts that fit bring up no tip, neither in the stretched name column nor in the level
    // column.
    QVERIFY(toolTipAt(view()->viewport(), cellRect(QStringLiteral("root"), 0).center()).isEmpty());
    QVERIFY(toolTipAt(view()->viewport(), cellRect(QStringLiteral("root"), 2).center()).isEmpty());
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included below, after the class definition.
USERCTRL_TEST_MAIN(TestUserManagerDlg)
#include "tst_usermanagerdlg.moc"
