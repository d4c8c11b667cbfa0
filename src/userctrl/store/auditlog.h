#pragma once

#include "auditentry.h"
#include "storedialect.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// Every statement on the table audit_log, and its hash chain.
//
// Each row's chain is SHA-256 over the previous row's chain (32 zero bytes
// before the first row) followed by the row's fields seq, at, station, actor,
// event, subject and detail in this order, each encoded as one byte 0x00 for
// NULL, or one byte 0x01, the length of the field's UTF-8 bytes as 4 bytes
// big-endian and those bytes; seq is written as its decimal digits. A row
// edited, inserted or deleted in the middle breaks the chain at that row or
// the next one.
class AuditLog
{
public:
    // The events recorded.
    static const QString kLogin;
    static const QString kLoginFailed;
    static const QString kLoginLocked;
    static const QString kLogout;
    static const QString kIdleLogout;
    static const QString kAccountAdded;
    static const QString kAccountModified;
    static const QString kAccountDeleted;
    static const QString kPasswordUpgraded;
    static const QString kRootSeeded;
    static const QString kAccountUnlocked;

    struct Verification
    {
        qint64 rows = 0;
        bool intact = true;
        qint64 firstBrokenSeq = 0; // when not intact
    };

    static QByteArray chainOf(const QByteArray &previousChain, const AuditEntry &entry);

    // Whether the table is there with the columns the store uses.
    static bool probe(QSqlDatabase &db, const StoreDialect &dialect, QSqlError *error);
    // Numbers, chains and inserts the entry after the last row. Runs inside a
    // write transaction (StoreTransaction), so that no other writer appends
    // between reading the last row and inserting this one.
    static bool append(QSqlDatabase &db, const StoreDialect &dialect, AuditEntry *entry,
                       QSqlError *error);
    // The rows with at >= since (StoreTime text; every row for an empty one),
    // in order.
    static bool read(QSqlDatabase &db, const StoreDialect &dialect, const QString &since,
                     QList<AuditEntry> *entries, QSqlError *error);
    static bool verify(QSqlDatabase &db, const StoreDialect &dialect, Verification *verification,
                       QSqlError *error);
};
