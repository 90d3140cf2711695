#pragma once

#include "features/profile/domain/user_entity.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// The own profile as the screens use it.
class IProfileRepository
{
public:
    virtual ~IProfileRepository() = default;

    // The fresh profile; the cached copy when the request or its parse fails; the failure
    // when there is no readable cached copy.
    virtual QCoro::Task<UserEntity> getProfile() = 0;
    // The cached profile at once, or none (also when the copy does not parse).
    virtual std::optional<UserEntity> getCachedProfile() = 0;
    // Changes the profile and reads it back as the service holds it.
    virtual QCoro::Task<UserEntity> updateProfile(Json data) = 0;
};

} // namespace orvel
