/*
 * Turns a count of consecutive failures into a lock time, and the end of a lock into the seconds
 * left. The caller supplies the current time and does the counting.
 */
#include "loginthrottle.h"

#include "usersettings.h"

#include <algorithm>

LoginThrottle::LoginThrottle()
    : LoginThrottle(UserSettings::loginFailureLimit(), UserSettings::loginLockSeconds())
{}

// A negative limit becomes 0, which turns the throttle off.
LoginThrottle::LoginThrottle(int limit, int lockSeconds)
    : m_limit(std::max(0, limit)),
      m_lockSeconds(std::clamp(lockSeconds, 0, UserSettings::kMaxLoginLockSeconds))
{}

int LoginThrottle::lockSecondsAfter(int failures) const
{
    if (!isEnabled() || failures < m_limit)
        return 0;
    // With a limit of 5 and 30 seconds, 5 failures give 30, 6 give 60 and 7 give 120, as far as
    // the cap allows.
    qint64 seconds = m_lockSeconds;
    // Doubling stops at the cap, so the loop is short whatever the count.
    for (int beyond = failures - m_limit;
         beyond > 0 && seconds > 0 && seconds < UserSettings::kMaxLoginLockSeconds; --beyond)
        seconds *= 2;
    return int(std::min<qint64>(seconds, UserSettings::kMaxLoginLockSeconds));
}

int LoginThrottle::remainingSeconds(const QDateTime &lockedUntil, const QDateTime &now)
{
    if (!lockedUntil.isValid())
        return 0;
    const qint64 milliseconds = now.msecsTo(lockedUntil);
    if (milliseconds <= 0 || milliseconds > qint64(UserSettings::kMaxLoginLockSeconds) * 1000)
        return 0;
    // 1 ms left gives 1, 1000 ms give 1 and 1001 ms give 2.
    return int((milliseconds + 999) / 1000);
}

LoginThrottle::Attempts LoginThrottle::merged(const Attempts &a, const Attempts &b)
{
    Attempts result;
    result.failures = std::max(a.failures, b.failures);
    // An invalid time means no lock and must not enter the comparison below.
    if (!a.lockedUntil.isValid())
        result.lockedUntil = b.lockedUntil;
    else if (!b.lockedUntil.isValid())
        result.lockedUntil = a.lockedUntil;
    else
        result.lockedUntil = std::max(a.lockedUntil, b.lockedUntil);
    return result;
}
