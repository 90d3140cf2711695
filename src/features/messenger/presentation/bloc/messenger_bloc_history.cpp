// The state holder's loading: the conversation list, a conversation's first and older pages,
// and the catch-up sync after a connect or a resume.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "core/utils/logging.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QLoggingCategory>
#include <algorithm>

namespace orvel {

using namespace bloc_detail;

namespace {

Q_LOGGING_CATEGORY(lcBlocHistory, "orvel.messenger.bloc")

// The messages of a page or cached list, newest or oldest first as given; an element that
// does not read is skipped with one line naming the error.
QList<MessageEntity> readMessages(const Json &list)
{
    QList<MessageEntity> out;
    if (list.is_null())
        return out;
    if (!list.is_array())
        throw JsonFormatError("messages: expected a list");
    out.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        try {
            out << MessageEntity::fromJson(element);
        } catch (const std::exception &e) {
            qCWarning(lcBlocHistory).noquote()
                << "[MessengerBloc] skipped malformed message: " + QString::fromUtf8(e.what());
        }
    }
    return out;
}

// A message the service keeps: not one waiting to be sent, a call card or a text carried
// over the mesh, which each have a store of their own.
bool isServerMessage(const MessageEntity &m)
{
    return !m.id.startsWith(kTempIdPrefix) && !m.id.startsWith(kCallInvitePrefix) &&
           m.transport != u"mesh";
}

} // namespace

// ---- Conversation list ----------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onLoadConversations()
{
    // One load at a time: a request meanwhile asks for one more run after this one, so an
    // older answer never overwrites a newer list.
    if (m_loadingConversations) {
        m_reloadConversations = true;
        co_return;
    }
    m_loadingConversations = true;
    const quint64 generation = m_generation;
    Self self(this);
    do {
        m_reloadConversations = false;
        co_await loadConversationsOnce(generation);
        if (stale(self, generation))
            co_return;
    } while (m_reloadConversations);
    m_loadingConversations = false;
}

QCoro::Task<> MessengerBloc::loadConversationsOnce(quint64 generation)
{
    Self self(this);
    bool cachedShown = false;
    if (m_state.conversations.isEmpty()) {
        // An unreadable cache shows nothing here; the server's list follows.
        std::optional<QList<ConversationEntity>> cached = m_deps.cache.readConversations();
        if (cached && !cached->isEmpty()) {
            cachedShown = true;
            sortConversations(*cached);
            publish(m_state.copyWith({.conversations = *cached, .isLoading = true}));
        }
    }
    if (!cachedShown)
        publish(m_state.copyWith({.isLoading = true}));
    try {
        QList<ConversationEntity> list = co_await m_deps.repository.getConversations();
        if (stale(self, generation))
            co_return;
        sortConversations(list);
        QHash<QString, QString> calls = m_state.activeGroupCalls;
        for (const ConversationEntity &c : std::as_const(list)) {
            if (c.activeCallRoomName)
                calls.insert(c.id, *c.activeCallRoomName);
        }
        publish(m_state.copyWith({.conversations = list,
                                  .isLoading = false,
                                  .conversationsLoaded = true,
                                  .activeGroupCalls = calls,
                                  .clearError = true}));
        try {
            QList<Json> json;
            json.reserve(list.size());
            for (const ConversationEntity &c : std::as_const(list))
                json << c.toJson();
            m_deps.cache.saveConversations(json);
        } catch (const std::exception &e) {
            qCWarning(lcBlocHistory).noquote()
                << "[MessengerBloc] conversation cache write failed: " + errorText(e);
        }
    } catch (const std::exception &e) {
        if (stale(self, generation))
            co_return;
        if (!m_state.conversations.isEmpty())
            publish(m_state.copyWith({.isLoading = false, .conversationsLoaded = true}));
        else
            publish(m_state.copyWith(
                {.isLoading = false, .conversationsLoaded = true, .error = errorText(e)}));
    }
}

