/*
 * Holds a copy of the bloc's last published state for QML and turns QML calls into bloc events.
 * Reading goes one way: the bloc signals a publish, follow() swaps in the new state, compares it
 * with the old one field by field and emits signals for what differs, and the getters then convert
 * from the copy. Writing goes the other way: an invokable builds an event and send() adds it to
 * the bloc, leaving the copy untouched until the next publish. The helpers at the top translate
 * between JSON, QVariant and optional values and find which keys of a map changed.
 */
#include "messenger_store.h"

#include "core/utils/json.h"
#include "core/utils/json_equivalence.h"
#include "core/utils/outside_text.h"
#include "core/utils/variant_map.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/typing_line.h"
#include "l10n/localization.h"

#include <QDateTime>
#include <algorithm>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <utility>

namespace orvel {

namespace {

// The one place the installed lookup lives, handed out by reference so that setInstanceProvider()
// can replace what create() calls. As a static inside the function it is built on first use,
// whatever order other statics start in.
std::function<MessengerStore *()> &provider()
{
    static std::function<MessengerStore *()> lookup;
    return lookup;
}

// A JSON value as QML reads it.
QVariant storeToVariant(const Json &json)
{
    // QJsonDocument takes only an object or an array at its top, so the value travels inside a
    // one-element array: 5 is written as [5], parsed, and taken out again at index 0. If parsing
    // fails the array is empty and the result is an invalid QVariant.
    return QJsonDocument::fromJson(dumpJsonBytes(Json::array({json}))).array().at(0).toVariant();
}

// Keeps the order of the input and converts afresh on each call. Nothing is cached, so a getter
// built on this costs a full conversion per read.
QVariantList toVariantList(const QList<Json> &values)
{
    QVariantList out;
    out.reserve(values.size());
    for (const Json &value : values)
        out << storeToVariant(value);
    return out;
}

// Null and undefined read as none.
bool given(const QVariant &value)
{
    // undefined arrives as an invalid variant and null as a valid one that isNull() reports. An
    // empty string is neither, so it counts as given.
    return value.isValid() && !value.isNull();
}

// Keeps "no value" apart from "empty text": null gives none, while "" gives an optional holding
// "". Events that change only some fields depend on the difference.
std::optional<QString> optionalText(const QVariant &value)
{
    if (!given(value))
        return std::nullopt;
    return value.toString();
}

// An optional holding false is a real choice, distinct from none, so callers must test has_value()
// and not just the flag.
std::optional<bool> optionalFlag(const QVariant &value)
{
    if (!given(value))
        return std::nullopt;
    return value.toBool();
}

// Lenient about type, unlike integerOption(): the text "12" gives 12. A value that does not
// convert, such as "abc", gives none, just as if it had been left out.
std::optional<qint64> optionalInteger(const QVariant &value)
{
    if (!given(value))
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Goes by the variant's stored type and does not convert text, so "12" gives none here. A missing
// key yields an invalid variant, which ends in the default case.
std::optional<qint64> integerOption(const QVariantMap &options, const char *key)
{
    const QVariant value = options.value(QLatin1String(key));
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        // A JavaScript number can arrive as a double even when it is whole. The round trip through
        // qint64 keeps only whole values: 1500.0 becomes 1500, while 1.5 is cut to 1, no longer
        // matches, and gives none.
        if (number != double(qint64(number)))
            return std::nullopt;
        return qint64(number);
    }
    default:
        return std::nullopt;
    }
}

// All or nothing: one unusable item drops the whole list, so the receiver does not get a list with
// gaps closed up and positions shifted. An empty list is still a value and differs from a missing
// key.
std::optional<QList<double>> numbersOption(const QVariantMap &options, const char *key)
{
    const QVariant value = options.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<double> out;
    for (const QVariant &item : value.toList()) {
        bool ok = false;
        const double number = item.toDouble(&ok);
        // The text "0.5" converts to a double with ok set, so strings have to be refused by their
        // type.
        if (!ok || !item.canConvert<double>() || item.typeId() == QMetaType::QString)
            return std::nullopt;
        out << number;
    }
    return out;
}

// Lists of JSON records compare by value, whatever their key order.
bool sameRecords(const QList<Json> &a, const QList<Json> &b)
{
    // Lists still sharing their storage are equal without looking at a record, which is the cheap
    // case when a publish left this field alone.
    if (a.isSharedWith(b))
        return true;
    // With both ends given, std::equal also reports lists of different length as unequal. The
    // order of the records counts: the same two records swapped are a change.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), jsonDeepEqual);
}

// Which entries of two keyed maps differ, present in either.
template <class V>
QStringList changedKeys(const QHash<QString, V> &before, const QHash<QString, V> &after,
                        const std::function<bool(const V &, const V &)> &same)
{
    // The first pass finds added and altered keys, the second removed ones, so a key is listed at
    // most once. From {a:1, b:2} to {b:3, c:4} the first pass gives b and c in hash order, then
    // the second adds a.
    QStringList out;
    if (before.isSharedWith(after))
        return out;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || !same(*old, *it))
            out << it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            out << it.key();
    }
    return out;
}

