#pragma once

#include "core/socketio/socket_io_client.h"
#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/message_file.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/domain/sync_records.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BillingSocketListener;
class DioClient;
class EndpointService;
class SocketTokenSource;

// The named values of sendMessage; each is sent only when given.
struct SendMessageOptions
{
    std::optional<QString> clientTempId;
    std::optional<QString> topicId;
    std::optional<QString> origin;
    std::optional<QString> replyToId;
    QList<double> waveform; // sent only when not empty
    std::optional<qint64> durationMs;
    bool silent = false; // sent only when true
    // The file keys are sent only with fileUrl.
    ORVEL_MESSAGE_FILE_MEMBERS
};

// The messenger's REST calls and the client's one realtime connection: the Socket.IO
// namespace "/messenger" of the active API base address, whose pushes reach the streams
// (signals named after them) and through which the client sends its realtime commands.
class MessengerRemoteDataSource : public QObject
{
    Q_OBJECT
public:
    using SocketFactory = std::function<std::unique_ptr<SocketIoClient>(
        const SocketIoClient::Options &, SocketIoClient::AuthProvider)>;
    using BillingListenerLookup = std::function<BillingSocketListener *()>;

    // REST only: connect() does nothing.
    explicit MessengerRemoteDataSource(DioClient &dio, QObject *parent = nullptr);
    // `socketFactory` empty: a SocketIoClient on `clock`. `billingListener` is asked on every
    // build; null or empty: no billing events.
    MessengerRemoteDataSource(DioClient &dio, EndpointService &endpoints, SocketTokenSource &tokens,
                              Clock &clock = Clock::instance(), SocketFactory socketFactory = {},
                              BillingListenerLookup billingListener = {},
                              QObject *parent = nullptr);
    ~MessengerRemoteDataSource() override;

    // REST. Answer maps are the answer's JSON object as received. Ids, codes and cursors go
    // into the request percent-encoded; an empty id, "." or ".." fails with JsonFormatError
    // before anything is sent. Failures of the service arrive as ApiException (HttpError for
    // sync); an answer of the wrong shape as JsonFormatError.
    QCoro::Task<QList<ConversationReadState>> fetchReadState();
    QCoro::Task<QList<Json>> fetchConversationReadState(QString conversationId);
    QCoro::Task<QList<UserSearchEntity>> searchUsers(QString query);
    QCoro::Task<Json> subscribeToChannel(QString channelId);
    // A non-object answer gives an empty map.
    QCoro::Task<Json> unsubscribeFromChannel(QString channelId);
    QCoro::Task<QList<MessageEntity>> getPinnedMessages(QString conversationId);
    QCoro::Task<Json> scheduleMessage(QString conversationId, QString content, IsoDateTime sendAt,
                                      std::optional<QString> replyToId = std::nullopt,
                                      std::optional<QString> topicId = std::nullopt);
    QCoro::Task<Json> previewInvite(QString code);
    QCoro::Task<Json> joinByInvite(QString code);
    QCoro::Task<QString> getOrCreateSavedConversation();
    // Empty when the answer has no text "transcript".
    QCoro::Task<QString> transcribeVoice(QString messageId);
    QCoro::Task<QList<MessageEntity>> forwardMessages(QString targetConversationId,
                                                      QStringList messageIds);
    // One page: "messages" (newest first) and "nextCursor".
    QCoro::Task<Json> getMessages(QString conversationId,
                                  std::optional<QString> cursor = std::nullopt,
                                  std::optional<QString> topicId = std::nullopt);
    QCoro::Task<QList<Json>> getSentContactRequests();
    // The names the user gave other users: {"targetId", "customName"} objects.
    QCoro::Task<QList<Json>> getContactAliases();
    QCoro::Task<QList<ConversationEntity>> getConversations();
    QCoro::Task<QList<Json>> getContactRequests();
    QCoro::Task<QList<ChannelSummary>> listChannels(QString query);
    QCoro::Task<ChannelDetails> getChannelDetails(QString channelId);
    QCoro::Task<QList<Json>> listInvites(QString conversationId);
    // None when the answer's "url" is absent or null.
    QCoro::Task<std::optional<Json>> getLinkPreview(QString url);
    QCoro::Task<ConversationEntity> createConversation(QString participantId);
    // Says `contactAdded` once the service took the request.
    QCoro::Task<Json> sendContactRequest(QString receiverId);
    // Through the raw client: failures are HttpError, not ApiException.
    QCoro::Task<SyncResult> sync(std::optional<QString> cursor = std::nullopt);
    QCoro::Task<Json> dismissPins(QString conversationId, std::optional<IsoDateTime> upTo);
    QCoro::Task<Json> unpinAll(QString conversationId);
    QCoro::Task<Json> unpinMessage(QString conversationId, QString messageId);
    QCoro::Task<Json> pinMessage(QString conversationId, QString messageId);
    QCoro::Task<> rejectContactRequest(QString requestId);
    QCoro::Task<Json> acceptContactRequest(QString requestId);
    QCoro::Task<> unmuteConversation(QString conversationId);
    QCoro::Task<> setChatPinned(QString conversationId, bool pinned);
    QCoro::Task<> setArchived(QString conversationId, bool archived);
    QCoro::Task<> saveDraft(QString conversationId, QString text);
    // No duration: muted without end. Callers read "mutedUntil" of the answer.
    QCoro::Task<Json> muteConversation(QString conversationId,
                                       std::optional<qint64> durationMinutes);
    QCoro::Task<> updateGroupInfo(QString conversationId, GroupInfoChanges changes);
    QCoro::Task<> deleteGroup(QString conversationId);
    QCoro::Task<> leaveGroup(QString conversationId);
    QCoro::Task<> changeGroupMemberRole(QString conversationId, QString userId, QString role);
    QCoro::Task<> removeGroupMember(QString conversationId, QString userId);
    QCoro::Task<> addGroupMembers(QString conversationId, QStringList userIds);
    QCoro::Task<QList<GroupMemberEntity>> getGroupMembers(QString conversationId);
    QCoro::Task<ConversationEntity> createGroupConversation(QString name,
                                                            QStringList participantIds);
    QCoro::Task<> deleteChannel(QString channelId);
    QCoro::Task<ChannelDetails> updateChannel(QString channelId, QString name, QString description);
    // No username clears it.
    QCoro::Task<Json> setPublicUsername(QString conversationId, std::optional<QString> username);
    QCoro::Task<Json> createInvite(QString conversationId);
    QCoro::Task<> revokeInvite(QString inviteId);

