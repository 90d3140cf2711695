#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/message_file.h"
#include "features/messenger/domain/sync_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// The values updateGroupInfo changes; only those given are sent.
struct GroupInfoChanges
{
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<QString> description;
    std::optional<bool> slowMode;
    std::optional<bool> topicsEnabled;
    std::optional<qint64> autoDeleteDays;
};

// One message handed to sendMessage: the conversation and the text, then the optional values.
struct OutgoingMessage
{
    QString conversationId;
    QString content;
    ORVEL_MESSAGE_FILE_MEMBERS
    std::optional<QString> topicId;
    std::optional<QString> clientTempId;
    std::optional<QString> replyToId;
    QList<double> waveform;
    std::optional<qint64> durationMs;
    bool silent = false;
};

// A text a contact sent over the mesh.
struct MeshInboundMessage
{
    QString senderUserId;
    QString conversationId;
    QString content;
    IsoDateTime sentAt;
    bool operator==(const MeshInboundMessage &) const = default;
};

// A text of ours that went out over the mesh; `id` is "mesh-out-" and the temporary id's UUID.
struct MeshOutboundMessage
{
    QString id;
    QString conversationId;
    QString toUserId;
    QString clientTempId;
    QString content;
    IsoDateTime sentAt;
    bool operator==(const MeshOutboundMessage &) const = default;
};

// The messenger's repository: REST calls and realtime commands of the messenger, its pushes as
// signals, and the mesh side of plain texts.
//
// Emitting operations do nothing while there is no realtime connection; every other operation
// fails with the data source's error (ApiException; sync: the HTTP client's own error).
class IMessengerRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IMessengerRepository() override = default;

    virtual void connect(const QString &accessToken) = 0;
    virtual bool isConnected() const = 0;
    virtual void dispose() = 0;

    virtual QCoro::Task<QList<ConversationEntity>> getConversations() = 0;
    virtual void joinConversation(const QString &conversationId) = 0;
    // One page: "messages" (newest first) and "nextCursor".
    virtual QCoro::Task<Json> getMessages(QString conversationId,
                                          std::optional<QString> cursor = std::nullopt,
                                          std::optional<QString> topicId = std::nullopt) = 0;
    virtual QCoro::Task<QList<UserSearchEntity>> searchUsers(QString query) = 0;
    virtual QCoro::Task<ConversationEntity> createConversation(QString participantId) = 0;
    virtual void markRead(const QString &conversationId) = 0;
    virtual QCoro::Task<ConversationEntity> createGroupConversation(QString name,
                                                                    QStringList participantIds) = 0;
    virtual QCoro::Task<QList<GroupMemberEntity>> getGroupMembers(QString conversationId) = 0;
    virtual QCoro::Task<> addGroupMembers(QString conversationId, QStringList userIds) = 0;
    virtual QCoro::Task<> removeGroupMember(QString conversationId, QString userId) = 0;
    virtual QCoro::Task<> changeGroupMemberRole(QString conversationId, QString userId,
                                                QString role) = 0;
    virtual QCoro::Task<> leaveGroup(QString conversationId) = 0;
    virtual QCoro::Task<> deleteGroup(QString conversationId) = 0;
    virtual QCoro::Task<> updateGroupInfo(QString conversationId, GroupInfoChanges changes) = 0;
    virtual QCoro::Task<Json> muteConversation(QString conversationId,
                                               std::optional<qint64> durationMinutes) = 0;
    virtual QCoro::Task<> unmuteConversation(QString conversationId) = 0;
    virtual QCoro::Task<> saveDraft(QString conversationId, QString text) = 0;
    virtual QCoro::Task<> setArchived(QString conversationId, bool archived) = 0;
    virtual QCoro::Task<> setChatPinned(QString conversationId, bool pinned) = 0;
    virtual QCoro::Task<QList<MessageEntity>> forwardMessages(QString targetConversationId,
                                                              QStringList messageIds) = 0;
    virtual void editMessage(const QString &conversationId, const QString &messageId,
                             const QString &content) = 0;
    // `scope`: "all" or "self".
    virtual void deleteMessage(const QString &conversationId, const QString &messageId,
                               const QString &scope) = 0;
    virtual void sendTyping(const QString &conversationId, bool isTyping) = 0;
    virtual QCoro::Task<Json> sendContactRequest(QString receiverId) = 0;
    virtual QCoro::Task<QList<Json>> getContactRequests() = 0;
    virtual QCoro::Task<QList<Json>> getSentContactRequests() = 0;
    virtual QCoro::Task<Json> acceptContactRequest(QString requestId) = 0;
    virtual QCoro::Task<> rejectContactRequest(QString requestId) = 0;
    virtual void reactToMessage(const QString &conversationId, const QString &messageId,
                                const QString &emoji) = 0;
    virtual QCoro::Task<Json> pinMessage(QString conversationId, QString messageId) = 0;
    virtual QCoro::Task<Json> unpinMessage(QString conversationId, QString messageId) = 0;
    virtual QCoro::Task<Json> unpinAll(QString conversationId) = 0;
    virtual QCoro::Task<Json> dismissPins(QString conversationId,
                                          std::optional<IsoDateTime> upTo) = 0;
    virtual QCoro::Task<SyncResult> sync(std::optional<QString> cursor = std::nullopt) = 0;
    // The id of the user's SAVED conversation, made on first use.
    virtual QCoro::Task<QString> getOrCreateSavedConversation() = 0;
    virtual QCoro::Task<QList<MessageEntity>> getPinnedMessages(QString conversationId) = 0;
    // Returns at once and reports nothing: over a connected socket only; a plain text also goes
    // out over the mesh.
    virtual void sendMessage(const OutgoingMessage &message) = 0;

signals:
    void messageStream(const orvel::MessageEntity &message);
    void callInviteStream(const orvel::Json &payload);
    void callAnsweredStream(const QString &roomName);
    void callEndedStream(const QString &roomName);
    void messageUpdatedStream(const orvel::Json &payload);
    void messagesReadStream(const orvel::Json &payload);
    void groupUpdatedStream(const orvel::Json &payload);
    void groupMemberAddedStream(const orvel::Json &payload);
    void groupMemberRemovedStream(const orvel::Json &payload);
    void groupRoleChangedStream(const orvel::Json &payload);
    void groupCreatedStream(const orvel::Json &payload);
    void groupDeletedStream(const orvel::Json &payload);
    void groupCallStartedStream(const orvel::Json &payload);
    void groupCallEndedStream(const orvel::Json &payload);
    void conversationStateStream(const orvel::Json &payload);
    void messagePinnedStream(const orvel::Json &payload);
    void messageUnpinnedStream(const orvel::Json &payload);
    void pinsClearedStream(const orvel::Json &payload);
    void messageDeletedStream(const orvel::Json &payload);
    void messageAckedStream(const orvel::Json &payload);
    void typingStream(const orvel::Json &payload);
    void contactRequestStream(const orvel::Json &payload);
    void contactAcceptedStream(const orvel::Json &payload);
    void socketErrorStream(const QString &message);
    void reactionUpdatedStream(const orvel::Json &payload);
    void analystChunkStream(const orvel::AnalystChunk &chunk);
    void analystSeamStream(const orvel::AnalystSeam &seam);
    // Every successful connection and reconnection, and every loss of it.
    void reconnectStream();
    void disconnectStream(const QString &reason);
    void meshMessageStream(const orvel::MeshInboundMessage &message);
    void meshOutboundStream(const orvel::MeshOutboundMessage &message);
};

} // namespace orvel
