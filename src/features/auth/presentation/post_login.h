#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class IMailRepository;
class OAuthPendingRequest;
class Router;
class SecureStorageService;
class SessionLock;

// What post-login navigation reads.
struct PostLoginDeps
{
    SecureStorageService &secure;
    OAuthPendingRequest &pending;
    // Looked up only when the mailbox has to be checked.
    std::function<IMailRepository &()> mail;
    SessionLock &lock;
};

// The first screen after sign-in or unlock: a location held by the session lock, else a
// parked OAuth request, else onboarding, else mail set-up, else the messenger. `caller` is the
// calling page: once it is gone (after any wait) nothing is navigated. Never throws.
QCoro::Task<> postLoginNavigate(Router &router, QPointer<QObject> caller, PostLoginDeps deps);

// The same with the registry's services (`Registry` is the application's ServiceRegistry).
template <typename Registry> PostLoginDeps postLoginDepsFrom(Registry &registry, SessionLock &lock)
{
    return PostLoginDeps{
        registry.template get<SecureStorageService>(), registry.template get<OAuthPendingRequest>(),
        [&registry]() -> IMailRepository & { return registry.template get<IMailRepository>(); },
        lock};
}

} // namespace orvel
