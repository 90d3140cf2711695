#include "chat_room_controller.h"

#include "core/api/api_exception.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/services/wallpaper_service.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_message_model.h"
#include "features/messenger/presentation/chat_room/chat_room_tools.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "features/messenger/presentation/chat_room/outbound_listen.h"
#include "l10n/localization.h"

#include <QLoggingCategory>

namespace orvel {

Q_LOGGING_CATEGORY(lcChatRoom, "orvel.chatroom")

namespace {

bool boolOr(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<QString> textArg(const QVariantMap &args, const char *key)
{
    const QVariant v = args.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

} // namespace

ChatRoomController::Params ChatRoomController::Params::fromArguments(const QVariantMap &arguments)
{
    Params p;
    p.conversationId = arguments.value(QStringLiteral("conversationId")).toString();
    p.topicId = textArg(arguments, "topicId");
    p.topicTitle = textArg(arguments, "topicTitle");
    p.highlightMessageId = textArg(arguments, "highlightMessageId");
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
                                 m_deps.primaryApiBase, m_deps.fileDialogs, m_deps.clock, open};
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
        runDetached(loadReadCursors(), QStringLiteral("[ChatRoomScreen] read cursors"));
        m_subscriptions << connect(realtime, &ChatRoomRealtime::conversationRead, this,
                                   &ChatRoomController::onConversationRead);
    }

    // The first build of the body: what is there now is not growth.
    const MessengerState &now = messenger.state();
    m_lastCount = now.messages.value(m_params.conversationId).size();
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

    // The listener around the body: growth of this conversation, or a new socket error.
    const qsizetype count = state.messages.value(m_params.conversationId).size();
    const bool grew = count > m_lastCount;
    m_lastCount = count;
    const bool errorChanged = state.socketError != m_lastSocketError;
    m_lastSocketError = state.socketError;
    if (errorChanged && state.socketError) {
        emit notice(*state.socketError);
        m_deps.messenger->add(ClearSocketError{});
    } else if (grew) {
        markRead();
        if (!maybeHighlightDeepLink(state))
            emit scrollToNewest(200);
    }

    // The body's build.
    syncMessages(conversationMessages(state), state.nextCursors.value(m_params.conversationId));
    const bool pageAnswered = std::exchange(m_loadingOlder, false);
    updateModelContext();
    if (const std::optional<int> k = std::exchange(m_pendingHighlight, std::nullopt))
        highlightChron(*k);
    emit conversationChanged();
    emit bottomModeChanged();
    updateAnalyst(state);
    if (pageAnswered)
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
    if (m_messages.size() > before && m_pendingScrollRestore) {
        const qreal offset = *m_pendingScrollRestore;
        m_pendingScrollRestore.reset();
        emit restoreOffset(offset);
    }
    resolveUnreadAnchor();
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

// ---- Unread anchor, read marks ---------------------------------------------------------------

void ChatRoomController::resolveUnreadAnchor()
{
    const std::optional<QString> me = m_deps.messenger->state().currentUserId;
    if (m_unreadAnchorResolved || m_messages.isEmpty() || !me)
        return;
    const ParticipantCursor *own = nullptr;
    for (const ParticipantCursor &c : m_readCursors) {
        if (c.userId == *me) {
            own = &c;
            break;
        }
    }
    // Tried again at the next build, once the cursors have answered.
    if (!own)
        return;
    const std::optional<QString> anchor = findFirstUnreadMessageId(own->lastReadAt, m_messages, *me);
    m_unreadAnchorResolved = true;
    if (!anchor)
        return;
    m_unreadAnchorId = anchor;
    updateModelContext();
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages.at(i).id == *anchor) {
            emit positionAtRow(int(m_messages.size() - 1 - i));
            break;
        }
    }
}

void ChatRoomController::messageSeen(const QString &messageId)
{
    // Seen while the window is away does not count; the view reports again once it is back.
    if (!isOpen() || !isActive())
        return;
    const std::optional<MessageEntity> m = findMessage(messageId);
    if (!m || m->senderId == m_deps.messenger->state().currentUserId)
        return;
    if (!m_lastSeenSentAt || m_lastSeenSentAt->isBefore(m->sentAt)) {
        m_lastSeenSentAt = m->sentAt;
        m_lastSeenMessageId = m->id;
    }
    cancelTimer(m_markReadTimer);
    QPointer<ChatRoomController> self(this);
    m_markReadTimer = m_deps.clock->schedule(kMarkReadDebounceMs, [self] {
        if (!self)
            return;
        self->m_markReadTimer = 0;
        self->emitMarkRead();
    });
}

