#pragma once

#include <QByteArray>
#include <QString>

// One row of the audit trail. A null QString stands for SQL NULL (nobody
// logged in, no subject, no detail), which the chain tells from an empty text.
struct AuditEntry
{
    qint64 seq = 0;
    QString at; // StoreTime text
    QString station;
    QString actor;
    QString event;
    QString subject;
    QString detail;
    QByteArray chain;
};
