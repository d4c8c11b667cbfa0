#include "hostwindow.h"

#include "iuserctrl.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

HostWindow::HostWindow(IUserCtrl *userCtrl, bool english, QWidget *parent)
    : QMainWindow(parent), m_userCtrl(userCtrl)
{
    setWindowTitle(tr("userctrl sample host"));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *buttons = new QHBoxLayout;
    auto *login = new QPushButton(english ? tr("Log in") : QString::fromUtf8("登录"), central);
    auto *manager =
        new QPushButton(english ? tr("User management") : QString::fromUtf8("用户管理"), central);
    auto *logout = new QPushButton(english ? tr("Log out") : QString::fromUtf8("注销"), central);
    login->setObjectName(QStringLiteral("hostLogin"));
    manager->setObjectName(QStringLiteral("hostUserManager"));
    logout->setObjectName(QStringLiteral("hostLogout"));
    buttons->addWidget(login);
    buttons->addWidget(manager);
    buttons->addWidget(logout);
    layout->addLayout(buttons);

    m_userLabel = new QLabel(central);
    layout->addWidget(m_userLabel);

    auto *functions = new QGroupBox(tr("Functions enabled by level"), central);
    auto *functionLayout = new QVBoxLayout(functions);
    m_operatorFunction = new QPushButton(tr("Start batch (level 4 and above)"), functions);
    m_adminFunction = new QPushButton(tr("Edit recipes (level 5 and above)"), functions);
    m_rootFunction = new QPushButton(tr("Service settings (level 9)"), functions);
    for (QPushButton *function : {m_operatorFunction, m_adminFunction, m_rootFunction}) {
        functionLayout->addWidget(function);
        connect(function, &QPushButton::clicked, this, [this, function] {
            QMessageBox::information(this, windowTitle(),
                                     tr("\"%1\" would run here.").arg(function->text()));
        });
    }
    layout->addWidget(functions);
    setCentralWidget(central);

    connect(login, &QPushButton::clicked, this, [this] { m_userCtrl->ShowLogin(this); });
    connect(manager, &QPushButton::clicked, this, [this] { m_userCtrl->ShowUserManager(this); });
    connect(logout, &QPushButton::clicked, this, [this] { m_userCtrl->Logout(); });

    // Connected by signature: the host reaches the plug-in through its
    // meta-object only and does not link against the library.
    connect(m_userCtrl, SIGNAL(sgCurrentUserInfo(QString, int, int)), this,
            SLOT(onCurrentUserInfo(QString, int, int)));

    onCurrentUserInfo(m_userCtrl->GetCurrentUser(), m_userCtrl->GetCurrentLevel(),
                      m_userCtrl->GetLoginState());
    resize(420, 260);
}

void HostWindow::onCurrentUserInfo(QString userName, int level, int state)
{
    const bool loggedIn = state == 0;
    m_userLabel->setText(
        loggedIn ? tr("Logged in: %1, level %2 (state %3)").arg(userName).arg(level).arg(state)
                 : tr("Nobody is logged in (state %1)").arg(state));
    m_operatorFunction->setEnabled(loggedIn && level >= 4);
    m_adminFunction->setEnabled(loggedIn && level >= 5);
    m_rootFunction->setEnabled(loggedIn && level >= 9);
}
