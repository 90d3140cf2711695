// One call participant in its own process for tests: joins rooms of the loopback media hub
// with the client's own room, packet router and consent controller, and talks JSON lines.
// In (stdin): {"cmd":"join","base":url,"bearer":token,"room":name,"toneHz"?:n,"key"?:text},
// {"cmd":"mic","on":bool}, {"cmd":"send","payload":object,"to"?:[identity]},
// {"cmd":"audio","hz":n}, {"cmd":"bytes","identity":id}, {"cmd":"record"},
// {"cmd":"respond","accepted":bool}, {"cmd":"camera","on":bool}, {"cmd":"share","on":bool},
// {"cmd":"leave"}, {"cmd":"quit"}.
// Options: --pattern-camera[=blue] gives it a camera showing a moving 320 x 180 pattern (blue
// 0-255 tells peers apart), --pattern-screen a screen to share showing a moving desktop picture;
// without them the camera and the share commands fail for want of a device.
// Out (stdout): {"event":"done","cmd"} or {"event":"error","cmd","message"} for each command;
// room events: "connected" {"identity","participants"}, "participantJoined"/"participantLeft" {"identity"},
// "trackPublished" {"identity","sid","kind"}, "trackMuted"/"trackUnmuted" {"identity","sid"},
// "data" {"from" (null for the service),"payload" (text)}, "disconnected"; "audio" {"bytes",
// "share" (of the tone in the last 400 ms played)}, "bytes" {"identity","bytes"}; consent:
// "consentDialog" {"initiator"}, "notice" {"text"}, "recording" {"inRoom","recording"}.
// The whole client instead of a bare room: {"cmd":"client","base","userId","access","refresh",
// "toneHz"?} starts it signed in (offscreen) on the messenger; {"cmd":"open","location"} goes
// there through the router; {"cmd":"state"}, {"cmd":"callSend","payload"}, {"cmd":"hangup"},
// {"cmd":"chatSend","text"} (answered by "chatSent" {"ok"}), {"cmd":"assistant"} (the call
// screen's assistant starts, on a silent microphone and a player that plays nothing).
// It reports "invite" {"payload"} for each call invitation, "callState" {"connected","calling",
// "ringback","reconnecting","room","participants","audio" (identities whose audio is
// subscribed),"chat" (the shown chat's messages),"lines","location","screen" (a call screen
// is shown)} on each change, "data"
// {"from","payload"} for packets of the call's room, and "log" {"line"} for "[VoiceCall]" lines.
#include "core/modules/service_registry.h"
#include "core/media/loopback_room_client.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "e2e/startup_test_support.h"
#include "support/audio/fake_pcm_audio.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "core/media/media_devices.h"
#include "core/media/room_settings.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/voice/presentation/controllers/recording_consent_controller.h"
#include "features/voice/presentation/controllers/room_chat_controller.h"
#include "features/voice/presentation/controllers/room_packet_router.h"
#include "support/media/call_media_helpers.h"
#include "support/peer_commands.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {


// The devices of both modes: the bare room's client and the whole client get a pointer to the same
// object. Fields are read when a device is opened, so a tone set by a command takes effect at the
// next opening. A null return stands for having no such device.
struct Devices final : MediaDevices
{
    // 0 means no microphone at all, not a silent one.
    double toneHz = 0;
    // Each speaker opened is given this same buffer, and nothing here clears it, so the byte count
    // of "audio" spans the whole process.
    QByteArray played;
    // Empty means no camera; a blue of 0 is still a camera.
    std::optional<int> cameraBlue;
    bool screen = false;
    std::unique_ptr<VideoCapture> openCamera(bool) override
    {
        return cameraBlue ? std::make_unique<PatternCamera>(QSize(320, 180), *cameraBlue) : nullptr;
    }
    std::unique_ptr<VideoCapture> openScreen() override
    {
        return screen ? std::make_unique<PatternScreen>() : nullptr;
    }
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return toneHz > 0 ? std::make_unique<ToneSource>(toneHz) : nullptr;
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override
    {
        return std::make_unique<PcmRecorder>(&played);
    }
};

