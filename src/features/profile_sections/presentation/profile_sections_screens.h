#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The about-me sections and their editor.
const ScreenTable &profileSectionsScreens();

} // namespace orvel
