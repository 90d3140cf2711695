/*
 * Runs a launch as a route push: the address travels as the route's extra, and the coroutine stays
 * suspended until the push yields a result. The router is held weakly and shared by all launchers.
 */
#include "kyc_launcher_desktop.h"

#include "core/router/router.h"

namespace orvel {

namespace {
KycLauncherPlatform *g_override = nullptr;
} // namespace

KycLauncherPlatform &KycLauncherPlatform::instance()
{
    if (g_override)
        return *g_override;
    static KycLauncherDesktop launcher;
    return launcher;
}

void KycLauncherPlatform::setInstance(KycLauncherPlatform *launcher)
{
    g_override = launcher;
}

QPointer<Router> &KycLauncherDesktop::router()
{
    static QPointer<Router> current;
    return current;
}

void KycLauncherDesktop::useRouter(Router *r)
{
    router() = r;
}

QCoro::Task<KycLaunchResult> KycLauncherDesktop::launch(QString url)
{
    if (url.isEmpty())
        co_return KycLaunchResult{false, true};
    QPointer<Router> target = router();
    if (!target)
        co_return KycLaunchResult{};
    const QVariant extra(std::move(url));
    const QVariant result = co_await target->push(kRoute, extra);
    // The type is checked first because toBool also converts other types: a string "true" would
    // otherwise count as completed.
    const bool completed = result.metaType() == QMetaType::fromType<bool>() && result.toBool();
    co_return KycLaunchResult{completed, false};
}

} // namespace orvel
