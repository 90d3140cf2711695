// The chat room's list: older pages, jumps to a message and deep links, the unread anchor
// and read marks.
#include "chat_room_controller.h"

#include "core/api/api_exception.h"
#include "l10n/localization.h"

#include <QLoggingCategory>
#include <algorithm>

namespace orvel {

Q_DECLARE_LOGGING_CATEGORY(lcChatRoom)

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
// stays still at the top still reaches the first message. The page's rows go in at the oldest
// end, above the reader, in a list laid out from the newest end: the reader stays where they
// are without any offset put back (an offset read while the list lays itself out can be far
// off, and putting it back moved the reader up from the newest message).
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

// ---- Unread anchor, read cursors and marks ---------------------------------------------------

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
    // Everything loaded came after the read mark: the first unread message may lie in a page
    // not loaded yet, so the room looks further back first (a few pages at most).
    const bool allAfterMark = !own->lastReadAt || m_messages.first().sentAt.microsSinceEpoch() >
                                                      own->lastReadAt->microsSinceEpoch();
    m_anchorWantsOlder = anchor && allAfterMark && m_hasMore && m_anchorPageLoads < kAnchorPageLimit;
    if (m_anchorWantsOlder) {
        requestOlderForAnchor();
        return;
    }
    m_unreadAnchorResolved = true;
    if (!anchor) {
        maybePlace();
        return;
    }
    m_unreadAnchorId = anchor;
    updateModelContext();
    // Not shown yet: the list opens there at once.
    if (!m_placed) {
        maybePlace();
        return;
    }
    const int row = anchorRow();
    if (row >= 0)
        emit positionAtRow(row);
}

void ChatRoomController::requestOlderForAnchor()
{
    if (!m_anchorWantsOlder || m_loadingOlder || !isOpen())
        return;
    ++m_anchorPageLoads;
    m_loadingOlder = true;
    m_lastOlderRequestAt = m_deps.clock->nowUtc();
    m_deps.messenger->add(LoadMoreMessages{m_params.conversationId});
}

int ChatRoomController::anchorRow() const
{
    if (!m_unreadAnchorId)
        return -1;
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i).id == *m_unreadAnchorId)
            return int(m_messages.size() - 1 - i);
    return -1;
}

void ChatRoomController::maybePlace()
{
    if (m_placed || m_messages.isEmpty())
        return;
    if (m_waitsForAnchor && !m_unreadAnchorResolved)
        return;
    cancelTimer(m_placeTimer);
    m_placed = true;
    emit placedChanged();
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

} // namespace orvel
