/*
 * Builds the login, manager and editor windows once per language and compares the texts they show
 * with the expected ones. Each test's data method calls languages(), so a row carries the
 * language; the test passes it to beforeBuilding(), which installs the shared translator for
 * English, and shown() then picks the expected text by m_language. Most windows are built after
 * that call; editorOpenedByTheManager makes the switch while the manager is already open. init()
 * and cleanup() put the language back to Chinese around every row.
 */
#include "iuserctrl.h"
#include "modalanswerer.h"
#include "qlogindlg.h"
#include "quseraddnew.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "sideconnection.h"
#include "testdirectory.h"
#include "testmain.h"
#include "usersettings.h"
#include "windowdriver.h"

#include <QtTest>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTranslator>

#include <memory>

namespace {

// Whether the English translation is installed before the windows are built
// (hosts install it before UserCtrlCreate).
enum class Language {
    Chinese,
    English,
};

// The checks compare the whole box text, so the markup has to match to the letter, including the
// spaces around the equals sign.
QString redHtml(const char *text)
{
    return QStringLiteral("<html><body><p><span style = color:#ff0000;>") +
           QString::fromUtf8(text) + QStringLiteral("</span></p></body></html>");
}

QStringList headers(const QAbstractItemModel *model)
{
    QStringList result;
    for (int c = 0; c < model->columnCount(); ++c)
        result << model->headerData(c, Qt::Horizontal).toString();
    return result;
}

// Values come in the model's own row order. Callers search or sort the result instead of relying
// on a fixed row.
QStringList column(const QAbstractItemModel *model, int c)
{
    QStringList result;
    for (int r = 0; r < model->rowCount(); ++r)
        result << model->index(r, c).data().toString();
    return result;
}

QStringList items(const QComboBox *box)
{
    QStringList result;
    for (int i = 0; i < box->count(); ++i)
        result << box->itemText(i);
    return result;
}

// A missing widget gives a text such as "<no login_OKpb>", so the comparison fails with the
// widget's name in its message instead of crashing on a null pointer.
template <typename Widget> QString textOf(const QWidget *window, const char *name)
{
    const auto *widget = window->findChild<Widget *>(QString::fromLatin1(name));
    return widget ? widget->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

} // namespace

// Lets a QVariant hold the enum, which addColumn() and QFETCH need. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Language)

// The windows in Chinese, and in English when the translation is installed
// before they are built.
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // QtTest runs the slot named after the test with _data added before the test itself, then the
    // test once per row; every test here therefore runs twice.
    void loginWindow_data() { languages(); }
    void loginWindow();
    void managerWindow_data() { languages(); }
    void managerWindow();
    void editor_data() { languages(); }
    void editor();
    void editorOpenedByTheManager_data() { languages(); }
    void editorOpenedByTheManager();
    void controllerWindows_data() { languages(); }
    void controllerWindows();
    void unreadableStore_data() { languages(); }
    void unreadableStore();
    void managerColumnsFit_data() { languages(); }
    void managerColumnsFit();

private:
    void languages();
    // Call before building the windows.
    void beforeBuilding(Language language);
    void install();
    void remove();
    bool english() const { return m_language == Language::English; }
    // The text a window shows at the end of the row: its Chinese source or English.
    QString shown(const char *chinese, const char *inEnglish) const
    {
        return QString::fromUtf8(english() ? inEnglish : chinese);
    }
    // The result follows the order of the pairs, so one comparison checks both the texts and their
    // order.
    QStringList shown(std::initializer_list<std::pair<const char *, const char *>> texts) const
    {
        QStringList result;
        for (const auto &text : texts)
            result << shown(text.first, text.second);
        return result;
    }

    // Loaded once in initTestCase() and kept loaded; install() and remove() only register it with
    // the application and take it out again.
    QTranslator m_translator;
    // Has to agree with whether the translator is installed, because shown() chooses the expected
    // text by this value alone.
    Language m_language = Language::Chinese;
    std::unique_ptr<TestDirectory> m_dir;
};

