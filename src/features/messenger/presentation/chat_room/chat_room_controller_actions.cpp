// The chat room's actions: selection and search marks, what a bubble's buttons do, the
// composer's text, and what the views inside bubbles read (bot content, the analyst's reply,
// voice transcripts).
#include "chat_room_controller.h"

#include "core/api/api_exception.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "l10n/localization.h"

#include <QLoggingCategory>

namespace orvel {

// Turns what the user does in the room's view into model updates, messenger events, signals or
// navigation. Message actions take an id from the view, look the message up afresh and quietly do
// nothing when it is unknown or of the wrong kind. Selection and search keep their state in the
// controller and push it to the rows through updateModelContext(). Results leave by three ways:
// events added to the messenger, the optional push callback for routes, and signals for the views.
// The last part works the other way round, giving bubbles read access to bot content, analyst
// reports and transcripts.
Q_DECLARE_LOGGING_CATEGORY(lcChatRoom)

// ---- Selection -------------------------------------------------------------------------------

void ChatRoomController::toggleSelect(const QString &messageId)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    if (!m || m->isSystem)
        return;
    // A full selection (kSelectionLimit, 50) ends in a notice only: neither the rows nor the
    // selection properties are refreshed.
    if (m_selection.toggle(messageId) == MessageSelection::Toggle::Full) {
        emit notice(Localization::instance().current().chatSelectionLimit(kSelectionLimit));
        return;
    }
    updateModelContext();
    emit selectionChanged();
}

void ChatRoomController::clearSelection()
{
    // Clearing an empty selection emits nothing, so callers need not check first.
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    updateModelContext();
    emit selectionChanged();
}

void ChatRoomController::setSearch(bool mode, const QString &query, const QList<int> &matches,
                                   int current)
{
    // All four values are stored before updateModelContext() and currentMatch() run, so that both
    // work from the new search.
    m_searchMode = mode;
    m_searchQuery = query;
    m_searchMatches = matches;
    m_currentMatch = current;
    updateModelContext();
    // Matches index m_messages from the oldest, while rows count from the newest, hence the
    // reversal: with 10 messages, match 7 becomes row 10 - 1 - 7 = 2. A match at or past the end
    // of the list is not scrolled to.
    if (const std::optional<int> k = currentMatch(); k && *k < m_messages.size())
        emit positionAtRow(int(m_messages.size()) - 1 - *k);
}

bool ChatRoomController::mayLeave()
{
    // Leaving takes two steps while messages are selected: the first call clears the selection and
    // answers false, the next one answers true.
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
        // In a group the label is the sender's name, falling back to the conversation's other user
        // and then to an empty string; elsewhere the sender's name is not consulted. shownName()
        // gets the result in either case.
        label = shownName(c && c->type == conversation_type::kGroup
                              ? m->senderName.value_or(other.value_or(QString()))
                              : other.value_or(QString()));
    }
    // The composer and the signal get the same label, so the reply bar and its listeners agree.
    m_composer->setReply(*m, label);
    emit replyRequested(messageId, label);
}

void ChatRoomController::edit(const QString &messageId)
{
    const std::optional<MessageEntity> m = findMessage(messageId);
    // Only the user's own text can be edited: system messages, messages with a file and those
    // still under a temporary id are refused.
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
    // Nothing changes locally here; the reaction goes out as an event, addressed by the ids of the
    // message found.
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
    // Only a system message that is not the user's own can offer a call back.
    if (!m || !m->isSystem || bubble::isMine(*m, m_deps.messenger->state().currentUserId))
        return;
    const AppLocalizations &t = Localization::instance().current();
    // The same localization is used to parse the content and to recognise a missed call, because
    // the check works on the parsed, localized text.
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
        // The invite is dismissed before the route opens, and also when there is no push callback.
        // The loop holds its own list from value(), so `m` stays valid even if this event changes
        // the messenger's state.
        m_deps.messenger->add(DismissCallInvite{});
        const CallRoute route = bubble::acceptRoute(invite, m.conversationId);
        if (m_deps.push)
            m_deps.push(route.location, route.extra);
        return;
    }
}

void ChatRoomController::rejectCallInvite()
{
    // The same event as on accepting, but no route follows. It carries no message id.
    m_deps.messenger->add(DismissCallInvite{});
}

