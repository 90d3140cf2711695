#pragma once

#include "core/storage/box_store.h"
#include "features/mesh/data/mesh_services.h"
#include "features/mesh/data/mesh_transport.h"
#include "features/messenger/data/mesh_messenger_adapter.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/messenger_repository_impl.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/data/socket_token_source.h"
#include "messenger_rest_support.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"

#include <QSet>
#include <memory>
#include <stdexcept>

namespace orvel::test {

// Stands in for the realtime side: connected or not as the test says; records what is sent.
class FakeDataSource final : public MessengerRemoteDataSource
{
public:
    using MessengerRemoteDataSource::MessengerRemoteDataSource;

    struct Sent
    {
        QString conversationId;
        QString content;
        SendMessageOptions options;
    };
    bool connected = false;
    QList<Sent> sent;

    bool isConnected() const override { return connected; }
    // Does not look at connected, so a send made while offline is recorded as well.
    void sendMessage(const QString &conversationId, const QString &content,
                     const SendMessageOptions &options) override
    {
        sent.append({conversationId, content, options});
    }
};

// Each operation finishes at once and keeps nothing. Mesh sends are seen in FakeMesh::sent, which
// is filled by a callback of the adapter and not from here.
class FakeMeshTransport final : public mesh::MeshTransport
{
public:
    QCoro::Task<> start(mesh::DeviceInfo) override { co_return; }
    QCoro::Task<> send(mesh::PeerId, QByteArray) override { co_return; }
    QCoro::Task<> sendDatagram(mesh::PeerId, QByteArray) override { co_return; }
    QCoro::Task<> dispose() override { co_return; }
};

// Contact keys held in plain maps, as the fan-out reads them.
struct FakeContactKeys final : MeshContactKeys
{
    // The three maps have to agree: a contact id leads to a user key, the user key to its devices,
    // and a device back to its user key. FakeMesh::addContact fills all three.
    QHash<QByteArray, QSet<QByteArray>> devicesByUser;
    QHash<QByteArray, QByteArray> userByDevice;
    QHash<QString, QByteArray> userByContactUserId;

    std::optional<QByteArray> userPkForContactUserId(const QString &id) const override
    {
        const auto it = userByContactUserId.constFind(id);
        return it == userByContactUserId.constEnd() ? std::nullopt : std::optional(*it);
    }
    QList<QByteArray> devicesFor(const QByteArray &userPk) const override
    {
        // A QSet has no fixed order, so the keys are sorted to make the order of sends the same on
        // each run. An unknown user gives an empty list.
        QList<QByteArray> devices = devicesByUser.value(userPk).values();
        std::sort(devices.begin(), devices.end());
        return devices;
    }
};

// A mesh that resolves, sends and discovers: device "d-<user>" belongs to user key "k-<user>"
// of contact "<user>". Sends to a device listed in `failing` fail.
struct FakeMesh
{
    struct Sent
    {
        QByteArray device;
        Json envelope;
    };
    FakeContactKeys keys;
    // Declared before messaging, which takes it in its initialiser.
    FakeMeshTransport transport;
    MeshMessagingService messaging{std::make_unique<ContactKeyStore>(),
                                   mesh::MeshStaticKey::generate(), transport};
    // Contact ids in reach. RepositoryRig looks here each time its repository asks, so a change
    // counts from the next question on.
    QSet<QString> visible;
    QSet<QByteArray> failing;
    QList<Sent> sent;
    QList<Json> history;
    // The adapter reads this through a callback, so a test can change or clear it after the mesh
    // is built. The same holds for isMember below.
    std::optional<QString> selfId = QStringLiteral("me");
    std::function<bool(const QString &, const QString &)> isMember = [](const QString &,
                                                                         const QString &) {
        return true;
    };
    std::unique_ptr<MeshMessengerAdapter> adapter;

    // 32 bytes, as device keys are: "d-<user>" padded with zero bytes.
    static QByteArray device(const QString &user)
    {
        // The last argument also cuts a name that is too long, so the key has exactly kBytes
        // bytes. Users whose names differ only past the cut would share a device.
        return ("d-" + user.toUtf8()).leftJustified(mesh::PeerId::kBytes, '\0', true);
    }
    static QByteArray userKey(const QString &user) { return "k-" + user.toUtf8(); }

