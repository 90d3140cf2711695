#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;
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

// The contacts kept on this device, in the text box "contacts_local".
class ContactsLocalDataSource
{
public:
    static inline const QString kBoxName = QStringLiteral("contacts_local");
    explicit ContactsLocalDataSource(BoxStore &store) : m_store(store) {}

private:
    BoxStore &m_store;
};

class IContactsRepository
{
public:
    virtual ~IContactsRepository() = default;
};

class ContactsRepositoryImpl final : public IContactsRepository
{
public:
    ContactsRepositoryImpl(ContactsLocalDataSource &local, MessengerRemoteDataSource &remote,
                           OutboxQueue &outbox, OutboxReplayService &replay,
                           std::function<QString()> newId)
        : m_local(local), m_remote(remote), m_outbox(outbox), m_replay(replay),
          m_newId(std::move(newId))
    {
    }

private:
    ContactsLocalDataSource &m_local;
    MessengerRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    OutboxReplayService &m_replay;
    std::function<QString()> m_newId;
};

} // namespace orvel
