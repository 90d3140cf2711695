// One call participant in its own process for tests: joins rooms of the loopback media hub
// with the client's own room, packet router and consent controller, and talks JSON lines.
// In (stdin): {"cmd":"join","base":url,"bearer":token,"room":name,"toneHz"?:n,"key"?:text},
// {"cmd":"mic","on":bool}, {"cmd":"send","payload":object,"to"?:[identity]},
// {"cmd":"audio","hz":n}, {"cmd":"bytes","identity":id}, {"cmd":"record"},
// {"cmd":"respond","accepted":bool}, {"cmd":"leave"}, {"cmd":"quit"}.
// Out (stdout): {"event":"done","cmd"} or {"event":"error","cmd","message"} for each command;
// room events: "connected" {"identity","participants"}, "participantJoined"/"participantLeft" {"identity"},
// "trackPublished" {"identity","sid","kind"}, "trackMuted"/"trackUnmuted" {"identity","sid"},
// "data" {"from" (null for the service),"payload" (text)}, "disconnected"; "audio" {"bytes",
// "share" (of the tone in the last 400 ms played)}, "bytes" {"identity","bytes"}; consent:
// "consentDialog" {"initiator"}, "notice" {"text"}, "recording" {"inRoom","recording"}.
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/media/room_settings.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/voice/presentation/controllers/recording_consent_controller.h"
#include "features/voice/presentation/controllers/room_packet_router.h"
#include "support/media/call_media_helpers.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

using namespace orvel;
using namespace orvel::test;

