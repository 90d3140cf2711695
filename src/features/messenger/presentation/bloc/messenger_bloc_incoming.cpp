// The state holder's incoming messages: the service's and the mesh's, call invitations, and
// the desktop notices for them.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "core/notifications/desktop_notifications_service.h"
#include "core/utils/logging.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "features/messenger/data/messenger_cache_service.h"

#include <QLoggingCategory>
#include <algorithm>

namespace orvel {

using namespace bloc_detail;

namespace {

Q_LOGGING_CATEGORY(lcBlocIncoming, "orvel.messenger.bloc")

} // namespace

// ---- Messages and call invitations ----------------------------------------------------------

void MessengerBloc::onMessageReceived(const MessageEntity &received)
{
    MessageEntity m = received;
    qCDebug(lcBlocIncoming).noquote()
        << "[MessengerBloc] MessageReceived: id=" + m.id + " convId=" + m.conversationId;
    if (m_droppedEchoes.remove(m.id)) {
        qCDebug(lcBlocIncoming).noquote() << "[MessengerBloc] Echo of a deleted message, skipping";
        return;
    }
    QList<MessageEntity> list = m_state.messages.value(m.conversationId);
    if (std::any_of(list.cbegin(), list.cend(),
                    [&m](const MessageEntity &x) { return x.id == m.id; })) {
        qCDebug(lcBlocIncoming).noquote() << "[MessengerBloc] Duplicate message, skipping";
        return;
    }
    if (std::any_of(list.cbegin(), list.cend(),
                    [&m](const MessageEntity &x) { return isMeshTwin(x, m); })) {
        qCDebug(lcBlocIncoming).noquote()
            << "[MessengerBloc] Server echo deduped against mesh entry, skipping";
        // The mesh entry already stands for it; only the bookkeeping of its send remains.
        if (const std::optional<QString> tempId = m_acked.take(m.id))
            settle(*tempId, m.conversationId);
        return;
    }

    // An echo settles exactly one optimistic entry: the acknowledged one, else the oldest
    // with the same sender, text and file.
    std::optional<QString> tempId = m_acked.take(m.id);
    qsizetype at = -1;
    if (tempId) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).id == *tempId) {
                at = i;
                break;
            }
        }
    } else {
        for (qsizetype i = 0; i < list.size(); ++i) {
            const MessageEntity &x = list.at(i);
            if (x.id.startsWith(kTempIdPrefix) && x.senderId == m.senderId &&
                x.content == m.content && x.fileUrl == m.fileUrl) {
                at = i;
                tempId = x.id;
                break;
            }
        }
    }
    // A reply whose copy names the quoted message without its preview keeps the quote the
    // sender's optimistic entry showed, else the one built from the loaded messages.
    if (m.replyToId && !m.replyTo) {
        if (at >= 0 && list.at(at).replyTo && list.at(at).replyToId == m.replyToId)
            m.replyTo = list.at(at).replyTo;
        else
            m.replyTo = localReplyPreview(m_state, m.conversationId, m.replyToId);
    }
    if (at >= 0)
        list.removeAt(at);
    if (tempId)
        settle(*tempId, m.conversationId);

    // After the last entry sent no later than it: live messages land at the end, late sync
    // pages do not land below newer live ones. One older than everything loaded, while older
    // pages are still to come, is left to them: put on top of the loaded ones it would stand
    // where it does not belong, and the pages later put before it would keep its own place
    // empty.
    qsizetype position = list.size();
    while (position > 0 && m.sentAt.isBefore(list.at(position - 1).sentAt))
        --position;
    const bool olderThanLoaded =
        position == 0 && !list.isEmpty() && m_state.nextCursors.value(m.conversationId);
    if (!olderThanLoaded)
        list.insert(position, m);

    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(m.conversationId, list);
    MessengerState::Patch patch{.messages = messages};
    if (at >= 0)
        emit echoReplaces(m.conversationId, *tempId, m.id);
    if (m.isSystem && m_state.pendingAnalystText.contains(m.conversationId)) {
        QHash<QString, QString> pending = m_state.pendingAnalystText;
        pending.remove(m.conversationId);
        patch.pendingAnalystText = pending;
    }
    publish(m_state.copyWith(std::move(patch)));
    try {
        // The cache keeps only the start of a long text: the rest is not encoded at all.
        MessageEntity cached = m;
        cached.content = cutText(m.content, kCachedTextUnits);
        m_deps.cache.appendMessage(m.conversationId, cached.toJson());
    } catch (const std::exception &e) {
        qCWarning(lcBlocIncoming).noquote()
            << "[MessengerBloc] message cache write failed: " + errorText(e);
    }
    add(LoadConversations{});
    if (!m.isSystem && m.senderId != m_state.currentUserId)
        runDetached(maybeShowMessageNotice(m), QStringLiteral("[DesktopNotif] message"));
}

