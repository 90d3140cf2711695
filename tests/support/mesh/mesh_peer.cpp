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
#include "core/api/http_client.h"
#include "core/storage/box_store.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/run_detached.h"
#include "features/mesh/contact_key_store.h"
#include "features/mesh/device_key_sync.h"
#include "features/mesh/frame.h"
#include "features/mesh/mesh_messaging_service.h"
#include "features/mesh/mesh_static_key.h"
#include "support/mesh/loopback_mesh_transport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

using namespace orvel;

namespace {

void print(const Json &line)
{
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printError(const QString &message)
{
    print(Json{{"event", "error"}, {"message", toStd(message)}});
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray fromHex(const Json &line, const char *key)
{
    return QByteArray::fromHex(QByteArray::fromStdString(line.value(key, std::string())));
}

// The static key kept in the data directory, made on the first run.
mesh::MeshStaticKey keyIn(const QString &dir)
{
    QFile file(QDir(dir).filePath(QStringLiteral("static_key")));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray stored = QByteArray::fromHex(file.readAll().trimmed());
        if (stored.size() == 32)
            return mesh::MeshStaticKey::fromPrivateKey(stored);
    }
    mesh::MeshStaticKey key = mesh::MeshStaticKey::generate();
    file.close();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
        setHeader(request.headers, QByteArrayLiteral("Authorization"), "Bearer " + m_token);
        co_return;
    }

private:
    QByteArray m_token;
};

// The messaging service of a peer run with --data.
struct Service
{
    mesh::MeshStaticKey key;
    BoxStore boxes;
    std::unique_ptr<HiveContactKeyStore> store;
    MeshMessagingService messaging;

    Service(const QString &dir, test::LoopbackMeshTransport &transport)
        : key(keyIn(dir)), boxes(dir),
          messaging(std::make_unique<ContactKeyStore>(), key, transport, Clock::instance())
    {
    }

    QCoro::Task<> sync(Json line)
    {
        const QString userId = toQString(line.value("userId", std::string()));
        HttpClientOptions options;
        options.baseUrl = toQString(line.value("base", std::string()));
        HttpClient client(options);
        client.addInterceptor(
            std::make_shared<Bearer>(QByteArray::fromStdString(line.value("token", std::string()))));
        DeviceKeysApiClient api(client);
        DeviceKeySyncService sync(api, *store, messaging.contacts(), key,
                                  QStringLiteral("mesh-peer"), Clock::instance());
        try {
            co_await sync.fetchContactKeys(userId);
            print(Json{{"event", "synced"}, {"userId", toStd(userId)}});
        } catch (const std::exception &e) {
            print(Json{{"event", "error"}, {"userId", toStd(userId)}, {"message", e.what()}});
        }
    }

