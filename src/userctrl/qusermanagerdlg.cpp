/*
 * Runs the account window: a table of the accounts the logged-in user may see, and buttons that
 * add, delete and modify them. Each button handler goes through its conditions in turn, warns and
 * stops at the first that fails, and redraws the table after a successful write. SetLoginUser
 * stores the name and level that the handlers and the table's filter read, so it has to run before
 * UpdateUserTable. The table holds display text only; m_listedUsers keeps the full records by name
 * for the modify editor.
 */
#include "qusermanagerdlg.h"

#include "quseraddnew.h"
#include "quserdb.h"
#include "userlevels.h"

#include <QIcon>
#include <QMessageBox>
#include <QStandardItemModel>

namespace {

const QString kRootName = QStringLiteral("root");

// The texts are only marked for translation here, under the context QObject. QObject::tr looks
// them up at each use, because a translator may not be installed yet when these constants are
// initialised.
const char *const kTitle = QT_TRANSLATE_NOOP("QObject", "错误警告");
const char *const kNotLoggedIn = QT_TRANSLATE_NOOP("QObject", "你还没登录，请登录或请联系管理员！");
const char *const kNoRightToAdd = QT_TRANSLATE_NOOP("QObject", "你当前没有权限添加用户，请登录！");
const char *const kChooseToDelete = QT_TRANSLATE_NOOP("QObject", "请选中你要删除的用户！");
const char *const kCannotDeleteRoot =
    QT_TRANSLATE_NOOP("QObject", "你当前没有权限删除root用户，请联系超超级管理员！");
const char *const kCannotDeleteSelf =
    QT_TRANSLATE_NOOP("QObject", "你当前没有权限删除自己的账户，请联系管理员！");
const char *const kConfirmDelete = QT_TRANSLATE_NOOP("QObject", "确定删除用户: %1 ?");
const char *const kChooseToModify =
    QT_TRANSLATE_NOOP("QObject", "你没有选中需要修改的用户，请联系管理员！");
const char *const kStoreUnavailable =
    QT_TRANSLATE_NOOP("QObject", "无法打开账户数据库“usersInfo.db”，不能管理用户！");
const char *const kNotSaved =
    QT_TRANSLATE_NOOP("QObject", "无法将更改保存到账户数据库，请稍后重试！");
const char *const kAdded = QT_TRANSLATE_NOOP("QObject", "%1 添加完成！！！");
const char *const kDeleted = QT_TRANSLATE_NOOP("QObject", "%1 已删除！");
const char *const kModified = QT_TRANSLATE_NOOP("QObject", "%1 修改完成！！！");
const char *const kNobody = QT_TRANSLATE_NOOP("QObject", "未登录");
const char *const kAddTitle = QT_TRANSLATE_NOOP("QObject", "添加新用户");
const char *const kModifyTitle = QT_TRANSLATE_NOOP("QObject", "修改用户信息");
const char *const kHeaderName = QT_TRANSLATE_NOOP("QObject", "用户名");
const char *const kHeaderLevelShort = QT_TRANSLATE_NOOP("QObject", "等级");
const char *const kHeaderPosition = QT_TRANSLATE_NOOP("QObject", "职位");
const char *const kHeaderLevel = QT_TRANSLATE_NOOP("QObject", "权限等级");

// Users at this level or below may not add accounts.
constexpr int kHighestLevelRefusedToAdd = 1;

} // namespace

// userDB may be null: the table then stays empty and the buttons only warn.
QUserManagerDlg::QUserManagerDlg(QUserDB *userDB) : QDialog(nullptr), m_userDB(userDB)
{
    ui.setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/tovarel")));

    m_model.reset(new QStandardItemModel);
    // These two columns stand until the first UpdateUserTable, which replaces them with three.
    m_model->setHorizontalHeaderLabels({QObject::tr(kHeaderName), QObject::tr(kHeaderLevelShort)});
    ui.tableView->setModel(m_model.data());
    ui.tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.tableView->setSelectionBehavior(QAbstractItemView::SelectRows);

    connect(ui.m_pbAddUser, SIGNAL(clicked()), this, SLOT(onAddUser()));
    connect(ui.m_pbDelUser, SIGNAL(clicked()), this, SLOT(onDelUser()));
    connect(ui.m_pbModifyUser, SIGNAL(clicked()), this, SLOT(onModifyUser()));

    ui.label_Status->setText(QString());
}

QUserManagerDlg::~QUserManagerDlg() = default;

// An empty name means that nobody is logged in. The rows already listed are not touched: they keep
// the filter of the former level until UpdateUserTable runs.
void QUserManagerDlg::SetLoginUser(QString strName, int nLevel)
{
    m_loginName = strName;
    m_loginLevel = nLevel;
    ui.label_UserName->setText(m_loginName.isEmpty() ? QObject::tr(kNobody) : m_loginName);
    ui.label_Status->setText(QString());
}

