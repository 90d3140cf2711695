/*
 * Keeps the controller in step with the media room it is attached to. News arrives on two paths:
 * the room's change signal, which rebuilds the list of remote participants and decides on ringback
 * and automatic hang-up, and single typed events, which are handed to the parts concerned with
 * audio, video, consent or data packets. Both paths can notice a lost connection and begin a
 * manual reconnect, so they share the flags that hold it back. Profile requests fill the avatars
 * and also m_profileNames, from which participant names are drawn when the room offers no real
 * name.
 */
#include "voice_call_controller.h"
#include "voice_call_controller_internal.h"

#include "core/media/media_room.h"
#include "core/services/call_state_service.h"
#include "core/utils/exception_text.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/voice/domain/room_bots.h"

// Following the room: its events, who is in it, their tracks and who speaks, and the avatars.

namespace orvel {

namespace {

// A failure is logged and goes no further, so one bad track does not stop a loop over many. The
// QPointer matters because a publication can be deleted while earlier ones are being awaited.
QCoro::Task<> subscribeQuietly(QPointer<RemoteTrackPublication> publication, QString identity)
{
    if (!publication)
        co_return;
    try {
        co_await publication->subscribe();
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote()
            << "[AudDbg] subscribe FAILED " + identity + ": " + exceptionText(e);
    }
}

} // namespace

void VoiceCallController::attachRoom(const std::shared_ptr<MediaRoom> &room)
{
    // The previous room's listener and signal go first, so its late events no longer reach this
    // controller. Passing a null room is allowed: m_room and the packets are cleared and nothing
    // new is connected.
    detachRoom();
    m_room = room;
    m_packets.setRoom(room);
    if (!room)
        return;
    m_roomChanged =
        connect(room.get(), &MediaRoom::changed, this, &VoiceCallController::onRoomChanged);
    m_listener = room->createListener();
    connect(m_listener.get(), &RoomListener::roomEvent, this, &VoiceCallController::onRoomEvent);
    m_deps.audioPort->startWatchdog();
}

void VoiceCallController::detachRoom()
{
    // Only the listening ends here; m_room keeps its value, so the room can still be used
    // afterwards.
    m_listener.reset();
    disconnect(m_roomChanged);
}

void VoiceCallController::refreshParticipants()
{
    // Rebuilt from nothing each time, so people who left drop out, and without a room the list
    // ends up empty. It holds copies of identity and name, not pointers to participants.
    m_remote.clear();
    if (m_room)
        for (RemoteParticipant *p : m_room->remoteParticipants())
            m_remote << qMakePair(p->identity(), p->name());
}

QStringList VoiceCallController::participantNames() const
{
    QStringList out;
    for (const auto &[identity, name] : m_remote) {
        const QString shown = personName(identity, name);
        // The identity stands in when no name can be shown, so every remote participant has an
        // entry and the order matches participantIdentities().
        out << (shown.isEmpty() ? identity : shown);
    }
    return out;
}

void VoiceCallController::noteProfileName(const QString &userId, const Json &profile)
{
    QStringList parts;
    for (const char *field : {"firstName", "lastName"})
        if (const auto part = stringAt(profile, field); part && !part->trimmed().isEmpty())
            parts << part->trimmed();
    // An empty or unchanged name returns before the refresh, so repeated profile answers do not
    // redraw the screen. Parts are trimmed first: " Ann " with an empty last name is stored as
    // "Ann".
    if (parts.isEmpty() || m_profileNames.value(userId) == parts.join(u' '))
        return;
    m_profileNames.insert(userId, parts.join(u' '));
    refresh();
}

QString VoiceCallController::personName(const QString &identity, const QString &roomName) const
{
    // The user id is the part before the first '#': "42#x" gives "42", and an identity without '#'
    // is taken whole.
    const QString userId = identity.section(u'#', 0, 0);
    // A room name that merely repeats the identity or the user id is no real name, so it falls
    // through to the better sources below.
    if (!roomName.isEmpty() && roomName != identity && roomName != userId)
        return orvel::shownName(roomName);
    const LocalParticipant *me = m_room ? m_room->localParticipant() : nullptr;
    std::optional<QString> better;
    // The sources are tried in a fixed order: the user's own profile, a name noted from a fetched
    // profile, then the callee known from the route. The first match decides, even when it yields
    // nothing.
    if (me && me->identity().section(u'#', 0, 0) == userId) {
        better = m_deps.ownProfileName ? m_deps.ownProfileName() : std::nullopt;
    } else if (m_profileNames.contains(userId)) {
        better = m_profileNames.value(userId);
    } else if (m_route.calleeId && *m_route.calleeId == userId) {
        better = m_calleeName && !m_calleeName->isEmpty() ? m_calleeName : m_route.callee;
    }
    // A blank result falls back to the room name, though that may be just the id.
    return orvel::shownName(better && !better->trimmed().isEmpty() ? *better : roomName);
}

QStringList VoiceCallController::participantIdentities() const
{
    QStringList out;
    for (const auto &p : m_remote)
        out << p.first;
    return out;
}

QCoro::Task<> VoiceCallController::subscribeMissingTracks()
{
    // The local copy keeps the room alive across the waits, even if m_room is replaced meanwhile.
    std::shared_ptr<MediaRoom> room = m_room;
    if (!room)
        co_return;
    // Collected before the first wait, because participants and publications can come and go while
    // a subscription is pending.
    QList<QPair<QPointer<RemoteTrackPublication>, QString>> wanted;
    // Picks up publications that are unsubscribed or that count as subscribed but have no track
    // yet; data tracks are left out.
    for (RemoteParticipant *p : room->remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications())
            if (pub->kind() != TrackKind::Data && (!pub->isSubscribed() || !pub->track()))
                wanted << qMakePair(QPointer<RemoteTrackPublication>(pub), p->identity());
    for (const auto &[pub, identity] : wanted) {
        QCoro::Task<> subscribing = subscribeQuietly(pub, identity);
        co_await std::move(subscribing);
    }
}

// Unlike subscribeMissingTracks(), this asks for tracks whatever their present subscription state,
// and it filters the translator's tracks.
QCoro::Task<> VoiceCallController::subscribeExistingTracks()
{
    std::shared_ptr<MediaRoom> room = m_room;
    if (!room)
        co_return;
    const std::optional<QString> translation = m_deps.translator->wantedTrack();
    QList<QPair<QPointer<RemoteTrackPublication>, QString>> wanted;
    for (RemoteParticipant *p : room->remoteParticipants()) {
        for (RemoteTrackPublication *pub : p->trackPublications()) {
            if (pub->kind() == TrackKind::Data)
                continue;
            // Of a translator's tracks only the audio track named by wantedTrack() is taken; with
            // no wanted track, none is. The continue keeps the rest from reaching the general case
            // below.
            if (roombots::isTranslator(p->identity())) {
                if (pub->kind() == TrackKind::Audio && translation &&
                    pub->info().name == *translation)
                    wanted << qMakePair(QPointer<RemoteTrackPublication>(pub), p->identity());
                continue;
            }
            wanted << qMakePair(QPointer<RemoteTrackPublication>(pub), p->identity());
        }
    }
    qCDebug(lcVoiceCall).noquote() << "[AudDbg] manual subscribe loop START (autoSubscribe=false)";
    for (const auto &[pub, identity] : wanted) {
        QCoro::Task<> subscribing = subscribeQuietly(pub, identity);
        co_await std::move(subscribing);
    }
    qCDebug(lcVoiceCall).noquote() << "[AudDbg] manual subscribe loop DONE";
}

// --- room events -----------------------------------------------------------------------------

void VoiceCallController::onRoomChanged()
{
    if (!mounted() || !m_room)
        return;
    // Any state but Disconnected is handled as a room in use, so a room that is still connecting
    // also updates the list.
    if (m_room->connectionState() != ConnectionState::Disconnected) {
        refreshParticipants();
        refresh();
        // Once set, this stays set here after the person leaves. It separates a call that people
        // have left from one that no person has joined yet, which must not hang up by itself.
        for (const auto &p : m_remote)
            if (roombots::isPerson(p.first))
                m_personJoined = true;
        if (m_calling)
            for (const auto &p : m_remote)
                if (roombots::stopsRingback(p.first)) {
                    // This also clears m_calling, so the check below already sees the ringing as
                    // over in the same pass.
                    stopRingback();
                    break;
                }
        // Anyone still in the room keeps the call up, bots included, since m_remote holds every
        // remote participant. Connecting, ringing and both kinds of reconnecting also cancel a
        // countdown that has begun.
        if (!m_remote.isEmpty() || m_connecting || m_calling || m_reconnecting ||
            m_manualReconnect || !m_personJoined) {
            cancelAutoHangUp();
            return;
        }
        // A running countdown is left alone, so further change signals do not keep pushing the
        // hang-up back.
        if (m_autoHangUp)
            return;
        QPointer<VoiceCallController> self(this);
        m_autoHangUp = clock().schedule(kAutoHangUpMs, [self] {
            if (!self)
                return;
            // The timer has fired, so its id is cleared first; otherwise cancelAutoHangUp() would
            // try to cancel a spent timer.
            self->m_autoHangUp = 0;
            // Checked again on firing, because the call may have ended or someone may have come
            // back during the wait.
            if (self->alive() && self->m_remote.isEmpty()) {
                qCDebug(lcVoiceCall).noquote()
                    << "[VoiceCall] All participants left — auto hanging up";
                runDetached(self->hangUpAsync(false), QStringLiteral("[VoiceCall] auto hang-up"));
            }
        });
        return;
    }
    // A room that never connected failed its connect: the error shows, nothing is rejoined.
    if (!m_hangingUp && !m_reconnecting && !m_manualReconnect && !m_connecting && !m_errorText)
        runDetached(startManualReconnect(), QStringLiteral("[VoiceCall] reconnect"));
}

void VoiceCallController::cancelAutoHangUp()
{
    // The exchange zeroes the id while cancelling, so a second call does nothing and
    // onRoomChanged() can start a new countdown.
    if (m_autoHangUp)
        clock().cancel(std::exchange(m_autoHangUp, 0));
}

void VoiceCallController::onRoomEvent(const RoomEvent &e)
{
    switch (e.type) {
    case RoomEventType::Reconnecting:
        if (mounted()) {
            m_reconnecting = true;
            refresh();
        }
        break;
    case RoomEventType::Reconnected:
        if (mounted()) {
            m_attempts = 0;
            // The microphone is set to the user's wish again, not to a fixed state: with m_muted
            // false it is asked to go on, with true to go off.
            runDetached(voicecall::quietly(micOn(!m_muted)),
                        QStringLiteral("[VoiceCall] reconnected"));
            runDetached(voicecall::quietly(audioCall("requestAudioFocus")),
                        QStringLiteral("[VoiceCall] focus"));
            m_deps.audioPort->forceEarpiece();
            m_reconnecting = false;
            refresh();
        }
        break;
    case RoomEventType::Disconnected:
        onRoomDisconnected(e.reason);
        break;
    case RoomEventType::LocalTrackPublished:
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] local track published " + e.trackSid;
        refresh();
        break;
    case RoomEventType::LocalTrackUnpublished:
    case RoomEventType::TrackMuted:
    case RoomEventType::TrackUnmuted:
        refresh();
        break;
    case RoomEventType::TrackSubscribed:
        if (mounted()) {
            m_deps.video->syncScreenShare();
            refresh();
        }
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] track subscribed " + e.identity + " " + e.trackSid;
        // Done outside the mounted check, so volumes are applied even when the screen is gone.
        m_deps.audioPort->applyRemoteVolumes();
        break;
    case RoomEventType::TrackUnsubscribed:
        if (mounted()) {
            m_deps.video->syncScreenShare();
            refresh();
        }
        // The translation may have gone: the others are heard at full volume again.
        m_deps.audioPort->applyRemoteVolumes();
        break;
    case RoomEventType::ParticipantConnected: {
        // The event may carry no participant; the name is then empty and the identity alone is
        // enough to go on.
        const QString name = e.participant ? e.participant->name() : QString();
        runDetached(onParticipantConnected(e.identity, name),
                    QStringLiteral("[VoiceCall] participant connected"));
        break;
    }
    case RoomEventType::TrackPublished:
        onTrackPublished(e);
        break;
    case RoomEventType::ParticipantDisconnected:
        if (!alive())
            break;
        m_consent->participantLeft(e.identity);
        refresh();
        break;
    case RoomEventType::ActiveSpeakersChanged:
        onActiveSpeakers(e.speakers);
        break;
    case RoomEventType::DataReceived:
        m_packets.handleDataReceived(e);
        break;
    case RoomEventType::RoomMetadataChanged:
        break;
    }
}

