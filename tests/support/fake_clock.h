#pragma once

#include "core/utils/clock.h"

#include <map>

namespace orvel::test {

// A clock that only moves when told. advance() fires due timers in time order, each with
// the clock set to its due time, so code under test sees the time it expects.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC))
        : m_now(start.toUTC())
    {
    }

    QDateTime nowUtc() const override { return m_now; }
    TimerId schedule(qint64 ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    void setNow(const QDateTime &now) { m_now = now.toUTC(); }
    int pendingTimers() const { return int(m_timers.size()); }
    // Milliseconds until the earliest timer, or -1.
    qint64 msToNextTimer() const;

private:
    struct Timer
    {
        qint64 dueMs;
        std::function<void()> fn;
    };
    QDateTime m_now;
    TimerId m_next = 1;
    std::map<TimerId, Timer> m_timers;
};

// Installs a FakeClock as Clock::instance() for the scope.
class ScopedFakeClock
{
public:
    ScopedFakeClock() { Clock::setInstance(&clock); }
    ~ScopedFakeClock() { Clock::setInstance(nullptr); }
    FakeClock clock;
};

} // namespace orvel::test