    QCoro::Task<> send(Json line)
    {
        const std::string clientId = line.value("clientId", std::string());
        try {
            mesh::Envelope envelope;
            envelope.type = QStringLiteral("text");
            envelope.convId = QStringLiteral("mesh-peer");
            envelope.clientId = toQString(clientId);
            envelope.text = toQString(line.value("text", std::string()));
            envelope.sentAt = IsoDateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
            const mesh::PeerId to = mesh::PeerId::fromHex(toQString(line.value("to", std::string())));
            co_await messaging.sendEnvelope(envelope, to);
            print(Json{{"event", "sent"}, {"clientId", clientId}});
        } catch (const std::exception &e) {
            print(Json{{"event", "error"}, {"clientId", clientId}, {"message", e.what()}});
        }
    }
};

QCoro::Task<> runServiceCommand(Service &service, Json line)
{
    const std::string cmd = line.value("cmd", std::string());
    if (cmd == "quit") {
        QCoreApplication::quit();
    } else if (cmd == "key") {
        print(Json{{"event", "key"}, {"peer", toStd(service.key.peerId().toHex())}});
    } else if (cmd == "sync") {
        co_await service.sync(std::move(line));
    } else if (cmd == "send") {
        co_await service.send(std::move(line));
    } else if (cmd == "session") {
        const std::string peer = line.value("peer", std::string());
        print(Json{{"event", "session"},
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
    const mesh::PeerId to = mesh::PeerId::fromHex(toQString(line.value("to", std::string())));
    if (cmd == "frame") {
        const mesh::Frame frame{mesh::Frame::kVersion, mesh::FrameType(line.value("type", 1)), self,
                                fromHex(line, "payload")};
        const QByteArray bytes = frame.encode();
        co_await transport.send(to, bytes);
    } else if (cmd == "datagram") {
        const QByteArray bytes = fromHex(line, "bytes");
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
    parser.process(app);
    if (!parser.isSet(QStringLiteral("dir"))) {
        printError(QStringLiteral("--dir is required"));
        return 2;
    }
    const bool echo = parser.isSet(QStringLiteral("echo"));
    test::LoopbackMeshTransport transport(parser.value(QStringLiteral("dir")));
    std::unique_ptr<Service> service;
    if (parser.isSet(QStringLiteral("data"))) {
        const QString data = parser.value(QStringLiteral("data"));
        QDir().mkpath(data);
        service = std::make_unique<Service>(data, transport);
        auto open = [](Service &s) -> QCoro::Task<> {
            s.store = co_await HiveContactKeyStore::open(s.boxes);
        };
        runDetached(open(*service), QStringLiteral("mesh_peer open"));
        QObject::connect(&service->messaging, &MeshMessagingService::inbound, &app,
                         [](const mesh::InboundEnvelope &in) {
                             print(Json{{"event", "envelope"},
                                        {"from", toStd(in.sender.toHex())},
                                        {"clientId", toStd(in.envelope.clientId)},
                                        {"text", toStd(in.envelope.text)}});
                         });
    }
    const mesh::MeshStaticKey key = service ? service->key : mesh::MeshStaticKey::generate();
    const mesh::PeerId self = key.peerId();

    QObject::connect(&transport, &mesh::MeshTransport::discoveries, &app,
                     [](const mesh::PeerDiscovered &e) {
                         print(Json{{"event", "discovered"}, {"peer", toStd(e.peerId.toHex())}});
                     });
    QObject::connect(&transport, &mesh::MeshTransport::losses, &app, [](const mesh::PeerLost &e) {
        print(Json{{"event", "lost"}, {"peer", toStd(e.peerId.toHex())}});
    });
    QObject::connect(&transport, &mesh::MeshTransport::inbound, &app,
                     [&](const mesh::InboundFrame &f) {
                         if (service)
                             return;
                         print(Json{{"event", "frame"},
                                    {"from", toStd(f.sender.toHex())},
                                    {"type", int(f.type)},
                                    {"payload", toStd(hex(f.payload))}});
                         if (echo) {
                             const mesh::Frame back{mesh::Frame::kVersion, f.type, self, f.payload};
                             runDetached(transport.send(f.sender, back.encode()),
                                         QStringLiteral("mesh_peer echo"));
                         }
                     });
    QObject::connect(&transport, &mesh::MeshTransport::inboundDatagrams, &app,
                     [&](const mesh::InboundDatagram &d) {
                         print(Json{{"event", "datagram"},
                                    {"from", toStd(d.sender.toHex())},
                                    {"bytes", toStd(hex(d.bytes))}});
                         if (echo)
                             runDetached(transport.sendDatagram(d.sender, d.bytes),
                                         QStringLiteral("mesh_peer echo"));
                     });

    // Commands arrive as lines on stdin; an end of input ends the program.
    QByteArray pending;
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
            const QByteArray text = pending.left(end);
            pending.remove(0, end + 1);
            const std::optional<Json> line = parseJson(text);
            if (!line || !line->is_object()) {
                printError(QStringLiteral("not a JSON object"));
                continue;
            }
            auto command = [](test::LoopbackMeshTransport &t, Service *svc, mesh::PeerId s,
                              Json l) -> QCoro::Task<> {
                try {
                    if (svc)
                        co_await runServiceCommand(*svc, std::move(l));
                    else
                        co_await runCommand(t, s, std::move(l));
                } catch (const std::exception &e) {
                    printError(QString::fromUtf8(e.what()));
                }
            };
            runDetached(command(transport, service.get(), self, *line),
                        QStringLiteral("mesh_peer"));
        }
    });

    runDetached(
        [](test::LoopbackMeshTransport &t, Service *svc, mesh::DeviceInfo info) -> QCoro::Task<> {
            try {
                if (svc)
                    co_await svc->messaging.start(info.deviceName);
                else
                    co_await t.start(info);
                print(Json{{"event", "started"}, {"peer", toStd(info.peerId.toHex())}});
            } catch (const std::exception &e) {
                printError(QString::fromUtf8(e.what()));
                QCoreApplication::exit(1);
            }
        }(transport, service.get(), mesh::DeviceInfo{self, QStringLiteral("mesh-peer")}),
        QStringLiteral("mesh_peer start"));
    const int rc = app.exec();
    runDetached(transport.dispose(), QStringLiteral("mesh_peer dispose"));
    return rc;
}
