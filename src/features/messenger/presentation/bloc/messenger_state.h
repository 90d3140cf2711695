#pragma once

#include "core/utils/json.h"
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/sync_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// A map that remembers the order in which its keys first arrived. Equality looks at the
// entries only, so two maps that hold the same entries in another order are equal.
template <class K, class V> class InsertionOrderedMap
{
public:
    // A new key goes last; a known key keeps its place and takes the new value.
    void insert(const K &key, const V &value)
    {
        if (!m_values.contains(key))
            m_keys.append(key);
        m_values.insert(key, value);
    }
    bool remove(const K &key)
    {
        if (!m_values.remove(key))
            return false;
        m_keys.removeOne(key);
        return true;
    }
    // Drops the oldest entry; none when empty.
    std::optional<K> removeFirst()
    {
        if (m_keys.isEmpty())
            return std::nullopt;
        K key = m_keys.takeFirst();
        m_values.remove(key);
        return key;
    }
    bool contains(const K &key) const { return m_values.contains(key); }
    std::optional<V> value(const K &key) const
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.cend())
            return std::nullopt;
        return *it;
    }
    const QList<K> &keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }
    bool operator==(const InsertionOrderedMap &other) const { return m_values == other.m_values; }

private:
    QList<K> m_keys;
    QHash<K, V> m_values;
};

// Who is typing under one typing key: user id -> the text to show, in arrival order.
using TypingEntries = InsertionOrderedMap<QString, QString>;

// What copyWith changes: a field left empty keeps its value; a clear flag beats a value
// given for the same field. currentUserId has no flag: once set it is only replaced.
struct MessengerStatePatch
{
    std::optional<QList<ConversationEntity>> conversations{};
    std::optional<QHash<QString, QList<MessageEntity>>> messages{};
    std::optional<QHash<QString, std::optional<QString>>> nextCursors{};
    std::optional<QList<UserSearchEntity>> searchResults{};
    std::optional<bool> isLoading{};
    std::optional<bool> isConnected{};
    std::optional<bool> conversationsLoaded{};
    std::optional<QString> error{};
    std::optional<QString> newConversationId{};
    std::optional<QString> currentUserId{};
    std::optional<Json> pendingCallInvite{};
    std::optional<QHash<QString, QList<GroupMemberEntity>>> groupMembers{};
    std::optional<QHash<QString, QString>> activeGroupCalls{};
    std::optional<QHash<QString, TypingEntries>> typingUsers{};
    std::optional<QList<Json>> contactRequests{};
    std::optional<QList<Json>> sentContactRequests{};
    std::optional<QString> contactRequestSent{};
    std::optional<qint64> missedCallsCount{};
    std::optional<qint64> pendingCalendarInvites{};
    std::optional<qint64> pendingContactRequests{};
    std::optional<QString> socketError{};
    std::optional<QHash<QString, QString>> pendingAnalystText{};
    std::optional<QHash<QString, AnalystSeam>> analystSeams{};
    bool clearError = false;
    bool clearNewConversation = false;
    bool clearCallInvite = false;
    bool clearContactRequestSent = false;
    bool clearSocketError = false;
};

// The one messenger state. A published value is never changed: handlers build new lists and
// maps (Qt's containers copy on write, so a changed copy never reaches the published one).
struct MessengerState
{
    QList<ConversationEntity> conversations{};
    // Oldest first.
    QHash<QString, QList<MessageEntity>> messages{};
    // None or absent: no older page.
    QHash<QString, std::optional<QString>> nextCursors{};
    QList<UserSearchEntity> searchResults{};
    bool isLoading = false;
    bool isConnected = false;
    // A conversation load has ended (answered or failed) since the holder started: until then
    // an empty list means "not known yet", not "no conversations".
    bool conversationsLoaded = false;
    std::optional<QString> error{};
    std::optional<QString> newConversationId{};
    std::optional<QString> currentUserId{};
    // The raw "call_invite" payload (a JSON object).
    std::optional<Json> pendingCallInvite{};
    QHash<QString, QList<GroupMemberEntity>> groupMembers{};
    QHash<QString, QString> activeGroupCalls{};
    // Typing key ("<conversationId>" or "<conversationId>:<topicId>") -> who types there.
    QHash<QString, TypingEntries> typingUsers{};
    QList<Json> contactRequests{};
    QList<Json> sentContactRequests{};
    std::optional<QString> contactRequestSent{};
    qint64 missedCallsCount = 0;
    qint64 pendingCalendarInvites = 0;
    qint64 pendingContactRequests = 0;
    std::optional<QString> socketError{};
    QHash<QString, QString> pendingAnalystText{};
    QHash<QString, AnalystSeam> analystSeams{};

    using Patch = MessengerStatePatch;

    MessengerState copyWith(Patch patch = {}) const;

    // Over all 23 fields; maps by entries, JSON values whatever their key order.
    bool operator==(const MessengerState &other) const;
};

} // namespace orvel