// Null marks an event type that is not reported under a name; onEvent() drops it. Data packets are
// among them, as they are printed in a form of their own before this is asked.
const char *eventName(RoomEventType type)
{
    switch (type) {
    case RoomEventType::ParticipantConnected:
        return "participantJoined";
    case RoomEventType::ParticipantDisconnected:
        return "participantLeft";
    case RoomEventType::TrackPublished:
        return "trackPublished";
    case RoomEventType::TrackMuted:
        return "trackMuted";
    case RoomEventType::TrackUnmuted:
        return "trackUnmuted";
    case RoomEventType::Disconnected:
        return "disconnected";
    default:
        return nullptr;
    }
}

// Runs the commands in one of two modes: "join" builds a bare room in m_room with its router and
// consent controller, "client" builds the whole client in m_app. A command fails by throwing,
// which skips its "done" line. Events of the room or the client are printed from signal handlers,
// so they can appear between a command and its "done".
class Peer : public QObject
{
public:
    // Devices from the command line, before any room.
    void setPatterns(std::optional<int> cameraBlue, bool screen)
    {
        m_devices.cameraBlue = cameraBlue;
        m_devices.screen = screen;
    }

    // The line is taken by value because it must live in the coroutine's frame across the awaits;
    // join() refers to it there.
    QCoro::Task<> run(Json line)
    {
        const std::string cmd = line.value("cmd", std::string());
        // Leaves before the "done" line at the end, so the process's exit is the only answer.
        if (cmd == "quit") {
            QCoreApplication::quit();
            co_return;
        }
        if (cmd == "join") {
            co_await join(line);
        } else if (cmd == "audio") {
            // Twenty frames are the last 400 ms, at 20 ms a frame. With less than that played,
            // right() gives all there is.
            const QByteArray last = m_devices.played.right(kCallFrameBytes * 20);
            printLine(Json{{"event", "audio"},
                       {"bytes", m_devices.played.size()},
                       {"share", toneShare(last, line.value("hz", 440.0))}});
        } else if (cmd == "client") {
            // Not a coroutine: it waits in nested event loops and returns when the client is up,
            // so "done" means ready.
            startClient(line);
        } else if (cmd == "open") {
            co_await open(toQString(line.value("location", std::string())));
        } else if (cmd == "state") {
            // Prints only if the state differs from the last one printed; asking twice with no
            // change between gives just "done".
            reportCall();
        } else if (cmd == "callSend") {
            VoiceCallController *call = controller();
            // The shared pointer keeps the room alive across the await, even if the call screen
            // closes meanwhile.
            std::shared_ptr<MediaRoom> room = call ? call->room() : nullptr;
            if (!room || !room->localParticipant())
                throw MediaError(QStringLiteral("no call room"));
            const QByteArray payload = dumpJsonBytes(line.value("payload", Json::object()));
            co_await room->localParticipant()->publishData(payload);
        } else if (cmd == "chatSend") {
            VoiceCallController *call = controller();
            if (!call)
                throw MediaError(QStringLiteral("no call screen"));
            // A message that could not be sent is no failed command: it shows as "ok" false, and
            // "done" follows.
            const bool ok =
                co_await call->sendChatMessageAsync(toQString(line.value("text", std::string())));
            printLine(Json{{"event", "chatSent"}, {"ok", ok}});
        } else if (cmd == "assistant") {
            VoiceCallController *call = controller();
            if (!call)
                throw MediaError(QStringLiteral("no call screen"));
            call->startAssistant();
        } else if (cmd == "hangup") {
            VoiceCallController *call = controller();
            if (!call)
                throw MediaError(QStringLiteral("no call screen"));
            // Nothing is awaited, so "done" says that the hang-up was asked for; its effect shows
            // in later "callState" lines.
            call->hangUp();
        } else if (!m_room || !m_room->localParticipant()) {
            // The commands above work on the client's call screen and need no joined room; those
            // below need one. join() sets m_consent right after m_room with no await between, so
            // they use it unchecked. Before a join, an unknown command gets this message too.
            throw MediaError(QStringLiteral("not in a room"));
        } else if (cmd == "mic") {
            co_await m_room->localParticipant()->setMicrophoneEnabled(line.value("on", true));
        } else if (cmd == "send") {
            QStringList to;
            // Without "to" the list stays empty and names no particular receiver. An entry that is
            // not a string throws and fails the command.
            for (const Json &id : line.value("to", Json::array()))
                to << toQString(id.get<std::string>());
            const QByteArray payload = dumpJsonBytes(line.value("payload", Json::object()));
            co_await m_room->localParticipant()->publishData(payload, to);
        } else if (cmd == "bytes") {
            const QString identity = toQString(line.value("identity", std::string()));
            // -1 tells "no such participant or no track yet" from a track that has received 0
            // bytes.
            qint64 bytes = -1;
            if (RemoteParticipant *p = m_room->remoteParticipant(identity))
                for (RemoteTrackPublication *pub : p->trackPublications())
                    if (pub->track())
                        bytes = pub->track()->bytesReceived();
            printLine(Json{{"event", "bytes"}, {"identity", toStd(identity)}, {"bytes", bytes}});
        } else if (cmd == "camera") {
            co_await m_room->localParticipant()->setCameraEnabled(line.value("on", true));
        } else if (cmd == "share") {
            co_await m_room->localParticipant()->setScreenShareEnabled(line.value("on", true));
        } else if (cmd == "record") {
            // "done" comes once the toggle is asked for; the outcome arrives as "consentDialog",
            // "notice" and "recording" lines.
            m_consent->toggleRecordingWithConsent(false);
        } else if (cmd == "respond") {
            m_consent->respond(line.value("accepted", true));
        } else if (cmd == "leave") {
            // Set before the disconnect, so that the router and the consent controller see
            // themselves as no longer alive while the room goes down.
            m_leaving = true;
            co_await m_room->disconnectRoom();
        } else {
            throw MediaError(QStringLiteral("unknown command"));
        }
        printLine(Json{{"event", "done"}, {"cmd", cmd}});
    }

