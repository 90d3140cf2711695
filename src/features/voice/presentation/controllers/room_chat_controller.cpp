/*
 * Keeps each call line's chat as a flat list model fed by live packets, the user's own messages
 * and fetched history. An own message enters without a msgId and is tracked by its clientMsgId; a
 * packet or history entry with the same clientMsgId later confirms that row in place instead of
 * adding another. Messages from others raise the unread count while the chat is closed, except
 * when history is prepended or replaces the list. The per-room holder creates the models on demand
 * and uses the highest recorded sequence number to decide how the next history page is fetched and
 * merged.
 */
#include "room_chat_controller.h"

#include <QSet>

namespace orvel {

namespace {

RoomChatMessage fromHistory(const RoomChatHistoryMessage &m)
{
    return RoomChatMessage{m.msgId, m.text, m.name, m.time, m.own, m.clientMsgId, false};
}

} // namespace

QString RoomChatFetchPlan::toString() const
{
    // Indexed by the enum's value, so the order here must match RoomChatMergeMode.
    static const char *names[] = {"replace", "prepend", "append"};
    return QStringLiteral("RoomChatFetchPlan(since: ") +
           (since ? QString::number(*since) : QStringLiteral("null")) +
           QStringLiteral(", mode: RoomChatMergeMode.") + QLatin1String(names[int(mode)]) +
           QLatin1Char(')');
}

RoomChatController::RoomChatController(QObject *parent) : QAbstractListModel(parent)
{
    // The count follows the model's own signals, so the methods that change the list need not emit
    // countChanged themselves.
    connect(this, &QAbstractItemModel::rowsInserted, this, &RoomChatController::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RoomChatController::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &RoomChatController::countChanged);
}

int RoomChatController::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant RoomChatController::data(const QModelIndex &index, int role) const
{
    // A stale or out-of-range row yields an empty value here, before at() would be reached with a
    // bad index.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RoomChatMessage &m = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return m.text;
    case NameRole:
        return m.name;
    case TimeRole:
        return m.time.toLocalTime().toString(QStringLiteral("HH:mm"));
    case OwnRole:
        return m.own;
    case FailedRole:
        return m.failed;
    case ClientMsgIdRole:
        return m.clientMsgId.value_or(QString());
    case MsgIdRole:
        return m.msgId.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomChatController::roleNames() const
{
    return {{TextRole, "text"},       {NameRole, "name"},   {TimeRole, "time"},
            {OwnRole, "own"},         {FailedRole, "failed"}, {ClientMsgIdRole, "clientMsgId"},
            {MsgIdRole, "msgId"}};
}

QString RoomChatController::clientMsgIdAt(int row) const
{
    if (row < 0 || row >= m_messages.size())
        return {};
    return m_messages.at(row).clientMsgId.value_or(QString());
}

// Finds the first match by linear scan, or -1. A message without a clientMsgId never matches, not
// even an empty string.
qsizetype RoomChatController::indexOfClientId(const QString &clientMsgId) const
{
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i).clientMsgId == clientMsgId)
            return i;
    return -1;
}

void RoomChatController::replaceAt(qsizetype index, const RoomChatMessage &message)
{
    m_messages[index] = message;
    const QModelIndex at = this->index(int(index));
    // No roles are named, which tells views that any role of the row may have changed.
    emit dataChanged(at, at);
}

void RoomChatController::append(const RoomChatMessage &message)
{
    const int row = int(m_messages.size());
    beginInsertRows({}, row, row);
    m_messages.append(message);
    endInsertRows();
    // The row is already in the list when the unread count changes, so a listener to stateChanged
    // can read the new message.
    if (!message.own && !m_open) {
        ++m_unread;
        emit stateChanged();
    }
}

bool RoomChatController::applyReconcile(qsizetype index, const QString &msgId)
{
    const RoomChatMessage &m = m_messages.at(index);
    // A repeated confirmation changes nothing and emits nothing. A failed row is still updated
    // when the id is the same, because the confirmation clears the failure.
    if (m.msgId == msgId && !m.failed)
        return false;
    replaceAt(index, m.copyWith(msgId, false));
    return true;
}