void TestTranslation::initTestCase()
{
    // Cheap hashes; the benchmarks use the real cost.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", "1000");
    // A failure in initTestCase() keeps QtTest from running the tests, so a missing resource shows
    // up here once and not as a text mismatch in every English row.
    QVERIFY(m_translator.load(QStringLiteral(":/translations/userctrl_en.qm")));
    QVERIFY(!m_translator.isEmpty());
    QCOMPARE(m_translator.language(), QStringLiteral("en"));
}

void TestTranslation::init()
{
    m_dir.reset(new TestDirectory);
    m_language = Language::Chinese;
}

// QtTest calls this after each row, even when a check made the test return early, so neither an
// open box nor an installed translator reaches the next row.
void TestTranslation::cleanup()
{
    ModalAnswerer::closeStrayModals();
    // Also runs after the Chinese rows, where the translator was not installed and removing it
    // changes nothing.
    remove();
    m_dir.reset();
}

void TestTranslation::languages()
{
    // The column name has to equal the variable name in QFETCH(Language, language), which looks
    // the value up by it.
    QTest::addColumn<Language>("language");
    QTest::newRow("Chinese") << Language::Chinese;
    QTest::newRow("English") << Language::English;
}

void TestTranslation::beforeBuilding(Language language)
{
    m_language = language;
    if (m_language == Language::English)
        install();
}

void TestTranslation::install()
{
    QCoreApplication::installTranslator(&m_translator);
    // Installing a translator makes the application queue a LanguageChange event for each
    // top-level widget. Sending the queued events now lets windows that are already open react
    // before the test goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

void TestTranslation::remove()
{
    QCoreApplication::removeTranslator(&m_translator);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

void TestTranslation::loginWindow()
{
    QFETCH(Language, language);
    beforeBuilding(language);
    QLoginDlg dlg(nullptr);
    // setWindowFlags() hides a widget that is already visible, so it has to come before show().
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dlg.show();

    QCOMPARE(dlg.windowTitle(), shown("用户登录", "User Login"));
    QCOMPARE(textOf<QPushButton>(&dlg, "login_OKpb"), shown("登录", "Log in"));
    QCOMPARE(textOf<QPushButton>(&dlg, "login_Cancelpb"), shown("取消", "Cancel"));
    QCOMPARE(textOf<QLabel>(&dlg, "label"), shown("用户名：", "User name:"));
    QCOMPARE(textOf<QLabel>(&dlg, "label_2"), shown("密 码：", "Password:"));

    // Without a store every complete attempt is refused with the red message.
    dlg.findChild<QComboBox *>(QStringLiteral("login_UserName"))
        ->setEditText(QStringLiteral("root"));
    dlg.findChild<QLineEdit *>(QStringLiteral("login_Passwd"))->setText(QStringLiteral("pw"));
    ModalAnswerer answerer;
    // The answer is prepared before the click: a modal box runs its own event loop, and
    // mouseClick() would not return while the box is open.
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("login_OKpb")), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.lastBox().title, shown("错误警告", "Error"));
    QCOMPARE(answerer.lastBox().text,
             english() ? redHtml("Cannot open the account database “usersInfo.db”!")
                       : redHtml("无法打开账户数据库“usersInfo.db”！！！"));
}

