#pragma once

#include "features/messenger/presentation/bloc/message_list_ops.h"
#include "features/messenger/presentation/bloc/messenger_event.h"
#include "features/messenger/presentation/bloc/messenger_state.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class DesktopNotificationsService;
class DioClient;
class IMessengerRepository;
class LifecycleSource;
class MessengerCacheService;
class PendingMeshSendQueue;
class PendingMessageService;
class ReadStateSource;
class SecureStorageService;
class SyncCursorStorage;

// Whether the application window has the input focus, and bringing it to the front.
class WindowFocus
{
public:
    virtual ~WindowFocus() = default;
    virtual bool isFocused() const = 0;
    virtual void showAndFocus() = 0;
};

// The one application-wide messenger state holder. Events are queued and each handler starts,
// in arrival order, once the code that added its event has reached its next wait or its end;
// handlers then run side by side, interleaving at their waits, and re-read the state after
// each wait. A state equal to the current one is not published.
class MessengerBloc : public QObject
{
    Q_OBJECT
public:
    // Fetches a contact's device keys for the mesh; fails when the fetch fails.
    using ContactKeyFetch = std::function<QCoro::Task<>(QString contactUserId)>;

    struct Deps
    {
        IMessengerRepository &repository;
        MessengerCacheService &cache;
        PendingMessageService &outbox;
        PendingMeshSendQueue &meshQueue;
        // Asked at first use.
        std::function<SyncCursorStorage &()> syncCursor{};
        // Tells the realtime data source to drop its socket (sign-out); may be empty.
        std::function<void()> disconnectRealtime{};
        DioClient *dio = nullptr;
        SecureStorageService *secureStorage = nullptr;
        // Where reconciliation reads the unread counts; none: no reconciliation.
        std::unique_ptr<ReadStateSource> readState{};
        // Null: the process-wide services.
        DesktopNotificationsService *desktopNotifications = nullptr;
        WindowFocus *windowFocus = nullptr;
        LifecycleSource *lifecycle = nullptr;
        Clock *clock = nullptr;
        // Answers an empty function while no mesh key service is registered.
        std::function<ContactKeyFetch()> deviceKeySync{};
        // Temporary ids; random version-4 UUIDs when empty.
        std::function<QString()> newTempId{};
        // Sees every event as it is added (tests).
        std::function<void(const MessengerEvent &)> onEvent{};
        // A request the user accepted made the sender a contact again (the contacts list's
        // removal mark goes); may be empty.
        std::function<void(const QString &userId)> contactAdded{};
    };

    static constexpr int kSubscriptionCount = 31;
    static constexpr int kSyncPageLimit = 10;
    // Older pages asked at an open to join its first page to the list shown (the cache).
    static constexpr int kJoinPageLimit = 5;
    // Pages of messages already shown that one older-page request walks through.
    static constexpr int kWalkPageLimit = 60;
    static constexpr qint64 kTypingExpiryMs = 5000;
    static constexpr int kBadgePageLimit = 50;
    static inline const QString kForwardFailedText =
        QStringLiteral("Не удалось переслать сообщение");
    static constexpr qint64 kPendingMaxAgeMicros = 604'800'000'000;

    explicit MessengerBloc(Deps deps, QObject *parent = nullptr);
    ~MessengerBloc() override;

    const MessengerState &state() const { return m_state; }
    std::optional<QString> currentUserId() const { return m_state.currentUserId; }
    void add(MessengerEvent event);
    // Stops lifecycle observation, the push subscriptions and the typing timers; takes no
    // further events and publishes nothing more. The shared repository stays as it is.
    void close();
    bool isClosed() const { return m_closed; }

    // Sign-out: back to the initial state, forgetting the holder's own sets and maps; what a
    // handler of the previous account still does after its next wait is discarded.
    void resetForSignOut();

    // What tests and the assistant may read of the holder's own bookkeeping.
    const QSet<QString> &inFlightTempIds() const { return m_inFlight; }
    const AckedTempIds &ackedTempIds() const { return m_acked; }
    int liveSubscriptionCount() const;

signals:
    void stateChanged();
    // Right before the publish in which the service's echo `messageId` takes the place of the
    // optimistic entry `tempId`, so that a list can keep the entry's row for it.
    void echoReplaces(const QString &conversationId, const QString &tempId,
                      const QString &messageId);

private:
    using Self = QPointer<MessengerBloc>;

    void scheduleDrain();
    void drain();
    void dispatch(MessengerEvent event);
    void publish(const MessengerState &state);
    bool gone(quint64 generation) const { return m_closed || generation != m_generation; }
    static bool stale(const Self &self, quint64 generation)
    {
        return !self || self->gone(generation);
    }

    // Connection and pushes.
    void onConnect(const ConnectMessenger &event);
    void onDisconnect();
    void subscribe(const std::optional<QString> &userId);
    void cancelSubscriptions();
    void onReconnected(const std::optional<QString> &userId);
    void onSocketDisconnected();
    void refreshMeshContactKeys();
    void reconcileDetached(const QString &failureLine);
    void onLifecycleChanged();
    void onDismissCallInvite();
    void onMessageAcked(const Json &payload);

    // Conversation list, opening, older pages, sync.
    QCoro::Task<> onLoadConversations();
    QCoro::Task<> loadConversationsOnce(quint64 generation);
    QCoro::Task<> onOpenConversation(OpenConversation event);
    QCoro::Task<> onLoadMoreMessages(LoadMoreMessages event);
    // The conversation's list as the cache keeps it for the next start.
    void saveHistory(const QString &conversationId, const QList<MessageEntity> &list);
    QCoro::Task<> onSyncMessages();

