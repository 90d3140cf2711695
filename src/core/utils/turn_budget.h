#pragma once

#include <QElapsedTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace orvel {

// The share of one event-loop turn a long job on the GUI thread may take (reading, encoding
// and writing a mail's attachments, reading a long list from an answer). The job works in
// small steps and lets the loop run once its share is used up: a fixed amount of work per
// turn can cost many times its usual time on a busy machine, where the first write into fresh
// memory is slow, so the steps are small and the turn is measured in time.
class TurnBudget
{
public:
    static constexpr qint64 kShareNs = 4'000'000;

    explicit TurnBudget(qint64 shareNs = kShareNs) : m_shareNs(shareNs) { m_turn.start(); }

    // The share of this turn is used up: time for nextTurn().
    bool spent() const { return m_turn.nsecsElapsed() >= m_shareNs; }

    // Lets the event loop run; the share starts afresh once the job is resumed.
    QCoro::Task<> nextTurn()
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        m_turn.restart();
    }

private:
    qint64 m_shareNs;
    QElapsedTimer m_turn;
};

} // namespace orvel
