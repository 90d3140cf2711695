/*
 * Opens the call history box in a coroutine that awaits nothing itself.
 */
#include "call_history_cache_service.h"

#include "core/storage/box_store.h"

namespace orvel {

QCoro::Task<> CallHistoryCacheService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

} // namespace orvel