void TestTranslation::managerWindow()
{
    // The braces matter: with parentheses, QUserDB db(QString()) would declare a function and not
    // an object.
    QUserDB db{QString()};
    QVERIFY(db.InitTable());
    QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QVERIFY(db.AddUser(QStringLiteral("op"), QStringLiteral("oppw"), 4));
    QVERIFY(db.AddUser(QStringLiteral("admin"), QStringLiteral("adminpw"), 5));

    // The accounts are added before the translator goes in. The English level names expected in
    // column 2 therefore cannot be due to the language in force when the accounts were stored.
    QFETCH(Language, language);
    beforeBuilding(language);
    // One never filled and shown for nobody, one filled and used by root.
    QUserManagerDlg unused(&db);
    // This window never gets UpdateUserTable(). Its table is expected to have two headers, against
    // three in the filled one.
    unused.SetLoginUser(QString(), 0);
    QUserManagerDlg dlg(&db);
    auto *view = dlg.findChild<QTableView *>(QStringLiteral("tableView"));
    QVERIFY(view);
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dlg.SetLoginUser(QStringLiteral("root"), 9);
    dlg.UpdateUserTable();
    dlg.show();

    // A deletion leaves a status line with the user's name in it.
    const int opRow = column(view->model(), 0).indexOf(QStringLiteral("op"));
    // indexOf() gives -1 when the name is absent, and no row could be selected with that.
    QVERIFY(opRow >= 0);
    view->setCurrentIndex(view->model()->index(opRow, 0));
    {
        // The block ends this answerer before the second one is made, so that one's count of boxes
        // covers the second deletion only.
        ModalAnswerer answerer;
        // Ok confirms the deletion of op. The Cancel further down only needs the question to be
        // asked.
        answerer.answerBox(QMessageBox::Ok);
        QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("m_pbDelUser")),
                          Qt::LeftButton);
        QVERIFY(answerer.allAnswered());
    }

    QCOMPARE(dlg.windowTitle(), shown("用户管理", "User Management"));
    QCOMPARE(textOf<QPushButton>(&dlg, "m_pbAddUser"), shown("添加用户", "Add user"));
    QCOMPARE(textOf<QPushButton>(&dlg, "m_pbDelUser"), shown("删除用户", "Delete user"));
    QCOMPARE(textOf<QPushButton>(&dlg, "m_pbModifyUser"), shown("修改", "Edit"));
    QCOMPARE(textOf<QLabel>(&dlg, "label"), shown("当前登录用户：", "Current user:"));
    QCOMPARE(textOf<QLabel>(&dlg, "label_UserName"), QStringLiteral("root"));
    QCOMPARE(textOf<QLabel>(&dlg, "label_Status"), shown("op 已删除！", "op deleted!"));
    QCOMPARE(
        headers(view->model()),
        shown({{"用户名", "User name"}, {"职位", "Position"}, {"权限等级", "Permission level"}}));
    QStringList levels = column(view->model(), 2);
    // With op gone, levels 9 and 5 remain, and sorting makes the row order irrelevant. QString
    // compares by code unit, so the Chinese names come out with the root administrator first
    // (U+6839 before U+7BA1), while in English "Administrator" precedes "Root administrator".
    levels.sort();
    QCOMPARE(levels, english() ? QStringList({"Administrator", "Root administrator"})
                               : QStringList({"根管理员", "管理员"}));
    QCOMPARE(headers(unused.findChild<QTableView *>(QStringLiteral("tableView"))->model()),
             shown({{"用户名", "User name"}, {"等级", "Level"}}));
    QCOMPARE(textOf<QLabel>(&unused, "label_UserName"), shown("未登录", "Not logged in"));

    // A message with the user's name in it, asked in the current language.
    const int adminRow = column(view->model(), 0).indexOf(QStringLiteral("admin"));
    // The row is looked up again, since the deletion may have moved it.
    QVERIFY(adminRow >= 0);
    view->setCurrentIndex(view->model()->index(adminRow, 0));
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Cancel);
    QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("m_pbDelUser")), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.lastBox().title, shown("错误警告", "Error"));
    QCOMPARE(answerer.lastBox().text, shown("确定删除用户: admin ?", "Delete user admin?"));
}

