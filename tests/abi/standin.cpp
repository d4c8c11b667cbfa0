// A stand-in for the plug-in with nothing behind the interface. Built from a
// copy of the public header, with the real library's visibility settings, it
// exports the same symbols; so the ABI check, run on it, reacts to changes of
// that copy of the header alone.
#include "iuserctrl.h"

#include <QWidget>

namespace {

class StandInUserCtrl : public IUserCtrl
{
public:
    void ShowLogin(QWidget *parent) override { Q_UNUSED(parent) }
    void ShowUserManager(QWidget *parent) override { Q_UNUSED(parent) }
    void Logout() override { emit sgCurrentUserInfo(QString(), 0, 1); }
    QString GetCurrentUser() override { return QString(); }
    int GetCurrentLevel() override { return 0; }
    int GetLoginState() override { return 1; }
};

} // namespace

IUserCtrl *UserCtrlCreate()
{
    return new StandInUserCtrl;
}

void UserCtrlDelete(IUserCtrl *userCtrl)
{
    delete userCtrl;
}
