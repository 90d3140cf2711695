#pragma once

#include <QString>

namespace orvel {

class Router;
class WindowManager;

// A click on one of the client's desktop notifications: the main window comes back
// (restored from minimised or from the tray) and takes focus, then the router replaces its
// location with the payload's route. A payload without a route only brings the window back;
// a failing navigation is ignored.
void openNotificationTarget(WindowManager *window, Router &router, const QString &payload);

} // namespace orvel
