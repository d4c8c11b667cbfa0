/*
 * Edits one account, new or existing, and keeps the outcome in m_userRecord for the caller to
 * fetch once the dialog has closed. The caller first sets who is editing, which decides the levels
 * on offer, and then, for an existing account, whom to modify. OK checks the input and stays open
 * with a warning on the first rule broken; only input that passes reaches the record. Nothing is
 * written to the store here.
 */
#include "quseraddnew.h"

#include "accountname.h"
#include "modalbox.h"
#include "passwordrules.h"
#include "userlevels.h"
#include "usersettings.h"

#include <QIcon>
#include <QMessageBox>

namespace {

// These are only marked for translation and stay untranslated until QObject::tr() is called on
// them, so the context given here must remain "QObject".
const char *const kTitle = QT_TRANSLATE_NOOP("QObject", "错误警告");
const char *const kNameEmpty = QT_TRANSLATE_NOOP("QObject", "用户名不能为空！");
const char *const kPasswordEmpty = QT_TRANSLATE_NOOP("QObject", "密码不能为空！");
const char *const kNameTaken = QT_TRANSLATE_NOOP("QObject", "该用户已存在，请另起名字！！！！！");
const char *const kPasswordsDiffer =
    QT_TRANSLATE_NOOP("QObject", "两次输入的密码不一致，请重新输入密码！");
const char *const kPasswordTooShort = QT_TRANSLATE_NOOP("QObject", "密码长度不能少于 %1 个字符！");
const char *const kPasswordUnchanged =
    QT_TRANSLATE_NOOP("QObject", "新密码不能与初始密码相同，请输入新的密码！");

} // namespace

QUserAddNew::QUserAddNew(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    ui.m_UserName_lineEdit->setMaxLength(kMaxAccountNameLength);
    ui.tp_label_show_warning->setText(QStringLiteral(" ") + tr("默认密码") +
                                      UserSettings::defaultUserPassword());
    setWindowFlags(Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/tovarel")));

    connect(ui.m_pbOK, SIGNAL(clicked()), this, SLOT(onSlotOK()));
    connect(ui.m_pbCancel, SIGNAL(clicked()), this, SLOT(onSlotCancle()));
    connect(ui.m_pbSetDefPwd, SIGNAL(clicked()), this, SLOT(onSetDefaultPwd()));
}

QUserAddNew::~QUserAddNew() = default;

// NOLINTNEXTLINE(performance-unnecessary-value-param): the published signature takes it by value
void QUserAddNew::SetTitle(QString strTitle)
{
    setWindowTitle(strTitle);
}

void QUserAddNew::SetCurrentUser(const UserRecord &currentUser)
{
    m_currentUser = currentUser;
    ui.m_Power_comboBox->clear();
    for (auto it = g_mapLevelName.constBegin(); it != g_mapLevelName.constEnd(); ++it) {
        // Nobody can grant more than their own level: an editor at level 5 is offered 4 and 5, one
        // at level 9 all three.
        if (it.key() <= m_currentUser.nLevel)
            ui.m_Power_comboBox->addItem(levelDisplayName(it.key()), it.key());
    }
}

void QUserAddNew::SetExistUsers(const QStringList &existUsers)
{
    m_existUsers = existUsers;
}

// Call this after SetCurrentUser(), which refills the level list and would undo both the
// restriction for root and the selection made here.
void QUserAddNew::SetModifyUser(const UserRecord &modifyUser)
{
    m_userRecord = modifyUser;
    ui.m_UserName_lineEdit->setEnabled(false);
    ui.m_UserName_lineEdit->setText(modifyUser.strName);
    // The password fields stay empty: no stored value is ever shown.
    // Root keeps level 9: without it no account could administer any more,
    // and the manager could not undo the change.
    if (modifyUser.strName == kRootName) {
        ui.m_Power_comboBox->clear();
        ui.m_Power_comboBox->addItem(levelDisplayName(kLevelRoot), kLevelRoot);
    }
    const int index = ui.m_Power_comboBox->findText(levelDisplayName(modifyUser.nLevel));
    // A level that is not on offer leaves the current selection as it is.
    if (index >= 0)
        ui.m_Power_comboBox->setCurrentIndex(index);
}

void QUserAddNew::SetRefusedPassword(const QString &strPassword)
{
    m_refusedPassword = strPassword;
}

UserRecord QUserAddNew::GetUserRecord()
{
    return m_userRecord;
}

void QUserAddNew::onSlotOK()
{
    const QString name = ui.m_UserName_lineEdit->text();
    const QString password = ui.m_Passwd_lineEdit->text();
    const QString confirmation = ui.m_Passwd2_lineEdit->text();

    // The checks run in order and only the first failure is reported, so an empty field is named
    // before a mismatch or a short password.
    const char *refusal = nullptr;
    if (name.isEmpty())
        refusal = kNameEmpty;
    else if (password.isEmpty() || confirmation.isEmpty())
        refusal = kPasswordEmpty;
    else if (m_existUsers.contains(name, Qt::CaseSensitive))
        refusal = kNameTaken;
    else if (password != confirmation)
        refusal = kPasswordsDiffer;
    else if (!PasswordRules::isLongEnough(password))
        refusal = kPasswordTooShort;
    else if (!m_refusedPassword.isNull() && password == m_refusedPassword)
        refusal = kPasswordUnchanged;
    if (refusal) {
        QString text = QObject::tr(refusal);
        // Comparing pointers is enough, since refusal holds one of the constants above. Only this
        // message has a %1 to fill.
        if (refusal == kPasswordTooShort)
            text = text.arg(PasswordRules::minimumLength());
        ModalBox::show(this, QMessageBox::Warning, QObject::tr(kTitle), text, QMessageBox::Ok,
                       QMessageBox::NoButton);
        // Nothing may touch the dialog after the box: it can have been destroyed together with its
        // parent while the box was open.
        return;
    }

    // The level comes from the item's data, not its translated text; an empty list gives 0.
    m_userRecord.nLevel = ui.m_Power_comboBox->currentData(Qt::UserRole).toInt();
    m_userRecord.strName = name;
    m_userRecord.strPassword = password;
    accept();
}

void QUserAddNew::onSlotCancle()
{
    // Emptied so that a caller reading the record after Cancel finds no account in it. Closing the
    // window from its frame does not run this slot, so callers must go by the dialog's result.
    m_userRecord.nLevel = 0;
    m_userRecord.strName.clear();
    m_userRecord.strPassword.clear();
    reject();
}

void QUserAddNew::onSetDefaultPwd()
{
    const QString defaultPassword = UserSettings::defaultUserPassword();
    // Both fields are filled so that they match; the other checks still apply when OK is pressed.
    ui.m_Passwd_lineEdit->setText(defaultPassword);
    ui.m_Passwd2_lineEdit->setText(defaultPassword);
}
