/*
 * Opens the boxes of the messenger's stores; the init coroutines never suspend, so opening
 * finishes within the call itself.
 */
#include "messenger_stores.h"

#include "core/storage/box_store.h"

namespace orvel {

QCoro::Task<> MessengerCacheService::init(BoxStore &store)
{
    store.openRecreating(kBoxes);
    co_return;
}

QCoro::Task<> MessageDraftService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

QCoro::Task<> PendingMessageService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

} // namespace orvel