void TestTranslation::editor()
{
    // Declared before the editor, so it is destroyed after it. A parent deletes its remaining
    // children, which must not happen to an editor living on the stack.
    QWidget opener;
    QFETCH(Language, language);
    beforeBuilding(language);
    QUserAddNew editor(&opener);
    editor.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    editor.SetTitle(QStringLiteral("title"));
    UserRecord current;
    current.strName = QStringLiteral("root");
    current.nLevel = 9;
    // This call fills the level box, and SetModifyUser() then selects an entry in it, so the order
    // matters.
    editor.SetCurrentUser(current);
    UserRecord modified;
    modified.strName = QStringLiteral("admin");
    modified.nLevel = 5;
    editor.SetModifyUser(modified);
    editor.show();

    // The title is the opener's, whatever the language.
    QCOMPARE(editor.windowTitle(), QStringLiteral("title"));
    QCOMPARE(textOf<QLabel>(&editor, "label"), shown("用户名：", "User name:"));
    QCOMPARE(textOf<QLabel>(&editor, "label_2"), shown("密码输入：", "Password:"));
    QCOMPARE(textOf<QLabel>(&editor, "label_3"), shown("密码确认：", "Confirm:"));
    QCOMPARE(textOf<QLabel>(&editor, "label_4"), shown("权限等级：", "Level:"));
    QCOMPARE(textOf<QPushButton>(&editor, "m_pbOK"), shown("确认", "OK"));
    QCOMPARE(textOf<QPushButton>(&editor, "m_pbCancel"), shown("取消", "Cancel"));
    QCOMPARE(textOf<QPushButton>(&editor, "m_pbSetDefPwd"),
             shown("设置默认密码", "Set default password"));
    // The label ends with the default password itself, so only the words before it are translated.
    QCOMPARE(textOf<QLabel>(&editor, "tp_label_show_warning"),
             shown(" 默认密码", " Default: ") + UserSettings::defaultUserPassword());
    auto *levels = editor.findChild<QComboBox *>(QStringLiteral("m_Power_comboBox"));
    QCOMPARE(items(levels), shown({{"操作员", "Operator"},
                                   {"管理员", "Administrator"},
                                   {"根管理员", "Root administrator"}}));
    // The modified user's level is chosen in either language.
    QCOMPARE(levels->currentData().toInt(), 5);
    QCOMPARE(levels->currentText(), shown("管理员", "Administrator"));

    ModalAnswerer answerer;
    // Neither record carried a password and none was typed, so pressing OK has to be refused.
    answerer.answerBox(QMessageBox::Ok);
    QTest::mouseClick(editor.findChild<QPushButton *>(QStringLiteral("m_pbOK")), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.lastBox().title, shown("错误警告", "Error"));
    QCOMPARE(answerer.lastBox().text, shown("密码不能为空！", "Password must not be empty!"));
}

void TestTranslation::editorOpenedByTheManager()
{
    QUserDB db{QString()};
    QVERIFY(db.InitTable());
    QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QUserManagerDlg dlg(&db);
    dlg.SetLoginUser(QStringLiteral("root"), 9);
    dlg.UpdateUserTable();
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dlg.show();

    QString title;
    QStringList levelNames;
    ModalAnswerer answerer;
    // Registered before the click that opens the editor. The texts are copied out while it is
    // open, so the later checks do not need the editor, and reject() lets the click return.
    answerer.handleDialog("QUserAddNew", [&](QDialog *editor) {
        // The editor runs in the manager; the language changes while it is open.
        title = editor->windowTitle();
        levelNames = items(editor->findChild<QComboBox *>(QStringLiteral("m_Power_comboBox")));
        editor->reject();
    });
    // Fetched late on purpose: the manager was built and shown in Chinese in both rows, and the
    // editor does not exist yet.
    QFETCH(Language, language);
    beforeBuilding(language);
    QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("m_pbAddUser")), Qt::LeftButton);
    QVERIFY(answerer.allAnswered());
    QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
    // The editor shows the title its opener gives it, so this also checks that the manager
    // translates the title when the button is clicked, not when it is built.
    QCOMPARE(title, shown("添加新用户", "Add User"));
    QCOMPARE(levelNames, shown({{"操作员", "Operator"},
                                {"管理员", "Administrator"},
                                {"根管理员", "Root administrator"}}));
}

void TestTranslation::controllerWindows()
{
    QWidget host;
    host.show();
    QFETCH(Language, language);
    beforeBuilding(language);
    IUserCtrl *ctrl = UserCtrlCreate();
    QVERIFY(ctrl);

    ctrl->ShowLogin(&host);
    // ShowLogin() has returned with the window still there as a descendant of host, so it can be
    // found by its object name without an answerer.
    auto *login = host.findChild<QDialog *>(QStringLiteral("QLoginDlg"));
    QVERIFY(login);
    QCOMPARE(login->windowTitle(), shown("用户登录", "User Login"));
    QCOMPARE(textOf<QPushButton>(login, "login_OKpb"), shown("登录", "Log in"));
    login->close();

    ctrl->ShowUserManager(&host);
    auto *manager = host.findChild<QDialog *>(QStringLiteral("QUserManagerDlg"));
    QVERIFY(manager);
    QCOMPARE(manager->windowTitle(), shown("用户管理", "User Management"));
    // The login window was closed without an attempt, so nobody is logged in and the placeholder
    // is expected where a name would stand.
    QCOMPARE(textOf<QLabel>(manager, "label_UserName"), shown("未登录", "Not logged in"));
    QCOMPARE(
        headers(manager->findChild<QTableView *>(QStringLiteral("tableView"))->model()),
        shown({{"用户名", "User name"}, {"职位", "Position"}, {"权限等级", "Permission level"}}));
    manager->close();

    UserCtrlDelete(ctrl);
}