template <class V>
QStringList changedKeys(const QHash<QString, V> &before, const QHash<QString, V> &after)
{
    // V is spelled out because a lambda is not a std::function, and the compiler could not deduce
    // V from it.
    return changedKeys<V>(before, after, [](const V &a, const V &b) { return a == b; });
}

} // namespace

// The state is taken at once, so getters have values before the first publish. With a null bloc
// the store keeps a default state and is never connected, which is the form create() falls back
// on.
MessengerStore::MessengerStore(MessengerBloc *bloc, QObject *parent)
    : QObject(parent), m_bloc(bloc)
{
    if (!bloc)
        return;
    m_state = bloc->state();
    connect(bloc, &MessengerBloc::stateChanged, this, &MessengerStore::follow);
}

MessengerStore &MessengerStore::of(MessengerBloc &bloc)
{
    // The bloc's own child list serves as the registry, so no separate map has to be kept in step.
    // The search stops at direct children, and the store is deleted along with its bloc.
    if (auto *store = bloc.findChild<MessengerStore *>(QString(), Qt::FindDirectChildrenOnly))
        return *store;
    return *new MessengerStore(&bloc, &bloc);
}

// A QML engine asks for its singleton once and keeps the answer, so the lookup has to be installed
// before QML first touches the store; installing it later does not change what that engine holds.
MessengerStore *MessengerStore::create(QQmlEngine *, QJSEngine *)
{
    // Either step may give null: no lookup is installed, or the lookup itself returns no store.
    MessengerStore *store = provider() ? provider()() : nullptr;
    if (!store) {
        // One fallback serves the whole process and is deliberately left without a parent. It has
        // no bloc, so send() drops whatever it is given.
        static MessengerStore *none = new MessengerStore(nullptr);
        store = none;
    }
    // Without this the engine would treat the object as its own and delete it on shutdown,
    // although it belongs to C++ and may serve other users.
    QJSEngine::setObjectOwnership(store, QJSEngine::CppOwnership);
    return store;
}

void MessengerStore::setInstanceProvider(std::function<MessengerStore *()> lookup)
{
    provider() = std::move(lookup);
}

void MessengerStore::follow()
{
    // m_bloc is a QPointer and turns null once the bloc is destroyed, so the store then keeps its
    // last state.
    if (!m_bloc)
        return;
    // The swap comes before the first emit. A handler that reads a getter during a signal must
    // find the new value, since QML re-reads a property as soon as it is notified.
    const MessengerState before = std::exchange(m_state, m_bloc->state());
    const MessengerState &now = m_state;

    // Each signal only for its own field; the readers already see the new state.
    if (before.isConnected != now.isConnected)
        emit isConnectedChanged();
    if (before.isLoading != now.isLoading)
        emit isLoadingChanged();
    // The optionals are compared, not the texts QML reads: going from none to an empty text emits,
    // though error() returns "" both times.
    if (before.error != now.error)
        emit errorChanged();
    if (before.newConversationId != now.newConversationId)
        emit newConversationIdChanged();
    if (before.currentUserId != now.currentUserId)
        emit currentUserIdChanged();
    // What QML sees of the invitation: without its room key.
    if (before.pendingCallInvite.has_value() != now.pendingCallInvite.has_value() ||
        (now.pendingCallInvite && !jsonDeepEqual(*before.pendingCallInvite,
                                                 *now.pendingCallInvite) &&
         shownInvite(before) != shownInvite(now)))
        emit pendingCallInviteChanged();
    if (before.socketError != now.socketError)
        emit socketErrorChanged();
    if (before.missedCallsCount != now.missedCallsCount)
        emit missedCallsCountChanged();
    if (before.pendingCalendarInvites != now.pendingCalendarInvites)
        emit pendingCalendarInvitesChanged();
    if (before.pendingContactRequests != now.pendingContactRequests)
        emit pendingContactRequestsChanged();
    if (before.contactRequestSent != now.contactRequestSent)
        emit contactRequestSentChanged();
    if (!sameRecords(before.contactRequests, now.contactRequests))
        emit contactRequestsChanged();
    if (!sameRecords(before.sentContactRequests, now.sentContactRequests))
        emit sentContactRequestsChanged();
    // The sharing test spares the full comparison when both states still use the same data.
    if (!before.activeGroupCalls.isSharedWith(now.activeGroupCalls) &&
        before.activeGroupCalls != now.activeGroupCalls)
        emit activeGroupCallsChanged();
    if (!before.searchResults.isSharedWith(now.searchResults) &&
        before.searchResults != now.searchResults)
        emit searchResultsChanged();

    // The typing line depends on the order of the entry too.
    const QStringList typing = changedKeys<TypingEntries>(
        before.typingUsers, now.typingUsers, [](const TypingEntries &a, const TypingEntries &b) {
            return a.keys() == b.keys() && a == b;
        });
    // The keys include those that vanished from the map. Their signal is what clears a line on
    // screen, as typingText() then returns "". The keyed loops below work the same way.
    for (const QString &key : typing)
        emit typingTextChanged(key);
    for (const QString &key : changedKeys(before.groupMembers, now.groupMembers))
        emit groupMembersChanged(key);
    for (const QString &key : changedKeys(before.pendingAnalystText, now.pendingAnalystText))
        emit pendingAnalystTextChanged(key);
    for (const QString &key : changedKeys(before.analystSeams, now.analystSeams))
        emit analystSeamChanged(key);
}