void ChatRoomController::emitMarkRead()
{
    if (!isOpen() || !m_lastSeenSentAt || !m_lastSeenMessageId || !m_deps.realtime)
        return;
    m_deps.realtime->emitMarkRead(m_params.conversationId, *m_lastSeenSentAt, *m_lastSeenMessageId);
}

void ChatRoomController::onConversationRead(const Json &payload)
{
    if (!isOpen() || !payload.is_object())
        return;
    if (stringAt(payload, "conversationId") != m_params.conversationId)
        return;
    const std::optional<QString> userId = stringAt(payload, "userId");
    if (!userId)
        return;
    std::optional<IsoDateTime> lastReadAt;
    if (const auto text = stringAt(payload, "lastReadAt"))
        lastReadAt = IsoDateTime::parse(*text);
    const ParticipantCursor cursor{*userId, lastReadAt};
    QList<ParticipantCursor> cursors = m_readCursors;
    auto it = std::find_if(cursors.begin(), cursors.end(),
                           [&](const ParticipantCursor &c) { return c.userId == *userId; });
    if (it != cursors.end())
        *it = cursor;
    else
        cursors.append(cursor);
    m_readCursors = cursors;
    resolveUnreadAnchor();
    updateModelContext();
}

// ---- Loaders ---------------------------------------------------------------------------------

QCoro::Task<> ChatRoomController::loadReadCursors()
{
    QPointer<ChatRoomController> self(this);
    const QString id = m_params.conversationId;
    try {
        QCoro::Task<QList<Json>> request = m_deps.realtime->fetchConversationReadState(id);
        const QList<Json> list = co_await std::move(request);
        if (!self || !self->isOpen())
            co_return;
        Json array = Json::array();
        for (const Json &j : list)
            array.push_back(j);
        self->m_readCursors = parseParticipantCursors(array);
        self->resolveUnreadAnchor();
        self->updateModelContext();
    } catch (const std::exception &e) {
        qCDebug(lcChatRoom).noquote()
            << "[ChatRoomScreen] fetchConversationReadState failed: " + failureText(e);
    }
}

QCoro::Task<> ChatRoomController::loadBlockStatus()
{
    QPointer<ChatRoomController> self(this);
    std::optional<QString> other;
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.id == m_params.conversationId) {
            if (c.type == conversation_type::kDirect && c.otherUserId)
                other = c.otherUserId;
            break;
        }
    }
    // An id that cannot be one path segment is never asked about.
    if (!other || !isSafePathSegment(*other) || !m_deps.get)
        co_return;
    try {
        QCoro::Task<Json> request =
            m_deps.get(QStringLiteral("/messenger/contacts/check/") + pathSegment(*other));
        const Json answer = co_await std::move(request);
        if (!self || !self->isOpen() || !answer.is_object())
            co_return;
        self->setBlockFlags(boolOr(answer, "iBlockedThem"), boolOr(answer, "isBlocked"),
                            boolOr(answer, "isContact"));
    } catch (const std::exception &) {
        // The room works without it.
    }
}

void ChatRoomController::setBlockFlags(bool iBlockedThem, bool isBlocked, bool isContact)
{
    m_iBlockedThem = iBlockedThem;
    m_isBlocked = isBlocked;
    m_isContact = isContact;
    emit bottomModeChanged();
}

QCoro::Task<> ChatRoomController::fetchChannelFallback()
{
    QPointer<ChatRoomController> self(this);
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.id == m_params.conversationId)
            co_return;
    }
    if (!m_deps.channelDetails || !isSafePathSegment(m_params.conversationId))
        co_return;
    try {
        QCoro::Task<ChannelDetails> request = m_deps.channelDetails(m_params.conversationId);
        const ChannelDetails d = co_await std::move(request);
        if (!self || !self->isOpen())
            co_return;
        ConversationEntity c;
        c.id = d.id;
        c.name = d.name;
        c.description = d.description;
        c.avatarUrl = d.avatarUrl;
        c.myRole = d.myRole;
        c.subscribersCount = d.subscribersCount;
        c.isSubscribed = d.isSubscribed;
        c.type = QString(conversation_type::kChannel);
        self->m_channelFallback = c;
        self->updateModelContext();
        emit self->conversationChanged();
        emit self->bottomModeChanged();
    } catch (const std::exception &) {
        // Not a channel (or not reachable): the room goes on without it.
    }
}

