#pragma once

#include <QDateTime>
#include <QString>

// Times the store writes: UTC as ISO 8601 text with milliseconds,
// "2026-12-23T19:27:09.123Z". Text of this one form sorts as the times do, on
// any engine, so a range of times is a range of text.
class StoreTime
{
public:
    static QString toText(const QDateTime &time);
    // Invalid unless the text is a time of that form.
    static QDateTime fromText(const QString &text);
};
