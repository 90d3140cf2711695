/*
 * Joins the profile service with the disk cache. Both getProfile and updateProfile read through
 * fetchAndKeep, which alone writes the cache. After a wait, the alive guard must be consulted
 * before any member is used.
 */
#include "profile_repository_impl.h"

#include "core/storage/cache_service.h"
#include "features/profile/data/profile_remote_data_source.h"

namespace orvel {

QCoro::Task<UserEntity> ProfileRepositoryImpl::fetchAndKeep()
{
    // The guard lives in the coroutine's own frame, so it can still be asked after the repository
    // is destroyed.
    const AliveGuard alive = m_alive.guard();
    const Json answer = co_await m_remote.getProfile();
    alive.throwIfGone("profile repository");
    // The parse must come before the save: if it throws, the earlier cached copy stays.
    UserEntity user = UserEntity::fromJson(answer);
    m_cache.saveProfile(answer);
    co_return user;
}

QCoro::Task<UserEntity> ProfileRepositoryImpl::getProfile()
{
    const AliveGuard alive = m_alive.guard();
    std::exception_ptr failure;
    try {
        UserEntity fresh = co_await fetchAndKeep();
        co_return fresh;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure may be that the repository is gone, and then m_cache must not be touched.
    if (!alive)
        std::rethrow_exception(failure);
    const std::optional<Json> cached = m_cache.getProfile();
    if (!cached)
        std::rethrow_exception(failure);
    co_return UserEntity::fromJson(*cached);
}

std::optional<UserEntity> ProfileRepositoryImpl::getCachedProfile()
{
    try {
        const std::optional<Json> cached = m_cache.getProfile();
        if (!cached)
            return std::nullopt;
        return UserEntity::fromJson(*cached);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<UserEntity> ProfileRepositoryImpl::updateProfile(Json data)
{
    const AliveGuard alive = m_alive.guard();
    try {
        co_await m_remote.updateProfile(std::move(data));
    } catch (const JsonFormatError &) {
        // A 2xx answer without a profile object: the change was made all the same.
    }
    alive.throwIfGone("profile repository");
    // fetchAndKeep is used rather than getProfile, so a failed read-back is reported instead of
    // being covered by the older cached profile.
    UserEntity fresh = co_await fetchAndKeep();
    co_return fresh;
}

} // namespace orvel
