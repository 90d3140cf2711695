#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The mail screens: inbox, reading, compose, address set-up and application passwords.
const ScreenTable &mailScreens();

} // namespace orvel
