#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The calendar screen and its event editor.
const ScreenTable &calendarScreens();

} // namespace orvel
