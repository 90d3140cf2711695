#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// Another user's profile and the alias editor.
const ScreenTable &userProfileScreens();

} // namespace orvel