namespace {

void print(const Json &line)
{
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

struct Devices final : MediaDevices
{
    double toneHz = 0;
    QByteArray played;
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return toneHz > 0 ? std::make_unique<ToneSource>(toneHz) : nullptr;
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override
    {
        return std::make_unique<PcmRecorder>(&played);
    }
};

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

class Peer : public QObject
{
public:
    QCoro::Task<> run(Json line)
    {
        const std::string cmd = line.value("cmd", std::string());
        if (cmd == "quit") {
            QCoreApplication::quit();
            co_return;
        }
        if (cmd == "join") {
            co_await join(line);
        } else if (cmd == "audio") {
            const QByteArray last = m_devices.played.right(kCallFrameBytes * 20);
            print(Json{{"event", "audio"},
                       {"bytes", m_devices.played.size()},
                       {"share", toneShare(last, line.value("hz", 440.0))}});
        } else if (!m_room || !m_room->localParticipant()) {
            throw MediaError(QStringLiteral("not in a room"));
        } else if (cmd == "mic") {
            co_await m_room->localParticipant()->setMicrophoneEnabled(line.value("on", true));
        } else if (cmd == "send") {
            QStringList to;
            for (const Json &id : line.value("to", Json::array()))
                to << toQString(id.get<std::string>());
            const QByteArray payload = dumpJsonBytes(line.value("payload", Json::object()));
            co_await m_room->localParticipant()->publishData(payload, to);
        } else if (cmd == "bytes") {
            const QString identity = toQString(line.value("identity", std::string()));
            qint64 bytes = -1;
            if (RemoteParticipant *p = m_room->remoteParticipant(identity))
                for (RemoteTrackPublication *pub : p->trackPublications())
                    if (pub->track())
                        bytes = pub->track()->bytesReceived();
            print(Json{{"event", "bytes"}, {"identity", toStd(identity)}, {"bytes", bytes}});
        } else if (cmd == "record") {
            m_consent->toggleRecordingWithConsent(false);
        } else if (cmd == "respond") {
            m_consent->respond(line.value("accepted", true));
        } else if (cmd == "leave") {
            m_leaving = true;
            co_await m_room->disconnectRoom();
        } else {
            throw MediaError(QStringLiteral("unknown command"));
        }
        print(Json{{"event", "done"}, {"cmd", cmd}});
    }

private:
    QCoro::Task<> join(const Json &line)
    {
        m_base = QUrl(toQString(line.value("base", std::string())));
        m_bearer = toQString(line.value("bearer", std::string()));
        m_roomName = toQString(line.value("room", std::string()));
        m_devices.toneHz = line.value("toneHz", 0.0);
        std::optional<QString> key;
        if (line.contains("key"))
            key = toQString(line.at("key").get<std::string>());
        const Json empty = Json::object();
        const Json grant = co_await post(u"/join"_qs, empty);
        const QString token = stringAt(grant, "token").value_or(QString());

        m_room = m_client.createRoom(callRoomOptions(key));
        m_router.setRoom(m_room);
        m_router.setAlive([this] { return !m_leaving; });
        m_consent = std::make_unique<RecordingConsentController>(consentPorts());
        connect(m_consent.get(), &RecordingConsentController::dialogChanged, this, [this] {
            if (m_consent->dialogOpen())
                print(Json{{"event", "consentDialog"},
                           {"initiator", toStd(m_consent->dialogInitiatorName())}});
        });
        connect(m_consent.get(), &RecordingConsentController::stateChanged, this, [this] {
            print(Json{{"event", "recording"},
                       {"inRoom", m_consent->recordingInRoom()},
                       {"recording", m_consent->isRecording()}});
        });
        m_listener = m_room->createListener();
        connect(m_listener.get(), &RoomListener::event, this, &Peer::onEvent);
        const QString url = m_base.toString() + u"/livekit/"_qs;
        const ConnectOptions options; // subscribes to every track
        co_await m_room->connectRoom(url, token, options);
        Json others = Json::array();
        for (RemoteParticipant *p : m_room->remoteParticipants())
            others.push_back(toStd(p->identity()));
        print(Json{{"event", "connected"},
                   {"identity", toStd(m_room->localParticipant()->identity())},
                   {"participants", others}});
    }

    void onEvent(const RoomEvent &e)
    {
        if (e.type == RoomEventType::DataReceived) {
            print(Json{{"event", "data"},
                       {"from", e.identity.isEmpty() ? Json(nullptr) : Json(toStd(e.identity))},
                       {"payload", toStd(QString::fromUtf8(e.data))}});
            m_router.handleDataReceived(e);
            return;
        }
        if (e.type == RoomEventType::ParticipantConnected)
            m_consent->participantJoined(e.identity);
        if (e.type == RoomEventType::ParticipantDisconnected)
            m_consent->participantLeft(e.identity);
        const char *name = eventName(e.type);
        if (!name)
            return;
        Json out{{"event", name}, {"identity", toStd(e.identity)}};
        if (e.publication) {
            out["sid"] = toStd(e.trackSid);
            out["kind"] = e.publication->kind() == TrackKind::Video ? "video" : "audio";
        }
        print(out);
    }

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
        ports.router = &m_router;
        ports.startRecorder = [this](bool withAi) -> QCoro::Task<> {
            const Json body{{"withAi", withAi}};
            co_await post(u"/recorder/start"_qs, body);
        };
        ports.stopRecorder = [this]() -> QCoro::Task<> {
            const Json body = Json::object();
            co_await post(u"/recorder/stop"_qs, body);
        };
        ports.notice = [](const QString &text) {
            print(Json{{"event", "notice"}, {"text", toStd(text)}});
        };
        ports.text = [](const QString &key, const QString &argument) {
            return argument.isEmpty() ? key : key + u' ' + argument;
        };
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
        url.setPath(u"/voice/rooms/"_qs + pathSegment(m_roomName) + tail, QUrl::TolerantMode);
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        req.setRawHeader("Authorization", "Bearer " + m_bearer.toUtf8());
        std::unique_ptr<QNetworkReply> reply(m_nam.post(req, dumpJsonBytes(body)));
        co_await qCoro(reply.get()).waitForFinished();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status / 100 != 2)
            throw MediaError(u"HTTP "_qs + QString::number(status));
        co_return parseJson(reply->readAll()).value_or(Json::object());
    }

    Devices m_devices;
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
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Peer peer;

    // Commands arrive as lines on stdin, one at a time in order; an end of input ends the
    // program.
    QByteArray pending;
    QList<Json> queue;
    bool busy = false;
    std::function<void()> next;
    next = [&] {
        if (busy || queue.isEmpty())
            return;
        busy = true;
        Json line = queue.takeFirst();
        auto command = [](Peer &p, Json l, bool &b, std::function<void()> &n) -> QCoro::Task<> {
            const std::string cmd = l.value("cmd", std::string());
            try {
                co_await p.run(std::move(l));
            } catch (const std::exception &e) {
                print(Json{{"event", "error"}, {"cmd", cmd}, {"message", e.what()}});
            }
            b = false;
            n();
        };
        command(peer, std::move(line), busy, next);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const std::optional<Json> line = parseJson(pending.left(end));
            pending.remove(0, end + 1);
            if (!line || !line->is_object()) {
                print(Json{{"event", "error"}, {"message", "not a JSON object"}});
                continue;
            }
            queue << *line;
        }
        next();
    });
    return app.exec();
}
