#include "voice_call_controller.h"
#include "voice_call_controller_internal.h"

#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"
#include "core/utils/exception_text.h"
#include "core/utils/run_detached.h"
#include "features/voice/presentation/media_failure.h"

// The microphone, the system's audio session, the ringback and beep tones, and the wake lock.

namespace orvel {

namespace {

QCoro::Task<> callAudio(QPointer<CallAudioChannel> channel, QString method)
{
    if (!channel)
        throw MediaError(QStringLiteral("no audio channel"));
    if (method == u"requestAudioFocus")
        co_await channel->requestAudioFocus();
    else if (method == u"abandonAudioFocus")
        co_await channel->abandonAudioFocus();
    else if (method == u"deactivateAudioSession")
        co_await channel->deactivateAudioSession();
    else if (method == u"enableCallAudioMix")
        co_await channel->enableCallAudioMix();
    else if (method == u"disableCallAudioMix")
        co_await channel->disableCallAudioMix();
    else if (method == u"earpiece")
        co_await channel->setAudioOutput(QStringLiteral("earpiece"));
    else if (method == u"speakerOff")
        co_await channel->setSpeaker(false);
}

} // namespace

QCoro::Task<> VoiceCallController::micOn(bool on)
{
    std::shared_ptr<MediaRoom> room = m_room;
    LocalParticipant *local = room ? room->localParticipant() : nullptr;
    if (!local)
        throw MediaError(QStringLiteral("no local participant"));
    co_await local->setMicrophoneEnabled(on);
}

QCoro::Task<> VoiceCallController::audioCall(const char *method)
{
    return callAudio(QPointer<CallAudioChannel>(m_deps.audio), QString::fromLatin1(method));
}

void VoiceCallController::keepAwake(bool on)
{
    if (!m_deps.wakeLock || on == m_awake)
        return;
    m_awake = on;
    if (on)
        m_deps.wakeLock->acquire();
    else
        m_deps.wakeLock->release();
}

void VoiceCallController::toggleMute()
{
    runDetached(toggleMuteAsync(), QStringLiteral("[VoiceCall] mute"));
}

bool VoiceCallController::micLive() const
{
    if (m_muted)
        return false;
    // Until the room is there (and has had its first try) the user's wish is all there is.
    if (m_connecting || !m_room)
        return true;
    return m_room->microphoneWanted();
}

QCoro::Task<> VoiceCallController::toggleMuteAsync()
{
    QPointer<VoiceCallController> self(this);
    // A tap acts on what the button shows: a microphone shown off (muted, or not sending) is
    // switched on, one shown on is muted. What the user asked for counts at once: a tap
    // during a slow switch acts on it, and the room takes a microphone that is still being
    // published away again.
    const bool next = micLive();
    m_muted = next;
    const int request = ++m_micRequest;
    refresh();
    try {
        co_await micOn(!next);
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] mute error: " + exceptionText(e);
        if (!self || request != m_micRequest || next)
            co_return;
        // Switching on failed: the button goes on showing the microphone off, as it is, and
        // the user is told why; the wish stays, for the next try.
        refresh();
        if (alive())
            emit notice(text(QStringLiteral("voiceMicrophoneError"),
                             text(voicecall::mediaFailureKey(e))));
    }
}

// --- ringing ---------------------------------------------------------------------------------

void VoiceCallController::startRingback()
{
    m_ringbackRunning = true;
    scheduleNextRing();
}

void VoiceCallController::scheduleNextRing()
{
    if (!m_ringbackRunning || !mounted())
        return;
    m_deps.tones->play(kRingVolume);
    QPointer<VoiceCallController> self(this);
    m_ringTimer = clock().schedule(kRingIntervalMs, [self] {
        if (!self)
            return;
        self->m_ringTimer = 0;
        self->scheduleNextRing();
    });
}

void VoiceCallController::stopRingback()
{
    m_ringbackRunning = false;
    if (m_ringTimer)
        clock().cancel(std::exchange(m_ringTimer, 0));
    m_deps.tones->stop();
    runDetached(voicecall::quietly(audioCall("requestAudioFocus")),
                QStringLiteral("[VoiceCall] focus"));
    if (mounted()) {
        m_calling = false;
        refresh();
    }
}

QCoro::Task<> VoiceCallController::playReconnectBeep()
{
    QPointer<VoiceCallController> self(this);
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] reconnect beep";
    m_deps.tones->stop();
    m_deps.tones->play(kBeepVolume);
    co_await clock().sleep(kBeepMs, this);
    if (self)
        m_deps.tones->stop();
}

QCoro::Task<> VoiceCallController::leaveAudio()
{
    QPointer<VoiceCallController> self(this);
    QPointer<CallAudioChannel> channel(m_deps.audio);
    const auto endSystemCalls = m_deps.endSystemCalls;
    QCoro::Task<> abandon =
        voicecall::quietly(callAudio(channel, QStringLiteral("abandonAudioFocus")));
    co_await std::move(abandon);
    QCoro::Task<> deactivate =
        voicecall::quietly(callAudio(channel, QStringLiteral("deactivateAudioSession")));
    co_await std::move(deactivate);
    if (endSystemCalls) {
        QCoro::Task<> ending = voicecall::quietly(endSystemCalls());
        co_await std::move(ending);
    }
    Q_UNUSED(self);
}

} // namespace orvel
