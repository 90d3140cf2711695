/*
 * Opens the contacts cache box inside a coroutine that never suspends.
 */
#include "contacts_repository.h"

#include "core/storage/box_store.h"

namespace orvel {

QCoro::Task<> ContactsCacheService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

} // namespace orvel
