#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The password reset screen and its view.
const ScreenTable &passwordResetScreens();

} // namespace orvel
