#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The settings pages and their views.
const ScreenTable &settingsScreens();

} // namespace orvel
