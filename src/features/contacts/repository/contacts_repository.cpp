#include "contacts_repository.h"

#include "features/shared/box_recovery.h"

namespace orvel {

QCoro::Task<> ContactsCacheService::init()
{
    openBoxRecreating(m_store, kBoxName);
    co_return;
}

} // namespace orvel
