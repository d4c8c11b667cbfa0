/*
 * Converts times to the store's UTC text and back, refusing text of another form.
 */
#include "storetime.h"

#include <QRegularExpression>

QString StoreTime::toText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime StoreTime::fromText(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
    if (!form.match(text).hasMatch())
        return QDateTime();
    // The Z is cut off for parsing; setTimeSpec then labels the result UTC rather than converting
    // it.
    QDateTime time =
        QDateTime::fromString(text.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    time.setTimeSpec(Qt::UTC);
    return time;
}
