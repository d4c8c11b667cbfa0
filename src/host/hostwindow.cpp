/*
 * Shows a small window that drives a plug-in object and mirrors the login state it reports. Button
 * clicks call into the plug-in; its signal comes back to one slot, which rewrites the label and
 * enables or disables buttons by state and level. The constructor calls the same slot once with
 * values read from the plug-in, so the first display and later updates share one path.
 */
#include "hostwindow.h"

#include "iuserctrl.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

HostWindow::HostWindow(IUserCtrl *userCtrl, bool english, QWidget *parent)
    : QMainWindow(parent), m_userCtrl(userCtrl), m_english(english)
{
    setWindowTitle(text("userctrl 示例宿主程序", "userctrl sample host"));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *buttons = new QHBoxLayout;
    auto *login = new QPushButton(text("登录", "Log in"), central);
    m_userManager = new QPushButton(text("用户管理", "User management"), central);
    m_logout = new QPushButton(text("注销", "Log out"), central);
    login->setObjectName(QStringLiteral("hostLogin"));
    m_userManager->setObjectName(QStringLiteral("hostUserManager"));
    m_logout->setObjectName(QStringLiteral("hostLogout"));
    buttons->addWidget(login);
    buttons->addWidget(m_userManager);
    buttons->addWidget(m_logout);
    layout->addLayout(buttons);

    m_userLabel = new QLabel(central);
    m_userLabel->setObjectName(QStringLiteral("hostUser"));
    layout->addWidget(m_userLabel);

    auto *functions =
        new QGroupBox(text("按等级启用的功能", "Functions enabled by level"), central);
    functions->setObjectName(QStringLiteral("hostFunctions"));
    auto *functionLayout = new QVBoxLayout(functions);
    m_operatorFunction = new QPushButton(
        text("开始批次（等级 4 及以上）", "Start batch (level 4 and above)"), functions);
    m_adminFunction = new QPushButton(
        text("编辑配方（等级 5 及以上）", "Edit recipes (level 5 and above)"), functions);
    m_rootFunction =
        new QPushButton(text("服务设置（等级 9）", "Service settings (level 9)"), functions);
    // The button pointer is captured by value, so each click names the caption of its own button.
    for (QPushButton *function : {m_operatorFunction, m_adminFunction, m_rootFunction}) {
        functionLayout->addWidget(function);
        connect(function, &QPushButton::clicked, this, [this, function] {
            QMessageBox::information(
                this, windowTitle(),
                text("此处将运行“%1”。", "\"%1\" would run here.").arg(function->text()));
        });
    }
    layout->addWidget(functions);
    setCentralWidget(central);

    // The window only borrows the plug-in object and never deletes it, so the owner must keep it
    // alive until the window is gone.
    connect(login, &QPushButton::clicked, this, [this] { m_userCtrl->ShowLogin(this); });
    connect(m_userManager, &QPushButton::clicked, this,
            [this] { m_userCtrl->ShowUserManager(this); });
    connect(m_logout, &QPushButton::clicked, this, [this] { m_userCtrl->Logout(); });

    // Connected by signature: the host reaches the plug-in through its
    // meta-object only and does not link against the library.
    connect(m_userCtrl, SIGNAL(sgCurrentUserInfo(QString, int, int)), this,
            SLOT(onCurrentUserInfo(QString, int, int)));

    // Shows the state at start without waiting for a signal. This must stay after the widgets are
    // created, because the slot dereferences the label and button pointers, which hold no valid
    // value before that.
    onCurrentUserInfo(m_userCtrl->GetCurrentUser(), m_userCtrl->GetCurrentLevel(),
                      m_userCtrl->GetLoginState());
    resize(420, 260);
}

QString HostWindow::text(const char *chinese, const char *english) const
{
    return QString::fromUtf8(m_english ? english : chinese);
}

void HostWindow::onCurrentUserInfo(const QString &userName, int level, int state)
{
    // State 0 alone counts as logged in; with any other state the level is ignored and every
    // button set below is disabled.
    const bool loggedIn = state == 0;
    // One arg() for all values, so that a "%2" in a name stays as typed.
    m_userLabel->setText(
        loggedIn ? text("已登录：%1，等级 %2（状态 %3）", "Logged in: %1, level %2 (state %3)")
                       .arg(userName, QString::number(level), QString::number(state))
                 : text("未登录（状态 %1）", "Nobody is logged in (state %1)").arg(state));
    // Logging out and managing accounts need somebody logged in.
    m_userManager->setEnabled(loggedIn);
    m_logout->setEnabled(loggedIn);
    // The limits are cumulative: level 5 enables the first two functions, level 9 all three. The
    // captions set in the constructor repeat these numbers, so change both together.
    m_operatorFunction->setEnabled(loggedIn && level >= 4);
    m_adminFunction->setEnabled(loggedIn && level >= 5);
    m_rootFunction->setEnabled(loggedIn && level >= 9);
}
