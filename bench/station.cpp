// One station of the many-station benchmark: waits for the password on a
// line of standard input, which every station gets at once, then logs the
// account in
// again and again through the store the settings name, each login followed
// by the bare derivation at the same count. Prints one line per login:
// "login_ms derivation_ms".

#include "passwordhash.h"
#include "quserdb.h"
#include "usersettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: userctrl_station NAME LOGINS < password\n");
        return 2;
    }
    const QString &name = arguments.at(1);
    const int logins = arguments.at(2).toInt();
    QUserDB store((QString()));
    if (!store.InitTable())
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[256];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    const QString password = QString::fromUtf8(line).trimmed();

    const QByteArray salt = PasswordHash::newSalt();
    QElapsedTimer timer;
    for (int i = 0; i < logins; ++i) {
        int level = 0;
        timer.start();
        if (store.VerifyLogin(name, password, level) != QUserDB::LoginResult::Accepted)
            return 1;
        const qint64 loginNs = timer.nsecsElapsed();
        timer.start();
        PasswordHash::pbkdf2Sha256(password.toUtf8(), salt, UserSettings::pbkdf2Iterations());
        const qint64 derivationNs = timer.nsecsElapsed();
        std::printf("%.3f %.3f\n", double(loginNs) / 1e6, double(derivationNs) / 1e6);
    }
    return 0;
}