void VoiceCallController::onRoomDisconnected(const QString &reason)
{
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] RoomDisconnectedEvent reason=" + reason +
                                          " _aiTwinActive=" + voicecall::yesNo(m_aiTwinActive);
    // A drop while this flag is set ends the call instead of reconnecting, and the early return
    // keeps the reconnect below from starting as well.
    if (m_aiTwinActive) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] RoomDisconnected during AI twin — ending call";
        if (mounted()) {
            m_reconnecting = false;
            m_aiTwinActive = false;
            refresh();
        }
        if (m_roomName)
            m_deps.calls->unmarkAiTwinActive(*m_roomName);
        m_hangUpGuard = false;
        runDetached(hangUpAsync(true), QStringLiteral("[VoiceCall] AI twin drop"));
        return;
    }
    // m_reconnecting does not hold this back, unlike in onRoomChanged(): a disconnect during the
    // room's own reconnecting clears the flag, and the manual reconnect takes over. The other
    // flags match, so an attempt already under way or a shown error prevents a new one.
    if (alive() && !m_manualReconnect && !m_connecting && !m_errorText) {
        m_reconnecting = false;
        refresh();
        runDetached(startManualReconnect(), QStringLiteral("[VoiceCall] reconnect"));
    }
}

QCoro::Task<> VoiceCallController::onParticipantConnected(QString identity, QString name)
{
    Q_UNUSED(name);
    // Ringback can end here or in onRoomChanged(), whichever notices the participant first.
    if (roombots::stopsRingback(identity))
        stopRingback();
    runDetached(fetchParticipantAvatar(identity), QStringLiteral("[VoiceCall] avatar"));
    // The consent step waits 2 s and re-checks the screen itself.
    m_consent->participantJoined(identity);
    // A translator that joins after a translation was chosen needs its subscription brought up to
    // date; with no wanted track there is nothing to update.
    if (roombots::isTranslator(identity) && m_deps.translator->wantedTrack())
        m_deps.translator->updateSubscription();
    m_deps.audioPort->applyRemoteVolumes();
    co_return;
}

