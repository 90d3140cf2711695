#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/presentation/chat_room/chat_room_rules.h"
#include "features/messenger/presentation/bloc/messenger_event.h"
#include "features/messenger/presentation/bloc/messenger_state.h"
#include "features/messenger/presentation/chat_room/chat_attachments.h"
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "features/messenger/presentation/chat_room/outbound_listen.h"
#include "features/messenger/presentation/chat_room/room_content.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class ChatAttachments;
class ChatComposer;
class ChatRoomMedia;
class ChatRoomMessageModel;
class ChatRoomTools;
class FileDialogs;
class RoomClient;
class LifecycleSource;
class WallpaperService;

// What a room reads of the messenger's state holder and sends to it.
class ChatRoomMessenger : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual const MessengerState &state() const = 0;
    virtual void add(MessengerEvent event) = 0;

signals:
    void stateChanged();
};

// The realtime pieces a room uses beyond the state holder.
class ChatRoomRealtime : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<QList<Json>> fetchConversationReadState(QString conversationId) = 0;
    virtual void emitMarkRead(const QString &conversationId, const IsoDateTime &upToSentAt,
                              const QString &upToMessageId) = 0;

signals:
    void disconnected();
    void reconnected();
    void conversationRead(const orvel::Json &payload);
    // The service's calling bot offers to listen to a call: {businessName, token, wsUrl}.
    void outboundListen(const orvel::Json &payload);
    // The user blocked or unblocked someone, here or on another screen.
    void blockChanged(const QString &userId);
};

