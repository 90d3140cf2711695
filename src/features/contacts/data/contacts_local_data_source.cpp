/*
 * Keeps contacts as JSON text in one box, keyed by user id, and reads them through a decoded copy
 * of that box. upsert() writes the box first and then tells the copy, while lookups and listings
 * go through decoded(). Watchers call getAll() again for each list they deliver.
 */
#include "contacts_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <algorithm>

namespace orvel {

ContactsLocalDataSource::ContactsLocalDataSource(BoxStore &store) : m_store(store) {}

ContactsLocalDataSource::~ContactsLocalDataSource() = default;

Box &ContactsLocalDataSource::box() const
{
    return m_store.box(kBoxName);
}

DecodedBox<ContactItemEntity> &ContactsLocalDataSource::decoded() const
{
    Box &current = box();
    // The copy belongs to one Box object. If the store hands out another one, the copy is rebuilt,
    // since it would otherwise go on answering from the old box.
    if (!m_decoded || &m_decoded->box() != &current)
        m_decoded = std::make_unique<DecodedBox<ContactItemEntity>>(m_store, current);
    return *m_decoded;
}

void ContactsLocalDataSource::upsert(const ContactItemEntity &contact)
{
    const Json stored = toJsonTextValue(contact);
    box().put(contact.userId, stored);
    decoded().noteWritten(contact.userId, stored, contact);
}

void ContactsLocalDataSource::remove(const QString &userId)
{
    box().remove(userId);
}

std::optional<ContactItemEntity> ContactsLocalDataSource::getById(const QString &userId) const
{
    return decoded().find(userId);
}

QList<ContactItemEntity> ContactsLocalDataSource::getAll() const
{
    // Sort keys are worked out once per contact instead of at each comparison. The rank is the
    // enum's numeric value, so reordering ContactStatus reorders the list: an incoming "Zoe" comes
    // before an accepted "anna".
    struct Keyed
    {
        int rank;
        QString name;
        ContactItemEntity contact;
    };
    std::vector<Keyed> keyed;
    decoded().forEach([&keyed](const ContactItemEntity &contact) {
        keyed.push_back({int(contact.status), contact.name.toLower(), contact});
    });
    // Code-unit order of the lower-cased names, not the locale's collation.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    QList<ContactItemEntity> out;
    out.reserve(qsizetype(keyed.size()));
    for (Keyed &k : keyed)
        out.append(std::move(k.contact));
    return out;
}

std::unique_ptr<ListWatcher<ContactItemEntity>> ContactsLocalDataSource::watchAll() const
{
    // The watcher's reader holds this object, which must therefore outlive the watcher.
    return std::make_unique<ListWatcher<ContactItemEntity>>(box(), [this] { return getAll(); });
}

} // namespace orvel