// ---- Header ----------------------------------------------------------------------------------

std::optional<ConversationEntity> ChatRoomController::conversation() const
{
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.id == m_params.conversationId)
            return c;
    }
    return m_channelFallback;
}

QString ChatRoomController::conversationType() const
{
    const auto c = conversation();
    return c ? c->type : QString();
}

namespace {

std::optional<QString> nameOf(const std::optional<ConversationEntity> &c)
{
    const AppLocalizations &t = Localization::instance().current();
    if (!c)
        return std::nullopt;
    if (c->type == u"AI_INFORMER")
        return t.informerBotTitle();
    if (c->type == u"AI_ANALYST")
        return t.aiAnalystTitle();
    if (c->type == u"SAVED")
        return t.messengerSavedSection();
    if (c->type == u"GROUP" || c->type == u"CHANNEL")
        return c->name.value_or(t.chatGroup());
    return c->otherUserName;
}

} // namespace

QString ChatRoomController::title() const
{
    if (m_params.topicTitle)
        return *m_params.topicTitle;
    const std::optional<QString> name = nameOf(conversation());
    if (name && !name->isEmpty())
        return *name;
    return Localization::instance().current().chatDialog();
}

QString ChatRoomController::subtitle() const
{
    const std::optional<ConversationEntity> c = conversation();
    const std::optional<QString> name = nameOf(c);
    if (m_params.topicTitle && name)
        return *name;
    if (!c)
        return {};
    const AppLocalizations &t = Localization::instance().current();
    if (c->type == u"CHANNEL")
        return QString::number(c->subscribersCount.value_or(0)) + u' ' + t.channelsSubscribers();
    // A list entry without a count still names its members.
    if (c->type == u"GROUP")
        return t.participantsCount(c->participantCount > 0 ? c->participantCount
                                                           : c->participantIds.size());
    return {};
}

QString ChatRoomController::statusText() const
{
    const std::optional<ConversationEntity> c = conversation();
    if (!c || c->type == u"GROUP" || c->type == u"CHANNEL" || c->type == u"SAVED")
        return {};
    return c->otherUserStatus.value_or(QString());
}

QString ChatRoomController::presenceUserId() const
{
    const std::optional<ConversationEntity> c = conversation();
    if (!c || c->type != u"DIRECT" || !c->otherUserId)
        return {};
    return *c->otherUserId;
}

QUrl ChatRoomController::avatarUrl() const
{
    const std::optional<ConversationEntity> c = conversation();
    if (!c)
        return {};
    const bool shared = c->type == u"GROUP" || c->type == u"CHANNEL";
    return bubble::loadableImageUrl((shared ? c->avatarUrl : c->otherUserAvatar).value_or(QString()));
}

QString ChatRoomController::avatarLetter() const
{
    const std::optional<QString> name = nameOf(conversation());
    if (!name || name->isEmpty())
        return QStringLiteral("?");
    return name->left(1).toUpper();
}

bool ChatRoomController::titleTappable() const
{
    const std::optional<ConversationEntity> c = conversation();
    if (!c)
        return false;
    if (c->type == u"CHANNEL")
        return c->myRole == u"OWNER" || c->myRole == u"ADMIN";
    if (c->type == u"GROUP")
        return isSafePathSegment(c->id);
    return c->otherUserId && isSafePathSegment(*c->otherUserId);
}

bool ChatRoomController::isMuted() const
{
    const std::optional<ConversationEntity> c = conversation();
    return c && c->isMuted;
}

void ChatRoomController::openTitle()
{
    if (!titleTappable() || !m_deps.push)
        return;
    const ConversationEntity c = *conversation();
    if (c.type == u"CHANNEL")
        m_deps.push(QStringLiteral("/dashboard/messenger/") + pathSegment(c.id) +
                        QStringLiteral("/channel-settings"),
                    {});
    else if (c.type == u"GROUP")
        m_deps.push(QStringLiteral("/dashboard/messenger/") + pathSegment(c.id) +
                        QStringLiteral("/settings"),
                    {});
    else
        m_deps.push(bubble::profileLocation(*c.otherUserId), {});
}

