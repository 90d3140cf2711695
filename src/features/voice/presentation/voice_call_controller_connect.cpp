/*
 * Gets a call screen into a media room and keeps it there. The set-up either shows a line the call
 * state already holds or asks the service for a token, builds a room with it and registers that
 * room with the call state, from which other screens can take it over. How the join was made
 * (mode, password, guest name) is kept in members, so that the reconnect loop can ask for a fresh
 * token the same way. Waits can outlast the controller, so the coroutines hold a QPointer to it
 * and test it after waiting, and they also stop once a hang-up has begun.
 */
#include "voice_call_controller.h"
#include "voice_call_controller_internal.h"

#include "core/media/media_room.h"
#include "core/media/room_settings.h"
#include "core/services/call_state_service.h"
#include "core/utils/exception_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/voice/domain/room_bots.h"
#include "features/voice/presentation/media_failure.h"

#include <QUrl>

// Joining the room: the set-up, the join request (a member's, a public room's or a guest's),
// connecting, and reconnecting after the room dropped.

namespace orvel {

namespace {

// encodeURIComponent, for values written into a location by hand.
QString uriComponent(const QString &value)
{
    // The second argument lists the characters left as they are in addition to letters, digits and
    // "-._~". For example "a b&c" becomes "a%20b%26c", so a value cannot end its own query field
    // early.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!*'()")));
}

// Turns a task with a bool answer into one without, the type `within` takes. A failure of the
// inner task still passes through the co_await.
QCoro::Task<> dropResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// Reconnect waits for attempts 1 to 8 (about 67 s in all).
constexpr qint64 kReconnectDelaysMs[] = {2000, 3000, 4000, 5000, 8000, 10000, 15000, 20000};
constexpr qint64 kMicRetryDelaysMs[] = {800, 2000, 4000};

} // namespace

// Picks one of three ways in: switch to a held line of the same conversation, take over the active
// line, or join anew. The order matters, because the switch and the background connect can both
// change which line is active when that is read below.
QCoro::Task<> VoiceCallController::initCall()
{
    // Becomes null when the controller is destroyed during a wait. `this` must not be used after a
    // co_await until this has been tested.
    QPointer<VoiceCallController> self(this);
    CallStateService &calls = *m_deps.calls;

    // A conversation that already has a line is not joined a second time; the line is brought to
    // the front instead.
    if (m_route.convId && calls.hasLines()) {
        std::shared_ptr<CallLine> existing;
        for (const auto &line : calls.allLines()) {
            if (line->conversationId == m_route.convId) {
                existing = line;
                break;
            }
        }
        if (existing) {
            const QString room = existing->roomName;
            QCoro::Task<> switching = calls.holdAndSwitch(room);
            co_await std::move(switching);
            if (!self || m_hangingUp)
                co_return;
            // The route's room is fixed for the life of this screen, so a line in another room
            // gets a new screen whose route names it. If the route names the same room, the code
            // falls through and takes the line over here.
            if (m_route.room != room) {
                if (mounted() && m_deps.navigation.replace) {
                    // Set before the replacement so that whatever is still running for this screen
                    // sees it as leaving and stops.
                    m_hangingUp = true;
                    m_deps.navigation.replace(QStringLiteral("/dashboard/voice?room=") +
                                              uriComponent(room) + QStringLiteral("&convId=") +
                                              uriComponent(existing->conversationId.value_or(
                                                  QString())));
                }
                co_return;
            }
        }
    }

    // Another part may be joining the same call without a screen. Waiting lets its room become the
    // active line, so it is taken over below instead of joined twice. After 5 s the wait is given
    // up and whatever is active by then decides.
    if (calls.isBackgroundConnecting()) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] waiting for background connect...";
        QCoro::Task<> waiting = dropResult(calls.waitForBackgroundConnect());
        QCoro::Task<bool> capped = within(std::move(waiting), kBackgroundWaitMs);
        co_await std::move(capped);
        if (!self || m_hangingUp)
            co_return;
    }

    // Read after the waits above, not before them. A line that has no room yet counts as no line,
    // since there would be nothing to attach to.
    const std::shared_ptr<CallLine> active = calls.activeLine();
    if (!active || !active->room) {
        co_await connectRoom();
        co_return;
    }

    takeOver(active);
    QCoro::Task<> subscribing = subscribeMissingTracks();
    co_await std::move(subscribing);
    if (!self || m_hangingUp)
        co_return;
    // A failure to restore the audio is ignored: the room is already attached, and the call goes
    // on.
    if (m_route.incoming) {
        try {
            QCoro::Task<> restoring = m_deps.audioPort->restoreAfterSystemCall();
            co_await std::move(restoring);
        } catch (const std::exception &) {
        }
        if (!self || m_hangingUp)
            co_return;
    }
    // Tells the service that this device took the call. The mark is set before sending and tested
    // first, so a room already marked by an earlier screen or by `connectRoom` is not announced
    // again.
    if (m_route.incoming && m_lineConversation && m_roomName &&
        !calls.didSelfAnswer(*m_roomName)) {
        calls.markSelfAnswered(*m_roomName);
        m_deps.realtime->sendCallAnswered(*m_lineConversation, *m_roomName);
    }
    m_settingUp = false;
    refresh();
    keepAwake(true);
}

