/*
 * A mesh over local sockets whose files lie in a shared directory, so that separate processes can
 * take part. Each transport listens on a file named after its peer id's prefix, watches the
 * directory and connects to devices with a larger prefix. Both ends first send their raw peer id;
 * only when it has arrived is the peer announced, and after it come records of frames and
 * datagrams. m_links owns every link, while m_byPeer points at those whose peer is known. A link
 * that ends goes through onClosed(), except in stop(), which takes everything down without
 * reporting losses.
 */
#include "loopback_mesh_transport.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <stdexcept>

namespace orvel::test {

namespace {

constexpr char kFrame = 0;
constexpr char kDatagram = 1;
// One byte for the kind and four for the payload size, big-endian.
constexpr int kRecordHeader = 5;
// Bigger than any frame or datagram the mesh makes; a longer record means a broken peer.
constexpr quint32 kMaxRecord = 1 << 20;
// Attempts 0 to 49 with 100 ms between them give a peer about five seconds to begin accepting.
constexpr int kConnectAttempts = 50;
constexpr int kConnectRetryMs = 100;
const QString kSuffix = QStringLiteral(".sock");

} // namespace

// One socket with its reading state. The peer is empty until the other side's id has arrived, and
// is emptied again when a newer link takes over, so that closing this one reports no loss.
struct LoopbackMeshTransport::Link
{
    QLocalSocket *socket = nullptr;
    QString prefix; // the other side's socket name, for links this side opened
    int attempt = 0;
    bool everConnected = false;
    std::optional<mesh::PeerId> peer;
    QByteArray buffer;
};

LoopbackMeshTransport::LoopbackMeshTransport(QString directory, QObject *parent)
    : mesh::MeshTransport(parent), m_directory(std::move(directory))
{
}

LoopbackMeshTransport::~LoopbackMeshTransport()
{
    stop();
}

QCoro::Task<> LoopbackMeshTransport::start(mesh::DeviceInfo info)
{
    stop();
    m_info = std::move(info);
    const QString name = QDir(m_directory).filePath(m_info->peerId.shortPrefix() + kSuffix);
    m_server = new QLocalServer(this);
    QLocalServer::removeServer(name); // left behind by a killed run of this device
    if (!m_server->listen(name)) {
        // Copied now because stop() deletes the server that holds the text.
        const QString error = m_server->errorString();
        stop();
        throw std::runtime_error("loopback mesh transport cannot listen: " + error.toStdString());
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so all of them are taken.
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            adopt(socket, QString(), 0);
    });
    m_watcher = new QFileSystemWatcher(QStringList{m_directory}, this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scan(); });
    // Finds devices that were there already. The watcher is set up first, so a socket file that
    // appears in between is not missed.
    scan();
    co_return;
}

void LoopbackMeshTransport::scan()
{
    if (!m_info)
        return;
    const QString own = m_info->peerId.shortPrefix();
    // On Unix, QDir lists sockets only when QDir::System is given.
    const QStringList names =
        QDir(m_directory).entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::System);
    for (const QString &file : names) {
        const QString prefix = file.chopped(kSuffix.size());
        // Only the smaller key connects, so two devices never hold two links to each other.
        if (prefix <= own)
            continue;
        // Links still being connected count too, so repeated directory changes do not open a
        // second one. Accepted links have an empty prefix and never match.
        const bool linked = std::any_of(m_links.begin(), m_links.end(),
                                        [&](const auto &l) { return l->prefix == prefix; });
        if (!linked)
            connectTo(prefix, 0);
    }
}

void LoopbackMeshTransport::connectTo(const QString &prefix, int attempt)
{
    auto *socket = new QLocalSocket(this);
    // Adopted before connecting, so the handlers are in place even if the attempt succeeds or
    // fails at once.
    adopt(socket, prefix, attempt);
    socket->connectToServer(QDir(m_directory).filePath(prefix + kSuffix));
}

