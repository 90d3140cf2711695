#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The chat room's screen.
const ScreenTable &chatRoomScreens();

} // namespace orvel