// Shows a line that is already connected, without any request. `line` and its room must not be
// null, as both are used unchecked.
void VoiceCallController::takeOver(const std::shared_ptr<CallLine> &line)
{
    m_roomName = line->roomName;
    m_token = line->token;
    // The line shown is this one: its conversation and key count from now on.
    if (line->conversationId)
        m_lineConversation = line->conversationId;
    // A line without a conversation or a key leaves the values this screen already holds, at the
    // start those of the route.
    if (line->e2eeKey)
        m_lineKey = line->e2eeKey;
    m_deps.chat->selectLine(line->roomName, line->token);
    m_connecting = false;
    attachRoom(line->room);
    refreshParticipants();
    followLineRecording(line);
    // The line went on without a screen: what it sends and plays is the room's, not this
    // screen's start values; a microphone still being published counts as on.
    m_muted = !line->room->microphoneWanted();
    // Takes a new number, so the answer to a microphone ask made before the takeover is no longer
    // the latest and does not count against the state just read from the room.
    ++m_micRequest;
    // The controller is null when another audio part was plugged in. The room already plays on the
    // speaker here, so what is corrected is the output shown.
    if (m_audioController && line->room->isSpeakerphoneOn())
        m_audioController->setOutputShown(QStringLiteral("speaker"));
    m_deps.video->lineSwitched();
    refresh();
}

// --- connecting ------------------------------------------------------------------------------

