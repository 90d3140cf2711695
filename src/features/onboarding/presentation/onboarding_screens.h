#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The onboarding screen and its view.
const ScreenTable &onboardingScreens();

} // namespace orvel