void TestTranslation::unreadableStore()
{
    QUserDB db{QString()};
    QVERIFY(db.InitTable());
    QVERIFY(db.AddUser(QStringLiteral("op"), QStringLiteral("oppw"), 4));
    QFETCH(Language, language);
    beforeBuilding(language);
    QLoginDlg dlg(&db);
    // The names are read while the table still exists; it is dropped only after the window is up.
    dlg.SetUserList(db.GetUserList());
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dlg.show();
    {
        // The second connection goes out of scope before the login attempt. Dropping the table
        // leaves a store that opens but cannot be queried, which has to give "Cannot read" and not
        // the "Cannot open" of loginWindow().
        const SideConnection side(QStringLiteral("usersInfo.db"));
        QVERIFY(side.exec(QStringLiteral("DROP TABLE user")));
    }
    ModalAnswerer answerer;
    answerer.answerBox(QMessageBox::Ok);
    // Name and password are those of the stored account, so wrong input cannot be the cause of the
    // refusal.
    WindowDriver::submitLogin(&dlg, QStringLiteral("op"), QStringLiteral("oppw"));
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastBox().title, shown("错误警告", "Error"));
    QCOMPARE(
        answerer.lastBox().text,
        english()
            ? redHtml("Cannot read the account database “usersInfo.db”; please try again later!")
            : redHtml("无法读取账户数据库“usersInfo.db”，请稍后重试！！！"));
}

// The headers and the level names fit their columns in either language.
void TestTranslation::managerColumnsFit()
{
    QUserDB db{QString()};
    QVERIFY(db.InitTable());
    // The accounts have levels 9, 5 and 4, so each of the three level names takes part in the
    // width check.
    QVERIFY(db.AddUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QVERIFY(db.AddUser(QStringLiteral("wangfang"), QStringLiteral("pw"), 5));
    QVERIFY(db.AddUser(QStringLiteral("lina"), QStringLiteral("pw"), 4));
    QFETCH(Language, language);
    beforeBuilding(language);
    QUserManagerDlg dlg(&db);
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dlg.SetLoginUser(QStringLiteral("root"), 9);
    dlg.UpdateUserTable();
    dlg.show();
    // Column widths are final only after the window is laid out, so the test waits for it to be
    // exposed and then handles the events still queued.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QApplication::processEvents();

    // Held as a QAbstractItemView because sizeHintForColumn() is public there and protected in
    // QTableView.
    QAbstractItemView *view = dlg.findChild<QTableView *>(QStringLiteral("tableView"));
    QHeaderView *header =
        dlg.findChild<QTableView *>(QStringLiteral("tableView"))->horizontalHeader();
    QCOMPARE(headers(view->model()).constLast(), shown("权限等级", "Permission level"));
    QVERIFY(column(view->model(), 2).contains(shown("根管理员", "Root administrator")));
    // The stretched name column may be narrower than the room its header
    // keeps for a sort indicator, but not than the header's text.
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // The margin counts on both sides: a text of 60 pixels with a margin of 4 needs a section of
    // at least 68.
    const int headerText =
        header->fontMetrics().horizontalAdvance(headers(view->model()).constFirst()) +
        2 * headerMargin;
    QVERIFY2(header->sectionSize(0) >= headerText, qPrintable(QString::number(headerText)));
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        // Column 0 is left out here because its size hint includes the sort indicator's room; it
        // was measured against the bare text above. The check of the cell contents below applies
        // to it too.
        if (c > 0)
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(QString::number(c)));
        QVERIFY2(header->sectionSize(c) >= view->sizeHintForColumn(c),
                 qPrintable(QString::number(c)));
    }
}

// The class with Q_OBJECT is declared in a .cpp file, so its meta-object code is included below,
// where the full class is known.
USERCTRL_TEST_MAIN(TestTranslation)
#include "tst_translation.moc"
