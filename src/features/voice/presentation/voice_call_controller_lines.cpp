/*
 * Turns call signals and user actions into changes of the one line the screen shows, and takes a
 * line or the whole call down. Room-specific signals are compared with the room on screen and
 * dropped when they differ. Switching saves the shown line's mute and recording state in the
 * shared line list, then loads the next line's room, token and state. Hang-ups that pass the
 * guards run a capped teardown, which either moves to a remaining line or ends in navigation.
 * Coroutines can outlive the screen, so they check a weak pointer after waiting, before touching
 * members again.
 */
#include "voice_call_controller.h"
#include "voice_call_controller_internal.h"

#include "core/media/media_room.h"
#include "core/services/call_state_service.h"
#include "core/utils/exception_text.h"
#include "core/utils/run_detached.h"
#include "features/voice/domain/room_bots.h"
#include "features/voice/presentation/call_line_endings.h"

// Signalling and call lines: the realtime and system call events, the AI twin, switching
// between lines, and hanging up one line or all of them.

namespace orvel {

// An event that arrives inside the start window is stored and replayed through this same method
// once the window has passed. A later event goes straight to a hang-up that is not user-initiated,
// so the guards in hangUpAsync still apply to it.
void VoiceCallController::onCallEnded(const QString &roomName)
{
    if (!alive())
        return;
    const qint64 elapsed = clock().nowMs() - m_startMs;
    if (elapsed < kEarlyCallEndedMs) {
        // Held, not dropped: a call declined at once must still end the caller's ringing. It
        // counts once the start window is over, for whatever room is ours by then.
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] Holding early call_ended (" +
                                              QString::number(elapsed / 1000) + "s after init)";
        // The set collapses repeated events for one room, and one timer serves every name
        // collected. The wait is only the rest of the window: an event 1200 ms after the start
        // waits kEarlyCallEndedMs - 1200.
        m_earlyEnded.insert(roomName);
        if (m_earlyEndedTimer == 0) {
            QPointer<VoiceCallController> self(this);
            m_earlyEndedTimer = clock().schedule(kEarlyCallEndedMs - elapsed, [self] {
                if (!self)
                    return;
                self->m_earlyEndedTimer = 0;
                // The set is emptied before it is examined, so names for other rooms are discarded
                // here and cannot end a room joined later.
                const QSet<QString> ended = std::exchange(self->m_earlyEnded, {});
                const std::optional<QString> ours = self->ourRoom();
                if (ours && ended.contains(*ours))
                    self->onCallEnded(*ours);
            });
        }
        return;
    }
    // ourRoom() may be empty, and an empty optional equals no string, so without a room of our own
    // the event does nothing.
    if (roomName == ourRoom())
        runDetached(hangUpAsync(false), QStringLiteral("[VoiceCall] call_ended"));
}

// Only three end-type events matter, and the state decides what they do, in this order: setup
// ignores them, an active AI twin turns them into an audio restore, and otherwise an existing room
// is hung up. Testing the twin before the room matters, because a twin call normally has a room as
// well.
void VoiceCallController::callKitEvent(const QString &name)
{
    if (!alive() || name.isEmpty())
        return;
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] CallKit event: " + name + ", _aiTwinActive=" +
                                          voicecall::yesNo(m_aiTwinActive) + ", _settingUp=" +
                                          voicecall::yesNo(m_settingUp);
    static const QStringList handled{QStringLiteral("actionCallEnded"),
                                     QStringLiteral("actionCallTimeout"),
                                     QStringLiteral("actionCallDecline")};
    if (!handled.contains(name))
        return;
    if (m_settingUp) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] CallKit " + name + " SKIPPED (still setting up)";
    } else if (m_aiTwinActive) {
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] CallKit " + name + " IGNORED (AI twin active) — restoring audio";
        m_deps.audioPort->restoreAfterInterruption();
    } else if (m_room) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] CallKit " + name + " — calling _hangUp()";
        runDetached(hangUpAsync(false), QStringLiteral("[VoiceCall] call kit"));
    }
}

