#include "messenger_stores.h"

#include "features/shared/box_recovery.h"

namespace orvel {

QCoro::Task<> MessengerCacheService::init(BoxStore &store)
{
    openBoxesRecreating(store, kBoxes);
    co_return;
}

QCoro::Task<> MessageDraftService::init()
{
    openBoxRecreating(m_store, kBoxName);
    co_return;
}

QCoro::Task<> PendingMessageService::init()
{
    openBoxRecreating(m_store, kBoxName);
    co_return;
}

} // namespace orvel
