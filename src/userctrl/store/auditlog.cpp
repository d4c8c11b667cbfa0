/*
 * Appends, reads and checks the rows of the audit table. append reads the last row, gives the new
 * entry the next number and chains it to that row; verify walks the rows in number order and
 * recomputes each chain with the same chainOf. entryAt rebuilds the entry that was hashed, which
 * is why NULL and empty text are kept apart on the way in and out. Failed statements are handed to
 * the dialect's failed(), whose result the functions return.
 */
#include "auditlog.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>

namespace {

// LIMIT 0 makes the database resolve the table and its columns without returning a row.
const QString kProbe = QStringLiteral(
    "SELECT seq, at, station, actor, event, subject, detail, chain FROM audit_log LIMIT 0");
const QString kSelectLast =
    QStringLiteral("SELECT seq, chain FROM audit_log ORDER BY seq DESC LIMIT 1");
const QString kInsert = QStringLiteral(
    "INSERT INTO audit_log(seq, at, station, actor, event, subject, detail, chain) VALUES(:seq, "
    ":at, :station, :actor, :event, :subject, :detail, :chain)");
// entryAt reads the columns by position, so their order here and in kSelectSince must match its
// indices.
const QString kSelectAll = QStringLiteral(
    "SELECT seq, at, station, actor, event, subject, detail, chain FROM audit_log ORDER BY seq");
const QString kSelectSince = QStringLiteral(
    "SELECT seq, at, station, actor, event, subject, detail, chain FROM audit_log WHERE at >= "
    ":since ORDER BY seq");

// The first row's previous chain: 32 zero bytes.
constexpr int kChainLength = 32;

// NULL gives the byte 00, an empty text 01 00 00 00 00, and "ab" 01 00 00 00 02 61 62. The length
// keeps neighbouring fields apart: without it "ab" followed by "c" would feed the same text bytes
// as "a" followed by "bc".
void addField(QCryptographicHash &hash, const QString &field)
{
    // Byte arrays rather than pointer and size, which Qt 6 takes as a view.
    hash.addData(QByteArray(1, field.isNull() ? '\x00' : '\x01'));
    if (field.isNull())
        return;
    const QByteArray bytes = field.toUtf8();
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(bytes.size()), length.data());
    hash.addData(length);
    hash.addData(bytes);
}

// An invalid QVariant is bound as NULL. Passing the null string on inside a QVariant would not do,
// since in Qt 6 such a QVariant no longer reports itself as null.
QVariant textOrNull(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

QString textAt(const QSqlQuery &query, int column)
{
    const QVariant value = query.value(column);
    if (value.isNull())
        return QString();
    // Never null once read, so that an empty text keeps telling itself from NULL.
    const QString text = value.toString();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

AuditEntry entryAt(const QSqlQuery &query)
{
    AuditEntry entry;
    entry.seq = query.value(0).toLongLong();
    entry.at = textAt(query, 1);
    entry.station = textAt(query, 2);
    entry.actor = textAt(query, 3);
    entry.event = textAt(query, 4);
    entry.subject = textAt(query, 5);
    entry.detail = textAt(query, 6);
    entry.chain = query.value(7).toByteArray();
    return entry;
}

} // namespace

// These texts are stored in the rows and hashed into their chains, so changing one leaves older
// rows with the former text.
const QString AuditLog::kLogin = QStringLiteral("login");
const QString AuditLog::kLoginFailed = QStringLiteral("login_failed");
const QString AuditLog::kLoginLocked = QStringLiteral("login_locked");
const QString AuditLog::kLogout = QStringLiteral("logout");
const QString AuditLog::kIdleLogout = QStringLiteral("idle_logout");
const QString AuditLog::kAccountAdded = QStringLiteral("account_added");
const QString AuditLog::kAccountModified = QStringLiteral("account_modified");
const QString AuditLog::kAccountDeleted = QStringLiteral("account_deleted");
const QString AuditLog::kPasswordUpgraded = QStringLiteral("password_upgraded");
const QString AuditLog::kRootSeeded = QStringLiteral("root_seeded");
const QString AuditLog::kAccountUnlocked = QStringLiteral("account_unlocked");

// Stored rows depend on this exact order and encoding; after a change here verify would report
// them as broken. The entry's own chain field is not part of the input.
QByteArray AuditLog::chainOf(const QByteArray &previousChain, const AuditEntry &entry)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previousChain);
    addField(hash, QString::number(entry.seq));
    addField(hash, entry.at);
    addField(hash, entry.station);
    addField(hash, entry.actor);
    addField(hash, entry.event);
    addField(hash, entry.subject);
    addField(hash, entry.detail);
    return hash.result();
}

