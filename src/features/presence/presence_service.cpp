/*
 * Tracks the two conditions for being shown online: the signed-in flag and the application's
 * foreground state.
 */
#include "presence_service.h"

#include "core/platform/adapters/app_lifecycle.h"

namespace orvel {

PresenceHeartbeatService::PresenceHeartbeatService(IPresenceRepository &repository,
                                                   LifecycleSource &lifecycle)
    : m_repository(repository)
{
    // Foreground means exactly Resumed; until the first stateChanged, m_foreground keeps its
    // initial true.
    connect(&lifecycle, &LifecycleSource::stateChanged, this,
            [this, &lifecycle] { m_foreground = lifecycle.state() == AppLifecycleState::Resumed; });
}

void PresenceHeartbeatService::setLoggedIn(bool loggedIn)
{
    m_loggedIn = loggedIn;
}

} // namespace orvel