int ChatRoomController::bottomMode() const
{
    if (m_iBlockedThem || m_isBlocked)
        return Blocked;
    const QString type = conversationType();
    if (!m_isContact && type != u"CHANNEL")
        return NotContacts;
    if (type == u"CHANNEL")
        return ChannelBar;
    return Composer;
}

QString ChatRoomController::bottomNotice() const
{
    const AppLocalizations &t = Localization::instance().current();
    switch (bottomMode()) {
    case Blocked: return m_iBlockedThem ? t.chatBlockedByYou() : t.chatYouAreBlocked();
    case NotContacts: return t.chatNotContacts();
    default: return {};
    }
}

int ChatRoomController::wallpaperKind() const
{
    const QString id = wallpaperId();
    if (id.isEmpty())
        return NoWallpaper;
    return WallpaperService::isPatternId(id) ? PatternWallpaper : PictureWallpaper;
}

QString ChatRoomController::wallpaperId() const
{
    return m_deps.wallpaper ? m_deps.wallpaper->currentText() : QString();
}

QUrl ChatRoomController::wallpaperImage() const
{
    return wallpaperKind() == PictureWallpaper ? WallpaperService::assetUrl(wallpaperId()) : QUrl();
}

// ---- List ------------------------------------------------------------------------------------

void ChatRoomController::scrolled(qreal offset, qreal maxExtent)
{
    if (!isOpen())
        return;
    const bool show = offset > kJumpButtonOffset;
    if (show != m_showJumpToBottom) {
        m_showJumpToBottom = show;
        emit showJumpToBottomChanged();
    }
    m_lastOffset = offset;
    m_lastMaxExtent = maxExtent;
    m_extentKnown = true;
    maybeRequestOlder();
}

// Near the oldest end (or a list too short to scroll at all) asks for the next older page. A
// request held back by the one-a-second rule is tried again when the second is over, and a
// page that leaves the view unfilled asks again once it has been laid out: a reader who
// stays still at the top still reaches the first message.
void ChatRoomController::maybeRequestOlder()
{
    if (!isOpen() || !m_extentKnown || m_loadingOlder || !m_hasMore)
        return;
    if (!(m_lastOffset > m_lastMaxExtent - kOlderPageMargin))
        return;
    const QDateTime now = m_deps.clock->nowUtc();
    if (m_lastOlderRequestAt && m_lastOlderRequestAt->msecsTo(now) < kOlderPageIntervalMs) {
        if (m_olderRetryTimer == 0) {
            QPointer<ChatRoomController> self(this);
            const qint64 wait = kOlderPageIntervalMs - m_lastOlderRequestAt->msecsTo(now);
            m_olderRetryTimer = m_deps.clock->schedule(int(wait), [self] {
                if (!self)
                    return;
                self->m_olderRetryTimer = 0;
                self->maybeRequestOlder();
            });
        }
        return;
    }
    m_lastOlderRequestAt = now;
    m_loadingOlder = true;
    m_pendingScrollRestore = m_lastOffset;
    m_deps.messenger->add(LoadMoreMessages{m_params.conversationId});
}

bool ChatRoomController::maybeHighlightDeepLink(const MessengerState &state)
{
    if (!m_params.highlightMessageId || m_deepLinkHandled || m_searchMode)
        return false;
    // Positions count in the room's own (topic) list.
    const QList<MessageEntity> messages = conversationMessages(state);
    if (messages.isEmpty())
        return false;
    for (qsizetype k = 0; k < messages.size(); ++k) {
        if (messages.at(k).id == *m_params.highlightMessageId) {
            m_deepLinkHandled = true;
            m_pendingHighlight = int(k);
            return true;
        }
    }
    if (state.nextCursors.value(m_params.conversationId) && m_deepLinkPageLoads < kDeepLinkPageLimit) {
        ++m_deepLinkPageLoads;
        m_deps.messenger->add(LoadMoreMessages{m_params.conversationId});
        return true;
    }
    m_deepLinkHandled = true;
    return false;
}

void ChatRoomController::highlightChron(int chron)
{
    m_searchMatches = {chron};
    m_currentMatch = 0;
    updateModelContext();
    if (chron >= 0 && chron < m_messages.size())
        emit positionAtRow(int(m_messages.size()) - 1 - chron);
}