QCoro::Task<> VoiceCallController::connectRoom()
{
    // Joins anew, in this order: prepare the system audio (incoming) or ring (outgoing), get a
    // token, connect, register the room, subscribe, then open the microphone. Failures of the
    // audio steps are logged or ignored; a failed join request or connect ends in the error view.
    QPointer<VoiceCallController> self(this);
    CallStateService &calls = *m_deps.calls;
    qCDebug(lcVoiceCall).noquote()
        << "[VoiceCall] _connect() called, isIncoming=" + voicecall::yesNo(m_route.incoming) +
               ", room=" + m_route.room.value_or(QStringLiteral("null")) +
               ", calleeName=" + m_route.callee.value_or(QStringLiteral("null")) +
               ", calleeAvatar=" + m_route.calleeAvatar.value_or(QStringLiteral("null")) +
               ", calleeId=" + m_route.calleeId.value_or(QStringLiteral("null"));

    // Tested before any request, so a call picked up on another device is not joined here as well.
    if (m_route.incoming && m_route.room && calls.isAnsweredElsewhere(*m_route.room)) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _connect ABORTED: " + *m_route.room +
                                              " already answered on another device";
        m_settingUp = false;
        if (mounted()) {
            m_connecting = false;
            refresh();
            leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_navigateBack"));
        }
        co_return;
    }

    // Both avatar loads run detached, so a slow picture does not hold up the join.
    if (!m_route.calleeAvatar || m_route.calleeAvatar->isEmpty())
        runDetached(loadCalleeAvatar(), QStringLiteral("[VoiceCall] callee avatar"));
    runDetached(loadMyAvatar(), QStringLiteral("[VoiceCall] own avatar"));

    if (m_route.incoming) {
        qCDebug(lcVoiceCall).noquote()
            << "[AudDbg] incoming setup START room=" + m_route.room.value_or(QString());
        // The system's own call UI is ended before the audio steps below. If that fails, the
        // failure is logged and the join goes on.
        if (m_deps.endSystemCalls) {
            try {
                QCoro::Task<> ending = m_deps.endSystemCalls();
                co_await std::move(ending);
            } catch (const std::exception &e) {
                qCDebug(lcVoiceCall).noquote() << "[AudDbg] endAllCalls failed: " + exceptionText(e);
            }
            if (!self)
                co_return;
        }
        co_await clock().sleep(1000, this);
        // The steps are awaited one after the other, so audio focus is asked for before the output
        // is moved off the speaker to the earpiece. One failing step does not keep the next from
        // running.
        for (const char *step : {"requestAudioFocus", "speakerOff", "earpiece"}) {
            QCoro::Task<> call = voicecall::quietly(audioCall(step));
            co_await std::move(call);
            if (!self)
                co_return;
        }
        if (m_hangingUp)
            co_return;
    }

    // Rings for a call that is not incoming and either names a room or is marked outgoing. A route
    // with just a public code does neither, so entering a public room is silent.
    if (!m_route.incoming && (m_route.room || m_route.outgoing)) {
        m_calling = true;
        refresh();
        startRingback();
    }

    std::shared_ptr<MediaRoom> room;
    try {
        QCoro::Task<std::optional<Json>> requesting = requestToken();
        const std::optional<Json> answer = co_await std::move(requesting);
        if (!self || !answer)
            co_return;
        const std::optional<QString> token = stringAt(*answer, "token");
        if (!token)
            throw std::runtime_error("the join answer has no token");
        m_token = *token;
        // The name is the answer's, else the route's, else one made from the clock: a time of 1234
        // gives "room-1234". From here on `m_roomName` has a value, which the reconnect relies on.
        m_roomName = stringAt(*answer, "roomName");
        if (!m_roomName)
            m_roomName = m_route.room;
        if (!m_roomName)
            m_roomName = QStringLiteral("room-") + QString::number(clock().nowMs());
        const QString roomName = *m_roomName;
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] API join OK, roomName=" + roomName +
                   ", e2ee=" + voicecall::yesNo(m_route.e2ee.has_value());

        // The invite goes out just for a call that had no room in its route, meaning the request
        // above created it. It is sent before the media connects, so the other side can be rung
        // meanwhile.
        if (m_route.outgoing && !m_route.room && m_lineConversation) {
            m_deps.realtime->sendCallInvite(*m_lineConversation, roomName);
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] outgoing call_invite sent for room=" +
                                                  roomName + " conv=" + *m_lineConversation;
        }

        // The key is stored in the member, so a reconnect builds its room with the same one. It is
        // read from the call state when neither the route nor a line gave any.
        if (!m_lineKey)
            m_lineKey = calls.e2eeKey();
        const std::optional<QString> key = m_lineKey;
        room = m_deps.rooms->createRoom(callRoomOptions(key));
        // Attached before connecting, so that events raised while the connection is being made
        // already reach this controller.
        attachRoom(room);

        const QString base = m_deps.mediaBaseUrl ? m_deps.mediaBaseUrl() : QString();
        const bool relayOnly =
            relayOnlyRule(m_deps.apiCandidates ? m_deps.apiCandidates() : QStringList(), base);
        QCoro::Task<> connecting =
            room->connectRoom(mediaUrl(base), *token, callScreenConnectOptions(relayOnly));
        co_await std::move(connecting);
        if (!self)
            co_return;
        if (m_hangingUp) {
            // Left while connecting: the room joined for nothing is left again.
            QCoro::Task<> leaving = voicecall::quietly(room->disconnectRoom());
            co_await std::move(leaving);
            co_return;
        }
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] LiveKit connected, state=" +
                                              QString::number(int(room->connectionState())) +
                                              ", relayOnly=" + voicecall::yesNo(relayOnly);

        m_deps.chat->selectLine(roomName, *token);
        // This list is built for the log line below and nothing else reads it. It names each
        // remote participant with their audio publications, leaving out other kinds of track.
        QStringList present;
        for (RemoteParticipant *p : room->remoteParticipants()) {
            QStringList pubs;
            for (RemoteTrackPublication *pub : p->trackPublications())
                if (pub->kind() == TrackKind::Audio)
                    pubs << pub->sid() + QStringLiteral("(subscribed=") +
                                voicecall::yesNo(pub->isSubscribed()) + QStringLiteral(", muted=") +
                                voicecall::yesNo(pub->isMuted()) + u')';
            present << p->identity() + u' ' + pubs.join(u',');
        }
        qCDebug(lcVoiceCall).noquote()
            << "[AudDbg] remote participants=" + QString::number(present.size()) + " " +
                   present.join(QStringLiteral("; "));

        try {
            QCoro::Task<> mixing = audioCall("enableCallAudioMix");
            co_await std::move(mixing);
        } catch (const std::exception &e) {
            qCDebug(lcVoiceCall).noquote() << "[CallAudio] enableCallAudioMix failed: " + exceptionText(e);
        }
        if (!self)
            co_return;

        // Hands the room to the call state, which lets it outlive this screen. It comes before the
        // recorder check below, which looks for this room among the lines.
        calls.setRoom(room, roomName, m_lineConversation, key, *token, m_route.callee);

        // Sent after the media connected, so a join that fails does not tell the other devices
        // that the call was taken.
        if (m_route.incoming && m_lineConversation && !calls.didSelfAnswer(roomName)) {
            calls.markSelfAnswered(roomName);
            m_deps.realtime->sendCallAnswered(*m_lineConversation, roomName);
        }

        refreshParticipants();
        refresh();
        for (const auto &p : m_remote)
            runDetached(fetchParticipantAvatar(p.first), QStringLiteral("[VoiceCall] avatar"));

        QCoro::Task<> subscribing = subscribeExistingTracks();
        co_await std::move(subscribing);
        if (!self)
            co_return;

        // People already in the room raise no later join event to stop the ringing, so those
        // present are checked here. Not everybody counts as an answer: `roombots::stopsRingback`
        // decides by identity.
        bool answered = false;
        bool recorder = false;
        for (const auto &p : m_remote) {
            recorder = recorder || roombots::isRecorder(p.first);
            if (roombots::stopsRingback(p.first))
                answered = true;
        }
        // A recorder already in the room was started by somebody else: not this client's to
        // stop.
        if (recorder) {
            std::shared_ptr<CallLine> line;
            for (const auto &l : calls.allLines())
                if (l->roomName == roomName)
                    line = l;
            followLineRecording(line);
        }
        if (answered)
            stopRingback();

        // Capped at 8 s so that a platform call that hangs cannot hold the screen in its
        // connecting state. Neither a timeout nor a failure ends the call.
        try {
            QCoro::Task<bool> focus = within(audioCall("requestAudioFocus"), 8000);
            co_await std::move(focus);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        try {
            // A timeout is turned into an exception so that it takes the same path as a failure:
            // logged, and the call opens without a microphone. `retryMicEnable` below tries again.
            QCoro::Task<bool> mic = within(micOn(true), 8000);
            const bool micInTime = co_await std::move(mic);
            if (!micInTime)
                throw MediaError(QStringLiteral("timed out"));
        } catch (const std::exception &e) {
            if (self)
                qCDebug(lcVoiceCall).noquote()
                    << "[AudDbg] setMicrophoneEnabled FAILED: " + exceptionText(e);
        }
        if (!self)
            co_return;
        // Both flags change before the one refresh, so the view goes straight from connecting to
        // the running call.
        m_settingUp = false;
        m_connecting = false;
        refresh();
        keepAwake(true);
        m_deps.audioPort->forceEarpiece();
        runDetached(retryMicEnable(), QStringLiteral("[VoiceCall] _retryMicEnable"));
    } catch (const std::exception &e) {
        // The failure may arrive after the controller is gone, in which case there is no view left
        // to show it.
        if (!self)
            co_return;
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _connect() error: " + exceptionText(e);
        m_settingUp = false;
        m_errorText = m_deps.describeError ? m_deps.describeError(e) : exceptionText(e);
        m_connecting = false;
        // The failure view must not keep ringing behind it.
        stopRingback();
        refresh();
    }
}

