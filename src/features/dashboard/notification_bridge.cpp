#include "notification_bridge.h"
