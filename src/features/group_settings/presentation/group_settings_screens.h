#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The group settings page.
const ScreenTable &groupSettingsScreens();

} // namespace orvel
