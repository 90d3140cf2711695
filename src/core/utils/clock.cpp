/*
 * Supplies the process-wide clock, an event-loop clock built on QTimer and a restartable timer on
 * top of any clock. SystemClock keeps each pending call in a map under its id until it fires or is
 * cancelled. ClockTimer holds one such id at a time and repeats by scheduling again after each
 * firing.
 */
#include "clock.h"

#include <algorithm>
#include <limits>

namespace orvel {

namespace {
Clock *g_clock = nullptr;
}

Clock &Clock::instance()
{
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

void Clock::setInstance(Clock *clock)
{
    g_clock = clock;
}

SystemClock::~SystemClock()
{
    for (auto &[id, timer] : m_timers)
        delete timer.data();
}

Clock::TimerId SystemClock::schedule(qint64 ms, std::function<void()> fn)
{
    const TimerId id = m_next++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
        // The id goes before `fn` runs, so a cancel of it from inside `fn` finds nothing.
        m_timers.erase(id);
        timer->deleteLater();
        fn();
    });
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    m_timers.emplace(id, timer);
    return id;
}

void SystemClock::cancel(TimerId id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    if (it->second)
        it->second->deleteLater(), it->second->stop();
    m_timers.erase(it);
}

ClockTimer::ClockTimer(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ClockTimer::~ClockTimer()
{
    *m_alive = false;
    stop();
}

void ClockTimer::start(qint64 ms)
{
    stop();
    m_interval = ms;
    arm();
}

void ClockTimer::stop()
{
    if (m_id != 0)
        m_clock.cancel(m_id);
    m_id = 0;
}

void ClockTimer::arm()
{
    std::weak_ptr<bool> alive = m_alive;
    m_id = m_clock.schedule(m_interval, [this, alive] {
        if (alive.expired())
            return;
        m_id = 0;
        // Re-arming comes before the signal so that a slot can stop or destroy this timer: no
        // member is touched after the emit.
        if (!m_singleShot)
            arm();
        emit timeout();
    });
}

} // namespace orvel
