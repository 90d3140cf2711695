#pragma once

#include <QLatin1StringView>
#include <QString>

// The identities a room reserves for the service's own participants. Every other identity is a
// person's: a user id, optionally followed by "#" and a suffix.
//
// The rules below use different sets of them on purpose; a rule that needs a set asks its own
// predicate here, so a participant added to the service changes one place.
namespace orvel::roombots {

// The AI assistant the user can call into a room.
inline constexpr QLatin1StringView kAssistant{"ai-assistant"};
// The room recorder: its presence means a recording or transcription runs.
inline constexpr QLatin1StringView kRecorder{"meeting-recorder"};
// The translator; it publishes one audio track per language.
inline constexpr QLatin1StringView kTranslator{"voice-translator"};
// The music a held line plays into its room.
inline constexpr QLatin1StringView kHoldMusic{"hold-music"};

inline bool isAssistant(const QString &identity)
{
    return identity == kAssistant;
}

inline bool isRecorder(const QString &identity)
{
    return identity == kRecorder;
}

inline bool isTranslator(const QString &identity)
{
    return identity == kTranslator;
}

// The three AI participants are never people: they do not mark a room as joined by someone,
// are not asked to consent to a recording and do not stand for the callee on the call screen.
// The held line's music is not one of them.
inline bool isPerson(const QString &identity)
{
    return !isAssistant(identity) && !isRecorder(identity) && !isTranslator(identity);
}

// An outgoing call is answered by anyone but the assistant (the recorder and the translator
// included): the ringback stops.
inline bool stopsRingback(const QString &identity)
{
    return !isAssistant(identity);
}

// Whom the call screen shows as a participant, and whose audio the watchdog follows: not the
// translator and not the held line's music.
inline bool isShownInCall(const QString &identity)
{
    return !isTranslator(identity) && identity != kHoldMusic;
}

// Who counts as the other side of a line that runs without its screen: none of the reserved
// identities. A line ends once its room is empty after such a participant was in it; bots alone
// never make it count as answered.
inline bool countsAsLinePeer(const QString &identity)
{
    return isPerson(identity) && identity != kHoldMusic;
}

} // namespace orvel::roombots
