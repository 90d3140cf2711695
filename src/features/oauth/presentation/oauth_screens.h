#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The OAuth consent screen and its view.
const ScreenTable &oauthScreens();

} // namespace orvel
