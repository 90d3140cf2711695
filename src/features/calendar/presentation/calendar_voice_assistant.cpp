/*
 * Refuses each voice start: the flags are cleared, then failed is emitted.
 */
#include "calendar_voice_assistant.h"

namespace orvel {

void UnavailableCalendarVoiceAssistant::startVoice()
{
    setFlags(false, false, false);
    emit failed(QStringLiteral("voice assistant unavailable"));
}

} // namespace orvel
