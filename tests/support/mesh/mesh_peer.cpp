// A mesh device in its own process for tests: runs a loopback transport in the directory it is
// given and talks JSON lines. Out (stdout): {"event":"started","peer":hex},
// {"event":"discovered"|"lost","peer":hex}, {"event":"frame","from":hex,"type":0|1,
// "payload":hex}, {"event":"datagram","from":hex,"bytes":hex}, {"event":"error","message":..}.
// In (stdin): {"cmd":"frame","to":hex,"type":0|1,"payload":hex},
// {"cmd":"datagram","to":hex,"bytes":hex}, {"cmd":"quit"}.
// With --echo every frame and datagram received is sent back to its sender unchanged.
// With --data DIR it runs a messaging service instead of printing raw frames: its static key is
// kept in DIR (a restart keeps it) and its contact key box too. In: {"cmd":"key"},
// {"cmd":"sync","base":url,"token":..,"userId":..} (the user's certificates from the
// stand-in), {"cmd":"send","to":hex,"text":..,"clientId":..}, {"cmd":"session","peer":hex}.
// Out: {"event":"key","peer":hex}, {"event":"synced","userId":..},
// {"event":"sent","clientId":..}, {"event":"envelope","from":hex,"clientId":..,"text":..},
// {"event":"session","peer":hex,"up":bool}, errors with the "clientId" or "userId" they concern.
// With --data it also runs the voice call service and its coordinator (a navigator that shows
// nothing), a tone of --tone Hz as microphone (440 unless given) and a speaker that records;
// --drop N drops every Nth voice datagram it would send. In: {"cmd":"invite","to":hex},
// {"cmd":"accept"}, {"cmd":"reject"}, {"cmd":"hangup"}, {"cmd":"mute"}, {"cmd":"history"},
// {"cmd":"heard","freqs":[hz,..]}. Out: {"event":"call","state":text,"seq":n} for every call
// state (seq: the last voice datagram number sent to the call's peer on this session),
// {"event":"history","entries":[..]}, {"event":"heard","samples":n,"power":[..]} (Goertzel
// power of the recorded playback at each frequency), {"event":"done","cmd":..} after a call
// command.
#include "core/api/http_client.h"
#include "core/storage/box_store.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/run_detached.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/device_key_sync.h"
#include "features/mesh/data/mesh_messaging_service.h"
#include "features/mesh/data/mesh_static_key.h"
#include "features/mesh/data/mesh_voice_audio.h"
#include "features/mesh/data/mesh_voice_service.h"
#include "features/mesh/data/protocol/frame.h"
#include "features/mesh/presentation/mesh_voice_ui_coordinator.h"
#include "support/mesh/loopback_mesh_transport.h"
#include "support/peer_commands.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <cmath>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace orvel;
using orvel::test::printLine;
using orvel::test::CommandServer;

namespace {


// Failures go out on the same JSON line stream as results. This form names no command or id, so it
// serves start-up faults and unknown commands; call, sync and send build their own error lines so
// that a test can match the failure to its request.
void printError(const QString &message)
{
    printLine(Json{{"event", "error"}, {"message", toStd(message)}});
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// A missing key gives empty bytes, not an error. QByteArray::fromHex skips characters that are not
// hex digits, so mistyped text comes out shorter instead of being refused.
QByteArray fromHex(const Json &line, const char *key)
{
    return QByteArray::fromHex(QByteArray::fromStdString(line.value(key, std::string())));
}

// The static key kept in the data directory, made on the first run.
mesh::MeshStaticKey keyIn(const QString &dir)
{
    // The file holds the private key as hex text, so 64 digits decode to 32 bytes. Trimming lets a
    // trailing newline pass.
    QFile file(QDir(dir).filePath(QStringLiteral("static_key")));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray stored = QByteArray::fromHex(file.readAll().trimmed());
        // Text that decodes to another length is treated like a missing file: a new key is made
        // below and written over it, which gives the device a new peer id.
        if (stored.size() == 32)
            return mesh::MeshStaticKey::fromPrivateKey(stored);
    }
    mesh::MeshStaticKey key = mesh::MeshStaticKey::generate();
    // The file may still be open for reading when its content was refused, and a QFile that is
    // open cannot be opened again in another mode.
    file.close();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Access is narrowed to the owner while the file is still empty, before the key's text
        // goes in.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(key.privateKey().toHex());
    }
    return key;
}

