#include "quserctrl.h"

#include "auditlog.h"
#include "idlewatcher.h"
#include "qlogindlg.h"
#include "quserdb.h"
#include "qusermanagerdlg.h"
#include "userlevels.h"
#include "usersettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kLoggedIn = 0;
constexpr int kLoggedOut = 1;

} // namespace

QUserCtrl::QUserCtrl() : IUserCtrl()
{
    // The store stays even when it cannot be prepared now (a lock, a file
    // being restored): the windows' next use prepares it again and seeds root
    // then, only into a table without any row.
    m_userDB.reset(new QUserDB(QString()));
    m_userDB->SetSeedAccount(kRootName, UserSettings::initialRootPassword(), kLevelRoot);
    m_userDB->EnsureReady();

    createUserManagerDlg();
    createLoginDlg();

    const int idleSeconds = UserSettings::idleLogoutSeconds();
    if (idleSeconds > 0) {
        m_idleWatcher = new IdleWatcher(idleSeconds, this);
        connect(m_idleWatcher, SIGNAL(sgIdle()), this, SLOT(OnIdle()));
    }
}

QUserCtrl::~QUserCtrl()
{
    m_userDB.reset();
    if (m_userManagerDlg) {
        m_userManagerDlg->setParent(nullptr);
        delete m_userManagerDlg.data();
    }
    delete m_loginDlg.data();
}

void QUserCtrl::createLoginDlg()
{
    m_loginDlg = new QLoginDlg(m_userDB.data());
    connect(m_loginDlg.data(), SIGNAL(sgLogin(QString, int)), this,
            SLOT(OnGetUserLevel(QString, int)));
}

void QUserCtrl::createUserManagerDlg()
{
    m_userManagerDlg = new QUserManagerDlg(m_userDB.data());
    m_userManagerSize = m_userManagerDlg->size();
}

void QUserCtrl::ShowLogin(QWidget *parent)
{
    const QStringList names = m_userDB->EnsureReady() ? m_userDB->GetUserList() : QStringList();
    if (!m_loginDlg)
        createLoginDlg();
    m_loginDlg->SetUserList(names);
    m_loginDlg->setParent(parent);
    m_loginDlg->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    m_loginDlg->show();
}

void QUserCtrl::ShowUserManager(QWidget *parent)
{
    // Centred on the screen that holds the host's widget, so that on two
    // monitors the window does not straddle the seam.
    const QScreen *screen = parent ? parent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect screenGeometry = screen ? screen->geometry() : QRect();
    if (!m_userManagerDlg)
        createUserManagerDlg();
    m_userManagerDlg->setParent(parent);
    m_userManagerDlg->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    m_userManagerDlg->resize(m_userManagerSize);
    m_userManagerDlg->move(centredPosition(screenGeometry, m_userManagerDlg->size()));
    m_userManagerDlg->SetLoginUser(m_strCurrentUser, m_nCurrentLevel);
    m_userDB->EnsureReady();
    m_userManagerDlg->UpdateUserTable();
    m_userManagerDlg->show();
}

QPoint QUserCtrl::centredPosition(const QRect &screenGeometry, const QSize &windowSize)
{
    return screenGeometry.topLeft() + QPoint((screenGeometry.width() - windowSize.width()) / 2,
                                             (screenGeometry.height() - windowSize.height()) / 2);
}

void QUserCtrl::Logout()
{
    if (m_nLoginState == kLoggedIn)
        m_userDB->RecordEvent(AuditLog::kLogout, m_strCurrentUser);
    setCurrentUser(QString(), 0, kLoggedOut);
}

void QUserCtrl::OnIdle()
{
    if (m_nLoginState != kLoggedIn)
        return;
    m_userDB->RecordEvent(AuditLog::kIdleLogout, m_strCurrentUser,
                          QStringLiteral("idle_seconds=%1").arg(m_idleWatcher->Seconds()));
    setCurrentUser(QString(), 0, kLoggedOut);
}

QString QUserCtrl::GetCurrentUser()
{
    return m_strCurrentUser;
}

int QUserCtrl::GetCurrentLevel()
{
    return m_nCurrentLevel;
}

int QUserCtrl::GetLoginState()
{
    return m_nLoginState;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the published signature takes it by value
void QUserCtrl::OnGetUserLevel(QString strName, int nLevel)
{
    setCurrentUser(strName, nLevel, kLoggedIn);
}

void QUserCtrl::setCurrentUser(const QString &strName, int nLevel, int nState)
{
    m_strCurrentUser = strName;
    m_nCurrentLevel = nLevel;
    m_nLoginState = nState;
    m_userDB->SetActor(nState == kLoggedIn ? strName : QString());
    if (m_idleWatcher) {
        if (nState == kLoggedIn)
            m_idleWatcher->Arm();
        else
            m_idleWatcher->Disarm();
    }
    // An open manager must not go on working with the previous user's rights.
    if (m_userManagerDlg)
        m_userManagerDlg->ChangeLoginUser(m_strCurrentUser, m_nCurrentLevel);
    // The host's slots run inside this emission and may log out, show the
    // windows or destroy their parents (and with them the windows): nothing
    // is touched after it. The arguments are copies, so a nested change
    // does not alter what the outer emission reports.
    emit sgCurrentUserInfo(m_strCurrentUser, m_nCurrentLevel, m_nLoginState);
}

extern "C" {

IUserCtrl *UserCtrlCreate()
{
    return new QUserCtrl();
}

void UserCtrlDelete(IUserCtrl *userCtrl)
{
    delete userCtrl;
}

} // extern "C"
