#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The agent shell page.
const ScreenTable &agentShellScreens();

} // namespace orvel
