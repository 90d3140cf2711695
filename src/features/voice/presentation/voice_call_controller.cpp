#include "voice_call_controller.h"

#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"
#include "core/media/room_settings.h"
#include "core/services/call_state_service.h"
#include "core/utils/run_detached.h"
#include "features/voice/presentation/controllers/call_chat_session.h"
#include "core/utils/url_path.h"
#include "features/voice/presentation/audio/call_audio_controller.h"
#include "features/voice/presentation/views/call_view_state.h"
#include "core/utils/exception_text.h"

#include <QLoggingCategory>
#include <QUrl>
#include <coroutine>
#include <exception>

Q_LOGGING_CATEGORY(lcVoiceCall, "orvel.voicecall")

namespace orvel {

namespace {

const QString kAssistant = QStringLiteral("ai-assistant");
const QString kCallRecorder = QStringLiteral("meeting-recorder");
const QString kTranslator = QStringLiteral("voice-translator");

// Reconnect waits for attempts 1 to 8 (about 67 s in all).
constexpr qint64 kReconnectDelaysMs[] = {2000, 3000, 4000, 5000, 8000, 10000, 15000, 20000};
constexpr qint64 kMicRetryDelaysMs[] = {800, 2000, 4000};

bool isAi(const QString &identity)
{
    return identity == kAssistant || identity == kCallRecorder || identity == kTranslator;
}

QString yesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<QString> textArgument(const QVariantMap &arguments, const char *key)
{
    const QVariant v = arguments.value(QString::fromLatin1(key));
    if (v.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return v.toString();
}

// encodeURIComponent, for values written into a location by hand.
QString uriComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!*'()")));
}

// Who wins: a task or the clock.
struct Race
{
    bool finished = false;
    bool timedOut = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void finish(bool timeout)
    {
        if (finished)
            return;
        finished = true;
        timedOut = timeout;
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
};

QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (!race->finished)
            race->error = std::current_exception();
    }
    race->finish(false);
}

QCoro::Task<> dropResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// A request nobody waits for and whose failure does not matter.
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

VoiceCallController::VoiceCallController(Deps deps, VoiceCallRoute route, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_route(std::move(route))
{
    Q_ASSERT(m_deps.calls && m_deps.rooms && m_deps.realtime && m_deps.tones && m_deps.post);
    if (!m_deps.chat) {
        CallChatSession::Ports c;
        c.api = m_deps.roomChatApi;
        c.roomName = [this] { return m_roomName; };
        c.token = [this] { return m_token; };
        c.localName = [this]() -> std::optional<QString> {
            if (LocalParticipant *l = m_room ? m_room->localParticipant() : nullptr)
                return l->name();
            return std::nullopt;
        };
        c.localIdentity = [this]() -> std::optional<QString> {
            if (LocalParticipant *l = m_room ? m_room->localParticipant() : nullptr)
                return l->identity();
            return std::nullopt;
        };
        c.mounted = [this] { return mounted(); };
        c.hangingUp = [this] { return m_hangingUp; };
        c.text = [this](const QString &key) { return m_deps.text ? m_deps.text(key, QString()) : key; };
        m_chatSession = std::make_unique<CallChatSession>(std::move(c));
        connect(m_chatSession.get(), &CallChatSession::changed, this, &VoiceCallController::refresh);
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
            if (m_route.calleeAvatar && !m_route.calleeAvatar->isEmpty())
                return m_route.calleeAvatar;
            return m_calleeAvatar;
        };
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
        t.applyRemoteVolumes = [this] { m_deps.audioPort->applyRemoteVolumes(); };
        t.refresh = [this] {
            refresh();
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
        a.setMuted = [this](bool muted) { m_muted = muted; };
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
        if (m_translator)
            a.setTranslationPair = [this](QString hear, QString speak) {
                return m_translator->setTranslationPair(std::move(hear), std::move(speak));
            };
        a.sendChat = [this](QString text) { return sendChatMessageAsync(std::move(text)); };
        a.text = [this](const QString &key, const QString &argument) { return text(key, argument); };
        a.requestAudioFocus = [this] {
            runDetached(quietly(audioCall("requestAudioFocus")), QStringLiteral("[InCallAssistant] focus"));
        };
        a.refresh = [this] { refresh(); };
        a.tempDir = m_deps.tempDir;
        m_assistant = std::make_unique<InCallAssistant>(std::move(a));
        m_deps.assistant = m_assistant.get();
    }
    if (!m_deps.aiTwin)
        m_deps.aiTwin = &m_inertAiTwin;
    if (!m_deps.joinDialogs) {
        m_joinPrompts = std::make_unique<CallJoinPrompts>(m_deps.ownProfileName);
        m_deps.joinDialogs = m_joinPrompts.get();
    }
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
    ports.hangUp = [this] { runDetached(hangUpAsync(false), QStringLiteral("[VoiceCall] consent")); };
    ports.clock = &clock();
    ports.alive = [this] { return alive(); };
    m_consent = std::make_unique<RecordingConsentController>(std::move(ports));
    if (m_view)
        connect(m_consent.get(), &RecordingConsentController::stateChanged, m_view.get(),
                &CallViewState::update);
}

VoiceCallController::~VoiceCallController()
{
    dispose();
}

Clock &VoiceCallController::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::instance();
}

void VoiceCallController::refresh()
{
    if (!mounted())
        return;
    if (m_view)
        m_view->update();
    emit changed();
}

QString VoiceCallController::outgoingName() const
{
    if (m_route.callee && !m_route.callee->isEmpty())
        return *m_route.callee;
    return m_creatorName.value_or(QString());
}

QString VoiceCallController::outgoingAvatar() const
{
    if (m_route.calleeAvatar && !m_route.calleeAvatar->isEmpty())
        return *m_route.calleeAvatar;
    if (m_calleeAvatar && !m_calleeAvatar->isEmpty())
        return *m_calleeAvatar;
    return m_creatorAvatar.value_or(QString());
}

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

std::optional<QString> VoiceCallController::ourRoom() const
{
    return m_roomName ? m_roomName : m_deps.calls->roomName();
}

bool VoiceCallController::connected() const
{
    return m_room && !m_connecting && !m_errorText;
}

QStringList VoiceCallController::participantNames() const
{
    QStringList out;
    for (const auto &[identity, name] : m_remote)
        out << (name.isEmpty() ? identity : name);
    return out;
}

QStringList VoiceCallController::participantIdentities() const
{
    QStringList out;
    for (const auto &p : m_remote)
        out << p.first;
    return out;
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

QCoro::Task<bool> VoiceCallController::within(QCoro::Task<> task, qint64 ms)
{
    Clock &c = clock();
    auto race = std::make_shared<Race>();
    runInto(std::move(task), race);
    if (!race->finished) {
        const Clock::TimerId timer = c.schedule(ms, [race] { race->finish(true); });
        struct Awaiter
        {
            Race *race;
            bool await_ready() const noexcept { return race->finished; }
            void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
            void await_resume() const noexcept {}
        };
        co_await Awaiter{race.get()};
        c.cancel(timer);
    }
    if (race->timedOut)
        co_return false;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return true;
}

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

// --- set-up ----------------------------------------------------------------------------------

void VoiceCallController::start()
{
    if (m_started)
        return;
    m_started = true;
    m_startMs = clock().nowMs();
    CallRealtime *realtime = m_deps.realtime;
    m_subscriptions << connect(realtime, &CallRealtime::callEnded, this,
                               &VoiceCallController::onCallEnded);
    m_calleeName = m_route.callee;
    m_subscriptions << connect(m_deps.calls, &CallStateService::activeRoomChanged, this,
                               &VoiceCallController::onActiveRoomChanged);
    m_subscriptions << connect(realtime, &CallRealtime::aiTwinOffer, this,
                               &VoiceCallController::onAiTwinOffer);
    m_subscriptions << connect(realtime, &CallRealtime::aiTwinJoined, this,
                               &VoiceCallController::onAiTwinJoined);
    m_subscriptions << connect(realtime, &CallRealtime::aiTwinLeft, this,
                               &VoiceCallController::onAiTwinLeft);
    if (m_route.outgoing && !m_route.incoming && m_route.calleeId)
        m_deps.calls->markOutgoing(*m_route.calleeId, m_route.room);
    if (m_audioController)
        m_audioController->loadPeerVolume();
    if (m_view)
        m_view->hider().scheduleHide();
    runDetached(initCall(), QStringLiteral("[VoiceCall] _initCall"));
}

QCoro::Task<> VoiceCallController::initCall()
{
    QPointer<VoiceCallController> self(this);
    CallStateService &calls = *m_deps.calls;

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
            if (m_route.room != room) {
                if (mounted() && m_deps.navigation.replace) {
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

    if (calls.isBackgroundConnecting()) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] waiting for background connect...";
        QCoro::Task<> waiting = dropResult(calls.waitForBackgroundConnect());
        QCoro::Task<bool> capped = within(std::move(waiting), kBackgroundWaitMs);
        co_await std::move(capped);
        if (!self || m_hangingUp)
            co_return;
    }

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
    if (m_route.incoming) {
        try {
            QCoro::Task<> restoring = m_deps.audioPort->restoreAfterSystemCall();
            co_await std::move(restoring);
        } catch (const std::exception &) {
        }
        if (!self || m_hangingUp)
            co_return;
    }
    if (m_route.incoming && m_lineConversation && m_roomName &&
        !calls.didSelfAnswer(*m_roomName)) {
        calls.markSelfAnswered(*m_roomName);
        m_deps.realtime->sendCallAnswered(*m_lineConversation, *m_roomName);
    }
    m_settingUp = false;
    refresh();
    keepAwake(true);
}

void VoiceCallController::takeOver(const std::shared_ptr<CallLine> &line)
{
    m_roomName = line->roomName;
    m_token = line->token;
    // The line shown is this one: its conversation and key count from now on.
    if (line->conversationId)
        m_lineConversation = line->conversationId;
    if (line->e2eeKey)
        m_lineKey = line->e2eeKey;
    m_deps.chat->selectLine(line->roomName, line->token);
    m_connecting = false;
    attachRoom(line->room);
    refreshParticipants();
    for (const auto &p : m_remote)
        if (p.first == kCallRecorder)
            m_consent->markTranscriptionActive();
    refresh();
}

void VoiceCallController::attachRoom(const std::shared_ptr<MediaRoom> &room)
{
    detachRoom();
    m_room = room;
    m_packets.setRoom(room);
    if (!room)
        return;
    m_roomChanged =
        connect(room.get(), &MediaRoom::changed, this, &VoiceCallController::onRoomChanged);
    m_listener = room->createListener();
    connect(m_listener.get(), &RoomListener::event, this, &VoiceCallController::onRoomEvent);
    m_deps.audioPort->startWatchdog();
}

void VoiceCallController::detachRoom()
{
    m_listener.reset();
    disconnect(m_roomChanged);
}

void VoiceCallController::refreshParticipants()
{
    m_remote.clear();
    if (m_room)
        for (RemoteParticipant *p : m_room->remoteParticipants())
            m_remote << qMakePair(p->identity(), p->name());
}

QCoro::Task<> VoiceCallController::subscribeMissingTracks()
{
    std::shared_ptr<MediaRoom> room = m_room;
    if (!room)
        co_return;
    QList<QPair<QPointer<RemoteTrackPublication>, QString>> wanted;
    for (RemoteParticipant *p : room->remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications())
            if (pub->kind() != TrackKind::Data && (!pub->isSubscribed() || !pub->track()))
                wanted << qMakePair(QPointer<RemoteTrackPublication>(pub), p->identity());
    for (const auto &[pub, identity] : wanted) {
        QCoro::Task<> subscribing = subscribeQuietly(pub, identity);
        co_await std::move(subscribing);
    }
}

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
            if (p->identity() == kTranslator) {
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

// --- connecting ------------------------------------------------------------------------------

QCoro::Task<> VoiceCallController::connectRoom()
{
    QPointer<VoiceCallController> self(this);
    CallStateService &calls = *m_deps.calls;
    qCDebug(lcVoiceCall).noquote()
        << "[VoiceCall] _connect() called, isIncoming=" + yesNo(m_route.incoming) +
               ", room=" + m_route.room.value_or(QStringLiteral("null")) +
               ", calleeName=" + m_route.callee.value_or(QStringLiteral("null")) +
               ", calleeAvatar=" + m_route.calleeAvatar.value_or(QStringLiteral("null")) +
               ", calleeId=" + m_route.calleeId.value_or(QStringLiteral("null"));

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

    if (!m_route.calleeAvatar || m_route.calleeAvatar->isEmpty())
        runDetached(loadCalleeAvatar(), QStringLiteral("[VoiceCall] callee avatar"));
    runDetached(loadMyAvatar(), QStringLiteral("[VoiceCall] own avatar"));

    if (m_route.incoming) {
        qCDebug(lcVoiceCall).noquote()
            << "[AudDbg] incoming setup START room=" + m_route.room.value_or(QString());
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
        for (const char *step : {"requestAudioFocus", "speakerOff", "earpiece"}) {
            QCoro::Task<> call = quietly(audioCall(step));
            co_await std::move(call);
            if (!self)
                co_return;
        }
        if (m_hangingUp)
            co_return;
    }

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
        m_roomName = stringAt(*answer, "roomName");
        if (!m_roomName)
            m_roomName = m_route.room;
        if (!m_roomName)
            m_roomName = QStringLiteral("room-") + QString::number(clock().nowMs());
        const QString roomName = *m_roomName;
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] API join OK, roomName=" + roomName +
                                              ", e2ee=" + yesNo(m_route.e2ee.has_value());

        if (m_route.outgoing && !m_route.room && m_lineConversation) {
            m_deps.realtime->sendCallInvite(*m_lineConversation, roomName);
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] outgoing call_invite sent for room=" +
                                                  roomName + " conv=" + *m_lineConversation;
        }

        if (!m_lineKey)
            m_lineKey = calls.e2eeKey();
        const std::optional<QString> key = m_lineKey;
        room = m_deps.rooms->createRoom(callRoomOptions(key));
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
            QCoro::Task<> leaving = quietly(room->disconnectRoom());
            co_await std::move(leaving);
            co_return;
        }
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] LiveKit connected, state=" +
                   QString::number(int(room->connectionState())) + ", relayOnly=" + yesNo(relayOnly);

        m_deps.chat->selectLine(roomName, *token);
        QStringList present;
        for (RemoteParticipant *p : room->remoteParticipants()) {
            QStringList pubs;
            for (RemoteTrackPublication *pub : p->trackPublications())
                if (pub->kind() == TrackKind::Audio)
                    pubs << pub->sid() + QStringLiteral("(subscribed=") +
                                yesNo(pub->isSubscribed()) + QStringLiteral(", muted=") +
                                yesNo(pub->isMuted()) + u')';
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

        calls.setRoom(room, roomName, m_lineConversation, key, *token, m_route.callee);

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

        bool othersThanAssistant = false;
        for (const auto &p : m_remote) {
            if (p.first == kCallRecorder)
                m_consent->adoptRunningRecording();
            if (p.first != kAssistant)
                othersThanAssistant = true;
        }
        if (othersThanAssistant)
            stopRingback();

        try {
            QCoro::Task<bool> focus = within(audioCall("requestAudioFocus"), 8000);
            co_await std::move(focus);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        try {
            QCoro::Task<bool> mic = within(micOn(true), 8000);
            if (!co_await std::move(mic))
                throw MediaError(QStringLiteral("timed out"));
        } catch (const std::exception &e) {
            if (self)
                qCDebug(lcVoiceCall).noquote()
                    << "[AudDbg] setMicrophoneEnabled FAILED: " + exceptionText(e);
        }
        if (!self)
            co_return;
        m_settingUp = false;
        m_connecting = false;
        refresh();
        keepAwake(true);
        m_deps.audioPort->forceEarpiece();
        runDetached(retryMicEnable(), QStringLiteral("[VoiceCall] _retryMicEnable"));
    } catch (const std::exception &e) {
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
    QCoro::Task<std::optional<QString>> asking = m_deps.joinDialogs->joinRoom(info);
    const std::optional<QString> password = co_await std::move(asking);
    if (!self)
        co_return std::nullopt;
    if (!password || !mounted()) {
        leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_navigateBack"));
        co_return std::nullopt;
    }
    m_joinPassword = *password;
    Json body = Json::object();
    if (!password->isEmpty())
        body["password"] = toStd(*password);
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
    QCoro::Task<Json> joiningAsGuest = m_deps.plainPost(
        QStringLiteral("/voice/rooms/public/") + code + QStringLiteral("/join"), guest);
    Json guestAnswer = co_await std::move(joiningAsGuest);
    if (self) {
        m_joinMode = JoinMode::PublicGuest;
        m_guestName = *name;
    }
    co_return guestAnswer;
}

QCoro::Task<> VoiceCallController::retryMicEnable()
{
    QPointer<VoiceCallController> self(this);
    for (qint64 delay : kMicRetryDelaysMs) {
        co_await clock().sleep(delay, this);
        if (!self || !alive())
            co_return;
        if (m_muted)
            continue;
        QCoro::Task<> focus = quietly(audioCall("requestAudioFocus"));
        co_await std::move(focus);
        if (!self || !alive())
            co_return;
        if (m_muted)
            continue;
        QCoro::Task<> mic = quietly(micOn(true));
        co_await std::move(mic);
        if (!self)
            co_return;
    }
}

// --- room events -----------------------------------------------------------------------------

void VoiceCallController::onRoomChanged()
{
    if (!mounted() || !m_room)
        return;
    if (m_room->connectionState() != ConnectionState::Disconnected) {
        refreshParticipants();
        refresh();
        for (const auto &p : m_remote)
            if (!isAi(p.first))
                m_personJoined = true;
        if (m_calling)
            for (const auto &p : m_remote)
                if (p.first != kAssistant) {
                    stopRingback();
                    break;
                }
        if (!m_remote.isEmpty() || m_connecting || m_calling || m_reconnecting ||
            m_manualReconnect || !m_personJoined) {
            cancelAutoHangUp();
            return;
        }
        if (m_autoHangUp)
            return;
        QPointer<VoiceCallController> self(this);
        m_autoHangUp = clock().schedule(kAutoHangUpMs, [self] {
            if (!self)
                return;
            self->m_autoHangUp = 0;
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
            runDetached(quietly(micOn(!m_muted)), QStringLiteral("[VoiceCall] reconnected"));
            runDetached(quietly(audioCall("requestAudioFocus")), QStringLiteral("[VoiceCall] focus"));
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
                                          " _aiTwinActive=" + yesNo(m_aiTwinActive);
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
    if (alive() && !m_manualReconnect && !m_connecting && !m_errorText) {
        m_reconnecting = false;
        refresh();
        runDetached(startManualReconnect(), QStringLiteral("[VoiceCall] reconnect"));
    }
}

QCoro::Task<> VoiceCallController::onParticipantConnected(QString identity, QString name)
{
    Q_UNUSED(name);
    if (identity != kAssistant)
        stopRingback();
    runDetached(fetchParticipantAvatar(identity), QStringLiteral("[VoiceCall] avatar"));
    // The consent step waits 2 s and re-checks the screen itself.
    m_consent->participantJoined(identity);
    if (identity == kTranslator && m_deps.translator->wantedTrack())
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
               " sid=" + pub->sid() + " muted=" + yesNo(pub->isMuted());
    if (e.identity == kTranslator) {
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
    const QSet<QString> now(speakers.begin(), speakers.end());
    if (now != m_speaking) {
        m_speaking = now;
        refresh();
    }
    if (!m_room)
        return;
    bool silentFound = false;
    for (const QString &identity : speakers) {
        if (identity == kTranslator)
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
            if (pub->isSubscribed() && pub->track()) {
                ++subscribed;
                if (!pub->isMuted())
                    playable = true;
            }
        }
        if (playable)
            continue;
        silentFound = true;
        if (!m_silentSpeakers.contains(identity)) {
            m_silentSpeakers.insert(identity);
            qCDebug(lcVoiceCall).noquote()
                << "[AudioDiag] peer " + identity + " speaking but no playable audio track — pubs=" +
                       QString::number(audio) + " subscribed=" + QString::number(subscribed);
            m_deps.audioPort->logDiagnostics(QStringLiteral("speaker-no-audio"));
        }
    }
    if (silentFound)
        m_deps.audioPort->maybeAutoRecover();
}

// --- avatars ---------------------------------------------------------------------------------

QCoro::Task<> VoiceCallController::fetchParticipantAvatar(QString identity)
{
    if (m_avatars.contains(identity) || isAi(identity) || !m_deps.get)
        co_return;
    QPointer<VoiceCallController> self(this);
    const QString userId = identity.section(u'#', 0, 0);
    try {
        QCoro::Task<Json> fetching =
            m_deps.get(QStringLiteral("/profile/") + pathSegment(userId));
        const Json answer = co_await std::move(fetching);
        if (!self)
            co_return;
        const std::optional<QString> url = stringAt(answer, "avatarUrl");
        if (url && !url->isEmpty() && mounted()) {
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
                    break;
                }
            }
        } catch (const std::exception &e) {
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] Error getting conversation: " + exceptionText(e);
        }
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
        const std::optional<QString> url = stringAt(answer, "avatarUrl");
        if (url && !url->isEmpty() && mounted()) {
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
    if (m_myAvatar)
        return m_myAvatar;
    if (m_deps.ownProfileAvatar)
        if (auto url = m_deps.ownProfileAvatar(); url && !url->isEmpty())
            m_myAvatar = url;
    return m_myAvatar;
}

QCoro::Task<> VoiceCallController::loadMyAvatar()
{
    if (myAvatarUrl() || !m_deps.get)
        co_return;
    QPointer<VoiceCallController> self(this);
    try {
        QCoro::Task<Json> fetching = m_deps.get(QStringLiteral("/profile"));
        const Json answer = co_await std::move(fetching);
        if (!self)
            co_return;
        const std::optional<QString> url = stringAt(answer, "avatarUrl");
        if (url && !url->isEmpty() && mounted()) {
            m_myAvatar = url;
            refresh();
        }
    } catch (const std::exception &) {
    }
}

// --- realtime events -------------------------------------------------------------------------

void VoiceCallController::onCallEnded(const QString &roomName)
{
    if (!alive())
        return;
    const qint64 seconds = (clock().nowMs() - m_startMs) / 1000;
    if (seconds < kEarlyCallEndedMs / 1000) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] Ignoring early call_ended (" +
                                              QString::number(seconds) + "s after init)";
        return;
    }
    if (roomName == ourRoom())
        runDetached(hangUpAsync(false), QStringLiteral("[VoiceCall] call_ended"));
}

void VoiceCallController::callKitEvent(const QString &name)
{
    if (!alive() || name.isEmpty())
        return;
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] CallKit event: " + name + ", _aiTwinActive=" +
                                          yesNo(m_aiTwinActive) + ", _settingUp=" +
                                          yesNo(m_settingUp);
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

void VoiceCallController::onActiveRoomChanged(const QString &roomName)
{
    if (!alive() || roomName.isEmpty())
        return;
    if (roomName != m_roomName)
        if (const auto active = m_deps.calls->activeLine())
            switchToLine(active);
}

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
    m_aiTwinOfferShown = true;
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
    const QString room = *std::exchange(m_aiTwinOffer, std::nullopt);
    if (!mounted())
        return;
    qCDebug(lcVoiceCall).noquote() << "[AI_TWIN] offer answered: " + yesNo(accepted);
    if (accepted) {
        m_deps.realtime->acceptAiTwinOffer(room);
    } else {
        m_deps.realtime->declineAiTwinOffer(room);
        m_aiTwinOfferShown = false;
    }
    refresh();
}

void VoiceCallController::copyRoomLink()
{
    const QString code = m_route.publicCode && !m_route.publicCode->isEmpty() ? *m_route.publicCode
                         : m_roomName && !m_roomName->isEmpty()              ? *m_roomName
                                                                              : QString();
    if (code.isEmpty() || !isSafePathSegment(code))
        return;
    const QString base = m_deps.primaryBase ? m_deps.primaryBase() : QString();
    const QString link = base + QStringLiteral("/room/") + pathSegment(code);
    if (m_deps.copyText)
        m_deps.copyText(link);
    if (alive())
        emit timedNotice(text(QStringLiteral("voiceLinkCopied")), 2000, false);
}

void VoiceCallController::addParticipant()
{
    std::optional<QString> room = m_roomName;
    if (!room || room->isEmpty())
        room = m_deps.calls->roomName();
    if (!room || room->isEmpty() || !mounted())
        return;
    m_searchGeneration++;
    m_userResults.clear();
    m_userSearchLoading = false;
    refresh();
    emit addParticipantRequested();
}

void VoiceCallController::searchUsers(const QString &text)
{
    const QString query = text.trimmed();
    const int generation = ++m_searchGeneration;
    if (query.size() < 2) {
        m_userResults.clear();
        refresh();
        return;
    }
    m_userSearchLoading = true;
    refresh();
    runDetached(searchUsersAsync(query, generation), QStringLiteral("[VoiceCall] user search"));
}

QCoro::Task<> VoiceCallController::searchUsersAsync(QString query, int generation)
{
    QPointer<VoiceCallController> self(this);
    Json answer;
    bool ok = false;
    try {
        if (!m_deps.searchUsers)
            throw std::runtime_error("no user search");
        QCoro::Task<Json> searching = m_deps.searchUsers(query);
        answer = co_await std::move(searching);
        ok = true;
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] user search failed: " + QString::fromUtf8(e.what());
    }
    // A newer query owns the sheet now: its answer decides what is shown.
    if (!self || !mounted() || generation != m_searchGeneration)
        co_return;
    if (ok) {
        QVariantList rows;
        const Json &list = answer.is_array() ? answer
                           : answer.is_object() && answer.contains("users") ? answer.at("users")
                                                                             : Json::array();
        if (list.is_array()) {
            for (const Json &u : list) {
                const std::optional<QString> id = stringAt(u, "id");
                if (!id || id->isEmpty())
                    continue;
                const QString email = stringAt(u, "email").value_or(QString());
                const QString username = stringAt(u, "username").value_or(QString());
                QStringList parts;
                for (const char *key : {"firstName", "lastName"})
                    if (const auto part = stringAt(u, key); part && !part->isEmpty())
                        parts << *part;
                const QString name = parts.join(u' ');
                rows << QVariantMap{{QStringLiteral("id"), *id},
                                    {QStringLiteral("title"), name.isEmpty() ? email : name},
                                    {QStringLiteral("subtitle"),
                                     username.isEmpty() ? QString() : u'@' + username},
                                    {QStringLiteral("username"), username},
                                    {QStringLiteral("email"), email}};
            }
        }
        m_userResults = rows;
    }
    m_userSearchLoading = false;
    refresh();
}

