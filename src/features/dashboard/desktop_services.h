#pragma once

// The desktop frame's services as start-up calls them: window, tray, notifications and
// their routing.
#include "core/desktop/window_setup.h"
#include "core/desktop_tray/desktop_tray_service.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_service.h"
#include "core/url_scheme/notification_routing.h"
