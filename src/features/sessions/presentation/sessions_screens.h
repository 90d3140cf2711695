#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The sessions screen and its view.
const ScreenTable &sessionsScreens();

} // namespace orvel
