#pragma once

#include <QLoggingCategory>

// Failures of the account store: the failed operation, the database and the
// driver's text. Never a password, a salt, a stored value or the database
// password.
Q_DECLARE_LOGGING_CATEGORY(userctrlStore)
