#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Watches the whole application for keyboard and mouse input, in any of the
// host's windows, and emits sgIdle once none has come for the given time
// while it is armed. The controller makes one only when an idle logout is
// configured, so that without it no timer runs and no event is looked at.
class IdleWatcher : public QObject
{
    Q_OBJECT

public:
    IdleWatcher(int nSeconds, QObject *parent);
    ~IdleWatcher() override;

    // Armed while somebody is logged in; disarmed, it does nothing.
    void Arm();
    void Disarm();
    bool IsArmed() const { return m_timer.isActive(); }
    int Seconds() const { return m_seconds; }

signals:
    void sgIdle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void OnTimeout();

private:
    int m_seconds;
    // Runs out at the earliest moment the application can have been idle
    // long enough; input only notes its time, so that a stream of mouse
    // moves costs no timer restarts.
    QTimer m_timer;
    QElapsedTimer m_sinceInput;
};