// Three outcomes: an answer, no value when the user backed out, or an exception that `connectRoom`
// shows as the error. Without a public code it creates a room or joins the route's. With one it
// tries the signed-in join first and the guest join after it.
QCoro::Task<std::optional<Json>> VoiceCallController::requestToken()
{
    QPointer<VoiceCallController> self(this);
    const Json empty = Json::object();
    if (!m_route.publicCode) {
        if (!m_route.room) {
            QCoro::Task<Json> creating = m_deps.post(QStringLiteral("/voice/rooms"), empty);
            co_return co_await std::move(creating);
        }
        const QString path = QStringLiteral("/voice/rooms/") + pathSegment(*m_route.room) +
                             QStringLiteral("/join");
        QCoro::Task<Json> joining = m_deps.post(path, empty);
        co_return co_await std::move(joining);
    }

    const QString code = pathSegment(*m_route.publicCode);
    std::optional<Json> info;
    // The lookup just feeds the dialog and the creator's name and picture. If it fails or gives no
    // object, `info` stays empty and the user is asked all the same.
    try {
        QCoro::Task<Json> looking =
            m_deps.plainGet(QStringLiteral("/voice/rooms/public/") + code);
        Json answer = co_await std::move(looking);
        if (answer.is_object())
            info = std::move(answer);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return std::nullopt;
    if (info)
        if (const auto creator = stringAt(*info, "creatorName"); creator && !creator->isEmpty())
            m_creatorName = creator;
    if (info)
        if (const auto avatar = stringAt(*info, "creatorAvatar"); avatar && !avatar->isEmpty())
            m_creatorAvatar = avatar;
    // No value means the dialog was cancelled; an empty text means go on without a password. The
    // two must be kept apart, because the first leaves the screen.
    QCoro::Task<std::optional<QString>> asking = m_deps.joinDialogs->joinRoom(info);
    const std::optional<QString> password = co_await std::move(asking);
    if (!self)
        co_return std::nullopt;
    if (!password || !mounted()) {
        leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_navigateBack"));
        co_return std::nullopt;
    }
    // Kept for `rejoinToken`, so a reconnect does not have to ask the user again.
    m_joinPassword = *password;
    Json body = Json::object();
    if (!password->isEmpty())
        body["password"] = toStd(*password);
    // Any failure of the signed-in join, whatever its cause, leads on to the guest join with the
    // same password. The flag is needed because an answer that never came looks like an empty one.
    bool joined = false;
    Json answer;
    try {
        QCoro::Task<Json> joining = m_deps.post(
            QStringLiteral("/voice/rooms/public/") + code + QStringLiteral("/join-auth"), body);
        answer = co_await std::move(joining);
        joined = true;
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] join-auth failed: " + exceptionText(e);
    }
    if (!self)
        co_return std::nullopt;
    if (joined) {
        m_joinMode = JoinMode::PublicMember;
        co_return answer;
    }

    std::optional<QString> name;
    if (m_deps.ownProfileName)
        name = m_deps.ownProfileName();
    // The prompt appears when the profile is not loaded or has no name; otherwise the profile's
    // name is used without asking.
    if (!name || name->isEmpty()) {
        QCoro::Task<std::optional<QString>> naming = m_deps.joinDialogs->guestName();
        name = co_await std::move(naming);
        if (!self)
            co_return std::nullopt;
    }
    if (!name || !mounted()) {
        // Without a name there is no way in: leave as a cancelled join dialog does.
        leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_navigateBack"));
        co_return std::nullopt;
    }
    Json guest{{"name", toStd(*name)}};
    if (!password->isEmpty())
        guest["password"] = toStd(*password);
    // A failure here is not caught: no other way in is left, so it passes to `connectRoom` and
    // becomes the error text.
    QCoro::Task<Json> joiningAsGuest = m_deps.plainPost(
        QStringLiteral("/voice/rooms/public/") + code + QStringLiteral("/join"), guest);
    Json guestAnswer = co_await std::move(joiningAsGuest);
    // The members are written if the controller still exists. The answer is returned either way,
    // and the caller makes the same test before using it.
    if (self) {
        m_joinMode = JoinMode::PublicGuest;
        m_guestName = *name;
    }
    co_return guestAnswer;
}