void VoiceCallController::inviteUser(int row)
{
    if (row < 0 || row >= m_userResults.size())
        return;
    runDetached(inviteUserAsync(m_userResults.at(row).toMap()), QStringLiteral("[VoiceCall] invite"));
}

QCoro::Task<> VoiceCallController::inviteUserAsync(QVariantMap user)
{
    std::optional<QString> room = m_roomName;
    if (!room || room->isEmpty())
        room = m_deps.calls->roomName();
    if (!room || room->isEmpty() || !mounted())
        co_return;
    std::optional<QString> conversation = m_lineConversation;
    if (!conversation || conversation->isEmpty())
        conversation = m_deps.calls->conversationId();
    QPointer<VoiceCallController> self(this);
    const QString roomName = *room;
    try {
        QCoro::Task<Json> joining = m_deps.post(
            QStringLiteral("/voice/rooms/") + pathSegment(roomName) + QStringLiteral("/join"),
            Json::object());
        co_await std::move(joining);
    } catch (const std::exception &e) {
        if (self && mounted()) {
            const QString reason = m_deps.describeError ? m_deps.describeError(e)
                                                        : QString::fromUtf8(e.what());
            emit toast(text(QStringLiteral("errorWithMessage"), reason), 4000, true);
        }
        co_return;
    }
    if (!self)
        co_return;
    m_deps.realtime->sendParticipantInvite(conversation.value_or(QString()), roomName,
                                           user.value(QStringLiteral("id")).toString());
    if (!mounted())
        co_return;
    const QString username = user.value(QStringLiteral("username")).toString();
    const QString recipient =
        username.isEmpty() ? user.value(QStringLiteral("email")).toString() : u'@' + username;
    emit toast(text(QStringLiteral("voiceInvitationSent"), recipient), 4000, false);
}

