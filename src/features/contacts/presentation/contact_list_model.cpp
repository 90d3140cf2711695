/*
 * Serves contact rows to views by role and carries them over to each new list given to
 * setContacts. The first list replaces everything by a reset; later ones first drop departed users
 * and then walk the positions in order, moving, inserting or updating rows. Each change to m_rows
 * by row sits between its begin and end call, so rowCount and data agree with what views were
 * told. User ids identify rows and need to be unique within a list.
 */
#include "contact_list_model.h"

#include "contacts_view_model.h"
#include "core/theme/rainbow.h"
#include "core/utils/clock.h"

#include <QSet>
#include <QUrl>

namespace orvel {

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    // A stale, foreign or child index yields an invalid QVariant here, so the at() below stays in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ContactItemEntity &c = m_rows.at(index.row());
    // An empty optional becomes an invalid QVariant, which QML sees as undefined and not as an
    // empty string.
    const auto text = [](const std::optional<QString> &s) { return s ? QVariant(*s) : QVariant(); };
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return c.name;
    case UserIdRole:
        return c.userId;
    case UsernameRole:
        return text(c.username);
    case AvatarUrlRole:
        return text(c.avatarUrl);
    case StatusRole:
        return contactStatusWireName(c.status);
    case ConversationIdRole:
        return text(c.conversationId);
    case RequestIdRole:
        return text(c.requestId);
    case LocalPendingRole:
        return c.localPending;
    case InitialRole:
        return c.name.isEmpty() ? QStringLiteral("?") : c.name.left(1).toUpper();
    case RingColorRole:
        return rainbowColorFor(c.name.isEmpty() ? c.userId : c.name);
    case KindRole:
        return int(c.status == ContactStatus::incoming   ? IncomingKind
                   : c.status == ContactStatus::accepted ? AcceptedKind
                                                         : PendingKind);
    case AvatarSourceRole: {
        const QUrl url(c.avatarUrl.value_or(QString()));
        // A relative path or a file address fails these tests, and the view then gets an empty
        // QUrl.
        const bool web = url.isValid() && !url.host().isEmpty()
                         && (url.scheme() == u"http" || url.scheme() == u"https");
        return web ? url : QUrl();
    }
    case CanResendRole:
        return contactCanResend(c.requestSentAt, (m_clock ? m_clock : &Clock::instance())->nowUtc());
    default:
        return {};
    }
}

QHash<int, QByteArray> ContactListModel::roleNames() const
{
    return {{UserIdRole, "userId"},
            {NameRole, "name"},
            {UsernameRole, "username"},
            {AvatarUrlRole, "avatarUrl"},
            {StatusRole, "status"},
            {ConversationIdRole, "conversationId"},
            {RequestIdRole, "requestId"},
            {LocalPendingRole, "localPending"},
            {InitialRole, "initial"},
            {RingColorRole, "ringColor"},
            {CanResendRole, "canResend"},
            {AvatarSourceRole, "avatarSource"},
            {KindRole, "kind"}};
}

void ContactListModel::setContacts(const QList<ContactItemEntity> &contacts)
{
    if (!m_filled) {
        m_filled = true;
        beginResetModel();
        m_rows = contacts;
        endResetModel();
        return;
    }
    // Rows whose user is gone, from the bottom up.
    QSet<QString> wanted;
    for (const ContactItemEntity &c : contacts)
        wanted.insert(c.userId);
    // Going upward keeps the row numbers still to be visited valid after a removal.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_rows.at(row).userId))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
    // Then each position in turn: the row already there, one moved up, or a new one.
    for (int target = 0; target < int(contacts.size()); ++target) {
        const ContactItemEntity &c = contacts.at(target);
        // Rows before target are already final, so the search starts there. With rows A, B, C and
        // the new list C, A, B is gone by now, C is found at 1 and moves to 0, and A is then
        // already in place.
        int from = target;
        while (from < int(m_rows.size()) && m_rows.at(from).userId != c.userId)
            ++from;
        if (from == int(m_rows.size())) {
            beginInsertRows({}, target, target);
            m_rows.insert(target, c);
            endInsertRows();
            continue;
        }
        if (from != target) {
            // from is greater than target here, so the destination is valid for beginMoveRows and
            // equals the final row.
            beginMoveRows({}, from, from, {}, target);
            m_rows.move(from, target);
            endMoveRows();
        }
        // Unchanged rows emit nothing; a changed one is reported without a role list, which means
        // all roles.
        if (!(m_rows.at(target) == c)) {
            m_rows[target] = c;
            emit dataChanged(index(target), index(target));
        }
    }
}

} // namespace orvel
