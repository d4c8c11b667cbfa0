#include "logcapture.h"

#include <QLoggingCategory>
#include <QStringList>

namespace {

QList<LogCapture::Message> g_messages;

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages.append({type, QString::fromLatin1(context.category), text});
}

} // namespace

LogCapture::LogCapture(const QString &rules)
{
    g_messages.clear();
    if (!rules.isEmpty())
        QLoggingCategory::setFilterRules(rules);
    m_previous = qInstallMessageHandler(record);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
}

const QList<LogCapture::Message> &LogCapture::messages() const
{
    return g_messages;
}

QString LogCapture::storeWarnings() const
{
    QStringList lines;
    for (const Message &message : g_messages) {
        if (message.type == QtWarningMsg && message.category == QLatin1String("userctrl.store"))
            lines << message.text;
    }
    return lines.join(QLatin1Char('\n'));
}

QString LogCapture::allText() const
{
    QStringList lines;
    for (const Message &message : g_messages)
        lines << message.text;
    return lines.join(QLatin1Char('\n'));
}