// The name only signals that something changed. The line to show is taken from the service's
// active line, so the screen stays as it is when the service has none.
void VoiceCallController::onActiveRoomChanged(const QString &roomName)
{
    if (!alive() || roomName.isEmpty())
        return;
    if (roomName != m_roomName)
        if (const auto active = m_deps.calls->activeLine())
            switchToLine(active);
}

// Accepts an offer only for the room on screen and only while no offer or twin is already in
// place. The callee name falls back from the payload to the current line and then to the route.
void VoiceCallController::onAiTwinOffer(const Json &payload)
{
    if (!alive() || m_aiTwinOfferShown || m_aiTwinActive)
        return;
    const QString offered = stringAt(payload, "roomName").value_or(QString());
    if (offered != ourRoom())
        return;
    QString callee = stringAt(payload, "calleeName").value_or(QString());
    if (callee.isEmpty())
        callee = m_calleeName.value_or(QString());
    if (callee.isEmpty())
        callee = m_route.callee.value_or(QString());
    // Set before the offer is displayed, so a repeated event cannot show it twice. Declining
    // through answerAiTwinOffer clears it and lets a later offer appear.
    m_aiTwinOfferShown = true;
    // Comparing addresses tells whether a separate presenter was supplied. If it was, that
    // presenter gets the offer and nothing is stored here. With the built-in inert one, the offer
    // is kept in this object's state until answerAiTwinOffer takes it.
    if (m_deps.aiTwin != &m_inertAiTwin) {
        m_deps.aiTwin->showOffer(callee, offered);
        return;
    }
    m_aiTwinOffer = offered;
    m_aiTwinOfferCallee = callee.isEmpty() ? text(QStringLiteral("chatUser")) : callee;
    refresh();
}

void VoiceCallController::answerAiTwinOffer(bool accepted)
{
    if (!m_aiTwinOffer)
        return;
    // Taking the offer out before anything else makes a second answer a no-op. If the screen is no
    // longer mounted, the offer is consumed without a reply being sent.
    const QString room = *std::exchange(m_aiTwinOffer, std::nullopt);
    if (!mounted())
        return;
    qCDebug(lcVoiceCall).noquote() << "[AI_TWIN] offer answered: " + voicecall::yesNo(accepted);
    if (accepted) {
        m_deps.realtime->acceptAiTwinOffer(room);
    } else {
        m_deps.realtime->declineAiTwinOffer(room);
        m_aiTwinOfferShown = false;
    }
    refresh();
}

// From here until onAiTwinLeft, hang-ups the user did not ask for are refused, so the call
// outlives a call_ended or CallKit event. The service is marked too, which is why hangUpInner has
// to unmark the room there.
void VoiceCallController::onAiTwinJoined(const Json &payload)
{
    if (!alive())
        return;
    const QString joined = stringAt(payload, "roomName").value_or(QString());
    const std::optional<QString> ours = ourRoom();
    qCDebug(lcVoiceCall).noquote() << "[AI_TWIN] call_ai_twin_joined received: joined=" + joined +
                                          " ours=" + ours.value_or(QStringLiteral("null")) +
                                          " match=" + voicecall::yesNo(joined == ours);
    if (joined != ours)
        return;
    m_aiTwinActive = true;
    m_calling = false;
    refresh();
    m_deps.calls->markAiTwinActive(joined);
    qCDebug(lcVoiceCall).noquote() << "[AI_TWIN] _aiTwinActive=true set — call is now in AI twin mode";
    stopRingback();
}

void VoiceCallController::onAiTwinLeft(const Json &payload)
{
    if (!alive())
        return;
    const QString left = stringAt(payload, "roomName").value_or(QString());
    const std::optional<QString> ours = ourRoom();
    qCDebug(lcVoiceCall).noquote() << "[AI_TWIN] call_ai_twin_left received: left=" + left +
                                          " ours=" + ours.value_or(QStringLiteral("null"));
    if (left != ours)
        return;
    m_aiTwinActive = false;
    refresh();
    m_deps.calls->unmarkAiTwinActive(left);
}