bool RoomChatController::reconcile(const QString &clientMsgId, const QString &msgId)
{
    const qsizetype i = indexOfClientId(clientMsgId);
    if (i < 0)
        return false;
    applyReconcile(i, msgId);
    return true;
}

bool RoomChatController::handleIncomingPacket(const Json &packet, const QString &fallbackName,
                                              const std::function<bool(const QString &)> &isDuplicate)
{
    if (!packet.is_object() || stringAt(packet, "type") != QStringLiteral("chat_message"))
        return false;
    const std::optional<QString> clientMsgId = stringAt(packet, "clientMsgId");
    const std::optional<QString> msgId = stringAt(packet, "msgId");
    // Has to come before the duplicate check, or an own message whose msgId was already seen would
    // stay unconfirmed.
    if (clientMsgId && msgId && reconcile(*clientMsgId, *msgId))
        return true;
    // An empty isDuplicate function turns this check off; a packet without a msgId skips it too.
    if (msgId && isDuplicate && isDuplicate(*msgId))
        return false;
    return handlePacket(packet, fallbackName);
}

// Adds the packet as somebody else's message, with no check for duplicates. Text that is blank
// after trimming is refused, and a blank name gives way to fallbackName.
bool RoomChatController::handlePacket(const Json &packet, const QString &fallbackName)
{
    if (!packet.is_object() || stringAt(packet, "type") != QStringLiteral("chat_message"))
        return false;
    RoomChatMessage m;
    m.text = stringAt(packet, "text").value_or(QString()).trimmed();
    if (m.text.isEmpty())
        return false;
    m.name = stringAt(packet, "name").value_or(QString()).trimmed();
    if (m.name.isEmpty())
        m.name = fallbackName;
    m.time = roomChatTime(packet);
    m.msgId = stringAt(packet, "msgId");
    m.clientMsgId = stringAt(packet, "clientMsgId");
    append(m);
    return true;
}

std::optional<RoomChatMessage> RoomChatController::addOwn(const QString &name, const QString &text,
                                                          const QString &clientMsgId)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The clientMsgId makes this repeatable: a first call adds a row, a retry after markFailed
    // clears the failure in that same row, and a call for a row that has not failed returns it
    // untouched.
    const qsizetype i = indexOfClientId(clientMsgId);
    if (i < 0) {
        RoomChatMessage m;
        m.text = trimmed;
        m.name = name;
        m.time = QDateTime::currentDateTime();
        m.own = true;
        m.clientMsgId = clientMsgId;
        append(m);
        return m;
    }
    const RoomChatMessage &existing = m_messages.at(i);
    if (!existing.failed)
        return existing;
    const RoomChatMessage copy = existing.copyWith(std::nullopt, false);
    replaceAt(i, copy);
    return copy;
}

void RoomChatController::markFailed(const QString &clientMsgId)
{
    const qsizetype i = indexOfClientId(clientMsgId);
    if (i < 0 || m_messages.at(i).failed)
        return;
    // Passing no id keeps the msgId the row has; only the flag changes.
    replaceAt(i, m_messages.at(i).copyWith(std::nullopt, true));
}

void RoomChatController::setOpen(bool open)
{
    // Worked out before the fields are overwritten. Closing an already closed chat emits nothing.
    const bool changed = open != m_open || (open && m_unread > 0);
    m_open = open;
    if (open)
        m_unread = 0;
    if (changed)
        emit stateChanged();
}