class Bearer final : public Interceptor
{
public:
    explicit Bearer(QByteArray token) : m_token(std::move(token)) {}
    QCoro::Task<> onRequest(HttpRequest &request) override
    {
        // Runs for requests of the one client that sync builds, so the token lives no longer than
        // that command. Without a "token" in the command the value is "Bearer " with nothing after
        // it.
        setHeader(request.headers, QByteArrayLiteral("Authorization"), "Bearer " + m_token);
        co_return;
    }

private:
    QByteArray m_token;
};

// A microphone playing a steady tone, one 20 ms event at a time.
class ToneCapture final : public mesh::AudioCapture
{
public:
    explicit ToneCapture(double hz) : m_hz(hz)
    {
        // Each tick emits kVoiceFrameSamples samples, so this interval and that count must stand
        // for the same stretch of sound. Changing just one makes the tone come faster or slower
        // than real time.
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            mesh::Samples frame(mesh::kVoiceFrameSamples);
            for (auto &sample : frame) {
                // The peak of 9000 stays well inside the 16-bit range of 32767, so the cast cannot
                // overflow. A quarter period in, at n = kVoiceSampleRate / (4 * hz), the sine's
                // argument is pi/2 and the sample is 9000.
                sample = std::int16_t(9000 * std::sin(2 * M_PI * m_hz * m_n / mesh::kVoiceSampleRate));
                ++m_n;
            }
            emit frames(mesh::bytesFromSamples(frame));
        });
    }
    QCoro::Task<> start() override
    {
        // The first frame comes one interval after the start, not at once.
        m_timer.start();
        co_return;
    }
    QCoro::Task<> stop() override
    {
        m_timer.stop();
        co_return;
    }

private:
    double m_hz;
    // Counts samples across frames and is not reset by stop or start. The phase therefore runs on
    // from one frame to the next; restarting at 0 for each frame would put jumps into the tone and
    // spread its power over other frequencies.
    qint64 m_n = 0;
    QTimer m_timer;
};

// A speaker that keeps everything it is given.
class RecordingPlayback final : public mesh::AudioPlayback
{
public:
    // The buffer is shared with the Service, so the recording can still be read after the engine
    // that owns this playback is gone.
    explicit RecordingPlayback(std::shared_ptr<QByteArray> heard) : m_heard(std::move(heard)) {}
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> push(QByteArray bytes) override
    {
        // Nothing empties the buffer, so a later "heard" command measures everything played since
        // the process started, over all its calls.
        m_heard->append(bytes);
        co_return;
    }

private:
    std::shared_ptr<QByteArray> m_heard;
};

