#pragma once

#include "core/utils/alive_token.h"
#include "core/storage/box_watcher.h"
#include "core/storage/store_write.h"
#include "features/contacts/domain/contact_item_entity.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;
class Clock;
class ContactsLocalDataSource;
struct ConversationEntity;
class MessengerRemoteDataSource;
class OutboxQueue;
class OutboxReplayService;

// The contact list as last fetched, in the box "contacts_cache".
class ContactsCacheService
{
public:
    static inline const QString kBoxName = QStringLiteral("contacts_cache");
    explicit ContactsCacheService(BoxStore &store) : m_store(store) {}
    // Opens the box, deleting and reopening it when the first opening fails.
    QCoro::Task<> init();

private:
    BoxStore &m_store;
};

// The contacts list as screens see it: the local store, rebuilt from the messenger's lists.
class IContactsRepository
{
public:
    virtual ~IContactsRepository() = default;

    // Rebuilds the stored list from the messenger's three lists and the user's names for
    // others; never fails.
    virtual QCoro::Task<> refresh() = 0;
    // The stored list: on the next event-loop turn, then after changes.
    virtual std::unique_ptr<ListWatcher<ContactItemEntity>> watchAll() = 0;
    // Asks the user again to connect; nothing changes locally. Errors reach the caller.
    virtual QCoro::Task<Json> sendContactRequest(QString userId) = 0;
    // Marks the contact accepted (or removes it) and queues the answer, replacing any earlier
    // answer to the same request; a drain starts at once.
    virtual QCoro::Task<> acceptContactRequest(QString requestId, QString userId) = 0;
    virtual QCoro::Task<> rejectContactRequest(QString requestId, QString userId) = 0;
    // The service took a name the user gave the contact: the list shows it at once.
    virtual void contactRenamed(const QString &userId, const QString &name) = 0;
    // The service took the contact's removal: it leaves the list at once, and the direct
    // conversation, which stays, no longer brings it back (the user is marked removed).
    virtual void contactRemoved(const QString &userId) = 0;
    // The user asked the person to connect or accepted their request, on any screen or
    // through the assistant: the removal mark goes, and the direct conversation shows them
    // again.
    virtual void contactAdded(const QString &userId) = 0;
};

// One rule for the removal mark: every way a contact is removed sets it (the profile, the
// assistant), every way one is added clears it (a request sent or accepted anywhere in the
// client, the assistant, an acceptance pushed by the service, and a refresh whose lists show a
// request between the two made after the removal, such as from another device). A refresh
// whose reads began before a local change leaves that person as the change left them.
class ContactsRepositoryImpl final : public IContactsRepository
{
public:
    // Follows the data source's word of contacts added or removed elsewhere in the client.
    ContactsRepositoryImpl(ContactsLocalDataSource &local, MessengerRemoteDataSource &remote,
                           OutboxQueue &outbox, OutboxReplayService &replay,
                           std::function<QString()> newId, Clock &clock);

    QCoro::Task<> refresh() override;
    std::unique_ptr<ListWatcher<ContactItemEntity>> watchAll() override;
    QCoro::Task<Json> sendContactRequest(QString userId) override;
    QCoro::Task<> acceptContactRequest(QString requestId, QString userId) override;
    QCoro::Task<> rejectContactRequest(QString requestId, QString userId) override;
    void contactRenamed(const QString &userId, const QString &name) override;
    void contactRemoved(const QString &userId) override;
    void contactAdded(const QString &userId) override;

    // The users whose contact the user removed, in the box "contacts_removed" (key: the user
    // id; value: when, as ISO-8601 text, or true from before times were kept). Cleared with
    // the account's offline copies.
    static inline const QString kRemovedBoxName = QStringLiteral("contacts_removed");

    // The synchronous part of an answer: the contact, the squash and the new record commit
    // as one transaction.
    void answerNow(const QString &requestId, const QString &userId, bool accept);

private:
    // Writes the contact unless the stored one carries a queued answer.
    void upsertPreservingPending(const ContactItemEntity &contact);
    void applyRefresh(const QList<Json> &incoming, const QList<ConversationEntity> &conversations,
                      const QList<Json> &sent, const QList<Json> &aliases, quint64 readFrom);
    void unmarkRemoved(const QString &userId);
    // A change of the person made on this device, which refreshes begun before it leave alone.
    void changedHere(const QString &userId);
    bool changedSince(const QString &userId, quint64 count) const;

    ContactsLocalDataSource &m_local;
    MessengerRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    OutboxReplayService &m_replay;
    std::function<QString()> m_newId;
    Clock &m_clock;
    StoreWriteGuard m_writes{QStringLiteral("contact change")};
    // Changes made here, counted, and the count each person last changed at; kept while a
    // refresh runs.
    quint64 m_changes = 0;
    QHash<QString, quint64> m_changedAt;
    int m_refreshing = 0;
    QObject m_listening;
    AliveToken m_alive;
};

} // namespace orvel
