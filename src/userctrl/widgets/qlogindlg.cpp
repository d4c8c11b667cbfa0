#include "qlogindlg.h"

#include "accountname.h"
#include "auditlog.h"
#include "modalbox.h"
#include "quseraddnew.h"
#include "quserdb.h"
#include "userlevels.h"
#include "userrecord.h"
#include "usersettings.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>

namespace {

const QString kLoginButton = QStringLiteral("login_OKpb");
const QString kCancelButton = QStringLiteral("login_Cancelpb");

const char *const kTitle = QT_TRANSLATE_NOOP("QObject", "错误警告");
const char *const kNameEmpty = QT_TRANSLATE_NOOP(
    "QObject",
    "<html><body><p><span style = color:#ff0000;>用户名不能为空！！！</span></p></body></html>");
const char *const kPasswordEmpty = QT_TRANSLATE_NOOP(
    "QObject",
    "<html><body><p><span style = color:#ff0000;>密码不能为空！！！</span></p></body></html>");
const char *const kWrongPassword = QT_TRANSLATE_NOOP(
    "QObject",
    "<html><body><p><span style = color:#ff0000;>密码错误！！！</span></p></body></html>");
const char *const kDatabaseUnavailable = QT_TRANSLATE_NOOP(
    "QObject",
    "<html><body><p><span style = color:#ff0000;>无法打开账户数据库“%1”！！！</span></p></body></html>");
const char *const kStoreUnreadable = QT_TRANSLATE_NOOP(
    "QObject",
    "<html><body><p><span style = color:#ff0000;>无法读取账户数据库“%1”，请稍后重试！！！</span></p></body></html>");

const char *const kTooManyFailures = QT_TRANSLATE_NOOP(
    "QObject",
    "<html><body><p><span style = color:#ff0000;>登录失败次数过多，请 %1 秒后重试！！！</span></p></body></html>");
const char *const kInitialPasswordNotSaved = QT_TRANSLATE_NOOP(
    "QObject",
    "<html><body><p><span style = color:#ff0000;>无法保存新密码，请稍后重试！！！</span></p></body></html>");
const char *const kChangeInitialPasswordTitle = QT_TRANSLATE_NOOP("QObject", "修改初始密码");

// The account database as the messages name it: the file, or the server as
// host:port; markup in it is shown as text.
QString locationOf(const QUserDB *userDB)
{
    return (userDB ? userDB->Location() : QUserDB::kFileName).toHtmlEscaped();
}

std::optional<QMessageBox::StandardButton> showRefusal(QWidget *parent, const QString &message)
{
    return ModalBox::show(parent, QMessageBox::Information, QObject::tr(kTitle), message,
                          QMessageBox::Ok, QMessageBox::NoButton);
}

} // namespace

QLoginDlg::QLoginDlg(QUserDB *userDB) : QDialog(nullptr), m_userDB(userDB)
{
    ui.setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/tovarel")));

    m_userNameBox = ui.login_UserName;
    m_passwordEdit = ui.login_Passwd;
    m_userNameBox->setEditable(true);
    // A typed name stays typed: the entries are the store's list only, so
    // Enter never adds "root" or a mistyped name to what is offered.
    m_userNameBox->setInsertPolicy(QComboBox::NoInsert);
    m_userNameBox->lineEdit()->setMaxLength(kMaxAccountNameLength);
    m_passwordEdit->setEnabled(false);

    connect(m_userNameBox, SIGNAL(editTextChanged(const QString &)), this,
            SLOT(OnEditTextChanged(const QString &)));
    connect(ui.login_OKpb, SIGNAL(clicked()), this, SLOT(OnClicked()));
    connect(ui.login_Cancelpb, SIGNAL(clicked()), this, SLOT(OnClicked()));
}

QLoginDlg::~QLoginDlg() = default;

void QLoginDlg::SetUserList(QStringList userNames)
{
    m_userNameBox->clear();
    m_userNameBox->clearEditText();
    userNames.removeAll(kRootName);
    m_userNameBox->addItems(userNames);
}

void QLoginDlg::showEvent(QShowEvent *event)
{
    ++m_showCount;
    // With no name shown (always so on a first start, since root is not
    // listed) the password field is disabled: the name comes first.
    if (m_passwordEdit->isEnabled()) {
        m_passwordEdit->setFocus();
        m_passwordEdit->selectAll();
    } else {
        m_userNameBox->setFocus();
    }
    QDialog::showEvent(event);
}