// The mesh as the call service sees it, dropping every Nth voice datagram when asked.
class DroppingChannel final : public mesh::MeshCallChannel
{
public:
    // Wraps the real channel for the call service. The inner channel is held by reference and must
    // outlive this object, which Service ensures by declaring it first.
    DroppingChannel(mesh::MessagingCallChannel &inner, int dropEvery)
        : m_inner(inner), m_dropEvery(dropEvery)
    {
        // The inner channel's signals are passed straight on as this object's own, so arriving
        // datagrams are not thinned out. Loss is made on the sending side alone; to lose voice
        // both ways, both peers need --drop.
        connect(&inner, &MeshCallChannel::inbound, this, &MeshCallChannel::inbound);
        connect(&inner, &MeshCallChannel::datagram, this, &MeshCallChannel::datagram);
        connect(&inner, &MeshCallChannel::peerLost, this, &MeshCallChannel::peerLost);
    }
    QCoro::Task<> sendEnvelope(mesh::Envelope envelope, mesh::PeerId peer) override
    {
        co_await m_inner.sendEnvelope(std::move(envelope), peer);
    }
    QCoro::Task<> sendDatagram(mesh::PeerId peer, QByteArray datagram) override
    {
        // With N = 3 the 3rd, 6th and 9th datagrams are dropped. A dropped one completes like a
        // sent one, so the caller sees no failure. With 0 the first test fails, which also keeps
        // the modulo from dividing by zero.
        if (m_dropEvery > 0 && ++m_count % m_dropEvery == 0)
            co_return;
        co_await m_inner.sendDatagram(peer, std::move(datagram));
    }
    std::optional<mesh::MeshDatagramCiphers> datagramCiphersFor(const mesh::PeerId &peer) override
    {
        return m_inner.datagramCiphersFor(peer);
    }

private:
    mesh::MessagingCallChannel &m_inner;
    int m_dropEvery;
    qint64 m_count = 0;
};

// Shows nothing: a sheet stays until it is closed, a screen until it asks to close.
class HeadlessNavigator final : public QObject, public MeshNavigator
{
    Q_OBJECT
public:
    QCoro::Task<> showSheet(std::unique_ptr<mesh::MeshIncomingCallSheetModel> sheet) override
    {
        // The sheet is stored before the wait begins, because popSheet acts only when it finds one
        // here. The wait then lasts until popSheet emits sheetClosed.
        m_sheet = std::move(sheet);
        co_await qCoro(this, &HeadlessNavigator::sheetClosed);
    }
    QCoro::Task<> pushScreen(std::unique_ptr<mesh::MeshVoiceCallScreenModel> screen) override
    {
        // The model is owned by this coroutine, so it lives exactly as long as the wait for its
        // own closeRequested signal and is destroyed when the coroutine finishes.
        std::shared_ptr<mesh::MeshVoiceCallScreenModel> kept(std::move(screen));
        co_await qCoro(kept.get(), &mesh::MeshVoiceCallScreenModel::closeRequested);
    }
    void popSheet() override
    {
        // Closing twice, or with no sheet shown, does nothing. The model is destroyed before the
        // signal goes out, so code that resumes on sheetClosed finds no sheet left.
        if (m_sheet) {
            m_sheet.reset();
            emit sheetClosed();
        }
    }
signals:
    void sheetClosed();

private:
    std::unique_ptr<mesh::MeshIncomingCallSheetModel> m_sheet;
};

