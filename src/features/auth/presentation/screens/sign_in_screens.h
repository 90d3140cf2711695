#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The sign-in and unlock screens and their views.
const ScreenTable &signInScreens();

} // namespace orvel
