// The state holder's handlers for groups, contact requests, user search, group calls and the
// analyst's streamed replies.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "features/messenger/domain/messenger_repository.h"

#include <QLoggingCategory>

namespace orvel {

using namespace bloc_detail;

namespace {

// Runs each request as a coroutine against the repository and turns the answer into a new copy of
// m_state, which publish() hands on. The coroutines take m_generation before they wait and ask
// stale() before they publish an answer, so one that outlived its generation changes nothing.
// Where the conversation list is affected, they queue LoadConversations with add() instead of
// editing that list. The plain handlers for pushed events never wait: they edit copies of what
// m_state holds or queue reloads.
Q_LOGGING_CATEGORY(lcBlocDirectory, "orvel.messenger.bloc")

const QLatin1StringView kAlreadyContacts{"Already contacts"};
// Matched case-sensitively against the error text in onSendContactRequest; if the service words it
// differently, the user sees an error instead of the conversation.
const QLatin1StringView kAlreadySent{"already sent"};

} // namespace

// ---- Groups and direct conversations --------------------------------------------------------

QCoro::Task<> MessengerBloc::onCreateGroup(CreateGroup e)
{
    // The event is a by-value parameter because the coroutine reads it across suspensions, when a
    // caller's reference could already dangle.
    Self self(this);
    const quint64 generation = m_generation;
    publish(m_state.copyWith({.isLoading = true}));
    try {
        const ConversationEntity created =
            co_await m_deps.repository.createGroupConversation(e.name, e.participantIds);
        if (stale(self, generation))
            co_return;
        // The id goes out before the list is reloaded, so a listener can see an id that
        // m_state.conversations does not hold yet.
        publish(m_state.copyWith({.isLoading = false, .newConversationId = created.id}));
        add(LoadConversations{});
    } catch (const std::exception &err) {
        // A failure can arrive as late as an answer, so the catch path needs the same check before
        // it touches the state.
        if (stale(self, generation))
            co_return;
        publish(m_state.copyWith({.isLoading = false, .error = errorText(err)}));
    }
}

// Also the way out for onSendContactRequest when the request is refused as a duplicate. The list
// is reloaded on success only.
QCoro::Task<> MessengerBloc::onStartConversationWith(StartConversationWith e)
{
    Self self(this);
    const quint64 generation = m_generation;
    publish(m_state.copyWith({.isLoading = true}));
    try {
        const ConversationEntity conversation =
            co_await m_deps.repository.createConversation(e.userId);
        if (stale(self, generation))
            co_return;
        publish(m_state.copyWith({.isLoading = false, .newConversationId = conversation.id}));
        add(LoadConversations{});
    } catch (const std::exception &err) {
        if (stale(self, generation))
            co_return;
        publish(m_state.copyWith({.isLoading = false, .error = errorText(err)}));
    }
}

// A failure stays silent: members loaded earlier remain, and a group never loaded gets no key in
// groupMembers.
QCoro::Task<> MessengerBloc::onLoadGroupMembers(LoadGroupMembers e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        const QList<GroupMemberEntity> members =
            co_await m_deps.repository.getGroupMembers(e.conversationId);
        if (stale(self, generation))
            co_return;
        // Copied after the wait, not before it, so that members of another group stored meanwhile
        // are not lost.
        QHash<QString, QList<GroupMemberEntity>> all = m_state.groupMembers;
        all.insert(e.conversationId, members);
        publish(m_state.copyWith({.groupMembers = all}));
    } catch (const std::exception &) {
    }
}

// Shared tail of the group changes: the caller passes the request as a task, and the flags choose
// what is read again once it succeeds. With members true and list false, only the member list is
// reloaded.
QCoro::Task<> MessengerBloc::onGroupChange(QCoro::Task<> request, QString conversationId,
                                           bool members, bool list)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        co_await std::move(request);
    } catch (const std::exception &) {
        co_return; // nothing was changed here, so nothing to take back
    }
    if (stale(self, generation))
        co_return;
    if (members)
        add(LoadGroupMembers{conversationId});
    if (list)
        add(LoadConversations{});
}

void MessengerBloc::onGroupEventReceived(const GroupEventReceived &e)
{
    add(LoadConversations{});
    const std::optional<QString> conversationId = stringAt(e.payload, "conversationId");
    // Only groups whose members were loaded before are read again; the others are left until
    // something asks for them.
    if (conversationId && m_state.groupMembers.contains(*conversationId))
        add(LoadGroupMembers{*conversationId});
}

// ---- Contact requests -----------------------------------------------------------------------

QCoro::Task<> MessengerBloc::onSendContactRequest(SendContactRequest e)
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        co_await m_deps.repository.sendContactRequest(e.receiverId);
        if (stale(self, generation))
            co_return;
        // Keeps the receiver's id until onLoadSentContactRequests or onContactRequestAccepted
        // clears it.
        publish(m_state.copyWith({.contactRequestSent = e.receiverId}));
    } catch (const std::exception &err) {
        if (stale(self, generation))
            co_return;
        const QString text = errorText(err);
        // Already connected or already asked: open the conversation instead.
        if (text.contains(kAlreadyContacts) || text.contains(kAlreadySent))
            add(StartConversationWith{e.receiverId});
        else
            publish(m_state.copyWith({.error = text}));
    }
}

QCoro::Task<> MessengerBloc::onLoadContactRequests()
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        const QList<Json> requests = co_await m_deps.repository.getContactRequests();
        if (stale(self, generation))
            co_return;
        // List and count go out together so they cannot disagree. Entries with status "PENDING",
        // "ACCEPTED" and no status give a count of 2.
        publish(m_state.copyWith(
            {.contactRequests = requests, .pendingContactRequests = pendingRequestCount(requests)}));
    } catch (const std::exception &err) {
        qCDebug(lcBlocDirectory).noquote()
            << "[MessengerBloc] LoadContactRequests error: " + errorText(err);
    }
}