void QLoginDlg::OnEditTextChanged(const QString &text)
{
    m_passwordEdit->setEnabled(!text.isEmpty());
    m_passwordEdit->clear();
}

void QLoginDlg::OnClicked()
{
    const QObject *button = sender();
    if (!button)
        return;
    if (button->objectName() == kLoginButton)
        tryLogin();
    else if (button->objectName() == kCancelButton)
        close();
}

void QLoginDlg::tryLogin()
{
    const QString name = m_userNameBox->currentText();
    const QString password = m_passwordEdit->text();
    if (name.isEmpty()) {
        showRefusal(this, QObject::tr(kNameEmpty));
        return;
    }
    if (password.isEmpty()) {
        showRefusal(this, QObject::tr(kPasswordEmpty));
        return;
    }
    int level = 0;
    int lockedSeconds = 0;
    bool ready = false;
    QUserDB::LoginResult result = QUserDB::LoginResult::Refused;
    {
        // The derivation takes a noticeable moment, a locked file makes the
        // store wait for it, and a server that does not answer takes up to
        // its connect timeout.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        ready = m_userDB && m_userDB->EnsureReady();
        if (ready)
            result = m_userDB->VerifyLogin(name, password, level, &lockedSeconds);
    }
    if (!ready) {
        showRefusal(this, QObject::tr(kDatabaseUnavailable).arg(locationOf(m_userDB)));
        return;
    }
    if (result == QUserDB::LoginResult::Unreadable) {
        showRefusal(this, QObject::tr(kStoreUnreadable).arg(locationOf(m_userDB)));
        return;
    }
    if (result == QUserDB::LoginResult::Locked) {
        showRefusal(this, QObject::tr(kTooManyFailures).arg(lockedSeconds));
        return;
    }
    if (result != QUserDB::LoginResult::Accepted) {
        showRefusal(this, QObject::tr(kWrongPassword));
        return;
    }
    m_passwordEdit->clear();

    // Root still on the initial password, which whoever set up the station
    // knows: it logs in only once it has chosen its own.
    if (UserSettings::requireInitialPasswordChange() && name == kRootName &&
        password == UserSettings::initialRootPassword()) {
        switch (replaceInitialPassword()) {
        case InitialPassword::Replaced:
            level = kLevelRoot;
            break;
        case InitialPassword::Kept:
        case InitialPassword::WindowGone:
            return;
        }
    }

    // The host hears of the login inside this emission and may destroy this
    // window with its parent there, or show it again: then it is left alone.
    const QPointer<QLoginDlg> alive(this);
    const int showCount = m_showCount;
    emit sgLogin(name, level);
    if (!alive || m_showCount != showCount)
        return;
    accept();
}

// The editor in modify mode for root, level fixed at 9. Only a new password
// that is saved lets the login go on; a cancelled editor or a failed save
// leave root logged out, recorded as the logout of the root that had just
// logged in.
QLoginDlg::InitialPassword QLoginDlg::replaceInitialPassword()
{
    auto *editor = new QUserAddNew(this);
    editor->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    editor->SetTitle(QObject::tr(kChangeInitialPasswordTitle));
    UserRecord root;
    root.strName = kRootName;
    root.nLevel = kLevelRoot;
    editor->SetCurrentUser(root);
    editor->SetModifyUser(root);
    editor->SetRefusedPassword(UserSettings::initialRootPassword());

    UserRecord record;
    const QPointer<QLoginDlg> alive(this);
    const std::optional<int> result =
        ModalBox::exec(editor, [&](QUserAddNew &done) { record = done.GetUserRecord(); });
    if (!alive)
        return InitialPassword::WindowGone;

    // What follows is root's doing.
    const QString previousActor = m_userDB->Actor();
    m_userDB->SetActor(kRootName);
    if (result == QDialog::Accepted && m_userDB->AddUser(kRootName, record.strPassword, kLevelRoot))
        return InitialPassword::Replaced;
    m_userDB->RecordEvent(AuditLog::kLogout, kRootName, QStringLiteral("initial_password_kept"));
    m_userDB->SetActor(previousActor);
    if (result == QDialog::Accepted && !showRefusal(this, QObject::tr(kInitialPasswordNotSaved)))
        return InitialPassword::WindowGone;
    return InitialPassword::Kept;
}
