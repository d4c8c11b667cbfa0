#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Every message Qt logs while it exists, with its category and type. One at
// a time: it installs itself as Qt's message handler.
class LogCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    // rules: QLoggingCategory filter rules in force while it exists.
    explicit LogCapture(const QString &rules = QString());
    ~LogCapture();

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QList<Message> &messages() const;
    // The store's warnings, one per line.
    QString storeWarnings() const;
    // Every message's text, one per line.
    QString allText() const;

private:
    QtMessageHandler m_previous = nullptr;
};