void VoiceCallController::onAiTwinJoined(const Json &payload)
{
    if (!alive())
        return;
    const QString joined = stringAt(payload, "roomName").value_or(QString());
    const std::optional<QString> ours = ourRoom();
    qCDebug(lcVoiceCall).noquote() << "[AI_TWIN] call_ai_twin_joined received: joined=" + joined +
                                          " ours=" + ours.value_or(QStringLiteral("null")) +
                                          " match=" + yesNo(joined == ours);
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

// --- reconnect -------------------------------------------------------------------------------

QCoro::Task<> VoiceCallController::startManualReconnect()
{
    if (m_manualReconnect || m_hangingUp || !mounted())
        co_return;
    if (m_aiTwinActive) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _startManualReconnect BLOCKED — AI twin active";
        co_return;
    }
    QPointer<VoiceCallController> self(this);
    if (m_roomName) {
        m_manualReconnect = true;
        m_reconnecting = true;
        refresh();
        runDetached(playReconnectBeep(), QStringLiteral("[VoiceCall] beep"));
        while (m_attempts < kMaxReconnects && mounted() && !m_hangingUp) {
            const qint64 delay = kReconnectDelaysMs[m_attempts];
            ++m_attempts;
            co_await clock().sleep(delay, this);
            if (!self)
                co_return;
            if (!alive())
                break;
            bool ok = false;
            try {
                QCoro::Task<QString> rejoining = rejoinToken();
                const QString token = co_await std::move(rejoining);
                if (!self)
                    co_return;
                m_token = token;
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
                if (!m_muted)
                    runDetached(quietly(micOn(true)), QStringLiteral("[VoiceCall] mic"));
                if (m_deps.video->cameraOn() && m_room && m_room->localParticipant())
                    runDetached(quietly(m_room->localParticipant()->setCameraEnabled(true)),
                                QStringLiteral("[VoiceCall] camera"));
                runDetached(quietly(audioCall("requestAudioFocus")), QStringLiteral("[VoiceCall] focus"));
                m_deps.audioPort->forceEarpiece();
                m_manualReconnect = false;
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
        if (!mounted() || m_hangingUp)
            co_return;
    }
    m_deps.calls->notifyEnded();
    leaveScreen(QStringLiteral("/dashboard/assistant"), QStringLiteral("_navigateBack"));
}

QCoro::Task<QString> VoiceCallController::rejoinToken()
{
    const QString room = m_roomName.value_or(QString());
    Json body = Json::object();
    QCoro::Task<Json> request = [&]() -> QCoro::Task<Json> {
        // Join again the way the room was joined: a guest cannot use the members' join.
        if (m_joinMode == JoinMode::Member || !m_route.publicCode) {
            return m_deps.post(QStringLiteral("/voice/rooms/") + pathSegment(room) +
                                   QStringLiteral("/join"),
                               body);
        }
        const QString code = pathSegment(*m_route.publicCode);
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
    if (!token)
        throw std::runtime_error("the join answer has no token");
    co_return *token;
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
    runDetached(quietly(audioCall("requestAudioFocus")), QStringLiteral("[VoiceCall] focus"));
    if (mounted()) {
        m_calling = false;
        refresh();
    }
}

// --- lines -----------------------------------------------------------------------------------

void VoiceCallController::switchLine(const QString &roomName)
{
    runDetached(switchLineAsync(roomName), QStringLiteral("[VoiceCall] switch line"));
}

QCoro::Task<> VoiceCallController::switchLineAsync(QString roomName)
{
    if (roomName == m_roomName)
        co_return;
    QPointer<VoiceCallController> self(this);
    CallStateService *calls = m_deps.calls;
    for (const auto &line : calls->allLines())
        if (line->roomName == m_roomName)
            line->mutedBeforeHold = m_muted;
    QCoro::Task<> switching = calls->holdAndSwitch(roomName);
    co_await std::move(switching);
    if (!self || m_hangingUp)
        co_return;
    if (const auto active = calls->activeLine(); active && active->roomName != m_roomName)
        switchToLine(active);
}

void VoiceCallController::switchToLine(const std::shared_ptr<CallLine> &line)
{
    for (const auto &l : m_deps.calls->allLines())
        if (l->roomName == m_roomName)
            l->mutedBeforeHold = m_muted;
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
    m_muted = line->mutedBeforeHold;
    m_connecting = false;
    m_errorText.reset();
    m_calling = false;
    m_reconnecting = false;
    m_manualReconnect = false;
    m_consent->clearForLineSwitch();
    for (const auto &p : m_remote)
        if (p.first == kCallRecorder)
            m_consent->markTranscriptionActive();
    if (m_deps.assistant->running())
        m_deps.assistant->stopNow();
    attachRoom(line->room);
    m_deps.video->lineSwitched();
    runDetached(subscribeMissingTracks(), QStringLiteral("[VoiceCall] subscribe"));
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

void VoiceCallController::toggleRecording()
{
    m_consent->toggleRecordingWithConsent(false);
}

bool VoiceCallController::assistantActive() const
{
    return m_deps.assistant && m_deps.assistant->running();
}

bool VoiceCallController::assistantSpeaking() const
{
    return m_assistant && m_assistant->speaking();
}

bool VoiceCallController::translationOn() const
{
    return m_translator && m_translator->translationOn();
}

bool VoiceCallController::translationActive() const
{
    return m_translator && m_translator->translationActive();
}

QString VoiceCallController::listeningLanguage() const
{
    return m_translator ? m_translator->listeningLanguage() : QString();
}

void VoiceCallController::showLangPicker()
{
    if (!m_languages || !mounted())
        return;
    m_languages->reset();
    emit langPickerRequested();
}

void VoiceCallController::startAssistant()
{
    if (m_assistant && !m_assistant->running() && m_room)
        runDetached(m_assistant->start(), QStringLiteral("[InCallAssistant] start"));
}

void VoiceCallController::stopAssistant()
{
    if (m_deps.assistant->running())
        runDetached(m_deps.assistant->stop(), QStringLiteral("[InCallAssistant] stop"));
}

void VoiceCallController::toggleMute()
{
    runDetached(toggleMuteAsync(), QStringLiteral("[VoiceCall] mute"));
}

QCoro::Task<> VoiceCallController::toggleMuteAsync()
{
    QPointer<VoiceCallController> self(this);
    const bool next = !m_muted;
    try {
        // The flag follows the room: it changes once the microphone switch took effect.
        co_await micOn(!next);
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] mute error (ignored): " + exceptionText(e);
        co_return;
    }
    if (!self)
        co_return;
    m_muted = next;
    refresh();
}

void VoiceCallController::leaveScreen(const QString &fallback, const QString &tag)
{
    if (m_hangingUp || !mounted())
        return;
    m_hangingUp = true;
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

QCoro::Task<> VoiceCallController::hangUpAsync(bool userInitiated)
{
    if (m_hangUpGuard && !userInitiated)
        co_return;
    if (m_aiTwinActive && !userInitiated) {
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] _hangUp() BLOCKED — AI twin active, not user-initiated";
        co_return;
    }
    m_hangUpGuard = true;
    qCDebug(lcVoiceCall).noquote()
        << "[VoiceCall] _hangUp() called, _room=" + yesNo(bool(m_room)) +
               ", _roomName=" + m_roomName.value_or(QStringLiteral("null")) +
               ", lines=" + QString::number(m_deps.calls->lineCount()) +
               ", _aiTwinActive=" + yesNo(m_aiTwinActive) + ", userInitiated=" + yesNo(userInitiated);
    QPointer<VoiceCallController> self(this);
    try {
        QCoro::Task<bool> inner = within(hangUpInner(), kHangUpCapMs);
        if (!co_await std::move(inner))
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _hangUp TIMEOUT — forcing navigation";
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] _hangUp error: " + exceptionText(e);
    }
    if (!self || !mounted())
        co_return;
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

QCoro::Task<> VoiceCallController::leaveAudio()
{
    QPointer<VoiceCallController> self(this);
    QPointer<CallAudioChannel> channel(m_deps.audio);
    const auto endSystemCalls = m_deps.endSystemCalls;
    QCoro::Task<> abandon = quietly(callAudio(channel, QStringLiteral("abandonAudioFocus")));
    co_await std::move(abandon);
    QCoro::Task<> deactivate = quietly(callAudio(channel, QStringLiteral("deactivateAudioSession")));
    co_await std::move(deactivate);
    if (endSystemCalls) {
        QCoro::Task<> ending = quietly(endSystemCalls());
        co_await std::move(ending);
    }
    Q_UNUSED(self);
}

void VoiceCallController::reportCallEnded(const QString &conversationId, const QString &roomName)
{
    qCDebug(lcVoiceCall).noquote()
        << "[VoiceCall] sendCallEnded convId=" + conversationId + ", rName=" + roomName;
    m_deps.realtime->sendCallEnded(conversationId, roomName);
    const Json body{{"conversationId", toStd(conversationId)}, {"roomName", toStd(roomName)}};
    runDetached(quietly(m_deps.post(QStringLiteral("/messenger/call-ended"), body)),
                QStringLiteral("[VoiceCall] call-ended"));
    qCDebug(lcVoiceCall).noquote() << "[VoiceCall] sendCallEnded sent (socket+http)";
}

QCoro::Task<> VoiceCallController::disconnectCapped(std::shared_ptr<MediaRoom> room)
{
    try {
        QCoro::Task<bool> leaving = within(room->disconnectRoom(), kDisconnectCapMs);
        if (!co_await std::move(leaving))
            qCDebug(lcVoiceCall).noquote()
                << "[VoiceCall] room.disconnect() timed out — proceeding anyway";
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] room.disconnect() error (ignored): " + exceptionText(e);
    }
}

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
        QCoro::Task<> stopping = quietly(m_deps.assistant->stop());
        co_await std::move(stopping);
        if (!self || !service)
            co_return;
    }
    QCoro::Task<> consent = quietly(m_consent->hangUpStep());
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

    const std::optional<QString> conversation =
        m_lineConversation ? m_lineConversation : service->conversationId();
    const std::optional<QString> roomName = m_roomName ? m_roomName : service->roomName();
    if (roomName && m_callEndedRooms.contains(*roomName)) {
        qCDebug(lcVoiceCall).noquote()
            << "[VoiceCall] sendCallEnded skipped — already sent for this screen";
    } else if (conversation && roomName) {
        m_callEndedRooms.insert(*roomName);
        reportCallEnded(*conversation, *roomName);
    }

    detachRoom();
    const std::shared_ptr<MediaRoom> room = std::exchange(m_room, {});
    m_packets.setRoom(nullptr);
    m_token.clear();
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
        runDetached(quietly(m_deps.post(QStringLiteral("/messenger/call-ended"), body)),
                    QStringLiteral("[VoiceCall] call-ended"));
    }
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

