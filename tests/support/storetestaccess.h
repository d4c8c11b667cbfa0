#pragma once

#include "quserdb.h"

#include <QSqlDatabase>

#include <functional>

// Reaches the store's own connection, which nothing outside the store may
// use, so that a test can put it into a fault state (PRAGMA query_only, say)
// that the file alone cannot show when tests run as root.
class StoreTestAccess
{
public:
    static QSqlDatabase connection(QUserDB &store) { return store.m_db; }

    // Runs action after a login has derived the stronger value of a weak or
    // older-form row and before it writes it: where another writer's change
    // lands when it comes during the derivation.
    static void beforeUpgradeWrite(QUserDB &store, std::function<void()> action)
    {
        store.m_beforeUpgradeWrite = std::move(action);
    }
    // Makes the store's open connection refuse every write from now on, as
    // a read-only file does (which root could still write to): PRAGMA
    // query_only on SQLite, read-only transactions on PostgreSQL.
    static bool refuseWrites(QUserDB &store);

    // SQLite's busy handler: called while the file is locked, with the
    // number of calls so far; 0 gives up at once, anything else waits on.
    using BusyHandler = int (*)(void *context, int count);
    // Replaces the busy time-out of the store's open connection with
    // handler; false when the connection is not an open SQLite one.
    static bool setBusyHandler(QUserDB &store, BusyHandler handler, void *context);
};