void ChatRoomController::openContact(const QString &userId)
{
    // An empty location means there is no profile to open for this id.
    const QString location = bubble::profileLocation(userId);
    if (!location.isEmpty() && m_deps.push)
        m_deps.push(location, {});
}

void ChatRoomController::openProfileByHandle(const QString &handle)
{
    // The search callback is optional and is checked here, since findProfile() calls it
    // unconditionally.
    if (isOpen() && m_deps.searchUsers && !handle.isEmpty())
        runDetached(findProfile(handle), QStringLiteral("[chat] open profile by handle"));
}

// The handle is taken by value because the coroutine goes on after the caller's reference may be
// gone.
QCoro::Task<> ChatRoomController::findProfile(QString handle)
{
    QPointer<ChatRoomController> self(this);
    try {
        QCoro::Task<QList<UserSearchEntity>> request = m_deps.searchUsers(handle);
        const QList<UserSearchEntity> hits = co_await std::move(request);
        // The room may have been closed or destroyed during the search, so `self` is tested before
        // any member is touched again.
        if (!self || !self->isOpen())
            co_return;
        for (const UserSearchEntity &hit : hits) {
            // The search may return near matches; only a whole username counts, ignoring case.
            // "Anna" finds "anna" but not "anna2". The first such hit ends the search, and the
            // notice appears only when none matches.
            if (hit.username.value_or(QString()).toLower() == handle.toLower()) {
                const QString location = bubble::profileLocation(hit.id);
                if (!location.isEmpty() && self->m_deps.push)
                    self->m_deps.push(location, {});
                co_return;
            }
        }
        emit self->notice(Localization::instance().current().chatMentionNotFound());
    } catch (const std::exception &e) {
        // A failed search is only logged; the user sees no notice, unlike when nobody is found.
        qCDebug(lcChatRoom).noquote() << "[chat] open profile by handle failed: " + failureText(e);
    }
}

// ---- Composer --------------------------------------------------------------------------------

void ChatRoomController::composerTextChanged(const QString &text)
{
    // Both position arguments are the text's length, placing the cursor at the end: "hello" gives
    // 5 and 5.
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
    // The lambdas capture a QPointer and a copied id instead of `this`, so they can be called
    // after the room is gone; without a messenger they answer none.
    QPointer<ChatRoomMessenger> messenger(m_deps.messenger);
    s.currentUserId = [messenger]() -> std::optional<QString> {
        return messenger ? messenger->state().currentUserId : std::nullopt;
    };
    const QString conversationId = m_params.conversationId;
    // Reads the messenger's state on every call, so a view gets the content as it is now, or none
    // once the message has left the list.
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
    // In other conversation types the pending text counts as empty, as it does when the state
    // holds none for this room.
    const QString text = conversationType() == u"AI_ANALYST"
                             ? state.pendingAnalystText.value(m_params.conversationId)
                             : QString();
    QHash<QString, AnalystSeam> seams;
    for (auto it = state.analystSeams.cbegin(); it != state.analystSeams.cend(); ++it)
        if (it.value().conversationId == m_params.conversationId)
            seams.insert(it.key(), it.value());
    // This runs on state changes that may concern something else entirely; without this comparison
    // each would move the revision and re-evaluate every bubble's binding.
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
    // A report held from the state wins; otherwise it is read from the message's own metadata.
    if (const auto it = m_seams.constFind(messageId); it != m_seams.constEnd())
        seam = *it;
    else {
        try {
            seam = AnalystSeam::fromMetadata(m->conversationId, m->id, m->metadata);
        } catch (const std::exception &) {
            // Metadata that cannot be read counts as no report, so the line stays empty and the
            // exception does not reach the view.
            seam.reset();
        }
    }
    return seam ? orvel::seamText(*seam, Localization::instance().current()) : QString();
}

QVariant ChatRoomController::transcriptOf(const QString &messageId, int) const
{
    const auto it = m_transcripts.constFind(messageId);
    // An invalid QVariant becomes undefined in QML, which keeps "no transcript" distinct from an
    // empty one.
    return it == m_transcripts.constEnd() ? QVariant() : QVariant(*it);
}

} // namespace orvel