    FakeMesh()
    {
        // The callbacks hold a pointer to this object, so it has to stay where it was built and
        // not be copied or moved.
        adapter = std::make_unique<MeshMessengerAdapter>(
            [this] { return selfId; },
            [this](const QByteArray &d) -> std::optional<QByteArray> {
                if (!keys.userByDevice.contains(d))
                    return std::nullopt;
                return keys.userByDevice.value(d);
            },
            [this](const QByteArray &k) -> std::optional<QString> {
                // Searches the map from value to key. An unknown key gives an empty string, which
                // is turned into "no contact".
                const QString contact = keys.userByContactUserId.key(k);
                if (contact.isEmpty())
                    return std::nullopt;
                return contact;
            },
            messaging, transport,
            [this](Json envelope, QByteArray device) -> QCoro::Task<> {
                // Checked before the send is recorded, so a failed send reaches the adapter as an
                // exception and leaves no entry in sent.
                if (failing.contains(device))
                    throw std::runtime_error("peer unreachable");
                sent.append({device, envelope});
                co_return;
            },
            [this](const Json &record) { history.append(record); },
            [this](const QString &c, const QString &u) { return isMember(c, u); });
        adapter->start();
    }

    // A contact the mesh knows, with one device; `isVisible` puts it in reach.
    void addContact(const QString &user, bool isVisible = true)
    {
        keys.userByContactUserId.insert(user, userKey(user));
        keys.devicesByUser[userKey(user)].insert(device(user));
        keys.userByDevice.insert(device(user), userKey(user));
        if (isVisible)
            visible.insert(user);
    }

    // The transport reports the contact's device in reach.
    void discover(const QString &user)
    {
        // Only emits the signal and leaves visible as it is. A contact added out of reach has to
        // be put there too if RepositoryRig's repository is to find it in reach.
        emit transport.discoveries(mesh::PeerDiscovered{mesh::PeerId(device(user))});
    }

    QStringList sentTo() const
    {
        QStringList out;
        // Gives "user:clientId" for each send. mid(2) takes off "d-", and reading through
        // constData stops at the first zero byte, so the padding of the device key falls away. The
        // envelope needs a text clientId.
        for (const Sent &s : sent)
            out << QString::fromUtf8(s.device.mid(2).constData()) + u':' +
                       toQString(s.envelope["clientId"].get<std::string>());
        return out;
    }
};

// Records what a repository's mesh streams give.
struct MeshLines : QObject
{
    QList<MeshOutboundMessage> outbound;
    QList<MeshInboundMessage> inbound;
    explicit MeshLines(IMessengerRepository &repo)
    {
        // With this object as the context, the connections end with the recorder or with the
        // repository, whichever goes first.
        connect(&repo, &IMessengerRepository::meshOutboundStream, this,
                [this](const MeshOutboundMessage &m) { outbound << m; });
        connect(&repo, &IMessengerRepository::meshMessageStream, this,
                [this](const MeshInboundMessage &m) { inbound << m; });
    }
};

// Puts conversations into the cache: id -> participants.
inline void cacheConversations(MessengerCacheService &cache,
                               const QList<std::pair<QString, QStringList>> &conversations)
{
    QList<Json> list;
    // Only the id and participants are set; the other fields keep their defaults. The cache takes
    // JSON, hence toJson.
    for (const auto &[id, participants] : conversations)
        list << ConversationEntity{.id = id, .participantIds = participants}.toJson();
    cache.saveConversations(list);
}

// A repository over a fake data source and a fake mesh, with real stores in a temporary box
// store.
struct RepositoryRig
{
    // Members are built from the top down and destroyed from the bottom up. boxes needs dir, cache
    // needs boxes and clock, and repo refers to much of what stands above it, so moving one can
    // leave a reference to something not yet built.
    FakeClock clock;
    TempDataDir dir;
    BoxStore boxes{dir.path()};
    MessengerCacheService cache{boxes, clock};
    PendingMessageService pending{boxes};
    PendingMeshSendQueue queue;
    TokenVault vault;
    ApiStack api{{QStringLiteral("http://127.0.0.1:9")}, vault.service};
    FakeDataSource remote{*api.dio};
    FakeMesh mesh;
    MessengerRepositoryImpl repo{remote,
                                 cache,
                                 [this] { return mesh.selfId; },
                                 mesh.keys,
                                 [this](const QString &u) { return mesh.visible.contains(u); },
                                 *mesh.adapter,
                                 queue,
                                 clock};
    // Declared after repo, so it listens before a test can act and is gone before the repository
    // is.
    MeshLines lines{repo};

