#include "qusermanagerdlg.h"

#include "elidedtextdelegate.h"
#include "modalbox.h"
#include "quseraddnew.h"
#include "quserdb.h"
#include "userlevels.h"

#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <utility>

namespace {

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
    QT_TRANSLATE_NOOP("QObject", "无法打开账户数据库“%1”，不能管理用户！");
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

QUserManagerDlg::QUserManagerDlg(QUserDB *userDB) : QDialog(nullptr), m_userDB(userDB)
{
    ui.setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/tovarel")));

    m_model.reset(new QStandardItemModel);
    m_model->setHorizontalHeaderLabels({QObject::tr(kHeaderName), QObject::tr(kHeaderLevelShort)});
    m_sortedModel = new QSortFilterProxyModel(this);
    m_sortedModel->setSourceModel(m_model.data());
    ui.tableView->setModel(m_sortedModel);
    ui.tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.tableView->setItemDelegate(new ElidedTextDelegate(ui.tableView));
    // Columns as wide as their texts; the name column takes the rest (set
    // with each refill, which recreates the columns).
    ui.tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Enabling sorting sorts at once by the indicated column: indicating none
    // keeps the store's order until a header is clicked.
    ui.tableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ui.tableView->setSortingEnabled(true);

    connect(ui.m_pbAddUser, SIGNAL(clicked()), this, SLOT(onAddUser()));
    connect(ui.m_pbDelUser, SIGNAL(clicked()), this, SLOT(onDelUser()));
    connect(ui.m_pbModifyUser, SIGNAL(clicked()), this, SLOT(onModifyUser()));

    // In the table, Delete deletes the chosen account; Enter or a double
    // click on a row modifies it.
    auto *deleteKey =
        new QShortcut(QKeySequence::Delete, ui.tableView, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, SIGNAL(activated()), ui.m_pbDelUser, SLOT(click()));
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *modifyKey =
            new QShortcut(QKeySequence(key), ui.tableView, nullptr, nullptr, Qt::WidgetShortcut);
        connect(modifyKey, SIGNAL(activated()), ui.m_pbModifyUser, SLOT(click()));
    }
    connect(ui.tableView, SIGNAL(doubleClicked(QModelIndex)), ui.m_pbModifyUser, SLOT(click()));

    ui.label_Status->setText(QString());
}

QUserManagerDlg::~QUserManagerDlg() = default;

void QUserManagerDlg::SetLoginUser(QString strName, int nLevel)
{
    m_loginName = std::move(strName);
    m_loginLevel = nLevel;
    ui.label_UserName->setText(m_loginName.isEmpty() ? QObject::tr(kNobody) : m_loginName);
    ui.label_Status->setText(QString());
}

void QUserManagerDlg::UpdateUserTable()
{
    m_listedUsers.clear();
    const QMap<int, UserRecord> users =
        m_userDB ? m_userDB->GetAllUsers() : QMap<int, UserRecord>();

    // The sorting model would map each appended row on its own, at a cost
    // that grows with the rows already there; it takes the filled model in
    // one go instead.
    m_sortedModel->setSourceModel(nullptr);
    m_model->clear();
    m_model->setHorizontalHeaderLabels(
        {QObject::tr(kHeaderName), QObject::tr(kHeaderPosition), QObject::tr(kHeaderLevel)});

    // The shown level names, looked up once rather than per account.
    QMap<int, QString> levelNames;
    for (auto it = g_mapLevelName.constBegin(); it != g_mapLevelName.constEnd(); ++it)
        levelNames.insert(it.key(), levelDisplayName(it.key()));

    // One whole row at a time: a shown view takes an appended row in
    // constant time, whereas setting cells one by one into a growing table
    // makes it walk all rows per cell, quadratic in the number of accounts.
    for (const UserRecord &record : users) {
        if (record.strName.isEmpty() || record.nLevel > m_loginLevel)
            continue;
        auto *name = new QStandardItem(record.strName);
        name->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_model->appendRow({name, new QStandardItem(record.strPosition),
                            new QStandardItem(levelNames.value(record.nLevel))});
        m_listedUsers.insert(record.strName, record);
    }
    m_sortedModel->setSourceModel(m_model.data());
    // The columns are new: the name column takes the room the others leave.
    ui.tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
}

void QUserManagerDlg::ChangeLoginUser(QString strName, int nLevel)
{
    ++m_loginChanges;
    closeDialogs();
    if (!isVisible())
        return; // the next showing hands the user over
    SetLoginUser(std::move(strName), nLevel);
    UpdateUserTable();
}

// Rejects every dialog this window has open, the innermost first; their
// nested loops return as the stack unwinds.
void QUserManagerDlg::closeDialogs()
{
    const QList<QDialog *> dialogs = findChildren<QDialog *>();
    for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it) {
        if ((*it)->isVisible())
            (*it)->reject();
    }
}

