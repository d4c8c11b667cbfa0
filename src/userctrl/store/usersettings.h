#pragma once

#include <QString>

// Deployment settings. Each value has a compiled-in default and is overridden
// by a non-empty environment variable of the same name. None of them is ever
// logged or shown.
class UserSettings
{
public:
    // The largest count that may be configured is PasswordHash::kMaxIterations,
    // the largest that verification accepts.
    static constexpr int kDefaultPbkdf2Iterations = 600000;

    static QString initialRootPassword(); // USERCTRL_INITIAL_ROOT_PASSWORD
    static QString defaultUserPassword(); // USERCTRL_DEFAULT_USER_PASSWORD
    static QString databasePassword();    // USERCTRL_DATABASE_PASSWORD
    static int pbkdf2Iterations();        // USERCTRL_PBKDF2_ITERATIONS
};
