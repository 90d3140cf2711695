#include "billing_event_bus.h"
