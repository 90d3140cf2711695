#pragma once

#include "core/router/route_table.h"

#include <functional>

namespace orvel {

class SessionLock;

// Locations anyone may open: the sign-in screens, public call rooms and the device-approval
// waiting page.
bool isPublicLocation(const Location &location);

// What the global redirect reads.
struct AccessRuleDeps
{
    // Whether a refresh token is stored; a throw counts as not signed in.
    std::function<bool()> hasRefreshToken;
    // Parks an OAuth request that arrives before sign-in (OAuthPendingRequest::save); a throw
    // is ignored.
    std::function<void(const QString &location)> savePendingOAuth;
    // The unlock of the signed-in session; null: never locked.
    SessionLock *lock = nullptr;
};

// The redirect that runs before every navigation: public locations go ahead, everything
// else needs a signed-in and unlocked session.
GlobalRedirect makeGlobalRedirect(AccessRuleDeps deps);

} // namespace orvel