// Runs all its rounds even after a success, so `failureKey` tells how the last try went. Fail,
// fail, success gives no notice; success, success, fail gives one.
QCoro::Task<> VoiceCallController::retryMicEnable()
{
    QPointer<VoiceCallController> self(this);
    QString failureKey;
    for (qint64 delay : kMicRetryDelaysMs) {
        co_await clock().sleep(delay, this);
        if (!self || !alive())
            co_return;
        // A muted round is skipped rather than ending the loop, so a user who unmutes in time
        // still gets the later tries. It is tested again below because the user can mute while
        // focus is being requested.
        if (m_muted)
            continue;
        QCoro::Task<> focus = voicecall::quietly(audioCall("requestAudioFocus"));
        co_await std::move(focus);
        if (!self || !alive())
            co_return;
        if (m_muted)
            continue;
        try {
            co_await micOn(true);
            failureKey.clear();
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            failureKey = voicecall::mediaFailureKey(e);
        }
        if (!self)
            co_return;
    }
    // Still no microphone after the last try: the user is told (the button has shown it off
    // all along, and the user's wish is theirs: a tap tries again).
    if (!failureKey.isEmpty() && alive() && !m_muted) {
        refresh();
        emit notice(text(QStringLiteral("voiceMicrophoneError"), text(failureKey)));
    }
}

