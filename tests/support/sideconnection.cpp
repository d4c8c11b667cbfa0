#include "sideconnection.h"

#include <QMetaType>
#include <QSqlQuery>
#include <QVariant>

SideConnection::SideConnection(const QString &file, const QString &connectOptions)
{
    static int count = 0;
    m_name = QStringLiteral("side-connection-%1").arg(++count);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(file);
    db.setConnectOptions(connectOptions);
    db.open();
}

SideConnection::~SideConnection()
{
    db().close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SideConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

bool SideConnection::exec(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(db());
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

QVariant SideConnection::nullBytes()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QVariant(QMetaType::fromType<QByteArray>());
#else
    return QVariant(QVariant::ByteArray);
#endif
}
