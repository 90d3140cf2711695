/*
 * Declares the repository that puts the remote data source, the conversation cache and the mesh
 * behind one interface. Most of its methods are overrides that pass straight to the remote source.
 * The private part is the mesh route: sendMessage leads to meshFanout, which picks peers, then
 * sends or queues, and a discovery event leads to onMeshPeerDiscovered, which works through that
 * queue. The two paths meet only in the queue and the adapter, so a change to the ids or times in
 * one must be matched in the other.
 */
#pragma once

#include "core/utils/clock.h"
#include "features/messenger/data/mesh_messenger_adapter.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace orvel {

// Forward declarations are enough here because these classes appear only as references. The mesh
// adapter needs its full header, since its event type is a by-value parameter below.
class MeshContactKeys;
class MessengerCacheService;
class MessengerRemoteDataSource;
class PendingMeshSendQueue;

// The messenger's repository over the one data source. Besides forwarding, it sends messages
// only over a connected socket, fans plain texts out over the mesh to reachable participants
// (at most 50), queues a text that reached nobody and sends it when the mesh discovers one of
// the conversation's participants. The fan-out never touches the pending-message outbox: a
// record stays until the service's echo, so the next connect resends whatever the mesh lost.
class MessengerRepositoryImpl final : public IMessengerRepository
{
    Q_OBJECT
public:
    using SelfUserId = std::function<std::optional<QString>()>;
    using MeshVisible = std::function<bool(const QString &contactUserId)>;

    // Upper bound, inclusive, on the eligible peers of one message. Above it the mesh is skipped
    // entirely rather than cut down to the first 50.
    static constexpr int kMeshFanoutLimit = 50;

    // Subscribes to the adapter's discovered peers at once.
    MessengerRepositoryImpl(MessengerRemoteDataSource &remote, MessengerCacheService &cache,
                            SelfUserId selfUserId, MeshContactKeys &contactKeys,
                            MeshVisible meshVisible, MeshMessengerAdapter &meshAdapter,
                            PendingMeshSendQueue &meshQueue, Clock &clock = Clock::instance(),
                            QObject *parent = nullptr);

    // Shares its name with QObject::connect and hides it inside this class, so signal connections
    // in the members must be written with the QObject qualifier.
    void connect(const QString &accessToken) override;
    bool isConnected() const override;
    void dispose() override;

    QCoro::Task<QList<ConversationEntity>> getConversations() override;
    void joinConversation(const QString &conversationId) override;
    QCoro::Task<Json> getMessages(QString conversationId, std::optional<QString> cursor,
                                  std::optional<QString> topicId) override;
    QCoro::Task<QList<UserSearchEntity>> searchUsers(QString query) override;
    QCoro::Task<ConversationEntity> createConversation(QString participantId) override;
    void markRead(const QString &conversationId) override;
    QCoro::Task<ConversationEntity> createGroupConversation(QString name,
                                                            QStringList participantIds) override;
    QCoro::Task<QList<GroupMemberEntity>> getGroupMembers(QString conversationId) override;
    QCoro::Task<> addGroupMembers(QString conversationId, QStringList userIds) override;
    QCoro::Task<> removeGroupMember(QString conversationId, QString userId) override;
    QCoro::Task<> changeGroupMemberRole(QString conversationId, QString userId,
                                        QString role) override;
    QCoro::Task<> leaveGroup(QString conversationId) override;
    QCoro::Task<> deleteGroup(QString conversationId) override;
    QCoro::Task<> updateGroupInfo(QString conversationId, GroupInfoChanges changes) override;
    QCoro::Task<Json> muteConversation(QString conversationId,
                                       std::optional<qint64> durationMinutes) override;
    QCoro::Task<> unmuteConversation(QString conversationId) override;
    QCoro::Task<> saveDraft(QString conversationId, QString text) override;
    QCoro::Task<> setArchived(QString conversationId, bool archived) override;
    QCoro::Task<> setChatPinned(QString conversationId, bool pinned) override;
    QCoro::Task<QList<MessageEntity>> forwardMessages(QString targetConversationId,
                                                      QStringList messageIds) override;
    void editMessage(const QString &conversationId, const QString &messageId,
                     const QString &content) override;
    void deleteMessage(const QString &conversationId, const QString &messageId,
                       const QString &scope) override;
    void sendTyping(const QString &conversationId, bool isTyping) override;
    QCoro::Task<Json> sendContactRequest(QString receiverId) override;
    QCoro::Task<QList<Json>> getContactRequests() override;
    QCoro::Task<QList<Json>> getSentContactRequests() override;
    QCoro::Task<Json> acceptContactRequest(QString requestId) override;
    QCoro::Task<> rejectContactRequest(QString requestId) override;
    void reactToMessage(const QString &conversationId, const QString &messageId,
                        const QString &emoji) override;
    QCoro::Task<Json> pinMessage(QString conversationId, QString messageId) override;
    QCoro::Task<Json> unpinMessage(QString conversationId, QString messageId) override;
    QCoro::Task<Json> unpinAll(QString conversationId) override;
    QCoro::Task<Json> dismissPins(QString conversationId,
                                  std::optional<IsoDateTime> upTo) override;
    QCoro::Task<SyncResult> sync(std::optional<QString> cursor) override;
    QCoro::Task<QString> getOrCreateSavedConversation() override;
    QCoro::Task<QList<MessageEntity>> getPinnedMessages(QString conversationId) override;
    // Returns before any mesh work starts, so no outbound event for this message is emitted during
    // the call. A message with a file or a reply reference takes the socket route only.
    void sendMessage(const OutgoingMessage &message) override;

    // "mesh-out-" and the temporary id without its "temp_".
    static QString meshOutId(const QString &clientTempId);

private:
    // A participant the mesh can address now, together with the one device to send to. Made afresh
    // for each fan-out and not kept, because visibility and keys can change between messages.
    struct EligiblePeer
    {
        QString userId;
        // The first device listed for the user's key; never filled from an empty device list.
        QByteArray deviceKey;
    };

    // To be called exactly once, since repeated connections would repeat the events.
    void forwardStreams();
    // Expects to be called from the event loop and lets no standard exception out. The optional id
    // decides whether the text can be queued and whether an outbound event is emitted.
    void meshFanout(const std::optional<QString> &clientTempId, const QString &content,
                    const QString &conversationId);
    // Depends on the callbacks and keys at the moment of the call, so two calls for the same
    // conversation can differ.
    QList<EligiblePeer> meshEligibleParticipants(const ConversationEntity &conversation) const;
    // Takes its arguments by value because it is started detached and outlives the caller's
    // variables.
    QCoro::Task<> sendToPeer(EligiblePeer peer, Json envelope);
    // Can be suspended when the repository is destroyed, so it checks for that after each send.
    QCoro::Task<> onMeshPeerDiscovered(AdaptedPeerDiscovered event);

    // The references are not owned: the objects behind them must live longer than the repository.
    MessengerRemoteDataSource &m_remote;
    MessengerCacheService &m_cache;
    // Asked at each fan-out instead of being stored as an id, so a change of user is noticed. It
    // may return nothing.
    SelfUserId m_selfUserId;
    MeshContactKeys &m_contactKeys;
    MeshVisible m_meshVisible;
    MeshMessengerAdapter &m_meshAdapter;
    // Filled by meshFanout and read and marked by onMeshPeerDiscovered; the repository itself
    // removes nothing from it.
    PendingMeshSendQueue &m_meshQueue;
    // Source of the sent time, passed in so that it can be replaced.
    Clock &m_clock;
};

} // namespace orvel