void QUserManagerDlg::UpdateUserTable()
{
    // Emptied together with the model, so that the records and the rows describe the same listing.
    m_listedUsers.clear();
    const QMap<int, UserRecord> users =
        m_userDB ? m_userDB->GetAllUsers() : QMap<int, UserRecord>();

    // clear() drops the header labels along with the rows, so they have to be set again each time.
    m_model->clear();
    m_model->setHorizontalHeaderLabels(
        {QObject::tr(kHeaderName), QObject::tr(kHeaderPosition), QObject::tr(kHeaderLevel)});

    // One whole row at a time: a shown view takes an appended row in
    // constant time, whereas setting cells one by one into a growing table
    // makes it walk all rows per cell, quadratic in the number of accounts.
    for (const UserRecord &record : users) {
        // Accounts above the user's own level stay hidden: level 2 sees levels 2 and below, but
        // not 3. Deleting and modifying take their account from a listed row, so this filter also
        // decides which accounts those buttons can reach.
        if (record.strName.isEmpty() || record.nLevel > m_loginLevel)
            continue;
        auto *name = new QStandardItem(record.strName);
        name->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        // The model takes ownership of the three items and deletes them in its next clear().
        m_model->appendRow({name, new QStandardItem(record.strPosition),
                            new QStandardItem(g_mapLevelName.value(record.nLevel))});
        m_listedUsers.insert(record.strName, record);
    }
}

// Reads column 0 of the current row, whichever cell was clicked. Without a current cell the row is
// -1, the model returns an invalid index for it, and the result is an empty string, which the
// callers treat as no choice.
QString QUserManagerDlg::chosenUserName() const
{
    const int row = ui.tableView->currentIndex().row();
    return m_model->index(row, 0).data(Qt::DisplayRole).toString();
}

void QUserManagerDlg::warn(const char *message)
{
    QMessageBox::warning(this, QObject::tr(kTitle), QObject::tr(message), QMessageBox::Ok,
                         QMessageBox::NoButton);
}

// True means that the caller must stop; the warning has then been shown already. Only a missing
// store object counts here. A store that is present but fails to write is reported by the handlers
// as kNotSaved.
bool QUserManagerDlg::refuseWithoutStore()
{
    if (m_userDB)
        return false;
    warn(kStoreUnavailable);
    return true;
}

void QUserManagerDlg::onAddUser()
{
    if (refuseWithoutStore())
        return;
    if (m_loginName.isEmpty()) {
        warn(kNotLoggedIn);
        return;
    }
    // Level 1 is refused here; level 2 is the lowest that reaches the editor.
    if (m_loginLevel <= kHighestLevelRefusedToAdd) {
        warn(kNoRightToAdd);
        return;
    }

    QUserAddNew editor(this);
    editor.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    editor.SetTitle(QObject::tr(kAddTitle));
    UserRecord current;
    current.strName = m_loginName;
    current.nLevel = m_loginLevel;
    editor.SetCurrentUser(current);
    editor.SetExistUsers(m_userDB->GetUserList());
    if (editor.exec() != QDialog::Accepted)
        return;

    // The editor checked the name against a list read before it opened; the
    // store refuses it if it was taken meanwhile or the list could not be read.
    const UserRecord record = editor.GetUserRecord();
    if (!m_userDB->AddNewUser(record.strName, record.strPassword, record.nLevel)) {
        warn(kNotSaved);
        return;
    }
    ui.label_Status->setText(QObject::tr(kAdded).arg(record.strName));
    UpdateUserTable();
}

void QUserManagerDlg::onDelUser()
{
    // Copied before a message box can open, so the checks, the question and the deletion all
    // concern the same name, even if the selection changes in the meantime.
    const QString chosen = chosenUserName();
    if (refuseWithoutStore())
        return;
    if (m_loginName.isEmpty()) {
        warn(kNotLoggedIn);
        return;
    }
    if (chosen.isEmpty()) {
        warn(kChooseToDelete);
        return;
    }
    if (chosen == kRootName) {
        warn(kCannotDeleteRoot);
        return;
    }
    // Deleting one's own account would leave the session logged in under a name the store no
    // longer holds.
    if (chosen == m_loginName) {
        warn(kCannotDeleteSelf);
        return;
    }
    // Cancel is the default button, so pressing Enter by reflex deletes nothing.
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(this, QObject::tr(kTitle), QObject::tr(kConfirmDelete).arg(chosen),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;

    if (!m_userDB->DeleteUser(chosen)) {
        warn(kNotSaved);
        return;
    }
    ui.label_Status->setText(QObject::tr(kDeleted).arg(chosen));
    UpdateUserTable();
}

void QUserManagerDlg::onModifyUser()
{
    const QString chosen = chosenUserName();
    if (refuseWithoutStore())
        return;
    if (m_loginName.isEmpty()) {
        warn(kNotLoggedIn);
        return;
    }
    if (chosen.isEmpty()) {
        warn(kChooseToModify);
        return;
    }

    QUserAddNew editor(this);
    editor.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    editor.SetTitle(QObject::tr(kModifyTitle));
    UserRecord current;
    current.strName = m_loginName;
    current.nLevel = m_loginLevel;
    editor.SetCurrentUser(current);
    // The editor starts from the record as the table last read it, not from a fresh read of the
    // store.
    editor.SetModifyUser(m_listedUsers.value(chosen));
    if (editor.exec() != QDialog::Accepted)
        return;

    const UserRecord record = editor.GetUserRecord();
    // AddUser replaces the row of the same name, which a modification needs; AddNewUser would
    // refuse the name as taken.
    if (!m_userDB->AddUser(record.strName, record.strPassword, record.nLevel)) {
        warn(kNotSaved);
        return;
    }
    ui.label_Status->setText(QObject::tr(kModified).arg(record.strName));
    UpdateUserTable();
}
