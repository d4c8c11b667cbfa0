#include "qlogindlg.h"

#include "modalbox.h"
#include "quserdb.h"
#include "userlevels.h"

#include <QIcon>
#include <QMessageBox>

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
    "<html><body><p><span style = color:#ff0000;>无法打开账户数据库“usersInfo.db”！！！</span></p></body></html>");

void showRefusal(QWidget *parent, const QString &message)
{
    ModalBox::show(parent, QMessageBox::Information, QObject::tr(kTitle), message, QMessageBox::Ok,
                   QMessageBox::NoButton);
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
    m_passwordEdit->setFocus();
    m_passwordEdit->selectAll();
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
    if (!m_userDB || !m_userDB->EnsureReady()) {
        showRefusal(this, QObject::tr(kDatabaseUnavailable));
        return;
    }

    int level = 0;
    if (!m_userDB->CheckLogin(name, password, level)) {
        showRefusal(this, QObject::tr(kWrongPassword));
        return;
    }
    m_passwordEdit->clear();
    emit sgLogin(name, level);
    accept();
}