void VoiceCallController::onTrackPublished(const RoomEvent &e)
{
    RemoteTrackPublication *pub = e.publication;
    if (!pub)
        return;
    qCDebug(lcVoiceCall).noquote()
        << "[AudDbg] track published identity=" + e.identity +
               " kind=" + (pub->kind() == TrackKind::Video ? QStringLiteral("video") : QStringLiteral("audio")) +
               " sid=" + pub->sid() + " muted=" + voicecall::yesNo(pub->isMuted());
    // A translator's publication is taken only when its name is the wanted one. The other branch
    // subscribes to everything except data tracks, so a person's audio and video are fetched as
    // soon as they are published.
    if (roombots::isTranslator(e.identity)) {
        const std::optional<QString> wanted = m_deps.translator->wantedTrack();
        if (wanted && pub->info().name == *wanted)
            runDetached(subscribeQuietly(pub, e.identity), QStringLiteral("[VoiceCall] subscribe"));
    } else if (pub->kind() != TrackKind::Data) {
        runDetached(subscribeQuietly(pub, e.identity), QStringLiteral("[VoiceCall] subscribe"));
    }
    m_deps.audioPort->applyRemoteVolumes();
}

void VoiceCallController::onActiveSpeakers(const QStringList &speakers)
{
    if (!mounted())
        return;
    // Compared as sets, so the same speakers in another order, such as a, b and then b, a, cause
    // no refresh.
    const QSet<QString> now(speakers.begin(), speakers.end());
    if (now != m_speaking) {
        m_speaking = now;
        refresh();
    }
    if (!m_room)
        return;
    bool silentFound = false;
    for (const QString &identity : speakers) {
        // Left out because a translator's tracks are subscribed only on demand, so one without
        // playable audio is no sign of trouble.
        if (roombots::isTranslator(identity))
            continue;
        RemoteParticipant *p = m_room->remoteParticipant(identity);
        if (!p)
            continue;
        int audio = 0;
        int subscribed = 0;
        bool playable = false;
        for (RemoteTrackPublication *pub : p->trackPublications()) {
            if (pub->kind() != TrackKind::Audio)
                continue;
            ++audio;
            // Playable means subscribed, with a track, and not muted, all on the same publication.
            // Two audio publications of which one is subscribed but muted give audio 2, subscribed
            // 1 and playable false.
            if (pub->isSubscribed() && pub->track()) {
                ++subscribed;
                if (!pub->isMuted())
                    playable = true;
            }
        }
        if (playable)
            continue;
        silentFound = true;
        // The set limits the log line and the diagnostics to the first time an identity is found
        // silent.
        if (!m_silentSpeakers.contains(identity)) {
            m_silentSpeakers.insert(identity);
            qCDebug(lcVoiceCall).noquote()
                << "[AudioDiag] peer " + identity + " speaking but no playable audio track — pubs=" +
                       QString::number(audio) + " subscribed=" + QString::number(subscribed);
            m_deps.audioPort->logDiagnostics(QStringLiteral("speaker-no-audio"));
        }
    }
    // Asked on every report with a silent speaker, not only the first, so recovery gets another
    // chance while the silence lasts.
    if (silentFound)
        m_deps.audioPort->maybeAutoRecover();
}