    // Builds a new socket on the active base address and asks it to connect; any previous
    // socket is disposed first, with its handlers and send buffer. Its first attempt presents
    // `token`; later attempts present the stored access token, renewed first when it is about
    // to expire.
    void connect(const QString &token);
    // Sign-out: disposes the socket and forgets the last token, the joined conversations and
    // the error count, so nothing of this account is rebuilt or re-joined.
    void disconnect();
    // Disposes the socket and stops listening to endpoint changes; no stream fires any more.
    void dispose();
    // Virtual, with sendMessage, so tests of what builds on the connection can stand in for it.
    virtual bool isConnected() const;
    // The service refused the connection and the socket stopped: only a new connect() (the
    // shell's retry) brings it back.
    bool isRefused() const { return m_refused; }

    // Emitting operations: without a socket nothing is sent (joinConversation still records
    // the id); with a socket that is not connected, the event waits in its send buffer.
    virtual void sendMessage(const QString &conversationId, const QString &content,
                             const SendMessageOptions &options = {});
    void joinConversation(const QString &conversationId);
    void sendTyping(const QString &conversationId, bool isTyping);
    void markRead(const QString &conversationId);
    void emitMarkRead(const QString &conversationId, const IsoDateTime &upToSentAt,
                      const QString &upToMessageId);
    void reactToMessage(const QString &conversationId, const QString &messageId,
                        const QString &emoji);
    void editMessage(const QString &conversationId, const QString &messageId,
                     const QString &content);
    // `scope`: "all" or "self".
    void deleteMessage(const QString &conversationId, const QString &messageId,
                       const QString &scope);
    // The one emitter that first asks a socket that is not connected to connect, then sends
    // 500 ms later.
    void sendCallInvite(const QString &conversationId, const QString &roomName,
                        const std::optional<QString> &inviteeId = std::nullopt);
    void sendCallAnswered(const QString &conversationId, const QString &roomName);
    void sendCallEnded(const QString &conversationId, const QString &roomName);
    void acceptAiTwinOffer(const QString &roomName);
    void declineAiTwinOffer(const QString &roomName);

    // Whether the service's refusal of a connection concerns the credentials: "status" or
    // "code" 401 in its data, or a message naming "unauthorized", "jwt", "token" or "expired".
    static bool isAuthRefusal(const Json &error);

    // A received message's file and thumbnail addresses made absolute against the service that
    // sent it: clients of other services send paths ("/files/x") that are on that origin.
    static MessageEntity withResolvedFileAddresses(MessageEntity message, const QUrl &sentBy);

