#include "messenger_state.h"

#include "core/utils/json_equivalence.h"

namespace orvel {

namespace {

bool sameJson(const std::optional<Json> &a, const std::optional<Json> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || jsonDeepEqual(*a, *b);
}

bool sameJsonList(const QList<Json> &a, const QList<Json> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!jsonDeepEqual(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

template <class T> void take(T &field, std::optional<T> &value)
{
    if (value)
        field = std::move(*value);
}

template <class T> void take(std::optional<T> &field, std::optional<T> &value)
{
    if (value)
        field = std::move(value);
}

} // namespace

MessengerState MessengerState::copyWith(Patch p) const
{
    MessengerState s = *this;
    take(s.conversations, p.conversations);
    take(s.messages, p.messages);
    take(s.nextCursors, p.nextCursors);
    take(s.searchResults, p.searchResults);
    take(s.isLoading, p.isLoading);
    take(s.isConnected, p.isConnected);
    take(s.conversationsLoaded, p.conversationsLoaded);
    take(s.error, p.error);
    take(s.newConversationId, p.newConversationId);
    take(s.currentUserId, p.currentUserId);
    take(s.pendingCallInvite, p.pendingCallInvite);
    take(s.groupMembers, p.groupMembers);
    take(s.activeGroupCalls, p.activeGroupCalls);
    take(s.typingUsers, p.typingUsers);
    take(s.contactRequests, p.contactRequests);
    take(s.sentContactRequests, p.sentContactRequests);
    take(s.contactRequestSent, p.contactRequestSent);
    take(s.missedCallsCount, p.missedCallsCount);
    take(s.pendingCalendarInvites, p.pendingCalendarInvites);
    take(s.pendingContactRequests, p.pendingContactRequests);
    take(s.socketError, p.socketError);
    take(s.pendingAnalystText, p.pendingAnalystText);
    take(s.analystSeams, p.analystSeams);
    if (p.clearError)
        s.error.reset();
    if (p.clearNewConversation)
        s.newConversationId.reset();
    if (p.clearCallInvite)
        s.pendingCallInvite.reset();
    if (p.clearContactRequestSent)
        s.contactRequestSent.reset();
    if (p.clearSocketError)
        s.socketError.reset();
    return s;
}

bool MessengerState::operator==(const MessengerState &o) const
{
    return conversations == o.conversations && messages == o.messages &&
           nextCursors == o.nextCursors && searchResults == o.searchResults &&
           isLoading == o.isLoading && isConnected == o.isConnected &&
           conversationsLoaded == o.conversationsLoaded && error == o.error &&
           newConversationId == o.newConversationId && currentUserId == o.currentUserId &&
           sameJson(pendingCallInvite, o.pendingCallInvite) && groupMembers == o.groupMembers &&
           activeGroupCalls == o.activeGroupCalls && typingUsers == o.typingUsers &&
           sameJsonList(contactRequests, o.contactRequests) &&
           sameJsonList(sentContactRequests, o.sentContactRequests) &&
           contactRequestSent == o.contactRequestSent && missedCallsCount == o.missedCallsCount &&
           pendingCalendarInvites == o.pendingCalendarInvites &&
           pendingContactRequests == o.pendingContactRequests && socketError == o.socketError &&
           pendingAnalystText == o.pendingAnalystText && analystSeams == o.analystSeams;
}

} // namespace orvel