// --- avatars ---------------------------------------------------------------------------------

QCoro::Task<> VoiceCallController::fetchParticipantAvatar(QString identity)
{
    // Skips identities whose avatar is already held and those that are not a person. An identity
    // without an avatar is not remembered, so it is asked for again the next time it connects.
    if (m_avatars.contains(identity) || !roombots::isPerson(identity) || !m_deps.get)
        co_return;
    QPointer<VoiceCallController> self(this);
    const QString userId = identity.section(u'#', 0, 0);
    try {
        QCoro::Task<Json> fetching =
            m_deps.get(QStringLiteral("/profile/") + pathSegment(userId));
        const Json answer = co_await std::move(fetching);
        // The controller may be destroyed during the request, so this check has to come before any
        // member is touched.
        if (!self)
            co_return;
        // The same answer carries the name, which is noted even when there is no avatar.
        noteProfileName(userId, answer);
        const std::optional<QString> url = stringAt(answer, "avatarUrl");
        if (url && !url->isEmpty() && mounted()) {
            // Stored under the full identity, although the request used only the part before '#'.
            m_avatars.insert(identity, *url);
            refresh();
        } else {
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] No avatar in response for " + identity;
        }
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] Error fetching avatar for " + identity + ": " + exceptionText(e);
    }
}

