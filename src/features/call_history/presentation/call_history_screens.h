#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The calls section.
const ScreenTable &callHistoryScreens();

} // namespace orvel