// The logic of one chat room: what it shows above, beside and below its messages, the unread
// anchor, read marks, older pages, jumps and deep links. One per room, made by its route.
class ChatRoomController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for each room by its route")
    Q_PROPERTY(QString conversationId READ conversationId CONSTANT)
    Q_PROPERTY(QString topicTitle READ topicTitle CONSTANT)
    // The room's rows (a list model), typed as an object for the views' tools.
    Q_PROPERTY(QObject *messages READ messageModelObject CONSTANT)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messagesChanged)
    // Whether the list knows where it opens (the newest message, or the first unread one);
    // it is shown from then on, placed there at once. `anchorRow`: the row of the first
    // unread message (newest first), -1 for the newest end.
    Q_PROPERTY(bool placed READ placed NOTIFY placedChanged)
    Q_PROPERTY(int anchorRow READ anchorRow NOTIFY placedChanged)
    Q_PROPERTY(QString initialText READ initialText CONSTANT)
    Q_PROPERTY(bool socketDisconnected READ socketDisconnected NOTIFY socketDisconnectedChanged)
    Q_PROPERTY(bool showJumpToBottom READ showJumpToBottom NOTIFY showJumpToBottomChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(QString conversationType READ conversationType NOTIFY conversationChanged)
    Q_PROPERTY(QString title READ title NOTIFY conversationChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY conversationChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY conversationChanged)
    Q_PROPERTY(QString presenceUserId READ presenceUserId NOTIFY conversationChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY conversationChanged)
    Q_PROPERTY(QString avatarLetter READ avatarLetter NOTIFY conversationChanged)
    Q_PROPERTY(bool titleTappable READ titleTappable NOTIFY conversationChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY conversationChanged)
    Q_PROPERTY(int bottomMode READ bottomMode NOTIFY bottomModeChanged)
    // The wallpaper: none, a picture (wallpaperImage) or a pattern (wallpaperId).
    Q_PROPERTY(int wallpaperKind READ wallpaperKind NOTIFY wallpaperChanged)
    Q_PROPERTY(QString wallpaperId READ wallpaperId NOTIFY wallpaperChanged)
    Q_PROPERTY(QUrl wallpaperImage READ wallpaperImage NOTIFY wallpaperChanged)
    Q_PROPERTY(QString bottomNotice READ bottomNotice NOTIFY bottomModeChanged)
    // Header menu, search, selection actions, forwarding, calls, pins and message actions.
    Q_PROPERTY(orvel::ChatRoomTools *tools READ tools CONSTANT)
    Q_MOC_INCLUDE("features/messenger/presentation/chat_room/chat_room_tools.h")
    Q_PROPERTY(orvel::ChatComposer *composer READ composer CONSTANT)
    Q_PROPERTY(orvel::ChatAttachments *attachments READ attachments CONSTANT)
    // An analyst's reply while it is written (its conversation only), and a count that moves
    // whenever that text or the reports of finished replies change.
    Q_PROPERTY(QString pendingAnalystText READ pendingAnalystText NOTIFY analystChanged)
    Q_PROPERTY(int analystRevision READ analystRevision NOTIFY analystChanged)
    // Pictures, videos, documents, voice and video notes; null until the client sets it.
    Q_PROPERTY(orvel::ChatRoomMedia *media READ media CONSTANT)
    Q_MOC_INCLUDE("features/messenger/presentation/chat_room/chat_media.h")
    // A count that moves whenever a voice note's transcript in its metadata changes.
    Q_PROPERTY(int transcriptRevision READ transcriptRevision NOTIFY transcriptsChanged)
public:
    enum BottomMode { Composer, Blocked, NotContacts, ChannelBar };
    Q_ENUM(BottomMode)
    enum WallpaperKind { NoWallpaper, PictureWallpaper, PatternWallpaper };
    Q_ENUM(WallpaperKind)

    struct Deps
    {
        ChatRoomMessenger *messenger = nullptr;
        ChatRoomRealtime *realtime = nullptr;
        Clock *clock = nullptr;
        // Null: always resumed.
        LifecycleSource *lifecycle = nullptr;
        // The room's message rows (a MessageListModel); may be null in tests.
        std::unique_ptr<QAbstractItemModel> rows{};
        // The stored local draft under a key; none when absent or empty.
        std::function<std::optional<QString>(const QString &key)> localDraft{};
        // Stores the local draft (composer changes); false when the store refused it.
        std::function<bool(const QString &key, const QString &text)> saveLocalDraft{};
        // GET relative to the API base, answering the decoded body; may throw.
        std::function<QCoro::Task<Json>(QString path)> get{};
        std::function<QCoro::Task<ChannelDetails>(QString channelId)> channelDetails{};
        std::function<QCoro::Task<QList<UserSearchEntity>>(QString query)> searchUsers{};
        // The chosen chat wallpaper; null: none.
        WallpaperService *wallpaper = nullptr;
        // Puts a location on top of the room, with a value kept in memory.
        std::function<void(const QString &location, const QVariantMap &extra)> push{};
        // The composer and attachments. `sink` outlives the room (empty: the messenger).
        std::function<void(MessengerEvent)> sink{};
        std::function<QCoro::Task<Json>(ChatComposer::ScheduleRequest)> schedule{};
        ChatAttachments::Upload upload{};
        std::function<QCoro::Task<Json>(QString path, Json body)> post{};
        QString primaryApiBase{};
        FileDialogs *fileDialogs = nullptr;
        // An uploaded file kept as the local copy of its address (ChatAttachments).
        std::function<void(const QString &url, const QString &path)> keepLocalCopy{};
        // Call rooms, for listening to an outbound call; null: such offers are ignored.
        RoomClient *rooms = nullptr;
        // The media server's base address; the listen sheet joins only its host.
        std::function<QString()> mediaBaseUrl{};
        // The mesh contact keys of a direct chat's other user; empty without the mesh.
        std::function<QCoro::Task<>(QString userId)> fetchContactKeys{};
        // Link previews and voice transcripts for the views inside bubbles.
        std::function<QCoro::Task<std::optional<Json>>(QString url)> linkPreview{};
        std::function<QCoro::Task<QString>(QString messageId)> transcribe{};
    };

    struct Params
    {
        QString conversationId;
        std::optional<QString> topicId{};
        std::optional<QString> topicTitle{};
        std::optional<QString> highlightMessageId{};
        QList<SharedItem> sharedFiles{};

        static Params fromArguments(const QVariantMap &arguments);
    };

    static constexpr qreal kJumpButtonOffset = 200;
    static constexpr qreal kOlderPageMargin = 300;
    static constexpr qint64 kOlderPageIntervalMs = 1000;
    static constexpr qint64 kMarkReadDebounceMs = 400;
    static constexpr int kDeepLinkPageLimit = 5;
    // Older pages asked for at most to find the first unread message behind the loaded ones.
    static constexpr int kAnchorPageLimit = 5;
    static constexpr qint64 kTypingOffMs = 3000;
    static constexpr qint64 kDraftSyncMs = 1500;
    static constexpr int kSelectionLimit = 50;

    ChatRoomController(Deps deps, Params params, QObject *parent = nullptr);
    ~ChatRoomController() override;

    // The room's start and end; each runs once, close() also from the destructor.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    bool isOpen() const { return m_open && !m_closed; }

    QString conversationId() const { return m_params.conversationId; }
    QString topicTitle() const { return m_params.topicTitle.value_or(QString()); }
    std::optional<QString> topicId() const { return m_params.topicId; }
    QString draftKey() const;
    QAbstractItemModel *messageModel() const;
    QObject *messageModelObject() const { return messageModel(); }
    ChatRoomMessageModel *bubbleModel() const { return m_model.get(); }
    int messageCount() const { return int(m_messages.size()); }
    bool placed() const { return m_placed; }
    int anchorRow() const;
    // How long the list waits for the read marks to find its first unread message.
    static constexpr int kPlaceWaitMs = 1500;
    const QList<MessageEntity> &messages() const { return m_messages; }
    QString initialText() const { return m_initialText; }
    bool socketDisconnected() const { return m_socketDisconnected; }
    bool showJumpToBottom() const { return m_showJumpToBottom; }
    bool selectionMode() const { return !m_selection.isEmpty(); }
    int selectedCount() const { return m_selection.size(); }
    QStringList selectedIds() const { return m_selection.insertionOrder(); }
    const MessageSelection &selection() const { return m_selection; }
    ChatRoomTools *tools() const { return m_tools; }
    // Replaces the room's own plain tools (no requests, no calls) with the running client's.
    void setTools(ChatRoomTools *tools);
    ChatRoomMedia *media() const { return m_media; }
    // The room's media (owned by the room); set once by the client's wiring.
    void setMedia(ChatRoomMedia *media) { m_media = media; }
    // The search bar's state: marks, the current match (scrolled to) and whether jumps wait.
    void setSearch(bool mode, const QString &query, const QList<int> &matches, int current);
    bool isActive() const;
    const QList<ParticipantCursor> &readCursors() const { return m_readCursors; }
    std::optional<QString> unreadAnchorId() const { return m_unreadAnchorId; }
    bool hasMore() const { return m_hasMore; }
    std::optional<int> currentMatch() const;
    bool iBlockedThem() const { return m_iBlockedThem; }
    bool isBlocked() const { return m_isBlocked; }
    bool isContact() const { return m_isContact; }

    // The header.
    std::optional<ConversationEntity> conversation() const;
    QString conversationType() const;
    QString title() const;
    QString subtitle() const;
    QString statusText() const;
    QString presenceUserId() const;
    QUrl avatarUrl() const;
    QString avatarLetter() const;
    bool titleTappable() const;
    bool isMuted() const;
    Q_INVOKABLE void openTitle();
    int bottomMode() const;
    QString bottomNotice() const;
    int wallpaperKind() const;
    QString wallpaperId() const;
    QUrl wallpaperImage() const;

    // The list. Offsets count from the newest end.
    Q_INVOKABLE void scrolled(qreal offset, qreal maxExtent);
    Q_INVOKABLE void messageSeen(const QString &messageId);
    Q_INVOKABLE void quoteTapped(const QString &messageId);
    void jumpToMessage(const QString &messageId, const QString &notLoadedText);

    // Selection and leaving: false while a selection is cleared instead.
    Q_INVOKABLE void toggleSelect(const QString &messageId);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE bool mayLeave();

    // Bubble actions.
    Q_INVOKABLE void reply(const QString &messageId);
    // Puts an own text message into the composer for editing.
    Q_INVOKABLE void edit(const QString &messageId);
    Q_INVOKABLE void react(const QString &messageId, const QString &emoji);
    Q_INVOKABLE void showMessageActions(const QString &messageId);
    Q_INVOKABLE void callBack(const QString &messageId);
    Q_INVOKABLE void acceptCallInvite(const QString &messageId);
    Q_INVOKABLE void rejectCallInvite();
    Q_INVOKABLE void openContact(const QString &userId);
    // A tapped mention: the user whose handle it is, found by a search.
    Q_INVOKABLE void openProfileByHandle(const QString &handle);

    // The composer's text changed (the cursor at its end).
    Q_INVOKABLE void composerTextChanged(const QString &text);
    ChatComposer *composer() const { return m_composer.get(); }
    ChatAttachments *attachments() const { return m_attachments.get(); }
    // The view drew its first frame: shared files go out now.
    Q_INVOKABLE void firstFrameShown();

    // What the views inside bubbles talk to.
    RoomContentServices contentServices() const;
    QString pendingAnalystText() const { return m_pendingAnalystText; }
    int analystRevision() const { return m_analystRevision; }
    // The report line above an analyst's finished reply; empty when it has none. `revision`
    // only ties a binding to analystRevision.
    Q_INVOKABLE QString seamText(const QString &messageId, int revision = 0) const;
    int transcriptRevision() const { return m_transcriptRevision; }
    // The transcript a voice note's metadata carries, or undefined when it has none.
    // `revision` only ties a binding to transcriptRevision.
    Q_INVOKABLE QVariant transcriptOf(const QString &messageId, int revision = 0) const;

signals:
    void messagesChanged();
    void socketDisconnectedChanged();
    void showJumpToBottomChanged();
    void selectionChanged();
    void activeChanged();
    void conversationChanged();
    void bottomModeChanged();
    void wallpaperChanged();
    void placedChanged();
    // Show a row (positionViewAtIndex, then animate).
    void positionAtRow(int row);
    // Animate to the newest end.
    void scrollToNewest(int durationMs);
    void notice(const QString &text);
    // Hooks filled by the composer and message-action screens.
    void replyRequested(const QString &messageId, const QString &senderLabel);
    void messageActionsRequested(const QString &messageId);
    void callBackRequested(const QString &messageId);
    // Show the listen sheet over the window for this session (owned by the room).
    void outboundListenRequested(orvel::OutboundListenSession *session);
    void analystChanged();
    void transcriptsChanged();

private:
    // Start and end, and following the messenger's state (chat_room_controller.cpp).
    void onState();
    void onLifecycle();
    void markRead();
    void syncMessages(const QList<MessageEntity> &messages,
                      const std::optional<QString> &nextCursor);
    void updateModelContext();
    QList<MessageEntity> conversationMessages(const MessengerState &state) const;
    std::optional<MessageEntity> findMessage(const QString &id) const;
    void cancelTimer(Clock::TimerId &id);
    QCoro::Task<> fetchContactKeys(QString userId);

    // The list: older pages, jumps, deep links, the unread anchor and read marks
    // (chat_room_controller_list.cpp).
    void maybeRequestOlder();
    void requestOlderForAnchor();
    bool maybeHighlightDeepLink(const MessengerState &state);
    void highlightChron(int chron);
    void resolveUnreadAnchor();
    void emitMarkRead();
    void onConversationRead(const Json &payload);
    QCoro::Task<> loadReadCursors();

    // What the header and the bar below the list learn from the service
    // (chat_room_controller_header.cpp).
    QCoro::Task<> loadBlockStatus();
    // The other person of a direct conversation in the list, whose block status the room
    // reads; none while the list does not hold the conversation (yet).
    std::optional<QString> blockCheckTarget() const;
    void setBlockFlags(bool iBlockedThem, bool isBlocked, bool isContact);
    QCoro::Task<> fetchChannelFallback();

    // Actions and the views inside bubbles (chat_room_controller_actions.cpp).
    QCoro::Task<> findProfile(QString handle);
    void updateAnalyst(const MessengerState &state);

    Deps m_deps;
    Params m_params;
    std::unique_ptr<ChatRoomMessageModel> m_model;
    bool m_open = false;
    bool m_closed = false;
    QList<QMetaObject::Connection> m_subscriptions;

    QString m_initialText;
    QList<MessageEntity> m_messages;
    bool m_hasMore = true;
    qsizetype m_lastCount = 0;
    QString m_lastNewestId;
    std::optional<QString> m_lastSocketError;

    bool m_socketDisconnected = false;
    bool m_iBlockedThem = false;
    bool m_isBlocked = false;
    bool m_isContact = true;
    // The latest block check (0: none asked yet); answers of older ones are dropped.
    int m_blockCheck = 0;
    std::optional<ConversationEntity> m_channelFallback;
    QList<ParticipantCursor> m_readCursors;

    bool m_showJumpToBottom = false;
    bool m_loadingOlder = false;
    // The list's last reported position (distance from the newest end) and scroll range.
    qreal m_lastOffset = 0;
    qreal m_lastMaxExtent = 0;
    bool m_extentKnown = false;
    Clock::TimerId m_olderRetryTimer = 0;
    std::optional<QDateTime> m_lastOlderRequestAt;

    std::optional<QString> m_unreadAnchorId;
    bool m_unreadAnchorResolved = false;
    // Where the list opens (see `placed`): it waits for the unread anchor only while the
    // conversation has unread messages, and not longer than kPlaceWaitMs.
    void maybePlace();
    bool m_placed = false;
    bool m_waitsForAnchor = false;
    Clock::TimerId m_placeTimer = 0;
    std::optional<IsoDateTime> m_lastSeenSentAt;
    std::optional<QString> m_lastSeenMessageId;
    Clock::TimerId m_markReadTimer = 0;
    bool m_readPending = false;

    QList<int> m_searchMatches;
    int m_currentMatch = -1;
    bool m_searchMode = false;
    bool m_deepLinkHandled = false;
    std::optional<int> m_pendingHighlight;
    int m_deepLinkPageLoads = 0;
    // Everything loaded came after the read mark: the first unread lies further back.
    bool m_anchorWantsOlder = false;
    int m_anchorPageLoads = 0;

    MessageSelection m_selection;
    QString m_searchQuery;
    ChatRoomTools *m_tools = nullptr;
    ChatRoomMedia *m_media = nullptr;

    std::unique_ptr<ChatComposer> m_composer;
    std::unique_ptr<ChatAttachments> m_attachments;

    QString m_pendingAnalystText;
    QHash<QString, AnalystSeam> m_seams;
    int m_analystRevision = 0;

    QHash<QString, QString> m_transcripts; // voice notes' transcripts from their metadata
    int m_transcriptRevision = 0;
};

} // namespace orvel
