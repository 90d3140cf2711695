#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The organisation list, detail and invitation screens.
const ScreenTable &tenantScreens();

} // namespace orvel
