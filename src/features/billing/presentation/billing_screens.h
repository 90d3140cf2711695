#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The wallet, operations, price book and AI feature switches screens.
const ScreenTable &billingScreens();

} // namespace orvel
