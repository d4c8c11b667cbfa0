// The smallest host, built as g++ minimal.cpp $(pkg-config --cflags --libs userctrl)
// against an installed copy: it creates the controller and deletes it again.
#include "iuserctrl.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    IUserCtrl *userCtrl = UserCtrlCreate();
    UserCtrlDelete(userCtrl);
    return userCtrl ? 0 : 1;
}
