/*
 * Measures idleness with one single-shot timer and one clock. Arm starts both, the
 * application-wide event filter restarts only the clock on input, and the timeout compares the
 * clock with the configured time to choose between waiting for the rest and emitting sgIdle. After
 * that signal the timer stays stopped until Arm is called again.
 */
#include "idlewatcher.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// What a person does at the station; timers, paints and the like do not count.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

} // namespace

IdleWatcher::IdleWatcher(int nSeconds, QObject *parent) : QObject(parent), m_seconds(nSeconds)
{
    setObjectName(QStringLiteral("userctrl_idle_watcher"));
    m_timer.setSingleShot(true);
    connect(&m_timer, SIGNAL(timeout()), this, SLOT(OnTimeout()));
    // Every event of every window of the application passes here first.
    QCoreApplication::instance()->installEventFilter(this);
}

IdleWatcher::~IdleWatcher()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void IdleWatcher::Arm()
{
    m_sinceInput.start();
    m_timer.start(m_seconds * 1000);
}

void IdleWatcher::Disarm()
{
    m_timer.stop();
}

bool IdleWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (m_timer.isActive() && isInput(event->type()))
        m_sinceInput.start();
    return QObject::eventFilter(watched, event);
}

void IdleWatcher::OnTimeout()
{
    // With 60 seconds configured and the last input at second 50, the timeout at second 60 finds
    // 10 s elapsed, so 50000 ms are left and the timer runs on to second 110.
    const qint64 left = qint64(m_seconds) * 1000 - m_sinceInput.elapsed();
    if (left > 0) {
        m_timer.start(int(left));
        return;
    }
    emit sgIdle();
}