// The table may be sorted: its rows are read through the sorting model.
QString QUserManagerDlg::chosenUserName() const
{
    const int row = m_sortedModel->mapToSource(ui.tableView->currentIndex()).row();
    return m_model->index(row, 0).data(Qt::DisplayRole).toString();
}

void QUserManagerDlg::chooseAccount(const QString &strName)
{
    const QList<QStandardItem *> found = m_model->findItems(strName, Qt::MatchExactly, 0);
    if (!found.isEmpty())
        ui.tableView->setCurrentIndex(m_sortedModel->mapFromSource(found.first()->index()));
}

void QUserManagerDlg::warn(const char *message)
{
    ModalBox::show(this, QMessageBox::Warning, QObject::tr(kTitle), QObject::tr(message),
                   QMessageBox::Ok, QMessageBox::NoButton);
}

// The checks every action starts with: a store to work on, and somebody
// logged in. Warns and returns true when the action must not go on.
bool QUserManagerDlg::refuseAction()
{
    if (!m_userDB || !m_userDB->EnsureReady()) {
        // The file, or the server as host:port.
        ModalBox::show(this, QMessageBox::Warning, QObject::tr(kTitle),
                       QObject::tr(kStoreUnavailable)
                           .arg(m_userDB ? m_userDB->Location() : QUserDB::kFileName),
                       QMessageBox::Ok, QMessageBox::NoButton);
        return true;
    }
    if (m_loginName.isEmpty()) {
        warn(kNotLoggedIn);
        return true;
    }
    return false;
}

void QUserManagerDlg::onAddUser()
{
    if (refuseAction())
        return;
    if (m_loginLevel <= kHighestLevelRefusedToAdd) {
        warn(kNoRightToAdd);
        return;
    }

    editAndSave(kAddTitle, nullptr, kAdded);
}

void QUserManagerDlg::onDelUser()
{
    const QString chosen = chosenUserName();
    if (refuseAction())
        return;
    if (chosen.isEmpty()) {
        warn(kChooseToDelete);
        return;
    }
    if (chosen == kRootName) {
        warn(kCannotDeleteRoot);
        return;
    }
    if (chosen == m_loginName) {
        warn(kCannotDeleteSelf);
        return;
    }
    const int loginChanges = m_loginChanges;
    const std::optional<QMessageBox::StandardButton> answer = ModalBox::show(
        this, QMessageBox::Warning, QObject::tr(kTitle), QObject::tr(kConfirmDelete).arg(chosen),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
        // The name is shown as typed; markup in it must not render.
        Qt::PlainText);
    // Anything but Ok keeps the account; no answer means this window is gone.
    if (answer != QMessageBox::Ok || loginChanges != m_loginChanges)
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
    if (refuseAction())
        return;
    if (chosen.isEmpty()) {
        warn(kChooseToModify);
        return;
    }

    const UserRecord modified = m_listedUsers.value(chosen);
    editAndSave(kModifyTitle, &modified, kModified);
}

// One add (no record given) or modify action: runs the editor modally and
// saves what the user confirmed. Adding checks the new name against every
// account, also those the table does not list.
void QUserManagerDlg::editAndSave(const char *title, const UserRecord *modified,
                                  const char *doneStatus)
{
    auto *editor = new QUserAddNew(this);
    editor->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    editor->SetTitle(QObject::tr(title));
    UserRecord current;
    current.strName = m_loginName;
    current.nLevel = m_loginLevel;
    editor->SetCurrentUser(current);
    if (modified)
        editor->SetModifyUser(*modified);
    else
        editor->SetExistUsers(m_userDB->GetUserList());

    UserRecord record;
    const int loginChanges = m_loginChanges;
    const std::optional<int> result =
        ModalBox::exec(editor, [&](QUserAddNew &done) { record = done.GetUserRecord(); });
    // Nothing is written for a user who is no longer the current one.
    if (result != QDialog::Accepted || loginChanges != m_loginChanges)
        return;

    // A new account is inserted, never replaced: the editor checked its name
    // against a list read as it opened, which may be stale or, when the file
    // was locked, empty; the store refuses a name taken meanwhile.
    const bool saved =
        modified ? m_userDB->AddUser(record.strName, record.strPassword, record.nLevel)
                 : m_userDB->AddNewUser(record.strName, record.strPassword, record.nLevel);
    if (!saved) {
        warn(kNotSaved);
        return;
    }
    ui.label_Status->setText(QObject::tr(doneStatus).arg(record.strName));
    UpdateUserTable();
    // A modified account stays the chosen one.
    if (modified)
        chooseAccount(record.strName);
}
