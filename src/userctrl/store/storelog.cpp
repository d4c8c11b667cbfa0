#include "storelog.h"

// Debug messages only when asked for (QT_LOGGING_RULES="userctrl.store.debug=true").
Q_LOGGING_CATEGORY(userctrlStore, "userctrl.store", QtInfoMsg)
