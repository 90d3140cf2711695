#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The room call screen.
const ScreenTable &voiceScreens();

} // namespace orvel
