#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class HiveContactKeyStore;
class MeshMessagingService;
class MessengerCacheService;
class MessengerRemoteDataSource;
class PendingMeshSendQueue;
class PendingMessageService;
class SecureStorageService;

// Carries messenger messages over the mesh: resolves device and user keys and hands
// envelopes to the mesh messaging service.
class MeshMessengerAdapter
{
public:
    using SelfUserId = std::function<std::optional<QString>()>;
    using KeyResolver = std::function<std::optional<QString>(const QString &)>;
    using EnvelopeSender = std::function<QCoro::Task<>(Json envelope, QByteArray recipientKey)>;
    using HistoryCallback = std::function<void(const Json &message)>;

    MeshMessengerAdapter(MeshMessagingService &mesh, SelfUserId selfUserId,
                         KeyResolver deviceToUserKey, KeyResolver userKeyToContact,
                         EnvelopeSender send, HistoryCallback onHistory);

    // Subscribes once to the inbound envelopes and to discovery; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

private:
    MeshMessagingService &m_mesh;
    SelfUserId m_selfUserId;
    KeyResolver m_deviceToUserKey;
    KeyResolver m_userKeyToContact;
    EnvelopeSender m_send;
    HistoryCallback m_onHistory;
    bool m_started = false;
};

class IMessengerRepository
{
public:
    virtual ~IMessengerRepository() = default;
};

class MessengerRepositoryImpl final : public IMessengerRepository
{
public:
    using SelfUserId = std::function<std::optional<QString>()>;
    using MeshVisible = std::function<bool(const QString &contactUserId)>;

    MessengerRepositoryImpl(MessengerRemoteDataSource &remote, MessengerCacheService &cache,
                            SelfUserId selfUserId, HiveContactKeyStore &contactKeys,
                            MeshVisible meshVisible, MeshMessengerAdapter &meshAdapter,
                            PendingMessageService &pending, PendingMeshSendQueue &meshQueue);

    std::optional<QString> currentUserId() const { return m_selfUserId(); }
    bool isMeshVisible(const QString &contactUserId) const { return m_meshVisible(contactUserId); }

private:
    MessengerRemoteDataSource &m_remote;
    MessengerCacheService &m_cache;
    SelfUserId m_selfUserId;
    HiveContactKeyStore &m_contactKeys;
    MeshVisible m_meshVisible;
    MeshMessengerAdapter &m_meshAdapter;
    PendingMessageService &m_pending;
    PendingMeshSendQueue &m_meshQueue;
};

// Moves the saved messages of old versions into the saved-messages conversation, once.
class HiveFavoritesMigrationService
{
public:
    HiveFavoritesMigrationService(IMessengerRepository &repository, SecureStorageService &storage)
        : m_repository(repository), m_storage(storage)
    {
    }

private:
    IMessengerRepository &m_repository;
    SecureStorageService &m_storage;
};

} // namespace orvel