// ---- Opening, older pages, sync -------------------------------------------------------------

QCoro::Task<> MessengerBloc::onOpenConversation(OpenConversation event)
{
    Self self(this);
    const quint64 generation = m_generation;
    const QString id = event.conversationId;
    m_deps.repository.joinConversation(id);

    bool cacheShown = false;
    const std::optional<QList<MessageEntity>> cached = m_deps.cache.readMessages(id);
    if (cached && !cached->isEmpty() && m_state.messages.value(id).isEmpty()) {
        QHash<QString, QList<MessageEntity>> messages = m_state.messages;
        messages.insert(id, mergeSortedById(*cached, loadMeshHistory(id)));
        publish(m_state.copyWith({.messages = messages, .isLoading = true}));
        cacheShown = true;
    }
    if (!cacheShown)
        publish(m_state.copyWith({.isLoading = true}));

    try {
        const std::optional<QString> noCursor;
        const std::optional<QString> topicId = event.topicId;
        const Json page = co_await m_deps.repository.getMessages(id, noCursor, topicId);
        if (stale(self, generation))
            co_return;
        QList<MessageEntity> list = readMessages(member(page, "messages"));
        std::reverse(list.begin(), list.end());
        std::optional<QString> cursor = stringAt(page, "nextCursor");

        // The page continues what is shown (the cache after a start, this run's pages after
        // a reopen): the older messages shown stay above it, so the pane is full at once and
        // nothing the reader saw goes away. Where the page does not reach them, a few older
        // pages are asked first to join the two; a history that cannot be joined so is the
        // page's alone. A topic's page is a list of its own.
        bool joined = false;
        QList<MessageEntity> kept;
        const bool topics = std::any_of(
            m_state.conversations.cbegin(), m_state.conversations.cend(),
            [&id](const ConversationEntity &c) { return c.id == id && c.topicsEnabled; });
        for (int walked = 0; !topicId && !topics && !list.isEmpty(); ++walked) {
            const QList<MessageEntity> shown = m_state.messages.value(id);
            qsizetype at = -1;
            for (qsizetype i = 0; i < shown.size() && at < 0; ++i)
                if (shown.at(i).id == list.first().id)
                    at = i;
            if (at >= 0) {
                for (const MessageEntity &m : shown.first(at))
                    if (isServerMessage(m))
                        kept << m;
                joined = true;
                break;
            }
            if (!cursor || walked == kJoinPageLimit || !std::any_of(shown.cbegin(), shown.cend(),
                                                                    isServerMessage))
                break;
            const std::optional<QString> noTopic;
            const Json older = co_await m_deps.repository.getMessages(id, cursor, noTopic);
            if (stale(self, generation))
                co_return;
            QList<MessageEntity> before = readMessages(member(older, "messages"));
            std::reverse(before.begin(), before.end());
            QSet<QString> have;
            for (const MessageEntity &m : std::as_const(list))
                have.insert(m.id);
            before.removeIf([&have](const MessageEntity &m) { return have.contains(m.id); });
            list = before + list;
            cursor = stringAt(older, "nextCursor");
        }

        const QList<MessageEntity> current = m_state.messages.value(id);
        QHash<QString, std::pair<bool, bool>> flags;
        for (const MessageEntity &m : current)
            flags.insert(m.id, {m.isDelivered, m.isRead});
        for (MessageEntity &m : list) {
            const auto it = flags.constFind(m.id);
            if (it == flags.cend())
                continue;
            // A mark that was set here never goes back.
            m.isDelivered = m.isDelivered || it->first;
            m.isRead = m.isRead || it->second;
        }
        if (joined) {
            // Loaded in this run, the list's own cursor goes on from where the service's pages
            // left off; a cached list has none, and older pages walk through what it holds.
            const bool loadedHere = m_state.nextCursors.contains(id);
            QSet<QString> unconfirmed;
            const QSet<QString> before = m_unconfirmed.value(id);
            for (const MessageEntity &m : std::as_const(kept))
                if (!loadedHere || before.contains(m.id))
                    unconfirmed.insert(m.id);
            if (loadedHere)
                cursor = m_state.nextCursors.value(id);
            m_unconfirmed.insert(id, unconfirmed);
            list = kept + list;
        } else {
            m_unconfirmed.remove(id);
        }
        for (const MessageEntity &m : current) {
            if (m.id.startsWith(kCallInvitePrefix) && m.isSystem)
                list << m;
        }
        appendPending(id, list, outboxRecords(), fallbackSender(), now());

        QHash<QString, QList<MessageEntity>> messages = m_state.messages;
        messages.insert(id, mergeSortedById(list, loadMeshHistory(id)));
        QHash<QString, std::optional<QString>> cursors = m_state.nextCursors;
        cursors.insert(id, cursor);
        publish(m_state.copyWith({.messages = messages, .nextCursors = cursors, .isLoading = false}));
        saveHistory(id, list);
    } catch (const std::exception &e) {
        if (stale(self, generation))
            co_return;
        QList<MessageEntity> list = m_state.messages.value(id);
        appendPending(id, list, outboxRecords(), fallbackSender(), now());
        if (!list.isEmpty()) {
            QHash<QString, QList<MessageEntity>> messages = m_state.messages;
            messages.insert(id, list);
            publish(m_state.copyWith({.messages = messages, .isLoading = false, .clearError = true}));
        } else {
            publish(m_state.copyWith({.isLoading = false, .error = errorText(e)}));
        }
    }
}

