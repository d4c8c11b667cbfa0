/*
 * Makes a store meet locks and refused writes on demand by acting on the connection it uses
 * itself, since both settings belong to a single connection.
 */
#include "storetestaccess.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

bool StoreTestAccess::setBusyHandler(QUserDB &store, BusyHandler handler, void *context)
{
    const QVariant handle = connection(store).driver()->handle();
    // The cast below holds only for a handle of this exact type; another driver's gives false.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    return db && sqlite3_busy_handler(db, handler, context) == SQLITE_OK;
}

bool StoreTestAccess::refuseWrites(QUserDB &store)
{
    QSqlQuery query(connection(store));
    return query.exec(store.IsOnServer()
                          ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                          : QStringLiteral("PRAGMA query_only = ON"));
}