// Compares addresses without following the pointer, so it may be asked about a link that has
// already been destroyed.
bool LoopbackMeshTransport::holds(const Link *link) const
{
    return std::any_of(m_links.begin(), m_links.end(),
                       [link](const auto &l) { return l.get() == link; });
}

void LoopbackMeshTransport::adopt(QLocalSocket *socket, const QString &prefix, int attempt)
{
    auto link = std::make_unique<Link>();
    link->socket = socket;
    link->prefix = prefix;
    link->attempt = attempt;
    link->everConnected = socket->state() == QLocalSocket::ConnectedState;
    // The handlers below capture this plain pointer. It stays valid for them because onClosed()
    // and stop() disconnect the socket before the link is destroyed.
    Link *raw = link.get();
    m_links.push_back(std::move(link));
    // An accepted socket starts as a child of the server and would be deleted along with it.
    socket->setParent(this);
    const QByteArray hello = m_info->peerId.toBytes();
    if (socket->state() == QLocalSocket::ConnectedState)
        socket->write(hello);
    else
        connect(socket, &QLocalSocket::connected, this, [raw, socket, hello] {
            raw->everConnected = true;
            socket->write(hello);
        });
    connect(socket, &QLocalSocket::readyRead, this, [this, raw] { onReadable(raw); });
    connect(socket, &QLocalSocket::disconnected, this, [this, raw] { onClosed(raw); });
    // A failed connection attempt emits no disconnected signal, so it is closed from here. An
    // error on a live connection is left to the disconnected handler.
    connect(socket, &QLocalSocket::errorOccurred, this, [this, raw, socket] {
        if (socket->state() != QLocalSocket::ConnectedState)
            onClosed(raw);
    });
}

void LoopbackMeshTransport::onReadable(Link *link)
{
    link->buffer += link->socket->readAll();
    if (!link->peer) {
        // The id may come in pieces; the bytes stay in the buffer until it is complete.
        if (link->buffer.size() < mesh::PeerId::kBytes)
            return;
        const mesh::PeerId peer(link->buffer.first(mesh::PeerId::kBytes));
        link->buffer.remove(0, mesh::PeerId::kBytes);
        link->peer = peer;
        if (Link *old = m_byPeer.value(peer)) {
            // A restarted peer whose old link has not closed yet: the new link replaces it.
            old->peer.reset();
            // abort() can run onClosed() for the old link at once. As its peer is already empty,
            // no loss is reported, and the insert below overwrites the map entry.
            old->socket->abort();
        }
        m_byPeer.insert(peer, link);
        QPointer<LoopbackMeshTransport> self(this);
        emit discoveries(mesh::PeerDiscovered{peer});
        if (!self || !holds(link))
            return;
    }
    // A listener may dispose of this transport or end the link; stop reading then.
    QPointer<LoopbackMeshTransport> self(this);
    while (link->peer && link->buffer.size() >= kRecordHeader) {
        const char kind = link->buffer.at(0);
        const quint32 size = qFromBigEndian<quint32>(link->buffer.constData() + 1);
        if (size > kMaxRecord || (kind != kFrame && kind != kDatagram)) {
            // Checked before waiting for the payload, so an oversized record is never gathered in
            // memory. Closing can destroy the link, hence the immediate return.
            link->socket->abort();
            return;
        }
        if (link->buffer.size() < kRecordHeader + qsizetype(size))
            return;
        const QByteArray bytes = link->buffer.mid(kRecordHeader, size);
        // Taken out before the listeners run, because they may destroy the link and its buffer.
        link->buffer.remove(0, kRecordHeader + size);
        if (kind == kDatagram) {
            emit inboundDatagrams(mesh::InboundDatagram{*link->peer, bytes});
        } else if (const std::optional<mesh::InboundFrame> frame = mesh::decodeFrame(bytes)) {
            emit inbound(*frame);
        }
        if (!self || !holds(link))
            return;
    }
}