void MessengerBloc::saveHistory(const QString &conversationId, const QList<MessageEntity> &list)
{
    // Call cards hold the room's end-to-end key: they never reach the disk. Texts carried over
    // the mesh have a store of their own.
    QList<Json> toCache;
    toCache.reserve(list.size());
    for (const MessageEntity &m : list) {
        if (!m.id.startsWith(kCallInvitePrefix) && m.transport != u"mesh")
            toCache << m.toJson();
    }
    try {
        m_deps.cache.saveMessages(conversationId, toCache);
    } catch (const std::exception &e) {
        qCWarning(lcBlocHistory).noquote()
            << "[MessengerBloc] message cache write failed: " + errorText(e);
    }
}

QCoro::Task<> MessengerBloc::onLoadMoreMessages(LoadMoreMessages event)
{
    Self self(this);
    const quint64 generation = m_generation;
    const QString id = event.conversationId;
    std::optional<QString> asked = m_state.nextCursors.value(id);
    if (!asked || m_loadingOlder.contains(id))
        co_return;
    m_loadingOlder.insert(id);
    try {
        const std::optional<QString> noTopic;
        std::optional<QString> cursor = asked;
        // Pages of messages the list already shows (a cached history above the first page)
        // are walked through at once: each confirms what it holds, in the service's copy,
        // and what it no longer holds goes; the first page with messages not shown yet puts
        // them above the list.
        QHash<QString, MessageEntity> confirmed;
        QSet<QString> gone;
        QSet<QString> unconfirmed = m_unconfirmed.value(id);
        int walked = 0;
        while (cursor) {
            const Json page = co_await m_deps.repository.getMessages(id, cursor, noTopic);
            if (stale(self, generation))
                co_return;
            // A first page answered meanwhile replaced the list and its cursor: this page goes
            // on from a list that is gone, and put before the new one it would hide what lies
            // between. The older page asked for is asked again, after the new list.
            const std::optional<QString> now = m_state.nextCursors.value(id);
            if (now != asked) {
                asked = now;
                cursor = now;
                confirmed.clear();
                gone.clear();
                unconfirmed = m_unconfirmed.value(id);
                walked = 0;
                continue;
            }
            const QList<MessageEntity> current = m_state.messages.value(id);
            QSet<QString> shown;
            for (const MessageEntity &m : current)
                shown.insert(m.id);
            QList<MessageEntity> older;
            const QList<MessageEntity> received = readMessages(member(page, "messages"));
            for (const MessageEntity &m : received) {
                if (!shown.contains(m.id)) {
                    shown.insert(m.id);
                    older << m;
                } else if (unconfirmed.remove(m.id)) {
                    confirmed.insert(m.id, m);
                }
            }
            const std::optional<QString> next = stringAt(page, "nextCursor");
            // What the service no longer has: newer than the oldest of this page, or anything
            // once its history has ended.
            std::optional<IsoDateTime> floor;
            for (const MessageEntity &m : received)
                if (!floor || m.sentAt.isBefore(*floor))
                    floor = m.sentAt;
            for (const MessageEntity &m : current) {
                if (unconfirmed.contains(m.id) && (!next || (floor && floor->isBefore(m.sentAt)))) {
                    unconfirmed.remove(m.id);
                    gone.insert(m.id);
                }
            }
            if (older.isEmpty() && next && ++walked < kWalkPageLimit) {
                cursor = next;
                continue;
            }
            std::reverse(older.begin(), older.end());
            for (const MessageEntity &m : current) {
                if (gone.contains(m.id))
                    continue;
                const auto it = confirmed.constFind(m.id);
                if (it == confirmed.cend()) {
                    older << m;
                    continue;
                }
                MessageEntity server = *it;
                server.isDelivered = server.isDelivered || m.isDelivered;
                server.isRead = server.isRead || m.isRead;
                older << server;
            }
            QHash<QString, QList<MessageEntity>> messages = m_state.messages;
            messages.insert(id, older);
            QHash<QString, std::optional<QString>> cursors = m_state.nextCursors;
            cursors.insert(id, next);
            // What this walk settled; an open meanwhile may have settled more.
            QSet<QString> left = m_unconfirmed.value(id);
            for (auto it = confirmed.cbegin(); it != confirmed.cend(); ++it)
                left.remove(it.key());
            left.subtract(gone);
            if (left.isEmpty())
                m_unconfirmed.remove(id);
            else
                m_unconfirmed.insert(id, left);
            publish(m_state.copyWith({.messages = messages, .nextCursors = cursors}));
            // The cache keeps the newest; a page far above them changes nothing there.
            if (current.size() < MessengerCacheService::kMessageCap || !gone.isEmpty() ||
                !confirmed.isEmpty())
                saveHistory(id, older);
            break;
        }
    } catch (const std::exception &) {
        // Silent: the next request tries the same cursor.
    }
    if (!stale(self, generation))
        m_loadingOlder.remove(id);
}

