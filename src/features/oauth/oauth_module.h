#pragma once

#include "core/modules/feature_module.h"
#include "core/router/route_table.h"

#include <functional>
#include <memory>

namespace orvel {

class Clock;
class SecureStorageService;

const FeatureModule &oauthModule();

// The consent page of the authorization request at the state's location: the request's
// parameters as the screen's arguments, a consent state holder made by `makeBloc` and owned
// by the page, and the controller that drives it.
PageSpec oauthAuthorizePage(const NavigationState &s,
                            const std::function<std::unique_ptr<QObject>()> &makeBloc);

// A new consent state holder, owned by the caller.
std::unique_ptr<QObject> makeOAuthAuthorizeBloc(ServiceRegistry &registry);

// Parks an authorization request met before sign-in in the encrypted store, for after it.
std::function<void(const QString &location)> pendingOAuthSaver(SecureStorageService &secure,
                                                               Clock &clock);

} // namespace orvel