void RoomChatController::setHistory(const QList<RoomChatHistoryMessage> &page,
                                    RoomChatMergeMode mode)
{
    const bool replace = mode == RoomChatMergeMode::Replace;
    // An empty page still matters for Replace: it clears the list down to the own messages without
    // a msgId.
    if (!replace && page.isEmpty())
        return;
    QList<RoomChatMessage> setAside;
    if (replace) {
        beginResetModel();
        // Own messages without a msgId are saved before the clear, since the page may not contain
        // them yet.
        for (const RoomChatMessage &m : std::as_const(m_messages))
            if (m.own && !m.msgId)
                setAside.append(m);
        m_messages.clear();
    }

    // Built after the clear, so for Replace it starts empty and only catches repeats within the
    // page.
    QSet<QString> knownIds;
    for (const RoomChatMessage &m : std::as_const(m_messages))
        if (m.msgId && !m.msgId->isEmpty())
            knownIds.insert(*m.msgId);

    QList<RoomChatMessage> fresh;
    QSet<QString> pageClientIds;
    for (const RoomChatHistoryMessage &h : page) {
        if (h.clientMsgId) {
            pageClientIds.insert(*h.clientMsgId);
            const qsizetype i = indexOfClientId(*h.clientMsgId);
            if (i >= 0) {
                // The shown row keeps its place, text and time; it takes the page's msgId and
                // loses its failed flag.
                applyReconcile(i, h.msgId.value_or(QString()));
                continue;
            }
        }
        // A message already shown (by its packet, say) is not shown twice.
        if (h.msgId && !h.msgId->isEmpty()) {
            if (knownIds.contains(*h.msgId))
                continue;
            knownIds.insert(*h.msgId);
        }
        fresh.append(fromHistory(h));
    }

    if (replace) {
        m_messages = fresh;
        // Those the page lists by clientMsgId are dropped, as the page's entry stands for them.
        // The rest go to the end, after the history.
        for (const RoomChatMessage &m : std::as_const(setAside))
            if (!m.clientMsgId || !pageClientIds.contains(*m.clientMsgId))
                m_messages.append(m);
        endResetModel();
        return;
    }
    if (fresh.isEmpty())
        return;
    // With c, d shown and a page of a, b, c, fresh is a, b: rows 0 to 1 are announced and the list
    // becomes a, b, c, d. This older history leaves the unread count alone.
    if (mode == RoomChatMergeMode::Prepend) {
        beginInsertRows({}, 0, int(fresh.size()) - 1);
        m_messages = fresh + m_messages;
        endInsertRows();
        return;
    }
    // Taken before the append: with 3 messages shown and 2 fresh ones, rows 3 to 4 are announced.
    const int first = int(m_messages.size());
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    m_messages.append(fresh);
    endInsertRows();
    if (!m_open) {
        const auto others = std::count_if(fresh.cbegin(), fresh.cend(),
                                          [](const RoomChatMessage &m) { return !m.own; });
        if (others > 0) {
            m_unread += int(others);
            emit stateChanged();
        }
    }
}

// Makes the room active and returns its chat, created on the first call. Later calls return the
// same object, with its messages and unread count, until disposeAll.
RoomChatController *RoomChatLines::select(const QString &roomName)
{
    m_activeRoom = roomName;
    auto &slot = m_controllers[roomName];
    if (!slot)
        slot = std::make_unique<RoomChatController>();
    return slot.get();
}

RoomChatController *RoomChatLines::pending()
{
    if (!m_pending)
        m_pending = std::make_unique<RoomChatController>();
    return m_pending.get();
}

bool RoomChatLines::isActive(const QString &roomName) const
{
    // False for every name, even an empty one, until a room has been selected.
    return m_activeRoom == roomName;
}

void RoomChatLines::recordSeq(const QString &roomName, qint64 seq)
{
    const auto it = m_lastSeq.constFind(roomName);
    // Only ever rises: 7 followed by 5 stays 7, so packets arriving out of order cannot move the
    // next fetch back.
    if (it == m_lastSeq.cend() || *it < seq)
        m_lastSeq.insert(roomName, seq);
}

RoomChatFetchPlan RoomChatLines::planFetch(const QString &roomName) const
{
    const auto it = m_lastSeq.constFind(roomName);
    // With no sequence number recorded, the fetch has no lower bound and its page goes before
    // whatever is already shown. With 42 recorded, it asks since 42 and appends.
    if (it == m_lastSeq.cend())
        return {std::nullopt, RoomChatMergeMode::Prepend};
    return {*it, RoomChatMergeMode::Append};
}

void RoomChatLines::disposeAll()
{
    for (auto &[room, controller] : m_controllers)
        controller.release()->deleteLater();
    m_controllers.clear();
    if (m_pending)
        m_pending.release()->deleteLater();
}

} // namespace orvel
