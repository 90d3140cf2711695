#pragma once

#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/modules/service_registry.h"
#include "core/storage/cache_service.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QQuickWindow;

namespace orvel {

class AuthInterceptor;
class BoxStore;
class Clock;
class ConnectivitySource;
class DesktopNotificationsService;
class InsufficientFundsPresenter;
class LifecycleSource;
class MediaDevices;
class OutboxReplayService;
class SecureStorage;
class VoiceAudioDevices;

// What the registry is built over: the stores start-up opened and the platform's sources.
// Everything here must outlive the registry's entries.
struct AppEnvironment
{
    BoxStore &boxes;
    SecureStorage &secureStorage;
    Clock &clock;
    EndpointConfig endpoints;
    ConnectivitySource &connectivity;
    LifecycleSource &lifecycle;
    // The window the root view is in (null while there is none), for sheets over it.
    std::function<QQuickWindow *()> rootWindow;
    DioClientOptions dioOptions;
    // Pushes a location onto the root navigator (the insufficient-funds sheet's "Top up").
    std::function<void(const QString &location)> pushLocation;
    // The desktop notifications start-up set up; null: the process-wide service.
    DesktopNotificationsService *notifications = nullptr;
    // The call's devices; null: the machine's own.
    MediaDevices *mediaDevices = nullptr;
    // The voice features' microphone and player; null: the machine's own.
    VoiceAudioDevices *audioDevices = nullptr;
    // The service refused the session and its tokens are gone; null: nobody is told.
    std::function<void()> sessionRefused{};
};

// What the rows of the registry are built over while start-up fills it.
struct StartupContext
{
    ServiceRegistry &registry;
    AppEnvironment &env;
    // The HTTP stack's one token renewal, from the row that registers the HTTP client on.
    std::shared_ptr<AuthInterceptor> tokenRenewal{};
    // What the HTTP client shows when the wallet cannot pay for a request; none: nothing.
    std::shared_ptr<InsufficientFundsPresenter> insufficientFunds{};
};

// Rows of the registry's fixed start-up order that one module fills. A row runs after every
// row of a smaller number (an eagerly built entry may only use what is registered before it);
// rows of one number run in the order of `after` (the desktop client's own additions after a
// row), then in the order the modules are listed.
struct StartupRow
{
    int row = 0;
    int after = 0;
    // What the row registers.
    std::function<void(StartupContext &)> run{};
    // For a row that waits (an initialisation, a box to open) before the next one runs.
    QCoro::Task<> (*wait)(StartupContext &) = nullptr;
};
using StartupRows = std::vector<StartupRow>;

template <typename T, typename Make>
void lazy(ServiceRegistry &sl, Make make, const QString &name = {})
{
    sl.registerLazySingleton<T>(std::function<std::unique_ptr<T>()>(std::move(make)), name);
}

template <typename T, typename Make> void factory(ServiceRegistry &sl, Make make)
{
    sl.registerFactory<T>(std::function<std::unique_ptr<T>()>(std::move(make)));
}

// The registered services an entry is built from, in the order its constructor takes them.
template <typename... Services> struct BuiltFrom
{
};

// A row registering a list cache over the box `boxName` under the registry's `name`.
inline StartupRow listCacheRow(int row, QString boxName, QString name)
{
    return {.row = row, .run = [boxName, name](StartupContext &c) {
                auto cache = std::make_unique<SimpleListCache>(c.env.boxes, boxName);
                cache->init();
                c.registry.registerSingleton(std::move(cache), name);
            }};
}

// A row registering `T` as a lazy single instance of `Impl`, built from registered services.
template <typename T, typename Impl = T, typename... Services>
StartupRow lazyRow(int row, BuiltFrom<Services...> = {})
{
    return {.row = row, .run = [](StartupContext &c) {
                ServiceRegistry &sl = c.registry;
                lazy<T>(sl, [&sl] {
                    (void)sl; // unused when Impl takes no services
                    return std::make_unique<Impl>(sl.template get<Services>()...);
                });
            }};
}

// A row registering `T` as a factory of `Impl`, each built from registered services.
template <typename T, typename Impl = T, typename... Services>
StartupRow factoryRow(int row, BuiltFrom<Services...> = {})
{
    return {.row = row, .run = [](StartupContext &c) {
                ServiceRegistry &sl = c.registry;
                factory<T>(sl, [&sl] {
                    (void)sl; // unused when Impl takes no services
                    return std::make_unique<Impl>(sl.template get<Services>()...);
                });
            }};
}

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace orvel