bool AuditLog::probe(QSqlDatabase &db, const StoreDialect &dialect, QSqlError *error)
{
    QSqlQuery query(db);
    return query.exec(kProbe) || dialect.failed(db, query, error);
}

bool AuditLog::append(QSqlDatabase &db, const StoreDialect &dialect, AuditEntry *entry,
                      QSqlError *error)
{
    // For an empty table these values stay, so the first entry gets number 1 and is chained to the
    // zero bytes.
    QByteArray previous(kChainLength, '\0');
    qint64 lastSeq = 0;
    {
        // The block ends the reading query before the insert is prepared on the same connection.
        QSqlQuery last(db);
        last.setForwardOnly(true);
        if (!last.exec(kSelectLast))
            return dialect.failed(db, last, error);
        if (last.next()) {
            lastSeq = last.value(0).toLongLong();
            previous = last.value(1).toByteArray();
        } else if (last.lastError().type() != QSqlError::NoError) {
            // next() returns false on an error as well as at the end. Without this check a failed
            // read would pass for an empty table and the numbering would start again at 1.
            return dialect.failed(db, last, error);
        }
    }
    // After a last row 41 the entry becomes 42. The number is set first because chainOf hashes it.
    // The caller's entry keeps both values even if the insert fails.
    entry->seq = lastSeq + 1;
    entry->chain = chainOf(previous, *entry);

    QSqlQuery insert(db);
    if (!insert.prepare(kInsert))
        return dialect.failed(db, insert, error);
    insert.bindValue(QStringLiteral(":seq"), entry->seq);
    insert.bindValue(QStringLiteral(":at"), entry->at);
    insert.bindValue(QStringLiteral(":station"), textOrNull(entry->station));
    insert.bindValue(QStringLiteral(":actor"), textOrNull(entry->actor));
    insert.bindValue(QStringLiteral(":event"), textOrNull(entry->event));
    insert.bindValue(QStringLiteral(":subject"), textOrNull(entry->subject));
    insert.bindValue(QStringLiteral(":detail"), textOrNull(entry->detail));
    insert.bindValue(QStringLiteral(":chain"), entry->chain);
    return insert.exec() || dialect.failed(db, insert, error);
}

// Rows are added to what the list already holds. After an error in the middle of reading, the rows
// fetched up to then remain in it.
bool AuditLog::read(QSqlDatabase &db, const StoreDialect &dialect, const QString &since,
                    QList<AuditEntry> *entries, QSqlError *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(since.isEmpty() ? kSelectAll : kSelectSince))
        return dialect.failed(db, query, error);
    if (!since.isEmpty())
        query.bindValue(QStringLiteral(":since"), since);
    if (!query.exec())
        return dialect.failed(db, query, error);
    while (query.next())
        entries->append(entryAt(query));
    return query.lastError().type() == QSqlError::NoError || dialect.failed(db, query, error);
}

// The return value tells whether the rows could be read, not whether the chain holds; that is in
// verification->intact.
bool AuditLog::verify(QSqlDatabase &db, const StoreDialect &dialect, Verification *verification,
                      QSqlError *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectAll))
        return dialect.failed(db, query, error);
    // Must equal the starting value in append, or the first row would count as broken.
    QByteArray previous(kChainLength, '\0');
    *verification = Verification();
    while (query.next()) {
        const AuditEntry entry = entryAt(query);
        ++verification->rows;
        // If row 5 of 8 is deleted, row 6 is checked against the chain of row 4 and fails:
        // firstBrokenSeq becomes 6 and rows ends at 7. Later rows are counted but no longer
        // compared.
        if (verification->intact && chainOf(previous, entry) != entry.chain) {
            verification->intact = false;
            verification->firstBrokenSeq = entry.seq;
        }
        previous = entry.chain;
    }
    return query.lastError().type() == QSqlError::NoError || dialect.failed(db, query, error);
}