QCoro::Task<> MessengerBloc::onLoadSentContactRequests()
{
    Self self(this);
    const quint64 generation = m_generation;
    try {
        const QList<Json> sent = co_await m_deps.repository.getSentContactRequests();
        if (stale(self, generation))
            co_return;
        publish(m_state.copyWith({.sentContactRequests = sent, .clearContactRequestSent = true}));
    } catch (const std::exception &) {
    }
}

// Takes the request off the list before the service has answered, so the view reacts at once; a
// failure brings it back through a reload.
QCoro::Task<> MessengerBloc::onAnswerContactRequest(QString requestId, bool accept,
                                                    QString userId)
{
    Self self(this);
    const quint64 generation = m_generation;
    QList<Json> requests = m_state.contactRequests;
    // The sender has to be looked up before the removal below, which drops the entry that names
    // it. An id given by the caller wins.
    for (const Json &r : std::as_const(requests))
        if (userId.isEmpty() && stringAt(r, "id") == requestId)
            userId = stringAt(r, "senderId").value_or(QString());
    requests.removeIf([&requestId](const Json &r) { return stringAt(r, "id") == requestId; });
    publish(m_state.copyWith(
        {.contactRequests = requests, .pendingContactRequests = pendingRequestCount(requests)}));
    try {
        if (accept) {
            const Json reply = co_await m_deps.repository.acceptContactRequest(requestId);
            if (stale(self, generation))
                co_return;
            // An empty userId means neither the caller nor the list named the sender, so there is
            // nobody to report.
            if (!userId.isEmpty() && m_deps.contactAdded)
                m_deps.contactAdded(userId);
            // A reply without a conversation id leaves the conversation list as it is.
            if (const std::optional<QString> conversationId = stringAt(reply, "conversationId")) {
                publish(m_state.copyWith({.newConversationId = *conversationId}));
                add(LoadConversations{});
            }
        } else {
            co_await m_deps.repository.rejectContactRequest(requestId);
        }
    } catch (const std::exception &err) {
        if (stale(self, generation))
            co_return;
        // The service still has the request: show it again and say why.
        publish(m_state.copyWith({.error = errorText(err)}));
        // Reloading, rather than putting the old copy back, keeps requests that arrived during the
        // wait.
        add(LoadContactRequests{});
    }
}

void MessengerBloc::onContactRequestReceived(const ContactRequestReceived &e)
{
    const std::optional<QString> id = stringAt(e.payload, "id");
    // The new request goes first and replaces an entry with the same id, so a repeated delivery is
    // not counted twice: B pushed onto A, B gives B, A.
    QList<Json> requests{e.payload};
    for (const Json &r : std::as_const(m_state.contactRequests)) {
        if (stringAt(r, "id") != id)
            requests << r;
    }
    publish(m_state.copyWith(
        {.contactRequests = requests, .pendingContactRequests = pendingRequestCount(requests)}));
}

void MessengerBloc::onContactRequestAccepted()
{
    add(LoadConversations{});
    add(LoadSentContactRequests{});
    add(LoadContactRequests{});
    // Clears the mark even when the reload of sent requests fails, since that handler clears it
    // only on success.
    publish(m_state.copyWith({.clearContactRequestSent = true}));
}

QCoro::Task<> MessengerBloc::onSearchUsers(SearchUsers e)
{
    // Shorter queries never reach the service: "a" empties the results, "an" searches.
    if (e.query.size() < 2) {
        publish(m_state.copyWith({.searchResults = QList<UserSearchEntity>()}));
        co_return;
    }
    Self self(this);
    const quint64 generation = m_generation;
    publish(m_state.copyWith({.isLoading = true}));
    try {
        const QList<UserSearchEntity> results = co_await m_deps.repository.searchUsers(e.query);
        if (stale(self, generation))
            co_return;
        publish(m_state.copyWith({.searchResults = results, .isLoading = false, .clearError = true}));
    } catch (const std::exception &err) {
        if (stale(self, generation))
            co_return;
        publish(m_state.copyWith({.isLoading = false, .error = errorText(err)}));
    }
}

// ---- Group calls and the analyst ------------------------------------------------------------

void MessengerBloc::onGroupCallStarted(const GroupCallStarted &e)
{
    QHash<QString, QString> calls = m_state.activeGroupCalls;
    // One room per conversation: a later start replaces the earlier room name.
    calls.insert(e.conversationId, e.roomName);
    publish(m_state.copyWith({.activeGroupCalls = calls}));
}

// Needed to drop a room, because loadConversationsOnce only adds to activeGroupCalls.
void MessengerBloc::onGroupCallEnded(const GroupCallEnded &e)
{
    QHash<QString, QString> calls = m_state.activeGroupCalls;
    calls.remove(e.conversationId);
    publish(m_state.copyWith({.activeGroupCalls = calls}));
}

void MessengerBloc::onAnalystChunk(const AnalystChunkReceived &e)
{
    QHash<QString, QString> pending = m_state.pendingAnalystText;
    // The first chunk creates an empty entry, and later ones are appended in order of arrival:
    // "Hel" then "lo" gives "Hello".
    pending[e.conversationId] += e.text;
    publish(m_state.copyWith({.pendingAnalystText = pending}));
}

void MessengerBloc::onAnalystSeam(const AnalystSeamReceived &e)
{
    QHash<QString, AnalystSeam> seams = m_state.analystSeams;
    // Keyed by message, not conversation, so a second seam for the same message replaces the
    // first.
    seams.insert(e.seam.messageId, e.seam);
    publish(m_state.copyWith({.analystSeams = seams}));
}

} // namespace orvel