    // The user added or removed a contact some other way (accepting a request, the assistant):
    // the contacts list follows every such change through these signals.
    void announceContactAdded(const QString &userId) { emit contactAdded(userId); }
    void announceContactRemoved(const QString &userId) { emit contactRemoved(userId); }
    // The user blocked or unblocked someone (a profile, the assistant): every screen that
    // shows that person's blocked state reads it again.
    void announceBlockChanged(const QString &userId) { emit blockChanged(userId); }

signals:
    void contactAdded(const QString &userId);
    void contactRemoved(const QString &userId);
    void blockChanged(const QString &userId);
    void messageStream(const orvel::MessageEntity &message);
    void callInviteStream(const orvel::Json &payload);
    void callEndedStream(const QString &roomName);
    void callAnsweredStream(const QString &roomName);
    void messageUpdatedStream(const orvel::Json &payload);
    void messagesReadStream(const orvel::Json &payload);
    void conversationReadStream(const orvel::Json &payload);
    void callAiTwinOfferStream(const orvel::Json &payload);
    void callAiTwinJoinedStream(const orvel::Json &payload);
    void callAiTwinLeftStream(const orvel::Json &payload);
    void groupUpdatedStream(const orvel::Json &payload);
    void groupMemberAddedStream(const orvel::Json &payload);
    void groupMemberRemovedStream(const orvel::Json &payload);
    void groupRoleChangedStream(const orvel::Json &payload);
    void groupCreatedStream(const orvel::Json &payload);
    void groupDeletedStream(const orvel::Json &payload);
    void groupCallStartedStream(const orvel::Json &payload);
    void groupCallEndedStream(const orvel::Json &payload);
    void gcEndedStream(const orvel::Json &payload);
    void gcStatusStream(const orvel::Json &payload);
    void gcKickedStream(const orvel::Json &payload);
    void gcMuteRequestStream(const orvel::Json &payload);
    void gcHostChangedStream(const orvel::Json &payload);
    void messagePinnedStream(const orvel::Json &payload);
    void conversationStateStream(const orvel::Json &payload);
    void messageUnpinnedStream(const orvel::Json &payload);
    void pinsClearedStream(const orvel::Json &payload);
    void messageDeletedStream(const orvel::Json &payload);
    void messageAckedStream(const orvel::Json &payload);
    void typingStream(const orvel::Json &payload);
    void analystChunkStream(const orvel::AnalystChunk &chunk);
    void analystSeamStream(const orvel::AnalystSeam &seam);
    void reactionUpdatedStream(const orvel::Json &payload);
    void topicUpdatedStream(const orvel::Json &payload);
    void contactRequestStream(const orvel::Json &payload);
    void contactAcceptedStream(const orvel::Json &payload);
    void outboundListenStream(const orvel::Json &payload);
    // An "error" the service sent over a live connection; a refusal of the connection goes to
    // refusedStream instead (its text is the service's, not one the user reads).
    void socketErrorStream(const QString &message);
    // The service refused the connection and nothing here tries again (see isRefused).
    void refusedStream(const QString &message);
    void reconnectStream();
    void disconnectStream(const QString &reason);

private:
    void rebuild(const QString &token);
    void disposeSocket();
    // `base`: the address the socket was built on, against which received paths resolve.
    void registerHandlers(SocketIoClient &socket, const QUrl &base);
    // The service the REST answers come from.
    QUrl restBase() const;
    void attachBilling();
    void emitOnSocket(const QString &event, const Json &payload);
    void onConnected();
    void onConnectError();
    void onRefused(const Json &error);
    void stopRefused(const QString &message);
    void onEndpointChanged();
    QCoro::Task<SocketIoClient::Credentials>
    credentialsFor(std::shared_ptr<std::optional<QString>> firstToken, quint64 build);
    QCoro::Task<> renewAndRebuild(quint64 build, qint64 delayMs);

    DioClient &m_dio;
    EndpointService *m_endpoints = nullptr;
    SocketTokenSource *m_tokens = nullptr;
    Clock &m_clock;
    SocketFactory m_socketFactory;
    BillingListenerLookup m_billingListener;
    QMetaObject::Connection m_endpointConnection;

    std::unique_ptr<SocketIoClient> m_socket;
    std::optional<QString> m_lastToken;
    QStringList m_joinedConversationIds; // insertion order
    QSet<QString> m_joinedSet;
    int m_connectErrorCount = 0;
    int m_authRefusals = 0; // since the last connect() or "connect"
    quint64 m_build = 0;    // bumped by every build, disconnect and dispose
    Clock::TimerId m_rebuildTimer = 0;
    bool m_disposed = false;
    bool m_refused = false;
};

} // namespace orvel