QCoro::Task<> MessengerBloc::onSyncMessages()
{
    if (m_isSyncing)
        co_return;
    m_isSyncing = true;
    Self self(this);
    const quint64 generation = m_generation;
    try {
        SyncCursorStorage &storage = m_deps.syncCursor();
        std::optional<QString> cursor = storage.read();
        if (!cursor) {
            // The first run on this device only learns where "now" is.
            const SyncResult first = co_await m_deps.repository.sync(cursor);
            if (stale(self, generation))
                co_return;
            if (first.nextCursor)
                m_deps.syncCursor().write(*first.nextCursor);
        } else {
            for (int page = 0; page < kSyncPageLimit; ++page) {
                const SyncResult result = co_await m_deps.repository.sync(cursor);
                if (stale(self, generation))
                    co_return;
                for (const MessageEntity &m : result.messages)
                    add(MessageReceived{m});
                if (result.nextCursor) {
                    m_deps.syncCursor().write(*result.nextCursor);
                    cursor = result.nextCursor;
                }
                if (!result.hasMore)
                    break;
            }
        }
    } catch (const std::exception &e) {
        if (stale(self, generation))
            co_return;
        qCWarning(lcMessengerSync).noquote() << "[messenger-sync] failed: " + errorText(e);
    }
    m_isSyncing = false;
}

} // namespace orvel
