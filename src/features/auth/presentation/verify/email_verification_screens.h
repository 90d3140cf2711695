#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The e-mail verification screen and its view.
const ScreenTable &emailVerificationScreens();

} // namespace orvel