    // The listener goes before the client whose room it listens to. reset() empties m_app before
    // it deletes the client, so a signal sent during the teardown finds no client in controller()
    // and reportCall() and stops there. The devices, declared earlier, are still alive then.
    ~Peer() override
    {
        m_callListener.reset();
        m_app.reset();
    }

private:
    // The whole client, signed in with the given tokens, on the messenger.
    void startClient(const Json &line)
    {
        // Signs the client in by writing its secure storage before it starts, then waits for the
        // messenger and for the realtime connection. Each stage that fails throws, which fails the
        // "client" command.
        const QString base = toQString(line.value("base", std::string()));
        m_devices.toneHz = line.value("toneHz", 0.0);
        m_app = std::make_unique<Client>(QStringList{QStringLiteral("--api-base"), base},
                                            nullptr, &m_devices, &m_voiceAudio);
        {
            // The storage is opened with the client's own data path, keyring and clock, so that
            // the client can read what is written here. The scope closes it before startAndWait().
            PlatformDataProtector protector;
            BoxStore boxes(m_app->data.path());
            auto storage = SecureStorage::create(boxes, m_app->data.path(), m_app->keyring,
                                                 protector, m_app->keyringClock);
            // Returns an error text, empty on success. The keyring's clock is a fake one, so the
            // initialisation has to be run together with it.
            const QString failed = runOnFakeClock(m_app->keyringClock, storage->initialize());
            if (!failed.isEmpty())
                throw MediaError(failed);
            storage->write(SecureStorageService::kAccessToken,
                           toQString(line.value("access", std::string())));
            storage->write(SecureStorageService::kRefreshToken,
                           toQString(line.value("refresh", std::string())));
            storage->write(SecureStorageService::kUserId,
                           toQString(line.value("userId", std::string())));
            // Both introductions are marked as dealt with, as the wait below expects the client to
            // end on the messenger.
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));
        }
        if (!m_app->startAndWait())
            throw MediaError(QStringLiteral("the client did not start"));
        Router &router = m_app->startup->router();
        // Processes events while it waits, up to 20 s. On a timeout the message names the location
        // reached, which tells where startup stopped.
        if (!QTest::qWaitFor([&] { return router.location() == u"/dashboard/messenger"; }, 20000))
            throw MediaError(u"stuck at "_qs + router.location());
        auto &realtime = m_app->registry.get<MessengerRemoteDataSource>();
        // Connected before the wait for the realtime connection below, so an invitation that
        // arrives as soon as it is up is still reported.
        connect(&realtime, &MessengerRemoteDataSource::callInviteStream, this,
                [](const Json &payload) { printLine(Json{{"event", "invite"}, {"payload", payload}}); });
        // The call screen comes and goes with the route, so each change of location looks for it
        // anew.
        connect(&router, &Router::locationChanged, this, [this] { watchCall(); });
        connect(&m_app->registry.get<CallStateService>(), &CallStateService::activeRoomChanged,
                this, [this] { reportCall(); });
        // After this the "done" of "client" promises that an invitation can reach this peer.
        if (!QTest::qWaitFor([&] { return realtime.isConnected(); }, 20000))
            throw MediaError(QStringLiteral("no realtime connection"));
    }

    // Goes to the location and waits until a call screen with its controller is on top. A location
    // that shows no call screen therefore fails after 20 s, even if the router went there.
    QCoro::Task<> open(QString location)
    {
        if (!m_app)
            throw MediaError(QStringLiteral("no client"));
        m_app->startup->router().go(location);
        if (!QTest::qWaitFor([&] { return controller() != nullptr; }, 20000))
            throw MediaError(QStringLiteral("no call screen"));
        // The location may have changed before the page had its controller, in which case the
        // router's signal found none; this looks again.
        watchCall();
        co_return;
    }

    // Null without a client, when another screen is on top, or when the page has no such view
    // model. Callers ask afresh each time instead of keeping the pointer, as the page can go at a
    // turn of the event loop.
    VoiceCallController *controller() const
    {
        if (!m_app)
            return nullptr;
        RoutePage *top = m_app->startup->router().topPage();
        return top && top->screen() == u"VoiceCallScreen"
                   ? qobject_cast<VoiceCallController *>(top->viewModel())
                   : nullptr;
    }

    // Follows the shown call screen and the room it shows.
    void watchCall()
    {
        // Called on each change of location and on each change of the controller, so it must be
        // cheap to repeat: it connects only when the controller or the room is another one than
        // last time, then reports.
        VoiceCallController *call = controller();
        // Without this check each changed() would add one more connection and the calls would
        // multiply. m_watched turns null when its controller is destroyed, so a new one at the
        // same address is still noticed.
        if (call != m_watched) {
            m_watched = call;
            if (call)
                connect(call, &VoiceCallController::changed, this, [this] { watchCall(); });
        }
        // The controller can exist before its room does, so the room is compared on each pass and
        // not only with a new controller.
        std::shared_ptr<MediaRoom> room = call ? call->room() : nullptr;
        if (room.get() != m_callRoom) {
            m_callRoom = room.get();
            // Replacing the listener destroys the old one and its connection, so packets of the
            // former room are no longer printed.
            m_callListener = room ? room->createListener() : nullptr;
            if (m_callListener)
                connect(m_callListener.get(), &RoomListener::roomEvent, this, [](const RoomEvent &e) {
                    if (e.type == RoomEventType::DataReceived)
                        printLine(Json{{"event", "data"},
                                   {"from", e.identity.isEmpty() ? Json(nullptr)
                                                                 : Json(toStd(e.identity))},
                                   {"payload", toStd(QString::fromUtf8(e.data))}});
                });
        }
        reportCall();
    }

    void reportCall()
    {
        if (!m_app)
            return;
        VoiceCallController *call = controller();
        // These three are there with or without a call; the other fields are added only while a
        // call screen is shown, so a reader must expect them to be missing.
        Json state{{"screen", call != nullptr},
                   {"location", toStd(m_app->startup->router().location())},
                   {"lines", m_app->registry.get<CallStateService>().lineCount()}};
        if (call) {
            Json audio = Json::array();
            Json people = Json::array();
            if (std::shared_ptr<MediaRoom> room = call->room()) {
                for (RemoteParticipant *p : room->remoteParticipants()) {
                    people.push_back(toStd(p->identity()));
                    // Counts audio that is subscribed, not merely published. The break lists a
                    // participant once even with two audio tracks.
                    for (RemoteTrackPublication *pub : p->trackPublications())
                        if (pub->kind() == TrackKind::Audio && pub->isSubscribed()) {
                            audio.push_back(toStd(p->identity()));
                            break;
                        }
                }
            }
            state["connected"] = call->connected();
            state["calling"] = call->calling();
            state["ringback"] = call->ringbackRunning();
            state["reconnecting"] = call->reconnecting();
            state["room"] = toStd(call->roomNameText());
            state["participants"] = people;
            state["audio"] = audio;
            Json chat = Json::array();
            if (const RoomChatController *c = call->chat())
                for (const RoomChatMessage &m : c->messages())
                    chat.push_back(Json{{"text", toStd(m.text)},
                                        {"name", toStd(m.name)},
                                        {"own", m.own},
                                        {"failed", m.failed},
                                        {"msgId", m.msgId ? Json(toStd(*m.msgId)) : Json(nullptr)}});
            state["chat"] = chat;
        }
        // The text is taken before "event" is added, and m_lastState holds that same form, so the
        // two compare like with like. Many signals lead here for one change, and the repeats end
        // at this comparison.
        const std::string text = state.dump();
        if (text == m_lastState)
            return;
        m_lastState = text;
        state["event"] = "callState";
        printLine(state);
    }

    // The reference is to run()'s own copy of the line, and run() awaits this coroutine, so it
    // stays valid across the awaits. A caller that did not await would have to keep the line alive
    // itself.
    QCoro::Task<> join(const Json &line)
    {
        // The base, bearer and room name must be set before post(), which builds its request from
        // them.
        m_base = QUrl(toQString(line.value("base", std::string())));
        m_bearer = toQString(line.value("bearer", std::string()));
        m_roomName = toQString(line.value("room", std::string()));
        m_devices.toneHz = line.value("toneHz", 0.0);
        std::optional<QString> key;
        // An absent key stays nullopt, which differs from a key given as an empty text.
        if (line.contains("key"))
            key = toQString(line.at("key").get<std::string>());
        const Json empty = Json::object();
        const Json grant = co_await post(u"/join"_qs, empty);
        const QString token = stringAt(grant, "token").value_or(QString());

        // The order matters: the ports read m_room and point to m_router, so both are set up
        // before the consent controller is made, and the controller before the listener, as
        // onEvent() calls it unchecked.
        m_room = m_client.createRoom(callRoomOptions(key));
        m_router.setRoom(m_room);
        m_router.setAlive([this] { return !m_leaving; });
        m_consent = std::make_unique<RecordingConsentController>(consentPorts());
        connect(m_consent.get(), &RecordingConsentController::dialogChanged, this, [this] {
            // The signal comes for closing as well; only a dialog that is open is reported.
            if (m_consent->dialogOpen())
                printLine(Json{{"event", "consentDialog"},
                           {"initiator", toStd(m_consent->dialogInitiatorName())}});
        });
        connect(m_consent.get(), &RecordingConsentController::stateChanged, this, [this] {
            printLine(Json{{"event", "recording"},
                       {"inRoom", m_consent->recordingInRoom()},
                       {"recording", m_consent->isRecording()}});
        });
        // Listening starts before the connection, so events that come while connecting are not
        // missed. They may therefore be printed ahead of "connected".
        m_listener = m_room->createListener();
        connect(m_listener.get(), &RoomListener::roomEvent, this, &Peer::onEvent);
        const QString url = m_base.toString() + u"/livekit/"_qs;
        const ConnectOptions options; // subscribes to every track
        co_await m_room->connectRoom(url, token, options);
        // Those already in the room when the connection is made; later arrivals come as
        // "participantJoined".
        Json others = Json::array();
        for (RemoteParticipant *p : m_room->remoteParticipants())
            others.push_back(toStd(p->identity()));
        printLine(Json{{"event", "connected"},
                   {"identity", toStd(m_room->localParticipant()->identity())},
                   {"participants", others}});
    }

    void onEvent(const RoomEvent &e)
    {
        if (e.type == RoomEventType::DataReceived) {
            printLine(Json{{"event", "data"},
                       {"from", e.identity.isEmpty() ? Json(nullptr) : Json(toStd(e.identity))},
                       {"payload", toStd(QString::fromUtf8(e.data))}});
            // Routed after printing, so the "data" line stands before the consent lines the packet
            // may cause.
            m_router.handleDataReceived(e);
            return;
        }
        // The consent controller learns here who comes and goes, before the event is printed.
        if (e.type == RoomEventType::ParticipantConnected)
            m_consent->participantJoined(e.identity);
        if (e.type == RoomEventType::ParticipantDisconnected)
            m_consent->participantLeft(e.identity);
        const char *name = eventName(e.type);
        if (!name)
            return;
        Json out{{"event", name}, {"identity", toStd(e.identity)}};
        // Only events about a track carry a publication; the others go out with the identity
        // alone.
        if (e.publication) {
            out["sid"] = toStd(e.trackSid);
            out["kind"] = e.publication->kind() == TrackKind::Video ? "video" : "audio";
        }
        printLine(out);
    }

    // Ties the consent controller to this room. The closures look m_room up when called and
    // capture only this, which outlives the controller because the controller is a member.
    RecordingConsentController::Ports consentPorts()
    {
        RecordingConsentController::Ports ports;
        ports.localIdentity = [this]() -> std::optional<QString> {
            if (auto *l = m_room->localParticipant())
                return l->identity();
            return std::nullopt;
        };
        ports.localName = [this]() -> std::optional<QString> {
            if (auto *l = m_room->localParticipant())
                return l->name();
            return std::nullopt;
        };
        ports.remoteParticipants = [this] {
            QList<RecordingConsentController::Person> out;
            for (RemoteParticipant *r : m_room->remoteParticipants())
                out << RecordingConsentController::Person{r->identity(), r->name()};
            return out;
        };
        // Not owned by the controller. m_router is declared before m_consent and so is destroyed
        // after it.
        ports.router = &m_router;
        // post() throws on a status outside 2xx, so a refused start reaches the controller as an
        // exception; the same holds for the stop below.
        ports.startRecorder = [this](bool withAi) -> QCoro::Task<> {
            const Json body{{"withAi", withAi}};
            co_await post(u"/recorder/start"_qs, body);
        };
        ports.stopRecorder = [this]() -> QCoro::Task<> {
            const Json body = Json::object();
            co_await post(u"/recorder/stop"_qs, body);
        };
        ports.notice = [](const QString &text) {
            printLine(Json{{"event", "notice"}, {"text", toStd(text)}});
        };
        // No translation: the key itself is the text, so tests can match it. Key "a.b" with
        // argument "Ann" gives "a.b Ann", and without an argument just "a.b".
        ports.text = [](const QString &key, const QString &argument) {
            return argument.isEmpty() ? key : key + u' ' + argument;
        };
        // The port returns at once, so the disconnect runs detached, unlike in "leave", which
        // awaits it. m_leaving is set first for the same reason as there.
        ports.hangUp = [this] {
            m_leaving = true;
            runDetached(m_room->disconnectRoom(), QStringLiteral("call_peer hang-up"));
        };
        ports.clock = &Clock::instance();
        ports.alive = [this] { return !m_leaving; };
        return ports;
    }

    // A POST to this room's service route (after "/voice/rooms/{room}"); throws unless 2xx.
    QCoro::Task<Json> post(QString tail, Json body)
    {
        QUrl url = m_base;
        // TolerantMode takes the percent sequences of an encoded room name as they are; the
        // default mode would encode their % again as %25. setPath() replaces a path the base may
        // have.
        url.setPath(u"/voice/rooms/"_qs + pathSegment(m_roomName) + tail, QUrl::TolerantMode);
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        req.setRawHeader("Authorization", "Bearer " + m_bearer.toUtf8());
        // The reply is owned by this coroutine's frame and goes with it, also when the status
        // check throws.
        std::unique_ptr<QNetworkReply> reply(m_nam.post(req, dumpJsonBytes(body)));
        co_await qCoro(reply.get()).waitForFinished();
        // A request that got no answer has no status, so toInt() gives 0 and the error reads "HTTP
        // 0". By whole division 204 gives 2 and passes, 404 gives 4 and throws.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status / 100 != 2)
            throw MediaError(u"HTTP "_qs + QString::number(status));
        // An empty or unreadable body becomes an empty object, so a route that answers without
        // JSON is no failure.
        co_return parseJson(reply->readAll()).value_or(Json::object());
    }

    // Declared first and so destroyed last: m_client and m_app hold pointers to it.
    Devices m_devices;
    // Before m_voiceAudio, which is built with a reference to it.
    SystemClock m_voiceClock;
    FakeVoiceAudioDevices m_voiceAudio{m_voiceClock};
    LoopbackRoomClient m_client{&m_devices};
    QNetworkAccessManager m_nam;
    QUrl m_base;
    QString m_bearer;
    QString m_roomName;
    std::shared_ptr<MediaRoom> m_room;
    std::unique_ptr<RoomListener> m_listener;
    RoomPacketRouter m_router;
    std::unique_ptr<RecordingConsentController> m_consent;
    bool m_leaving = false;

    std::unique_ptr<Client> m_app;
    QPointer<VoiceCallController> m_watched;
    // Only compared to notice another room, never dereferenced, as it does not keep the room
    // alive.
    MediaRoom *m_callRoom = nullptr;
    std::unique_ptr<RoomListener> m_callListener;
    // The last state printed, without its "event" field.
    std::string m_lastState;
};

