/*
 * Timers sit in a map keyed by rising id, and their callbacks run inside advance(), on the
 * caller's stack, so moving the time with setNow() fires nothing.
 */
#include "fake_clock.h"

#include <QCoreApplication>

namespace orvel::test {

// A negative delay counts as 0; even then the callback waits for the next advance(), and
// advance(0) is enough.
Clock::TimerId FakeClock::schedule(qint64 ms, std::function<void()> fn)
{
    const TimerId id = m_next++;
    m_timers.emplace(id, Timer{m_now.toMSecsSinceEpoch() + std::max<qint64>(0, ms), std::move(fn)});
    return id;
}

void FakeClock::cancel(TimerId id)
{
    m_timers.erase(id);
}

qint64 FakeClock::msToNextTimer() const
{
    qint64 best = -1;
    for (const auto &[id, t] : m_timers)
        if (best < 0 || t.dueMs < best)
            best = t.dueMs;
    return best < 0 ? -1 : best - m_now.toMSecsSinceEpoch();
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + ms;
    // Searches afresh each round, since a callback may add or cancel timers: in advance(100), one
    // due at 40 that schedules 50 more also fires at 90.
    for (;;) {
        // Earliest due timer; ties fire in scheduling order.
        auto best = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.dueMs <= target && (best == m_timers.end() || it->second.dueMs < best->second.dueMs))
                best = it;
        if (best == m_timers.end())
            break;
        m_now = QDateTime::fromMSecsSinceEpoch(best->second.dueMs, Qt::UTC);
        // Taken out and erased before the call, so the callback can cancel its own id without
        // destroying itself while running.
        auto fn = std::move(best->second.fn);
        m_timers.erase(best);
        fn();
        // Let posted work (queued signals, resumed coroutines) settle at this instant.
        QCoreApplication::processEvents();
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
    QCoreApplication::processEvents();
}

} // namespace orvel::test