// --- lines -----------------------------------------------------------------------------------

void VoiceCallController::switchLine(const QString &roomName)
{
    runDetached(switchLineAsync(roomName), QStringLiteral("[VoiceCall] switch line"));
}

// The room name is taken by value because the coroutine may still need it after the caller's
// string is gone. Asking for the line already shown returns at once.
QCoro::Task<> VoiceCallController::switchLineAsync(QString roomName)
{
    if (roomName == m_roomName)
        co_return;
    QPointer<VoiceCallController> self(this);
    CallStateService *calls = m_deps.calls;
    // The microphone state is written to the outgoing line before the service is asked to hold it,
    // so the line carries the user's setting and not one caused by the hold.
    for (const auto &line : calls->allLines())
        if (line->roomName == m_roomName)
            line->mutedBeforeHold = m_muted;
    QCoro::Task<> switching = calls->holdAndSwitch(roomName);
    co_await std::move(switching);
    if (!self || m_hangingUp)
        co_return;
    // The switch may already have reached the screen through onActiveRoomChanged while this was
    // waiting. Comparing names avoids loading the same line a second time.
    if (const auto active = calls->activeLine(); active && active->roomName != m_roomName)
        switchToLine(active);
}

// Copies the current recording state into the line whose name matches m_roomName, so it has to run
// before m_roomName is changed to another line.
void VoiceCallController::keepRecordingWithLine()
{
    if (!m_roomName)
        return;
    for (const auto &l : m_deps.calls->allLines())
        if (l->roomName == *m_roomName)
            l->ownRecording = m_consent->ownRecording();
}

// Hands the consent logic two facts: the recording the user started on this line, if any, and
// whether a recorder bot is among the remote participants. It reads m_remote, so the participants
// must be refreshed for the new room first. A null line counts as having no recording of its own.
void VoiceCallController::followLineRecording(const std::shared_ptr<CallLine> &line)
{
    bool recorder = false;
    for (const auto &p : m_remote)
        recorder = recorder || roombots::isRecorder(p.first);
    m_consent->followLine(line ? line->ownRecording : std::nullopt, recorder);
}

// Replaces all per-line state of the screen without suspending. The order matters: the old line's
// state is saved while m_roomName still names it, the old room is detached while m_room still
// holds it, and only then are the new values loaded. The line must not be null.
void VoiceCallController::switchToLine(const std::shared_ptr<CallLine> &line)
{
    for (const auto &l : m_deps.calls->allLines())
        if (l->roomName == m_roomName)
            l->mutedBeforeHold = m_muted;
    // The line left keeps the recording the user started there.
    keepRecordingWithLine();
    detachRoom();
    m_roomName = line->roomName;
    m_token = line->token;
    m_deps.chat->selectLine(line->roomName, line->token);
    m_calleeName = line->calleeName;
    // What the shown line reports and rejoins with is its own, not the route's.
    m_lineConversation = line->conversationId;
    m_lineKey = line->e2eeKey;
    m_joinMode = JoinMode::Member;
    m_room = line->room;
    refreshParticipants();
    m_speaking.clear();
    // Restores what was saved when this line was last left. For example, leaving A muted stores
    // true on A, B then brings its own value, and returning to A shows the microphone muted again.
    m_muted = line->mutedBeforeHold;
    ++m_micRequest;
    m_connecting = false;
    m_errorText.reset();
    m_calling = false;
    m_reconnecting = false;
    m_manualReconnect = false;
    followLineRecording(line);
    if (m_deps.assistant->running())
        m_deps.assistant->stopNow();
    attachRoom(line->room);
    m_deps.video->lineSwitched();
    runDetached(subscribeMissingTracks(), QStringLiteral("[VoiceCall] subscribe"));
    // The guard belonged to the line just left. If it stayed set, a remote end of the new line
    // would be ignored by hangUpAsync.
    m_hangUpGuard = false;
    refresh();
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] switched to line: " + line->roomName +
                                          ", callee: " +
                                          line->calleeName.value_or(QStringLiteral("null"));
}

