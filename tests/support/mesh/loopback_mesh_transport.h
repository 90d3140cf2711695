#pragma once

#include "features/mesh/data/mesh_transport.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

namespace orvel::test {

// Two or more processes on one machine, over local sockets in a directory they are all given.
// Each device listens on "<first 16 hex characters of its key>.sock" there; of two devices, the
// one with the smaller key connects (when it starts, or when the other's socket appears), and
// both first send their 32-byte key. A device appears through `discoveries` once that exchange
// is done and through `losses` when its connection ends (its process exits or is killed).
// Records on a connection: kind (0 frame, 1 datagram), length (4 bytes, big-endian), bytes.
class LoopbackMeshTransport final : public mesh::MeshTransport
{
    Q_OBJECT
public:
    explicit LoopbackMeshTransport(QString directory, QObject *parent = nullptr);
    ~LoopbackMeshTransport() override;

    // Throws when the directory cannot be listened in.
    QCoro::Task<> start(mesh::DeviceInfo info) override;
    // Throws when the device is not connected.
    QCoro::Task<> send(mesh::PeerId peer, QByteArray frame) override;
    QCoro::Task<> sendDatagram(mesh::PeerId peer, QByteArray datagram) override;
    QCoro::Task<> dispose() override;

    QList<mesh::PeerId> connectedPeers() const;

private:
    struct Link;
    void scan();
    void connectTo(const QString &prefix, int attempt);
    void adopt(QLocalSocket *socket, const QString &prefix, int attempt);
    bool holds(const Link *link) const;
    void onReadable(Link *link);
    void onClosed(Link *link);
    void write(const mesh::PeerId &peer, char kind, const QByteArray &bytes);
    void stop();

    QString m_directory;
    std::optional<mesh::DeviceInfo> m_info;
    QLocalServer *m_server = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    std::vector<std::unique_ptr<Link>> m_links;
    QHash<mesh::PeerId, Link *> m_byPeer;
};

} // namespace orvel::test
