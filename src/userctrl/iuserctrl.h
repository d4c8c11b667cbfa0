// Public interface of the user-control plug-in. A host includes this header
// only; it carries none of the plug-in's internals.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

#if defined(USERCTRL_LIBRARY)
#define USERCTRL_EXPORT Q_DECL_EXPORT
#else
#define USERCTRL_EXPORT Q_DECL_IMPORT
#endif

// The host drives the plug-in through this interface only. The order of the
// pure virtual operations is part of the binary contract with the host.
class USERCTRL_EXPORT IUserCtrl : public QObject
{
    Q_OBJECT

public:
    virtual void ShowLogin(QWidget *parent) = 0;
    virtual void ShowUserManager(QWidget *parent) = 0;
    virtual void Logout() = 0;
    virtual QString GetCurrentUser() = 0;
    virtual int GetCurrentLevel() = 0;
    virtual int GetLoginState() = 0;

signals:
    // state: 0 = a user is logged in, 1 = nobody is logged in.
    void sgCurrentUserInfo(QString userName, int level, int state);
};

extern "C" {
USERCTRL_EXPORT IUserCtrl *UserCtrlCreate();
USERCTRL_EXPORT void UserCtrlDelete(IUserCtrl *userCtrl);
}