// --- disposal --------------------------------------------------------------------------------

void VoiceCallController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    for (const auto &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    if (m_ringTimer)
        clock().cancel(std::exchange(m_ringTimer, 0));
    cancelAutoHangUp();
    m_deps.audioPort->stopWatchdog();
    m_ringbackRunning = false;
    m_deps.tones->stop();
    if (m_route.outgoing && !m_route.incoming && m_route.calleeId)
        m_deps.calls->clearOutgoing(m_route.calleeId);
    m_deps.video->stopEffect();
    keepAwake(false);
    // The room stays connected in its line.
    detachRoom();
    m_packets.setRoom(nullptr);
    m_deps.video->dispose();
    m_deps.chat->dispose();
    if (m_joinPrompts)
        m_joinPrompts->cancelAll();
    m_deps.assistant->release();
}

RoomChatController *VoiceCallController::chat() const
{
    return m_chatSession ? m_chatSession->current() : nullptr;
}

bool VoiceCallController::chatOpen() const
{
    const RoomChatController *c = chat();
    return c && c->isOpen();
}

int VoiceCallController::chatUnread() const
{
    const RoomChatController *c = chat();
    return c ? c->unread() : 0;
}

void VoiceCallController::toggleChat()
{
    if (m_chatSession)
        m_chatSession->toggle();
}

void VoiceCallController::sendChatMessage(const QString &text)
{
    if (m_chatSession && mounted())
        runDetached(m_chatSession->sendDetached(text), QStringLiteral("[VoiceCall] chat send"));
}

void VoiceCallController::retryChatMessage(const QString &clientMsgId)
{
    if (m_chatSession && mounted())
        m_chatSession->retry(clientMsgId);
}

QCoro::Task<bool> VoiceCallController::sendChatMessageAsync(QString text)
{
    if (!m_chatSession || !mounted())
        co_return false;
    co_return co_await m_chatSession->send(std::move(text));
}

void VoiceCallController::resumed()
{
    if (mounted() && m_room && !m_connecting)
        m_deps.audioPort->reactivate();
}

} // namespace orvel
