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
};
