#pragma once

#include "iuserctrl.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScopedPointer>
#include <QSize>
#include <QString>

class IdleWatcher;
class QLoginDlg;
class QUserDB;
class QUserManagerDlg;

// The controller behind IUserCtrl. It owns the account store and the
// long-lived windows and keeps the current user.
//
// The windows become Qt children of the widgets the host passes to the Show
// operations, so the host may destroy them first; guarded pointers let the
// controller notice, never release them twice, and build fresh ones on demand.
class QUserCtrl : public IUserCtrl
{
    Q_OBJECT

public:
    QUserCtrl();
    ~QUserCtrl() override;

    void ShowLogin(QWidget *parent) override;
    void ShowUserManager(QWidget *parent) override;
    void Logout() override;
    QString GetCurrentUser() override;
    int GetCurrentLevel() override;
    int GetLoginState() override;

    // Top-left position that centres a window on a screen with the given
    // geometry; the divisions truncate toward zero, so a window larger than
    // the screen starts before the screen's origin.
    static QPoint centredPosition(const QRect &screenGeometry, const QSize &windowSize);

private slots:
    void OnGetUserLevel(QString strName, int nLevel);
    // No input for the configured time: logs out as Logout() does.
    void OnIdle();

private:
    void createLoginDlg();
    void createUserManagerDlg();
    // Records the current user, hands it to the store as the audit trail's
    // actor and tells an open manager and then the host.
    void setCurrentUser(const QString &strName, int nLevel, int nState);

    QString m_strCurrentUser;
    int m_nCurrentLevel = 0;
    int m_nLoginState = 1;
    QScopedPointer<QUserDB> m_userDB;
    QPointer<QUserManagerDlg> m_userManagerDlg;
    QPointer<QLoginDlg> m_loginDlg;
    // The manager's size as its form designs it; every showing starts from it.
    QSize m_userManagerSize;
    // Only when an idle logout is configured (USERCTRL_IDLE_LOGOUT_SECONDS);
    // a child of the controller.
    IdleWatcher *m_idleWatcher = nullptr;
};