// --- leaving ---------------------------------------------------------------------------------

void VoiceCallController::hangUp()
{
    runDetached(hangUpAsync(true), QStringLiteral("[VoiceCall] hang-up"));
}

void VoiceCallController::hangUpAll()
{
    runDetached(hangUpAllAsync(), QStringLiteral("[VoiceCall] hang-up all"));
}

void VoiceCallController::minimize()
{
    leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_minimizeCall"));
}

void VoiceCallController::closeAfterError()
{
    leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_navigateBack"));
}

// Leaves the page but ends no line. It does nothing when a departure is already under way, so
// repeated taps navigate once.
void VoiceCallController::leaveScreen(const QString &fallback, const QString &tag)
{
    if (m_hangingUp || !mounted())
        return;
    // The line goes on without this screen: the next one shows its microphone and the
    // user's recording as left here.
    for (const auto &l : m_deps.calls->allLines())
        if (l->roomName == m_roomName)
            l->mutedBeforeHold = m_muted;
    keepRecordingWithLine();
    // Set before navigating, so a hang-up that is not user-initiated and finishes later does not
    // navigate a second time.
    m_hangingUp = true;
    // A local copy keeps the callbacks valid even if the navigation destroys this object while one
    // of them is running.
    const Navigation nav = m_deps.navigation;
    try {
        // The page (and this object with it) may go away inside the navigation.
        if (nav.canGoBack && nav.canGoBack() && nav.goBack)
            nav.goBack();
        else if (nav.go)
            nav.go(fallback);
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] " + tag + " error (ignored): " + exceptionText(e);
    }
}

// Wraps the teardown with guards, a time cap and the final navigation. Automatic hang-ups run one
// at a time, while one from the user always goes through, even during another hang-up or with the
// AI twin active.
QCoro::Task<> VoiceCallController::hangUpAsync(bool userInitiated)
{
    if (m_hangUpGuard && !userInitiated)
        co_return;
    if (m_aiTwinActive && !userInitiated) {
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] _hangUp() BLOCKED — AI twin active, not user-initiated";
        co_return;
    }
    // Set only after the AI twin check. A refused event therefore leaves the guard open, and an
    // automatic hang-up can still work once the twin has left.
    m_hangUpGuard = true;
    qCDebug(lcVoiceCall).noquote()
        << "[VoiceCall] _hangUp() called, _room=" + voicecall::yesNo(bool(m_room)) +
               ", _roomName=" + m_roomName.value_or(QStringLiteral("null")) +
               ", lines=" + QString::number(m_deps.calls->lineCount()) +
               ", _aiTwinActive=" + voicecall::yesNo(m_aiTwinActive) +
               ", userInitiated=" + voicecall::yesNo(userInitiated);
    QPointer<VoiceCallController> self(this);
    try {
        // Neither a timeout nor an exception stops the exit: both are logged and the code below
        // carries on, so a stalled service cannot keep the user on the call screen.
        QCoro::Task<bool> inner = within(hangUpInner(), kHangUpCapMs);
        const bool inTime = co_await std::move(inner);
        if (!inTime)
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _hangUp TIMEOUT — forcing navigation";
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _hangUp error: " + exceptionText(e);
    }
    if (!self || !mounted())
        co_return;
    // hangUpInner moved to another line, so the screen stays. Both flags are cleared to let that
    // line be hung up later by the normal path.
    if (m_lineSwitched) {
        m_lineSwitched = false;
        m_hangUpGuard = false;
        co_return;
    }
    if (m_hangingUp && !userInitiated)
        co_return;
    m_hangingUp = true;
    QCoro::Task<> audio = leaveAudio();
    co_await std::move(audio);
    // An overlapping hang-up that navigated first took the screen away.
    if (!self || !mounted())
        co_return;
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] audio cleanup done, navigating back...";
    const Navigation nav = m_deps.navigation;
    try {
        if (nav.canGoBack && nav.canGoBack() && nav.goBack)
            nav.goBack();
        else if (nav.go)
            nav.go(QStringLiteral("/dashboard/messenger"));
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] navigation done";
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] navigation error (ignored): " + exceptionText(e);
    }
}

