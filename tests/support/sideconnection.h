#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// A connection of the test's own on an account file (or a server's
// database), beside the one the code under test holds, for setting rows up and looking at them
// behind its back. Each has a name of its own in Qt's registry of connections and leaves it,
// closed, when it goes; queries made on it must end first.
class SideConnection
{
public:
    // A database on a PostgreSQL server.
    struct Server
    {
        QString host;
        int port = 5432;
        QString user;
        QString database;
    };

    explicit SideConnection(const QString &file, const QString &connectOptions = QString());
    explicit SideConnection(const Server &server);
    ~SideConnection();

    SideConnection(const SideConnection &) = delete;
    SideConnection &operator=(const SideConnection &) = delete;

    bool isOpen() const { return db().isOpen(); }
    QSqlDatabase db() const;
    // Prepares and runs one statement with positional values.
    bool exec(const QString &sql, const QVariantList &values = {}) const;

    // A NULL of the byte-array type, bound as SQL NULL. A QVariant holding a
    // null QByteArray is null in Qt 5 only; Qt 6 has the type's own null.
    static QVariant nullBytes();

private:
    QString m_name;
};
