#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The identity verification screen and the web form's desktop notice.
const ScreenTable &kycScreens();

} // namespace orvel