// Sends the same notice over the realtime connection and by HTTP, without waiting for the request
// or reacting to its failure. It does not check for duplicates; the caller records the room in
// m_callEndedRooms first.
void VoiceCallController::reportCallEnded(const QString &conversationId, const QString &roomName)
{
    qCDebug(lcVoiceCall).noquote()
        << "[VoiceCall] sendCallEnded convId=" + conversationId + ", rName=" + roomName;
    m_deps.realtime->sendCallEnded(conversationId, roomName);
    const Json body{{"conversationId", toStd(conversationId)}, {"roomName", toStd(roomName)}};
    runDetached(voicecall::quietly(m_deps.post(QStringLiteral("/messenger/call-ended"), body)),
                QStringLiteral("[VoiceCall] call-ended"));
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] sendCallEnded sent (socket+http)";
}

// Holds its own reference to the room, so the room survives the wait after the controller has let
// go of it. A timeout or a standard exception is only logged, which lets the caller go on to end
// the line.
QCoro::Task<> VoiceCallController::disconnectCapped(std::shared_ptr<MediaRoom> room)
{
    try {
        QCoro::Task<bool> leaving = within(room->disconnectRoom(), kDisconnectCapMs);
        const bool leftInTime = co_await std::move(leaving);
        if (!leftInTime)
            qCDebug(lcVoiceCall).noquote()
                << "[VoiceCall] room.disconnect() timed out — proceeding anyway";
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] room.disconnect() error (ignored): " + exceptionText(e);
    }
}

// Tears down the shown line in order: audio, helpers, recording consent, microphone, the notice to
// the other side, the media room and finally the service's line. A failure in one of the early
// steps is logged or swallowed so the later ones still run. The controller and the service are
// watched separately because either may disappear during a wait.
QCoro::Task<> VoiceCallController::hangUpInner()
{
    QPointer<VoiceCallController> self(this);
    QPointer<CallStateService> service(m_deps.calls);
    try {
        QCoro::Task<> unmixing = audioCall("disableCallAudioMix");
        co_await std::move(unmixing);
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[CallAudio] disableCallAudioMix failed: " + exceptionText(e);
    }
    if (!self || !service)
        co_return;
    if (m_roomName)
        service->unmarkAiTwinActive(*m_roomName);
    cancelAutoHangUp();
    m_deps.audioPort->stopWatchdog();
    stopRingback();
    if (m_deps.assistant->running()) {
        QCoro::Task<> stopping = voicecall::quietly(m_deps.assistant->stop());
        co_await std::move(stopping);
        if (!self || !service)
            co_return;
    }
    QCoro::Task<> consent = voicecall::quietly(m_consent->hangUpStep());
    co_await std::move(consent);
    if (!self || !service)
        co_return;
    try {
        QCoro::Task<> mic = micOn(false);
        co_await std::move(mic);
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] mic disabled";
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] mic disable error: " + exceptionText(e);
    }
    if (!self || !service)
        co_return;

    // The shown line's own conversation wins over the service's. If the line has c2 and the
    // service reports c1, the notice goes out for c2. If either the conversation or the room is
    // unknown, nothing is sent and the room is not marked as reported.
    const std::optional<QString> conversation =
        m_lineConversation ? m_lineConversation : service->conversationId();
    const std::optional<QString> roomName = m_roomName ? m_roomName : service->roomName();
    if (roomName && m_callEndedRooms.contains(*roomName)) {
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] sendCallEnded skipped — already sent for this screen";
    } else if (conversation && roomName) {
        // Marked before sending, so an overlapping hang-up that reaches this point later finds the
        // room and skips the notice.
        m_callEndedRooms.insert(*roomName);
        reportCallEnded(*conversation, *roomName);
    }

    // Detaching comes before disconnecting, so the drop caused here is not handled as a lost
    // connection. Moving m_room out leaves it empty, and an overlapping hang-up then finds nothing
    // to disconnect.
    detachRoom();
    const std::shared_ptr<MediaRoom> room = std::exchange(m_room, {});
    m_packets.setRoom(nullptr);
    m_token.clear();
    // Copied because the disconnect below may outlast the controller, and ending the line
    // afterwards must not read a member.
    const std::optional<QString> ownRoom = m_roomName;
    if (room) {
        QCoro::Task<> leaving = disconnectCapped(room);
        co_await std::move(leaving);
    }
    if (!service)
        co_return;
    // Ending the line does not need the screen: it finishes even after the screen left.
    if (!ownRoom) {
        service->notifyEnded();
    } else {
        QCoro::Task<> ending = service->endLine(*ownRoom);
        co_await std::move(ending);
    }
    if (!self || !service)
        co_return;
    // With lines left and one of them active, the screen takes it over. The flag is raised last to
    // tell hangUpAsync that it should stay and not navigate.
    if (service->hasLines()) {
        if (const auto active = service->activeLine()) {
            qCDebug(lcVoiceCall).noquote()
                << "[VoiceCall] other lines remain (" + QString::number(service->lineCount()) +
                       "), switching to " + active->roomName;
            switchToLine(active);
            m_lineSwitched = true;
        }
    }
}