void ChatRoomController::quoteTapped(const QString &messageId)
{
    jumpToMessage(messageId, Localization::instance().current().chatReplyOriginalNotLoaded());
}

void ChatRoomController::jumpToMessage(const QString &messageId, const QString &notLoadedText)
{
    if (!isOpen() || m_searchMode)
        return;
    for (qsizetype k = 0; k < m_messages.size(); ++k) {
        if (m_messages.at(k).id == messageId) {
            highlightChron(int(k));
            return;
        }
    }
    emit notice(notLoadedText);
}

// ---- Selection -------------------------------------------------------------------------------

void ChatRoomController::toggleSelect(const QString &messageId)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    if (!m || m->isSystem)
        return;
    if (m_selection.toggle(messageId) == MessageSelection::Toggle::Full) {
        emit notice(Localization::instance().current().chatSelectionLimit(kSelectionLimit));
        return;
    }
    updateModelContext();
    emit selectionChanged();
}

void ChatRoomController::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    updateModelContext();
    emit selectionChanged();
}

void ChatRoomController::setSearch(bool mode, const QString &query, const QList<int> &matches,
                                   int current)
{
    m_searchMode = mode;
    m_searchQuery = query;
    m_searchMatches = matches;
    m_currentMatch = current;
    updateModelContext();
    if (const std::optional<int> k = currentMatch(); k && *k < m_messages.size())
        emit positionAtRow(int(m_messages.size()) - 1 - *k);
}

bool ChatRoomController::mayLeave()
{
    if (m_selection.isEmpty())
        return true;
    clearSelection();
    return false;
}

// ---- Bubble actions --------------------------------------------------------------------------

void ChatRoomController::reply(const QString &messageId)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    // The service does not know a pending message's id yet.
    if (!m || m->isSystem || m->id.startsWith(bubble::kTempPrefix))
        return;
    const AppLocalizations &t = Localization::instance().current();
    const bool mine = bubble::isMine(*m, m_deps.messenger->state().currentUserId);
    QString label;
    if (mine) {
        label = t.chatYou();
    } else {
        const std::optional<ConversationEntity> c = conversation();
        const std::optional<QString> other = c ? c->otherUserName : std::nullopt;
        label = c && c->type == conversation_type::kGroup ? m->senderName.value_or(other.value_or(QString()))
                                                         : other.value_or(QString());
    }
    m_composer->setReply(*m, label);
    emit replyRequested(messageId, label);
}

void ChatRoomController::edit(const QString &messageId)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    if (!m || m->isSystem || m->fileUrl || m->id.startsWith(bubble::kTempPrefix) ||
        !bubble::isMine(*m, m_deps.messenger->state().currentUserId))
        return;
    m_composer->startEditing(*m);
}

void ChatRoomController::react(const QString &messageId, const QString &emoji)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    if (!m || m->isSystem || m->id.startsWith(bubble::kTempPrefix))
        return;
    m_deps.messenger->add(ReactToMessage{m->conversationId, m->id, emoji});
}

void ChatRoomController::showMessageActions(const QString &messageId)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    // A bot's system message is drawn as a bubble and has its (few) actions.
    const QString type = conversationType();
    const bool bubble = m && (!m->isSystem || type == u"AI_ANALYST" || type == u"AI_INFORMER");
    if (bubble)
        emit messageActionsRequested(messageId);
}

void ChatRoomController::callBack(const QString &messageId)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    if (!m || !m->isSystem || bubble::isMine(*m, m_deps.messenger->state().currentUserId))
        return;
    const AppLocalizations &t = Localization::instance().current();
    if (bubble::isMissedCall(SystemMessageContent::parse(m->content, t).text, t))
        emit callBackRequested(messageId);
}

void ChatRoomController::acceptCallInvite(const QString &messageId)
{
    // The card's content with its key is read here from the state; the view never has it.
    for (const MessageEntity &m : m_deps.messenger->state().messages.value(m_params.conversationId)) {
        if (m.id != messageId || !m.isSystem)
            continue;
        const SystemMessageContent invite =
            SystemMessageContent::parse(m.content, Localization::instance().current());
        if (invite.kind != SystemMessageContent::Kind::CallInvite)
            return;
        m_deps.messenger->add(DismissCallInvite{});
        const CallRoute route = bubble::acceptRoute(invite, m.conversationId);
        if (m_deps.push)
            m_deps.push(route.location, route.extra);
        return;
    }
}

