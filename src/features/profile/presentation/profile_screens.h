#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The own profile, its editing, the AI twin settings and the QR scanner.
const ScreenTable &profileScreens();

} // namespace orvel
