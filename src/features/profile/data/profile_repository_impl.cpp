#include "profile_repository_impl.h"

#include "core/storage/cache_service.h"
#include "features/profile/data/profile_remote_data_source.h"
#include <stdexcept>

namespace orvel {

void ProfileRepositoryImpl::throwIfClosed(const std::weak_ptr<const bool> &alive)
{
    if (alive.expired())
        throw std::runtime_error("profile repository closed");
}

QCoro::Task<UserEntity> ProfileRepositoryImpl::fetchAndKeep()
{
    const std::weak_ptr<const bool> alive = m_alive;
    const Json answer = co_await m_remote.getProfile();
    throwIfClosed(alive);
    UserEntity user = UserEntity::fromJson(answer);
    m_cache.saveProfile(answer);
    co_return user;
}

QCoro::Task<UserEntity> ProfileRepositoryImpl::getProfile()
{
    const std::weak_ptr<const bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        UserEntity fresh = co_await fetchAndKeep();
        co_return fresh;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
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
    const std::weak_ptr<const bool> alive = m_alive;
    try {
        co_await m_remote.updateProfile(std::move(data));
    } catch (const JsonFormatError &) {
        // A 2xx answer without a profile object: the change was made all the same.
    }
    throwIfClosed(alive);
    UserEntity fresh = co_await fetchAndKeep();
    co_return fresh;
}

} // namespace orvel
