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
        const QList<MessageEntity> current = m_state.messages.value(id);
        QHash<QString, std::pair<bool, bool>> flags;
        for (const MessageEntity &m : current)
            flags.insert(m.id, {m.isDelivered, m.isRead});

        QList<MessageEntity> list = readMessages(member(page, "messages"));
        for (MessageEntity &m : list) {
            const auto it = flags.constFind(m.id);
            if (it == flags.cend())
                continue;
            // A mark that was set here never goes back.
            m.isDelivered = m.isDelivered || it->first;
            m.isRead = m.isRead || it->second;
        }
        std::reverse(list.begin(), list.end());
        for (const MessageEntity &m : current) {
            if (m.id.startsWith(kCallInvitePrefix) && m.isSystem)
                list << m;
        }
        appendPending(id, list, outboxRecords(), fallbackSender(), now());

        QHash<QString, QList<MessageEntity>> messages = m_state.messages;
        messages.insert(id, mergeSortedById(list, loadMeshHistory(id)));
        QHash<QString, std::optional<QString>> cursors = m_state.nextCursors;
        cursors.insert(id, stringAt(page, "nextCursor"));
        publish(m_state.copyWith({.messages = messages, .nextCursors = cursors, .isLoading = false}));

        // Call cards hold the room's end-to-end key: they never reach the disk.
        QList<Json> toCache;
        toCache.reserve(list.size());
        for (const MessageEntity &m : std::as_const(list)) {
            if (!m.id.startsWith(kCallInvitePrefix))
                toCache << m.toJson();
        }
        try {
            m_deps.cache.saveMessages(id, toCache);
        } catch (const std::exception &e) {
            qCWarning(lcBlocHistory).noquote()
                << "[MessengerBloc] message cache write failed: " + errorText(e);
        }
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

QCoro::Task<> MessengerBloc::onLoadMoreMessages(LoadMoreMessages event)
{
    Self self(this);
    const quint64 generation = m_generation;
    const QString id = event.conversationId;
    std::optional<QString> cursor = m_state.nextCursors.value(id);
    if (!cursor || m_loadingOlder.contains(id))
        co_return;
    m_loadingOlder.insert(id);
    try {
        const std::optional<QString> noTopic;
        while (cursor) {
            const Json page = co_await m_deps.repository.getMessages(id, cursor, noTopic);
            if (stale(self, generation))
                co_return;
            // A first page answered meanwhile replaced the list and its cursor: this page goes
            // on from a list that is gone, and put before the new one it would hide what lies
            // between. The older page asked for is asked again, after the new list.
            const std::optional<QString> now = m_state.nextCursors.value(id);
            if (now != cursor) {
                cursor = now;
                continue;
            }
            const QList<MessageEntity> current = m_state.messages.value(id);
            QSet<QString> shown;
            for (const MessageEntity &m : current)
                shown.insert(m.id);
            QList<MessageEntity> older;
            for (const MessageEntity &m : readMessages(member(page, "messages"))) {
                if (!shown.contains(m.id)) {
                    shown.insert(m.id);
                    older << m;
                }
            }
            std::reverse(older.begin(), older.end());
            older.append(current);
            QHash<QString, QList<MessageEntity>> messages = m_state.messages;
            messages.insert(id, older);
            QHash<QString, std::optional<QString>> cursors = m_state.nextCursors;
            cursors.insert(id, stringAt(page, "nextCursor"));
            publish(m_state.copyWith({.messages = messages, .nextCursors = cursors}));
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
