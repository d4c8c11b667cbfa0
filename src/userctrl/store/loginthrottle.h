#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// The failed-login throttle's rule and the counts it keeps in memory for
// names whose count the file could not take (a read-only file, a lock).
//
// After limit consecutive failures of one name, the name is locked for the
// lock time; each further failure doubles it, up to
// UserSettings::kMaxLoginLockSeconds. A limit of 0 turns the throttle off.
class LoginThrottle
{
public:
    struct Attempts
    {
        int failures = 0;
        QDateTime lockedUntil; // invalid: not locked
    };

    // From the settings USERCTRL_LOGIN_FAILURE_LIMIT and USERCTRL_LOGIN_LOCK_SECONDS.
    LoginThrottle();
    LoginThrottle(int limit, int lockSeconds);

    bool isEnabled() const { return m_limit > 0; }
    int limit() const { return m_limit; }

    // The lock that reaching this many consecutive failures earns, in seconds;
    // 0 below the limit.
    int lockSecondsAfter(int failures) const;
    // The whole seconds left of a lock, rounded up so that a name still
    // locked never shows 0; 0 when the lock is over. A lock that ends further
    // ahead than the longest lock can last was not set by this rule (the
    // clock was set back, or the file was edited) and is not honoured.
    static int remainingSeconds(const QDateTime &lockedUntil, const QDateTime &now);

    Attempts remembered(const QString &name) const { return m_memory.value(name); }
    void remember(const QString &name, const Attempts &attempts)
    {
        m_memory.insert(name, attempts);
    }
    void forget(const QString &name) { m_memory.remove(name); }
    // The names whose count is only in memory.
    QList<QString> rememberedNames() const { return m_memory.keys(); }

    // The later lock and the higher count of the two.
    static Attempts merged(const Attempts &a, const Attempts &b);

private:
    int m_limit;
    int m_lockSeconds;
    QHash<QString, Attempts> m_memory;
};
