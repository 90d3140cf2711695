#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The frame of the signed-in sections and its view.
const ScreenTable &shellScreens();

} // namespace orvel
