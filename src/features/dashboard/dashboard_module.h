#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

class AppScope;
class Clock;
class Router;

const FeatureModule &dashboardModule();

// A controller for one desktop shell over the registry's services; null while start-up has
// not registered them (the shell then shows no more than its frame).
std::unique_ptr<QObject> makeShellController(ServiceRegistry &registry, Router &router,
                                             Clock &clock, AppScope *scope);

} // namespace orvel
