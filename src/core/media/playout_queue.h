#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace orvel {

// The decoded frames of one incoming audio track waiting for the mixer, which takes one per
// tick. The queue absorbs network jitter, but two things must not let it add delay: a burst
// beyond kMaxFrames drops the oldest frames (late playback is worse than a gap), and a backlog
// that stands (more than kSlackFrames stayed queued after every tick of a whole window, as when
// the sender's clock runs a little fast or a burst filled it) loses half its excess at the
// window's end, so the delay returns to the jitter the track really has.
class PlayoutQueue
{
public:
    static constexpr int kMaxFrames = 10;   // 200 ms of 20 ms frames
    static constexpr int kSlackFrames = 2;  // 40 ms kept against jitter
    static constexpr int kWindowTicks = 25; // half a second

    void push(QByteArray frame);
    // One mixer tick: the frame to play now, if one is there.
    std::optional<QByteArray> take();
    int size() const { return int(m_frames.size()); }

private:
    QList<QByteArray> m_frames;
    int m_lowest = kMaxFrames;
    int m_ticks = 0;
};

} // namespace orvel
