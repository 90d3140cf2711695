/*
 * Builds the parts of a call and ties them to one shared state. Chat, audio, video, translator,
 * assistant and join dialogs that the caller left out of `Deps` are made here, and their closures
 * read the controller's fields at the moment they are called, so a new room or mute state needs no
 * passing on. refresh() brings the view up to date and then tells the screen. start() subscribes
 * to the services and launches the joining; dispose() takes this down once and leaves the room to
 * its line.
 */
#include "voice_call_controller.h"
#include "voice_call_controller_internal.h"

#include "core/media/media_room.h"
#include "core/services/call_state_service.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/voice/presentation/audio/call_audio_controller.h"
#include "features/voice/presentation/controllers/call_chat_session.h"
#include "features/voice/presentation/views/call_view_state.h"

#include <QLoggingCategory>
#include <coroutine>
#include <exception>

// The controller's wiring of its parts, its state as the screen reads it, and its start and end.
// The rest of it lives beside this file: joining and reconnecting (_connect), the room's events
// (_room), the microphone and tones (_media), signalling, lines and hanging up (_lines), and what
// the panels and sheets ask for (_panels).

Q_LOGGING_CATEGORY(lcVoiceCall, "orvel.voicecall")

namespace orvel {

namespace voicecall {

QString yesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Awaits the task for its effect alone: the Json is dropped and a std::exception ends here, so the
// caller goes on as if it had worked. Anything thrown that is not a std::exception still gets
// through.
QCoro::Task<> quietly(QCoro::Task<Json> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

} // namespace voicecall

namespace {

// Takes only a value stored as a QString, without converting: a missing key or the number 42 gives
// nullopt, while "" comes back as an empty string. Callers that treat empty as absent have to
// check for it themselves.
std::optional<QString> textArgument(const QVariantMap &arguments, const char *key)
{
    const QVariant v = arguments.value(QString::fromLatin1(key));
    if (v.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return v.toString();
}

// Who wins: a task or the clock.
struct Race
{
    // Set by whichever side ends first; from then on the result is fixed.
    bool finished = false;
    bool timedOut = false;
    // What the task threw before the race was over, kept for within() to rethrow.
    std::exception_ptr error;
    // The coroutine suspended in within(); null while nobody waits, as when the task ends without
    // suspending.
    std::coroutine_handle<> waiter;

    // Called by both the task and the timer; the later call does nothing. If the clock wins,
    // `timedOut` stays true even when the task completes afterwards.
    void finish(bool timeout)
    {
        if (finished)
            return;
        finished = true;
        timedOut = timeout;
        // The handle is cleared before resuming, because the waiter runs on inside this call and
        // must not be resumed a second time.
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
};

// Runs the task to its end and reports to the race. It shares ownership of the race, since after a
// timeout the task goes on while within() has long returned.
QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // An error after the timeout has no one left to receive it and is dropped.
        if (!race->finished)
            race->error = std::current_exception();
    }
    race->finish(false);
}

} // namespace

// Keeps "not given" (nullopt) apart from "given but empty" for the texts; the two flags are false
// when missing.
VoiceCallRoute VoiceCallRoute::fromArguments(const QVariantMap &arguments)
{
    VoiceCallRoute r;
    r.room = textArgument(arguments, "room");
    r.convId = textArgument(arguments, "convId");
    r.callee = textArgument(arguments, "callee");
    r.calleeAvatar = textArgument(arguments, "calleeAvatar");
    r.calleeId = textArgument(arguments, "calleeId");
    r.e2ee = textArgument(arguments, "e2ee");
    r.publicCode = textArgument(arguments, "publicCode");
    r.incoming = arguments.value(QStringLiteral("incoming")).toBool();
    r.outgoing = arguments.value(QStringLiteral("outgoing")).toBool();
    return r;
}

// The order of the blocks matters: the view takes the audio controller's pointer, the assistant
// looks whether a translator was made, and the consent controller comes last and is handed to the
// view afterwards. Each default is owned by a member here, while `m_deps` holds the plain pointer
// that the rest of the code calls, so given and default parts are used alike.
VoiceCallController::VoiceCallController(Deps deps, VoiceCallRoute route, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_route(std::move(route))
{
    // These five have no default below. The assert is gone in builds with QT_NO_DEBUG, where a
    // null would show only at its first use.
    Q_ASSERT(m_deps.calls && m_deps.rooms && m_deps.realtime && m_deps.tones && m_deps.post);
    if (!m_deps.chat) {
        CallChatSession::Ports c;
        c.api = m_deps.roomChatApi;
        c.roomName = [this] { return m_roomName; };
        c.token = [this] { return m_token; };
        c.localName = [this]() -> std::optional<QString> {
            if (LocalParticipant *l = m_room ? m_room->localParticipant() : nullptr)
                return personName(l->identity(), l->name());
            return std::nullopt;
        };
        c.localIdentity = [this]() -> std::optional<QString> {
            if (LocalParticipant *l = m_room ? m_room->localParticipant() : nullptr)
                return l->identity();
            return std::nullopt;
        };
        c.mounted = [this] { return mounted(); };
        c.hangingUp = [this] { return m_hangingUp; };
        // Without a text source the key itself is shown.
        c.text = [this](const QString &key) { return m_deps.text ? m_deps.text(key, QString()) : key; };
        m_chatSession = std::make_unique<CallChatSession>(std::move(c));
        connect(m_chatSession.get(), &CallChatSession::changed, this, &VoiceCallController::refresh);
        // Only a packet that the chat session accepts causes a refresh.
        m_packets.setChatHandler([this](const Json &packet, std::function<bool(const QString &)> isDuplicate) {
            if (m_chatSession && m_chatSession->handlePacket(packet, isDuplicate))
                refresh();
        });
        m_deps.chat = m_chatSession.get();
    }
    if (!m_deps.audioPort) {
        CallAudioController::Ports a;
        a.channel = m_deps.audio;
        a.clock = &clock();
        // Asked for anew on each call, as the room is null before joining and can change with the
        // line.
        a.room = [this] { return m_room.get(); };
        a.mounted = [this] { return mounted(); };
        a.hangingUp = [this] { return m_hangingUp; };
        a.muted = [this] { return m_muted; };
        // Others are lowered only while the translation itself can be heard.
        a.translationActive = [this] { return m_translator ? m_translator->ducking() : false; };
        a.settingUp = [this] { return m_settingUp; };
        a.connecting = [this] { return m_connecting; };
        a.startMs = [this] { return m_startMs; };
        a.readSecure = m_deps.readSecure;
        a.writeSecure = m_deps.writeSecure;
        a.tones = m_deps.tones;
        a.endSystemCalls = m_deps.endSystemCalls;
        a.text = [this](const QString &key) { return m_deps.text ? m_deps.text(key, QString()) : key; };
        a.refresh = [this] { refresh(); };
        a.clearSilentSpeakers = [this] { m_silentSpeakers.clear(); };
        m_audioController = std::make_unique<CallAudioController>(std::move(a));
        m_deps.audioPort = m_audioController.get();
    }
    if (!m_deps.video) {
        CallViewState::Ports v;
        v.clock = &clock();
        v.room = [this] { return m_room.get(); };
        v.speaking = [this] { return m_speaking; };
        v.muted = [this] { return m_muted; };
        v.mounted = [this] { return mounted(); };
        v.calleeName = [this] { return m_calleeName; };
        v.routeCallee = [this] { return m_route.callee; };
        v.publicRoom = [this] { return m_route.publicCode.has_value(); };
        v.creatorName = [this] { return m_creatorName; };
        v.roomName = [this] { return m_roomName; };
        v.lines = [this] {
            QList<CallViewState::Line> out;
            for (const auto &line : m_deps.calls->allLines())
                out << CallViewState::Line{line->roomName, line->calleeName};
            return out;
        };
        v.avatars = [this] { return m_avatars; };
        v.ownAvatar = [this] { return m_myAvatar; };
        v.calleeAvatar = [this]() -> std::optional<QString> {
            // An empty avatar in the route counts as none, so the one held by the controller can
            // take its place.
            if (m_route.calleeAvatar && !m_route.calleeAvatar->isEmpty())
                return m_route.calleeAvatar;
            return m_calleeAvatar;
        };
        // Null when the caller brought its own audio port, as no controller is made here then.
        v.audio = m_audioController.get();
        v.channel = m_deps.audio;
        v.effects = m_deps.effects;
        v.cameraPermission = m_deps.cameraPermission;
        v.openSettings = m_deps.openSettings;
        v.notice = [this](const QString &text, int durationMs, bool openSettings) {
            if (mounted())
                emit timedNotice(text, durationMs, openSettings);
        };
        v.text = [this](const QString &key, const QString &argument) {
            return m_deps.text ? m_deps.text(key, argument) : key;
        };
        v.personName = [this](const QString &identity, const QString &name) {
            return personName(identity, name);
        };
        m_view = std::make_unique<CallViewState>(std::move(v));
        m_deps.video = m_view.get();
    }
    if (!m_deps.translator) {
        CallTranslator::Ports t;
        t.clock = &clock();
        t.room = [this] { return m_room.get(); };
        t.roomName = [this] { return m_roomName; };
        t.post = m_deps.post;
        t.localeCode = m_deps.localeCode;
        t.mounted = [this] { return mounted(); };
        // Goes through `m_deps.audioPort`, which the block above has made non-null, so translation
        // also works with a port given from outside.
        t.applyRemoteVolumes = [this] { m_deps.audioPort->applyRemoteVolumes(); };
        t.refresh = [this] {
            refresh();
            // The translator is built before the language model, so the model may not exist yet.
            if (m_languages)
                m_languages->refresh();
        };
        m_translator = std::make_unique<CallTranslator>(std::move(t));
        m_deps.translator = m_translator.get();
        TranslatorLanguageModel::Ports l;
        l.listeningLanguage = [this] { return m_translator->listeningLanguage(); };
        l.translationOn = [this] { return m_translator->translationOn(); };
        l.pick = [this](const QString &code) { m_translator->pickLanguage(code); };
        l.turnOff = [this] { m_translator->turnOff(); };
        m_languages = std::make_unique<TranslatorLanguageModel>(std::move(l));
    }
    if (!m_deps.assistant) {
        InCallAssistant::Ports a;
        a.clock = &clock();
        a.audio = m_deps.voiceAudio;
        a.makeConnection = m_deps.makeVoiceConnection;
        a.accessToken = m_deps.accessToken;
        a.apiBase = m_deps.activeBase;
        a.mounted = [this] { return mounted(); };
        a.hasRoom = [this] { return m_room != nullptr; };
        a.roomName = [this] { return m_roomName; };
        a.micOn = [this](bool on) { return micOn(on); };
        a.muted = [this] { return m_muted; };
        a.setMuted = [this](bool muted) {
            m_muted = muted;
            ++m_micRequest;
        };
        a.participantNames = [this] {
            QStringList names;
            for (const auto &p : m_remote)
                names << p.second;
            return names;
        };
        a.localeCode = m_deps.localeCode;
        a.get = m_deps.get;
        a.searchUsers = m_deps.searchUsers;
        a.sendCallInvite = [this](const QString &conversationId, const QString &roomName) {
            m_deps.realtime->sendCallInvite(conversationId, roomName);
        };
        // Left unset when the translator was given from outside, since `m_translator` is then
        // null.
        if (m_translator)
            a.setTranslationPair = [this](QString hear, QString speak) {
                return m_translator->setTranslationPair(std::move(hear), std::move(speak));
            };
        a.sendChat = [this](QString text) { return sendChatMessageAsync(std::move(text)); };
        a.text = [this](const QString &key, const QString &argument) { return text(key, argument); };
        a.requestAudioFocus = [this] {
            // A failed focus request is swallowed, so it can't disturb the assistant that asked.
            runDetached(voicecall::quietly(audioCall("requestAudioFocus")),
                        QStringLiteral("[InCallAssistant] focus"));
        };
        a.refresh = [this] { refresh(); };
        a.tempDir = m_deps.tempDir;
        m_assistant = std::make_unique<InCallAssistant>(std::move(a));
        m_deps.assistant = m_assistant.get();
    }
    // Gives the pointer a target in any case, so it is not null after construction.
    if (!m_deps.aiTwin)
        m_deps.aiTwin = &m_inertAiTwin;
    if (!m_deps.joinDialogs) {
        m_joinPrompts = std::make_unique<CallJoinPrompts>(m_deps.ownProfileName);
        m_deps.joinDialogs = m_joinPrompts.get();
    }
    // The line starts with the conversation and key the route brought; both may be nullopt.
    m_lineConversation = m_route.convId;
    m_lineKey = m_route.e2ee;

    m_packets.setAlive([this] { return alive(); });
    RecordingConsentController::Ports ports;
    ports.localIdentity = [this]() -> std::optional<QString> {
        if (LocalParticipant *l = m_room ? m_room->localParticipant() : nullptr)
            return l->identity();
        return std::nullopt;
    };
    ports.localName = [this]() -> std::optional<QString> {
        if (LocalParticipant *l = m_room ? m_room->localParticipant() : nullptr)
            return l->name();
        return std::nullopt;
    };
    ports.remoteParticipants = [this] {
        QList<RecordingConsentController::Person> out;
        if (m_room)
            for (RemoteParticipant *p : m_room->remoteParticipants())
                out << RecordingConsentController::Person{p->identity(), p->name()};
        return out;
    };
    ports.router = &m_packets;
    ports.startRecorder = [this](bool withAi) -> QCoro::Task<> {
        // The name is read when recording is started, not when the port is set up, so the request
        // goes to the room of that moment. `path` and `body` are locals of the coroutine and so
        // last through the wait for the post.
        const QString room = m_roomName.value_or(QString());
        const QString path =
            QStringLiteral("/voice/rooms/") + pathSegment(room) + QStringLiteral("/recorder/start");
        const Json body{{"withAi", withAi}};
        co_await m_deps.post(path, body);
    };
    ports.stopRecorder = [this]() -> QCoro::Task<> {
        const QString room = m_roomName.value_or(QString());
        const QString path =
            QStringLiteral("/voice/rooms/") + pathSegment(room) + QStringLiteral("/recorder/stop");
        const Json body = Json::object();
        co_await m_deps.post(path, body);
    };
    ports.notice = [this](const QString &text) {
        if (alive())
            emit notice(text);
    };
    ports.text = [this](const QString &key, const QString &argument) {
        return m_deps.text ? m_deps.text(key, argument) : key;
    };
    // Detached, as the port returns nothing that could be awaited.
    ports.hangUp = [this] { runDetached(hangUpAsync(false), QStringLiteral("[VoiceCall] consent")); };
    ports.clock = &clock();
    ports.alive = [this] { return alive(); };
    m_consent = std::make_unique<RecordingConsentController>(std::move(ports));
    connect(m_consent.get(), &RecordingConsentController::stateChanged, this, [this] {
        if (alive())
            keepRecordingWithLine();
    });
    // The view was built before the consent controller and so gets it only now. With a video port
    // from outside there is no view to tell.
    if (m_view)
        m_view->setConsent(m_consent.get());
}

// dispose() returns at once if the screen has already called it.
VoiceCallController::~VoiceCallController()
{
    dispose();
}

// Falls back to the shared clock; a given one lets the caller drive the timers and within().
Clock &VoiceCallController::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::instance();
}

// The view recomputes first, so whoever reads it on `changed` finds the new values. Once the
// controller is no longer mounted, calls have no effect.
void VoiceCallController::refresh()
{
    if (!mounted())
        return;
    if (m_view)
        m_view->update();
    emit changed();
}

// An empty callee in the route is treated like a missing one: then the creator's name is used, or
// an empty text if that is unknown too.
QString VoiceCallController::outgoingName() const
{
    if (m_route.callee && !m_route.callee->isEmpty())
        return shownName(*m_route.callee);
    return shownName(m_creatorName.value_or(QString()));
}

// The first non-empty one wins: the route's avatar, the callee's, then the creator's. With "" in
// the route and no callee avatar, the creator's is returned.
QString VoiceCallController::outgoingAvatar() const
{
    if (m_route.calleeAvatar && !m_route.calleeAvatar->isEmpty())
        return *m_route.calleeAvatar;
    if (m_calleeAvatar && !m_calleeAvatar->isEmpty())
        return *m_calleeAvatar;
    return m_creatorAvatar.value_or(QString());
}

// A public room with a known creator comes first. "Calling" needs an outgoing call whose route has
// no room: an outgoing call with a room given reads "connecting".
QString VoiceCallController::connectingStatus() const
{
    const auto text = [this](const QString &key, const QString &argument = {}) {
        return m_deps.text ? m_deps.text(key, argument) : key;
    };
    if (m_route.publicCode && m_creatorName && !m_creatorName->isEmpty())
        return text(QStringLiteral("voiceRoomWithCreator"), *m_creatorName);
    if (m_route.outgoing && !m_route.room)
        return text(QStringLiteral("voiceCalling"));
    return text(QStringLiteral("voiceConnecting"));
}

// Until the controller has a room name of its own, the call service's one stands in.
std::optional<QString> VoiceCallController::ourRoom() const
{
    return m_roomName ? m_roomName : m_deps.calls->roomName();
}

// Having a room is not enough: it exists while connecting and may remain after an error.
bool VoiceCallController::connected() const
{
    return m_room && !m_connecting && !m_errorText;
}

QVariantList VoiceCallController::lines() const
{
    QVariantList out;
    for (const auto &line : m_deps.calls->allLines())
        out << QVariantMap{{QStringLiteral("roomName"), line->roomName},
                           {QStringLiteral("calleeName"), line->calleeName.value_or(QString())},
                           {QStringLiteral("held"), line->isHeld},
                           {QStringLiteral("shown"), line->roomName == m_roomName}};
    return out;
}

// Waits at most `ms` for the task: true if it ended in time, false on timeout, and its own
// exception is rethrown. The task is not cancelled. With 5000 ms and a task of 7000 ms the caller
// gets false at 5000, and the task still runs its last 2000 with all its effects.
QCoro::Task<bool> VoiceCallController::within(QCoro::Task<> task, qint64 ms)
{
    // The controller may be destroyed during the wait, so after it `this` may be used only if
    // `self` is still set.
    QPointer<VoiceCallController> self(this);
    auto race = std::make_shared<Race>();
    // QCoro tasks start at once, so one that never suspends has finished the race here already and
    // needs no timer.
    runInto(std::move(task), race);
    if (!race->finished) {
        const Clock::TimerId timer = clock().schedule(ms, [race] { race->finish(true); });
        struct Awaiter
        {
            // A plain pointer is enough, because the shared one lives in this coroutine's frame
            // for as long as the wait lasts.
            Race *race;
            bool await_ready() const noexcept { return race->finished; }
            void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
            void await_resume() const noexcept {}
        };
        Awaiter ended{race.get()};
        co_await ended;
        // The task may end while the controller (and the clock it was given) is being torn
        // down; the timer's closure only holds the race, so leaving it is harmless then.
        if (self)
            clock().cancel(timer);
    }
    // From here on only the race is read, no member, so this is also valid when the controller is
    // gone.
    if (race->timedOut)
        co_return false;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return true;
}

// --- start and end ---------------------------------------------------------------------------

void VoiceCallController::start()
{
    // A second start would connect the signals twice and join again.
    if (m_started)
        return;
    m_started = true;
    m_startMs = clock().nowMs();
    // The room this screen shows is its own to end; the lines it does not show are ended
    // without it (CallLineEndings).
    QPointer<VoiceCallController> self(this);
    // The call service keeps this closure, so it holds a QPointer: after the controller's end, or
    // once it is no longer mounted, the answer is nullopt.
    m_deps.calls->setScreen(this, [self]() -> std::optional<QString> {
        return self && self->mounted() ? self->ourRoom() : std::nullopt;
    });
    CallRealtime *realtime = m_deps.realtime;
    // Each connection is kept in `m_subscriptions`, so that dispose() can cut it while the object
    // itself still lives.
    m_subscriptions << connect(realtime, &CallRealtime::callEnded, this,
                               &VoiceCallController::onCallEnded);
    m_calleeName = m_route.callee;
    m_subscriptions << connect(m_deps.calls, &CallStateService::activeRoomChanged, this,
                               &VoiceCallController::onActiveRoomChanged);
    // A held line ended without this screen (its end said elsewhere) leaves the line chips.
    m_subscriptions << connect(m_deps.calls, &CallStateService::callPresenceChanged, this,
                               &VoiceCallController::refresh);
    m_subscriptions << connect(realtime, &CallRealtime::aiTwinOffer, this,
                               &VoiceCallController::onAiTwinOffer);
    m_subscriptions << connect(realtime, &CallRealtime::aiTwinJoined, this,
                               &VoiceCallController::onAiTwinJoined);
    m_subscriptions << connect(realtime, &CallRealtime::aiTwinLeft, this,
                               &VoiceCallController::onAiTwinLeft);
    // dispose() clears the mark under the same condition; change both together.
    if (m_route.outgoing && !m_route.incoming && m_route.calleeId)
        m_deps.calls->markOutgoing(*m_route.calleeId, m_route.room);
    if (m_audioController)
        m_audioController->loadPeerVolume();
    if (m_view)
        m_view->hider().scheduleHide();
    // Comes last: the coroutine runs at once up to its first suspension, and by then the signals
    // are connected and the start time and callee name are set.
    runDetached(initCall(), QStringLiteral("[VoiceCall] _initCall"));
}

// Runs once, from the screen or the destructor. It first silences what could call back (signals,
// timers, watchdog, tones), then lets go of the room and the parts.
void VoiceCallController::dispose()
{
    if (m_disposed)
        return;
    // Left another way than by its own buttons (the router went elsewhere): the line goes on.
    if (!m_hangingUp)
        keepRecordingWithLine();
    // Set before the teardown, so that a dispose() reached from within it returns at once.
    m_disposed = true;
    m_deps.calls->clearScreen(this);
    for (const auto &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    // 0 means no timer is pending; the id is reset before the cancel, so it can't be cancelled
    // twice.
    if (m_ringTimer)
        clock().cancel(std::exchange(m_ringTimer, 0));
    cancelAutoHangUp();
    if (m_earlyEndedTimer)
        clock().cancel(std::exchange(m_earlyEndedTimer, 0));
    m_deps.audioPort->stopWatchdog();
    m_ringbackRunning = false;
    m_deps.tones->stop();
    if (m_route.outgoing && !m_route.incoming && m_route.calleeId)
        m_deps.calls->clearOutgoing(m_route.calleeId);
    m_deps.video->stopEffect();
    keepAwake(false);
    // The room stays connected in its line.
    detachRoom();
    // The router gets no room any more, as the room outlives this controller and stays with its
    // line.
    m_packets.setRoom(nullptr);
    m_deps.video->dispose();
    m_deps.chat->dispose();
    // Prompts given from outside belong to the caller and are not cancelled here.
    if (m_joinPrompts)
        m_joinPrompts->cancelAll();
    m_deps.assistant->release();
}

void VoiceCallController::resumed()
{
    // Skipped while there is no room or the joining is still under way.
    if (mounted() && m_room && !m_connecting)
        m_deps.audioPort->reactivate();
}

} // namespace orvel
