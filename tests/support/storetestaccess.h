#pragma once

#include "quserdb.h"

#include <QSqlDatabase>

// Reaches the store's own connection, which nothing outside the store may
// use, so that a test can put it into a fault state (PRAGMA query_only, say)
// that the file alone cannot show when tests run as root.
class StoreTestAccess
{
public:
    static QSqlDatabase connection(QUserDB &store) { return store.m_db; }

    // SQLite's busy handler: called while the file is locked, with the
    // number of calls so far; 0 gives up at once, anything else waits on.
    using BusyHandler = int (*)(void *context, int count);
    // Replaces the busy time-out of the store's open connection with
    // handler; false when the connection is not an open SQLite one.
    static bool setBusyHandler(QUserDB &store, BusyHandler handler, void *context);
};
