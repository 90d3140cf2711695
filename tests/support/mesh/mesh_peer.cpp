// A mesh device in its own process for tests: runs a loopback transport in the directory it is
// given and talks JSON lines. Out (stdout): {"event":"started","peer":hex},
// {"event":"discovered"|"lost","peer":hex}, {"event":"frame","from":hex,"type":0|1,
// "payload":hex}, {"event":"datagram","from":hex,"bytes":hex}, {"event":"error","message":..}.
// In (stdin): {"cmd":"frame","to":hex,"type":0|1,"payload":hex},
// {"cmd":"datagram","to":hex,"bytes":hex}, {"cmd":"quit"}.
// With --echo every frame and datagram received is sent back to its sender unchanged.
#include "core/utils/json.h"
#include "core/utils/run_detached.h"
#include "features/mesh/frame.h"
#include "features/mesh/mesh_static_key.h"
#include "support/mesh/loopback_mesh_transport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
    parser.process(app);
    if (!parser.isSet(QStringLiteral("dir"))) {
        printError(QStringLiteral("--dir is required"));
        return 2;
    }
    const bool echo = parser.isSet(QStringLiteral("echo"));
    const mesh::MeshStaticKey key = mesh::MeshStaticKey::generate();
    const mesh::PeerId self = key.peerId();
    test::LoopbackMeshTransport transport(parser.value(QStringLiteral("dir")));

    QObject::connect(&transport, &mesh::MeshTransport::discoveries, &app,
                     [](const mesh::PeerDiscovered &e) {
                         print(Json{{"event", "discovered"}, {"peer", toStd(e.peerId.toHex())}});
                     });
    QObject::connect(&transport, &mesh::MeshTransport::losses, &app, [](const mesh::PeerLost &e) {
        print(Json{{"event", "lost"}, {"peer", toStd(e.peerId.toHex())}});
    });
    QObject::connect(&transport, &mesh::MeshTransport::inbound, &app,
                     [&](const mesh::InboundFrame &f) {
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
            auto command = [](test::LoopbackMeshTransport &t, mesh::PeerId s,
                              Json l) -> QCoro::Task<> {
                try {
                    co_await runCommand(t, s, std::move(l));
                } catch (const std::exception &e) {
                    printError(QString::fromUtf8(e.what()));
                }
            };
            runDetached(command(transport, self, *line), QStringLiteral("mesh_peer"));
        }
    });

    runDetached(
        [](test::LoopbackMeshTransport &t, mesh::DeviceInfo info) -> QCoro::Task<> {
            try {
                co_await t.start(info);
                print(Json{{"event", "started"}, {"peer", toStd(info.peerId.toHex())}});
            } catch (const std::exception &e) {
                printError(QString::fromUtf8(e.what()));
                QCoreApplication::exit(1);
            }
        }(transport, mesh::DeviceInfo{self, QStringLiteral("mesh-peer")}),
        QStringLiteral("mesh_peer start"));
    const int rc = app.exec();
    runDetached(transport.dispose(), QStringLiteral("mesh_peer dispose"));
    return rc;
}
