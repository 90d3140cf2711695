#include "calendar_voice_assistant.h"

namespace orvel {

void CalendarVoiceAssistant::playbackFinished()
{
    setFlags(m_connecting, m_active, false);
    if (m_active)
        restartRecording();
}

void CalendarVoiceAssistant::setFlags(bool connecting, bool active, bool speaking)
{
    if (connecting == m_connecting && active == m_active && speaking == m_speaking)
        return;
    m_connecting = connecting;
    m_active = active;
    m_speaking = speaking;
    emit changed();
}

void UnavailableCalendarVoiceAssistant::startVoice()
{
    setFlags(false, false, false);
    emit failed(QStringLiteral("voice assistant unavailable"));
}

} // namespace orvel