void LoopbackMeshTransport::onClosed(Link *link)
{
    const auto it = std::find_if(m_links.begin(), m_links.end(),
                                 [link](const auto &l) { return l.get() == link; });
    // A link that is no longer listed has been handled already, so a second signal for it does
    // nothing.
    if (it == m_links.end())
        return;
    // The local owner keeps the link alive to the end of this call, while listeners already find
    // it gone from the list.
    std::unique_ptr<Link> owned = std::move(*it);
    m_links.erase(it);
    owned->socket->disconnect(this);
    // This can run inside one of the socket's own signals, so the socket must not be deleted at
    // once.
    owned->socket->deleteLater();
    if (owned->peer && m_byPeer.value(*owned->peer) == link) {
        m_byPeer.remove(*owned->peer);
        emit losses(mesh::PeerLost{*owned->peer});
        // A known peer is not redialled here: when it restarts, its new socket file changes the
        // directory and starts a scan. Returning straight away also matters because a listener may
        // have destroyed this transport.
        return;
    }
    // A socket file appears a moment before its server accepts; a stale one never does.
    const QString prefix = owned->prefix;
    const int next = owned->attempt + 1;
    // Retries only links this side opened that never connected, and only while the socket file
    // still exists.
    if (!prefix.isEmpty() && !owned->everConnected && next < kConnectAttempts && m_info &&
        QFileInfo::exists(QDir(m_directory).filePath(prefix + kSuffix))) {
        QTimer::singleShot(kConnectRetryMs, this, [this, prefix, next] {
            // During the delay a scan may have linked the peer or the transport may have stopped,
            // so both are checked again.
            const bool linked = std::any_of(m_links.begin(), m_links.end(),
                                            [&](const auto &l) { return l->prefix == prefix; });
            if (m_info && !linked)
                connectTo(prefix, next);
        });
    }
}

void LoopbackMeshTransport::write(const mesh::PeerId &peer, char kind, const QByteArray &bytes)
{
    Link *link = m_byPeer.value(peer);
    if (!link)
        throw std::runtime_error("mesh peer not connected: " + peer.logForm().toStdString());
    // A datagram of three bytes becomes 01 00 00 00 03 followed by those bytes, eight in all,
    // which onReadable() takes apart again.
    QByteArray record(kRecordHeader, Qt::Uninitialized);
    record[0] = kind;
    qToBigEndian<quint32>(quint32(bytes.size()), record.data() + 1);
    record += bytes;
    link->socket->write(record);
}

QCoro::Task<> LoopbackMeshTransport::send(mesh::PeerId peer, QByteArray frame)
{
    write(peer, kFrame, frame);
    co_return;
}

QCoro::Task<> LoopbackMeshTransport::sendDatagram(mesh::PeerId peer, QByteArray datagram)
{
    write(peer, kDatagram, datagram);
    co_return;
}

QCoro::Task<> LoopbackMeshTransport::dispose()
{
    stop();
    co_return;
}

QList<mesh::PeerId> LoopbackMeshTransport::connectedPeers() const
{
    // Only peers whose id has arrived are in the map, so links still being set up are left out.
    return m_byPeer.keys();
}

void LoopbackMeshTransport::stop()
{
    for (auto &link : m_links) {
        // Disconnected before abort(), which would otherwise run onClosed() and erase from m_links
        // during this loop.
        link->socket->disconnect(this);
        link->socket->abort();
        link->socket->deleteLater();
    }
    m_links.clear();
    m_byPeer.clear();
    delete m_watcher;
    m_watcher = nullptr;
    if (m_server)
        m_server->close(); // removes its socket file
    delete m_server;
    m_server = nullptr;
    // With m_info empty, a retry timer that is still running does nothing. Each step also copes
    // with an empty state, so stop() may be repeated or called before start().
    m_info.reset();
}

} // namespace orvel::test
