#include "storelog.h"

Q_LOGGING_CATEGORY(userctrlStore, "userctrl.store")