QCoro::Task<> MessengerBloc::maybeShowMessageNotice(MessageEntity m)
{
    try {
        if (m_deps.windowFocus && m_deps.windowFocus->isFocused())
            co_return;
        const IsoDateTime at = now();
        // Titled by the sender; a message without the sender's name by the conversation's.
        QString title = m.senderName.value_or(QString());
        for (const ConversationEntity &c : std::as_const(m_state.conversations)) {
            if (c.id != m.conversationId)
                continue;
            // Muted without end, or until a time still ahead.
            if (c.isMuted && (!c.mutedUntil || at.isBefore(*c.mutedUntil)))
                co_return;
            if (title.isEmpty())
                title = c.type == u"GROUP" || c.type == u"CHANNEL"
                            ? c.name.value_or(QString())
                            : c.otherUserName.value_or(c.name.value_or(QString()));
            break;
        }
        const DesktopNotificationsService::Text text =
            DesktopNotificationsService::chatText(title, m.content, m.fileName);
        const QString payload = QStringLiteral("chat:") + m.conversationId;
        co_await m_notices->desktop.showMessage(payload, text.title, text.body);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopNotif).noquote() << "[DesktopNotif] showMessage failed: " + errorText(e);
    }
}

void MessengerBloc::onCallInviteReceived(const Json &payload)
{
    publish(m_state.copyWith({.pendingCallInvite = payload}));
    runDetached(showCallNotice(payload), QStringLiteral("[DesktopNotif] call"));
    const QString conversationId = stringAt(payload, "conversationId").value_or(QString());
    if (conversationId.isEmpty())
        return;
    const QString roomName = stringAt(payload, "roomName").value_or(QString());
    const std::optional<QString> fromUserName = stringAt(payload, "fromUserName");
    Json content = Json::object();
    content["action"] = "call_invite";
    content["roomName"] = toStd(roomName);
    content["fromUserId"] = toStd(stringAt(payload, "fromUserId").value_or(QString()));
    content["fromUserName"] = toStd(fromUserName.value_or(QString()));
    if (const std::optional<QString> key = stringAt(payload, "e2eeKey"))
        content["e2eeKey"] = toStd(*key);
    MessageEntity card{.id = kCallInvitePrefix + roomName,
                       .conversationId = conversationId,
                       .senderId = stringAt(payload, "fromUserId").value_or(QString()),
                       .content = dumpJson(content),
                       .sentAt = now().toLocal(),
                       .isSystem = true};
    if (fromUserName && !fromUserName->isEmpty())
        card.senderName = fromUserName;
    QList<MessageEntity> list = m_state.messages.value(conversationId);
    list.removeIf([&card](const MessageEntity &m) { return m.id == card.id; });
    list.append(card);
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(conversationId, list);
    publish(m_state.copyWith({.messages = messages}));
}

QCoro::Task<> MessengerBloc::showCallNotice(Json payload)
{
    try {
        const bool focused = m_deps.windowFocus && m_deps.windowFocus->isFocused();
        const DesktopNotificationsService::Text text = DesktopNotificationsService::callText(
            stringAt(payload, "fromUserName").value_or(QString()));
        const QString notice =
            QStringLiteral("call:") + stringAt(payload, "roomName").value_or(QString());
        WindowFocus *window = m_deps.windowFocus;
        Self self(this);
        co_await m_notices->desktop.showMessage(notice, text.title, text.body);
        if (self && !focused && window)
            window->showAndFocus();
    } catch (const std::exception &e) {
        qCDebug(lcDesktopNotif).noquote() << "[DesktopNotif] showCallInvite failed: " + errorText(e);
    }
}

void MessengerBloc::onMeshMessageSent(const MeshMessageSent &e)
{
    const MessageEntity entry = meshEntry(e.id, e.conversationId, fallbackSender(), e.content,
                                          e.sentAt);
    QList<MessageEntity> list = m_state.messages.value(e.conversationId);
    if (!e.clientTempId.isEmpty())
        list.removeIf([&e](const MessageEntity &m) { return m.id == e.clientTempId; });
    if (std::none_of(list.cbegin(), list.cend(),
                     [&entry](const MessageEntity &m) { return m.id == entry.id; })) {
        list.append(entry);
        sortBySentAt(list);
    }
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(e.conversationId, list);
    publish(m_state.copyWith({.messages = messages}));
}

void MessengerBloc::onMeshMessageReceived(const MeshMessageReceived &e)
{
    const MessageEntity entry = meshEntry(meshInId(e.senderUserId, e.sentAt), e.conversationId,
                                          e.senderUserId, e.content, e.sentAt);
    QList<MessageEntity> list = m_state.messages.value(e.conversationId);
    if (std::any_of(list.cbegin(), list.cend(),
                    [&entry](const MessageEntity &m) { return isMeshTwin(entry, m); })) {
        qCDebug(lcBlocIncoming).noquote()
            << "[MessengerBloc] Mesh inbound deduped against server entry, skipping";
        return;
    }
    if (std::any_of(list.cbegin(), list.cend(),
                    [&entry](const MessageEntity &m) { return m.id == entry.id; }))
        return;
    list.append(entry);
    sortBySentAt(list);
    QHash<QString, QList<MessageEntity>> messages = m_state.messages;
    messages.insert(e.conversationId, list);
    publish(m_state.copyWith({.messages = messages}));
}

} // namespace orvel
