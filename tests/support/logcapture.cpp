/*
 * Collects Qt's log messages in one list shared by the whole process. Constructing a capture
 * empties the list before it installs the handler, so messages of an earlier capture never mix in;
 * the readers filter or join what has arrived so far.
 */
#include "logcapture.h"

#include <QLoggingCategory>
#include <QStringList>

#include <utility>

namespace {

// Kept for record(), the plain function Qt calls.
QList<LogCapture::Message> &recorded()
{
    static QList<LogCapture::Message> messages;
    return messages;
}

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    recorded().append({type, QString::fromLatin1(context.category), text});
}

} // namespace

LogCapture::LogCapture(const QString &rules)
{
    recorded().clear();
    if (!rules.isEmpty())
        QLoggingCategory::setFilterRules(rules);
    m_previous = qInstallMessageHandler(record);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    // This runs even when the constructor was given no rules, and rules set through setFilterRules
    // before the capture are not brought back.
    QLoggingCategory::setFilterRules(QString());
}

const QList<LogCapture::Message> &LogCapture::messages() const
{
    return recorded();
}

QString LogCapture::storeWarnings() const
{
    QStringList lines;
    for (const Message &message : std::as_const(recorded())) {
        if (message.type == QtWarningMsg && message.category == QLatin1String("userctrl.store"))
            lines << message.text;
    }
    return lines.join(QLatin1Char('\n'));
}

QString LogCapture::allText() const
{
    QStringList lines;
    for (const Message &message : std::as_const(recorded()))
        lines << message.text;
    return lines.join(QLatin1Char('\n'));
}
