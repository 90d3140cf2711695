/*
 * Wraps router and page operations in function objects that view-models can keep. Each captures a
 * QPointer, which turns null when its QObject is destroyed, so a call made after that does
 * nothing; pushAndWaitOn then still returns a task, which ends without navigating.
 */
#include "core/modules/view_model_sources.h"

#include "core/router/router.h"

namespace orvel {

namespace {

// A coroutine of its own, so nothing it reads lives in the function object that started it.
QCoro::Task<> pushAndWaitThrough(QPointer<Router> router, QString location)
{
    // Tested once, before the push starts. This coroutine touches the router no more after the
    // co_await, so no second test follows.
    if (router)
        co_await router->push(std::move(location));
}

} // namespace

std::function<void(const QString &)> pushOn(Router &router)
{
    return [guard = QPointer<Router>(&router)](const QString &location) {
        if (guard)
            guard->pushLocation(location);
    };
}

std::function<void(const QString &, const QVariant &)> pushWithExtraOn(Router &router)
{
    return [guard = QPointer<Router>(&router)](const QString &location, const QVariant &extra) {
        if (guard)
            guard->pushLocation(location, extra);
    };
}

std::function<void(const QString &)> goOn(Router &router)
{
    return [guard = QPointer<Router>(&router)](const QString &location) {
        if (guard)
            guard->go(location);
    };
}

std::function<QCoro::Task<>(QString)> pushAndWaitOn(Router &router)
{
    return [guard = QPointer<Router>(&router)](QString location) {
        return pushAndWaitThrough(guard, std::move(location));
    };
}

std::function<void()> closerOf(RoutePage &page)
{
    return [guard = QPointer<RoutePage>(&page)] {
        if (guard)
            guard->close();
    };
}

} // namespace orvel
