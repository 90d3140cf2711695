/*
 * Runs a click in two independent steps: a null window, or a std::exception from showing it, does
 * not stop the navigation. Without a route the router is left alone.
 */
#include "core/notifications/notification_click.h"

#include "core/desktop/window_manager.h"
#include "core/router/router.h"
#include "core/url_scheme/notification_routing.h"

#include <exception>

namespace orvel {

void openNotificationTarget(WindowManager *window, Router &router, const QString &payload)
{
    if (window) {
        try {
            window->showAndFocus();
        } catch (const std::exception &) {
        }
    }
    const std::optional<QString> route = NotificationRouting::routeFor(payload);
    if (!route)
        return;
    try {
        router.go(*route);
    } catch (const std::exception &) {
    }
}

} // namespace orvel
