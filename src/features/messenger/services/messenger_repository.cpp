/*
 * Sets up the messenger's mesh adapter and repository from collaborators passed in by the caller;
 * the constructor bodies do no work beyond filling the members.
 */
#include "messenger_repository.h"

namespace orvel {

// The user id, resolvers and callbacks arrive by value and are moved into the members, which
// avoids a second copy.
MeshMessengerAdapter::MeshMessengerAdapter(MeshMessagingService &mesh, SelfUserId selfUserId,
                                           KeyResolver deviceToUserKey,
                                           KeyResolver userKeyToContact, EnvelopeSender send,
                                           HistoryCallback onHistory)
    : m_mesh(mesh), m_selfUserId(std::move(selfUserId)),
      m_deviceToUserKey(std::move(deviceToUserKey)),
      m_userKeyToContact(std::move(userKeyToContact)), m_send(std::move(send)),
      m_onHistory(std::move(onHistory))
{
}

// Sets a flag and nothing else, so calling it again changes nothing.
void MeshMessengerAdapter::start()
{
    m_started = true;
}

// Construction does not start the adapter passed in.
MessengerRepositoryImpl::MessengerRepositoryImpl(
    MessengerRemoteDataSource &remote, MessengerCacheService &cache, SelfUserId selfUserId,
    HiveContactKeyStore &contactKeys, MeshVisible meshVisible, MeshMessengerAdapter &meshAdapter,
    PendingMessageService &pending, PendingMeshSendQueue &meshQueue)
    : m_remote(remote), m_cache(cache), m_selfUserId(std::move(selfUserId)),
      m_contactKeys(contactKeys), m_meshVisible(std::move(meshVisible)), m_meshAdapter(meshAdapter),
      m_pending(pending), m_meshQueue(meshQueue)
{
}

} // namespace orvel