// --- reconnect -------------------------------------------------------------------------------

QCoro::Task<> VoiceCallController::startManualReconnect()
{
    // One loop at a time: a further drop reported while it runs must not start a second one that
    // uses up the same attempts.
    if (m_manualReconnect || m_hangingUp || !mounted())
        co_return;
    if (m_aiTwinActive) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _startManualReconnect BLOCKED — AI twin active";
        co_return;
    }
    QPointer<VoiceCallController> self(this);
    // Without a room name there is nothing to rejoin, so the call is ended directly below.
    if (m_roomName) {
        m_manualReconnect = true;
        m_reconnecting = true;
        refresh();
        runDetached(playReconnectBeep(), QStringLiteral("[VoiceCall] beep"));
        while (m_attempts < kMaxReconnects && mounted() && !m_hangingUp) {
            // Read before the count goes up: attempt 1 waits entry 0 (2 s) and attempt 8 waits
            // entry 7 (20 s). The table must therefore have at least `kMaxReconnects` entries.
            const qint64 delay = kReconnectDelaysMs[m_attempts];
            ++m_attempts;
            co_await clock().sleep(delay, this);
            if (!self)
                co_return;
            // Breaks instead of returning, so that `m_manualReconnect` is cleared after the loop.
            if (!alive())
                break;
            bool ok = false;
            try {
                // The token comes first: if this request fails, the old room is still attached and
                // untouched for the next attempt.
                QCoro::Task<QString> rejoining = rejoinToken();
                const QString token = co_await std::move(rejoining);
                if (!self)
                    co_return;
                m_token = token;
                // Detached before it is disconnected, so that leaving the old room on purpose is
                // not taken for another drop. The wait for it is capped at 3 s, and its failure
                // does not stop the new connection.
                detachRoom();
                if (std::shared_ptr<MediaRoom> old = m_room) {
                    try {
                        QCoro::Task<bool> leaving = within(old->disconnectRoom(), 3000);
                        co_await std::move(leaving);
                    } catch (const std::exception &) {
                    }
                    if (!self)
                        co_return;
                }
                if (!m_lineKey)
                    m_lineKey = m_deps.calls->e2eeKey();
                const std::optional<QString> key = m_lineKey;
                std::shared_ptr<MediaRoom> room = m_deps.rooms->createRoom(callRoomOptions(key));
                attachRoom(room);
                const QString base = m_deps.mediaBaseUrl ? m_deps.mediaBaseUrl() : QString();
                const bool relayOnly = relayOnlyRule(
                    m_deps.apiCandidates ? m_deps.apiCandidates() : QStringList(), base);
                QCoro::Task<> connecting =
                    room->connectRoom(mediaUrl(base), token, callScreenConnectOptions(relayOnly));
                co_await std::move(connecting);
                if (!self)
                    co_return;
                // The call state still holds the old room until this replaces it. A screen that
                // takes the line over later needs the new room and token.
                m_deps.calls->setRoom(room, *m_roomName, m_lineConversation, key, token);
                m_deps.chat->catchUpAfterReconnect();
                ok = true;
            } catch (const std::exception &e) {
                if (self)
                    qCDebug(lcVoiceCall).noquote()
                        << "[VoiceCall] reconnect attempt " + QString::number(m_attempts) +
                               " failed: " + exceptionText(e);
            }
            if (!self)
                co_return;
            if (ok) {
                // The new room has nothing published yet, so the microphone and camera are turned
                // on again if they were in use. These steps run detached: the call counts as back
                // even if a device fails.
                if (!m_muted)
                    runDetached(voicecall::quietly(micOn(true)), QStringLiteral("[VoiceCall] mic"));
                if (m_deps.video->cameraOn() && m_room && m_room->localParticipant())
                    runDetached(
                        voicecall::quietly(m_room->localParticipant()->setCameraEnabled(true)),
                        QStringLiteral("[VoiceCall] camera"));
                runDetached(voicecall::quietly(audioCall("requestAudioFocus")),
                            QStringLiteral("[VoiceCall] focus"));
                m_deps.audioPort->forceEarpiece();
                m_manualReconnect = false;
                // Back to zero, so the next drop starts again with the 2 s wait and all eight
                // attempts.
                m_attempts = 0;
                m_reconnecting = false;
                refreshParticipants();
                refresh();
                co_return;
            }
            if (alive())
                runDetached(playReconnectBeep(), QStringLiteral("[VoiceCall] beep"));
        }
        m_manualReconnect = false;
        // Going past this point means that the attempts are used up, and the call is then ended
        // like one without a room name.
        if (!mounted() || m_hangingUp)
            co_return;
    }
    m_deps.calls->notifyEnded();
    leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_navigateBack"));
}

