#pragma once

#include "features/shared/inert_bloc.h"

#include <optional>

namespace orvel {

class IMessengerRepository;
class LifecycleSource;
class MessengerCacheService;
class PendingMeshSendQueue;
class PendingMessageService;

// The one application-wide messenger state holder. Its state carries the signed-in user's id
// once the messenger is connected.
class MessengerBloc : public InertBloc
{
    Q_OBJECT
public:
    MessengerBloc(IMessengerRepository &repository, MessengerCacheService &cache,
                  PendingMessageService &pending, PendingMeshSendQueue &meshQueue)
        : InertBloc(QStringLiteral("MessengerInitial")), m_repository(repository), m_cache(cache),
          m_pending(pending), m_meshQueue(meshQueue)
    {
    }

    std::optional<QString> currentUserId() const { return m_currentUserId; }

private:
    IMessengerRepository &m_repository;
    MessengerCacheService &m_cache;
    PendingMessageService &m_pending;
    PendingMeshSendQueue &m_meshQueue;
    std::optional<QString> m_currentUserId;
};

} // namespace orvel
