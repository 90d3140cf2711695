#pragma once

#include "features/contacts/domain/contact_item_entity.h"

#include <QAbstractListModel>
#include <QList>

namespace orvel {

// The contacts list as the view shows it. After the first fill it follows a new list by
// moving, inserting and removing rows by user id and reporting changed rows, never by a reset.
class ContactListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        NameRole,
        UsernameRole,
        AvatarUrlRole,
        StatusRole, // the wire name
        ConversationIdRole,
        RequestIdRole,
        LocalPendingRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setContacts(const QList<ContactItemEntity> &contacts);
    const QList<ContactItemEntity> &contacts() const { return m_rows; }

private:
    QList<ContactItemEntity> m_rows;
    bool m_filled = false;
};

} // namespace orvel
