#pragma once

#include "core/utils/alive_token.h"
#include "features/profile/domain/profile_repository.h"

namespace orvel {

class CacheService;
class ProfileRemoteDataSource;

// The own profile over the service, with the last good answer kept on disk unparsed (every
// key, also those the record ignores). An answer is kept only once it parses, so one
// malformed answer never replaces the good offline copy.
class ProfileRepositoryImpl final : public IProfileRepository
{
public:
    ProfileRepositoryImpl(ProfileRemoteDataSource &remote, CacheService &cache)
        : m_remote(remote), m_cache(cache)
    {
    }

    QCoro::Task<UserEntity> getProfile() override;
    std::optional<UserEntity> getCachedProfile() override;
    // The PUT's answer is not read (a change the service made is not reported as failed for
    // an empty answer); the GET that follows must be a profile.
    QCoro::Task<UserEntity> updateProfile(Json data) override;

private:
    QCoro::Task<UserEntity> fetchAndKeep();

    ProfileRemoteDataSource &m_remote;
    CacheService &m_cache;
    // A request can end (cancelled, say) after the registry that owns this repository is gone.
    AliveToken m_alive;
};

} // namespace orvel
