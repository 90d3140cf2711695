/*
 * Carries out what the user does in an open room: menu, search, selection, forwarding, calls, pins
 * and message actions. A command reads the room controller and the messenger state, lets the
 * functions of chat_room_rules decide, then sends a messenger event, calls a function from Deps or
 * emits a signal for the view. Longer work runs as detached coroutines, which look again after
 * waiting whether this object still exists. Several commands come in two steps: a signal asks the
 * view, and the view answers with another call, as with saveFile, saveDialogRequested, then
 * saveChosen or saveCancelled.
 */
#include "chat_room_tools.h"

#include "core/api/api_exception.h"
#include "core/storage/box_store.h"
#include "core/utils/file_replace.h"
#include "core/utils/outside_text.h"
#include "core/utils/private_temp_dir.h"
#include "core/utils/run_detached.h"
#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "l10n/localization.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace orvel {

Q_LOGGING_CATEGORY(lcChatTools, "orvel.chatroom.tools")

namespace {

// Looked up anew at each use, so a text follows the localization that is current at that moment.
const AppLocalizations &texts()
{
    return Localization::instance().current();
}

// Replaces one character by one space, so the length is kept and a text cut beforehand stays
// within its limit; "\r\n" becomes two spaces.
QString oneLine(QString text)
{
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

} // namespace

ChatRoomTools::ChatRoomTools(Deps deps, ChatRoomController *room)
    : QObject(room), m_deps(std::move(deps)), m_room(room)
{
    // The messenger, the clock and the room are required and used without a test. The other
    // functions in Deps may be empty and are tested before they are called.
    Q_ASSERT(m_deps.messenger && m_deps.clock && room);
    connect(room, &ChatRoomController::conversationChanged, this, &ChatRoomTools::onRoomState);
    connect(room, &ChatRoomController::socketDisconnectedChanged, this, &ChatRoomTools::badgeChanged);
    connect(room, &ChatRoomController::callBackRequested, this, [this] { startCall(); });
}

ChatRoomTools::~ChatRoomTools()
{
    // A download still waiting for the user's choice of target would otherwise stay in the
    // temporary directory.
    dropPendingSave();
}

// The gate for commands and for coroutines after a wait: the room object can still exist when the
// room is no longer open.
bool ChatRoomTools::alive() const
{
    return m_room && m_room->isOpen();
}

std::optional<ConversationEntity> ChatRoomTools::conversation() const
{
    return m_room ? m_room->conversation() : std::nullopt;
}

// Searches the messenger's list by id, whereas conversation() asks the room. Calls and the
// transport badge use this one; it is empty when the list does not hold the room's conversation.
std::optional<ConversationEntity> ChatRoomTools::listedConversation() const
{
    if (!m_room)
        return std::nullopt;
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.id == m_room->conversationId())
            return c;
    }
    return std::nullopt;
}

