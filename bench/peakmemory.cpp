// Peak memory of a host process that logs "root" in and shows the user
// manager over a table of N accounts (argument, default 10000). Prints the
// peak resident set size in KiB; scripts/bench.sh compares N accounts with one.

#include "accountfixture.h"
#include "iuserctrl.h"
#include "passwordhash.h"
#include "usersettings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QString kRootPassword = QStringLiteral("peak-memory-root");

// Logs root in through the login window, as a person would.
bool logInAsRoot(QWidget *host)
{
    auto *login = host->findChild<QDialog *>(QStringLiteral("QLoginDlg"));
    if (!login)
        return false;
    login->findChild<QComboBox *>(QStringLiteral("login_UserName"))
        ->setEditText(QStringLiteral("root"));
    login->findChild<QLineEdit *>(QStringLiteral("login_Passwd"))->setText(kRootPassword);
    login->findChild<QPushButton *>(QStringLiteral("login_OKpb"))->click();
    return !login->isVisible();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int accounts = argc > 1 ? std::atoi(argv[1]) : 10000;

    AccountFixture fixture;
    const QByteArray salt = PasswordHash::newSalt();
    if (!fixture.isValid() || !fixture.createAccounts(accounts) ||
        !fixture.writeRow(
            QStringLiteral("root"), salt,
            PasswordHash::hash(kRootPassword.toUtf8(), salt, UserSettings::pbkdf2Iterations()),
            9)) {
        std::fprintf(stderr, "peakmemory: fixture not made\n");
        return 1;
    }

    QWidget host;
    host.show();
    IUserCtrl *userCtrl = UserCtrlCreate();
    userCtrl->ShowLogin(&host);
    if (!logInAsRoot(&host)) {
        std::fprintf(stderr, "peakmemory: root was not logged in\n");
        return 1;
    }
    userCtrl->ShowUserManager(&host);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    auto *manager = host.findChild<QDialog *>(QStringLiteral("QUserManagerDlg"));
    const int listed =
        manager ? manager->findChild<QAbstractItemView *>()->model()->rowCount() : -1;
    UserCtrlDelete(userCtrl);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("accounts=%d listed=%d peak_rss_kib=%ld\n", accounts, listed, usage.ru_maxrss);
    return listed == accounts ? 0 : 1;
}
