// A host that links the installed library instead of loading it: the
// new-style connection and qobject_cast rely on IUserCtrl's exported
// meta-object.
#include "iuserctrl.h"

#include <QApplication>
#include <QList>

#include <cstdio>

namespace {

struct UserInfo
{
    QString userName;
    int level;
    int state;
};

int fail(const char *what)
{
    std::fprintf(stderr, "userctrl-consumer: %s\n", what);
    return 1;
}

// Returns 0 when the controller behaves as a linked host expects.
int check(QApplication &app, IUserCtrl *ctrl)
{
    // Going through a plain QObject pointer makes the cast look IUserCtrl up in the meta-object at
    // run time; the application object is the counter-example, for which it must give null.
    QObject *object = ctrl;
    if (qobject_cast<IUserCtrl *>(object) != ctrl)
        return fail("qobject_cast misses IUserCtrl");
    if (qobject_cast<IUserCtrl *>(&app))
        return fail("qobject_cast takes the application for it");

    QList<UserInfo> received;
    // Everything here lives on one thread, so an emission runs the lambda directly. The list can
    // be checked as soon as Logout() returns, and since no event loop runs, a signal emitted later
    // would be missed and fail the test.
    const QMetaObject::Connection connection =
        QObject::connect(ctrl, &IUserCtrl::sgCurrentUserInfo, &app,
                         [&received](QString userName, int level, int state) {
                             received.append({userName, level, state});
                         });
    if (!connection)
        return fail("cannot connect to sgCurrentUserInfo");

    ctrl->Logout();
    if (received.size() != 1)
        return fail("Logout did not emit sgCurrentUserInfo once");
    const UserInfo &info = received.first();
    if (!info.userName.isEmpty() || info.level != 0 || info.state != 1)
        return fail("Logout did not report (\"\", 0, 1)");
    if (ctrl->GetLoginState() != 1)
        return fail("GetLoginState is not 1 after Logout");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    IUserCtrl *ctrl = UserCtrlCreate();
    if (!ctrl)
        return fail("UserCtrlCreate returned no controller");
    // The result is held back so that the controller is deleted on failure too, and while the
    // application object still exists.
    const int result = check(app, ctrl);
    UserCtrlDelete(ctrl);
    return result;
}
