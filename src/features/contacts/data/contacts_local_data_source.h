#pragma once

#include "core/storage/box_watcher.h"
#include "core/storage/decoded_box.h"
#include "features/contacts/domain/contact_item_entity.h"

#include <QList>
#include <memory>
#include <optional>

namespace orvel {

class Box;
class BoxStore;

// The contacts kept on this device, in the box "contacts_local" (key: the other user's id;
// value: the contact's JSON form as one text).
class ContactsLocalDataSource
{
public:
    static inline const QString kBoxName = QStringLiteral("contacts_local");

    explicit ContactsLocalDataSource(BoxStore &store);
    ~ContactsLocalDataSource();

    void upsert(const ContactItemEntity &contact);
    void remove(const QString &userId);
    // None when absent or unreadable (the stored value stays untouched).
    std::optional<ContactItemEntity> getById(const QString &userId) const;
    // Every readable contact: incoming, accepted, pending; by lower-cased name within each.
    QList<ContactItemEntity> getAll() const;
    // The full list on the next event-loop turn, then after every turn that changed the box.
    std::unique_ptr<ListWatcher<ContactItemEntity>> watchAll() const;

    BoxStore &store() const { return m_store; }

private:
    Box &box() const;
    // The decoded contacts, kept in step with the box's writes.
    DecodedBox<ContactItemEntity> &decoded() const;

    BoxStore &m_store;
    mutable std::unique_ptr<DecodedBox<ContactItemEntity>> m_decoded;
};

} // namespace orvel
