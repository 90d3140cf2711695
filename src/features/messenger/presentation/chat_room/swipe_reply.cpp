/*
 * Turns drag steps into a clamped offset and a latch that decides whether release emits replied.
 */
#include "swipe_reply.h"

#include <algorithm>

namespace orvel {

qreal SwipeReply::arrowOpacity() const
{
    if (m_offset <= kArrowFrom)
        return 0;
    // At 28 the arrow is half visible (28 / 56); from 56 on it stays at 1.
    return std::clamp(m_offset / kThreshold, 0.0, 1.0);
}

void SwipeReply::update(qreal dx)
{
    if (dx <= 0 && m_offset <= 0)
        return;
    m_offset = std::clamp(m_offset + dx, 0.0, kMaxOffset);
    const bool arm = m_offset >= kThreshold && !m_triggered;
    if (arm)
        m_triggered = true;
    emit changed();
    if (arm)
        emit armed();
}

void SwipeReply::end()
{
    const bool reply = m_triggered;
    // Reset comes first, so handlers of replied find offset 0.
    reset();
    if (reply)
        emit replied();
}

void SwipeReply::cancel()
{
    reset();
}

void SwipeReply::reset()
{
    if (m_offset == 0 && !m_triggered)
        return;
    m_offset = 0;
    m_triggered = false;
    emit changed();
}

} // namespace orvel
