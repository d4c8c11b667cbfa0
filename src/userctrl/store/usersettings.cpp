#include "usersettings.h"

#include "passwordhash.h"
#include "usersettingsdefaults.h"

#include <QByteArray>

namespace {

QString valueOf(const char *variable, const char *compiledDefault)
{
    const QByteArray fromEnvironment = qgetenv(variable);
    return QString::fromUtf8(fromEnvironment.isEmpty() ? QByteArray(compiledDefault)
                                                       : fromEnvironment);
}

int iterationsOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 && value <= PasswordHash::kMaxIterations ? value : fallback;
}

} // namespace

QString UserSettings::initialRootPassword()
{
    return valueOf("USERCTRL_INITIAL_ROOT_PASSWORD", USERCTRL_DEFAULT_INITIAL_ROOT_PASSWORD);
}

QString UserSettings::defaultUserPassword()
{
    return valueOf("USERCTRL_DEFAULT_USER_PASSWORD", USERCTRL_DEFAULT_DEFAULT_USER_PASSWORD);
}

QString UserSettings::databasePassword()
{
    return valueOf("USERCTRL_DATABASE_PASSWORD", USERCTRL_DEFAULT_DATABASE_PASSWORD);
}

int UserSettings::pbkdf2Iterations()
{
    const int compiled = iterationsOr(QString::fromUtf8(USERCTRL_DEFAULT_PBKDF2_ITERATIONS),
                                      kDefaultPbkdf2Iterations);
    return iterationsOr(valueOf("USERCTRL_PBKDF2_ITERATIONS", USERCTRL_DEFAULT_PBKDF2_ITERATIONS),
                        compiled);
}