    // Messages.
    void onSendMessage(const SendMessage &event);
    void onMessageReceived(const MessageEntity &message);
    void onMeshMessageSent(const MeshMessageSent &event);
    void onMeshMessageReceived(const MeshMessageReceived &event);
    void resendPending(const std::optional<QString> &userId);
    void settle(const QString &tempId, const QString &conversationId);
    QCoro::Task<> maybeShowMessageNotice(MessageEntity message);
    void onCallInviteReceived(const Json &payload);
    QCoro::Task<> showCallNotice(Json payload);

    // Message changes, read marks and typing.
    void onEditMessage(const EditMessage &event);
    void onDeleteMessage(const DeleteMessage &event);
    void removeMessage(const QString &conversationId, const QString &messageId);
    QCoro::Task<> onForwardMessages(ForwardMessages event);
    void onReactionUpdated(const ReactionUpdated &event);
    void onMessageUpdated(const MessageUpdated &event);
    void onMessagesRead(const MessagesRead &event);
    void onMarkConversationRead(const MarkConversationRead &event);
    void onTypingReceived(const TypingReceived &event);
    // A delete of a message the service has not acknowledged yet goes out with its id.
    void sendHeldDelete(const QString &tempId, const QString &messageId);

    // Pins.
    QCoro::Task<> onPinMessage(PinMessage event);
    QCoro::Task<> onUnpinMessage(UnpinMessage event);
    QCoro::Task<> onUnpinAllMessages(UnpinAllMessages event);
    QCoro::Task<> onDismissPins(DismissPins event);
    void onPinEventReceived(const PinEventReceived &event);
    MessengerState withPinnedCount(const QString &conversationId, qint64 count) const;
    MessengerState withMessagePin(const QString &conversationId, const QString &messageId,
                                  const std::optional<IsoDateTime> &pinnedAt,
                                  const std::optional<QString> &pinnedById) const;

    // Conversation flags, drafts and badges. A value left empty keeps the field; one that
    // holds an empty optional clears it.
    MessengerState withListState(const QString &conversationId,
                                 std::optional<std::optional<QString>> draft,
                                 std::optional<std::optional<IsoDateTime>> archivedAt,
                                 std::optional<std::optional<IsoDateTime>> chatPinnedAt) const;
    QCoro::Task<> onMuteConversation(MuteConversation event);
    QCoro::Task<> onUnmuteConversation(UnmuteConversation event);
    QCoro::Task<> onSetConversationPinned(SetConversationPinned event);
    QCoro::Task<> onSetConversationArchived(SetConversationArchived event);
    void onConversationStateReceived(const ConversationStateReceived &event);
    QCoro::Task<> onSaveDraft(SaveDraft event);
    QCoro::Task<> onLoadBadgeCounts();
    QCoro::Task<> onUpdateBadgeCounts(UpdateBadgeCounts event);
    QCoro::Task<qint64> missedCallCount();
    QCoro::Task<qint64> pendingInviteCount();

    // Groups, contact requests and search.
    QCoro::Task<> onCreateGroup(CreateGroup event);
    QCoro::Task<> onStartConversationWith(StartConversationWith event);
    QCoro::Task<> onLoadGroupMembers(LoadGroupMembers event);
    QCoro::Task<> onGroupChange(QCoro::Task<> request, QString conversationId, bool members,
                                bool list);
    void onGroupEventReceived(const GroupEventReceived &event);
    QCoro::Task<> onSendContactRequest(SendContactRequest event);
    QCoro::Task<> onLoadContactRequests();
    QCoro::Task<> onLoadSentContactRequests();
    QCoro::Task<> onAnswerContactRequest(QString requestId, bool accept, QString userId = {});
    void onContactRequestReceived(const ContactRequestReceived &event);
    void onContactRequestAccepted();
    QCoro::Task<> onSearchUsers(SearchUsers event);

    // Group calls and the analyst.
    void onGroupCallStarted(const GroupCallStarted &event);
    void onGroupCallEnded(const GroupCallEnded &event);
    void onAnalystChunk(const AnalystChunkReceived &event);
    void onAnalystSeam(const AnalystSeamReceived &event);

    QList<PendingMessageRecord> outboxRecords() const;
    QList<MessageEntity> loadMeshHistory(const QString &conversationId) const;
    IsoDateTime now() const;
    QString fallbackSender() const;

    Deps m_deps;
    Clock &m_clock;
    MessengerState m_state;
    std::deque<MessengerEvent> m_queue;
    bool m_drainScheduled = false;
    bool m_draining = false;
    bool m_closed = false;
    quint64 m_generation = 0;

    bool m_isSyncing = false;
    bool m_loadingConversations = false;
    bool m_reloadConversations = false;
    QSet<QString> m_inFlight;
    AckedTempIds m_acked;
    QSet<QString> m_loadingOlder;
    // Per conversation: cached messages shown above a first page that no page of the service
    // has confirmed since the start; older pages confirm them, or drop those it no longer has.
    QHash<QString, QSet<QString>> m_unconfirmed;
    QHash<QString, quint64> m_typingTimers; // "<conversation>_<user>" -> Clock timer id
    struct HeldDelete
    {
        QString conversationId;
        QString scope;
    };
    // Deleted before the service acknowledged them: temporary id -> what to delete then.
    QHash<QString, HeldDelete> m_heldDeletes;
    // Service ids of messages deleted here before their echo arrived.
    QSet<QString> m_droppedEchoes;
    std::array<QMetaObject::Connection, kSubscriptionCount> m_subscriptions;
    QMetaObject::Connection m_lifecycleConnection;
    struct Notices;
    std::unique_ptr<Notices> m_notices;
};

} // namespace orvel
