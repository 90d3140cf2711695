#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The conversation list and the pages it opens in place.
const ScreenTable &conversationsScreens();

} // namespace orvel
