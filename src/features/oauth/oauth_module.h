#pragma once

#include "core/modules/feature_module.h"
#include "core/router/route_table.h"

#include <functional>
#include <memory>

namespace orvel {

const FeatureModule &oauthModule();

// The consent page of the authorization request at the state's location: the request's
// parameters as the screen's arguments, a consent state holder made by `makeBloc` and owned
// by the page, and the controller that drives it.
PageSpec oauthAuthorizePage(const NavigationState &s,
                            const std::function<std::unique_ptr<QObject>()> &makeBloc);

} // namespace orvel
