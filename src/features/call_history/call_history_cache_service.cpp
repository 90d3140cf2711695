#include "call_history_cache_service.h"

#include "features/shared/box_recovery.h"

namespace orvel {

QCoro::Task<> CallHistoryCacheService::init()
{
    openBoxRecreating(m_store, kBoxName);
    co_return;
}

} // namespace orvel
