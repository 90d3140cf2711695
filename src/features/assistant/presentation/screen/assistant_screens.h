#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The assistant's page.
const ScreenTable &assistantScreens();

} // namespace orvel
