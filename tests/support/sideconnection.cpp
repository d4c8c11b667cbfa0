/*
 * Opens a separately named SQLite or PostgreSQL connection and runs statements on it. The object
 * stores only the name and db() looks the connection up each time, so no handle of its own is left
 * when the destructor removes it. A failed open is not reported by the constructors; callers ask
 * isOpen().
 */
#include "sideconnection.h"

#include <QMetaType>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

QString uniqueName()
{
    // Adding a connection under a name already in use would replace the earlier one, hence the
    // running number.
    static std::atomic<int> count{0};
    return QStringLiteral("side-connection-%1").arg(++count);
}

} // namespace

SideConnection::SideConnection(const Server &server) : m_name(uniqueName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setUserName(server.user);
    db.setDatabaseName(server.database);
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
}

SideConnection::SideConnection(const QString &file, const QString &connectOptions)
    : m_name(uniqueName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(file);
    db.setConnectOptions(connectOptions);
    db.open();
}

SideConnection::~SideConnection()
{
    // The temporary handle ends with this statement, before the removal, which needs every handle
    // to be gone.
    db().close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SideConnection::db() const
{
    // Passing false keeps the lookup from opening a closed connection, so isOpen() reports the
    // state without changing it.
    return QSqlDatabase::database(m_name, false);
}

bool SideConnection::exec(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(db());
    // A server prepares no schema statement: those without values run as they are.
    if (values.isEmpty()) {
        if (query.exec(sql))
            return true;
        qWarning("SideConnection: %s", qPrintable(query.lastError().text()));
        return false;
    }
    if (!query.prepare(sql)) {
        qWarning("SideConnection: %s", qPrintable(query.lastError().text()));
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    qWarning("SideConnection: %s", qPrintable(query.lastError().text()));
    return false;
}

QVariant SideConnection::nullBytes()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QVariant(QMetaType::fromType<QByteArray>());
#else
    return QVariant(QVariant::ByteArray);
#endif
}
