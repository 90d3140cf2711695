#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The notes screen and its note editor.
const ScreenTable &notesScreens();

} // namespace orvel
