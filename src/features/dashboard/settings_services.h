#pragma once

// The settings stores now live with the core services.
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"