    RepositoryRig()
    {
        // These run after all members exist, repo included, so the stores are ready only once the
        // constructor returns.
        runOnFakeClock(clock, MessengerCacheService::init(boxes));
        runOnFakeClock(clock, pending.init());
    }
};

} // namespace orvel::test

namespace orvel::test {

// Presents one fixed token on every attempt.
class FixedTokenSource final : public SocketTokenSource
{
public:
    // Renewal hands back this same token, and hasSession is true even while it is empty, so set it
    // before connecting.
    QString token;
    std::optional<QString> accessToken() const override { return token; }
    QCoro::Task<std::optional<QString>> renewAccessToken() override { co_return token; }
    bool hasSession() const override { return true; }
};

// One signed-in client against the stand-in: its own stores, HTTP stack, realtime connection
// (reconnecting after exactly 1 s on `clock`) and repository over an idle mesh.
struct LiveSide
{
    QString userId;
    TempDataDir dir;
    BoxStore boxes{dir.path()};
    MessengerCacheService cache;
    PendingMessageService pending{boxes};
    PendingMeshSendQueue queue;
    TokenVault vault;
    std::unique_ptr<ApiStack> api;
    FixedTokenSource tokens;
    std::unique_ptr<MessengerRemoteDataSource> remote;
    FakeMesh mesh;
    std::unique_ptr<MessengerRepositoryImpl> repo;
    int connects = 0;
    int disconnects = 0;

    // The clock is kept by reference in the cache, the connection and the repository, so it has to
    // outlive this object.
    LiveSide(StandIn &standIn, const QString &user, FakeClock &clock)
        : userId(user), cache(boxes, clock)
    {
        runOnFakeClock(clock, MessengerCacheService::init(boxes));
        runOnFakeClock(clock, pending.init());
        // One token serves both ways in: tokens gives it to the realtime side and the vault to the
        // HTTP stack. Both are set before the parts that use them are built.
        tokens.token = standIn.issueToken(0, user);
        vault.service.saveTokens(tokens.token, QStringLiteral("unused-refresh"));
        api = std::make_unique<ApiStack>(QStringList{candidate(standIn, 0)}, vault.service);
        remote = std::make_unique<MessengerRemoteDataSource>(
            *api->dio, *api->endpoints, tokens, clock,
            [&clock](const SocketIoClient::Options &options, SocketIoClient::AuthProvider auth) {
                // The last argument gives the same number each time, so the wait before
                // reconnecting does not vary.
                return std::make_unique<SocketIoClient>(options, std::move(auth), clock,
                                                        [] { return 0.5; });
            });
        mesh.selfId = user;
        // The reach callback answers no for everyone, which is what keeps the mesh idle.
        repo = std::make_unique<MessengerRepositoryImpl>(
            *remote, cache, [user] { return std::optional<QString>(user); }, mesh.keys,
            [](const QString &) { return false; }, *mesh.adapter, queue, clock);
        QObject::connect(repo.get(), &IMessengerRepository::reconnectStream, repo.get(),
                         [this] { ++connects; });
        QObject::connect(repo.get(), &IMessengerRepository::disconnectStream, repo.get(),
                         [this](const QString &) { ++disconnects; });
    }

    ~LiveSide()
    {
        // The repository is disposed of and destroyed while the remote it refers to still exists.
        // The stores, tokens and mesh are plain members and go after this body.
        repo->dispose();
        repo.reset();
        remote.reset();
    }

    void connectNow() { repo->connect(tokens.token); }
};

// The messages the stand-in holds for a conversation, oldest first.
inline Json storedMessages(const StandIn &s, const QString &conversationId)
{
    // The id is percent-encoded because characters such as & or + would change the meaning of the
    // query.
    return s
        .call(0, "GET",
              QStringLiteral("/__control/socket-messages?conversationId=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(conversationId)))
        .body;
}

// Keeps the order of the input, so with storedMessages the oldest comes first. Each message has to
// have a text content.
inline QStringList contentsOf(const Json &messages)
{
    QStringList out;
    for (const Json &m : messages)
        out << toQString(m["content"].get<std::string>());
    return out;
}

} // namespace orvel::test
