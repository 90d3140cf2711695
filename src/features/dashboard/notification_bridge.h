#pragma once

// The captured-notifications bridge as the registry names it.
#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"

namespace orvel {
using captured::MethodChannelNotificationPlatform;
using captured::NotificationPermissionService;
using captured::NotificationPlatform;
using captured::NotificationStore;
} // namespace orvel