// Works in two steps: without a callee id in the route, the conversation list is searched for one,
// and then that user's profile is fetched. An avatar found in the list ends the search without the
// second request.
QCoro::Task<> VoiceCallController::loadCalleeAvatar()
{
    if (!m_deps.get)
        co_return;
    QPointer<VoiceCallController> self(this);
    std::optional<QString> calleeId = m_route.calleeId;
    if ((!calleeId || calleeId->isEmpty()) && m_route.convId) {
        const QString conversation = *m_route.convId;
        const std::optional<QString> me = m_deps.ownUserId ? m_deps.ownUserId() : std::nullopt;
        try {
            QCoro::Task<Json> listing = m_deps.get(QStringLiteral("/messenger/conversations"));
            const Json list = co_await std::move(listing);
            if (!self)
                co_return;
            if (list.is_array()) {
                for (const Json &c : list) {
                    if (stringAt(c, "id") != conversation)
                        continue;
                    // The other user's id is taken directly when given; otherwise the first
                    // participant id that is not the user's own is used. With participants "7" and
                    // "9" and own id "7", the callee is "9".
                    if (const auto other = stringAt(c, "otherUserId"); other && !other->isEmpty()) {
                        calleeId = other;
                    } else if (me && c.contains("participantIds") &&
                               c["participantIds"].is_array()) {
                        for (const Json &id : c["participantIds"])
                            if (id.is_string() && toQString(id.get<std::string>()) != *me) {
                                calleeId = toQString(id.get<std::string>());
                                break;
                            }
                    }
                    const auto avatar = stringAt(c, "otherUserAvatar");
                    if (avatar && !avatar->isEmpty() && mounted()) {
                        m_calleeAvatar = avatar;
                        refresh();
                        co_return;
                    }
                    // The matching conversation has been found, so the rest of the list is not
                    // looked at.
                    break;
                }
            }
        } catch (const std::exception &e) {
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] Error getting conversation: " + exceptionText(e);
        }
        // Needed again because a request that throws skips the check inside the try. A failed
        // listing does not return by itself; it ends just below if there is still no id.
        if (!self)
            co_return;
    }
    if (!calleeId || calleeId->isEmpty())
        co_return;
    const QString id = *calleeId;
    try {
        QCoro::Task<Json> fetching = m_deps.get(QStringLiteral("/profile/") + pathSegment(id));
        const Json answer = co_await std::move(fetching);
        if (!self)
            co_return;
        noteProfileName(id, answer);
        const std::optional<QString> url = stringAt(answer, "avatarUrl");
        if (url && !url->isEmpty() && mounted()) {
            // Kept twice: as the callee's picture and in m_avatars under the user id.
            m_calleeAvatar = url;
            m_avatars.insert(id, *url);
            refresh();
        }
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] Error loading callee avatar: " + exceptionText(e);
    }
}

std::optional<QString> VoiceCallController::myAvatarUrl()
{
    // The first non-empty address is kept for later calls. An empty answer is not stored, so the
    // source is asked again next time.
    if (m_myAvatar)
        return m_myAvatar;
    if (m_deps.ownProfileAvatar)
        if (auto url = m_deps.ownProfileAvatar(); url && !url->isEmpty())
            m_myAvatar = url;
    return m_myAvatar;
}

QCoro::Task<> VoiceCallController::loadMyAvatar()
{
    // The call also fills m_myAvatar from the local source, so the request goes out only when that
    // has nothing.
    if (myAvatarUrl() || !m_deps.get)
        co_return;
    QPointer<VoiceCallController> self(this);
    try {
        QCoro::Task<Json> fetching = m_deps.get(QStringLiteral("/profile"));
        const Json answer = co_await std::move(fetching);
        if (!self)
            co_return;
        const std::optional<QString> url = stringAt(answer, "avatarUrl");
        // Without an address, or after an error, m_myAvatar stays unset and a later call may try
        // again.
        if (url && !url->isEmpty() && mounted()) {
            m_myAvatar = url;
            refresh();
        }
    } catch (const std::exception &) {
    }
}

} // namespace orvel
