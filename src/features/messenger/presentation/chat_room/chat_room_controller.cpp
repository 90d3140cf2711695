// The chat room's start and end, and how it follows the messenger's state; what it shows
// and does lives in the chat_room_controller_*.cpp files beside this one.
#include "chat_room_controller.h"

#include "core/api/api_exception.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/services/wallpaper_service.h"
#include "core/utils/run_detached.h"
#include "core/utils/variant_map.h"
#include "features/messenger/presentation/chat_room/chat_room_message_model.h"
#include "features/messenger/presentation/chat_room/chat_room_tools.h"
#include "features/messenger/presentation/chat_room/outbound_listen.h"

#include <QLoggingCategory>

namespace orvel {

Q_LOGGING_CATEGORY(lcChatRoom, "orvel.chatroom")

ChatRoomController::Params ChatRoomController::Params::fromArguments(const QVariantMap &arguments)
{
    Params p;
    p.conversationId = arguments.value(QStringLiteral("conversationId")).toString();
    p.topicId = stringIn(arguments, "topicId");
    p.topicTitle = stringIn(arguments, "topicTitle");
    p.highlightMessageId = stringIn(arguments, "highlightMessageId");
    // Each shared item: a map {path, kind} or a bare path.
    static const QHash<QString, SharedItem::Kind> kinds{
        {QStringLiteral("image"), SharedItem::Kind::Image},
        {QStringLiteral("video"), SharedItem::Kind::Video},
        {QStringLiteral("text"), SharedItem::Kind::Text},
        {QStringLiteral("link"), SharedItem::Kind::Link}};
    for (const QVariant &v : arguments.value(QStringLiteral("sharedFiles")).toList()) {
        if (v.typeId() == QMetaType::QString) {
            p.sharedFiles << SharedItem{v.toString(), SharedItem::Kind::File};
            continue;
        }
        const QVariantMap m = v.toMap();
        p.sharedFiles << SharedItem{
            m.value(QStringLiteral("path")).toString(),
            kinds.value(m.value(QStringLiteral("kind")).toString().toLower(), SharedItem::Kind::File)};
    }
    return p;
}

ChatRoomController::ChatRoomController(Deps deps, Params params, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_params(std::move(params))
{
    Q_ASSERT(m_deps.messenger && m_deps.clock);
    Clock *clock = m_deps.clock;
    m_model = std::make_unique<ChatRoomMessageModel>(
        [clock] { return clock->nowUtc().toLocalTime().date(); });
    if (m_deps.rows)
        m_model->setSourceModel(m_deps.rows.get());
    if (m_deps.wallpaper)
        connect(m_deps.wallpaper, &WallpaperService::currentChanged, this,
                &ChatRoomController::wallpaperChanged);

    if (!m_deps.sink) {
        QPointer<ChatRoomMessenger> messenger(m_deps.messenger);
        m_deps.sink = [messenger](MessengerEvent e) {
            if (messenger)
                messenger->add(std::move(e));
        };
    }
    ChatRoomMessenger *messenger = m_deps.messenger;
    auto state = [messenger]() -> const MessengerState & { return messenger->state(); };
    auto open = [this] { return isOpen(); };
    ChatComposer::Deps composer{m_deps.sink, state, m_deps.clock, m_params.conversationId,
                                m_params.topicId, m_deps.saveLocalDraft, m_deps.schedule, open,
                                [this] { return m_attachments && m_attachments->sendStaged(); }};
    m_composer = std::make_unique<ChatComposer>(std::move(composer));
    ChatAttachments::Deps attach{m_deps.sink,          state,          m_params.conversationId,
                                 m_params.topicId,     m_deps.upload,  m_deps.post,
                                 m_deps.primaryApiBase, m_deps.fileDialogs, m_deps.clock, open,
                                 m_deps.keepLocalCopy};
    m_attachments = std::make_unique<ChatAttachments>(std::move(attach), *m_composer);
    // After a send the list goes back to the newest message.
    connect(m_composer.get(), &ChatComposer::messageSent, this, [this] {
        QPointer<ChatRoomController> self(this);
        m_deps.clock->schedule(50, [self] {
            if (self && self->isOpen())
                emit self->scrollToNewest(200);
        });
    });
    ChatRoomTools::Deps tools;
    tools.messenger = m_deps.messenger;
    tools.clock = m_deps.clock;
    tools.push = m_deps.push;
    setTools(new ChatRoomTools(std::move(tools), this));
}

void ChatRoomController::setTools(ChatRoomTools *tools)
{
    if (m_tools && m_tools != tools)
        delete m_tools;
    m_tools = tools;
    // The edit action puts the message into the composer.
    if (m_tools)
        connect(m_tools, &ChatRoomTools::editRequested, this, &ChatRoomController::edit,
                Qt::UniqueConnection);
}

ChatRoomController::~ChatRoomController()
{
    close();
    // The view model goes before the rows it reads.
    m_model.reset();
    m_attachments.reset();
    m_composer.reset();
}

QString ChatRoomController::draftKey() const
{
    return m_params.topicId ? m_params.conversationId + u':' + *m_params.topicId
                            : m_params.conversationId;
}

QAbstractItemModel *ChatRoomController::messageModel() const
{
    return m_model.get();
}

bool ChatRoomController::isActive() const
{
    return !m_deps.lifecycle || m_deps.lifecycle->state() == AppLifecycleState::Resumed;
}

// ---- Lifecycle -------------------------------------------------------------------------------

void ChatRoomController::open()
{
    if (m_open || m_closed)
        return;
    m_open = true;
    ChatRoomMessenger &messenger = *m_deps.messenger;
    const MessengerState &state = messenger.state();

    // A server draft that is present wins, even when empty; topics have only the local one.
    const std::optional<QString> local =
        m_deps.localDraft ? m_deps.localDraft(draftKey()) : std::nullopt;
    std::optional<QString> server;
    if (!m_params.topicId) {
        for (const ConversationEntity &c : state.conversations) {
            if (c.id == m_params.conversationId) {
                server = c.draft;
                break;
            }
        }
    }
    m_initialText = server ? *server : local.value_or(QString());
    m_composer->setInitialText(m_initialText);

    m_subscriptions << connect(&messenger, &ChatRoomMessenger::stateChanged, this,
                               &ChatRoomController::onState);
    m_subscriptions << connect(&messenger, &ChatRoomMessenger::stateChanged, m_composer.get(),
                               &ChatComposer::stateChanged);
    if (m_deps.lifecycle)
        m_subscriptions << connect(m_deps.lifecycle, &LifecycleSource::stateChanged, this,
                                   &ChatRoomController::onLifecycle);

    messenger.add(OpenConversation{m_params.conversationId, m_params.topicId});
    // A conversation the list does not hold yet (one the service has just made, such as the
    // analyst's, or one reached by a link) is named by the next list: ask for it now.
    if (std::none_of(state.conversations.cbegin(), state.conversations.cend(),
                     [this](const ConversationEntity &c) { return c.id == m_params.conversationId; }))
        messenger.add(LoadConversations{});
    runDetached(loadBlockStatus(), QStringLiteral("[ChatRoomScreen] block status"));
    // The room lives on under a profile pushed over it: a block or unblock there (or anywhere)
    // is read again, or the room would go on saying what is no longer true.
    if (ChatRoomRealtime *realtime = m_deps.realtime)
        m_subscriptions << connect(realtime, &ChatRoomRealtime::blockChanged, this, [this] {
            if (isOpen())
                runDetached(loadBlockStatus(), QStringLiteral("[ChatRoomScreen] block status"));
        });

    if (ChatRoomRealtime *realtime = m_deps.realtime) {
        m_subscriptions << connect(realtime, &ChatRoomRealtime::disconnected, this, [this] {
            if (!isOpen() || m_socketDisconnected)
                return;
            m_socketDisconnected = true;
            emit socketDisconnectedChanged();
        });
        m_subscriptions << connect(realtime, &ChatRoomRealtime::reconnected, this, [this] {
            if (!isOpen() || !m_socketDisconnected)
                return;
            m_socketDisconnected = false;
            emit socketDisconnectedChanged();
        });
    }
    runDetached(fetchChannelFallback(), QStringLiteral("[ChatRoomScreen] channel details"));
    if (ChatRoomRealtime *realtime = m_deps.realtime) {
        // Whichever room is open shows the offer; it is not matched against the room.
        m_subscriptions << connect(realtime, &ChatRoomRealtime::outboundListen, this,
                                   [this](const Json &payload) {
            const auto offer = OutboundListenSession::Payload::from(payload);
            if (!isOpen() || !offer || !m_deps.rooms)
                return;
            emit outboundListenRequested(new OutboundListenSession(
                *m_deps.rooms, *offer, m_deps.mediaBaseUrl ? m_deps.mediaBaseUrl() : QString(), this));
        });
    }
    if (ChatRoomRealtime *realtime = m_deps.realtime) {
        // With unread messages the list opens at the first of them, which the read marks
        // tell: it waits for them (a while at most) before it is shown.
        for (const ConversationEntity &c : state.conversations)
            if (c.id == m_params.conversationId)
                m_waitsForAnchor = c.unreadCount > 0 && !m_params.highlightMessageId;
        if (m_waitsForAnchor) {
            QPointer<ChatRoomController> self(this);
            m_placeTimer = m_deps.clock->schedule(kPlaceWaitMs, [self] {
                if (!self)
                    return;
                self->m_placeTimer = 0;
                self->m_waitsForAnchor = false;
                self->maybePlace();
            });
        }
        runDetached(loadReadCursors(), QStringLiteral("[ChatRoomScreen] read cursors"));
        m_subscriptions << connect(realtime, &ChatRoomRealtime::conversationRead, this,
                                   &ChatRoomController::onConversationRead);
    }

    // The first build of the body: what is there now is not growth.
    const MessengerState &now = messenger.state();
    m_lastCount = now.messages.value(m_params.conversationId).size();
    if (m_lastCount > 0)
        m_lastNewestId = now.messages.value(m_params.conversationId).last().id;
    m_lastSocketError = now.socketError;
    syncMessages(conversationMessages(now), now.nextCursors.value(m_params.conversationId));
    updateModelContext();
    // A room opened over messages already loaded looks for its deep link at once.
    if (!m_messages.isEmpty() && maybeHighlightDeepLink(now)) {
        if (const std::optional<int> k = std::exchange(m_pendingHighlight, std::nullopt))
            highlightChron(*k);
    }
    emit conversationChanged();
    emit bottomModeChanged();
    updateAnalyst(now);
    m_composer->stateChanged();
    if (!m_params.sharedFiles.isEmpty())
        m_attachments->addShared(m_params.sharedFiles);
    // The mesh keys of a direct chat's other user, not waited for.
    if (m_deps.fetchContactKeys) {
        for (const ConversationEntity &c : now.conversations) {
            if (c.id == m_params.conversationId) {
                if (c.type == conversation_type::kDirect && c.otherUserId)
                    runDetached(fetchContactKeys(*c.otherUserId),
                                QStringLiteral("[mesh-chat] fetchContactKeys"));
                break;
            }
        }
    }
}

QCoro::Task<> ChatRoomController::fetchContactKeys(QString userId)
{
    qCDebug(lcChatRoom).noquote()
        << "[mesh-chat] ChatRoomScreen opening — calling fetchContactKeys(" + userId + ")";
    try {
        QCoro::Task<> call = m_deps.fetchContactKeys(userId);
        co_await std::move(call);
        qCDebug(lcChatRoom).noquote() << "[mesh-chat] fetchContactKeys(" + userId + ") completed";
    } catch (const std::exception &e) {
        qCDebug(lcChatRoom).noquote()
            << "[mesh-chat] fetchContactKeys(" + userId + ") FAILED: " + failureText(e);
    }
}

void ChatRoomController::firstFrameShown()
{
    if (isOpen())
        m_attachments->firstFrameShown();
}

void ChatRoomController::close()
{
    if (!m_open || m_closed)
        return;
    m_closed = true;
    ChatRoomMessenger &messenger = *m_deps.messenger;
    const QString id = m_params.conversationId;
    m_composer->endTyping();
    messenger.add(MarkConversationRead{id});
    messenger.add(LoadConversations{});
    m_composer->flushDraft();
    cancelTimer(m_markReadTimer);
    cancelTimer(m_olderRetryTimer);
    cancelTimer(m_placeTimer);
    for (const auto &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

void ChatRoomController::cancelTimer(Clock::TimerId &id)
{
    if (id != 0)
        m_deps.clock->cancel(id);
    id = 0;
}

void ChatRoomController::onLifecycle()
{
    emit activeChanged();
    // What arrived while the window was away is marked once it is back on screen.
    if (isOpen() && isActive() && m_readPending) {
        m_readPending = false;
        markRead();
    }
}

void ChatRoomController::markRead()
{
    if (!isActive()) {
        m_readPending = true;
        return;
    }
    m_deps.messenger->add(MarkConversationRead{m_params.conversationId});
}

// ---- State -----------------------------------------------------------------------------------

QList<MessageEntity> ChatRoomController::conversationMessages(const MessengerState &state) const
{
    const QList<MessageEntity> all = state.messages.value(m_params.conversationId);
    if (!m_params.topicId)
        return all;
    QList<MessageEntity> topic;
    for (const MessageEntity &m : all) {
        if (m.topicId == m_params.topicId)
            topic.append(m);
    }
    return topic;
}

void ChatRoomController::onState()
{
    if (!isOpen())
        return;
    const MessengerState &state = m_deps.messenger->state();

    // The listener around the body: growth of this conversation, or a new socket error. Only
    // a message that arrived at the newest end takes the reader there: an older page goes in
    // above what the reader sees, who stays where they are.
    const QList<MessageEntity> all = state.messages.value(m_params.conversationId);
    const qsizetype count = all.size();
    const bool grew = count > m_lastCount;
    m_lastCount = count;
    const QString newest = all.isEmpty() ? QString() : all.last().id;
    const bool newAtEnd = grew && newest != m_lastNewestId;
    m_lastNewestId = newest;
    const bool errorChanged = state.socketError != m_lastSocketError;
    m_lastSocketError = state.socketError;
    if (errorChanged && state.socketError) {
        emit notice(*state.socketError);
        m_deps.messenger->add(ClearSocketError{});
    } else if (grew) {
        markRead();
        if (!maybeHighlightDeepLink(state) && newAtEnd)
            emit scrollToNewest(200);
    }

    // A room opened before the conversation list was there (a link, a notification at the
    // start) reads the block status once the list brings its conversation: until then it
    // could not ask, and would offer the composer to a blocked person.
    if (m_blockCheck == 0 && blockCheckTarget())
        runDetached(loadBlockStatus(), QStringLiteral("[ChatRoomScreen] block status"));

    // The body's build.
    const bool hadMore = m_hasMore;
    syncMessages(conversationMessages(state), state.nextCursors.value(m_params.conversationId));
    const bool pageAnswered = std::exchange(m_loadingOlder, false);
    requestOlderForAnchor();
    updateModelContext();
    if (const std::optional<int> k = std::exchange(m_pendingHighlight, std::nullopt))
        highlightChron(*k);
    emit conversationChanged();
    emit bottomModeChanged();
    updateAnalyst(state);
    // A page answered, or a history found to go on: the first page's cursor can come after the
    // list was laid out (the messages that came live shown first), and a list too short to
    // scroll is never scrolled to its top to ask.
    if (pageAnswered || (m_hasMore && !hadMore))
        maybeRequestOlder();
}

void ChatRoomController::syncMessages(const QList<MessageEntity> &messages,
                                      const std::optional<QString> &nextCursor)
{
    const qsizetype before = m_messages.size();
    m_messages = messages;
    m_hasMore = nextCursor.has_value();
    if (m_messages.size() != before)
        emit messagesChanged();
    QHash<QString, QString> transcripts;
    for (const MessageEntity &m : std::as_const(m_messages))
        if (m.metadata)
            if (std::optional<QString> t = orvel::transcriptOf(m))
                transcripts.insert(m.id, *t);
    if (transcripts != m_transcripts) {
        m_transcripts = std::move(transcripts);
        ++m_transcriptRevision;
        emit transcriptsChanged();
    }
    resolveUnreadAnchor();
    maybePlace();
}

void ChatRoomController::updateModelContext()
{
    const MessengerState &state = m_deps.messenger->state();
    ChatRoomMessageModel::Context c;
    c.currentUserId = state.currentUserId;
    const std::optional<ConversationEntity> conv = conversation();
    c.conversationType = conv ? conv->type : QString();
    c.otherUserName = conv ? conv->otherUserName : std::nullopt;
    c.cursors = m_readCursors;
    c.unreadAnchorId = m_unreadAnchorId.value_or(QString());
    if (const auto match = currentMatch())
        c.currentMatchChron = *match;
    c.selected = m_selection.ids();
    c.searchQuery = m_searchQuery;
    const ChatRoomMessageModel::Context &old = m_model->context();
    if (old.currentUserId == c.currentUserId && old.conversationType == c.conversationType &&
        old.otherUserName == c.otherUserName && old.cursors == c.cursors &&
        old.unreadAnchorId == c.unreadAnchorId && old.currentMatchChron == c.currentMatchChron &&
        old.selected == c.selected && old.searchQuery == c.searchQuery)
        return;
    m_model->setContext(std::move(c));
}

std::optional<int> ChatRoomController::currentMatch() const
{
    if (m_searchMatches.isEmpty() || m_currentMatch < 0 || m_currentMatch >= m_searchMatches.size())
        return std::nullopt;
    return m_searchMatches.at(m_currentMatch);
}

std::optional<MessageEntity> ChatRoomController::findMessage(const QString &id) const
{
    for (const MessageEntity &m : m_messages) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

} // namespace orvel
