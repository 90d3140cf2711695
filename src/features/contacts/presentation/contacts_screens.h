#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The contacts screen.
const ScreenTable &contactsScreens();

} // namespace orvel
