#pragma once

#include "core/modules/service_registry.h"
#include "core/router/route_table.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class AppScope;
class BoxStore;
class Clock;
class LifecycleSource;
class Router;
class SecureStorageService;

// Where the screens' view-models take their services from: the one place that reads the
// registry for them.
struct ViewModelSources
{
    ServiceRegistry &registry;
    // The root view's scope (its state holders); null until the root view exists.
    std::function<AppScope *()> scope;
    std::function<Router &()> router;
    std::function<SecureStorageService *()> secureStorage;
    Clock &clock;
    LifecycleSource &lifecycle;
    // The key-value store; null before start-up opened it.
    std::function<BoxStore *()> boxes{};
    // The view of a screen, from every feature's screen table.
    std::function<QUrl(const QString &screen)> component{};
};

using SharedViewModelSources = std::shared_ptr<ViewModelSources>;
using ViewModelFactories = QHash<QString, ViewModelFactory>;

// A service of the registry, or null before it is registered.
template <typename T> T *registered(ServiceRegistry &registry)
{
    try {
        return &registry.get<T>();
    } catch (const std::exception &) {
        return nullptr;
    }
}

// A lookup of a registered single instance, made when asked; null when not registered.
template <typename T> std::function<T *()> lookupOf(ServiceRegistry &registry)
{
    return [&registry]() -> T * {
        return registry.isRegistered<T>() ? &registry.get<T>() : nullptr;
    };
}

// Navigation handed to view-models. A screen's model can outlive the router (shutdown,
// sign-out), so each call first checks that the router is still there.
std::function<void(const QString &)> pushOn(Router &router);
std::function<void(const QString &, const QVariant &)> pushWithExtraOn(Router &router);
std::function<void(const QString &)> goOn(Router &router);
std::function<QCoro::Task<>(QString)> pushAndWaitOn(Router &router);
// Closes the page, unless it is gone already.
std::function<void()> closerOf(RoutePage &page);

} // namespace orvel
