#pragma once

#include "core/router/route_table.h"

#include <QHash>
#include <functional>

namespace orvel {

class BoxStore;
class Clock;
class LifecycleSource;
class RootScope;
class Router;
class SecureStorageService;
class ServiceRegistry;

// Where the screens' view-models take their services from: the one place that reads the
// registry for them.
struct ViewModelSources
{
    ServiceRegistry &registry;
    // The root view's scope (its state holders); null until the root view exists.
    std::function<RootScope *()> scope;
    std::function<Router &()> router;
    std::function<SecureStorageService *()> secureStorage;
    Clock &clock;
    LifecycleSource &lifecycle;
    // The key-value store; null before start-up opened it.
    std::function<BoxStore *()> boxes{};
};

// The view-model factory of every landed screen that takes one, by screen name. A factory
// gives null while what it needs is not there yet (before start-up finished).
QHash<QString, ViewModelFactory> viewModelFactories(ViewModelSources sources);

} // namespace orvel
