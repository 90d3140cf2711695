#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

namespace orvel {

// Time as the client sees it. Everything that waits, polls or stamps reads time through a
// Clock so tests can drive it with FakeClock instead of sleeping.
class Clock
{
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    virtual QDateTime nowUtc() const = 0;
    QDateTime nowLocal() const { return nowUtc().toLocalTime(); }
    qint64 nowMs() const { return nowUtc().toMSecsSinceEpoch(); }

    // Runs `fn` once after `ms` on the event loop; cancelling an id that already fired or was
    // cancelled does nothing.
    virtual TimerId schedule(qint64 ms, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // `co_await clock.sleep(ms)`.
    auto sleep(qint64 ms)
    {
        struct Awaiter
        {
            Clock *clock;
            qint64 ms;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) { clock->schedule(ms, [h] { h.resume(); }); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, ms};
    }

    // `co_await clock.sleep(ms, owner)`: the waiting coroutine is resumed only while `owner`
    // lives. A coroutine whose owner was destroyed while it slept stays suspended, so it never
    // runs on freed members.
    auto sleep(qint64 ms, const QObject *owner)
    {
        struct Awaiter
        {
            Clock *clock;
            qint64 ms;
            QPointer<const QObject> owner;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h)
            {
                clock->schedule(ms, [h, owner = owner] {
                    if (owner)
                        h.resume();
                });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, ms, owner};
    }

    // The process-wide clock (the system clock unless a test installed another).
    static Clock &instance();
    static void setInstance(Clock *clock); // nullptr restores the system clock
};

class SystemClock final : public Clock
{
public:
    ~SystemClock() override;
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    TimerId schedule(qint64 ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    TimerId m_next = 1;
    std::map<TimerId, QPointer<QTimer>> m_timers;
};

// A single-shot or repeating timer on a Clock, with QTimer's shape.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    explicit ClockTimer(Clock &clock, QObject *parent = nullptr);
    ~ClockTimer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    void setInterval(qint64 ms) { m_interval = ms; }
    qint64 interval() const { return m_interval; }
    bool isActive() const { return m_id != 0; }
    void start(qint64 ms);
    void start() { start(m_interval); }
    void stop();

signals:
    void timeout();

private:
    void arm();

    Clock &m_clock;
    qint64 m_interval = 0;
    bool m_singleShot = false;
    Clock::TimerId m_id = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvel
