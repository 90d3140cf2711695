#pragma once

namespace orvel {

// The three states a voice session's screen shows, and what the end of an answer does to them.
// Mixed into the session's QObject, which tells its screen through stateChanged().
class VoiceSessionFlags
{
public:
    virtual ~VoiceSessionFlags() = default;

    bool connecting() const { return m_connecting; }
    bool active() const { return m_active; }
    bool speaking() const { return m_speaking; }

    // Playback of an answer ended: speaking clears, and an active session captures again.
    void playbackFinished()
    {
        setFlags(m_connecting, m_active, false);
        if (m_active)
            restartRecording();
    }

protected:
    // Stops the current capture and starts a new one.
    virtual void restartRecording() = 0;
    // One of the states changed.
    virtual void stateChanged() = 0;

    void setFlags(bool connecting, bool active, bool speaking)
    {
        if (connecting == m_connecting && active == m_active && speaking == m_speaking)
            return;
        m_connecting = connecting;
        m_active = active;
        m_speaking = speaking;
        stateChanged();
    }

private:
    bool m_connecting = false;
    bool m_active = false;
    bool m_speaking = false;
};

} // namespace orvel
