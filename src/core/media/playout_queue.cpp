/*
 * push() trims a burst at once, while take() tracks the lowest fill and sheds standing backlog
 * once per window.
 */
#include "playout_queue.h"

#include <algorithm>

namespace orvel {

void PlayoutQueue::push(QByteArray frame)
{
    m_frames << std::move(frame);
    while (m_frames.size() > kMaxFrames)
        m_frames.removeFirst();
}

std::optional<QByteArray> PlayoutQueue::take()
{
    std::optional<QByteArray> out;
    if (!m_frames.isEmpty())
        out = m_frames.takeFirst();
    // What stays queued after each tick is the reserve against jitter.
    m_lowest = std::min(m_lowest, size());
    if (++m_ticks >= kWindowTicks) {
        const int standing = m_lowest - kSlackFrames;
        // A low of 7 stands 5 over the slack, so the 3 oldest go; rounding up clears even 1.
        if (standing > 0)
            m_frames.remove(0, (standing + 1) / 2);
        m_ticks = 0;
        m_lowest = kMaxFrames;
    }
    return out;
}

} // namespace orvel
