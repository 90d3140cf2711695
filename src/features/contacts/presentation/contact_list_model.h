#pragma once

#include "features/contacts/domain/contact_item_entity.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class Clock;

// The contacts list as the view shows it. After the first fill it follows a new list by
// moving, inserting and removing rows by user id and reporting changed rows, never by a reset.
class ContactListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the contacts screen's view-model")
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
        InitialRole,   // the name's first letter upper-cased, "?" without a name
        RingColorRole, // from the name, else the user id
        CanResendRole, // a sent request old enough to send again
        AvatarSourceRole, // the picture's address when it is http or https, else empty
        KindRole,         // Kind
    };
    Q_ENUM(Role)
    enum Kind { IncomingKind, AcceptedKind, PendingKind };
    Q_ENUM(Kind)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setContacts(const QList<ContactItemEntity> &contacts);
    // The time the resend gate reads.
    void setClock(Clock *clock) { m_clock = clock; }
    const QList<ContactItemEntity> &contacts() const { return m_rows; }

private:
    QList<ContactItemEntity> m_rows;
    Clock *m_clock = nullptr;
    bool m_filled = false;
};

} // namespace orvel