// "[VoiceCall]" lines go out as events; everything else stays on stderr.
QtMessageHandler g_previousHandler = nullptr;
void forwardCallLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"[VoiceCall]"))
        printLine(Json{{"event", "log"}, {"line", toStd(message)}});
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

int main(int argc, char *argv[])
{
    // Both must be set before the application object and the first window, as Qt reads them when
    // it chooses its platform and its renderer. They override what the caller's environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    // The style has to be chosen before QML that uses Qt Quick Controls is loaded, which a
    // "client" command does.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    g_previousHandler = qInstallMessageHandler(forwardCallLog);
    // Declared after the application and before the command server: at the end the server goes
    // first, as its handler refers to the peer, then the peer, then the application.
    Peer peer;
    std::optional<int> cameraBlue;
    bool screen = false;
    for (const QString &argument : app.arguments().mid(1)) {
        // 17 is the length of "--pattern-camera=". A value of 300 becomes 255, and one that is no
        // number becomes 0. Without a value the blue is 160. Unknown arguments are ignored.
        if (argument == u"--pattern-camera")
            cameraBlue = 160;
        else if (argument.startsWith(u"--pattern-camera="))
            cameraBlue = std::clamp(argument.mid(17).toInt(), 0, 255);
        else if (argument == u"--pattern-screen")
            screen = true;
    }
    // Done before the command server exists, so no room or client can open a device earlier.
    peer.setPatterns(cameraBlue, screen);

    // One command at a time, in order.
    CommandServer commands([&peer](Json line) { return peer.run(std::move(line)); },
                           CommandServer::InOrder);
    return app.exec();
}
