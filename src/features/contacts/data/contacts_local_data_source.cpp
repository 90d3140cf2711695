#include "contacts_local_data_source.h"

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <algorithm>

namespace orvel {

Box &ContactsLocalDataSource::box() const
{
    return m_store.box(kBoxName);
}

void ContactsLocalDataSource::upsert(const ContactItemEntity &contact)
{
    box().put(contact.userId, toJsonTextValue(contact));
}

void ContactsLocalDataSource::remove(const QString &userId)
{
    box().remove(userId);
}

std::optional<ContactItemEntity> ContactsLocalDataSource::getById(const QString &userId) const
{
    const Json *stored = box().find(userId);
    return stored ? fromJsonTextValue<ContactItemEntity>(*stored) : std::nullopt;
}

QList<ContactItemEntity> ContactsLocalDataSource::getAll() const
{
    struct Keyed
    {
        int rank;
        QString name;
        ContactItemEntity contact;
    };
    std::vector<Keyed> keyed;
    for (const auto &[key, value] : box().entries())
        if (auto contact = fromJsonTextValue<ContactItemEntity>(value))
            keyed.push_back({int(contact->status), contact->name.toLower(), std::move(*contact)});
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
    return std::make_unique<ListWatcher<ContactItemEntity>>(box(), [this] { return getAll(); });
}

} // namespace orvel