void ChatRoomController::rejectCallInvite()
{
    m_deps.messenger->add(DismissCallInvite{});
}

void ChatRoomController::openContact(const QString &userId)
{
    const QString location = bubble::profileLocation(userId);
    if (!location.isEmpty() && m_deps.push)
        m_deps.push(location, {});
}

void ChatRoomController::openProfileByHandle(const QString &handle)
{
    if (isOpen() && m_deps.searchUsers && !handle.isEmpty())
        runDetached(findProfile(handle), QStringLiteral("[chat] open profile by handle"));
}

QCoro::Task<> ChatRoomController::findProfile(QString handle)
{
    QPointer<ChatRoomController> self(this);
    try {
        QCoro::Task<QList<UserSearchEntity>> request = m_deps.searchUsers(handle);
        const QList<UserSearchEntity> hits = co_await std::move(request);
        if (!self || !self->isOpen())
            co_return;
        for (const UserSearchEntity &hit : hits) {
            if (hit.username.value_or(QString()).toLower() == handle.toLower()) {
                const QString location = bubble::profileLocation(hit.id);
                if (!location.isEmpty() && self->m_deps.push)
                    self->m_deps.push(location, {});
                co_return;
            }
        }
        emit self->notice(Localization::instance().current().chatMentionNotFound());
    } catch (const std::exception &e) {
        qCDebug(lcChatRoom).noquote() << "[chat] open profile by handle failed: " + failureText(e);
    }
}

// ---- Composer --------------------------------------------------------------------------------

void ChatRoomController::composerTextChanged(const QString &text)
{
    m_composer->edited(text, int(text.size()), int(text.size()));
}

// ---- Bot content, analyst and the views inside bubbles ----------------------------------------

RoomContentServices ChatRoomController::contentServices() const
{
    RoomContentServices s;
    s.linkPreview = m_deps.linkPreview;
    s.get = m_deps.get;
    s.post = m_deps.post;
    s.transcribe = m_deps.transcribe;
    s.send = m_deps.sink;
    QPointer<ChatRoomMessenger> messenger(m_deps.messenger);
    s.currentUserId = [messenger]() -> std::optional<QString> {
        return messenger ? messenger->state().currentUserId : std::nullopt;
    };
    const QString conversationId = m_params.conversationId;
    s.messageContent = [messenger, conversationId](const QString &id) -> std::optional<QString> {
        if (!messenger)
            return std::nullopt;
        for (const MessageEntity &m : messenger->state().messages.value(conversationId))
            if (m.id == id)
                return m.content;
        return std::nullopt;
    };
    s.conversationId = m_params.conversationId;
    s.topicId = m_params.topicId;
    s.clock = m_deps.clock;
    return s;
}

void ChatRoomController::updateAnalyst(const MessengerState &state)
{
    const QString text = conversationType() == u"AI_ANALYST"
                             ? state.pendingAnalystText.value(m_params.conversationId)
                             : QString();
    QHash<QString, AnalystSeam> seams;
    for (auto it = state.analystSeams.cbegin(); it != state.analystSeams.cend(); ++it)
        if (it.value().conversationId == m_params.conversationId)
            seams.insert(it.key(), it.value());
    if (text == m_pendingAnalystText && seams == m_seams)
        return;
    m_pendingAnalystText = text;
    m_seams = std::move(seams);
    ++m_analystRevision;
    emit analystChanged();
}

QString ChatRoomController::seamText(const QString &messageId, int) const
{
    if (conversationType() != u"AI_ANALYST")
        return {};
    const std::optional<MessageEntity> m = findMessage(messageId);
    if (!m || !m->isSystem)
        return {};
    std::optional<AnalystSeam> seam;
    if (const auto it = m_seams.constFind(messageId); it != m_seams.constEnd())
        seam = *it;
    else {
        try {
            seam = AnalystSeam::fromMetadata(m->conversationId, m->id, m->metadata);
        } catch (const std::exception &) {
            seam.reset();
        }
    }
    return seam ? orvel::seamText(*seam, Localization::instance().current()) : QString();
}

QVariant ChatRoomController::transcriptOf(const QString &messageId, int) const
{
    const auto it = m_transcripts.constFind(messageId);
    return it == m_transcripts.constEnd() ? QVariant() : QVariant(*it);
}

} // namespace orvel