// Reports and ends every line, then leaves the screen. No remaining line is looked for, unlike in
// hangUpInner, because none is meant to survive.
QCoro::Task<> VoiceCallController::hangUpAllAsync()
{
    QPointer<VoiceCallController> self(this);
    m_hangUpGuard = true;
    CallStateService *calls = m_deps.calls;
    for (const auto &line : calls->allLines()) {
        if (!line->conversationId)
            continue;
        // Each line is reported once by this screen, whichever hang-up comes first.
        if (m_callEndedRooms.contains(line->roomName))
            continue;
        m_callEndedRooms.insert(line->roomName);
        m_deps.realtime->sendCallEnded(*line->conversationId, line->roomName);
        const Json body{{"conversationId", toStd(*line->conversationId)},
                        {"roomName", toStd(line->roomName)}};
        runDetached(voicecall::quietly(m_deps.post(QStringLiteral("/messenger/call-ended"), body)),
                    QStringLiteral("[VoiceCall] call-ended"));
    }
    // What the user started ends with the calls: the shown line's recording as a hang-up ends
    // it, the held lines' too.
    QCoro::Task<bool> recording = within(voicecall::quietly(m_consent->hangUpStep()), kHangUpCapMs);
    // The result is ignored on purpose: whether the step finished or ran into the cap, the calls
    // still have to end.
    co_await std::move(recording);
    if (!self)
        co_return;
    // The shown line is left out because the consent step above has dealt with its recording. This
    // runs before endCall, while the held lines are still in the list.
    for (const auto &line : calls->allLines())
        if (line->roomName != m_roomName)
            endOwnRecording(*line, m_deps.post);
    // The rooms drop as they end: that is no reason to reconnect.
    detachRoom();
    cancelAutoHangUp();
    stopRingback();
    QCoro::Task<> ending = calls->endCall();
    co_await std::move(ending);
    if (!self)
        co_return;
    m_room.reset();
    m_packets.setRoom(nullptr);
    m_token.clear();
    // Set before waiting for the audio cleanup, so an automatic hang-up that finishes meanwhile
    // does not navigate as well.
    m_hangingUp = true;
    QCoro::Task<> audio = leaveAudio();
    co_await std::move(audio);
    if (!self || !mounted())
        co_return;
    const Navigation nav = m_deps.navigation;
    try {
        if (nav.canGoBack && nav.canGoBack() && nav.goBack)
            nav.goBack();
        else if (nav.go)
            nav.go(QStringLiteral("/dashboard/messenger"));
    } catch (const std::exception &) {
    }
}

} // namespace orvel