// Goertzel power of `samples` at `hz`, per sample.
double goertzel(const mesh::Samples &samples, double hz)
{
    // The Goertzel filter needs one cosine per frequency instead of a full transform. At a quarter
    // of the sample rate the cosine is 0, so coeff is 0 and each step is just x - s2.
    const double coeff = 2 * std::cos(2 * M_PI * hz / mesh::kVoiceSampleRate);
    double s1 = 0, s2 = 0;
    for (std::int16_t x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Take samples 1, 0, -1, 0 at a quarter of the sample rate: s0 runs 1, 0, -2, 0, which leaves
    // s1 = 0 and s2 = -2, so power is 4.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Dividing twice by the count makes the result independent of length: the 4 above over 4
    // samples gives 0.25, a quarter of the squared amplitude. A clean tone with peak 9000 comes to
    // about 20 million. An empty recording gives 0 instead of 0 / 0.
    return samples.isEmpty() ? 0 : power / double(samples.size()) / double(samples.size());
}

// The messaging service of a peer run with --data, and its voice calls.
struct Service
{
    // Member order matters here, since members are built top to bottom and destroyed in reverse.
    // Messaging takes the key, channel takes messaging, dropping takes channel, voice takes
    // dropping and history takes boxes; moving one above what it refers to would hand out an
    // unbuilt object.
    mesh::MeshStaticKey key;
    BoxStore boxes;
    // Null after construction, because opening the box is asynchronous. The open coroutine in main
    // fills it, and sync dereferences it, so it must be filled before a sync runs.
    std::unique_ptr<HiveContactKeyStore> store;
    MeshMessagingService messaging;
    mesh::MessagingCallChannel channel;
    DroppingChannel dropping;
    std::shared_ptr<QByteArray> heard = std::make_shared<QByteArray>();
    mesh::MeshVoiceService voice;
    HiveMeshCallHistoryRepository history;
    HeadlessNavigator navigator;
    // Declared last so that it is destroyed first: it is given pointers to history and navigator
    // and works on voice.
    std::unique_ptr<mesh::MeshVoiceUiCoordinator> coordinator;

    Service(const QString &dir, test::LoopbackMeshTransport &transport, double toneHz,
            int dropEvery)
        : key(keyIn(dir)), boxes(dir),
          messaging(std::make_unique<ContactKeyStore>(), key, transport, Clock::instance()),
          channel(messaging, transport), dropping(channel, dropEvery),
          voice(dropping, Clock::instance(),
                [this, toneHz]() -> std::unique_ptr<mesh::MeshVoiceEngine> {
                    // Every engine gets a fresh microphone, whose tone starts from phase zero, and
                    // a fresh speaker that appends to the same recording.
                    return std::make_unique<mesh::MeshVoiceAudioEngine>(
                        std::make_unique<ToneCapture>(toneHz),
                        std::make_unique<RecordingPlayback>(heard), Clock::instance());
                }),
          history(boxes)
    {
        // With the last voice datagram number sent to the call's peer on this session.
        QObject::connect(&voice, &mesh::MeshVoiceService::states, &voice,
                         [this](const mesh::CallState &state) {
                             // "seq" is left out when the state has no peer or the peer has no
                             // datagram ciphers at that moment, so a reader must treat the key as
                             // optional. The number is read when the line is printed.
                             Json line{{"event", "call"}, {"state", toStd(mesh::callStateText(state))}};
                             if (const auto peer = mesh::peerOf(state)) {
                                 if (const auto ciphers = messaging.datagramCiphersFor(*peer))
                                     line["seq"] = *ciphers->lastOutboundSequence;
                             }
                             printLine(line);
                         });
        // The coordinator's usual dependencies come from the voice service; the three set below
        // point it at this process's own history box, silent navigator and clock.
        auto deps = mesh::MeshVoiceUiCoordinator::depsFor(voice);
        deps.history = &history;
        deps.navigator = &navigator;
        deps.clock = &Clock::instance();
        coordinator = std::make_unique<mesh::MeshVoiceUiCoordinator>(std::move(deps));
    }

    QCoro::Task<> startCalls()
    {
        // One after the other: the history is ready before the coordinator that holds a pointer to
        // it starts, and so is the voice service.
        co_await history.init();
        co_await voice.start();
        co_await coordinator->start();
    }

    QCoro::Task<> call(Json line)
    {
        const std::string cmd = line.value("cmd", std::string());
        try {
            // The peer id is parsed inside the try, so an id that is refused is reported under
            // this command's name. "mute" is a toggle: sent twice, it restores the first state.
            if (cmd == "invite")
                co_await voice.invite(mesh::PeerId::fromHex(toQString(line.value("to", std::string()))));
            else if (cmd == "accept")
                co_await voice.accept();
            else if (cmd == "reject")
                co_await voice.reject();
            else if (cmd == "hangup")
                co_await voice.hangUp();
            else if (cmd == "mute")
                co_await voice.setMuted(!voice.isMuted());
            // Says that the service's method has returned, not what became of the call. Progress
            // of the call is told by the separate "call" lines.
            printLine(Json{{"event", "done"}, {"cmd", cmd}});
        } catch (const std::exception &e) {
            printLine(Json{{"event", "error"}, {"cmd", cmd}, {"message", e.what()}});
        }
    }

    void printHistory()
    {
        // Starts as an explicit array so that an empty history prints [] and not null.
        Json entries = Json::array();
        for (const MeshCallHistoryEntry &e : history.cached())
            entries.push_back(e.toJson());
        printLine(Json{{"event", "history"}, {"entries", entries}});
    }

    void printHeard(const Json &line)
    {
        const mesh::Samples samples = mesh::samplesFromBytes(*heard);
        Json power = Json::array();
        // The powers come out in the order of the frequencies asked for. Without "freqs" the list
        // is empty and the line still tells the sample count.
        for (const Json &hz : line.value("freqs", Json::array()))
            power.push_back(goertzel(samples, hz.get<double>()));
        printLine(Json{{"event", "heard"}, {"samples", samples.size()}, {"power", power}});
    }

    QCoro::Task<> sync(Json line)
    {
        const QString userId = toQString(line.value("userId", std::string()));
        HttpClientOptions options;
        // The client is built anew for each command, so two syncs may use different addresses and
        // tokens. Client, api and sync service all live in this coroutine's frame and so last
        // through the wait below.
        options.baseUrl = toQString(line.value("base", std::string()));
        HttpClient client(options);
        client.addInterceptor(
            std::make_shared<Bearer>(QByteArray::fromStdString(line.value("token", std::string()))));
        DeviceKeysApiClient api(client);
        DeviceKeySyncService sync(api, *store, messaging.contacts(), key,
                                  QStringLiteral("mesh-peer"), Clock::instance());
        try {
            co_await sync.fetchContactKeys(userId);
            printLine(Json{{"event", "synced"}, {"userId", toStd(userId)}});
        } catch (const std::exception &e) {
            printLine(Json{{"event", "error"}, {"userId", toStd(userId)}, {"message", e.what()}});
        }
    }

    QCoro::Task<> send(Json line)
    {
        // Read before the try because both outcomes need it: it comes back in "sent" or in
        // "error", which lets a test tell apart sends that run side by side.
        const std::string clientId = line.value("clientId", std::string());
        try {
            mesh::Envelope envelope;
            envelope.type = QStringLiteral("text");
            envelope.convId = QStringLiteral("mesh-peer");
            envelope.clientId = toQString(clientId);
            envelope.text = toQString(line.value("text", std::string()));
            envelope.sentAt = IsoDateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
            const mesh::PeerId to = mesh::PeerId::fromHex(toQString(line.value("to", std::string())));
            // "sent" follows once the messaging service has finished its send. That the text
            // arrived is shown by the "envelope" line the receiving process prints.
            co_await messaging.sendEnvelope(envelope, to);
            printLine(Json{{"event", "sent"}, {"clientId", clientId}});
        } catch (const std::exception &e) {
            printLine(Json{{"event", "error"}, {"clientId", clientId}, {"message", e.what()}});
        }
    }
};

// The commands of a peer run with --data. Raw "frame" and "datagram" are not among them and are
// answered as unknown. The line is taken by value because the coroutine may outlast its caller's
// copy.
QCoro::Task<> runServiceCommand(Service &service, Json line)
{
    const std::string cmd = line.value("cmd", std::string());
    if (cmd == "quit") {
        QCoreApplication::quit();
    } else if (cmd == "key") {
        printLine(Json{{"event", "key"}, {"peer", toStd(service.key.peerId().toHex())}});
    } else if (cmd == "sync") {
        co_await service.sync(std::move(line));
    } else if (cmd == "send") {
        co_await service.send(std::move(line));
    } else if (cmd == "invite" || cmd == "accept" || cmd == "reject" || cmd == "hangup"
               || cmd == "mute") {
        co_await service.call(std::move(line));
    } else if (cmd == "history") {
        service.printHistory();
    } else if (cmd == "heard") {
        service.printHeard(line);
    } else if (cmd == "session") {
        const std::string peer = line.value("peer", std::string());
        // The peer is echoed as the command wrote it, so a test can compare the text directly.
        printLine(Json{{"event", "session"},
                   {"peer", peer},
                   {"up", service.messaging.hasSession(mesh::PeerId::fromHex(toQString(peer)))}});
    } else {
        printError(QStringLiteral("unknown command"));
    }
}

QCoro::Task<> runCommand(test::LoopbackMeshTransport &transport, mesh::PeerId self, Json line)
{
    const std::string cmd = line.value("cmd", std::string());
    if (cmd == "quit") {
        QCoreApplication::quit();
        co_return;
    }
    // Parsed for every command except "quit", which is handled above because it carries no
    // recipient.
    const mesh::PeerId to = mesh::PeerId::fromHex(toQString(line.value("to", std::string())));
    if (cmd == "frame") {
        // The frame names this device as its sender. "type" falls back to 1 when the command
        // leaves it out.
        const mesh::Frame frame{mesh::Frame::kVersion, mesh::FrameType(line.value("type", 1)), self,
                                fromHex(line, "payload")};
        const QByteArray bytes = frame.encode();
        co_await transport.send(to, bytes);
    } else if (cmd == "datagram") {
        const QByteArray bytes = fromHex(line, "bytes");
        // Datagrams travel as the bare bytes given, without the Frame header that the branch above
        // adds.
        co_await transport.sendDatagram(to, bytes);
    } else {
        printError(QStringLiteral("unknown command"));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("dir"), QStringLiteral("Rendezvous directory."), QStringLiteral("path")});
    parser.addOption({QStringLiteral("echo"), QStringLiteral("Send back what arrives.")});
    parser.addOption({QStringLiteral("data"), QStringLiteral("Run a messaging service kept here."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("tone"), QStringLiteral("The microphone's tone."),
                      QStringLiteral("hz"), QStringLiteral("440")});
    parser.addOption({QStringLiteral("drop"), QStringLiteral("Drop every Nth voice datagram."),
                      QStringLiteral("n"), QStringLiteral("0")});
    // Handles unknown options by itself: it prints plain text and ends the process, so such a
    // mistake does not appear as a JSON line.
    parser.process(app);
    if (!parser.isSet(QStringLiteral("dir"))) {
        printError(QStringLiteral("--dir is required"));
        // Differs from the 1 used when starting fails, so the parent process can tell wrong usage
        // from a failed start.
        return 2;
    }
    const bool echo = parser.isSet(QStringLiteral("echo"));
    // Declared before the service, which keeps a reference to it. Nothing is listened to until it
    // is started further down.
    test::LoopbackMeshTransport transport(parser.value(QStringLiteral("dir")));
    std::unique_ptr<Service> service;
    if (parser.isSet(QStringLiteral("data"))) {
        const QString data = parser.value(QStringLiteral("data"));
        // Must come before the Service is built, since its constructor reads or writes the key
        // file in this directory.
        QDir().mkpath(data);
        service = std::make_unique<Service>(data, transport,
                                            parser.value(QStringLiteral("tone")).toDouble(),
                                            parser.value(QStringLiteral("drop")).toInt());
        // The service is passed as a parameter and not captured. A lambda's captures live in the
        // lambda object, which is gone at the end of this block while the coroutine may still be
        // waiting; parameters are kept in the coroutine's own frame.
        auto open = [](Service &s) -> QCoro::Task<> {
            s.store = co_await HiveContactKeyStore::open(s.boxes);
            co_await s.startCalls();
        };
        runDetached(open(*service), QStringLiteral("mesh_peer open"));
        QObject::connect(&service->messaging, &MeshMessagingService::inbound, &app,
                         [](const mesh::InboundEnvelope &in) {
                             printLine(Json{{"event", "envelope"},
                                        {"from", toStd(in.sender.toHex())},
                                        {"clientId", toStd(in.envelope.clientId)},
                                        {"text", toStd(in.envelope.text)}});
                         });
    }
    // With --data the identity must be the stored key that messaging also uses, or the "started"
    // line would name another peer. Without it each run is a new device.
    const mesh::MeshStaticKey key = service ? service->key : mesh::MeshStaticKey::generate();
    const mesh::PeerId self = key.peerId();

    // The signals are connected before the start below, so that a peer found right away is still
    // reported.
    QObject::connect(&transport, &mesh::MeshTransport::discoveries, &app,
                     [](const mesh::PeerDiscovered &e) {
                         printLine(Json{{"event", "discovered"}, {"peer", toStd(e.peerId.toHex())}});
                     });
    QObject::connect(&transport, &mesh::MeshTransport::losses, &app, [](const mesh::PeerLost &e) {
        printLine(Json{{"event", "lost"}, {"peer", toStd(e.peerId.toHex())}});
    });
    QObject::connect(&transport, &mesh::MeshTransport::inbound, &app,
                     [&](const mesh::InboundFrame &f) {
                         if (service)
                             return;
                         printLine(Json{{"event", "frame"},
                                    {"from", toStd(f.sender.toHex())},
                                    {"type", int(f.type)},
                                    {"payload", toStd(hex(f.payload))}});
                         if (echo) {
                             // Type and payload are kept, but the frame is built anew with this
                             // device as its sender, since an echo under the other side's id would
                             // misstate where it comes from.
                             const mesh::Frame back{mesh::Frame::kVersion, f.type, self, f.payload};
                             runDetached(transport.send(f.sender, back.encode()),
                                         QStringLiteral("mesh_peer echo"));
                         }
                     });
    QObject::connect(&transport, &mesh::MeshTransport::inboundDatagrams, &app,
                     [&](const mesh::InboundDatagram &d) {
                         if (service)
                             return; // voice: the call service takes them
                         printLine(Json{{"event", "datagram"},
                                    {"from", toStd(d.sender.toHex())},
                                    {"bytes", toStd(hex(d.bytes))}});
                         if (echo)
                             runDetached(transport.sendDatagram(d.sender, d.bytes),
                                         QStringLiteral("mesh_peer echo"));
                     });

    // Commands run side by side: a call's command may wait while frames still flow.
    CommandServer commands(
        [&transport, svc = service.get(), self](Json line) -> QCoro::Task<> {
            // The lambda hands on the task and is no coroutine itself, so its captures need not
            // outlive a wait. Whether a service exists decides which set of commands applies.
            if (svc)
                return runServiceCommand(*svc, std::move(line));
            return runCommand(transport, self, std::move(line));
        },
        CommandServer::SideBySide);

    // Called at once with everything passed as arguments, because this temporary lambda is
    // destroyed before a waiting coroutine would resume.
    runDetached(
        [](test::LoopbackMeshTransport &t, Service *svc, mesh::DeviceInfo info) -> QCoro::Task<> {
            try {
                // With a service the transport is not started here directly: messaging was given
                // it at construction and is started in its place.
                if (svc)
                    co_await svc->messaging.start(info.deviceName);
                else
                    co_await t.start(info);
                // Printed only when the start has completed, so a parent process can wait for this
                // line before it sends commands. It also tells the peer id to address.
                printLine(Json{{"event", "started"}, {"peer", toStd(info.peerId.toHex())}});
            } catch (const std::exception &e) {
                printError(QString::fromUtf8(e.what()));
                QCoreApplication::exit(1);
            }
        }(transport, service.get(), mesh::DeviceInfo{self, QStringLiteral("mesh-peer")}),
        QStringLiteral("mesh_peer start"));
    const int rc = app.exec();
    // Goes before the transport is disposed of, because its messaging service and call channel
    // refer to the transport.
    service.reset();
    runDetached(transport.dispose(), QStringLiteral("mesh_peer dispose"));
    return rc;
}

#include "mesh_peer.moc"