// Builds what QML may see of an invitation. follow() compares two of these results as well, so a
// publish that alters nothing but "e2eeKey" emits no signal. An invitation that is not a JSON
// object reads as an empty map, like none at all.
QVariantMap MessengerStore::shownInvite(const MessengerState &state)
{
    if (!state.pendingCallInvite || !state.pendingCallInvite->is_object())
        return {};
    // Works on a copy, so the erase leaves the key in m_state for C++ code. The erase must come
    // before the conversion, because the returned map goes straight to QML.
    Json invite = *state.pendingCallInvite;
    invite.erase("e2eeKey");
    return storeToVariant(invite).toMap();
}

QVariantMap MessengerStore::pendingCallInvite() const
{
    return shownInvite(m_state);
}

QVariantList MessengerStore::contactRequests() const
{
    return toVariantList(m_state.contactRequests);
}

QVariantList MessengerStore::sentContactRequests() const
{
    return toVariantList(m_state.sentContactRequests);
}

QVariantMap MessengerStore::activeGroupCalls() const
{
    QVariantMap out;
    // QVariantMap is ordered by key, so QML sees the calls sorted by id, not in the order of the
    // source.
    for (auto it = m_state.activeGroupCalls.cbegin(); it != m_state.activeGroupCalls.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QVariantList MessengerStore::searchResults() const
{
    QVariantList out;
    out.reserve(m_state.searchResults.size());
    // The field names QML finds in each map are those toJson() writes, so renaming one there
    // changes what the views must read.
    for (const UserSearchEntity &user : m_state.searchResults)
        out << storeToVariant(user.toJson());
    return out;
}

QString MessengerStore::typingText(const QString &key) const
{
    const auto entry = m_state.typingUsers.constFind(key);
    // An entry whose last user has gone counts the same as no entry.
    if (entry == m_state.typingUsers.cend() || entry->isEmpty())
        return {};
    QStringList texts;
    for (const QString &user : entry->keys()) {
        // Names stand inside a sentence: an override in one would reorder the sentence.
        const QString text = shownName(entry->value(user).value_or(QString()));
        // A user whose shown name comes out empty is skipped: with two people typing and one such
        // name, typingLine() gets a single text. It can also get an empty list.
        if (!text.isEmpty())
            texts << text;
    }
    return typingLine(texts);
}

QVariantList MessengerStore::groupMembers(const QString &conversationId) const
{
    QVariantList out;
    // value() gives an empty list for an unknown id, so a group never loaded and one loaded
    // without members look alike here.
    for (const GroupMemberEntity &member : m_state.groupMembers.value(conversationId))
        out << storeToVariant(member.toJson());
    return out;
}

QString MessengerStore::pendingAnalystText(const QString &conversationId) const
{
    return m_state.pendingAnalystText.value(conversationId);
}

QVariantMap MessengerStore::analystSeam(const QString &messageId) const
{
    // Looked up with constFind() so that a missing seam gives an empty map. A stored seam without
    // steps still gives its ids and duration, with an empty list under "steps".
    const auto seam = m_state.analystSeams.constFind(messageId);
    if (seam == m_state.analystSeams.cend())
        return {};
    QVariantList steps;
    for (const SeamStep &step : seam->steps)
        steps << QVariantMap{{QStringLiteral("kind"), step.kind},
                             {QStringLiteral("count"), step.count}};
    return {{QStringLiteral("conversationId"), seam->conversationId},
            {QStringLiteral("messageId"), seam->messageId},
            {QStringLiteral("steps"), steps},
            {QStringLiteral("durationMs"), seam->durationMs}};
}

// ---- Events ---------------------------------------------------------------------------------

template <class Event> void MessengerStore::send(Event event)
{
    // Events are dropped silently when there is no bloc, either from the start or because it has
    // been destroyed. The caller gets no result back; effects show up only through a later
    // publish. As the template is defined in this source file, calls to it have to stay here too.
    if (m_bloc)
        m_bloc->add(std::move(event));
}

void MessengerStore::disconnectMessenger() { send(DisconnectMessenger{}); }
void MessengerStore::loadConversations() { send(LoadConversations{}); }

void MessengerStore::openConversation(const QString &conversationId, const QVariant &topicId)
{
    // A null topic gives none, but "" is passed on as a topic id that is present and empty.
    send(OpenConversation{conversationId, optionalText(topicId)});
}

void MessengerStore::sendMessage(const QString &conversationId, const QString &content,
                                 const QVariantMap &options)
{
    // Only the two required fields are set here; the options below fill in the rest by name, so a
    // misspelt key is ignored without notice.
    SendMessage event{conversationId, content};
    event.fileUrl = stringIn(options, "fileUrl");
    event.fileName = stringIn(options, "fileName");
    event.fileSize = integerOption(options, "fileSize");
    event.fileType = stringIn(options, "fileType");
    event.s3Key = stringIn(options, "s3Key");
    event.thumbnailSmallUrl = stringIn(options, "thumbnailSmallUrl");
    event.thumbnailMediumUrl = stringIn(options, "thumbnailMediumUrl");
    event.thumbnailLargeUrl = stringIn(options, "thumbnailLargeUrl");
    event.fileRecordId = stringIn(options, "fileRecordId");
    event.topicId = stringIn(options, "topicId");
    event.replyToId = stringIn(options, "replyToId");
    event.waveform = numbersOption(options, "waveform");
    event.durationMs = integerOption(options, "durationMs");
    const QVariant silent = options.value(QStringLiteral("silent"));
    // Only a real boolean counts. 1 or "true" would convert to true, but here they leave the
    // message not silent.
    event.silent = silent.typeId() == QMetaType::Bool && silent.toBool();
    send(std::move(event));
}

void MessengerStore::loadMoreMessages(const QString &conversationId)
{
    send(LoadMoreMessages{conversationId});
}
void MessengerStore::searchUsers(const QString &query) { send(SearchUsers{query}); }
void MessengerStore::startConversationWith(const QString &userId)
{
    send(StartConversationWith{userId});
}
void MessengerStore::clearNewConversation() { send(ClearNewConversation{}); }
void MessengerStore::dismissCallInvite() { send(DismissCallInvite{}); }
void MessengerStore::markConversationRead(const QString &conversationId)
{
    send(MarkConversationRead{conversationId});
}
void MessengerStore::createGroup(const QString &name, const QStringList &participantIds)
{
    send(CreateGroup{name, participantIds});
}
void MessengerStore::loadGroupMembers(const QString &conversationId)
{
    send(LoadGroupMembers{conversationId});
}
void MessengerStore::addGroupMembers(const QString &conversationId, const QStringList &userIds)
{
    send(AddGroupMembers{conversationId, userIds});
}
void MessengerStore::removeGroupMember(const QString &conversationId, const QString &userId)
{
    send(RemoveGroupMember{conversationId, userId});
}
void MessengerStore::changeGroupRole(const QString &conversationId, const QString &userId,
                                     const QString &role)
{
    send(ChangeGroupRole{conversationId, userId, role});
}
void MessengerStore::updateGroupInfo(const QString &conversationId, const QVariant &name,
                                     const QVariant &avatarUrl, const QVariant &description)
{
    // The values are matched to the event's fields by position, and several share a type, so a
    // swapped pair would still compile. A name left out arrives as none, while "" arrives as an
    // empty name.
    send(UpdateGroupInfo{conversationId, optionalText(name), optionalText(avatarUrl),
                         optionalText(description)});
}
void MessengerStore::leaveGroup(const QString &conversationId) { send(LeaveGroup{conversationId}); }
void MessengerStore::deleteGroup(const QString &conversationId)
{
    send(DeleteGroup{conversationId});
}
void MessengerStore::updateGroupSettings(const QString &conversationId, const QVariant &slowMode,
                                         const QVariant &topicsEnabled,
                                         const QVariant &autoDeleteDays)
{
    // slowMode and topicsEnabled are both optional flags side by side, so their order must match
    // the event's fields; the compiler would not notice an exchange. Passing false sends false,
    // and only null or undefined sends none.
    send(UpdateGroupSettings{conversationId, optionalFlag(slowMode), optionalFlag(topicsEnabled),
                             optionalInteger(autoDeleteDays)});
}
void MessengerStore::muteConversation(const QString &conversationId, const QVariant &duration)
{
    // 60 and "60" both give 60. A duration that is not a number becomes none and so means the same
    // as leaving it out.
    send(MuteConversation{conversationId, optionalInteger(duration)});
}
void MessengerStore::unmuteConversation(const QString &conversationId)
{
    send(UnmuteConversation{conversationId});
}
void MessengerStore::saveDraft(const QString &conversationId, const QString &text)
{
    send(SaveDraft{conversationId, text});
}
void MessengerStore::setConversationArchived(const QString &conversationId, bool archived)
{
    send(SetConversationArchived{conversationId, archived});
}
void MessengerStore::setConversationPinned(const QString &conversationId, bool pinned)
{
    send(SetConversationPinned{conversationId, pinned});
}
void MessengerStore::forwardMessages(const QStringList &messageIds,
                                     const QString &targetConversationId)
{
    send(ForwardMessages{messageIds, targetConversationId});
}
void MessengerStore::editMessage(const QString &conversationId, const QString &messageId,
                                 const QString &content)
{
    // Three strings in a row, matched by position: conversation, message, then the new text.
    send(EditMessage{conversationId, messageId, content});
}
void MessengerStore::deleteMessage(const QString &conversationId, const QString &messageId,
                                   bool forEveryone)
{
    send(DeleteMessage{conversationId, messageId, forEveryone});
}
void MessengerStore::sendTyping(const QString &conversationId, bool isTyping)
{
    send(SendTyping{conversationId, isTyping});
}
void MessengerStore::reactToMessage(const QString &conversationId, const QString &messageId,
                                    const QString &emoji)
{
    send(ReactToMessage{conversationId, messageId, emoji});
}
void MessengerStore::pinMessage(const QString &conversationId, const QString &messageId)
{
    send(PinMessage{conversationId, messageId});
}
void MessengerStore::unpinMessage(const QString &conversationId, const QString &messageId)
{
    send(UnpinMessage{conversationId, messageId});
}
void MessengerStore::unpinAllMessages(const QString &conversationId)
{
    send(UnpinAllMessages{conversationId});
}
void MessengerStore::dismissPins(const QString &conversationId, const QVariant &upTo)
{
    std::optional<IsoDateTime> until;
    // Converts through toDateTime(), so besides a QML date a text in ISO form is accepted. A value
    // that yields no valid date, such as "soon", leaves the limit at none, the same as passing
    // nothing.
    if (given(upTo) && upTo.toDateTime().isValid())
        until = IsoDateTime::fromQDateTime(upTo.toDateTime());
    send(DismissPins{conversationId, until});
}
void MessengerStore::sendContactRequest(const QString &receiverId)
{
    send(SendContactRequest{receiverId});
}
void MessengerStore::loadContactRequests() { send(LoadContactRequests{}); }
void MessengerStore::loadSentContactRequests() { send(LoadSentContactRequests{}); }
void MessengerStore::acceptContactRequest(const QString &requestId)
{
    // The request lists held here are not edited on accepting or rejecting; they change when the
    // bloc publishes a state with new ones, and follow() then emits their signals.
    send(AcceptContactRequest{requestId});
}
void MessengerStore::rejectContactRequest(const QString &requestId)
{
    send(RejectContactRequest{requestId});
}
void MessengerStore::loadBadgeCounts() { send(LoadBadgeCounts{}); }
void MessengerStore::clearSocketError() { send(ClearSocketError{}); }

} // namespace orvel
