/*
 * Looks up deployment settings afresh on each call, with no cached state, so a change in the
 * process environment takes effect at the next call. Text settings come straight from valueOf(),
 * which prefers the environment to the compiled-in text. Numbers and switches go through
 * integerSetting() and switchSetting(), which check both sources and end at a built-in value, so
 * their callers get a usable result without an error path.
 */
#include "usersettings.h"

#include "passwordhash.h"
#include "usersettingsdefaults.h"

#include <QByteArray>

#include <optional>

namespace {

// A variable that is set but empty counts as unset, so the environment cannot blank out a
// compiled-in default.
QString valueOf(const char *variable, const char *compiledDefault)
{
    const QByteArray fromEnvironment = qgetenv(variable);
    return QString::fromUtf8(fromEnvironment.isEmpty() ? QByteArray(compiledDefault)
                                                       : fromEnvironment);
}

// Both bounds are inclusive. A number outside them is refused rather than clamped, so the caller
// can fall back to another source.
std::optional<int> integerIn(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// The environment's value, else the compiled-in one, else the built-in one.
int integerSetting(const char *variable, const char *compiledDefault, int builtIn, int lowest,
                   int highest)
{
    // The compiled-in text is checked too, since a build can set it to anything. With a port of
    // "70000" in the environment, a compiled-in "5433" gives 5433, while a compiled-in "abc" gives
    // the built-in 5432.
    const int compiled =
        integerIn(QString::fromUtf8(compiledDefault), lowest, highest).value_or(builtIn);
    return integerIn(valueOf(variable, compiledDefault), lowest, highest).value_or(compiled);
}

// An unknown word yields no value rather than false, so that a typing error falls back instead of
// switching something off. " ON " is read as true, "maybe" as nothing.
std::optional<bool> switchIn(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("1") || word == QLatin1String("on") ||
        word == QLatin1String("true") || word == QLatin1String("yes"))
        return true;
    if (word == QLatin1String("0") || word == QLatin1String("off") ||
        word == QLatin1String("false") || word == QLatin1String("no"))
        return false;
    return std::nullopt;
}

bool switchSetting(const char *variable, const char *compiledDefault, bool builtIn)
{
    const bool compiled = switchIn(QString::fromUtf8(compiledDefault)).value_or(builtIn);
    return switchIn(valueOf(variable, compiledDefault)).value_or(compiled);
}

} // namespace

// Passwords are not trimmed: blanks at either end are part of them.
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

QString UserSettings::databaseDriver()
{
    // Trimmed, so that a stray blank does not make a different driver name. A value of blanks only
    // still overrides the default and ends up empty.
    return valueOf("USERCTRL_DATABASE_DRIVER", USERCTRL_DEFAULT_DATABASE_DRIVER).trimmed();
}

QString UserSettings::databasePath()
{
    return valueOf("USERCTRL_DATABASE_PATH", USERCTRL_DEFAULT_DATABASE_PATH);
}

QString UserSettings::databaseHost()
{
    return valueOf("USERCTRL_DATABASE_HOST", USERCTRL_DEFAULT_DATABASE_HOST);
}

int UserSettings::databasePort()
{
    return integerSetting("USERCTRL_DATABASE_PORT", USERCTRL_DEFAULT_DATABASE_PORT,
                          kDefaultDatabasePort, 1, 65535);
}

QString UserSettings::databaseName()
{
    return valueOf("USERCTRL_DATABASE_NAME", USERCTRL_DEFAULT_DATABASE_NAME);
}

QString UserSettings::databaseUser()
{
    return valueOf("USERCTRL_DATABASE_USER", USERCTRL_DEFAULT_DATABASE_USER);
}

QString UserSettings::databaseOptions()
{
    return valueOf("USERCTRL_DATABASE_OPTIONS", USERCTRL_DEFAULT_DATABASE_OPTIONS);
}

int UserSettings::pbkdf2Iterations()
{
    return integerSetting("USERCTRL_PBKDF2_ITERATIONS", USERCTRL_DEFAULT_PBKDF2_ITERATIONS,
                          kDefaultPbkdf2Iterations, 1, PasswordHash::kMaxIterations);
}

int UserSettings::loginFailureLimit()
{
    // Zero lies inside the range and is kept as a real setting, whereas "-1" is invalid and falls
    // back to the default limit.
    return integerSetting("USERCTRL_LOGIN_FAILURE_LIMIT", USERCTRL_DEFAULT_LOGIN_FAILURE_LIMIT,
                          kDefaultLoginFailureLimit, 0, 1000000);
}

int UserSettings::loginLockSeconds()
{
    // A value of 1000 is not cut to 900; it falls back to the compiled-in lock time.
    return integerSetting("USERCTRL_LOGIN_LOCK_SECONDS", USERCTRL_DEFAULT_LOGIN_LOCK_SECONDS,
                          kDefaultLoginLockSeconds, 0, kMaxLoginLockSeconds);
}

bool UserSettings::auditEnabled()
{
    // With no recognisable word in either source, recording stays on.
    return switchSetting("USERCTRL_AUDIT", USERCTRL_DEFAULT_AUDIT, true);
}

int UserSettings::idleLogoutSeconds()
{
    // The upper bound of 2000000 seconds is 2000000000 milliseconds, just below the int limit of
    // 2147483647.
    return integerSetting("USERCTRL_IDLE_LOGOUT_SECONDS", USERCTRL_DEFAULT_IDLE_LOGOUT_SECONDS, 0,
                          0, kMaxIdleLogoutSeconds);
}

int UserSettings::minPasswordLength()
{
    return integerSetting("USERCTRL_MIN_PASSWORD_LENGTH", USERCTRL_DEFAULT_MIN_PASSWORD_LENGTH, 0,
                          0, kMaxMinPasswordLength);
}

bool UserSettings::requireInitialPasswordChange()
{
    return switchSetting("USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE",
                         USERCTRL_DEFAULT_REQUIRE_INITIAL_PASSWORD_CHANGE, false);
}