// Returns a copy, so the caller's message stays valid when the room's list changes meanwhile. A
// linear search, empty for an unknown id.
std::optional<MessageEntity> ChatRoomTools::message(const QString &id) const
{
    if (!m_room)
        return std::nullopt;
    for (const MessageEntity &m : m_room->messages()) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

bool ChatRoomTools::isMine(const MessageEntity &m) const
{
    return bubble::isMine(m, m_deps.messenger->state().currentUserId);
}

void ChatRoomTools::onRoomState()
{
    if (!alive())
        return;
    // Comes before the visibility test, because a count of zero clears the pins that the test
    // reads.
    if (const std::optional<ConversationEntity> c = conversation())
        loadPins(c->pinnedCount);
    // Hiding the banner starts it again at the newest pin.
    const bool shown = pinBannerVisible();
    if (!shown)
        m_pinIndex = 0;
    m_bannerShown = shown;
    // Menu, badge and pin banner are all worked out from the conversation, so each of them is
    // announced.
    emit conversationChanged();
    emit badgeChanged();
    emit pinsChanged();
}

// ---- Menu and channel ------------------------------------------------------------------------

QStringList ChatRoomTools::menuValues() const
{
    return conversationMenuValues(conversation());
}

// An unknown conversation and a missing role both end in the subscribe bar.
int ChatRoomTools::channelBarMode() const
{
    const std::optional<ConversationEntity> c = conversation();
    const QString role = c ? c->myRole.value_or(QString()) : QString();
    if (role == u"OWNER" || role == u"ADMIN")
        return ChannelComposer;
    if (role == u"SUBSCRIBER")
        return ChannelSubscribed;
    return ChannelSubscribe;
}

void ChatRoomTools::chooseMenu(const QString &value)
{
    // The value is checked against the present menu, so an entry the user's role no longer allows
    // does nothing.
    if (!alive() || !menuValues().contains(value))
        return;
    const QString id = m_room->conversationId();
    if (value == u"mute") {
        // Unmuting needs no further choice and goes out at once; muting first asks for a duration,
        // which comes back through muteFor.
        if (m_room->isMuted())
            m_deps.messenger->add(UnmuteConversation{id});
        else
            emit muteSheetRequested();
    } else if (value == u"channel_settings") {
        const QString location = channelSettingsLocation(id);
        if (!location.isEmpty() && m_deps.push)
            m_deps.push(location, {});
    } else if (value == u"channel_unsubscribe") {
        emit channelConfirmRequested(QStringLiteral("unsubscribe"));
    } else if (value == u"channel_delete") {
        emit channelConfirmRequested(QStringLiteral("delete"));
    }
}

void ChatRoomTools::muteFor(int minutes)
{
    if (!alive())
        return;
    MuteConversation event{m_room->conversationId()};
    // A negative number leaves the duration unset, while 0 is passed on as a duration.
    if (minutes >= 0)
        event.duration = minutes;
    m_deps.messenger->add(std::move(event));
}

void ChatRoomTools::subscribeChannel()
{
    if (alive())
        runDetached(channelRequest(QStringLiteral("subscribe")), QStringLiteral("[ChatRoom] subscribe"));
}

// The answer to channelConfirmRequested; chooseMenu itself sends nothing to the service.
void ChatRoomTools::unsubscribeConfirmed()
{
    if (alive())
        runDetached(channelRequest(QStringLiteral("unsubscribe")),
                    QStringLiteral("[ChatRoom] unsubscribe"));
}

void ChatRoomTools::deleteChannelConfirmed()
{
    if (alive())
        runDetached(channelRequest(QStringLiteral("delete")), QStringLiteral("[ChatRoom] delete channel"));
}

// Shared by subscribing, unsubscribing and deleting. The call is picked by kind, with deletion as
// the remaining case, and a missing function ends the task silently.
QCoro::Task<> ChatRoomTools::channelRequest(QString kind)
{
    // The tools can be destroyed while the request runs, so after the wait members are reached
    // through this pointer and not through this.
    QPointer<ChatRoomTools> self(this);
    const QString id = m_room->conversationId();
    const auto &call = kind == u"subscribe"     ? m_deps.subscribe
                       : kind == u"unsubscribe" ? m_deps.unsubscribe
                                                : m_deps.deleteChannel;
    if (!call)
        co_return;
    try {
        QCoro::Task<> request = call(id);
        co_await std::move(request);
    } catch (const std::exception &e) {
        // A failure is told only while the room is open; afterwards there is no view to show it
        // in.
        if (self && self->alive())
            emit self->notice(failureText(e), true);
        co_return;
    }
    if (!self || !self->alive())
        co_return;
    // The list is loaded again so that the changed membership reaches the menu and the channel
    // bar.
    self->m_deps.messenger->add(LoadConversations{});
    // After unsubscribing or deleting the user leaves the room; after subscribing they stay.
    if (kind != u"subscribe" && self->m_deps.pop)
        self->m_deps.pop();
}

// ---- Search ----------------------------------------------------------------------------------

void ChatRoomTools::applySearch()
{
    // Hands the room the complete search state, so the marks on the bubbles and the counter cannot
    // drift apart. Every change of m_search has to end here.
    if (m_room)
        m_room->setSearch(m_searchMode, m_search.query, m_search.matches, m_search.current);
    emit searchChanged();
}

void ChatRoomTools::enterSearch()
{
    if (!alive())
        return;
    m_searchMode = true;
    m_search.reset();
    applySearch();
}

// Unlike entering, leaving does not require an open room, so the mode can be cleared while the
// room closes.
void ChatRoomTools::exitSearch()
{
    m_searchMode = false;
    m_search.reset();
    applySearch();
}

void ChatRoomTools::performSearch(const QString &text)
{
    // Text arriving after search mode was left is ignored; it would otherwise bring the marks
    // back.
    if (!alive() || !m_searchMode)
        return;
    m_search.perform(m_room->messages(), text);
    applySearch();
}

void ChatRoomTools::olderMatch()
{
    // At the oldest match nothing moves, so neither the room nor the view is refreshed.
    if (m_search.older())
        applySearch();
}

void ChatRoomTools::newerMatch()
{
    if (m_search.newer())
        applySearch();
}

// ---- Selection -------------------------------------------------------------------------------

void ChatRoomTools::copySelection()
{
    if (!alive())
        return;
    // The text is collected before the selection is cleared. When no selected message has text,
    // the command ends here and the selection stays.
    const QString text = MessageSelection::copyText(m_room->selection().inOrder(m_room->messages()));
    if (text.isEmpty())
        return;
    if (m_deps.copyText)
        m_deps.copyText(text);
    m_room->clearSelection();
    emit notice(texts().chatCopied(), false);
}

void ChatRoomTools::forwardSelection()
{
    if (!alive())
        return;
    QStringList ids;
    for (const MessageEntity &m : m_room->selection().inOrder(m_room->messages())) {
        // The service never gave a pending message's id.
        if (!m.id.startsWith(bubble::kTempPrefix))
            ids << m.id;
    }
    if (ids.isEmpty())
        return;
    // The picker keeps its own list of ids, so the selection can be cleared before a target is
    // chosen.
    showForwardPicker(ids);
    m_room->clearSelection();
}

int ChatRoomTools::deleteSelectionCount() const
{
    // Counts the loaded messages, the same ones deleteSelectionConfirmed goes through, so the
    // number in the question matches what is deleted.
    return m_room ? int(m_room->selection().inOrder(m_room->messages()).size()) : 0;
}

void ChatRoomTools::deleteSelectionConfirmed()
{
    if (!alive())
        return;
    const QList<MessageEntity> ordered = m_room->selection().inOrder(m_room->messages());
    if (ordered.isEmpty())
        return;
    // The false asks for deletion on the user's side alone; deletion for everyone goes through
    // deleteMessage.
    for (const MessageEntity &m : ordered)
        m_deps.messenger->add(DeleteMessage{m_room->conversationId(), m.id, false});
    m_room->clearSelection();
}

// ---- Forward picker --------------------------------------------------------------------------

void ChatRoomTools::showForwardPicker(const QStringList &messageIds)
{
    if (!alive() || messageIds.isEmpty())
        return;
    // Ids and recipients are stored as they are now, and forwardRowsFor filters that copy, so rows
    // do not shift under the user when the conversation list changes.
    m_forwardIds = messageIds;
    m_recipients = filterRecipients(m_deps.messenger->state().conversations);
    emit forwardPickerRequested();
}

QVariantList ChatRoomTools::forwardRowsFor(const QString &query) const
{
    QVariantList out;
    for (const ForwardRow &r : forwardRows(m_recipients, query, texts().chatDialog()))
        out.append(QVariantMap{{QStringLiteral("conversationId"), r.conversationId},
                               {QStringLiteral("title"), r.title},
                               {QStringLiteral("letter"), r.letter},
                               {QStringLiteral("ring"), r.ring},
                               {QStringLiteral("avatar"), r.avatar}});
    return out;
}

void ChatRoomTools::forward(const QStringList &ids, const QString &target)
{
    // The location doubles as a check of the target: an id that cannot form one stops the forward
    // before an event is sent.
    const QString location = conversationLocation(target);
    if (ids.isEmpty() || location.isEmpty())
        return;
    m_deps.messenger->add(ForwardMessages{ids, target});
    // The messages go out even when the room has closed meanwhile; only the move to the target
    // needs an open room.
    if (alive() && m_deps.push)
        m_deps.push(location, {});
}

void ChatRoomTools::forwardTo(const QString &conversationId)
{
    // Taking the ids empties the member, so a second tap in the picker finds nothing to forward.
    forward(std::exchange(m_forwardIds, {}), conversationId);
}

void ChatRoomTools::forwardToSaved()
{
    // The ids are used up here even if no saved conversation can be asked for.
    const QStringList ids = std::exchange(m_forwardIds, {});
    if (!ids.isEmpty() && m_deps.savedConversation)
        runDetached(forwardToSavedTask(ids), QStringLiteral("[ChatRoom] forward to saved"));
}

QCoro::Task<> ChatRoomTools::forwardToSavedTask(QStringList ids)
{
    QPointer<ChatRoomTools> self(this);
    try {
        QCoro::Task<QString> request = m_deps.savedConversation();
        const QString target = co_await std::move(request);
        // Testing for existence is enough, as forward() checks for itself whether the room is open
        // before navigating.
        if (self)
            self->forward(ids, target);
    } catch (const std::exception &e) {
        qCDebug(lcChatTools).noquote() << "[ChatRoom] saved conversation failed: " + failureText(e);
    }
}

// ---- Calls -----------------------------------------------------------------------------------

bool ChatRoomTools::showCallButton() const
{
    return showsCallButton(conversation());
}

QString ChatRoomTools::activeCallRoom() const
{
    const std::optional<ConversationEntity> c = conversation();
    // Running calls are looked up for groups alone; an empty answer means there is nothing to
    // join.
    if (!c || c->type != u"GROUP")
        return {};
    return m_deps.messenger->state().activeGroupCalls.value(c->id);
}

void ChatRoomTools::startCall()
{
    if (!alive() || m_callStarting)
        return;
    // Set before the task starts, so a second tap during the wait for the user id opens no second
    // call. The task's Release clears it.
    m_callStarting = true;
    runDetached(startCallTask(std::nullopt), QStringLiteral("[ChatRoom] start call"));
}

void ChatRoomTools::joinActiveCall()
{
    const QString room = activeCallRoom();
    if (alive() && !room.isEmpty())
        runDetached(startCallTask(room), QStringLiteral("[ChatRoom] join call"));
}

// Serves both ways into a call: without a room name it starts one, with a name it joins that room.
QCoro::Task<> ChatRoomTools::startCallTask(std::optional<QString> roomName)
{
    QPointer<ChatRoomTools> self(this);
    // Joining did not set m_callStarting, so it must not clear the flag of a start still under
    // way.
    const bool guarded = !roomName;
    struct Release
    {
        QPointer<ChatRoomTools> tools;
        bool guarded;
        // Runs on every way out of the coroutine, exceptions included. Without it an early return
        // would leave the flag set and block later calls. The pointer covers tools destroyed
        // during the wait.
        ~Release()
        {
            if (tools && guarded)
                tools->m_callStarting = false;
        }
    } release{self, guarded};

    qCDebug(lcChatTools) << "[ChatRoom] _startLkCall called";
    // Checked ahead of the wait, so a user with no free line hears of it at once.
    if (m_deps.lineCount && m_deps.lineCount() >= kMaxCallLines) {
        emit notice(texts().chatAlreadyInCall(), true);
        co_return;
    }
    const QString conversationId = m_room->conversationId();
    const std::optional<ConversationEntity> c = listedConversation();
    std::optional<QString> me;
    // The user id is read solely when the other side of a direct chat has to be deduced; otherwise
    // the task reaches the route without waiting.
    if (calleeNeedsUserId(c) && m_deps.userId) {
        QCoro::Task<std::optional<QString>> read = m_deps.userId();
        me = co_await std::move(read);
        if (!self || !self->alive())
            co_return;
    }
    const Callee callee = calleeFor(c, me);
    const CallRoute route = roomName ? CallRoute::joining(*roomName, conversationId, callee.name,
                                                          callee.avatar, callee.id)
                                     : CallRoute::outgoing(conversationId, callee.name,
                                                           callee.avatar, callee.id);
    if (self->m_deps.push)
        self->m_deps.push(route.location, route.extra);
}

TransportBadge ChatRoomTools::badge() const
{
    // Without a function to ask, the socket counts as disconnected.
    const bool connected = m_deps.socketConnected && m_deps.socketConnected();
    return selectBadgeState(listedConversation(), m_deps.messenger->state().currentUserId,
                            connected, m_deps.meshVisible);
}

// Two visible members out of three give "2/3"; the other states have no text.
QString ChatRoomTools::badgeText() const
{
    const TransportBadge b = badge();
    if (b.state != TransportBadgeState::MeshGroup)
        return {};
    return QString::number(b.visibleCount.value_or(0)) + u'/' + QString::number(b.totalCount.value_or(0));
}

QString ChatRoomTools::badgeTooltip() const
{
    switch (badge().state) {
    case TransportBadgeState::Server: return QStringLiteral("Server");
    case TransportBadgeState::Mesh: return QStringLiteral("Mesh (offline fallback)");
    case TransportBadgeState::MeshGroup:
        return QStringLiteral("Group mesh (") + badgeText() + QStringLiteral(" visible)");
    case TransportBadgeState::Queued: return QStringLiteral("Queued — no server, no mesh peer");
    }
    return {};
}

// ---- Pins ------------------------------------------------------------------------------------

bool ChatRoomTools::canPin() const
{
    return canPinIn(conversation());
}

// Room changes arrive for many reasons, so pins are fetched only when their count differs from the
// one last handled. Going from 2 to 3 fetches once, and further changes at 3 do nothing.
void ChatRoomTools::loadPins(qint64 count)
{
    if (count == m_pinsLoadedFor)
        return;
    // Recorded before the request, so changes arriving while it runs start no second one.
    m_pinsLoadedFor = count;
    // No pins need no request. An answer still on its way for an earlier count is dropped, as that
    // count no longer matches.
    if (count == 0) {
        m_pins.clear();
        emit pinsChanged();
        return;
    }
    if (m_deps.pinnedMessages)
        runDetached(fetchPins(count), QStringLiteral("[ChatRoomScreen] pins"));
}

QCoro::Task<> ChatRoomTools::fetchPins(qint64 count)
{
    QPointer<ChatRoomTools> self(this);
    try {
        QCoro::Task<QList<MessageEntity>> request = m_deps.pinnedMessages(m_room->conversationId());
        const QList<MessageEntity> pins = co_await std::move(request);
        // An answer for an older count is dropped.
        if (!self || !self->alive() || self->m_pinsLoadedFor != count)
            co_return;
        self->m_pins = pins;
        // The new list can be shorter: position 4 with three pins goes back to the first.
        if (self->m_pinIndex >= pins.size())
            self->m_pinIndex = 0;
        self->m_bannerShown = self->pinBannerVisible();
        emit self->pinsChanged();
    } catch (const std::exception &e) {
        qCDebug(lcChatTools).noquote() << "[ChatRoomScreen] pinned messages failed: " + failureText(e);
        // No pin count equals -1, so the next room change tries again. If a newer count has been
        // recorded meanwhile, its own request is left alone.
        if (self && self->m_pinsLoadedFor == count)
            self->m_pinsLoadedFor = -1;
    }
}

bool ChatRoomTools::pinBannerVisible() const
{
    return !m_pins.isEmpty() && !pinsDismissed(conversation(), m_pins);
}

int ChatRoomTools::pinIndex() const
{
    // Falls back to the first pin when the position lies past the end; with no pins it is 0, so
    // callers test for an empty list before indexing.
    return m_pinIndex < m_pins.size() ? m_pinIndex : 0;
}

QString ChatRoomTools::pinHeading() const
{
    // A counter makes sense from two pins on. Position 0 of three is passed as 1 and 3.
    if (m_pins.size() < 2)
        return texts().pinnedMessage();
    return texts().pinnedCounter(pinIndex() + 1, int(m_pins.size()));
}

QString ChatRoomTools::pinPreview() const
{
    if (m_pins.isEmpty())
        return {};
    return oneLine(cutText(m_pins.at(pinIndex()).content, kPreviewTextUnits));
}

void ChatRoomTools::tapPin()
{
    if (!alive() || m_pins.isEmpty())
        return;
    const int p = pinIndex();
    m_room->jumpToMessage(m_pins.at(p).id, texts().pinnedMessageNotLoaded());
    // The tap jumps to the pin shown and then offers the next, wrapping round: with three pins,
    // position 2 leads to 0.
    m_pinIndex = (p + 1) % int(m_pins.size());
    emit pinsChanged();
}

void ChatRoomTools::dismissPins()
{
    if (!alive() || m_pins.isEmpty())
        return;
    // Sends the time of a pin and not the present time, so a pin set later than that one brings
    // the banner back.
    m_deps.messenger->add(DismissPins{m_room->conversationId(), dismissUpTo(m_pins)});
}

void ChatRoomTools::openPinnedList()
{
    if (alive() && m_deps.openPinnedList)
        runDetached(openPinnedListTask(), QStringLiteral("[ChatRoom] pinned list"));
}

QCoro::Task<> ChatRoomTools::openPinnedListTask()
{
    QPointer<ChatRoomTools> self(this);
    QCoro::Task<QVariant> pushed = m_deps.openPinnedList(m_room->conversationId(), canPin());
    const QVariant chosen = co_await std::move(pushed);
    // A string is the id of the chosen message. The list can also close without a choice, and then
    // there is nowhere to jump.
    if (!self || !self->alive() || chosen.typeId() != QMetaType::QString)
        co_return;
    self->m_room->jumpToMessage(chosen.toString(), texts().pinnedMessageNotLoaded());
}

// ---- Message actions -------------------------------------------------------------------------

MessageActionSet ChatRoomTools::actionSetFor(const QString &messageId) const
{
    // The sheet is drawn from this set, and togglePin, copyMessage and deleteMessage ask it again
    // before acting, so what is offered and what is allowed follow the same rules.
    const std::optional<MessageEntity> m = message(messageId);
    if (!m)
        return {};
    // A bot's system message is drawn as a bubble but is nobody's own.
    const QString type = conversation() ? conversation()->type : QString();
    const bool bot = type == u"AI_ANALYST" || type == u"AI_INFORMER";
    const bool mine = !(m->isSystem && bot) && isMine(*m);
    // Rights from the conversation and the kind of message are joined here: a system message
    // cannot be pinned, even by an OWNER.
    return messageActionsFor(*m, mine, canPin() && !m->isSystem);
}

QVariantMap ChatRoomTools::actionsFor(const QString &messageId) const
{
    const std::optional<MessageEntity> m = message(messageId);
    if (!m)
        return {};
    const MessageActionSet a = actionSetFor(messageId);
    const std::optional<QString> me = m_deps.messenger->state().currentUserId;
    QVariantList reactions;
    for (const QString &emoji : quickReactions()) {
        bool own = false;
        for (const Json &r : m->reactions) {
            // Own means the same emoji from the signed-in user; without a known user no reaction
            // is marked.
            if (stringAt(r, "emoji") == emoji && me && stringAt(r, "userId") == *me)
                own = true;
        }
        reactions.append(QVariantMap{{QStringLiteral("emoji"), emoji}, {QStringLiteral("own"), own}});
    }
    return QVariantMap{
        {QStringLiteral("messageId"), messageId},
        {QStringLiteral("quickReactions"), a.reactions ? reactions : QVariantList()},
        {QStringLiteral("reply"), a.reply},
        {QStringLiteral("select"), a.select},
        {QStringLiteral("pin"), a.pin},
        {QStringLiteral("pinned"), a.pinned},
        {QStringLiteral("info"), a.info},
        {QStringLiteral("edit"), a.edit},
        {QStringLiteral("copy"), a.copy},
        {QStringLiteral("save"), a.save},
        {QStringLiteral("forward"), a.forward},
        {QStringLiteral("deleteForEveryone"), a.deleteForEveryone},
    };
}

void ChatRoomTools::togglePin(const QString &messageId)
{
    const std::optional<MessageEntity> m = message(messageId);
    // Asked again at the moment of the tap, since role or message may have changed while the sheet
    // was open.
    if (!alive() || !m || !actionSetFor(messageId).pin)
        return;
    // The message's current state picks the direction, so one entry serves for pinning and
    // unpinning.
    if (m->pinnedAt)
        m_deps.messenger->add(UnpinMessage{m->conversationId, m->id});
    else
        m_deps.messenger->add(PinMessage{m->conversationId, m->id});
}

void ChatRoomTools::copyMessage(const QString &messageId)
{
    const std::optional<MessageEntity> m = message(messageId);
    // The action set refuses messages with a file, so content here is the message's own text and
    // not empty.
    if (!alive() || !m || !actionSetFor(messageId).copy)
        return;
    if (m_deps.copyText)
        m_deps.copyText(m->content);
    emit notice(texts().chatCopied(), false);
}

void ChatRoomTools::readWholeText(const QString &messageId)
{
    if (alive() && message(messageId))
        emit wholeTextRequested(messageId);
}

int ChatRoomTools::textPieceCount(const QString &messageId) const
{
    const std::optional<MessageEntity> m = message(messageId);
    // The namespace is spelled out because the member of the same name hides the free function;
    // without it the call would look for the member. An unknown message has 0 pieces.
    return m ? orvel::textPieceCount(m->content) : 0;
}

QString ChatRoomTools::textPiece(const QString &messageId, int index) const
{
    const std::optional<MessageEntity> m = message(messageId);
    return m ? orvel::textPiece(m->content, index) : QString();
}

void ChatRoomTools::deleteMessage(const QString &messageId, bool forEveryone)
{
    const std::optional<MessageEntity> m = message(messageId);
    if (!alive() || !m)
        return;
    // Only one's own messages go for everyone.
    const bool everyone = forEveryone && actionSetFor(messageId).deleteForEveryone;
    m_deps.messenger->add(DeleteMessage{m->conversationId, m->id, everyone});
}

QVariantMap ChatRoomTools::messageInfo(const QString &messageId) const
{
    const std::optional<MessageEntity> m = message(messageId);
    if (!m || !m_room)
        return {};
    const MessageInfo info = messageInfoFor(*m, m_room->readCursors(),
                                            m_deps.messenger->state().currentUserId,
                                            m_room->messages());
    // Readers and reactions share one row shape; detail carries the time for the former and the
    // emoji for the latter.
    const auto rows = [](const QList<MessageInfoRow> &list) {
        QVariantList out;
        for (const MessageInfoRow &r : list)
            out.append(QVariantMap{{QStringLiteral("name"), r.name},
                                   {QStringLiteral("letter"), r.letter},
                                   {QStringLiteral("detail"), r.detail}});
        return out;
    };
    return QVariantMap{{QStringLiteral("readers"), rows(info.readers)},
                       {QStringLiteral("reactions"), rows(info.reactions)}};
}

void ChatRoomTools::saveFile(const QString &messageId)
{
    const std::optional<MessageEntity> m = message(messageId);
    if (!alive() || !m || !m->fileUrl || m->fileUrl->isEmpty())
        return;
    // Shown before the download begins, as it may take a while; the save dialog follows once the
    // file is complete.
    emit notice(texts().chatSaving(), false);
    runDetached(downloadForSave(*m), QStringLiteral("[ChatRoom] save file"));
}

// The message is taken by value, so the coroutine has its own copy when the room's list changes
// during the download.
QCoro::Task<> ChatRoomTools::downloadForSave(MessageEntity m)
{
    QPointer<ChatRoomTools> self(this);
    const qint64 now = m_deps.clock->nowMs();
    const QString name = suggestedSaveName(m, now);
    // A name of its own, so that two saves started in the same millisecond do not share it.
    const QString part = uniqueTempPath(m_deps.tempDir, QStringLiteral("save_"));
    try {
        // Thrown inside the try, so an unusable path or address takes the same way to the user as
        // a failed download.
        if (part.isEmpty())
            throw std::runtime_error("no temporary file");
        const QUrl url(*m.fileUrl, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Only http and https addresses are fetched; a file: address, for one, is refused.
        if (!url.isValid() || (scheme != u"http" && scheme != u"https") || !m_deps.download)
            throw std::runtime_error("not a web address");
        // The size the message gives: a copy that comes shorter was cut and is not offered.
        const std::optional<qint64> expected =
            m.fileSize && *m.fileSize > 0 ? m.fileSize : std::optional<qint64>();
        QCoro::Task<> fetch = m_deps.download(url, part, expected);
        co_await std::move(fetch);
        // With the room closed nobody can choose a target, so the finished copy is deleted at
        // once.
        if (!self || !self->alive()) {
            QFile::remove(part);
            co_return;
        }
        // One download at most waits for a target. The earlier file is removed before its path is
        // overwritten, as afterwards nothing would know where it lies.
        self->dropPendingSave();
        self->m_pendingSavePath = part;
        emit self->saveDialogRequested(name);
    } catch (const std::exception &e) {
        // Whatever part of the file had arrived is of no use and is removed before the error is
        // sorted out.
        QFile::remove(part);
        qCDebug(lcChatTools).noquote() << "[ChatRoom] save failed: " + failureText(e);
        if (self && self->alive()) {
            // The cause is read from the error's wording; a full disk takes precedence over it in
            // the notice.
            const bool access = QString::fromUtf8(e.what()).contains(QStringLiteral("access"));
            // A full disk is said as what it is: trying again will not help until room is made.
            const bool full = storeFailureOf(e) == StoreFailure::diskFull;
            emit self->notice(full     ? texts().fileNotSavedDiskFull()
                              : access ? texts().chatNoSavePermission()
                                       : texts().chatFileSaveError(),
                              true);
        }
    }
}

void ChatRoomTools::saveChosen(const QUrl &target)
{
    // The path is taken out of the member, so a second answer from the dialog finds nothing and
    // ends here.
    const QString part = std::exchange(m_pendingSavePath, QString());
    if (part.isEmpty())
        return;
    if (!target.isLocalFile()) {
        // A network or portal address is not a path: nothing is written there.
        QFile::remove(part);
        emit notice(texts().fileSaveNotLocal(), true);
        return;
    }
    const QString path = target.toLocalFile();
    // An empty text means success; otherwise it holds the reason, which is logged and searched for
    // wording about rights.
    const QString error = copyFileReplacing(part, path);
    const bool ok = error.isEmpty();
    // The temporary copy goes whether or not the target was written, so another attempt starts
    // with a new download.
    QFile::remove(part);
    if (ok) {
        emit notice(texts().chatFileSaved() + QStringLiteral(": ") + path, false);
        return;
    }
    qCDebug(lcChatTools).noquote() << "[ChatRoom] save failed: " + error;
    const bool access = error.contains(QStringLiteral("access"), Qt::CaseInsensitive) ||
                        error.contains(QStringLiteral("permission"), Qt::CaseInsensitive);
    emit notice(access ? texts().chatNoSavePermission() : texts().chatFileSaveError(), true);
}

void ChatRoomTools::saveCancelled()
{
    dropPendingSave();
}

// Used on cancelling, on destruction and before a newer download takes the place. The member is
// emptied first, so calling it again does nothing.
void ChatRoomTools::dropPendingSave()
{
    const QString part = std::exchange(m_pendingSavePath, QString());
    if (!part.isEmpty())
        QFile::remove(part);
}

} // namespace orvel