// Touches no member after its wait, so it needs no guard of its own; the caller tests whether the
// controller is still there.
QCoro::Task<QString> VoiceCallController::rejoinToken()
{
    const QString room = m_roomName.value_or(QString());
    Json body = Json::object();
    // The lambda is called at once and is not a coroutine itself: it returns the request's task.
    // Its references to `room` and `body` point into this coroutine's frame, which lives until the
    // answer is in.
    QCoro::Task<Json> request = [&]() -> QCoro::Task<Json> {
        // Join again the way the room was joined: a guest cannot use the members' join.
        if (m_joinMode == JoinMode::Member || !m_route.publicCode) {
            return m_deps.post(QStringLiteral("/voice/rooms/") + pathSegment(room) +
                                   QStringLiteral("/join"),
                               body);
        }
        const QString code = pathSegment(*m_route.publicCode);
        // Just a guest sends a name; the signed-in join sends the password alone, and an empty
        // password is left out as in the first join.
        if (m_joinMode == JoinMode::PublicGuest)
            body["name"] = toStd(m_guestName);
        if (!m_joinPassword.isEmpty())
            body["password"] = toStd(m_joinPassword);
        if (m_joinMode == JoinMode::PublicMember)
            return m_deps.post(QStringLiteral("/voice/rooms/public/") + code +
                                   QStringLiteral("/join-auth"),
                               body);
        return m_deps.plainPost(
            QStringLiteral("/voice/rooms/public/") + code + QStringLiteral("/join"), body);
    }();
    const Json answer = co_await std::move(request);
    const std::optional<QString> token = stringAt(answer, "token");
    // Counts as a failed attempt: the reconnect loop catches it and goes on to its next wait.
    if (!token)
        throw std::runtime_error("the join answer has no token");
    co_return *token;
}

} // namespace orvel
