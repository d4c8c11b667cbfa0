#pragma once

#include <QString>

// Deployment settings. Each value has a compiled-in default and is overridden
// by a non-empty environment variable of the same name. None of them is ever
// logged or shown. A value that is not a valid one falls back to the
// compiled-in default, and one of those that is not valid to the built-in one.
class UserSettings
{
public:
    // The largest count that may be configured is PasswordHash::kMaxIterations,
    // the largest that verification accepts.
    static constexpr int kDefaultPbkdf2Iterations = 600000;
    static constexpr int kDefaultDatabasePort = 5432;
    static constexpr int kDefaultLoginFailureLimit = 5;
    static constexpr int kDefaultLoginLockSeconds = 30;
    // The longest lock, also after doubling.
    static constexpr int kMaxLoginLockSeconds = 900;
    // Fits a timer's milliseconds in an int.
    static constexpr int kMaxIdleLogoutSeconds = 2000000;
    // The admin command reads passwords of at most 4096 bytes.
    static constexpr int kMaxMinPasswordLength = 1024;

    static QString initialRootPassword(); // USERCTRL_INITIAL_ROOT_PASSWORD
    static QString defaultUserPassword(); // USERCTRL_DEFAULT_USER_PASSWORD
    static QString databasePassword();    // USERCTRL_DATABASE_PASSWORD
    // The database: USERCTRL_DATABASE_DRIVER (QSQLITE or QPSQL, taken as it
    // is: an unknown one makes the store not ready rather than falling back
    // to a local file), USERCTRL_DATABASE_PATH for QSQLITE, and for QPSQL
    // USERCTRL_DATABASE_HOST, _PORT (1 to 65535), _NAME, _USER and _OPTIONS.
    static QString databaseDriver();
    static QString databasePath();
    static QString databaseHost();
    static int databasePort();
    static QString databaseName();
    static QString databaseUser();
    static QString databaseOptions();
    static int pbkdf2Iterations(); // USERCTRL_PBKDF2_ITERATIONS

    // USERCTRL_LOGIN_FAILURE_LIMIT: consecutive failures of one name before
    // it is locked; 0 turns the throttle off.
    static int loginFailureLimit();
    // USERCTRL_LOGIN_LOCK_SECONDS: the first lock, 0 to kMaxLoginLockSeconds.
    static int loginLockSeconds();
    // USERCTRL_AUDIT: whether logins and account changes are recorded.
    static bool auditEnabled();
    // USERCTRL_IDLE_LOGOUT_SECONDS: 0 = never.
    static int idleLogoutSeconds();
    // USERCTRL_MIN_PASSWORD_LENGTH: 0 = no rule.
    static int minPasswordLength();
    // USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE
    static bool requireInitialPasswordChange();
};
